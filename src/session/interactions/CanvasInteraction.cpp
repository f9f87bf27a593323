#include "session/interactions/CanvasInteraction.h"

#include "document/CanvasDocument.h"
#include "session/interactions/ClickInteractions.h"
#include "session/interactions/LayerDrags.h"
#include "session/interactions/SelectionDrags.h"
#include "session/interactions/SelectionTransformDrag.h"
#include "session/interactions/StrokeInteraction.h"
#include "tools/SelectionModel.h"

void CanvasInteraction::handle(const TabletInputEvent &event)
{
    switch (event.kind) {
    case InputEventKind::Press:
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
    if (geometry.mode == TransformDragMode::Select)
        return std::make_unique<TransformRectDrag>(host, ToolType::Transform);
    return std::make_unique<SelectionTransformDrag>(host, geometry);
}

template<typename Interaction>
std::unique_ptr<CanvasInteraction> make(InteractionHost &host, ToolType tool)
{
    return std::make_unique<Interaction>(host, tool);
}

bool pressedWithLeft(const TabletInputEvent &event)
{
    return event.kind == InputEventKind::Press && event.buttons.testFlag(Qt::LeftButton);
}

// Ctrl held at the press with the Brush, Eraser or Fill picks the colour instead.
bool picksByModifier(const TabletInputEvent &event)
{
    return pressedWithLeft(event) && event.modifiers.testFlag(Qt::ControlModifier);
}

// A brush or eraser stroke also starts on a move with the button held: a pen whose press
// was lost, or a stroke entering the canvas from outside.
std::unique_ptr<CanvasInteraction> paintingInteraction(
    InteractionHost &host, ToolType tool, const TabletInputEvent &event)
{
    if (picksByModifier(event))
        return make<ModifierPickDrag>(host, tool);
    const bool stepping = event.kind == InputEventKind::Press || event.kind == InputEventKind::Move;
    return stepping && event.buttons.testFlag(Qt::LeftButton) ? make<StrokeInteraction>(host, tool)
                                                              : nullptr;
}

// The tools that start only on a press, whatever the button.
template<typename Interaction> InteractionFactory onPress()
{
    return [](InteractionHost &host, ToolType tool, const TabletInputEvent &event) {
        return event.kind == InputEventKind::Press ? make<Interaction>(host, tool) : nullptr;
    };
}

std::vector<ToolInteraction> makeToolInteractions()
{
    return {
        { ToolType::Brush, paintingInteraction },
        { ToolType::Eraser, paintingInteraction },
        { ToolType::Fill,
            [](InteractionHost &host, ToolType tool, const TabletInputEvent &event) {
                if (picksByModifier(event))
                    return make<ModifierPickDrag>(host, tool);
                return event.kind == InputEventKind::Press ? make<FillClick>(host, tool) : nullptr;
            } },
        { ToolType::ColorPicker, onPress<ColorPickClick>() },
        { ToolType::Move, onPress<LayerMoveDrag>() },
        { ToolType::Selection, onPress<SelectionDrag>() },
        { ToolType::Transform,
            [](InteractionHost &host, ToolType, const TabletInputEvent &event) {
                return pressedWithLeft(event) ? transformInteraction(host, event) : nullptr;
            } },
        { ToolType::Shape, onPress<ShapeDrag>() },
        { ToolType::Text, onPress<TextClick>() },
        // The view pans whatever the tool with the right or middle button, and with the left
        // one while Space is held or the Hand is the tool; the pan is the session's to start.
        { ToolType::Hand,
            [](InteractionHost &, ToolType, const TabletInputEvent &) { return nullptr; } },
        { ToolType::Zoom, onPress<ZoomClick>() },
    };
}

} // namespace

const std::vector<ToolInteraction> &toolInteractions()
{
    static const std::vector<ToolInteraction> interactions = makeToolInteractions();
    return interactions;
}

const ToolInteraction *toolInteraction(ToolType tool)
{
    for (const ToolInteraction &entry : toolInteractions()) {
        if (entry.type == tool)
            return &entry;
    }
    return nullptr;
}

std::unique_ptr<CanvasInteraction> createInteraction(
    InteractionHost &host, ToolType tool, const TabletInputEvent &event)
{
    const ToolInteraction *entry = toolInteraction(tool);
    return entry ? entry->create(host, tool, event) : nullptr;
}
