/*
 * Declares the brush's settings, the result and trail types its strokes use, and the engine that
 * paints them. A stroke runs from beginStroke() through continueStroke() for further samples to
 * endStroke(). The trail carries state between those calls, while the settings are passed in anew
 * each time, so they may differ from one sample to the next.
 */
#pragma once

#include "engines/StrokeSurface.h"
#include "input/TabletInputEvent.h"

#include <QColor>
#include <QImage>
#include <QRect>

namespace DabStroke {
class DabPainter;
}

struct BrushSettings
{
    QColor color = QColor(28, 29, 31);
    double radius = 12.0;
    double opacity = 1.0;
    double flow = 1.0;
    // Fraction of the radius that stays solid before the fade begins; at 1 there is no fade.
    double hardness = 0.72;
    // Fraction of the radius, as DabStroke::dabStep() takes it: radius 12 gives a step of 12 *
    // 0.22 = 2.64 pixels.
    double spacing = 0.22;
    bool pressureControlsRadius = true;
    bool pressureControlsOpacity = false;
};

struct StrokeResult
{
    QRect dirtyRect;
    int stamps = 0;
};

// Where a stroke in progress last put a dab; both engines keep one.
struct StrokeTrail
{
    StrokeSample lastSample;
    bool active = false;
};

// Paints soft round dabs along a stroke; every call reports the pixels it changed.
class BrushEngine final
{
public:
    static double effectiveRadius(const BrushSettings &settings, double pressure);
    static double effectiveOpacity(const BrushSettings &settings, double pressure);
    static QRect stamp(QImage &image, const StrokeSample &sample, const BrushSettings &settings);
    static QRect stamp(
        StrokeSurface &surface, const StrokeSample &sample, const BrushSettings &settings);

    StrokeResult beginStroke(
        QImage &image, const StrokeSample &sample, const BrushSettings &settings);
    StrokeResult continueStroke(
        QImage &image, const StrokeSample &sample, const BrushSettings &settings);
    StrokeResult beginStroke(
        StrokeSurface &surface, const StrokeSample &sample, const BrushSettings &settings);
    StrokeResult continueStroke(
        StrokeSurface &surface, const StrokeSample &sample, const BrushSettings &settings);
    void endStroke();

private:
    static QRect paintDab(
        DabStroke::DabPainter &painter, const StrokeSample &sample, const BrushSettings &settings);

    StrokeTrail m_trail;
};
