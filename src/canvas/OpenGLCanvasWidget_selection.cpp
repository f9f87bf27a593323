/*
 * Keeps one rectangular selection in step with its outline polygon, whether it is set directly,
 * cleared or dragged out. A press saves the current rectangle as the base, moves show the raw
 * dragged rectangle, and the release combines it with the base according to the mode and grows it
 * by the feather. Listeners hear selectionChanged only once a selection is settled, not while it
 * is being dragged.
 */
#include "canvas/OpenGLCanvasWidget.h"

#include "canvas/CanvasGeometry.h"

#include <algorithm>

namespace {

// QRect::right() is x + width - 1, so width and height are passed on instead: x 4 with width 3
// spans 4 to 7, the outer edge of the last pixel.
QPolygonF outlineOf(const QRect &rect)
{
    return polygonForRect(QRectF(rect.x(), rect.y(), rect.width(), rect.height()));
}

// Widening before the multiplication keeps a huge rectangle from overflowing int; an invalid one
// counts as 0.
qint64 pixelArea(const QRect &rect)
{
    return rect.isValid() ? qint64(rect.width()) * rect.height() : 0;
}

// The largest strip of `base` left outside `cut`; on equal areas the earlier of left, right,
// top, bottom wins. Null when `cut` covers all of `base`.
QRect largestRemainder(const QRect &base, const QRect &cut)
{
    // The two must overlap, which combinedSelection checks first. Side strips take the base's full
    // height, top and bottom only the overlap's width. With a 10 x 10 base at 0,0 and a cut over x
    // 6 to 9, y 0 to 4, left has 60 pixels and bottom 20, so left wins.
    const QRect i = base & cut;
    const QRect strips[] = {
        QRect(QPoint(base.left(), base.top()), QPoint(i.left() - 1, base.bottom())),
        QRect(QPoint(i.right() + 1, base.top()), QPoint(base.right(), base.bottom())),
        QRect(QPoint(i.left(), base.top()), QPoint(i.right(), i.top() - 1)),
        QRect(QPoint(i.left(), i.bottom() + 1), QPoint(i.right(), base.bottom())),
    };
    QRect best;
    for (const QRect &strip : strips) {
        if (strip.isValid() && pixelArea(strip) > pixelArea(best))
            best = strip;
    }
    return best;
}

// Edges are inclusive: left 4 and right 5 is two pixels wide and passes, left equal to right is
// one column and fails.
bool atLeastTwoByTwo(const QRect &rect)
{
    return rect.left() < rect.right() && rect.top() < rect.bottom();
}

} // namespace

QRect OpenGLCanvasWidget::canvasRect() const
{
    return QRect(QPoint(0, 0), m_document.size());
}

void OpenGLCanvasWidget::setSelectionState(const QRect &rect, const QPolygonF &outline)
{
    m_selectionRect = rect;
    m_selectionPolygon = outline;
}

QPolygonF OpenGLCanvasWidget::currentSelectionOutline() const
{
    return m_selectionPolygon.isEmpty() ? outlineOf(m_selectionRect) : m_selectionPolygon;
}

void OpenGLCanvasWidget::setSelectionRect(const QRect &rect)
{
    const QRect clipped = rect & canvasRect();
    // Ends a drag under way, so its later moves and release cannot overwrite this rectangle.
    m_selectionDragActive = false;
    setSelectionState(clipped, outlineOf(clipped));
    update();
    emit selectionChanged(m_selectionRect);
}

void OpenGLCanvasWidget::clearSelection()
{
    m_selectionDragActive = false;
    setSelectionState(QRect(), QPolygonF());
    update();
    emit selectionChanged(m_selectionRect);
}

void OpenGLCanvasWidget::handleSelection(const TabletInputEvent &event)
{
    const QPointF position = event.canvasPosition;
    switch (event.kind) {
    case InputEventKind::Press: {
        if (!event.buttons.testFlag(Qt::LeftButton))
            return;
        m_selectionDragActive = true;
        m_selectionAnchor = position;
        // Must be saved before the drag overwrites m_selectionRect below; combinedSelection needs
        // it at release.
        m_selectionBase = m_selectionRect;
        const QRect dragged = normalizedCanvasRect(m_selectionAnchor, position, m_document.size());
        setSelectionState(dragged, outlineOf(dragged));
        update();
        return;
    }
    case InputEventKind::Move: {
        if (!m_selectionDragActive)
            return;
        const QRect dragged = normalizedCanvasRect(m_selectionAnchor, position, m_document.size());
        setSelectionState(dragged, outlineOf(dragged));
        update();
        return;
    }
    case InputEventKind::Release:
        if (m_selectionDragActive)
            finishSelectionDrag(position);
        return;
    default:
        return;
    }
}

void OpenGLCanvasWidget::finishSelectionDrag(const QPointF &position)
{
    const QRect dragged = normalizedCanvasRect(m_selectionAnchor, position, m_document.size());
    setSelectionState(dragged, outlineOf(dragged));
    m_selectionDragActive = false;
    // A drag this small deselects in every mode, even Add; the base is not brought back.
    if (!atLeastTwoByTwo(dragged)) {
        setSelectionState(QRect(), QPolygonF());
        emit statusMessage(QStringLiteral("Selection cleared"));
        emit selectionChanged(m_selectionRect);
        update();
        return;
    }
    QRect result = combinedSelection(dragged);
    // A feather of 3 turns 10 x 10 into 16 x 16, less whatever falls off the canvas.
    if (result.isValid() && m_selectionFeather > 0)
        result = result.adjusted(-m_selectionFeather, -m_selectionFeather, m_selectionFeather,
                     m_selectionFeather)
            & canvasRect();
    if (!result.isValid())
        result = QRect();
    setSelectionState(result, outlineOf(result));
    emit statusMessage(QStringLiteral("Selection: %1 x %2")
                           .arg(m_selectionRect.isValid() ? m_selectionRect.width() : 0)
                           .arg(m_selectionRect.isValid() ? m_selectionRect.height() : 0));
    emit selectionChanged(m_selectionRect);
    update();
}

// Without a valid base, Subtract and Intersect also yield the dragged rectangle, as does an
// unrecognised mode.
QRect OpenGLCanvasWidget::combinedSelection(const QRect &dragged) const
{
    const QRect &base = m_selectionBase;
    if (!base.isValid())
        return dragged;
    // The union is a bounding rectangle, so a gap between the two becomes selected as well.
    if (m_selectionMode == QLatin1String("Add"))
        return base | dragged;
    if (m_selectionMode == QLatin1String("Intersect"))
        return base & dragged;
    if (m_selectionMode == QLatin1String("Subtract")) {
        // Cutting away nothing leaves the selection as it was, which is what the user sees
        // when the cut misses it; it is not replaced by the dragged rectangle.
        if (!base.intersects(dragged))
            return base;
        return largestRemainder(base, dragged);
    }
    return dragged;
}
