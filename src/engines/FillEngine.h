#pragma once

#include <QColor>
#include <QImage>
#include <QList>
#include <QPoint>
#include <QRect>
#include <QRgb>

struct FillSettings
{
    int tolerance = 24;
    bool contiguous = true;
    bool sampleAllLayers = false;
    double opacity = 1.0;
};

struct FillRegion
{
    QRect bounds;
    QList<int> pixels; // y * width + x, in the order they were found
    bool outOfMemory = false;
};

struct FillResult
{
    QRect dirtyRect;
    int changedPixels = 0;
    // The image is left as it was when a copy could not be allocated.
    bool outOfMemory = false;
};

// Bucket fill in two stages, so the region may be matched on another image than the one painted.
class FillEngine final
{
public:
    static bool withinTolerance(QRgb a, QRgb b, int tolerance);
    // Top over bottom, both straight (not premultiplied) ARGB.
    static QRgb destinationOver(QRgb top, QRgb bottom);
    static FillRegion matchedRegion(
        const QImage &image, const QPoint &seed, const FillSettings &settings);
    static FillResult fillRegion(
        QImage &image, const FillRegion &region, const QColor &color, const FillSettings &settings);
    static FillResult floodFill(
        QImage &image, const QPoint &seed, const QColor &color, const FillSettings &settings);
};
