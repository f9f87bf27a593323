#include "engines/BrushEngine.h"

#include "engines/DabStroke.h"

#include <QPainter>
#include <QRadialGradient>

#include <algorithm>
#include <cmath>

using DabStroke::bounded;

double BrushEngine::effectiveRadius(const BrushSettings &settings, double pressure)
{
    if (!settings.pressureControlsRadius)
        return settings.radius;
    // A quarter of the radius remains at zero pressure so a light touch still marks.
    return settings.radius * (0.75 * bounded(pressure, 0.0, 1.0) + 0.25);
}

double BrushEngine::effectiveOpacity(const BrushSettings &settings, double pressure)
{
    double opacity = bounded(settings.opacity, 0.0, 1.0) * bounded(settings.flow, 0.01, 1.0);
    if (settings.pressureControlsOpacity)
        opacity *= bounded(pressure, 0.05, 1.0);
    return opacity;
}

QRect BrushEngine::stamp(QImage &image, const StrokeSample &sample, const BrushSettings &settings)
{
    StrokeSample dab;
    if (image.isNull() || !settings.color.isValid() || !DabStroke::usableSample(sample, &dab))
        return {};
    double radius = effectiveRadius(settings, dab.pressure);
    if (!(radius > 0.0) || !std::isfinite(radius))
        return {};
    double diameter = 1.0;
    if (radius > 0.5)
        diameter = 2.0 * radius;
    else
        radius = 0.5;
    const QPointF centre = dab.position;
    const QRectF ellipse(centre.x() - radius, centre.y() - radius, diameter, diameter);
    const QRect affected = DabStroke::affectedRect(image, ellipse);
    if (affected.isNull())
        return {};

    const QImage before = image.copy(affected);
    QColor inner = settings.color;
    inner.setAlphaF(settings.color.alphaF() * effectiveOpacity(settings, dab.pressure));
    QColor outer = settings.color;
    outer.setAlpha(0);
    const double hardness = bounded(settings.hardness, 0.0, 1.0);
    QRadialGradient gradient(centre, radius);
    gradient.setColorAt(0.0, inner);
    gradient.setColorAt(hardness, inner);
    // At full hardness the stop at the rim must stay solid; writing the fade colour there
    // would turn the hardest brush into the softest one.
    gradient.setColorAt(1.0, hardness < 1.0 ? outer : inner);

    QPainter painter(&image);
    if (!painter.isActive())
        return {};
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    painter.setPen(Qt::NoPen);
    painter.setBrush(gradient);
    painter.drawEllipse(ellipse);
    painter.end();

    if (image.copy(affected) == before)
        return {};
    return affected;
}

StrokeResult BrushEngine::beginStroke(
    QImage &image, const StrokeSample &sample, const BrushSettings &settings)
{
    StrokeSample start;
    if (!DabStroke::usableSample(sample, &start))
        return {};
    m_lastSample = start;
    m_active = true;
    StrokeResult result;
    result.dirtyRect = stamp(image, start, settings);
    result.stamps = result.dirtyRect.isNull() ? 0 : 1;
    return result;
}

StrokeResult BrushEngine::continueStroke(
    QImage &image, const StrokeSample &sample, const BrushSettings &settings)
{
    if (!m_active)
        return beginStroke(image, sample, settings);
    StrokeSample next;
    if (!DabStroke::usableSample(sample, &next))
        return {};
    const double step
        = DabStroke::dabStep(effectiveRadius(settings, next.pressure), settings.spacing);
    // The radius grows with pressure, so the larger end bounds every dab in between.
    const double reach = std::max({ effectiveRadius(settings, m_lastSample.pressure),
                             effectiveRadius(settings, next.pressure), 0.5 })
        + 2.0;
    const DabStroke::DabRange range
        = DabStroke::dabRange(m_lastSample.position, next.position, step, reach, image.size());
    const StrokeResult result = DabStroke::stampSegment(m_lastSample, next, range,
        [&](const StrokeSample &dab) { return stamp(image, dab, settings); });
    m_lastSample = next;
    return result;
}

void BrushEngine::endStroke()
{
    m_active = false;
}
