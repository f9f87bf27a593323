/*
 * Collects a decision about what to create, open or import, and leaves carrying it out to the
 * caller. A button or an activated list row sets the mode, plus the file path for open and import,
 * and then accepts the dialog; newDocumentSettings and importMode read the controls when called.
 * Picking a template fills the New Document controls, while editing size or layer count turns the
 * choice into Custom. Create must pass a size and memory check before the dialog closes, whereas
 * open and import need a non-empty path.
 */
#include "ui/CreateOpenHub.h"

#include "document/MemoryProbe.h"
#include "document/MemoryRule.h"
#include "io/ProjectSerializer.h"

#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <array>

namespace {

// One row of the template table. The name is both the text shown in the combo box and the key that
// findTemplate looks up.
struct TemplateSpec
{
    const char *name = "";
    int width = 0;
    int height = 0;
    int dpi = 0;
    int layers = 0;
    QColor background;
    bool transparent = false;
};

// "Custom" is deliberately absent: it keeps whatever the controls hold.
const std::array<TemplateSpec, 5> &templateSpecs()
{
    // The order here is the order in the combo box and the Templates tab. The first row is the one
    // selected at start, and buildNewTab repeats its numbers (1920, 1080, 300, 2) as initial
    // values, so the two must change together.
    static const std::array<TemplateSpec, 5> specs = { {
        { "Default", 1920, 1080, 300, 2, QColor(Qt::white), false },
        { "Illustration", 3000, 3000, 300, 3, QColor(Qt::white), false },
        { "Webtoon", 1600, 6000, 300, 4, QColor(Qt::white), false },
        { "Texture", 2048, 2048, 72, 2, QColor(128, 128, 128), false },
        { "Pixel Art", 512, 512, 72, 1, QColor(Qt::transparent), true },
    } };
    return specs;
}

// Matches the name exactly, case included, and returns a pointer into the static table, which
// stays valid for the rest of the run. Null means there is nothing to fill in, as for "Custom".
const TemplateSpec *findTemplate(const QString &name)
{
    for (const TemplateSpec &spec : templateSpecs()) {
        if (name == QLatin1String(spec.name))
            return &spec;
    }
    return nullptr;
}

// These texts are shown to the user and also compared in code: switchToCustomTemplate and
// importMode recognise a choice by its label.
const QString kCustomTemplate = QStringLiteral("Custom");
const QString kOpenAsDocument = QStringLiteral("Open as New Document");
const QString kImportAsReference = QStringLiteral("Import as Reference Image");
const QString kImportAsLayer = QStringLiteral("Import as New Layer");
const QString kImageFilter
    = QStringLiteral("Images (*.png *.jpg *.jpeg *.bmp *.tif *.tiff);;All Files (*.*)");

// Compared with the tab widget's current index, so the values must follow the order of the addTab
// calls in the constructor.
enum TabIndex { NewTab = 0, OpenTab, ImportTab, RecentTab, TemplatesTab };

QSpinBox *makeSpin(const char *objectName, int minimum, int maximum, int value, QWidget *parent)
{
    auto *spin = new QSpinBox(parent);
    spin->setObjectName(QLatin1String(objectName));
    // The range goes first because setValue clamps to the current range: with a new spin box's
    // default maximum of 99, a width of 1920 would end up as 99.
    spin->setRange(minimum, maximum);
    spin->setValue(value);
    return spin;
}

QComboBox *makeCombo(const char *objectName, const QStringList &items, QWidget *parent)
{
    auto *combo = new QComboBox(parent);
    combo->setObjectName(QLatin1String(objectName));
    combo->addItems(items);
    return combo;
}

// A line edit with a browse button beside it, returned as one row widget.
QWidget *pathRow(QLineEdit *edit, QPushButton *button, QWidget *parent)
{
    auto *row = new QWidget(parent);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    // Adding the widgets to the layout makes the row their parent, whichever page they were
    // created on. The stretch of 1 gives spare width to the edit and none to the button.
    layout->addWidget(edit, 1);
    layout->addWidget(button);
    return row;
}

// Empty when the canvas can be allocated; otherwise why not. Checked before the window
// allocates the layers, which would otherwise fail or take the machine's memory.
QString newDocumentSizeError(const NewDocumentSettings &settings)
{
    const int width = settings.size.width();
    const int height = settings.size.height();
    // Widened before multiplying: 50000 x 50000 is 2.5 billion, more than a 32-bit int can hold.
    // The pixel count has a limit of its own because both sides can be acceptable while their
    // product is not.
    const qint64 pixels = qint64(width) * height;
    if (width > ProjectSerializer::kMaxCanvasSide || height > ProjectSerializer::kMaxCanvasSide
        || pixels > ProjectSerializer::kMaxCanvasPixels)
        return QStringLiteral("Canvas size %1x%2 is too large.").arg(width).arg(height);
    // At least one layer, so the count of unpainted layers below cannot go negative.
    const int layers = std::max(1, settings.defaultLayers);
    // The rule Add Layer follows: the page must be one that could be opened again once saved,
    // and its new layers hold nothing but the background.
    const int painted = settings.transparentBackground ? 0 : 1;
    // An opaque page with 3 layers counts as 1 painted and 2 empty; a transparent one counts as 0
    // painted and 3 empty.
    const qint64 bytes = MemoryRule::needBytes(settings.size, painted, layers - painted);
    if (MemoryRule::fits(bytes))
        return QString();
    return QStringLiteral("Canvas size %1x%2 with %3 %4 is too large: it needs %5 GiB of memory.")
        .arg(width)
        .arg(height)
        .arg(layers)
        .arg(layers == 1 ? QStringLiteral("layer") : QStringLiteral("layers"))
        .arg(MemoryProbe::gibText(bytes));
}

} // namespace

CreateOpenHub::CreateOpenHub(QWidget *parent)
    : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Create / Open"));
    resize(680, 520);

    auto *layout = new QVBoxLayout(this);
    m_tabs = new QTabWidget(this);
    m_tabs->setObjectName(QStringLiteral("hubTabs"));
    m_tabs->addTab(buildNewTab(), QStringLiteral("New Document"));
    m_tabs->addTab(buildOpenTab(), QStringLiteral("Open Existing"));
    m_tabs->addTab(buildImportTab(), QStringLiteral("Import Image"));
    m_tabs->addTab(buildRecentTab(), QStringLiteral("Recent Projects"));
    m_tabs->addTab(buildTemplatesTab(), QStringLiteral("Templates"));
    layout->addWidget(m_tabs);

    auto *box = new QDialogButtonBox(QDialogButtonBox::Cancel, this);
    buildButtons(box);
    layout->addWidget(box);
}

QWidget *CreateOpenHub::buildNewTab()
{
    auto *page = new QWidget(this);
    auto *form = new QFormLayout(page);

    QStringList templateNames;
    for (const TemplateSpec &spec : templateSpecs())
        templateNames << QLatin1String(spec.name);
    // Added last, so the combo box starts on the first template rather than on Custom.
    templateNames << kCustomTemplate;
    m_templateCombo = makeCombo("templateCombo", templateNames, page);
    m_widthSpin = makeSpin("widthSpin", 1, 16384, 1920, page);
    m_heightSpin = makeSpin("heightSpin", 1, 16384, 1080, page);
    m_dpiSpin = makeSpin("dpiSpin", 1, 1200, 300, page);
    m_backgroundButton = new QPushButton(QStringLiteral("White"), page);
    m_backgroundButton->setObjectName(QStringLiteral("backgroundButton"));
    m_transparentCheck = new QCheckBox(QStringLiteral("Transparent background"), page);
    m_transparentCheck->setObjectName(QStringLiteral("transparentCheck"));
    m_colorSpaceCombo = makeCombo("colorSpaceCombo",
        { QStringLiteral("sRGB"), QStringLiteral("Display P3"), QStringLiteral("Linear RGB") },
        page);
    // newDocumentSettings takes the depth from the text before the first space, so a new entry
    // must begin with its number.
    m_bitDepthCombo = makeCombo("bitDepthCombo",
        { QStringLiteral("8 bit"), QStringLiteral("16 bit"), QStringLiteral("32 bit float") },
        page);
    m_layersSpin = makeSpin("layersSpin", 1, 32, 2, page);

    form->addRow(QStringLiteral("Template"), m_templateCombo);
    form->addRow(QStringLiteral("Width"), m_widthSpin);
    form->addRow(QStringLiteral("Height"), m_heightSpin);
    form->addRow(QStringLiteral("DPI"), m_dpiSpin);
    form->addRow(QStringLiteral("Background"), m_backgroundButton);
    form->addRow(m_transparentCheck);
    form->addRow(QStringLiteral("Color Space"), m_colorSpaceCombo);
    form->addRow(QStringLiteral("Bit Depth"), m_bitDepthCombo);
    form->addRow(QStringLiteral("Default Layers"), m_layersSpin);

    // Connected only now so the initial values stay as built (the button keeps "White").
    connect(m_templateCombo, &QComboBox::currentTextChanged, this, &CreateOpenHub::applyTemplate);
    // Like DPI, the background colour and the transparency box leave the chosen template's name
    // alone.
    connect(m_backgroundButton, &QPushButton::clicked, this, &CreateOpenHub::chooseBackgroundColor);
    // DPI is left out on purpose: changing it alone keeps the template's identity.
    for (QSpinBox *spin : { m_widthSpin, m_heightSpin, m_layersSpin })
        connect(spin, &QSpinBox::valueChanged, this, &CreateOpenHub::switchToCustomTemplate);
    return page;
}

QWidget *CreateOpenHub::buildOpenTab()
{
    auto *page = new QWidget(this);
    auto *layout = new QVBoxLayout(page);
    layout->addWidget(new QLabel(
        QStringLiteral("Open .qlr projects or standard image files as a new document."), page));
    m_openPathEdit = new QLineEdit(page);
    m_openPathEdit->setObjectName(QStringLiteral("openPathEdit"));
    auto *choose = new QPushButton(QStringLiteral("Choose File..."), page);
    choose->setObjectName(QStringLiteral("chooseOpenFileButton"));
    connect(choose, &QPushButton::clicked, this, &CreateOpenHub::chooseOpenFile);
    layout->addWidget(pathRow(m_openPathEdit, choose, page));
    layout->addStretch(1);
    return page;
}

QWidget *CreateOpenHub::buildImportTab()
{
    auto *page = new QWidget(this);
    auto *form = new QFormLayout(page);
    m_importModeCombo = makeCombo(
        "importModeCombo", { kImportAsLayer, kOpenAsDocument, kImportAsReference }, page);
    m_importPathEdit = new QLineEdit(page);
    m_importPathEdit->setObjectName(QStringLiteral("importPathEdit"));
    auto *choose = new QPushButton(QStringLiteral("Choose Image..."), page);
    choose->setObjectName(QStringLiteral("chooseImportFileButton"));
    connect(choose, &QPushButton::clicked, this, &CreateOpenHub::chooseImportFile);
    form->addRow(QStringLiteral("Mode"), m_importModeCombo);
    form->addRow(QStringLiteral("Image"), pathRow(m_importPathEdit, choose, page));
    return page;
}

QWidget *CreateOpenHub::buildRecentTab()
{
    auto *page = new QWidget(this);
    auto *layout = new QVBoxLayout(page);
    m_recentList = new QListWidget(page);
    m_recentList->setObjectName(QStringLiteral("recentProjectsList"));
    const QStringList paths = recentProjectPaths();
    for (const QString &path : paths) {
        auto *item = new QListWidgetItem(
            QStringLiteral("%1\n%2").arg(QFileInfo(path).fileName(), path), m_recentList);
        item->setToolTip(path);
        // The visible text joins file name and path, so the handlers read the bare path from here.
        item->setData(Qt::UserRole, path);
    }
    if (paths.isEmpty()) {
        auto *placeholder
            = new QListWidgetItem(QStringLiteral("No recent projects yet"), m_recentList);
        // Without flags the row can be neither selected nor activated, and it carries no path that
        // could be opened by mistake.
        placeholder->setFlags(Qt::NoItemFlags);
    }
    connect(m_recentList, &QListWidget::itemActivated, this, &CreateOpenHub::recentItemActivated);
    layout->addWidget(m_recentList);
    return page;
}

QWidget *CreateOpenHub::buildTemplatesTab()
{
    auto *page = new QWidget(this);
    auto *layout = new QVBoxLayout(page);
    m_templatesList = new QListWidget(page);
    m_templatesList->setObjectName(QStringLiteral("templatesList"));
    for (const TemplateSpec &spec : templateSpecs()) {
        const QString name = QLatin1String(spec.name);
        auto *item = new QListWidgetItem(
            QStringLiteral("%1 - %2 x %3").arg(name).arg(spec.width).arg(spec.height),
            m_templatesList);
        // The label also shows the size, as in "Webtoon - 1600 x 6000"; selectTemplateItem needs
        // the name by itself.
        item->setData(Qt::UserRole, name);
    }
    connect(m_templatesList, &QListWidget::itemSelectionChanged, this,
        [this] { selectTemplateItem(m_templatesList->currentItem()); });
    connect(
        m_templatesList, &QListWidget::itemActivated, this, &CreateOpenHub::templateItemActivated);
    layout->addWidget(m_templatesList);
    return page;
}

void CreateOpenHub::buildButtons(QDialogButtonBox *box)
{
    // Open and Import have the action role, so the button box does not treat a click on them as
    // accepting or rejecting.
    auto *create = box->addButton(QStringLiteral("Create"), QDialogButtonBox::AcceptRole);
    auto *open = box->addButton(QStringLiteral("Open"), QDialogButtonBox::ActionRole);
    auto *import = box->addButton(QStringLiteral("Import"), QDialogButtonBox::ActionRole);
    create->setObjectName(QStringLiteral("createButton"));
    open->setObjectName(QStringLiteral("openButton"));
    import->setObjectName(QStringLiteral("importButton"));
    // Each button decides itself whether to accept, so the box's accepted() stays unconnected.
    connect(create, &QPushButton::clicked, this, &CreateOpenHub::createClicked);
    connect(open, &QPushButton::clicked, this, &CreateOpenHub::openClicked);
    connect(import, &QPushButton::clicked, this, &CreateOpenHub::importClicked);
    connect(box, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

void CreateOpenHub::createClicked()
{
    // On the Templates tab the current row is applied again, which overwrites size, DPI, layer and
    // background edits made since it was picked. From other tabs the New Document controls count
    // as they stand.
    if (m_tabs->currentIndex() == TemplatesTab)
        selectTemplateItem(m_templatesList->currentItem());
    acceptCreate();
}

// A canvas too large to allocate keeps the dialog open so the user can make it smaller.
void CreateOpenHub::acceptCreate()
{
    const QString problem = newDocumentSizeError(newDocumentSettings());
    if (!problem.isEmpty()) {
        QMessageBox::warning(this, QStringLiteral("New Document"), problem);
        return;
    }
    // Set before accept(), since whoever reacts to the dialog's end reads the mode.
    m_mode = HubMode::Create;
    accept();
}

void CreateOpenHub::openClicked()
{
    // The Recent tab supplies its current row; from every other tab the path typed on the Open tab
    // is used.
    const QString path = m_tabs->currentIndex() == RecentTab ? selectedRecentProjectPath()
                                                             : m_openPathEdit->text().trimmed();
    // Assigned even when empty, which clears a path left from an earlier choice. Otherwise
    // cancelling the file dialog below would open that old file.
    m_selectedFilePath = path;
    if (m_selectedFilePath.isEmpty())
        chooseOpenFile();
    // Still empty after the chooser means the user cancelled, so the hub stays open.
    if (m_selectedFilePath.isEmpty())
        return;
    m_mode = HubMode::Open;
    accept();
}

void CreateOpenHub::importClicked()
{
    // Follows the same steps as openClicked: take the typed path, ask for a file if there is none,
    // and stay open if that is cancelled. The import mode is not stored here; importMode reads it
    // from the combo box.
    m_selectedFilePath = m_importPathEdit->text().trimmed();
    if (m_selectedFilePath.isEmpty())
        chooseImportFile();
    if (m_selectedFilePath.isEmpty())
        return;
    m_mode = HubMode::Import;
    accept();
}

void CreateOpenHub::recentItemActivated(QListWidgetItem *item)
{
    const QString path = item ? item->data(Qt::UserRole).toString() : QString();
    if (path.isEmpty())
        return;
    m_selectedFilePath = path;
    m_mode = HubMode::Open;
    accept();
}

// Activating a row picks the template and creates the document in one step. The size check still
// applies, so the dialog can stay open with the template filled in.
void CreateOpenHub::templateItemActivated(QListWidgetItem *item)
{
    selectTemplateItem(item);
    acceptCreate();
}

void CreateOpenHub::chooseOpenFile()
{
    const QString path = QFileDialog::getOpenFileName(this, QStringLiteral("Open Project or Image"),
        QString(), QStringLiteral("QLR Project (*.qlr);;OpenRaster (*.ora);;") + kImageFilter);
    // Cancelling leaves both the stored path and the text field as they were.
    if (path.isEmpty())
        return;
    // Stored twice for two readers: openClicked continues with the member right after this
    // returns, while a later click on Open starts from the text field.
    m_selectedFilePath = path;
    m_openPathEdit->setText(path);
}

void CreateOpenHub::chooseImportFile()
{
    const QString path = QFileDialog::getOpenFileName(
        this, QStringLiteral("Import Image"), QString(), kImageFilter);
    if (path.isEmpty())
        return;
    // The member serves the importClicked call that may be waiting on this choice; the text field
    // serves the next click.
    m_selectedFilePath = path;
    m_importPathEdit->setText(path);
}

void CreateOpenHub::chooseBackgroundColor()
{
    const QColor color
        = QColorDialog::getColor(m_backgroundColor, this, QStringLiteral("Background Color"));
    // An invalid colour means the dialog was cancelled, so the old background and its label
    // remain.
    if (!color.isValid())
        return;
    m_backgroundColor = color;
    m_backgroundButton->setText(color.name(QColor::HexArgb));
}

void CreateOpenHub::switchToCustomTemplate()
{
    // Selecting Custom calls applyTemplate, which finds no table row for it and so leaves the
    // user's numbers untouched; only the background label is refreshed.
    if (m_templateCombo->currentText() != kCustomTemplate)
        m_templateCombo->setCurrentText(kCustomTemplate);
}

// Reached through the combo box's signal, or directly from selectTemplateItem when the combo box
// would not change. A name outside the table alters no values.
void CreateOpenHub::applyTemplate(const QString &name)
{
    if (const TemplateSpec *spec = findTemplate(name)) {
        // Blocked so that filling the controls is not mistaken for a custom edit.
        const QSignalBlocker blockWidth(m_widthSpin);
        // Size and layer count are the controls wired to switchToCustomTemplate. Unblocked,
        // picking Webtoon from Default would set the width to 1600 and at once flip the combo box
        // to Custom. The DPI box has no such connection and needs no blocker.
        const QSignalBlocker blockHeight(m_heightSpin);
        const QSignalBlocker blockLayers(m_layersSpin);
        m_widthSpin->setValue(spec->width);
        m_heightSpin->setValue(spec->height);
        m_dpiSpin->setValue(spec->dpi);
        m_layersSpin->setValue(spec->layers);
        m_backgroundColor = spec->background;
        m_transparentCheck->setChecked(spec->transparent);
    }
    // Outside the branch, so Custom also replaces the initial "White" with the hex value of the
    // colour being kept.
    m_backgroundButton->setText(m_backgroundColor.name(QColor::HexArgb));
}

void CreateOpenHub::selectTemplateItem(QListWidgetItem *item)
{
    if (!item)
        return;
    const QString name = item->data(Qt::UserRole).toString();
    if (name.isEmpty())
        return;
    const int index = m_templateCombo->findText(name, Qt::MatchExactly | Qt::MatchCaseSensitive);
    // Setting the index the combo box already has emits no signal, so the template is applied
    // directly. With Texture selected and its DPI changed from 72 to 150, picking Texture again
    // thus restores 72. In the other case the index change calls applyTemplate, and calling it
    // here too would do the work twice.
    if (index < 0 || index == m_templateCombo->currentIndex())
        applyTemplate(name);
    else
        m_templateCombo->setCurrentIndex(index);
}

QString CreateOpenHub::selectedRecentProjectPath() const
{
    // The result is empty when no row is current or the row holds no path, which makes openClicked
    // ask for a file.
    const QListWidgetItem *item = m_recentList->currentItem();
    return item ? item->data(Qt::UserRole).toString() : QString();
}

ImportMode CreateOpenHub::importMode() const
{
    // Any text other than the two tested means import as a layer, which is also the combo box's
    // first entry.
    const QString text = m_importModeCombo->currentText();
    if (text == kOpenAsDocument)
        return ImportMode::OpenAsDocument;
    if (text == kImportAsReference)
        return ImportMode::ImportAsReference;
    return ImportMode::ImportAsLayer;
}

NewDocumentSettings CreateOpenHub::newDocumentSettings() const
{
    NewDocumentSettings settings;
    settings.size = QSize(m_widthSpin->value(), m_heightSpin->value());
    settings.dpi = m_dpiSpin->value();
    // Passed on even when the page is transparent; the flag on the next line tells the two cases
    // apart.
    settings.backgroundColor = m_backgroundColor;
    settings.transparentBackground = m_transparentCheck->isChecked();
    settings.colorSpace = m_colorSpaceCombo->currentText();
    // The entries read "8 bit", "16 bit", "32 bit float": the leading number is the depth.
    settings.bitDepth = m_bitDepthCombo->currentText().section(QLatin1Char(' '), 0, 0).toInt();
    settings.defaultLayers = m_layersSpin->value();
    // Reads "Custom" once size or layer count was edited, but still names the template after a
    // change of DPI or background alone.
    settings.templateName = m_templateCombo->currentText();
    return settings;
}
