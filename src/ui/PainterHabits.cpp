/*
 * Puts the painter's actions into a window and links them to the canvas, the tools and the options
 * panel. The constructor adds the actions, connectCanvas stores the three objects and connects the
 * signals, and installDocumentKeys comes after it because it passes on the stored canvas. A size
 * step changes the canvas, then the panel, and reaches the window only through the messageShown
 * and statusStale signals.
 */
#include "ui/PainterHabits.h"

#include "canvas/OpenGLCanvasWidget.h"
#include "tools/BrushSizeSteps.h"
#include "tools/ToolManager.h"
#include "ui/ActionRegistry.h"
#include "ui/DocumentKeyFilter.h"
#include "ui/PainterActions.h"
#include "ui/ToolOptionsPanel.h"

#include <QAction>
#include <QCoreApplication>
#include <QMainWindow>
#include <QMenu>
#include <QSignalBlocker>

PainterHabits::PainterHabits(QMainWindow *window, QMenu *view)
    : QObject(window)
    , m_actions(new PainterActions(window))
{
    view->addSeparator();
    view->addActions({ m_actions->mirrorViewAction, m_actions->brushOutlineAction });
    window->addActions({ m_actions->smallerBrushAction, m_actions->largerBrushAction });
}

void PainterHabits::connectCanvas(
    OpenGLCanvasWidget *canvas, ToolManager *tools, ToolOptionsPanel *panel)
{
    // Borrowed pointers, used later without a check, so the three objects must outlive the size
    // actions' use. They are set before the connections, so no step can run without them.
    m_canvas = canvas;
    m_tools = tools;
    m_panel = panel;
    PainterActions *habits = m_actions;
    connect(habits->smallerBrushAction, &QAction::triggered, this, [this] { stepBrushSize(-1); });
    connect(habits->largerBrushAction, &QAction::triggered, this, [this] { stepBrushSize(1); });
    connect(
        habits->mirrorViewAction, &QAction::toggled, canvas, &OpenGLCanvasWidget::setViewMirrored);
    connect(habits->brushOutlineAction, &QAction::toggled, canvas,
        &OpenGLCanvasWidget::setBrushOutlineVisible);
    connect(canvas, &OpenGLCanvasWidget::viewMirroredChanged, this, [habits](bool mirrored) {
        // Keeps the check mark in line with a change the canvas made itself, without toggled
        // sending the same state back to it.
        const QSignalBlocker blocker(habits->mirrorViewAction);
        habits->mirrorViewAction->setChecked(mirrored);
    });
}

void PainterHabits::installDocumentKeys(
    const ActionRegistry &registry, const QList<QWidget *> &docks)
{
    // The filter's parent is the window, as for this object, so it is destroyed with the window;
    // Qt then drops it from the application's filters.
    m_documentKeys = new DocumentKeyFilter(m_canvas, docks, parent());
    QList<QAction *> keys = registry.toolActions();
    keys << registry.undoAction << registry.redoAction;
    keys << m_actions->documentKeyActions();
    m_documentKeys->setDocumentKeys(keys, { QKeySequence(Qt::Key_Space) });
    QCoreApplication::instance()->installEventFilter(m_documentKeys);
}

// The eraser's size when the Eraser is the tool, the brush's otherwise.
void PainterHabits::stepBrushSize(int direction)
{
    if (m_tools->activeToolType() == ToolType::Eraser) {
        EraserSettings settings = m_canvas->eraserSettings();
        settings.radius
            = steppedBrushSize(settings.radius, direction, kMinimumBrushSize, kMaximumBrushSize);
        m_canvas->setEraserSettings(settings);
        // The canvas's copy is what the panel receives, so the two agree even if the setter
        // adjusted the value.
        m_panel->setEraserSettings(m_canvas->eraserSettings());
        emit messageShown(QStringLiteral("Eraser %1px").arg(settings.radius, 0, 'f', 0));
    } else {
        BrushSettings settings = m_canvas->brushSettings();
        settings.radius
            = steppedBrushSize(settings.radius, direction, kMinimumBrushSize, kMaximumBrushSize);
        m_canvas->setBrushSettings(settings);
        m_panel->setBrushSettings(m_canvas->brushSettings());
    }
    // Emitted for both tools, as the size has changed either way; only the eraser also sends a
    // message.
    emit statusStale();
}
