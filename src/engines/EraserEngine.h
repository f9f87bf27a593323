/*
 * Settings come in with each call, so the engine itself holds only the trail between samples. A
 * stroke runs from beginStroke through continueStroke to endStroke, while stamps are static and
 * leave the trail untouched.
 */
#pragma once

#include "engines/BrushEngine.h"
#include "input/TabletInputEvent.h"

#include <QImage>
#include <QRect>

struct EraserSettings
{
    double radius = 24.0;
    // Strength at the dab's centre, fading to nothing at its rim; values outside 0 to 1 are
    // clamped and NaN erases nothing.
    double opacity = 1.0;
    // Fraction of the dab radius between neighbouring dabs.
    double spacing = 0.18;
    bool pressureControlsRadius = true;
    bool eraseAlphaOnly = true;
    bool eraseCurrentLayer = true;
};

// Removes alpha with soft round dabs; strokes are placed exactly like the brush's.
class EraserEngine final
{
public:
    static double effectiveRadius(const EraserSettings &settings, double pressure);
    static QRect stamp(QImage &image, const StrokeSample &sample, const EraserSettings &settings);
    static QRect stamp(
        StrokeSurface &surface, const StrokeSample &sample, const EraserSettings &settings);

    StrokeResult beginStroke(
        QImage &image, const StrokeSample &sample, const EraserSettings &settings);
    StrokeResult continueStroke(
        QImage &image, const StrokeSample &sample, const EraserSettings &settings);
    StrokeResult beginStroke(
        StrokeSurface &surface, const StrokeSample &sample, const EraserSettings &settings);
    StrokeResult continueStroke(
        StrokeSurface &surface, const StrokeSample &sample, const EraserSettings &settings);
    void endStroke();

private:
    // Returns a null rectangle when the sample or radius is unusable or no pixel changed.
    static QRect paintDab(
        DabStroke::DabPainter &painter, const StrokeSample &sample, const EraserSettings &settings);

    StrokeTrail m_trail;
};
