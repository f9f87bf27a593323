/*
 * Lets the foreground be edited by dialog or by four channel spin boxes, and the background by
 * dialog. Colours from outside come in through the show methods, which update the controls
 * silently; choices made here go out as a signal carrying the whole colour, and then the swatch is
 * restyled.
 */
#include "ui/ColorPanel.h"

#include "ui/RecentColorsBar.h"

#include <QColorDialog>
#include <QFormLayout>
#include <QIcon>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSpinBox>

#include <utility>

namespace {

QSpinBox *makeChannelSpin(QWidget *parent)
{
    auto *spin = new QSpinBox(parent);
    spin->setRange(0, 255);
    return spin;
}

} // namespace

QString swatchStyle(const QColor &color)
{
    // The weights add up to 1, so the result stays within 0 to 255. Opaque yellow (255, 255, 0)
    // gives 225 and gets dark text; pure green gives 149, just under the limit, and keeps light
    // text.
    const int luminance
        = static_cast<int>(0.587 * color.green() + 0.299 * color.red() + 0.114 * color.blue());
    // A bright but mostly transparent swatch shows the dark panel through it, so its text
    // stays light.
    const bool darkText = luminance > 150 && color.alpha() > 180;
    // HexArgb keeps the alpha in the background colour; the plain name would drop it and show the
    // swatch opaque.
    return QStringLiteral("QPushButton { background: %1; color: %2; border: 1px solid #607086; "
                          "border-radius: 6px; padding: 6px 10px; }"
                          "QPushButton:hover { border-color: #9ecbff; }")
        .arg(color.name(QColor::HexArgb),
            darkText ? QStringLiteral("#11151c") : QStringLiteral("#f6f8fb"));
}

ColorPanel::ColorPanel(std::function<QColor()> currentForeground,
    std::function<QColor()> currentBackground, QWidget *dialogParent, QWidget *parent)
    : QWidget(parent)
    , m_currentForeground(std::move(currentForeground))
    , m_currentBackground(std::move(currentBackground))
    , m_dialogParent(dialogParent)
{
    setObjectName(QStringLiteral("ColorPanel"));
    auto *form = new QFormLayout(this);
    const QIcon palette(QStringLiteral(":/icons/palette.svg"));
    m_foregroundButton = new QPushButton(palette, QStringLiteral("Foreground"), this);
    m_backgroundButton = new QPushButton(palette, QStringLiteral("Background"), this);
    form->addRow(m_foregroundButton);
    form->addRow(m_backgroundButton);
    m_red = makeChannelSpin(this);
    m_green = makeChannelSpin(this);
    m_blue = makeChannelSpin(this);
    m_alpha = makeChannelSpin(this);
    form->addRow(QStringLiteral("R"), m_red);
    form->addRow(QStringLiteral("G"), m_green);
    form->addRow(QStringLiteral("B"), m_blue);
    form->addRow(QStringLiteral("A"), m_alpha);
    m_recentColors = new RecentColorsBar(this);
    form->addRow(QStringLiteral("Recent"), m_recentColors);

    connect(m_foregroundButton, &QPushButton::clicked, this, &ColorPanel::chooseForeground);
    connect(m_backgroundButton, &QPushButton::clicked, this, &ColorPanel::chooseBackground);
    for (QSpinBox *spin : { m_red, m_green, m_blue, m_alpha })
        connect(spin, &QSpinBox::valueChanged, this, &ColorPanel::takeForegroundFromSpins);
}

void ColorPanel::showForeground(const QColor &color)
{
    // Without the blockers the first setValue would already report a colour made of the new red
    // and the old green, blue and alpha.
    const QSignalBlocker blockRed(m_red);
    const QSignalBlocker blockGreen(m_green);
    const QSignalBlocker blockBlue(m_blue);
    const QSignalBlocker blockAlpha(m_alpha);
    m_red->setValue(color.red());
    m_green->setValue(color.green());
    m_blue->setValue(color.blue());
    m_alpha->setValue(color.alpha());
    m_foregroundButton->setStyleSheet(swatchStyle(color));
}

void ColorPanel::showBackground(const QColor &color)
{
    m_backgroundButton->setStyleSheet(swatchStyle(color));
}

void ColorPanel::chooseForeground()
{
    const QColor color = QColorDialog::getColor(m_currentForeground(), m_dialogParent,
        QStringLiteral("Foreground Color"), QColorDialog::ShowAlphaChannel);
    // A cancelled dialog returns an invalid colour; nothing is reported and the controls stay as
    // they are.
    if (!color.isValid())
        return;
    // Reported once: showForeground fills the spin boxes with their signals blocked, so
    // takeForegroundFromSpins does not run for the same choice.
    emit foregroundChosen(color);
    showForeground(color);
}

void ColorPanel::chooseBackground()
{
    const QColor color = QColorDialog::getColor(m_currentBackground(), m_dialogParent,
        QStringLiteral("Background Color"), QColorDialog::ShowAlphaChannel);
    if (!color.isValid())
        return;
    emit backgroundChosen(color);
    showBackground(color);
}

void ColorPanel::takeForegroundFromSpins()
{
    // Runs for each change of a single channel and rebuilds the colour from all four. The spin
    // boxes already hold the values, so only the swatch needs refreshing.
    const QColor color(m_red->value(), m_green->value(), m_blue->value(), m_alpha->value());
    emit foregroundChosen(color);
    m_foregroundButton->setStyleSheet(swatchStyle(color));
}
