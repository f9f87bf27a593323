#pragma once

// Helpers shared by the canvas source files; not part of the widget's interface.

#include <QImage>
#include <QList>
#include <QPointF>
#include <QPolygonF>
#include <QRect>
#include <QRectF>

// The four corners of a rectangle on pixel edges, clockwise from the top-left on screen;
// empty for a rectangle without area.
QPolygonF polygonForRect(const QRectF &rect);

// Corners and edge midpoints of the first four points, in handle index order 0..7.
QList<QPointF> transformHandlesForPolygon(const QPolygonF &polygon);

// Puts back the alpha channel of `reference` inside `rect`, keeping the new colour channels,
// so alpha-locked layers cannot gain or lose coverage.
void restoreAlphaInRect(QImage &image, const QImage &reference, const QRect &rect);
