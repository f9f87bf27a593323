#pragma once

// Shared by the brush and the eraser: dab placement, clipping and input sanitising.

#include "engines/BrushEngine.h"
#include "engines/StrokeSurface.h"

#include <QGradient>
#include <QImage>
#include <QPainter>
#include <QPointF>
#include <QRect>
#include <QRectF>

#include <algorithm>
#include <memory>

namespace DabStroke {

// Like qBound, but NaN gives the lower bound instead of slipping through as the upper one.
double bounded(double value, double low, double high);

bool isFinite(const QPointF &point);

// A sample the engines may use: finite position, pressure with NaN read as 0.
bool usableSample(const StrokeSample &sample, StrokeSample *sanitized);

// The dab's ellipse rectangle aligned outward, grown by one pixel and clipped to the surface;
// null when the dab misses it. Computed in floating point so huge values cannot wrap.
QRect affectedRect(const QSize &size, const QRectF &ellipse);

// Where any dab from `from` to `to` can reach with dab radii up to `radius`: the segment's
// bounds grown by the radius and the margins of affectedRect, clipped to the surface. A
// radius that is not finite reaches the whole surface.
QRect stepReach(const QPointF &from, const QPointF &to, double radius, const QSize &size);

// Paints the dabs of one step on a surface. One painter stays on the surface's image from dab
// to dab, and one buffer keeps the rows a dab is about to paint, so telling whether it
// changed anything costs one copy and a comparison that stops at the first changed row.
class DabPainter final
{
public:
    explicit DabPainter(StrokeSurface &surface);
    ~DabPainter();
    DabPainter(const DabPainter &) = delete;
    DabPainter &operator=(const DabPainter &) = delete;

    StrokeSurface &surface() const { return m_surface; }

    // Fills the dab's ellipse with its gradient in the given composition mode and returns
    // the affected rectangle, or a null one when not a pixel in it changed.
    QRect paint(const QRect &affected, const QRectF &ellipse, const QGradient &gradient,
        QPainter::CompositionMode mode);

    // Ends the painter; the next dab starts a new one.
    void finish();

private:
    bool ready(QImage *image);
    void keepRows(const QImage &image, const QRect &rect, uchar *kept) const;
    bool rowsChanged(const QImage &image, const QRect &rect, const uchar *kept) const;
    void paintInPlace(const QRect &affected, const QRectF &ellipse, const QBrush &brush);
    bool paintInBands(QImage &image, const QRect &affected, const QRectF &ellipse,
        const QBrush &brush, QPainter::CompositionMode mode);

    StrokeSurface &m_surface;
    QImage *m_image = nullptr;
    QPainter m_painter;
    QPainter::CompositionMode m_mode = QPainter::CompositionMode_SourceOver;
    // The kept rows; the buffer passes from one step to the next on the same thread, so a
    // big brush does not fault in fresh pages for every step.
    struct KeptRows
    {
        std::unique_ptr<uchar[]> bytes;
        size_t size = 0;
    };
    uchar *keptRows(size_t bytes);
    KeptRows m_kept;
};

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
StrokeResult stampSegment(DabPainter &painter, const StrokeSample &from, const StrokeSample &to,
    const DabRange &range, StampAt stampAt)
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
        const QRect changed = stampAt(painter, dab);
        if (!changed.isNull()) {
            result.dirtyRect |= changed;
            ++result.stamps;
        }
    }
    return result;
}

// Starts a stroke with one dab at the sample; an unusable sample leaves the trail as it was.
template<typename RadiusAt, typename StampAt>
StrokeResult beginStroke(StrokeSurface &surface, StrokeTrail &trail, const StrokeSample &sample,
    RadiusAt radiusAt, StampAt stampAt)
{
    StrokeSample start;
    if (!usableSample(sample, &start))
        return {};
    trail.lastSample = start;
    trail.active = true;
    const QRect reach
        = stepReach(start.position, start.position, radiusAt(start.pressure), surface.size());
    if (reach.isEmpty())
        return {};
    return surface.paintStep(reach, [&] {
        DabPainter painter(surface);
        StrokeResult result;
        result.dirtyRect = stampAt(painter, start);
        result.stamps = result.dirtyRect.isNull() ? 0 : 1;
        return result;
    });
}

// Places the dabs from the trail's last sample to this one, spaced by the dab radius the
// new pressure gives; without a stroke in progress it starts one.
template<typename RadiusAt, typename StampAt>
StrokeResult continueStroke(StrokeSurface &surface, StrokeTrail &trail, const StrokeSample &sample,
    double spacing, RadiusAt radiusAt, StampAt stampAt)
{
    if (!trail.active)
        return beginStroke(surface, trail, sample, radiusAt, stampAt);
    StrokeSample next;
    if (!usableSample(sample, &next))
        return {};
    const StrokeSample last = trail.lastSample;
    trail.lastSample = next;
    const double step = dabStep(radiusAt(next.pressure), spacing);
    // The radius grows with pressure, so the larger end bounds every dab in between.
    const double radius = std::max({ radiusAt(last.pressure), radiusAt(next.pressure), 0.5 });
    const DabRange range
        = dabRange(last.position, next.position, step, radius + 2.0, surface.size());
    const QRect reach = stepReach(last.position, next.position, radius, surface.size());
    if (range.count <= 0.0 || reach.isEmpty())
        return {};
    return surface.paintStep(reach, [&] {
        DabPainter painter(surface);
        return stampSegment(painter, last, next, range, stampAt);
    });
}

} // namespace DabStroke
