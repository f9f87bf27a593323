/*
 * Builds the export form, keeps its path, format and preview text in step, and turns the widgets
 * into an ExportOptions value. The widgets hold all the state, and options() reads them afresh on
 * each call. Path and format influence each other: choosing a format rewrites the suffix in the
 * path, while a path set by setInitialPath() or picked in chooseFile() selects the format. Text
 * typed by hand leaves the format alone, so options() settles a remaining mismatch in favour of
 * the format.
 */
#include "ui/ExportDialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>

namespace {

QSpinBox *makeSpin(QWidget *parent, int minimum, int maximum, int value)
{
    auto *spin = new QSpinBox(parent);
    // The range must come first: a new spin box only reaches 99, so setting 1920 before widening
    // it would be clamped.
    spin->setRange(minimum, maximum);
    spin->setValue(value);
    return spin;
}

QCheckBox *makeCheck(QWidget *parent, const QString &text, bool checked)
{
    auto *check = new QCheckBox(text, parent);
    check->setChecked(checked);
    return check;
}

// A bare file name stays bare; a folder that already ends in a slash (the root) gets no second one.
QString inDirectory(const QString &dir, const QString &fileName)
{
    // QFileInfo::path() returns "." for a name without a folder, so "photo.png" would otherwise
    // turn into "./photo.png".
    if (dir.isEmpty() || dir == QLatin1String("."))
        return fileName;
    return dir.endsWith(QLatin1Char('/')) ? dir + fileName : dir + QLatin1Char('/') + fileName;
}

} // namespace

ExportDialog::ExportDialog(QWidget *parent)
    : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Export Image"));
    resize(520, 420);

    m_pathEdit = new QLineEdit(this);
    m_formatCombo = new QComboBox(this);
    // These texts double as keys: updateFormatFromPath(), updatePreviewText() and currentSuffix()
    // compare against them. A further format needs a case in each, and a filter in chooseFile().
    m_formatCombo->addItems({ QStringLiteral("PNG"), QStringLiteral("JPG") });
    m_preserveTransparencyCheck = makeCheck(this, QStringLiteral("Preserve transparency"), true);
    m_mergeLayersCheck = makeCheck(this, QStringLiteral("Merge visible layers"), true);
    m_includeBackgroundCheck = makeCheck(this, QStringLiteral("Include background"), true);
    m_qualitySpin = makeSpin(this, 1, 100, 92);
    m_resizeCheck = makeCheck(this, QStringLiteral("Resize on export"), false);
    m_widthSpin = makeSpin(this, 1, 32768, 1920);
    m_heightSpin = makeSpin(this, 1, 32768, 1080);
    m_includeMetadataCheck = makeCheck(this, QStringLiteral("Include metadata"), false);
    m_previewLabel = new QLabel(
        QStringLiteral("Export uses the current composited image and selected format settings."),
        this);
    m_previewLabel->setWordWrap(true);

    auto *browseButton = new QPushButton(QStringLiteral("Browse..."), this);
    auto *pathRow = new QHBoxLayout;
    pathRow->setContentsMargins(0, 0, 0, 0);
    pathRow->addWidget(m_pathEdit);
    pathRow->addWidget(browseButton);

    auto *form = new QFormLayout;
    form->addRow(QStringLiteral("File"), pathRow);
    form->addRow(QStringLiteral("Format"), m_formatCombo);
    form->addRow(m_preserveTransparencyCheck);
    form->addRow(m_mergeLayersCheck);
    form->addRow(m_includeBackgroundCheck);
    form->addRow(QStringLiteral("Quality"), m_qualitySpin);
    form->addRow(m_resizeCheck);
    form->addRow(QStringLiteral("Width"), m_widthSpin);
    form->addRow(QStringLiteral("Height"), m_heightSpin);
    form->addRow(m_includeMetadataCheck);
    form->addRow(QStringLiteral("Preview"), m_previewLabel);

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(buttons);

    // The connections come after the initial values are set, so no handler runs while the form is
    // still being built.
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(browseButton, &QPushButton::clicked, this, &ExportDialog::chooseFile);
    // This cannot loop: resuffixPath() changes the path field, whose own signal only refreshes the
    // preview and never touches the format.
    connect(m_formatCombo, &QComboBox::currentTextChanged, this, [this] {
        resuffixPath();
        updatePreviewText();
    });
    connect(m_pathEdit, &QLineEdit::textChanged, this, &ExportDialog::updatePreviewText);
    connect(
        m_preserveTransparencyCheck, &QCheckBox::toggled, this, &ExportDialog::updatePreviewText);
    connect(m_includeBackgroundCheck, &QCheckBox::toggled, this, &ExportDialog::updatePreviewText);
    connect(m_resizeCheck, &QCheckBox::toggled, this, &ExportDialog::updateResizeControls);
    connect(m_widthSpin, &QSpinBox::valueChanged, this, &ExportDialog::updatePreviewText);
    connect(m_heightSpin, &QSpinBox::valueChanged, this, &ExportDialog::updatePreviewText);

    // The resize box starts unticked and has sent no signal yet, so this call is what disables the
    // size fields and fills in the first preview text.
    updateResizeControls();
}

ExportOptions ExportDialog::options() const
{
    ExportOptions result;
    result.path = m_pathEdit->text();
    result.format = m_formatCombo->currentText();
    result.preserveTransparency = m_preserveTransparencyCheck->isChecked();
    result.mergeLayers = m_mergeLayersCheck->isChecked();
    result.includeBackground = m_includeBackgroundCheck->isChecked();
    result.resize = m_resizeCheck->isChecked();
    result.includeMetadata = m_includeMetadataCheck->isChecked();
    // Width and height are copied even while their fields are disabled, so only the resize flag
    // tells whether they were asked for.
    result.width = m_widthSpin->value();
    result.height = m_heightSpin->value();
    result.quality = m_qualitySpin->value();

    const QString trimmed = result.path.trimmed();
    const QString ext = currentSuffix();
    const QFileInfo info(trimmed);
    // An empty path stays empty. Otherwise a suffix that differs from the format is replaced or
    // added: "/tmp/photo" with PNG selected becomes "/tmp/photo.png". Letter case does not count,
    // so "photo.PNG" is kept.
    if (!trimmed.isEmpty() && info.suffix().compare(ext, Qt::CaseInsensitive) != 0) {
        // A path that names only a folder has no base name: "/tmp/" with PNG selected becomes
        // "/tmp/quellora-export.png".
        const QString base = info.completeBaseName().isEmpty() ? QStringLiteral("quellora-export")
                                                               : info.completeBaseName();
        result.path = inDirectory(info.path(), base + QLatin1Char('.') + ext);
    }
    return result;
}

void ExportDialog::setInitialPath(const QString &path)
{
    m_pathEdit->setText(path);
    updateFormatFromPath();
}

void ExportDialog::chooseFile()
{
    const QString trimmed = m_pathEdit->text().trimmed();
    const QString start = trimmed.isEmpty() ? QStringLiteral("quellora-export.png") : trimmed;
    const QString chosen = QFileDialog::getSaveFileName(this, QStringLiteral("Export Image"), start,
        QStringLiteral("PNG Image (*.png);;JPEG Image (*.jpg *.jpeg)"));
    // An empty result means the user cancelled, and the path and format stay as they were.
    if (chosen.isEmpty())
        return;
    // The field must be filled first, because updateFormatFromPath() reads the path from it.
    m_pathEdit->setText(chosen);
    updateFormatFromPath();
}

// Selects JPG for the two JPEG suffixes and PNG for everything else, including a path with no
// suffix.
void ExportDialog::updateFormatFromPath()
{
    // Copied before the combo box is touched, since a change of format runs resuffixPath(), which
    // rewrites the field.
    const QString lower = m_pathEdit->text().toLower();
    if (lower.endsWith(QLatin1String(".jpg")) || lower.endsWith(QLatin1String(".jpeg"))) {
        m_formatCombo->setCurrentText(QStringLiteral("JPG"));
        // JPEG has no alpha channel, so there is no transparency to preserve.
        m_preserveTransparencyCheck->setChecked(false);
    } else {
        m_formatCombo->setCurrentText(QStringLiteral("PNG"));
    }
    updatePreviewText();
}

void ExportDialog::updateResizeControls()
{
    const bool enabled = m_resizeCheck->isChecked();
    m_widthSpin->setEnabled(enabled);
    m_heightSpin->setEnabled(enabled);
    updatePreviewText();
}

void ExportDialog::updatePreviewText()
{
    QString text;
    if (m_formatCombo->currentText() == QLatin1String("JPG"))
        text = QStringLiteral("JPG flattens transparency to the matte color.");
    else if (m_preserveTransparencyCheck->isChecked())
        text = QStringLiteral("PNG keeps transparency.");
    else
        text = QStringLiteral("PNG will be flattened.");
    if (m_resizeCheck->isChecked())
        text += QStringLiteral(" Resize: %1 x %2.")
                    .arg(m_widthSpin->value())
                    .arg(m_heightSpin->value());
    else
        text += QStringLiteral(" Original canvas size.");
    m_previewLabel->setText(text);
}

// Keeps the file name's suffix in step with the chosen format.
void ExportDialog::resuffixPath()
{
    const QString trimmed = m_pathEdit->text().trimmed();
    if (trimmed.isEmpty())
        return;
    // Only the last suffix is exchanged: "/tmp/a.b.png" has the complete base name "a.b" and
    // becomes "/tmp/a.b.jpg" when JPG is chosen.
    const QFileInfo info(trimmed);
    m_pathEdit->setText(
        inDirectory(info.path(), info.completeBaseName() + QLatin1Char('.') + currentSuffix()));
}

QString ExportDialog::currentSuffix() const
{
    // Both resuffixPath() and options() take the suffix from here, so the field and the returned
    // path agree.
    return m_formatCombo->currentText().compare(QLatin1String("JPG"), Qt::CaseInsensitive) == 0
        ? QStringLiteral("jpg")
        : QStringLiteral("png");
}
