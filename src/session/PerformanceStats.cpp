/*
 * Keeps running figures for frame time, stroke time and input rate, blending each new sample into
 * the previous value through smooth(). The record calls update the fields in place, and snapshot()
 * copies them out for display. Both counters stop at the 32-bit maximum instead of wrapping.
 */
#include "session/PerformanceStats.h"

#include <cmath>
#include <limits>

namespace {

constexpr double kFrameWeight = 0.2;
constexpr double kStrokeWeight = 0.35;
constexpr double kInputWeight = 0.25;

// A NaN or infinite timing would stick in the smoothed value forever.
bool usable(double value)
{
    return std::isfinite(value);
}

} // namespace

void PerformanceStats::recordFrame(double ms)
{
    if (!usable(ms))
        return;
    frameMs = smooth(frameMs, ms, kFrameWeight);
    if (frameMs > 0.001)
        fps = 1000.0 / frameMs;
}

void PerformanceStats::recordStroke(double ms, const QRect &dirty, int stamps)
{
    if (usable(ms))
        strokeMs = smooth(strokeMs, ms, kStrokeWeight);
    lastDirtyRect = dirty;
    // Added in 64 bits so the sum cannot overflow before it is capped.
    const qint64 total = qint64(strokeSamples) + qMax(stamps, 0);
    strokeSamples = qint32(qMin<qint64>(total, std::numeric_limits<qint32>::max()));
}

void PerformanceStats::recordInput(const TabletInputEvent &event)
{
    lastPressure = event.pressure;
    if (inputEvents < std::numeric_limits<qint32>::max())
        ++inputEvents;
    const qint64 t = event.timestampNs;
    const qint64 l = lastInputTimestampNs;
    // A rate needs two positive, rising timestamps: 5,000,000 ns apart gives 200 Hz. Otherwise the
    // old rate stays.
    if (0 < l && l < t) {
        const double rate = 1e9 / double(t - l);
        inputHz = smooth(inputHz, rate, kInputWeight);
    }
    lastInputTimestampNs = t;
}

PerformanceSnapshot PerformanceStats::snapshot() const
{
    PerformanceSnapshot result;
    result.fps = fps;
    result.frameMs = frameMs;
    result.strokeMs = strokeMs;
    result.inputHz = inputHz;
    result.lastPressure = lastPressure;
    result.inputEvents = inputEvents;
    result.strokeSamples = strokeSamples;
    result.lastDirtyRect = lastDirtyRect;
    return result;
}

void PerformanceStats::reset()
{
    *this = PerformanceStats();
}

double PerformanceStats::smooth(double previous, double sample, double weight)
{
    // Zero means no sample yet. From 10, a sample of 20 at weight 0.2 gives 12.
    if (previous <= 0.0)
        return sample;
    return sample * weight + previous * (1.0 - weight);
}
