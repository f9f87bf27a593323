/*
 * Edits a text together with its font, colour and box size in a modal dialog. ask is the whole
 * round trip: it loads the caller's settings into the controls, runs the dialog and copies the
 * result back on acceptance. The controls themselves hold the state, except for the colour, which
 * is split between m_color and the alpha spin box and joined by currentColor. Whatever changes
 * either part must end in updateColorButton, so the button shows the joined colour.
 */
#include "ui/TextSettingsDialog.h"

#include <QColorDialog>
#include <QDialogButtonBox>
#include <QFontComboBox>
#include <QFormLayout>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include <algorithm>

namespace {

const QString kTitle = QStringLiteral("Text Settings");

QSpinBox *makeSpin(QWidget *parent, const char *name, int minimum, int maximum, int value)
{
    auto *spin = new QSpinBox(parent);
    spin->setObjectName(QLatin1String(name));
    // The range comes before the value because a spin box clamps to its current range, 0 to 99 by
    // default, and would cut a larger start value.
    spin->setRange(minimum, maximum);
    spin->setValue(value);
    return spin;
}

} // namespace

TextSettingsDialog::TextSettingsDialog(QWidget *parent)
    : QDialog(parent)
{
    setWindowTitle(kTitle);
    setModal(true);

    m_textEdit = new QPlainTextEdit(this);
    m_textEdit->setObjectName(QStringLiteral("TextSettingsText"));
    m_textEdit->setPlaceholderText(QStringLiteral("Text"));
    m_textEdit->setMinimumHeight(120);
    m_fontCombo = new QFontComboBox(this);
    m_fontCombo->setObjectName(QStringLiteral("TextSettingsFont"));
    const int minimumBox = int(TextSettings::kMinimumBox);
    const int maximumBox = int(TextSettings::kMaximumBox);
    m_sizeSpin = makeSpin(this, "TextSettingsSize", TextSettings::kMinimumPointSize,
        TextSettings::kMaximumPointSize, TextSettings::kDefaultPointSize);
    m_boxWidthSpin = makeSpin(
        this, "TextSettingsBoxWidth", minimumBox, maximumBox, int(TextSettings::kDefaultBoxWidth));
    m_boxHeightSpin = makeSpin(this, "TextSettingsBoxHeight", minimumBox, maximumBox,
        int(TextSettings::kDefaultBoxHeight));
    m_alphaSpin = makeSpin(this, "TextSettingsAlpha", 0, 255, 255);
    m_colorButton = new QPushButton(this);
    m_colorButton->setObjectName(QStringLiteral("TextSettingsColor"));

    auto *form = new QFormLayout;
    form->addRow(QStringLiteral("Font"), m_fontCombo);
    form->addRow(QStringLiteral("Size"), m_sizeSpin);
    form->addRow(QStringLiteral("Color"), m_colorButton);
    form->addRow(QStringLiteral("Alpha"), m_alphaSpin);
    form->addRow(QStringLiteral("Box Width"), m_boxWidthSpin);
    form->addRow(QStringLiteral("Box Height"), m_boxHeightSpin);

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_textEdit);
    layout->addLayout(form);
    layout->addWidget(buttons);

    connect(m_colorButton, &QPushButton::clicked, this, &TextSettingsDialog::chooseColor);
    connect(m_alphaSpin, &QSpinBox::valueChanged, this, &TextSettingsDialog::updateColorButton);
    // Ok passes through the accept override below, so the check for empty text applies before the
    // dialog can close.
    connect(buttons, &QDialogButtonBox::accepted, this, &TextSettingsDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &TextSettingsDialog::reject);
    updateColorButton();
}

// Takes over only usable values: an empty family, a size that is not positive or a box below the
// minimum leaves that control as it was. A box above the maximum is lowered to it, and an invalid
// colour becomes opaque black.
void TextSettingsDialog::setSettings(const TextSettings &settings)
{
    if (!settings.font.family().isEmpty())
        m_fontCombo->setCurrentFont(settings.font);
    // pointSize() is -1 for a font whose size was set in pixels.
    if (settings.font.pointSize() > 0)
        m_sizeSpin->setValue(settings.font.pointSize());
    if (settings.boxWidth >= TextSettings::kMinimumBox)
        m_boxWidthSpin->setValue(int(std::min(settings.boxWidth, TextSettings::kMaximumBox)));
    if (settings.boxHeight >= TextSettings::kMinimumBox)
        m_boxHeightSpin->setValue(int(std::min(settings.boxHeight, TextSettings::kMaximumBox)));
    m_color = settings.color.isValid() ? settings.color : QColor(Qt::black);
    // Blocked so the button is refreshed once, below, from the complete new colour.
    const QSignalBlocker blocker(m_alphaSpin);
    m_alphaSpin->setValue(m_color.alpha());
    updateColorButton();
}

TextSettings TextSettingsDialog::settings() const
{
    TextSettings settings;
    settings.font = m_fontCombo->currentFont();
    // The combo box supplies the font, but the size always comes from the spin box.
    settings.font.setPointSize(m_sizeSpin->value());
    settings.color = currentColor();
    settings.boxWidth = m_boxWidthSpin->value();
    settings.boxHeight = m_boxHeightSpin->value();
    return settings;
}

QString TextSettingsDialog::text() const
{
    return m_textEdit->toPlainText();
}

void TextSettingsDialog::accept()
{
    // Text of only spaces or line breaks counts as empty and keeps the dialog open. Trimming
    // serves this test alone; text() returns what was typed, outer spaces included.
    if (m_textEdit->toPlainText().trimmed().isEmpty()) {
        QMessageBox::warning(this, kTitle, QStringLiteral("Enter text before inserting."));
        return;
    }
    QDialog::accept();
}

QColor TextSettingsDialog::currentColor() const
{
    QColor color = m_color;
    // The spin box has the last word on alpha, since editing it does not update m_color.
    color.setAlpha(m_alphaSpin->value());
    return color;
}

void TextSettingsDialog::chooseColor()
{
    const QColor chosen = QColorDialog::getColor(
        currentColor(), this, QStringLiteral("Text Color"), QColorDialog::ShowAlphaChannel);
    // A cancelled colour dialog returns an invalid colour, and the current one stays.
    if (!chosen.isValid())
        return;
    m_color = chosen;
    const QSignalBlocker blocker(m_alphaSpin);
    m_alphaSpin->setValue(chosen.alpha());
    updateColorButton();
}

void TextSettingsDialog::updateColorButton()
{
    const QColor color = currentColor();
    // Integer luma on the 0..255 scale: light, mostly opaque colours get dark text.
    const int luma = color.red() * 299 + color.green() * 587 + color.blue() * 114;
    // The weights add up to 1000, so luma runs from 0 to 255000 and the limit corresponds to 151
    // of 255. Opaque yellow reaches 225930 and gets dark text; opaque red reaches 76245 and gets
    // light text. At alpha 180 or below the text is light whatever the colour.
    const QString textColor = luma > 150999 && color.alpha() > 180 ? QStringLiteral("#11151c")
                                                                   : QStringLiteral("#f6f8fb");
    const QString name = color.name(QColor::HexArgb);
    m_colorButton->setText(name);
    m_colorButton->setStyleSheet(QStringLiteral("background:%1;color:%2;").arg(name, textColor));
}

// `settings` is both input and output, while `text` is output only: the editor starts empty
// whatever it holds. Both must be non-null, and on cancel neither is changed.
bool TextSettingsDialog::ask(QWidget *parent, TextSettings *settings, QString *text)
{
    TextSettingsDialog dialog(parent);
    dialog.setSettings(*settings);
    if (dialog.exec() != QDialog::Accepted)
        return false;
    *settings = dialog.settings();
    *text = dialog.text();
    return true;
}
