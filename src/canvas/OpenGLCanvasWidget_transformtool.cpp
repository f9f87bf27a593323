/*
 * Runs the interactive transform: a drag moves, resizes or rotates the selection, or draws a new
 * one. A press is hit-tested to choose the mode and stores the source pixels, outline and document
 * state; moves rebuild a preview from that stored state and put it straight into the document; the
 * release puts the old state back and sends the whole drag to the history as one command.
 * m_transformDragMode links the steps: while it is Idle, moves and releases are ignored, so a
 * refused press must leave it Idle.
 */
#include "canvas/OpenGLCanvasWidget.h"

#include "canvas/CanvasGeometry.h"
#include "document/LayerFormat.h"

#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace {

constexpr double kRotationKnobDistance = 2.75;
constexpr double kPi = 3.14159265358979323846;

double distance(const QPointF &a, const QPointF &b)
{
    return std::hypot(a.x() - b.x(), a.y() - b.y());
}

QRectF floatRect(const QRect &rect)
{
    return QRectF(rect.x(), rect.y(), rect.width(), rect.height());
}

QPolygonF firstFour(const QPolygonF &polygon)
{
    return QPolygonF(polygon.mid(0, 4));
}

// Sits off the edge between the first two corners, along its normal. For (0, 0) to (100, 0) and
// radius 18 the normal is (0, -1) and the knob lies at (50, -49.5). An edge of length 1 or less is
// not normalized, which keeps a zero length out of the division.
QPointF rotationKnob(const QPolygonF &outline, double radius)
{
    const QPointF p0 = outline.at(0);
    const QPointF p1 = outline.at(1);
    const QPointF d = p1 - p0;
    const double length = std::hypot(d.x(), d.y());
    QPointF normal(d.y(), -d.x());
    if (length > 1.0)
        normal /= length;
    return (p0 + p1) / 2.0 + normal * radius * kRotationKnobDistance;
}

bool pressWithLeft(const TabletInputEvent &event)
{
    return event.kind == InputEventKind::Press && event.buttons.testFlag(Qt::LeftButton);
}

} // namespace

// Larger than the drawn handles so they are easy to grab, and constant on screen.
double OpenGLCanvasWidget::transformHitRadius() const
{
    // Given in canvas units: zoom 1 gives 18 and zoom 0.1 gives 180. From zoom 1.8 upwards the
    // floor of 10 holds, and below 0.05 the cap of 360.
    return m_zoom < 0.05 ? 360.0 : std::max(18.0 / m_zoom, 10.0);
}

int OpenGLCanvasWidget::transformHitTest(const QPointF &position) const
{
    if (!m_selectionRect.isValid())
        return int(TransformDragMode::Select);
    const QPolygonF outline = currentSelectionOutline();
    if (outline.size() < 4)
        return int(TransformDragMode::Select);
    const double r = transformHitRadius();
    // The order decides overlaps: knob before handles, handles before the inside.
    if (distance(position, rotationKnob(outline, r)) <= r)
        return int(TransformDragMode::Rotate);
    for (const QPointF &handle : transformHandlesForPolygon(outline)) {
        if (distance(position, handle) <= r)
            return int(TransformDragMode::Resize);
    }
    QPainterPath path;
    path.addPolygon(outline);
    path.closeSubpath();
    if (!path.contains(position))
        return int(TransformDragMode::Select);

    const QRectF frame = floatRect(m_selectionRect);
    QTransform toFrame;
    // Lets the band be measured in the upright frame, so it follows the edges of a rotated
    // outline. Without a mapping the inside simply moves the selection.
    if (!QTransform::quadToQuad(firstFour(outline), polygonForRect(frame), toFrame))
        return int(TransformDragMode::Move);
    const QPointF local = toFrame.map(position);
    // With r 18 and a frame 100 wide from 0, the bands are x up to 18 and from 82; a frame 54 wide
    // or less has none.
    const bool inBand = local.x() <= frame.left() + r || local.x() >= frame.right() - r
        || local.y() <= frame.top() + r || local.y() >= frame.bottom() - r;
    // A small selection has no room for a band: all of its inside moves it.
    if (inBand && frame.width() > 3 * r && frame.height() > 3 * r)
        return int(TransformDragMode::Resize);
    return int(TransformDragMode::Move);
}

// Picks the nearest handle without a distance limit, since a press in the edge band may be far
// from all of them. Ties go to the lower index; -1 means there are no handles.
int OpenGLCanvasWidget::transformResizeHandleIndexFor(const QPointF &position) const
{
    const QList<QPointF> handles = transformHandlesForPolygon(currentSelectionOutline());
    int best = -1;
    double bestDistance = 0.0;
    for (int i = 0; i < handles.size(); ++i) {
        const double d = distance(position, handles.at(i));
        if (best < 0 || d < bestDistance) {
            best = i;
            bestDistance = d;
        }
    }
    return best;
}

// The resize happens in the unrotated frame of the source rectangle and is carried back onto
// the outline, so an earlier rotation or distortion survives it.
QPolygonF OpenGLCanvasWidget::transformResizeTargetPolygon(const QPointF &position) const
{
    if (m_transformStartPolygon.size() < 4 || m_transformHandleIndex < 0
        || !m_transformSourceRect.isValid())
        return {};
    const QRectF source = floatRect(m_transformSourceRect);
    const QPolygonF sourceFrame = polygonForRect(source);
    QTransform toFrame;
    if (!QTransform::quadToQuad(firstFour(m_transformStartPolygon), sourceFrame, toFrame))
        return {};
    const QPointF local = toFrame.map(position);
    const double x = source.x();
    const double y = source.y();
    const double w = source.width();
    const double h = source.height();
    QRectF resized = source;
    const int handle = m_transformHandleIndex;
    // Handles 0, 6 and 7 move the left edge, 2 to 4 the right, 0 to 2 the top and 4 to 6 the
    // bottom, so corners change both axes. With x 10 and width 100, dragging the left edge to 30
    // gives width 80 and keeps the right edge at 110; dragging past that edge stops at 109, width
    // 1.
    if (handle == 0 || handle == 6 || handle == 7) {
        const double left = std::min(x + w - 1.0, local.x());
        resized.setX(left);
        resized.setWidth(w - (left - x));
    }
    if (handle == 2 || handle == 3 || handle == 4)
        resized.setWidth(std::max(x + 1.0, local.x()) - x);
    if (handle == 0 || handle == 1 || handle == 2) {
        const double top = std::min(y + h - 1.0, local.y());
        resized.setY(top);
        resized.setHeight(h - (top - y));
    }
    if (handle == 4 || handle == 5 || handle == 6)
        resized.setHeight(std::max(y + 1.0, local.y()) - y);
    // Also refuses a NaN extent, which compares false.
    if (!(resized.width() >= 1.0) || !(resized.height() >= 1.0))
        return {};
    // The reverse of toFrame: an edge that was not dragged lands back on the line it had in the
    // start outline.
    QTransform fromFrame;
    if (!QTransform::quadToQuad(sourceFrame, firstFour(m_transformStartPolygon), fromFrame))
        return {};
    return fromFrame.map(polygonForRect(resized));
}

bool OpenGLCanvasWidget::updateTransformPreview(const QPointF &position, QString *error)
{
    if (m_transformDragMode == TransformDragMode::Idle || m_transformSourceImage.isNull())
        return false;
    QPolygonF target;
    switch (m_transformDragMode) {
    case TransformDragMode::Move:
        // Counted from the press, not from the last move, because the start outline stays fixed
        // during the drag.
        target = m_transformStartPolygon.translated(position - m_transformPressPosition);
        break;
    case TransformDragMode::Resize:
        target = transformResizeTargetPolygon(position);
        if (target.size() < 4)
            return false;
        break;
    case TransformDragMode::Rotate: {
        // Must be the center that beginTransformDrag measured m_transformStartAngle around, or the
        // selection would jump at the first move.
        const QPointF c = m_transformStartPolygon.isEmpty()
            ? floatRect(m_transformSourceRect).center()
            : polygonCentroid(m_transformStartPolygon);
        // Pressed right of the center (0) and now straight below it (pi/2) gives 90 degrees,
        // clockwise since y grows downwards. Crossing the left side jumps by a full turn, which
        // leaves the rotation the same.
        const double angle
            = (std::atan2(position.y() - c.y(), position.x() - c.x()) - m_transformStartAngle)
            * 180.0 / kPi;
        QTransform turn;
        turn.translate(c.x(), c.y());
        turn.rotate(angle);
        turn.translate(-c.x(), -c.y());
        target = turn.map(m_transformStartPolygon);
        break;
    }
    default:
        return false;
    }
    DocumentState preview;
    QRect previewRect;
    QPolygonF previewPolygon;
    // Starts from the pixels and state of the press, so repeated moves neither blur the image by
    // resampling nor leave traces of earlier previews.
    if (!buildSelectionTransformStateForPolygon(m_transformBeforeState, m_transformSourceRect,
            m_transformSourceImage, m_transformStartPolygon, target, &preview, &previewRect,
            &previewPolygon, error))
        return false;
    // Shows the preview without a history entry; commitTransformDrag has to take it back out.
    m_document.restore(preview);
    setSelectionState(previewRect, previewPolygon);
    update();
    emit selectionChanged(m_selectionRect);
    return true;
}

void OpenGLCanvasWidget::handleTransformTool(const TabletInputEvent &event)
{
    const QPointF position = event.canvasPosition;
    if (event.kind == InputEventKind::Press) {
        if (pressWithLeft(event))
            beginTransformDrag(position);
        return;
    }
    const bool release = event.kind == InputEventKind::Release;
    if (m_transformDragMode == TransformDragMode::Idle
        || (event.kind != InputEventKind::Move && !release))
        return;
    if (m_transformDragMode == TransformDragMode::Select) {
        dragTransformSelectRect(position, release);
        return;
    }
    QString error;
    if (release)
        commitTransformDrag(position);
    else if (!updateTransformPreview(position, &error) && !error.isEmpty())
        emit statusMessage(error);
}

void OpenGLCanvasWidget::beginTransformDrag(const QPointF &position)
{
    const auto mode = TransformDragMode(transformHitTest(position));
    m_transformDragMode = mode;
    m_transformPressPosition = position;
    if (mode == TransformDragMode::Select) {
        m_selectionAnchor = position;
        const QRect rect = normalizedCanvasRect(m_selectionAnchor, position, m_document.size());
        setSelectionState(rect, polygonForRect(floatRect(rect)));
        update();
        emit selectionChanged(m_selectionRect);
        return;
    }
    // Checked after Select, so a new selection can be drawn even when the layer is not writable.
    if (!activeLayerWritable()) {
        m_transformDragMode = TransformDragMode::Idle;
        return;
    }
    DocumentState before = m_document.snapshot();
    if (before.activeLayerIndex < 0 || before.activeLayerIndex >= before.layers.size()) {
        emit statusMessage(QStringLiteral("No active layer for transform"));
        m_transformDragMode = TransformDragMode::Idle;
        return;
    }
    m_transformSourceRect = m_selectionRect & canvasRect();
    if (!m_transformSourceRect.isValid()) {
        emit statusMessage(QStringLiteral("Create a selection before transforming it"));
        m_transformDragMode = TransformDragMode::Idle;
        return;
    }
    m_transformSourceImage
        = LayerFormat::copy(before.layers.at(before.activeLayerIndex).image, m_transformSourceRect);
    if (m_transformSourceImage.isNull()) {
        emit statusMessage(noMemoryForTransform());
        m_transformDragMode = TransformDragMode::Idle;
        return;
    }
    // Moved only now, since the source image is copied out of before.
    m_transformBeforeState = std::move(before);
    m_transformStartPolygon = m_selectionPolygon.isEmpty()
        ? polygonForRect(floatRect(m_transformSourceRect))
        : m_selectionPolygon;
    // -1 makes transformResizeTargetPolygon refuse, so a handle from an earlier drag is not
    // reused.
    m_transformHandleIndex
        = mode == TransformDragMode::Resize ? transformResizeHandleIndexFor(position) : -1;
    const QPointF c = polygonCentroid(m_transformStartPolygon);
    m_transformStartAngle = std::atan2(position.y() - c.y(), position.x() - c.x());
}

void OpenGLCanvasWidget::dragTransformSelectRect(const QPointF &position, bool release)
{
    const QRect rect = normalizedCanvasRect(m_selectionAnchor, position, m_document.size());
    setSelectionState(rect, polygonForRect(floatRect(rect)));
    if (release) {
        m_transformDragMode = TransformDragMode::Idle;
        // QRect::right() is left + width - 1, so a rectangle one pixel wide or high counts as a
        // click and clears the selection.
        if (rect.left() < rect.right() && rect.top() < rect.bottom()) {
            emit statusMessage(QStringLiteral("Transform selection: %1 x %2")
                                   .arg(rect.width())
                                   .arg(rect.height()));
        } else {
            setSelectionState(QRect(), QPolygonF());
            emit statusMessage(QStringLiteral("Selection cleared"));
        }
    }
    update();
    emit selectionChanged(m_selectionRect);
}

void OpenGLCanvasWidget::commitTransformDrag(const QPointF &position)
{
    // Without memory for the final state the whole drag is refused, not its last good preview.
    QString error;
    // A refusal for geometry has no error text, and then the last good preview is what gets
    // committed.
    if (!updateTransformPreview(position, &error) && !error.isEmpty())
        m_document.restore(m_transformBeforeState);
    // Read while the preview is still in the document; the restore below would wipe it.
    const DocumentState after = m_document.snapshot();
    const QRect afterRect = m_selectionRect;
    const QPolygonF afterOutline = m_selectionPolygon;
    const QPolygonF beforeOutline = m_transformStartPolygon.isEmpty()
        ? polygonForRect(floatRect(m_transformSourceRect))
        : m_transformStartPolygon;
    // A reference to the member, so the member is reset after its last use.
    const DocumentState &before = m_transformBeforeState;
    const int index = before.activeLayerIndex;
    const bool indicesValid = index >= 0 && index < before.layers.size()
        && after.activeLayerIndex >= 0 && after.activeLayerIndex < after.layers.size();
    // Compares pixels, so a drag that leaves the layer identical adds no history entry.
    const bool changed = indicesValid
        && before.layers.at(index).image != after.layers.at(after.activeLayerIndex).image;

    // The command describes a step from before to after, so the document must be back at before
    // when it is executed.
    m_document.restore(before);
    if (changed) {
        executeSelectionTransformCommand(
            before, m_transformSourceRect, beforeOutline, after, afterRect, afterOutline);
        setSelectionState(afterRect, afterOutline);
        emit statusMessage(QStringLiteral("Selection transformed: %1 x %2")
                               .arg(m_selectionRect.width())
                               .arg(m_selectionRect.height()));
    } else {
        // The previews moved the selection too, so it goes back to its start.
        setSelectionState(m_transformSourceRect, beforeOutline);
        update();
        emit statusMessage(
            error.isEmpty() ? QStringLiteral("Selection transform made no changes") : error);
    }
    m_transformDragMode = TransformDragMode::Idle;
    m_transformSourceImage = QImage();
    m_transformStartPolygon.clear();
    m_transformHandleIndex = -1;
    // The press state is only needed during a drag; holding it would keep a whole document alive.
    m_transformBeforeState = DocumentState();
    update();
    emit selectionChanged(m_selectionRect);
}
