#pragma once

// Shared by the brush and the eraser: dab placement, clipping and input sanitising.

#include "engines/BrushEngine.h"

#include <QImage>
#include <QPointF>
#include <QRect>
#include <QRectF>

namespace DabStroke {

// Like qBound, but NaN gives the lower bound instead of slipping through as the upper one.
double bounded(double value, double low, double high);

bool isFinite(const QPointF &point);

// A sample the engines may use: finite position, pressure with NaN read as 0.
bool usableSample(const StrokeSample &sample, StrokeSample *sanitized);

// The dab's ellipse rectangle aligned outward, grown by one pixel and clipped to the image;
// null when the dab misses the image. Computed in floating point so huge values cannot wrap.
QRect affectedRect(const QImage &image, const QRectF &ellipse);

// Distance in canvas pixels between two dabs for a dab radius and spacing fraction.
double dabStep(double radius, double spacing);

// Which of the n evenly spaced dabs (t = i / n, i = 1..n) between two samples can touch the
// image: the segment is clipped to the image grown by the dab reach first, so a wild sample
// far outside costs no more than a stroke across the image.
struct DabRange
{
    double n = 1.0;
    double first = 1.0;
    double count = 0.0;
};
DabRange dabRange(
    const QPointF &from, const QPointF &to, double step, double reach, const QSize &imageSize);

template<typename StampAt>
StrokeResult stampSegment(
    const StrokeSample &from, const StrokeSample &to, const DabRange &range, StampAt stampAt)
{
    StrokeResult result;
    for (double k = 0.0; k < range.count; k += 1.0) {
        const double t = (range.first + k) / range.n;
        // The last dab sits exactly on the new sample: from + (to - from) can cancel to
        // nonsense when the previous sample was absurdly far away.
        StrokeSample dab = to;
        if (t < 1.0) {
            dab.position = from.position + t * (to.position - from.position);
            dab.pressure = from.pressure + t * (to.pressure - from.pressure);
        }
        const QRect changed = stampAt(dab);
        if (!changed.isNull()) {
            result.dirtyRect |= changed;
            ++result.stamps;
        }
    }
    return result;
}

} // namespace DabStroke
