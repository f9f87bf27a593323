#include "ui/MainWindow.h"

#include <QColor>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>

QString swatchStyle(const QColor &color)
{
    Q_UNUSED(color);
    return QString();
}

QWidget *MainWindow::buildColorPanel()
{
    auto *panel = new QWidget;
    m_foregroundButton = new QPushButton(QStringLiteral("Foreground"), panel);
    m_backgroundButton = new QPushButton(QStringLiteral("Background"), panel);
    return panel;
}

QWidget *MainWindow::buildBrushPresetsPanel()
{
    m_brushPresetsList = new QListWidget;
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
    return m_navigatorPreview;
}

QWidget *MainWindow::buildPerformancePanel()
{
    m_performanceLabel = new QLabel;
    return m_performanceLabel;
}

void MainWindow::connectColorAndPresetControls()
{
}

void MainWindow::updateColorControls(const QColor &color)
{
    Q_UNUSED(color);
}

void MainWindow::chooseForegroundColor()
{
}

void MainWindow::chooseBackgroundColor()
{
}

void MainWindow::setForegroundFromControls()
{
}

void MainWindow::applyBrushPreset(QListWidgetItem *item)
{
    Q_UNUSED(item);
}

void MainWindow::refreshHistory()
{
}

void MainWindow::refreshNavigator()
{
}

void MainWindow::refreshDiagnostics()
{
}
