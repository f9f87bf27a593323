/*
 * Keeps the selection as a pixel rectangle with an outline polygon and does the arithmetic for
 * changing it. A new drag goes through dragResult, which combines it with the earlier rectangle by
 * mode and feather. For a transform, beginTransform hit-tests the press and freezes the starting
 * outline, and TransformDragGeometry::target works out each new outline from that start, so
 * rounding does not add up over a drag. transformedSelectionState then draws the selected pixels
 * onto a target outline in a copy of the document state. Input that cannot be used gives an empty
 * shape or false.
 */
#include "tools/SelectionModel.h"

#include "document/LayerFormat.h"
#include "tools/SelectionGeometry.h"

#include <QPainter>
#include <QPainterPath>
#include <QTransform>

#include <algorithm>
#include <cmath>

namespace {

// Counted in hit radii from the top edge. The circles of the knob and of the handle at the edge's
// middle each take one radius, which leaves 0.75 of a radius between them.
constexpr double kRotationKnobDistance = 2.75;
constexpr double kPi = 3.14159265358979323846;

double distance(const QPointF &a, const QPointF &b)
{
    return std::hypot(a.x() - b.x(), a.y() - b.y());
}

// QRect::right() is the last pixel inside, while the float rectangle ends on the pixel's far edge:
// pixels 10 to 19 become 10.0 to 20.0.
QRectF floatRect(const QRect &rect)
{
    return QRectF(rect.x(), rect.y(), rect.width(), rect.height());
}

// quadToQuad accepts exactly four points, and an outline may hold more.
QPolygonF firstFour(const QPolygonF &polygon)
{
    return QPolygonF(polygon.mid(0, 4));
}

QPainterPath closedPath(const QPolygonF &polygon)
{
    QPainterPath path;
    path.addPolygon(polygon);
    path.closeSubpath();
    return path;
}

QPointF rotationKnob(const QPolygonF &outline, double radius)
{
    const QPointF p0 = outline.at(0);
    const QPointF p1 = outline.at(1);
    const QPointF d = p1 - p0;
    const double length = std::hypot(d.x(), d.y());
    // For a top edge running left to right this points up on the screen, and it turns with the
    // outline. An edge from (0, 0) to (100, 0) with radius 18 puts the knob at (50, -49.5).
    QPointF normal(d.y(), -d.x());
    // A very short edge is not normalized, which avoids dividing by zero; an edge of length zero
    // puts the knob on the edge itself.
    if (length > 1.0)
        normal /= length;
    return (p0 + p1) / 2.0 + normal * radius * kRotationKnobDistance;
}

// Counted in 64 bits because width times height can overflow an int. An invalid rectangle counts
// as 0, so any valid strip beats the null start value in largestRemainder.
qint64 pixelArea(const QRect &rect)
{
    return rect.isValid() ? qint64(rect.width()) * rect.height() : 0;
}

// The largest strip of `base` left outside `cut`; on equal areas the earlier of left, right,
// top, bottom wins. Null when `cut` covers all of `base`.
QRect largestRemainder(const QRect &base, const QRect &cut)
{
    const QRect i = base & cut;
    // The left and right strips take the full height, the top and bottom ones only the width of
    // the cut. Cutting columns 60 to 99 and rows 0 to 49 from a 100 x 100 base leaves 6000 pixels
    // on the left and 2000 below, so the left strip wins. The cut must overlap the base, which
    // combined() checks first.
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

// True for an empty polygon as well, so the number of points has to be checked separately.
bool finitePolygon(const QPolygonF &polygon)
{
    return std::all_of(polygon.cbegin(), polygon.cend(),
        [](const QPointF &p) { return std::isfinite(p.x()) && std::isfinite(p.y()); });
}

} // namespace

QPolygonF SelectionModel::outline() const
{
    return m_polygon.isEmpty() ? polygonForRect(floatRect(m_rect)) : m_polygon;
}

// Stored as given. hitTest maps the outline onto the rectangle, so both must describe the same
// selection; with an empty outline, outline() falls back to the rectangle.
void SelectionModel::set(const QRect &rect, const QPolygonF &outline)
{
    m_rect = rect;
    m_polygon = outline;
}

void SelectionModel::setRect(const QRect &rect)
{
    set(rect, polygonForRect(floatRect(rect)));
}

void SelectionModel::clear()
{
    set(QRect(), QPolygonF());
}

void SelectionModel::setOptions(const QString &mode, int feather, bool antiAlias)
{
    m_mode = mode;
    m_feather = std::clamp(feather, 0, kMaximumFeather);
    m_antiAlias = antiAlias;
}

QRect SelectionModel::dragResult(
    const QRect &base, const QRect &dragged, const QSize &canvasSize) const
{
    if (!selectableRect(dragged))
        return QRect();
    QRect result = combined(base, dragged);
    // The feather widens the combined rectangle, so sides that came from base move out too. With
    // feather 5, a 20 x 20 result at (2, 10) grows to 30 x 30 at (-3, 5), and clipping at the left
    // edge leaves 27 x 30 at (0, 5).
    if (result.isValid() && m_feather > 0)
        result = result.adjusted(-m_feather, -m_feather, m_feather, m_feather)
            & QRect(QPoint(0, 0), canvasSize);
    return result.isValid() ? result : QRect();
}

QRect SelectionModel::combined(const QRect &base, const QRect &dragged) const
{
    // Without an earlier selection every mode takes the dragged rectangle, Subtract and Intersect
    // included.
    if (!base.isValid())
        return dragged;
    // The result is one rectangle, so adding two that lie apart takes in the gap: columns 0 to 9
    // and 50 to 59 give 0 to 59.
    if (m_mode == QLatin1String("Add"))
        return base | dragged;
    if (m_mode == QLatin1String("Intersect"))
        return base & dragged;
    if (m_mode == QLatin1String("Subtract")) {
        // Cutting away nothing leaves the selection as it was, which is what the user sees
        // when the cut misses it; it is not replaced by the dragged rectangle.
        if (!base.intersects(dragged))
            return base;
        return largestRemainder(base, dragged);
    }
    // Any other mode text replaces the selection.
    return dragged;
}

// The knob and the handles are tested before the inside, because their circles reach beyond the
// outline and the containment test would turn those presses into Select. The position and r are
// both in canvas units.
TransformDragMode SelectionModel::hitTest(const QPointF &position, double r) const
{
    if (!m_rect.isValid())
        return TransformDragMode::Select;
    const QPolygonF shape = outline();
    if (shape.size() < 4)
        return TransformDragMode::Select;
    if (distance(position, rotationKnob(shape, r)) <= r)
        return TransformDragMode::Rotate;
    for (const QPointF &handle : transformHandlesForPolygon(shape)) {
        if (distance(position, handle) <= r)
            return TransformDragMode::Resize;
    }
    if (!closedPath(shape).contains(position))
        return TransformDragMode::Select;

    const QRectF frame = floatRect(m_rect);
    // The band is measured in the upright frame of the rectangle, so it follows the edges of a
    // rotated outline. An outline that cannot be mapped can still be moved.
    QTransform toFrame;
    if (!QTransform::quadToQuad(firstFour(shape), polygonForRect(frame), toFrame))
        return TransformDragMode::Move;
    const QPointF local = toFrame.map(position);
    // With r = 18, a frame 100 wide has bands from 0 to 18 and from 82 to 100; a frame of 54 or
    // less in either direction has none.
    const bool inBand = local.x() <= frame.left() + r || local.x() >= frame.right() - r
        || local.y() <= frame.top() + r || local.y() >= frame.bottom() - r;
    // A small selection has no room for a band: all of its inside moves it.
    if (inBand && frame.width() > 3 * r && frame.height() > 3 * r)
        return TransformDragMode::Resize;
    return TransformDragMode::Move;
}

// There is no distance limit, so a press in the resize band between two handles takes the closer
// one. On a tie the lower index wins, and without handles the result is -1.
int SelectionModel::nearestHandle(const QPointF &position) const
{
    const QList<QPointF> handles = transformHandlesForPolygon(outline());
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

TransformDragGeometry SelectionModel::beginTransform(
    const QPointF &position, double radius, const QRect &canvasRect) const
{
    TransformDragGeometry drag;
    drag.mode = hitTest(position, radius);
    drag.pressPosition = position;
    // For Select only the mode and the press position are filled in.
    if (drag.mode == TransformDragMode::Select)
        return drag;
    // Only the part on the canvas has pixels to move. A selection without a polygon starts from
    // this clipped rectangle, while a stored outline is kept whole.
    drag.sourceRect = m_rect & canvasRect;
    drag.startPolygon
        = m_polygon.isEmpty() ? polygonForRect(floatRect(drag.sourceRect)) : m_polygon;
    drag.handleIndex = drag.mode == TransformDragMode::Resize ? nearestHandle(position) : -1;
    const QPointF c = polygonCentroid(drag.startPolygon);
    // Measured around the same centre that target() turns about, so a pointer that has not moved
    // gives a turn of zero.
    drag.startAngle = std::atan2(position.y() - c.y(), position.x() - c.x());
    return drag;
}

QPolygonF TransformDragGeometry::target(const QPointF &position) const
{
    switch (mode) {
    case TransformDragMode::Move:
        return startPolygon.translated(position - pressPosition);
    case TransformDragMode::Resize:
        return resizeTarget(position);
    case TransformDragMode::Rotate: {
        const QPointF c = startPolygon.isEmpty() ? floatRect(sourceRect).center()
                                                 : polygonCentroid(startPolygon);
        // In degrees, as QTransform::rotate expects. A jump where atan2 wraps does no harm: from
        // 170 to -170 degrees gives -340, which is the same turn as 20.
        const double angle
            = (std::atan2(position.y() - c.y(), position.x() - c.x()) - startAngle) * 180.0 / kPi;
        QTransform turn;
        // The last call acts on the points first: they move to the origin, turn and move back.
        turn.translate(c.x(), c.y());
        turn.rotate(angle);
        turn.translate(-c.x(), -c.y());
        return turn.map(startPolygon);
    }
    default:
        // An empty polygon is refused by transformedSelectionState, so a Select drag cannot change
        // any pixels.
        return {};
    }
}

// The resize happens in the unrotated frame of the source rectangle and is carried back onto
// the outline, so an earlier rotation or distortion survives it.
QPolygonF TransformDragGeometry::resizeTarget(const QPointF &position) const
{
    if (startPolygon.size() < 4 || handleIndex < 0 || !sourceRect.isValid())
        return {};
    const QRectF source = floatRect(sourceRect);
    const QPolygonF sourceFrame = polygonForRect(source);
    QTransform toFrame;
    if (!QTransform::quadToQuad(firstFour(startPolygon), sourceFrame, toFrame))
        return {};
    const QPointF local = toFrame.map(position);
    const double x = source.x();
    const double y = source.y();
    const double w = source.width();
    const double h = source.height();
    QRectF resized = source;
    // The indices run clockwise from the top-left corner, with edge midpoints on the odd numbers.
    // A corner matches one horizontal and one vertical branch below, a midpoint only one of them.
    const int handle = handleIndex;
    if (handle == 0 || handle == 6 || handle == 7) {
        // The dragged side stops one pixel short of the opposite one instead of flipping over.
        // With x = 10 and w = 50, a pointer at 80 gives a left side of 59 and a width of 1.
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
    QTransform fromFrame;
    // Built from the unchanged source frame, so the resized frame keeps its difference from it
    // when it is carried back.
    if (!QTransform::quadToQuad(sourceFrame, firstFour(startPolygon), fromFrame))
        return {};
    return fromFrame.map(polygonForRect(resized));
}

// About 18 screen pixels in canvas units, but never below 10: zoom 0.5 gives 36 and zoom 2 gives
// 10. The fixed 360 equals 18 / 0.05, so the radius does not jump at the limit and a zoom of zero
// is never divided by.
double transformHitRadius(double zoom)
{
    return zoom < 0.05 ? 360.0 : std::max(18.0 / zoom, 10.0);
}

// right() and bottom() are the last pixels inside, so this asks for at least two pixels each way
// and a plain click selects nothing.
bool selectableRect(const QRect &rect)
{
    return rect.left() < rect.right() && rect.top() < rect.bottom();
}

QString noMemoryForTransform()
{
    return QStringLiteral("Not enough memory to transform the selection.");
}

// Writes outState, outRect and outPolygon only on success. Unusable input returns false without a
// message; error is set only when memory runs out. Every output except outState may be null.
bool transformedSelectionState(const DocumentState &before, const QRect &sourceRect,
    const QImage &sourceImage, const QPolygonF &sourcePolygon, const QPolygonF &targetPolygon,
    DocumentState *outState, QRect *outRect, QPolygonF *outPolygon, QString *error)
{
    if (!outState || sourceImage.isNull() || !sourceRect.isValid() || sourcePolygon.size() < 4
        || targetPolygon.size() < 4 || before.activeLayerIndex < 0
        || before.activeLayerIndex >= before.layers.size())
        return false;
    if (!finitePolygon(sourcePolygon) || !finitePolygon(targetPolygon))
        return false;

    const QRect canvas(QPoint(0, 0), before.size);
    const QRect clearRect = sourceRect & canvas;
    // Rounded outward to whole pixels, so 10.2 to 19.5 covers pixels 10 to 19. A target entirely
    // off the canvas is refused.
    const QRect targetBounds = targetPolygon.boundingRect().toAlignedRect() & canvas;
    if (!clearRect.isValid() || !targetBounds.isValid())
        return false;
    // The source image starts at the top-left of sourceRect, so the outline is shifted into its
    // coordinates: with sourceRect at (100, 50), the corner (110, 60) becomes (10, 10).
    const QPolygonF localSource = firstFour(sourcePolygon).translated(-sourceRect.topLeft());
    QTransform mapping;
    if (!QTransform::quadToQuad(localSource, firstFour(targetPolygon), mapping))
        return false;

    DocumentState state = before;
    QImage &layerImage = state.layers[before.activeLayerIndex].image;
    if (layerImage.isNull())
        return false;
    // The pixels are shared with the document and its history; the copy is taken here, where
    // a refused allocation shows, rather than by the painter, which would paint into nothing.
    layerImage = LayerFormat::copy(layerImage, layerImage.rect());
    if (layerImage.isNull()) {
        if (error)
            *error = noMemoryForTransform();
        return false;
    }

    QPainter painter(&layerImage);
    // The source is cleared before the target is drawn; the other way round, an overlap would
    // erase pixels just drawn.
    painter.setCompositionMode(QPainter::CompositionMode_Clear);
    // Clipping to the outline keeps the pixels that lie in the bounding rectangle but outside a
    // rotated selection.
    painter.setClipPath(closedPath(sourcePolygon), Qt::ReplaceClip);
    painter.fillRect(clearRect, Qt::transparent);
    painter.setClipping(false);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
    // Set before the transform because the path is in canvas coordinates; set later, it would go
    // through the mapping as well.
    painter.setClipPath(closedPath(targetPolygon), Qt::ReplaceClip);
    painter.setTransform(mapping, true);
    painter.drawImage(QPointF(0, 0),
        sourceImage.format() == QImage::Format_ARGB32_Premultiplied
            ? sourceImage
            : sourceImage.convertToFormat(QImage::Format_ARGB32_Premultiplied));
    // The painter must let go of the image before the state holding it is moved out.
    painter.end();

    state.modified = true;
    *outState = std::move(state);
    // The rectangle is clipped to the canvas, while the polygon keeps its full extent, including
    // corners outside.
    if (outRect)
        *outRect = targetBounds;
    if (outPolygon)
        *outPolygon = targetPolygon;
    return true;
}
