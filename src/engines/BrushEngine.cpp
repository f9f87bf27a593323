/*
 * Turns pen samples into round dabs filled with a radial gradient and returns the area each call
 * changed. Whole strokes go through DabStroke, which receives m_trail and two callbacks, one
 * giving the radius for a pressure and one painting a dab through paintDab(); stamp() paints a
 * single dab without touching m_trail. The QImage overloads wrap the image in a surface and
 * forward to the StrokeSurface ones.
 */
#include "engines/BrushEngine.h"

#include "engines/DabStroke.h"

#include <QPainter>
#include <QRadialGradient>

#include <algorithm>
#include <cmath>

using DabStroke::bounded;

// With pressure control on, radius 12 at pressure 0.5 gives 12 * (0.75 * 0.5 + 0.25) = 7.5.
double BrushEngine::effectiveRadius(const BrushSettings &settings, double pressure)
{
    if (!settings.pressureControlsRadius)
        return settings.radius;
    // A quarter of the radius remains at zero pressure so a light touch still marks.
    return settings.radius * (0.75 * bounded(pressure, 0.0, 1.0) + 0.25);
}

double BrushEngine::effectiveOpacity(const BrushSettings &settings, double pressure)
{
    // Flow counts as at least 0.01 and pressure as at least 0.05, so only the opacity setting can
    // bring the result to zero. Opacity 0.8, flow 0.5 and pressure 0.5 give 0.2.
    double opacity = bounded(settings.opacity, 0.0, 1.0) * bounded(settings.flow, 0.01, 1.0);
    if (settings.pressureControlsOpacity)
        opacity *= bounded(pressure, 0.05, 1.0);
    return opacity;
}

QRect BrushEngine::stamp(QImage &image, const StrokeSample &sample, const BrushSettings &settings)
{
    ImageStrokeSurface surface(image);
    return stamp(surface, sample, settings);
}

QRect BrushEngine::stamp(
    StrokeSurface &surface, const StrokeSample &sample, const BrushSettings &settings)
{
    DabStroke::DabPainter painter(surface);
    return paintDab(painter, sample, settings);
}

QRect BrushEngine::paintDab(
    DabStroke::DabPainter &painter, const StrokeSample &sample, const BrushSettings &settings)
{
    StrokeSample dab;
    if (!settings.color.isValid() || !DabStroke::usableSample(sample, &dab))
        return {};
    double radius = effectiveRadius(settings, dab.pressure);
    if (!(radius > 0.0) || !std::isfinite(radius))
        return {};
    double diameter = 1.0;
    // Smaller dabs are widened to one pixel across: a radius of 0.3 becomes 0.5, with diameter 1.
    if (radius > 0.5)
        diameter = 2.0 * radius;
    else
        radius = 0.5;
    const QPointF centre = dab.position;
    const QRectF ellipse(centre.x() - radius, centre.y() - radius, diameter, diameter);
    const QRect affected = DabStroke::affectedRect(painter.surface().size(), ellipse);
    if (affected.isNull())
        return {};

    QColor inner = settings.color;
    // The dab's opacity multiplies the colour's own alpha, so a colour of alpha 0.5 at opacity 0.5
    // has 0.25 at the centre.
    inner.setAlphaF(settings.color.alphaF() * effectiveOpacity(settings, dab.pressure));
    QColor outer = settings.color;
    outer.setAlpha(0);
    const double hardness = bounded(settings.hardness, 0.0, 1.0);
    QRadialGradient gradient(centre, radius);
    gradient.setColorAt(0.0, inner);
    // Solid out to this fraction of the radius: hardness 0.72 on a radius of 10 fades only over
    // the outer 2.8 pixels.
    gradient.setColorAt(hardness, inner);
    // At full hardness the stop at the rim must stay solid; writing the fade colour there
    // would turn the hardest brush into the softest one.
    gradient.setColorAt(1.0, hardness < 1.0 ? outer : inner);
    return painter.paint(affected, ellipse, gradient, QPainter::CompositionMode_SourceOver);
}

StrokeResult BrushEngine::beginStroke(
    QImage &image, const StrokeSample &sample, const BrushSettings &settings)
{
    ImageStrokeSurface surface(image);
    return beginStroke(surface, sample, settings);
}

StrokeResult BrushEngine::continueStroke(
    QImage &image, const StrokeSample &sample, const BrushSettings &settings)
{
    ImageStrokeSurface surface(image);
    return continueStroke(surface, sample, settings);
}

StrokeResult BrushEngine::beginStroke(
    StrokeSurface &surface, const StrokeSample &sample, const BrushSettings &settings)
{
    return DabStroke::beginStroke(
        surface, m_trail, sample,
        [&](double pressure) { return effectiveRadius(settings, pressure); },
        [&](DabStroke::DabPainter &painter, const StrokeSample &dab) {
            return paintDab(painter, dab, settings);
        });
}

StrokeResult BrushEngine::continueStroke(
    StrokeSurface &surface, const StrokeSample &sample, const BrushSettings &settings)
{
    return DabStroke::continueStroke(
        surface, m_trail, sample, settings.spacing,
        [&](double pressure) { return effectiveRadius(settings, pressure); },
        [&](DabStroke::DabPainter &painter, const StrokeSample &dab) {
            return paintDab(painter, dab, settings);
        });
}

void BrushEngine::endStroke()
{
    // The last sample keeps its old value; the flag alone marks the stroke as over.
    m_trail.active = false;
}
