#include "engines/FillEngine.h"

#include <QVector>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <utility>

namespace {

// Grows to the bounding rectangle of the pixels added, without a QRect union per pixel.
class PixelBounds
{
public:
    void add(int x, int y)
    {
        m_left = std::min(m_left, x);
        m_top = std::min(m_top, y);
        m_right = std::max(m_right, x);
        m_bottom = std::max(m_bottom, y);
    }
    QRect rect() const
    {
        if (m_right < m_left)
            return {};
        return QRect(QPoint(m_left, m_top), QPoint(m_right, m_bottom));
    }

private:
    int m_left = std::numeric_limits<int>::max();
    int m_top = std::numeric_limits<int>::max();
    int m_right = std::numeric_limits<int>::min();
    int m_bottom = std::numeric_limits<int>::min();
};

int roundedChannel(double value)
{
    return std::clamp(int(std::lround(value)), 0, 255);
}

QRgb fillValue(const QColor &color, const FillSettings &settings)
{
    double opacity = settings.opacity;
    opacity = std::isnan(opacity) ? 0.0 : std::clamp(opacity, 0.0, 1.0);
    QColor value = color;
    value.setAlphaF(color.alphaF() * opacity);
    return value.rgba();
}

enum MaskBits : uchar { InRegion = 1, Visited = 2 };

bool isSemiTransparent(QRgb pixel)
{
    const int alpha = qAlpha(pixel);
    return alpha >= 1 && alpha <= 254;
}

} // namespace

bool FillEngine::withinTolerance(QRgb a, QRgb b, int tolerance)
{
    const int limit = std::clamp(tolerance, 0, 255);
    return std::abs(qRed(a) - qRed(b)) <= limit && std::abs(qGreen(a) - qGreen(b)) <= limit
            && std::abs(qBlue(a) - qBlue(b)) <= limit && std::abs(qAlpha(a) - qAlpha(b)) <= limit;
}

QRgb FillEngine::destinationOver(QRgb top, QRgb bottom)
{
    const double at = qAlpha(top) / 255.0;
    const double ab = qAlpha(bottom) / 255.0;
    const double a = at + ab * (1.0 - at);
    if (a <= 0.0)
        return qRgba(0, 0, 0, 0);
    const double bottomWeight = ab * (1.0 - at);
    auto channel = [&](int t, int b) { return roundedChannel((b * bottomWeight + t * at) / a); };
    return qRgba(channel(qRed(top), qRed(bottom)), channel(qGreen(top), qGreen(bottom)),
                 channel(qBlue(top), qBlue(bottom)), roundedChannel(255.0 * a));
}

FillRegion FillEngine::matchedRegion(const QImage &image, const QPoint &seed,
                                     const FillSettings &settings)
{
    FillRegion region;
    if (image.isNull() || !image.rect().contains(seed))
        return region;
    const QImage source = image.convertToFormat(QImage::Format_ARGB32);
    if (source.isNull())
        return region;
    const int width = source.width();
    const int height = source.height();
    const QRgb reference = source.pixel(seed);
    const int tolerance = std::clamp(settings.tolerance, 0, 255);
    PixelBounds bounds;
    auto pixelAt = [&](int x, int y) {
        return reinterpret_cast<const QRgb *>(source.constScanLine(y))[x];
    };

    if (settings.contiguous) {
        // One visit per pixel: a pixel enters the queue only once, when first marked visited.
        QVector<uchar> visited(qsizetype(width) * height, 0);
        QVector<int> queue;
        queue.reserve(1024);
        const int seedIndex = seed.y() * width + seed.x();
        queue.append(seedIndex);
        visited[seedIndex] = 1;
        auto consider = [&](int x, int y) {
            const int index = y * width + x;
            if (!visited[index]) {
                visited[index] = 1;
                queue.append(index);
            }
        };
        for (qsizetype head = 0; head < queue.size(); ++head) {
            const int index = queue[head];
            const int x = index % width;
            const int y = index / width;
            if (!withinTolerance(pixelAt(x, y), reference, tolerance))
                continue;
            region.pixels.append(index);
            bounds.add(x, y);
            if (x + 1 < width)
                consider(x + 1, y);
            if (x > 0)
                consider(x - 1, y);
            if (y + 1 < height)
                consider(x, y + 1);
            if (y > 0)
                consider(x, y - 1);
        }
    } else {
        for (int y = 0; y < height; ++y) {
            const QRgb *line = reinterpret_cast<const QRgb *>(source.constScanLine(y));
            for (int x = 0; x < width; ++x) {
                if (withinTolerance(line[x], reference, tolerance)) {
                    region.pixels.append(y * width + x);
                    bounds.add(x, y);
                }
            }
        }
    }
    region.bounds = bounds.rect();
    return region;
}

FillResult FillEngine::fillRegion(QImage &image, const FillRegion &region, const QColor &color,
                                  const FillSettings &settings)
{
    FillResult result;
    if (image.isNull() || !color.isValid() || region.pixels.isEmpty() || !region.bounds.isValid())
        return result;
    const QImage before = image.convertToFormat(QImage::Format_ARGB32);
    if (before.isNull())
        return result;
    QImage work = before.copy();
    const int width = work.width();
    const int height = work.height();
    const int pixelCount = width * height;
    const QRgb fill = fillValue(color, settings);
    const QRgb *beforePixels = reinterpret_cast<const QRgb *>(before.constBits());
    // Rows of a 32-bit image are already 4-byte aligned, so the pixels are one flat array.
    QRgb *workPixels = reinterpret_cast<QRgb *>(work.bits());
    PixelBounds dirty;
    auto write = [&](int index, QRgb value) {
        workPixels[index] = value;
        dirty.add(index % width, index / width);
        ++result.changedPixels;
    };

    QVector<uchar> mask(pixelCount, 0);
    for (const int index : region.pixels) {
        if (index >= 0 && index < pixelCount)
            mask[index] = InRegion | Visited;
    }
    for (const int index : region.pixels) {
        if (index >= 0 && index < pixelCount && workPixels[index] != fill)
            write(index, fill);
    }

    // Underpaint the soft fringe: region pixels are depth 0, fringe pixels found from them
    // depth 1, their fringe neighbours depth 2, which is not expanded further.
    QVector<std::pair<int, int>> fringe;
    auto expand = [&](int index, int depth) {
        const int x = index % width;
        const int y = index / width;
        for (int ny = y - 1; ny <= y + 1; ++ny) {
            for (int nx = x - 1; nx <= x + 1; ++nx) {
                if (nx < 0 || ny < 0 || nx >= width || ny >= height)
                    continue;
                const int neighbour = ny * width + nx;
                if (mask[neighbour] & Visited)
                    continue;
                mask[neighbour] |= Visited;
                const QRgb old = beforePixels[neighbour];
                if (!isSemiTransparent(old))
                    continue;
                const QRgb value = destinationOver(old, fill);
                if (value != workPixels[neighbour]) {
                    write(neighbour, value);
                    fringe.append({ neighbour, depth + 1 });
                }
            }
        }
    };
    for (const int index : region.pixels) {
        if (index >= 0 && index < pixelCount)
            expand(index, 0);
    }
    for (qsizetype head = 0; head < fringe.size(); ++head) {
        if (fringe[head].second < 2)
            expand(fringe[head].first, fringe[head].second);
    }

    result.dirtyRect = dirty.rect();
    if (result.changedPixels > 0)
        image = work.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    return result;
}

FillResult FillEngine::floodFill(QImage &image, const QPoint &seed, const QColor &color,
                                 const FillSettings &settings)
{
    if (image.isNull() || !image.rect().contains(seed))
        return {};
    return fillRegion(image, matchedRegion(image, seed, settings), color, settings);
}
