#pragma once

// Rectangle and outline arithmetic shared by the selection model and the canvas.

#include <QList>
#include <QPointF>
#include <QPolygonF>
#include <QRect>
#include <QRectF>
#include <QSize>

// The whole pixels covered by the rectangle spanned by a and b, clipped to the canvas; null
// when nothing of it lies on the canvas.
QRect normalizedCanvasRect(const QPointF &a, const QPointF &b, const QSize &canvasSize);

// The centre of a polygon as the mean of its points; (0, 0) for an empty polygon.
QPointF polygonCentroid(const QPolygonF &polygon);

// The four corners of a rectangle on pixel edges, clockwise from the top-left on screen;
// empty for a rectangle without area.
QPolygonF polygonForRect(const QRectF &rect);

// Corners and edge midpoints of the first four points, in handle index order 0..7.
QList<QPointF> transformHandlesForPolygon(const QPolygonF &polygon);
