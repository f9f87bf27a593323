#pragma once

#include "input/TabletInputEvent.h"

#include <QRect>
#include <QtGlobal>

// What the performance panel shows: the statistics without the bookkeeping timestamp.
struct PerformanceSnapshot
{
    double fps = 0.0;
    double frameMs = 0.0;
    double strokeMs = 0.0;
    double inputHz = 0.0;
    double lastPressure = 0.0;
    qint32 inputEvents = 0;
    qint32 strokeSamples = 0;
    QRect lastDirtyRect;
};

// Frame, stroke and input timing of the canvas, smoothed so the panel does not flicker.
// Every record operation is constant time, so it can run on every event.
struct PerformanceStats
{
    double fps = 0.0;
    double frameMs = 0.0;
    double strokeMs = 0.0;
    double inputHz = 0.0;
    double lastPressure = 0.0;
    qint32 inputEvents = 0;
    qint32 strokeSamples = 0;
    QRect lastDirtyRect;
    qint64 lastInputTimestampNs = 0;

    void recordFrame(double ms);
    void recordStroke(double ms, const QRect &dirty, int stamps);
    void recordInput(const TabletInputEvent &event);
    PerformanceSnapshot snapshot() const;
    void reset();

    // Exponential smoothing that takes the first sample as it is.
    static double smooth(double previous, double sample, double weight);
};
