#include "engines/DabStroke.h"

#include <algorithm>
#include <cmath>

namespace DabStroke {

double bounded(double value, double low, double high)
{
    if (std::isnan(value))
        return low;
    return std::clamp(value, low, high);
}

bool isFinite(const QPointF &point)
{
    return std::isfinite(point.x()) && std::isfinite(point.y());
}

bool usableSample(const StrokeSample &sample, StrokeSample *sanitized)
{
    if (!isFinite(sample.position))
        return false;
    *sanitized = sample;
    if (std::isnan(sanitized->pressure))
        sanitized->pressure = 0.0;
    return true;
}

QRect affectedRect(const QSize &size, const QRectF &ellipse)
{
    const double left = std::max(std::floor(ellipse.left()) - 1.0, 0.0);
    const double top = std::max(std::floor(ellipse.top()) - 1.0, 0.0);
    const double right
        = std::min(std::ceil(ellipse.left() + ellipse.width()) + 1.0, double(size.width()));
    const double bottom
        = std::min(std::ceil(ellipse.top() + ellipse.height()) + 1.0, double(size.height()));
    if (!(left < right) || !(top < bottom))
        return {};
    return QRect(int(left), int(top), int(right - left), int(bottom - top));
}

QRect stepReach(const QPointF &from, const QPointF &to, double radius, const QSize &size)
{
    const QRect whole(QPoint(0, 0), size);
    if (!std::isfinite(radius))
        return whole;
    // One pixel more than a dab's own reach absorbs rounding in the interpolated positions.
    const double reach = std::max(radius, 0.5) + 1.0;
    const QRectF ellipse(
        QPointF(std::min(from.x(), to.x()) - reach, std::min(from.y(), to.y()) - reach),
        QPointF(std::max(from.x(), to.x()) + reach, std::max(from.y(), to.y()) + reach));
    return affectedRect(size, ellipse);
}

QRect paintDab(StrokeSurface &surface, const QRect &affected, const QRectF &ellipse,
    const QGradient &gradient, QPainter::CompositionMode mode)
{
    QImage *image = surface.aboutToChange(affected);
    if (!image)
        return {};
    const QImage before = image->copy(affected);
    QPainter painter(image);
    if (!painter.isActive())
        return {};
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setCompositionMode(mode);
    painter.setPen(Qt::NoPen);
    painter.setBrush(gradient);
    painter.drawEllipse(ellipse);
    painter.end();

    if (image->copy(affected) == before)
        return {};
    return affected;
}

double dabStep(double radius, double spacing)
{
    if (radius > 1.0) {
        const double step = radius * bounded(spacing, 0.05, 1.0);
        if (step > 1.0)
            return step;
    }
    return 1.0;
}

namespace {

    // Liang-Barsky: narrows [t0, t1] to the part of the segment inside the box.
    bool clipSegment(
        const QPointF &from, const QPointF &delta, const QRectF &box, double *t0, double *t1)
    {
        const double p[4] = { -delta.x(), delta.x(), -delta.y(), delta.y() };
        const double q[4] = { from.x() - box.left(), box.right() - from.x(), from.y() - box.top(),
            box.bottom() - from.y() };
        for (int i = 0; i < 4; ++i) {
            if (p[i] == 0.0) {
                if (q[i] < 0.0)
                    return false;
                continue;
            }
            const double t = q[i] / p[i];
            if (p[i] < 0.0)
                *t0 = std::max(*t0, t);
            else
                *t1 = std::min(*t1, t);
        }
        return *t0 <= *t1;
    }

} // namespace

DabRange dabRange(
    const QPointF &from, const QPointF &to, double step, double reach, const QSize &imageSize)
{
    DabRange range;
    if (!std::isfinite(reach))
        return range;
    const QPointF delta = to - from;
    const double distance = std::hypot(delta.x(), delta.y()) / step;
    // Beyond 2^52 dabs, i / n no longer steps evenly in double precision (and i + 1 may equal
    // i); samples that far apart are garbage from the device, so only the end sample counts.
    constexpr double maxDabs = 4503599627370496.0;
    if (!std::isfinite(distance) || distance > maxDabs) {
        range.count = 1.0;
        return range;
    }
    range.n = std::max(1.0, std::ceil(distance));
    // One extra pixel of reach absorbs rounding at the clip boundary.
    const double margin = reach + 1.0;
    const QRectF box(
        -margin, -margin, imageSize.width() + 2.0 * margin, imageSize.height() + 2.0 * margin);
    double t0 = 0.0;
    double t1 = 1.0;
    if (!clipSegment(from, delta, box, &t0, &t1))
        return range;
    range.first = std::max(1.0, std::ceil(t0 * range.n));
    const double last = std::min(range.n, std::floor(t1 * range.n));
    range.count = std::max(0.0, last - range.first + 1.0);
    return range;
}

} // namespace DabStroke
