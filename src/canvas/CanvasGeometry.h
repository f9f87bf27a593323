#pragma once

// Helpers shared by the canvas source files; not part of the widget's interface.

#include "tools/SelectionGeometry.h"

#include <QImage>
#include <QList>
#include <QPointF>
#include <QPolygonF>
#include <QRect>
#include <QRectF>
#include <QSize>

// Puts back the alpha channel of `reference` inside `rect`, keeping the new colour channels,
// so alpha-locked layers cannot gain or lose coverage.
void restoreAlphaInRect(QImage &image, const QImage &reference, const QRect &rect);
