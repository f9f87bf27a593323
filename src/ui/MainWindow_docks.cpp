#include "ui/MainWindow.h"

#include "canvas/OpenGLCanvasWidget.h"
#include "commands/CommandManager.h"
#include "document/CanvasDocument.h"
#include "engines/BrushEngine.h"
#include "ui/RecentColorsBar.h"
#include "ui/ToolOptionsPanel.h"

#include <QColor>
#include <QColorDialog>
#include <QFormLayout>
#include <QIcon>
#include <QLabel>
#include <QListWidget>
#include <QPixmap>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QSpinBox>

#include <array>

namespace {

struct BrushPreset
{
    const char *name;
    double radius;
    double opacity;
    double flow;
    double hardness;
};

constexpr std::array<BrushPreset, 6> kBrushPresets { {
    { "Pencil", 3, 1.0, 1.0, 1.0 },
    { "Ink", 8, 1.0, 0.95, 0.85 },
    { "Hard Brush", 18, 1.0, 1.0, 1.0 },
    { "Soft Brush", 32, 0.65, 0.65, 0.25 },
    { "Marker", 24, 0.45, 0.75, 0.65 },
    { "Airbrush", 48, 0.25, 0.35, 0.05 },
} };

QSpinBox *makeChannelSpin(QWidget *parent)
{
    auto *spin = new QSpinBox(parent);
    spin->setRange(0, 255);
    return spin;
}

} // namespace

QString swatchStyle(const QColor &color)
{
    const int luminance
        = static_cast<int>(0.587 * color.green() + 0.299 * color.red() + 0.114 * color.blue());
    // A bright but mostly transparent swatch shows the dark panel through it, so its text
    // stays light.
    const bool darkText = luminance > 150 && color.alpha() > 180;
    return QStringLiteral("QPushButton { background: %1; color: %2; border: 1px solid #607086; "
                          "border-radius: 6px; padding: 6px 10px; }"
                          "QPushButton:hover { border-color: #9ecbff; }")
        .arg(color.name(QColor::HexArgb),
            darkText ? QStringLiteral("#11151c") : QStringLiteral("#f6f8fb"));
}

QWidget *MainWindow::buildColorPanel()
{
    auto *panel = new QWidget;
    panel->setObjectName(QStringLiteral("ColorPanel"));
    auto *form = new QFormLayout(panel);
    const QIcon palette(QStringLiteral(":/icons/palette.svg"));
    m_foregroundButton = new QPushButton(palette, QStringLiteral("Foreground"), panel);
    m_backgroundButton = new QPushButton(palette, QStringLiteral("Background"), panel);
    form->addRow(m_foregroundButton);
    form->addRow(m_backgroundButton);
    m_redSpin = makeChannelSpin(panel);
    m_greenSpin = makeChannelSpin(panel);
    m_blueSpin = makeChannelSpin(panel);
    m_alphaSpin = makeChannelSpin(panel);
    form->addRow(QStringLiteral("R"), m_redSpin);
    form->addRow(QStringLiteral("G"), m_greenSpin);
    form->addRow(QStringLiteral("B"), m_blueSpin);
    form->addRow(QStringLiteral("A"), m_alphaSpin);
    m_recentColors = new RecentColorsBar(panel);
    form->addRow(QStringLiteral("Recent"), m_recentColors);
    return panel;
}

QWidget *MainWindow::buildBrushPresetsPanel()
{
    m_brushPresetsList = new QListWidget;
    m_brushPresetsList->setObjectName(QStringLiteral("BrushPresetsList"));
    for (const BrushPreset &preset : kBrushPresets)
        m_brushPresetsList->addItem(QLatin1String(preset.name));
    return m_brushPresetsList;
}

QWidget *MainWindow::buildHistoryPanel()
{
    m_historyList = new QListWidget;
    return m_historyList;
}

QWidget *MainWindow::buildNavigatorPanel()
{
    m_navigatorPreview = new QLabel;
    m_navigatorPreview->setMinimumSize(180, 120);
    m_navigatorPreview->setAlignment(Qt::AlignCenter);
    return m_navigatorPreview;
}

QWidget *MainWindow::buildPerformancePanel()
{
    m_performanceLabel = new QLabel;
    m_performanceLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_performanceLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // The start-up log can be long, with long paths in it: it scrolls both ways.
    return scrollable(m_performanceLabel, Qt::ScrollBarAsNeeded);
}

void MainWindow::connectColorAndPresetControls()
{
    connect(m_brushPresetsList, &QListWidget::itemClicked, this, &MainWindow::applyBrushPreset);
    connect(m_foregroundButton, &QPushButton::clicked, this, &MainWindow::chooseForegroundColor);
    connect(m_backgroundButton, &QPushButton::clicked, this, &MainWindow::chooseBackgroundColor);
    for (QSpinBox *spin : { m_redSpin, m_greenSpin, m_blueSpin, m_alphaSpin })
        connect(spin, &QSpinBox::valueChanged, this, &MainWindow::setForegroundFromControls);
}

void MainWindow::updateColorControls(const QColor &color)
{
    const QSignalBlocker blockRed(m_redSpin);
    const QSignalBlocker blockGreen(m_greenSpin);
    const QSignalBlocker blockBlue(m_blueSpin);
    const QSignalBlocker blockAlpha(m_alphaSpin);
    m_redSpin->setValue(color.red());
    m_greenSpin->setValue(color.green());
    m_blueSpin->setValue(color.blue());
    m_alphaSpin->setValue(color.alpha());
    m_foregroundButton->setStyleSheet(swatchStyle(color));
    refreshStatus();
}

void MainWindow::chooseForegroundColor()
{
    const QColor color = QColorDialog::getColor(m_canvas->foregroundColor(), this,
        QStringLiteral("Foreground Color"), QColorDialog::ShowAlphaChannel);
    if (!color.isValid())
        return;
    m_canvas->setForegroundColor(color);
    updateColorControls(color);
}

void MainWindow::chooseBackgroundColor()
{
    const QColor color = QColorDialog::getColor(m_canvas->backgroundColor(), this,
        QStringLiteral("Background Color"), QColorDialog::ShowAlphaChannel);
    if (!color.isValid())
        return;
    m_canvas->setBackgroundColor(color);
    m_backgroundButton->setStyleSheet(swatchStyle(color));
}

void MainWindow::setForegroundFromControls()
{
    const QColor color(
        m_redSpin->value(), m_greenSpin->value(), m_blueSpin->value(), m_alphaSpin->value());
    m_canvas->setForegroundColor(color);
    m_foregroundButton->setStyleSheet(swatchStyle(color));
    refreshStatus();
}

void MainWindow::applyBrushPreset(QListWidgetItem *item)
{
    if (!item)
        return;
    BrushSettings settings = m_canvas->brushSettings();
    const QString name = item->text();
    for (const BrushPreset &preset : kBrushPresets) {
        if (name != QLatin1String(preset.name))
            continue;
        settings.radius = preset.radius;
        settings.opacity = preset.opacity;
        settings.flow = preset.flow;
        settings.hardness = preset.hardness;
    }
    m_canvas->setBrushSettings(settings);
    // The canvas keeps the settings within its limits; the panel shows what it kept.
    m_toolOptionsPanel->setBrushSettings(m_canvas->brushSettings());
    showMessage(QStringLiteral("Brush preset: %1").arg(name));
}

void MainWindow::refreshHistory()
{
    m_historyList->clear();
    m_historyList->addItems(m_canvas->commandManager()->undoHistory());
    if (m_historyList->count() > 0)
        m_historyList->setCurrentRow(m_historyList->count() - 1);
}

// A new page or box is scaled whole once. After that the navigator rescales only what the
// composite has redone since, and brings the composite up to date itself only where that is
// cheap (a stroke's area, a small page): a layer change on a big page is recomposited by the
// canvas where it shows first and the rest between events, and the navigator follows it there
// instead of forcing the whole page at once.
void MainWindow::refreshNavigator()
{
    if (!m_canvas->hasDocument()) {
        m_navigatorPreview->setText(QStringLiteral("No document"));
        m_navigator.clear();
        m_navigatorFollow.stop();
        return;
    }
    const CanvasDocument &document = m_canvas->document();
    const QSize box = m_navigatorPreview->size();
    QRect area;
    if (!m_navigator.fits(document.size(), box)) {
        m_navigator.reset(document.size(), box);
        area = QRect(QPoint(0, 0), document.size());
        document.compositedImage(true);
    } else if (document.compositeStalePixels() <= kNavigatorCompositeBudget) {
        document.compositedImage(true);
    }
    area |= document.takePreviewDamage();
    if (!area.isEmpty()) {
        // The composite's own pixels, read in place: a copy kept here would make its next
        // partial recomposite copy the whole page first.
        m_navigator.update(document.compositedImage(true, QRect()), area);
        m_navigatorPreview->setPixmap(QPixmap::fromImage(m_navigator.image()));
    }
    if (document.compositeComplete(true))
        m_navigatorFollow.stop();
    else if (!m_navigatorFollow.isActive())
        m_navigatorFollow.start();
}

void MainWindow::refreshDiagnostics()
{
    const PerformanceSnapshot stats = m_canvas->statsSnapshot();
    QString text = QStringLiteral("FPS: %1\nFrame: %2 ms\nStroke: %3 ms\nInput: %4 Hz\n"
                                  "Pressure: %5\nInput Events: %6\nStroke Samples: %7")
                       .arg(stats.fps, 0, 'f', 1)
                       .arg(stats.frameMs, 0, 'f', 2)
                       .arg(stats.strokeMs, 0, 'f', 2)
                       .arg(stats.inputHz, 0, 'f', 1)
                       .arg(stats.lastPressure, 0, 'f', 2)
                       .arg(stats.inputEvents)
                       .arg(stats.strokeSamples);
    if (!m_startupDiagnostics.isEmpty())
        text += QStringLiteral("\n\nStartup Log:\n") + m_startupDiagnostics.join(QLatin1Char('\n'));
    m_performanceLabel->setText(text);
}
