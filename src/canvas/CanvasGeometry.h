#pragma once

// Helpers shared by the canvas source files; not part of the widget's interface.

#include <QImage>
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

// Puts back the alpha channel of `reference` inside `rect`, keeping the new colour channels,
// so alpha-locked layers cannot gain or lose coverage.
void restoreAlphaInRect(QImage &image, const QImage &reference, const QRect &rect);
