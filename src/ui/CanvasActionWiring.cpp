/*
 * Ties actions to the objects that carry them out: view actions reach canvas slots directly, layer
 * actions go through a shared lambda, and tool actions are linked to the tool manager in both
 * directions. The lambdas hold plain pointers and a reference, so the registry, session and
 * managers must outlive these connections.
 */
#include "ui/CanvasActionWiring.h"

#include "canvas/OpenGLCanvasWidget.h"
#include "commands/LayerManager.h"
#include "tools/ToolManager.h"
#include "ui/ActionRegistry.h"

#include <QAction>
#include <QActionGroup>
#include <QWidget>

namespace CanvasActionWiring {

void connectView(const ActionRegistry &a, OpenGLCanvasWidget *canvas)
{
    using Canvas = OpenGLCanvasWidget;
    QObject::connect(a.zoomInAction, &QAction::triggered, canvas, &Canvas::zoomIn);
    QObject::connect(a.zoomOutAction, &QAction::triggered, canvas, &Canvas::zoomOut);
    QObject::connect(a.fitCanvasAction, &QAction::triggered, canvas, &Canvas::fitCanvas);
    QObject::connect(a.rotateLeftAction, &QAction::triggered, canvas, &Canvas::rotateViewLeft);
    QObject::connect(a.rotateRightAction, &QAction::triggered, canvas, &Canvas::rotateViewRight);
    QObject::connect(a.resetViewAction, &QAction::triggered, canvas, &Canvas::resetView);
}

void connectLayerManager(const ActionRegistry &a, EditingSession &session, QObject *context)
{
    // Fetched once and captured below, so the session must keep this same layer manager while the
    // connections live.
    LayerManager *layers = session.layerManager();
    EditingSession *edited = &session;
    const auto wire = [edited, layers, context](QAction *action, void (LayerManager::*slot)()) {
        QObject::connect(action, &QAction::triggered, context, [edited, layers, slot] {
            edited->finishInteraction();
            (layers->*slot)();
        });
    };
    wire(a.addLayerAction, &LayerManager::addLayer);
    wire(a.deleteLayerAction, &LayerManager::deleteActiveLayer);
    wire(a.duplicateLayerAction, &LayerManager::duplicateActiveLayer);
    wire(a.moveLayerUpAction, &LayerManager::moveActiveLayerUp);
    wire(a.moveLayerDownAction, &LayerManager::moveActiveLayerDown);
}

void connectTools(QWidget &window, const ActionRegistry &a, ToolManager *tools,
    const std::function<void()> &toolChanged)
{
    // Move, Hand and Zoom stand in no menu or tool bar, and a shortcut only fires for an action
    // that sits on a shown widget: the window itself carries them.
    window.addActions({ a.moveAction, a.handAction, a.zoomAction });
    // The group's triggered signal comes from activating an action, not from setChecked, so
    // checking an action below does not choose the tool a second time.
    QObject::connect(a.toolGroup, &QActionGroup::triggered, &window, [tools](QAction *action) {
        tools->setActiveTool(static_cast<ToolType>(action->data().toInt()));
    });
    QObject::connect(
        tools, &ToolManager::activeToolChanged, &window, [&a, toolChanged](ToolType type) {
            // A type without an action checks nothing, yet toolChanged still runs. The callback
            // was captured by copy, so the caller's function object may be gone by then.
            if (QAction *action = a.toolAction(type))
                action->setChecked(true);
            toolChanged();
        });
}

} // namespace CanvasActionWiring
