#include "ui/MainWindow.h"

#include "canvas/OpenGLCanvasWidget.h"
#include "ui/BrushPresetsPanel.h"
#include "ui/ColorPanel.h"
#include "ui/HistoryPanel.h"
#include "ui/NavigatorPanel.h"
#include "ui/PerformancePanel.h"
#include "ui/ToolOptionsPanel.h"

#include <QListWidget>
#include <QScrollArea>

QWidget *MainWindow::buildColorPanel()
{
    m_colorPanel = new ColorPanel([this] { return m_canvas->foregroundColor(); },
        [this] { return m_canvas->backgroundColor(); }, this);
    m_recentColors = m_colorPanel->recentColors();
    connect(m_colorPanel, &ColorPanel::foregroundChosen, this, [this](const QColor &color) {
        m_canvas->setForegroundColor(color);
        refreshStatus();
    });
    connect(m_colorPanel, &ColorPanel::backgroundChosen, m_canvas,
        &OpenGLCanvasWidget::setBackgroundColor);
    return m_colorPanel;
}

QWidget *MainWindow::buildBrushPresetsPanel()
{
    m_brushPresetsPanel = new BrushPresetsPanel;
    connect(m_brushPresetsPanel, &BrushPresetsPanel::presetChosen, this,
        &MainWindow::applyBrushPresetNamed);
    return m_brushPresetsPanel;
}

QWidget *MainWindow::buildHistoryPanel()
{
    m_historyPanel = new HistoryPanel(m_canvas->commandManager());
    return m_historyPanel;
}

QWidget *MainWindow::buildNavigatorPanel()
{
    m_navigatorPanel = new NavigatorPanel(&m_canvas->document());
    return m_navigatorPanel;
}

QWidget *MainWindow::buildPerformancePanel()
{
    m_performancePanel = new PerformancePanel;
    // The start-up log can be long, with long paths in it: it scrolls both ways.
    return scrollable(m_performancePanel, Qt::ScrollBarAsNeeded);
}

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
    m_historyPanel->refresh();
}

void MainWindow::refreshNavigator()
{
    m_navigatorPanel->refresh();
}

void MainWindow::refreshDiagnostics()
{
    m_performancePanel->showStats(m_canvas->statsSnapshot(), m_startupDiagnostics);
}
