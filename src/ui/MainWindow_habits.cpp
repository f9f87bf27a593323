/*
 * Gives the window its painter shortcuts: mirroring the view, outlining the brush, stepping its
 * size, and the keys held for the canvas. buildPainterActions has to run first, since the other
 * two setup methods read m_painterActions, and the canvas and recent colours bar must exist before
 * the signals are connected. Menu toggles then go to the canvas, while a mirror change made by the
 * canvas comes back to the menu's check mark. The size keys end in stepBrushSize, which changes
 * the canvas first and then the options panel.
 */
#include "ui/MainWindow.h"

#include "canvas/OpenGLCanvasWidget.h"
#include "tools/BrushSizeSteps.h"
#include "tools/ToolManager.h"
#include "ui/ActionRegistry.h"
#include "ui/DocumentKeyFilter.h"
#include "ui/PainterActions.h"
#include "ui/RecentColorsBar.h"
#include "ui/ToolOptionsPanel.h"

#include <QAction>
#include <QCoreApplication>
#include <QDockWidget>
#include <QMenu>
#include <QSignalBlocker>

void MainWindow::buildPainterActions(QMenu *view)
{
    m_painterActions = new PainterActions(this);
    view->addSeparator();
    view->addActions({ m_painterActions->mirrorViewAction, m_painterActions->brushOutlineAction });
    // Shortcuts fire only for actions on a shown widget: the window carries the size keys.
    addActions({ m_painterActions->smallerBrushAction, m_painterActions->largerBrushAction });
}

void MainWindow::connectPainterActions()
{
    PainterActions *habits = m_painterActions;
    connect(habits->smallerBrushAction, &QAction::triggered, this, [this] { stepBrushSize(-1); });
    connect(habits->largerBrushAction, &QAction::triggered, this, [this] { stepBrushSize(1); });
    connect(habits->mirrorViewAction, &QAction::toggled, m_canvas,
        &OpenGLCanvasWidget::setViewMirrored);
    connect(m_canvas, &OpenGLCanvasWidget::foregroundColorUsed, m_recentColors,
        &RecentColorsBar::addColor);
    // A chosen swatch sets the canvas colour and refreshes the colour controls by a direct call.
    connect(m_recentColors, &RecentColorsBar::colorChosen, this, [this](const QColor &color) {
        m_canvas->setForegroundColor(color);
        updateColorControls(color);
    });
    connect(habits->brushOutlineAction, &QAction::toggled, m_canvas,
        &OpenGLCanvasWidget::setBrushOutlineVisible);
    connect(m_canvas, &OpenGLCanvasWidget::viewMirroredChanged, this, [habits](bool mirrored) {
        // The canvas has already changed by now. Unblocked, setChecked would emit toggled and call
        // setViewMirrored a second time.
        const QSignalBlocker blocker(habits->mirrorViewAction);
        habits->mirrorViewAction->setChecked(mirrored);
    });
}

void MainWindow::installDocumentKeys()
{
    const QList<QWidget *> docks { m_toolOptionsDock, m_layersDock, m_colorDock, m_brushPresetsDock,
        m_historyDock, m_navigatorDock, m_performanceDock };
    m_documentKeys = new DocumentKeyFilter(m_canvas, docks, this);
    QList<QAction *> keys = m_actions->toolActions();
    keys << m_actions->undoAction << m_actions->redoAction;
    keys << m_painterActions->documentKeyActions();
    m_documentKeys->setDocumentKeys(keys, { QKeySequence(Qt::Key_Space) });
    // Filtering on the application object lets the filter see a key before the widget it is aimed
    // at does.
    QCoreApplication::instance()->installEventFilter(m_documentKeys);
}

// The eraser's size when the Eraser is the tool, the brush's otherwise.
void MainWindow::stepBrushSize(int direction)
{
    if (m_toolManager->activeToolType() == ToolType::Eraser) {
        EraserSettings settings = m_canvas->eraserSettings();
        settings.radius
            = steppedBrushSize(settings.radius, direction, kMinimumBrushSize, kMaximumBrushSize);
        m_canvas->setEraserSettings(settings);
        // Read back from the canvas, so that the panel shows the settings the canvas holds rather
        // than the ones sent to it.
        m_toolOptionsPanel->setEraserSettings(m_canvas->eraserSettings());
        // Shown without decimals: a radius of 12.4 reads "Eraser 12px".
        showMessage(QStringLiteral("Eraser %1px").arg(settings.radius, 0, 'f', 0));
    } else {
        BrushSettings settings = m_canvas->brushSettings();
        settings.radius
            = steppedBrushSize(settings.radius, direction, kMinimumBrushSize, kMaximumBrushSize);
        m_canvas->setBrushSettings(settings);
        m_toolOptionsPanel->setBrushSettings(m_canvas->brushSettings());
    }
    refreshStatus();
}
