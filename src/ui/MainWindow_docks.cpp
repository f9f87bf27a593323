/*
 * Builds the contents of the colour, preset, history, navigator and performance docks and passes
 * refreshes on to them. Colours travel both ways: a choice in the panel or the recent colours goes
 * to the canvas, while a colour picked on the canvas comes back through updateColorControls. The
 * refresh methods use the panel pointers unchecked, so each build method must run before the
 * refresh that needs its panel.
 */
#include "ui/MainWindow.h"

#include "canvas/OpenGLCanvasWidget.h"
#include "ui/BrushPresetsPanel.h"
#include "ui/ColorPanel.h"
#include "ui/HistoryPanel.h"
#include "ui/NavigatorPanel.h"
#include "ui/PerformancePanel.h"
#include "ui/RecentColorsBar.h"
#include "ui/ToolOptionsPanel.h"

#include <QListWidget>

QWidget *MainWindow::buildColorPanel()
{
    // The panel gets functions, not colours, so each call reads the session's settings as they are
    // at that moment.
    m_colorPanel = new ColorPanel([this] { return session().settings().foreground; },
        [this] { return session().settings().background; }, this);
    m_foregroundButton = m_colorPanel->foregroundButton();
    m_backgroundButton = m_colorPanel->backgroundButton();
    // The order is fixed as red, green, blue, alpha, and at() needs all four entries to be
    // present.
    const QList<QSpinBox *> spins = m_colorPanel->channelSpins();
    m_redSpin = spins.at(0);
    m_greenSpin = spins.at(1);
    m_blueSpin = spins.at(2);
    m_alphaSpin = spins.at(3);
    m_recentColors = m_colorPanel->recentColors();
    connect(m_colorPanel, &ColorPanel::foregroundChosen, this, [this](const QColor &color) {
        m_canvas->setForegroundColor(color);
        refreshStatus();
    });
    connect(m_colorPanel, &ColorPanel::backgroundChosen, m_canvas,
        &OpenGLCanvasWidget::setBackgroundColor);
    connect(m_canvas, &OpenGLCanvasWidget::foregroundColorUsed, m_recentColors,
        &RecentColorsBar::addColor);
    // Unlike a choice made in the panel itself, a recent colour must also be shown in the panel,
    // hence updateColorControls, which refreshes the status as well.
    connect(m_recentColors, &RecentColorsBar::colorChosen, this, [this](const QColor &color) {
        m_canvas->setForegroundColor(color);
        updateColorControls(color);
    });
    return m_colorPanel;
}

QWidget *MainWindow::buildBrushPresetsPanel()
{
    // Created without a parent; the caller has to place it in a widget that takes ownership.
    m_brushPresetsList = new BrushPresetsPanel;
    connect(m_brushPresetsList, &BrushPresetsPanel::presetChosen, this,
        &MainWindow::applyBrushPresetNamed);
    return m_brushPresetsList;
}

QWidget *MainWindow::buildHistoryPanel()
{
    m_historyList = new HistoryPanel(&session().commandManager());
    return m_historyList;
}

QWidget *MainWindow::buildNavigatorPanel()
{
    m_navigatorPreview = new NavigatorPanel(&session().document());
    return m_navigatorPreview;
}

QWidget *MainWindow::buildPerformancePanel()
{
    m_performanceLabel = new PerformancePanel;
    return m_performanceLabel;
}

// Only shows the colour and does not set it on the canvas: callers have set it there already or
// received it from there.
void MainWindow::updateColorControls(const QColor &color)
{
    m_colorPanel->showForeground(color);
    refreshStatus();
}

void MainWindow::chooseForegroundColor()
{
    m_colorPanel->chooseForeground();
}

void MainWindow::chooseBackgroundColor()
{
    m_colorPanel->chooseBackground();
}

void MainWindow::applyBrushPreset(QListWidgetItem *item)
{
    // A null item is ignored, so the method can be called when no preset is current.
    if (item)
        applyBrushPresetNamed(item->text());
}

void MainWindow::applyBrushPresetNamed(const QString &name)
{
    m_canvas->setBrushSettings(BrushPresetsPanel::withPreset(name, m_canvas->brushSettings()));
    // The canvas keeps the settings within its limits; the panel shows what it kept.
    m_toolOptionsPanel->setBrushSettings(m_canvas->brushSettings());
    showMessage(QStringLiteral("Brush preset: %1").arg(name));
}

void MainWindow::refreshHistory()
{
    m_historyList->refresh();
}

void MainWindow::refreshNavigator()
{
    m_navigatorPreview->refresh();
}

void MainWindow::refreshDiagnostics()
{
    m_performanceLabel->showStats(session().stats().snapshot(), m_startupDiagnostics);
}
