#include "canvas/OpenGLCanvasWidget.h"

#include "tools/ToolManager.h"

#include <QMouseEvent>
#include <QTabletEvent>

#include <algorithm>
#include <cmath>

namespace {

constexpr qint64 kSynthesizedWindowMs = 80;
constexpr qint64 kNearbyWindowMs = 500;
constexpr double kNearbyDistance = 24.0;
constexpr qint64 kDoubleTapMs = 500;
constexpr double kDoubleTapDistance = 24.0;

double distance(const QPointF &a, const QPointF &b)
{
    return std::hypot(a.x() - b.x(), a.y() - b.y());
}

bool leftButtonInvolved(const QMouseEvent &event)
{
    return event.buttons().testFlag(Qt::LeftButton) || event.button() == Qt::LeftButton;
}

bool isPenKind(PointerKind kind)
{
    return kind == PointerKind::Pen || kind == PointerKind::Eraser;
}

bool isViewButton(Qt::MouseButton button)
{
    return button == Qt::LeftButton || button == Qt::RightButton || button == Qt::MiddleButton;
}

} // namespace

// The system turns pen input into mouse events as well; painting both would double every dab.
bool OpenGLCanvasWidget::shouldSuppressSynthesizedMouseEvent(const QMouseEvent &event) const
{
    if (!leftButtonInvolved(event))
        return false;
    const bool release = event.type() == QEvent::MouseButtonRelease;
    if (m_strokeActive && isPenKind(m_strokePointerKind)) {
        // A mouse release may be the only end a pen stroke gets when its tablet release is lost.
        return !release;
    }
    const qint64 sinceTablet = m_inputClock.elapsed() - m_lastTabletEventMs;
    if (sinceTablet < 0)
        return false;
    if (sinceTablet <= kSynthesizedWindowMs)
        return true;
    return sinceTablet <= kNearbyWindowMs
        && distance(event.position(), m_lastTabletPosition) <= kNearbyDistance;
}

bool OpenGLCanvasWidget::shouldIgnoreDuplicateStrokePress(
    const TabletInputEvent &event, ToolType tool) const
{
    if (!m_strokeActive || event.kind != InputEventKind::Press
        || !event.buttons.testFlag(Qt::LeftButton))
        return false;
    if (event.pointerKind == PointerKind::Mouse && isPenKind(m_strokePointerKind))
        return true;
    if (tool != m_strokeTool || !m_hasLastStrokePosition)
        return false;
    const double tolerance = m_zoom < 0.05 ? 60.0 : std::max(3.0 / m_zoom, 1.0);
    return distance(event.canvasPosition, m_lastStrokePosition) <= tolerance;
}

TabletInputEvent OpenGLCanvasWidget::mouseInputEvent(const QMouseEvent &event)
{
    const QPointF canvasPosition = widgetToCanvas(event.position());
    emit cursorPositionChanged(canvasPosition);
    return TabletInputMapper::fromMouseEvent(event, canvasPosition);
}

bool OpenGLCanvasWidget::startsPan(const QMouseEvent &event) const
{
    if (event.button() == Qt::RightButton || event.button() == Qt::MiddleButton)
        return true;
    return m_toolManager && m_toolManager->activeToolType() == ToolType::Hand;
}

bool OpenGLCanvasWidget::textToolActive() const
{
    return m_toolManager && m_toolManager->activeToolType() == ToolType::Text;
}

void OpenGLCanvasWidget::tabletEvent(QTabletEvent *event)
{
    if (event->type() == QEvent::TabletPress)
        setFocus(Qt::MouseFocusReason);
    m_lastTabletEventMs = m_inputClock.elapsed();
    m_lastTabletPosition = event->position();
    const QPointF canvasPosition = widgetToCanvas(event->position());
    emit cursorPositionChanged(canvasPosition);
    const TabletInputEvent input = TabletInputMapper::fromTabletEvent(*event, canvasPosition);
    if (textToolActive() && input.kind == InputEventKind::Press
        && input.buttons.testFlag(Qt::LeftButton))
        handleTabletTextTap(input);
    else
        handleInput(input);
    event->accept();
}

void OpenGLCanvasWidget::handleTabletTextTap(const TabletInputEvent &event)
{
    const qint64 now = m_inputClock.elapsed();
    const qint64 sinceTap = now - m_lastTextTapMs;
    if (sinceTap >= 0 && sinceTap <= kDoubleTapMs
        && distance(event.position, m_lastTextTapPosition) <= kDoubleTapDistance) {
        m_lastTextTapMs = -1000;
        insertText(event);
        return;
    }
    m_lastTextTapMs = now;
    m_lastTextTapPosition = event.position;
    emit statusMessage(
        QStringLiteral("Double-tap the canvas to insert text with font, size, and color settings"));
}

void OpenGLCanvasWidget::mousePressEvent(QMouseEvent *event)
{
    if (isViewButton(event->button()))
        setFocus(Qt::OtherFocusReason);
    if (shouldSuppressSynthesizedMouseEvent(*event)) {
        event->accept();
        return;
    }
    if (startsPan(*event)) {
        m_panning = true;
        m_panLastPosition = event->position();
    } else {
        handleInput(mouseInputEvent(*event));
    }
    event->accept();
}

void OpenGLCanvasWidget::mouseMoveEvent(QMouseEvent *event)
{
    if (shouldSuppressSynthesizedMouseEvent(*event)) {
        event->accept();
        return;
    }
    if (m_panning) {
        const QPointF delta = event->position() - m_panLastPosition;
        // A broken position must not throw the canvas out of reach for good.
        if (std::isfinite(delta.x()) && std::isfinite(delta.y())) {
            m_viewOffset += delta;
            m_panLastPosition = event->position();
            update();
        }
    } else {
        handleInput(mouseInputEvent(*event));
    }
    event->accept();
}

void OpenGLCanvasWidget::mouseReleaseEvent(QMouseEvent *event)
{
    if (shouldSuppressSynthesizedMouseEvent(*event)) {
        event->accept();
        return;
    }
    if (m_panning)
        m_panning = false;
    else
        handleInput(mouseInputEvent(*event));
    event->accept();
}

void OpenGLCanvasWidget::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (textToolActive() && event->button() == Qt::LeftButton) {
        // The second press of a double click arrives as this event: it inserts the text.
        TabletInputEvent input = mouseInputEvent(*event);
        input.kind = InputEventKind::Press;
        input.buttons |= Qt::LeftButton;
        insertText(input);
        event->accept();
        return;
    }
    if (isViewButton(event->button()))
        setFocus(Qt::OtherFocusReason);
    if (shouldSuppressSynthesizedMouseEvent(*event)) {
        event->accept();
        return;
    }
    if (startsPan(*event)) {
        m_panning = true;
        m_panLastPosition = event->position();
    } else {
        TabletInputEvent input = mouseInputEvent(*event);
        input.kind = InputEventKind::Other;
        handleInput(input);
    }
    event->accept();
}

void OpenGLCanvasWidget::handleInput(const TabletInputEvent &event)
{
    m_stats.recordInput(event);
    if (!m_document.isValid()) {
        if (event.kind == InputEventKind::Press)
            emit statusMessage(QStringLiteral("Create or open a document before using tools"));
        return;
    }
    ToolType tool = m_toolManager ? m_toolManager->activeToolType() : ToolType::Brush;
    if (!endStrokeForEvent(event, &tool))
        return;
    dispatchToTool(event, tool);
}

// Ends the running stroke where this event starts something else; false drops the event.
bool OpenGLCanvasWidget::endStrokeForEvent(const TabletInputEvent &event, ToolType *tool)
{
    const bool press = event.kind == InputEventKind::Press;
    if (event.pointerKind == PointerKind::Eraser)
        *tool = ToolType::Eraser;
    if (!m_strokeActive)
        return true;
    if (press) {
        if (shouldIgnoreDuplicateStrokePress(event, *tool))
            return false;
        finishStroke();
    } else if (*tool != m_strokeTool) {
        finishStroke();
    }
    return true;
}

void OpenGLCanvasWidget::dispatchToTool(const TabletInputEvent &event, ToolType tool)
{
    // These tools take every event, including releases and double clicks.
    switch (tool) {
    case ToolType::Selection:
        handleSelection(event);
        return;
    case ToolType::Transform:
        handleTransformTool(event);
        return;
    case ToolType::Shape:
        handleShape(event);
        return;
    case ToolType::Move:
        handleMoveTool(event);
        return;
    default:
        break;
    }
    if (event.kind == InputEventKind::Release) {
        finishStroke();
        return;
    }
    if (event.kind == InputEventKind::Other)
        return;
    const bool press = event.kind == InputEventKind::Press;
    const bool leftHeld = event.buttons.testFlag(Qt::LeftButton);
    switch (tool) {
    case ToolType::Text:
        if (press && leftHeld)
            emit statusMessage(QStringLiteral(
                "Double-click the canvas to insert text with font, size, and color settings"));
        break;
    case ToolType::Zoom:
        if (press)
            zoomAt(event.position,
                event.modifiers.testFlag(Qt::AltModifier) ? 0.8333333333333334 : 1.2);
        break;
    case ToolType::Brush:
        if (leftHeld)
            renderBrushStroke(event);
        break;
    case ToolType::Eraser:
        if (leftHeld)
            renderEraserStroke(event);
        break;
    case ToolType::Fill:
        if (press && leftHeld)
            renderFill(event);
        break;
    case ToolType::ColorPicker:
        if (press)
            pickColor(event);
        break;
    default:
        break;
    }
}

void OpenGLCanvasWidget::finishInteraction()
{
    if (m_strokeActive)
        finishStroke();
    if (m_moveDragActive)
        endLayerMove();
    const bool transformPreview = m_transformDragMode != TransformDragMode::Idle
        && m_transformDragMode != TransformDragMode::Select && !m_transformSourceImage.isNull();
    if (transformPreview) {
        m_document.restore(m_transformBeforeState);
        m_transformBeforeState = DocumentState();
        setSelectionState(m_transformSourceRect, m_transformStartPolygon);
        emit selectionChanged(m_selectionRect);
        emit documentChanged();
    }
    resetInteractionState();
    update();
}
