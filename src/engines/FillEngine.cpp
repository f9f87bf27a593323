#include "engines/FillEngine.h"

#include "document/LayerFormat.h"

#include <QVector>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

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

// Region pixels are int indices; an image with more pixels cannot be described by them.
bool indexable(const QImage &image)
{
    return qint64(image.width()) * image.height() <= std::numeric_limits<int>::max();
}

// Null when the copy cannot be allocated.
QImage convertedCopy(const QImage &image, QImage::Format format)
{
    if (LayerFormat::allocationRefusedForTesting())
        return QImage();
    return image.convertToFormat(format);
}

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

FillRegion FillEngine::matchedRegion(
    const QImage &image, const QPoint &seed, const FillSettings &settings)
{
    FillRegion region;
    if (image.isNull() || !image.rect().contains(seed) || !indexable(image))
        return region;
    const QImage source = convertedCopy(image, QImage::Format_ARGB32);
    if (source.isNull()) {
        region.outOfMemory = true;
        return region;
    }
    const int width = source.width();
    const int height = source.height();
    const QRgb reference = source.pixel(seed);
    const int tolerance = std::clamp(settings.tolerance, 0, 255);
    PixelBounds bounds;
    auto pixelAt
        = [&](int x, int y) { return reinterpret_cast<const QRgb *>(source.constScanLine(y))[x]; };

    if (settings.contiguous) {
        // One visit per pixel: a pixel enters the queue only once, when first marked visited.
        // The queue holds points, so no division is needed to find a pixel's neighbours.
        QVector<uchar> visited(qsizetype(width) * height, 0);
        QVector<QPoint> queue;
        queue.reserve(1024);
        queue.append(seed);
        visited[seed.y() * width + seed.x()] = 1;
        auto consider = [&](int x, int y) {
            uchar &mark = visited[y * width + x];
            if (!mark) {
                mark = 1;
                queue.append(QPoint(x, y));
            }
        };
        for (qsizetype head = 0; head < queue.size(); ++head) {
            const int x = queue[head].x();
            const int y = queue[head].y();
            if (!withinTolerance(pixelAt(x, y), reference, tolerance))
                continue;
            region.pixels.append(y * width + x);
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

namespace {

// The region as a mask over the image: InRegion | Visited for its pixels, 0 elsewhere, with
// the first and last of its indices.
struct RegionMask
{
    QVector<uchar> mask;
    int firstIndex = std::numeric_limits<int>::max();
    int lastIndex = -1;

    void add(int index)
    {
        mask[index] = InRegion | Visited;
        firstIndex = std::min(firstIndex, index);
        lastIndex = std::max(lastIndex, index);
    }
};

// Fills the masked region of `work` (straight ARGB32, a copy of the image) and underpaints its
// fringe, then hands the result to `image` when anything changed. Each pixel outside the
// region is read at most once, when the fringe pass first visits it and before anything
// writes it, so the work copy also serves as the unchanged original.
FillResult fillMasked(QImage &image, QImage &work, RegionMask &region, QRgb fill)
{
    FillResult result;
    const int width = work.width();
    const int height = work.height();
    // Rows of a 32-bit image are already 4-byte aligned, so the pixels are one flat array.
    QRgb *pixels = reinterpret_cast<QRgb *>(work.bits());
    QVector<uchar> &mask = region.mask;
    PixelBounds dirty;
    auto write = [&](int x, int y, QRgb value) {
        pixels[y * width + x] = value;
        dirty.add(x, y);
        ++result.changedPixels;
    };
    if (region.lastIndex < 0)
        return result;
    // The rows are walked in memory order rather than in the order the pixels were found:
    // each pixel's outcome depends only on its own mask bits and original value.
    const int firstRow = region.firstIndex / width;
    const int lastRow = region.lastIndex / width;
    for (int y = firstRow; y <= lastRow; ++y) {
        for (int x = 0; x < width; ++x) {
            if ((mask[y * width + x] & InRegion) && pixels[y * width + x] != fill)
                write(x, y, fill);
        }
    }
    // Underpaint the soft fringe: region pixels are depth 0, fringe pixels found from them
    // depth 1, their fringe neighbours depth 2, which is not expanded further.
    struct FringePixel
    {
        int x;
        int y;
        int depth;
    };
    QVector<FringePixel> fringe;
    auto expand = [&](int x, int y, int depth) {
        for (int ny = std::max(y - 1, 0); ny <= std::min(y + 1, height - 1); ++ny) {
            for (int nx = std::max(x - 1, 0); nx <= std::min(x + 1, width - 1); ++nx) {
                uchar &mark = mask[ny * width + nx];
                if (mark & Visited)
                    continue;
                mark |= Visited;
                const QRgb old = pixels[ny * width + nx];
                if (!isSemiTransparent(old))
                    continue;
                const QRgb value = FillEngine::destinationOver(old, fill);
                if (value != old) {
                    write(nx, ny, value);
                    fringe.append({ nx, ny, depth + 1 });
                }
            }
        }
    };
    for (int y = firstRow; y <= lastRow; ++y) {
        for (int x = 0; x < width; ++x) {
            const int index = y * width + x;
            if (!(mask[index] & InRegion))
                continue;
            // Most region pixels lie inside it, with nothing left to visit around them.
            if (x > 0 && y > 0 && x + 1 < width && y + 1 < height) {
                const uchar *above = &mask[index - width];
                const uchar *row = &mask[index];
                const uchar *below = &mask[index + width];
                if (above[-1] & above[0] & above[1] & row[-1] & row[1] & below[-1] & below[0]
                    & below[1] & Visited)
                    continue;
            }
            expand(x, y, 0);
        }
    }
    for (qsizetype head = 0; head < fringe.size(); ++head) {
        const FringePixel entry = fringe[head];
        if (entry.depth < 2)
            expand(entry.x, entry.y, entry.depth);
    }

    if (result.changedPixels == 0)
        return result;
    const QImage filled = work.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    if (filled.isNull())
        return FillResult { QRect(), 0, true };
    image = filled;
    result.dirtyRect = dirty.rect();
    return result;
}

// The pixels within tolerance of the seed's and connected to it through its four neighbours,
// found a row span at a time: each span is widened left and right as far as it matches, and
// the rows above and below are searched only under it. No pixel is tested more than a few
// times and no queue entry is kept per pixel.
void matchSpans(const QImage &source, const QPoint &seed, int tolerance, RegionMask &region)
{
    const int width = source.width();
    const int height = source.height();
    const QRgb reference = source.pixel(seed);
    auto line = [&](int y) { return reinterpret_cast<const QRgb *>(source.constScanLine(y)); };
    auto open = [&](int x, int y, const QRgb *row) {
        return !(region.mask[y * width + x] & InRegion)
            && FillEngine::withinTolerance(row[x], reference, tolerance);
    };
    QVector<QPoint> seeds;
    seeds.append(seed);
    while (!seeds.isEmpty()) {
        const QPoint at = seeds.takeLast();
        const QRgb *row = line(at.y());
        if (!open(at.x(), at.y(), row))
            continue;
        int left = at.x();
        int right = at.x();
        while (left > 0 && open(left - 1, at.y(), row))
            --left;
        while (right + 1 < width && open(right + 1, at.y(), row))
            ++right;
        for (int x = left; x <= right; ++x)
            region.add(at.y() * width + x);
        for (const int y : { at.y() - 1, at.y() + 1 }) {
            if (y < 0 || y >= height)
                continue;
            const QRgb *next = line(y);
            bool inRun = false;
            for (int x = left; x <= right; ++x) {
                const bool matches = open(x, y, next);
                if (matches && !inRun)
                    seeds.append(QPoint(x, y));
                inRun = matches;
            }
        }
    }
}

} // namespace

FillResult FillEngine::fillRegion(
    QImage &image, const FillRegion &region, const QColor &color, const FillSettings &settings)
{
    FillResult result;
    result.outOfMemory = region.outOfMemory;
    if (image.isNull() || !indexable(image) || !color.isValid() || region.pixels.isEmpty()
        || !region.bounds.isValid())
        return result;
    QImage work = convertedCopy(image, QImage::Format_ARGB32);
    if (work.isNull()) {
        result.outOfMemory = true;
        return result;
    }
    const int pixelCount = work.width() * work.height();
    RegionMask mask;
    mask.mask = QVector<uchar>(pixelCount, 0);
    for (const int index : region.pixels) {
        if (index >= 0 && index < pixelCount)
            mask.add(index);
    }
    return fillMasked(image, work, mask, fillValue(color, settings));
}

// The same pixels as fillRegion of matchedRegion, without listing the region pixel by pixel:
// the match marks its mask directly, and the copy it matched on becomes the work copy.
FillResult FillEngine::floodFill(
    QImage &image, const QPoint &seed, const QColor &color, const FillSettings &settings)
{
    if (image.isNull() || !image.rect().contains(seed) || !indexable(image) || !color.isValid())
        return {};
    QImage work = convertedCopy(image, QImage::Format_ARGB32);
    if (work.isNull())
        return FillResult { QRect(), 0, true };
    const int width = work.width();
    const int tolerance = std::clamp(settings.tolerance, 0, 255);
    RegionMask region;
    region.mask = QVector<uchar>(qsizetype(width) * work.height(), 0);
    if (settings.contiguous) {
        matchSpans(work, seed, tolerance, region);
    } else {
        const QRgb reference = work.pixel(seed);
        for (int y = 0; y < work.height(); ++y) {
            const QRgb *line = reinterpret_cast<const QRgb *>(work.constScanLine(y));
            for (int x = 0; x < width; ++x) {
                if (withinTolerance(line[x], reference, tolerance))
                    region.add(y * width + x);
            }
        }
    }
    return fillMasked(image, work, region, fillValue(color, settings));
}
