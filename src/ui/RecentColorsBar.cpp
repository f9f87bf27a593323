/*
 * Keeps a newest-first list of colours and mirrors it onto a fixed row of buttons built once in
 * the constructor. addColor changes the list and then calls showColors, which restyles the buttons
 * so that button i stands for entry i. A click sends that entry out through colorChosen and leaves
 * the order alone.
 */
#include "ui/RecentColorsBar.h"

#include <QHBoxLayout>
#include <QPushButton>

namespace {

constexpr int kSwatchSize = 22;

QString swatchSheet(const QColor &color)
{
    return QStringLiteral("QPushButton { background: %1; border: 1px solid #607086; "
                          "border-radius: 4px; }"
                          "QPushButton:hover { border-color: #9ecbff; }")
        .arg(color.name(QColor::HexArgb));
}

} // namespace

RecentColorsBar::RecentColorsBar(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("RecentColors"));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);
    for (int i = 0; i < kCapacity; ++i) {
        auto *swatch = new QPushButton(this);
        swatch->setObjectName(QStringLiteral("RecentColor%1").arg(i));
        swatch->setFixedSize(kSwatchSize, kSwatchSize);
        // A clicked swatch keeps no focus, so Space and Return never choose it again.
        swatch->setFocusPolicy(Qt::TabFocus);
        swatch->hide();
        // Captures the index, not the colour, so a click reads what the list holds there at that
        // moment.
        connect(swatch, &QPushButton::clicked, this, [this, i] {
            if (i < m_colors.size())
                emit colorChosen(m_colors.at(i));
        });
        row->addWidget(swatch);
        m_swatches << swatch;
    }
    row->addStretch(1);
}

void RecentColorsBar::addColor(const QColor &color)
{
    if (!color.isValid())
        return;
    const QRgb value = color.rgba();
    // Compares 8-bit RGBA, so the same red at another alpha is a separate entry.
    m_colors.removeIf([value](const QColor &known) { return known.rgba() == value; });
    m_colors.prepend(color);
    // With eight entries, a new colour makes nine and the oldest, at the end, is dropped.
    if (m_colors.size() > kCapacity)
        m_colors.resize(kCapacity);
    showColors();
}

void RecentColorsBar::showColors()
{
    for (int i = 0; i < m_swatches.size(); ++i) {
        QPushButton *swatch = m_swatches.at(i);
        if (i >= m_colors.size()) {
            swatch->hide();
            continue;
        }
        const QColor &color = m_colors.at(i);
        swatch->setStyleSheet(swatchSheet(color));
        swatch->setToolTip(color.name(QColor::HexArgb));
        swatch->show();
    }
}
