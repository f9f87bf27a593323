/*
 * Turns pointer positions, rectangles and outlines into the clipped pixel rectangles and point
 * lists that selections work with. Nothing is stored between calls. The corner order that
 * polygonForRect produces is the one transformHandlesForPolygon needs to number its handles.
 */
#include "tools/SelectionGeometry.h"

#include <algorithm>
#include <cmath>

namespace {

// Pulling a coordinate to just outside the canvas keeps the covered pixels the same, and keeps
// a stray huge position from overflowing the integer rectangle.
double clampedCoordinate(double value, int extent)
{
    return std::clamp(value, -1.0, double(extent) + 1.0);
}

bool finitePoint(const QPointF &point)
{
    return std::isfinite(point.x()) && std::isfinite(point.y());
}

} // namespace

QRect normalizedCanvasRect(const QPointF &a, const QPointF &b, const QSize &canvasSize)
{
    // std::clamp lets NaN through, so such points have to be stopped before the conversion to
    // integers.
    if (!finitePoint(a) || !finitePoint(b))
        return {};
    const QPointF from(clampedCoordinate(a.x(), canvasSize.width()),
        clampedCoordinate(a.y(), canvasSize.height()));
    const QPointF to(clampedCoordinate(b.x(), canvasSize.width()),
        clampedCoordinate(b.y(), canvasSize.height()));
    // Rounds outward, so a partly touched pixel counts: (2.3, 4.7) to (5.1, 4.9) covers columns 2
    // to 5 of row 4.
    const QRect covered = QRectF(from, to).normalized().toAlignedRect();
    return covered & QRect(QPoint(0, 0), canvasSize);
}

QPointF polygonCentroid(const QPolygonF &polygon)
{
    if (polygon.isEmpty())
        return {};
    QPointF sum;
    for (const QPointF &point : polygon)
        sum += point;
    return sum / double(polygon.size());
}

QPolygonF polygonForRect(const QRectF &rect)
{
    // The negated comparisons refuse a NaN extent as well.
    if (!(rect.width() > 0.0) || !(rect.height() > 0.0))
        return {};
    const double x = rect.x();
    const double y = rect.y();
    const double w = rect.width();
    const double h = rect.height();
    return QPolygonF(
        { QPointF(x, y), QPointF(x + w, y), QPointF(x + w, y + h), QPointF(x, y + h) });
}

QList<QPointF> transformHandlesForPolygon(const QPolygonF &polygon)
{
    if (polygon.size() < 4)
        return {};
    const QPointF p0 = polygon.at(0);
    const QPointF p1 = polygon.at(1);
    const QPointF p2 = polygon.at(2);
    const QPointF p3 = polygon.at(3);
    // Even indices are corners and odd ones midpoints; resizeTarget picks the edges to move by
    // these numbers.
    return { p0, (p0 + p1) / 2.0, p1, (p1 + p2) / 2.0, p2, (p2 + p3) / 2.0, p3, (p3 + p0) / 2.0 };
}
