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
    return settings.radius * (0.75 * DabStroke::bounded(pressure, 0.0, 1.0) + 0.25);
}

namespace {

int centreAlpha(double opacity)
{
    if (std::isnan(opacity) || opacity < 0.0)
        return 0;
    if (opacity > 1.0)
        return 255;
    return int(opacity * 255.0);
}

} // namespace

QRect EraserEngine::stamp(QImage &image, const StrokeSample &sample, const EraserSettings &settings)
{
    StrokeSample dab;
    if (image.isNull() || !DabStroke::usableSample(sample, &dab))
        return {};
    const double radius = effectiveRadius(settings, dab.pressure);
    if (!(radius > 0.0) || !std::isfinite(radius))
        return {};
    const double reach = std::max(radius, 0.5);
    const double diameter = radius > 0.5 ? 2.0 * radius : 1.0;
    const QPointF centre = dab.position;
    const QRectF ellipse(centre.x() - reach, centre.y() - reach, diameter, diameter);
    const QRect affected = DabStroke::affectedRect(image, ellipse);
    if (affected.isNull())
        return {};

    const QImage before = image.copy(affected);
    QRadialGradient gradient(centre, reach);
    gradient.setColorAt(0.0, QColor(0, 0, 0, centreAlpha(settings.opacity)));
    gradient.setColorAt(1.0, QColor(0, 0, 0, 0));

    QPainter painter(&image);
    if (!painter.isActive())
        return {};
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setCompositionMode(QPainter::CompositionMode_DestinationOut);
    painter.setPen(Qt::NoPen);
    painter.setBrush(gradient);
    painter.drawEllipse(ellipse);
    painter.end();

    if (image.copy(affected) == before)
        return {};
    return affected;
}

StrokeResult EraserEngine::beginStroke(
    QImage &image, const StrokeSample &sample, const EraserSettings &settings)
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

StrokeResult EraserEngine::continueStroke(
    QImage &image, const StrokeSample &sample, const EraserSettings &settings)
{
    if (!m_active)
        return beginStroke(image, sample, settings);
    StrokeSample next;
    if (!DabStroke::usableSample(sample, &next))
        return {};
    const double step
        = DabStroke::dabStep(effectiveRadius(settings, next.pressure), settings.spacing);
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

void EraserEngine::endStroke()
{
    m_active = false;
}
