/*
 * Erases by taking a radial alpha gradient out of the image, one dab at a time. The QImage
 * overloads wrap the image in a surface and forward to the surface overloads. Strokes hand
 * DabStroke two callbacks, one giving the radius for a pressure and one painting a dab, while
 * single stamps call the same dab painting directly.
 */
#include "engines/EraserEngine.h"

#include "engines/DabStroke.h"

#include <QPainter>
#include <QRadialGradient>

#include <algorithm>
#include <cmath>

double EraserEngine::effectiveRadius(const EraserSettings &settings, double pressure)
{
    if (!settings.pressureControlsRadius)
        return settings.radius;
    // Pressure scales the radius from a quarter to the whole: a radius of 24 gives 6 at pressure
    // 0, 15 at 0.5 and 24 at 1. NaN pressure counts as 0.
    return settings.radius * (0.75 * DabStroke::bounded(pressure, 0.0, 1.0) + 0.25);
}

namespace {

int centreAlpha(double opacity)
{
    // NaN has to be caught before the cast below, since converting it to int is undefined.
    if (std::isnan(opacity) || opacity < 0.0)
        return 0;
    if (opacity > 1.0)
        return 255;
    return int(opacity * 255.0);
}

} // namespace

QRect EraserEngine::stamp(QImage &image, const StrokeSample &sample, const EraserSettings &settings)
{
    ImageStrokeSurface surface(image);
    return stamp(surface, sample, settings);
}

QRect EraserEngine::stamp(
    StrokeSurface &surface, const StrokeSample &sample, const EraserSettings &settings)
{
    DabStroke::DabPainter painter(surface);
    return paintDab(painter, sample, settings);
}

QRect EraserEngine::paintDab(
    DabStroke::DabPainter &painter, const StrokeSample &sample, const EraserSettings &settings)
{
    StrokeSample dab;
    if (!DabStroke::usableSample(sample, &dab))
        return {};
    const double radius = effectiveRadius(settings, dab.pressure);
    // The negated comparison also turns away a NaN radius.
    if (!(radius > 0.0) || !std::isfinite(radius))
        return {};
    const double reach = std::max(radius, 0.5);
    // A dab is at least one pixel wide: radius 0.3 still gives reach 0.5 and diameter 1.
    const double diameter = radius > 0.5 ? 2.0 * radius : 1.0;
    const QPointF centre = dab.position;
    const QRectF ellipse(centre.x() - reach, centre.y() - reach, diameter, diameter);
    const QRect affected = DabStroke::affectedRect(painter.surface().size(), ellipse);
    if (affected.isNull())
        return {};

    QRadialGradient gradient(centre, reach);
    // DestinationOut uses only the source's alpha, so the black has no effect on the result.
    gradient.setColorAt(0.0, QColor(0, 0, 0, centreAlpha(settings.opacity)));
    gradient.setColorAt(1.0, QColor(0, 0, 0, 0));
    return painter.paint(affected, ellipse, gradient, QPainter::CompositionMode_DestinationOut);
}

StrokeResult EraserEngine::beginStroke(
    QImage &image, const StrokeSample &sample, const EraserSettings &settings)
{
    ImageStrokeSurface surface(image);
    return beginStroke(surface, sample, settings);
}

StrokeResult EraserEngine::continueStroke(
    QImage &image, const StrokeSample &sample, const EraserSettings &settings)
{
    ImageStrokeSurface surface(image);
    return continueStroke(surface, sample, settings);
}

StrokeResult EraserEngine::beginStroke(
    StrokeSurface &surface, const StrokeSample &sample, const EraserSettings &settings)
{
    // The radius callback must use the same formula as paintDab, because the step's reach is
    // computed from it before any dab is painted.
    return DabStroke::beginStroke(
        surface, m_trail, sample,
        [&](double pressure) { return effectiveRadius(settings, pressure); },
        [&](DabStroke::DabPainter &painter, const StrokeSample &dab) {
            return paintDab(painter, dab, settings);
        });
}

StrokeResult EraserEngine::continueStroke(
    StrokeSurface &surface, const StrokeSample &sample, const EraserSettings &settings)
{
    return DabStroke::continueStroke(
        surface, m_trail, sample, settings.spacing,
        [&](double pressure) { return effectiveRadius(settings, pressure); },
        [&](DabStroke::DabPainter &painter, const StrokeSample &dab) {
            return paintDab(painter, dab, settings);
        });
}

void EraserEngine::endStroke()
{
    // The last sample stays in the trail, but a later continueStroke begins afresh instead of
    // joining to it.
    m_trail.active = false;
}
