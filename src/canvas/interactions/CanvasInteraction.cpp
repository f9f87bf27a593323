/*
 * Chooses which interaction an input event starts and routes events into it. createInteraction()
 * weighs tool, buttons and modifiers and returns a new object the caller owns, or null when the
 * event starts nothing. handle() passes presses, moves and releases to the matching virtual method
 * and drops other kinds.
 */
#include "canvas/interactions/CanvasInteraction.h"

#include "canvas/interactions/ClickInteractions.h"
#include "canvas/interactions/LayerDrags.h"
#include "canvas/interactions/SelectionDrags.h"
#include "canvas/interactions/SelectionTransformDrag.h"
#include "canvas/interactions/StrokeInteraction.h"
#include "document/CanvasDocument.h"
#include "tools/SelectionModel.h"

void CanvasInteraction::handle(const TabletInputEvent &event)
{
    switch (event.kind) {
    case InputEventKind::Press:
        // Stored before press() runs, so the override already sees it; moves and releases leave it
        // as the press set it.
        m_pointerKind = event.pointerKind;
        press(event);
        return;
    case InputEventKind::Move:
        move(event);
        return;
    case InputEventKind::Release:
        release(event);
        return;
    default:
        return;
    }
}

bool CanvasInteraction::absorbsPress(const TabletInputEvent &) const
{
    return false;
}

namespace {

std::unique_ptr<CanvasInteraction> transformInteraction(
    InteractionHost &host, const TabletInputEvent &event)
{
    const QRect canvas(QPoint(0, 0), host.editedDocument().size());
    const TransformDragGeometry geometry = host.selectionModel().beginTransform(
        event.canvasPosition, transformHitRadius(host.viewZoom()), canvas);
    // The mode found at the press decides the drag: Select means a new rubber band, which needs no
    // geometry, while other modes carry the geometry into the drag.
    if (geometry.mode == TransformDragMode::Select)
        return std::make_unique<TransformRectDrag>(host, ToolType::Transform);
    return std::make_unique<SelectionTransformDrag>(host, geometry);
}

template<typename Interaction>
std::unique_ptr<CanvasInteraction> make(InteractionHost &host, ToolType tool)
{
    return std::make_unique<Interaction>(host, tool);
}

} // namespace

std::unique_ptr<CanvasInteraction> createInteraction(
    InteractionHost &host, ToolType tool, const TabletInputEvent &event)
{
    const bool press = event.kind == InputEventKind::Press;
    const bool leftHeld = event.buttons.testFlag(Qt::LeftButton);
    const bool painting = tool == ToolType::Brush || tool == ToolType::Eraser;
    // Must come before the painting branch, which would otherwise take the press: Ctrl and a left
    // press with Brush gives a ModifierPickDrag, but a Ctrl move with the button held falls
    // through and starts a stroke.
    if (press && leftHeld && event.modifiers.testFlag(Qt::ControlModifier)
        && (painting || tool == ToolType::Fill))
        return make<ModifierPickDrag>(host, tool);
    // A brush or eraser stroke also starts on a move with the button held: a pen whose press
    // was lost, or a stroke entering the canvas from outside.
    if (painting) {
        const bool stepping = press || event.kind == InputEventKind::Move;
        return stepping && leftHeld ? make<StrokeInteraction>(host, tool) : nullptr;
    }
    if (!press)
        return nullptr;
    switch (tool) {
    case ToolType::Selection:
        return make<SelectionDrag>(host, tool);
    case ToolType::Transform:
        // Without the left button this returns before beginTransform() is called on the selection
        // model; the other cases here leave the button unchecked.
        return leftHeld ? transformInteraction(host, event) : nullptr;
    case ToolType::Shape:
        return make<ShapeDrag>(host, tool);
    case ToolType::Move:
        return make<LayerMoveDrag>(host, tool);
    case ToolType::Fill:
        return make<FillClick>(host, tool);
    case ToolType::ColorPicker:
        return make<ColorPickClick>(host, tool);
    case ToolType::Text:
        return make<TextHintClick>(host, tool);
    case ToolType::Zoom:
        return make<ZoomClick>(host, tool);
    default:
        return nullptr;
    }
}
