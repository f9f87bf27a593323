#include "engines/FillEngine.h"

#include "document/LayerFormat.h"
#include "document/ParallelRows.h"

#include <QColorSpace>
#include <QVector>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <utility>
#include <vector>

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
    void add(const PixelBounds &other)
    {
        if (other.m_right < other.m_left)
            return;
        add(other.m_left, other.m_top);
        add(other.m_right, other.m_bottom);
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

// Rows per band where rows are matched or filled side by side.
constexpr int kFillBandRows = 64;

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

// The tolerance test against one colour, its channels taken apart once; the same answers as
// FillEngine::withinTolerance with that colour and the tolerance clamped.
class ToleranceMatch
{
public:
    ToleranceMatch(QRgb reference, int tolerance)
        : m_reference(reference)
        , m_red(qRed(reference))
        , m_green(qGreen(reference))
        , m_blue(qBlue(reference))
        , m_alpha(qAlpha(reference))
        , m_limit(std::clamp(tolerance, 0, 255))
    {
    }
    bool operator()(QRgb pixel) const
    {
        return pixel == m_reference
            || (std::abs(qRed(pixel) - m_red) <= m_limit
                && std::abs(qGreen(pixel) - m_green) <= m_limit
                && std::abs(qBlue(pixel) - m_blue) <= m_limit
                && std::abs(qAlpha(pixel) - m_alpha) <= m_limit);
    }

private:
    QRgb m_reference;
    int m_red;
    int m_green;
    int m_blue;
    int m_alpha;
    int m_limit;
};

// Eight mask bytes at once, for skipping runs of them.
quint64 maskWord(const uchar *at)
{
    quint64 word;
    std::memcpy(&word, at, sizeof(word));
    return word;
}

constexpr quint64 kInRegionInEveryByte = 0x0101010101010101ull;
constexpr quint64 kVisitedInEveryByte = 0x0202020202020202ull;

// The straight ARGB of a premultiplied pixel, exactly as the toolkit's conversion gives it:
// its vector code rounds some values differently from qUnpremultiply, so the table is filled
// by that conversion itself, once.
class Straighten
{
public:
    Straighten()
        : m_table(table().data())
    {
    }
    QRgb operator()(QRgb pixel) const
    {
        const uint alpha = qAlpha(pixel);
        if (alpha == 255)
            return pixel;
        const uchar *row = m_table + (alpha << 8);
        return qRgba(row[qRed(pixel)], row[qGreen(pixel)], row[qBlue(pixel)], int(alpha));
    }

private:
    static const std::vector<uchar> &table()
    {
        static const std::vector<uchar> values = [] {
            QImage premultiplied(256, 256, QImage::Format_ARGB32_Premultiplied);
            for (int alpha = 0; alpha < 256; ++alpha) {
                auto *line = reinterpret_cast<QRgb *>(premultiplied.scanLine(alpha));
                for (int channel = 0; channel < 256; ++channel)
                    line[channel] = qRgba(channel, channel, channel, alpha);
            }
            const QImage straight = premultiplied.convertToFormat(QImage::Format_ARGB32);
            std::vector<uchar> channels(size_t(256) * 256);
            for (int alpha = 0; alpha < 256; ++alpha) {
                const auto *line = reinterpret_cast<const QRgb *>(straight.constScanLine(alpha));
                for (int channel = 0; channel < 256; ++channel)
                    channels[size_t(alpha) * 256 + size_t(channel)] = uchar(qRed(line[channel]));
            }
            return channels;
        }();
        return values;
    }

    const uchar *m_table;
};

// Pixels stored as they are: the work copy is straight already.
struct AsStored
{
    QRgb operator()(QRgb pixel) const { return pixel; }
};

// Straight values stored premultiplied, as the toolkit's conversion stores them.
struct Premultiply
{
    QRgb operator()(QRgb pixel) const { return qPremultiply(pixel); }
};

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

// Fills the masked region and underpaints its fringe: reads `source`, whose pixels `straight`
// gives in straight ARGB, and writes `target`, which takes straight values through `store`.
// `target` starts as a copy of `source` or is the very same pixels: each pixel outside the
// region is read at most once, when the fringe pass first visits it and before anything
// writes it, so a straight work copy also serves as the unchanged original.
template<typename Read, typename Write>
FillResult fillPixels(const QRgb *source, QRgb *target, const QSize &size, RegionMask &region,
    QRgb fill, Read straight, Write store)
{
    FillResult result;
    const int width = size.width();
    const int height = size.height();
    QVector<uchar> &mask = region.mask;
    PixelBounds dirty;
    auto write = [&](int x, int y, QRgb value) {
        target[y * width + x] = store(value);
        dirty.add(x, y);
        ++result.changedPixels;
    };
    if (region.lastIndex < 0)
        return result;
    const QRgb storedFill = store(fill);
    // The rows are walked in memory order rather than in the order the pixels were found:
    // each pixel's outcome depends only on its own mask bits and original value, so row bands
    // run side by side, each counting its own changes.
    const int firstRow = region.firstIndex / width;
    const int lastRow = region.lastIndex / width;
    struct BandResult
    {
        int changed = 0;
        PixelBounds dirty;
    };
    const int bandCount = (lastRow - firstRow + kFillBandRows) / kFillBandRows;
    std::vector<BandResult> bands(size_t(std::max(bandCount, 1)));
    const uchar *maskBits = mask.constData();
    forEachRowBand(lastRow - firstRow + 1, kFillBandRows, [&](int first, int end) {
        BandResult &band = bands[size_t(first / kFillBandRows)];
        for (int y = firstRow + first; y < firstRow + end; ++y) {
            const uchar *maskRow = maskBits + qsizetype(y) * width;
            const QRgb *from = source + qsizetype(y) * width;
            QRgb *row = target + qsizetype(y) * width;
            int firstChanged = -1;
            int lastChanged = -1;
            int x = 0;
            while (x < width) {
                if (x + 8 <= width && (maskWord(maskRow + x) & kInRegionInEveryByte) == 0) {
                    x += 8;
                    continue;
                }
                if ((maskRow[x] & InRegion) && straight(from[x]) != fill) {
                    row[x] = storedFill;
                    if (firstChanged < 0)
                        firstChanged = x;
                    lastChanged = x;
                    ++band.changed;
                }
                ++x;
            }
            if (firstChanged >= 0) {
                band.dirty.add(firstChanged, y);
                band.dirty.add(lastChanged, y);
            }
        }
    });
    for (const BandResult &band : bands) {
        result.changedPixels += band.changed;
        dirty.add(band.dirty);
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
                const QRgb old = straight(source[ny * width + nx]);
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
        const bool innerRow = y > 0 && y + 1 < height;
        for (int x = 0; x < width; ++x) {
            const int index = y * width + x;
            // Eight pixels at a time are passed over when none of them is in the region, or
            // when every neighbour of each is visited already: most region pixels lie inside
            // it, with nothing left to visit around them.
            if (x + 8 <= width && (maskWord(&mask[index]) & kInRegionInEveryByte) == 0) {
                x += 7;
                continue;
            }
            if (innerRow && x > 0 && x + 9 <= width) {
                const uchar *above = &mask[index - width];
                const uchar *row = &mask[index];
                const uchar *below = &mask[index + width];
                const quint64 around = maskWord(above - 1) & maskWord(above) & maskWord(above + 1)
                    & maskWord(row - 1) & maskWord(row + 1) & maskWord(below - 1) & maskWord(below)
                    & maskWord(below + 1);
                if ((around & kVisitedInEveryByte) == kVisitedInEveryByte) {
                    x += 7;
                    continue;
                }
            }
            if (!(mask[index] & InRegion))
                continue;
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

    result.dirtyRect = dirty.rect();
    return result;
}

// The fill on a straight work copy of an image in another format; the image becomes the work
// converted to premultiplied when anything changed.
FillResult fillWorkCopy(QImage &image, QImage &work, RegionMask &region, QRgb fill)
{
    QRgb *pixels = reinterpret_cast<QRgb *>(work.bits());
    FillResult result
        = fillPixels(pixels, pixels, work.size(), region, fill, AsStored(), AsStored());
    if (result.changedPixels == 0)
        return result;
    const QImage filled = work.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    if (filled.isNull())
        return FillResult { QRect(), 0, true };
    image = filled;
    return result;
}

// A copy of the image's pixels and properties, its rows copied side by side; null when it
// cannot be allocated.
QImage parallelCopy(const QImage &image)
{
    QImage copy = LayerFormat::allocate(image.width(), image.height());
    if (copy.isNull())
        return copy;
    copy.setDotsPerMeterX(image.dotsPerMeterX());
    copy.setDotsPerMeterY(image.dotsPerMeterY());
    copy.setOffset(image.offset());
    copy.setColorSpace(image.colorSpace());
    for (const QString &key : image.textKeys())
        copy.setText(key, image.text(key));
    uchar *bits = copy.bits();
    const qsizetype stride = copy.bytesPerLine();
    const size_t rowBytes = size_t(image.width()) * sizeof(QRgb);
    forEachRowBand(image.height(), kFillBandRows, [&](int first, int end) {
        for (int y = first; y < end; ++y)
            std::memcpy(bits + y * stride, image.constScanLine(y), rowBytes);
    });
    return copy;
}

// The fill of a premultiplied layer image without converting it: its pixels are read
// straight through the conversion's own table and the changed ones stored premultiplied the
// way the conversion stores them. Premultiplying a straight conversion gives back every
// premultiplied value, so the pixels left alone are the ones a round trip would give.
FillResult fillPremultiplied(QImage &image, RegionMask &region, QRgb fill)
{
    QImage target = parallelCopy(image);
    if (target.isNull())
        return FillResult { QRect(), 0, true };
    const FillResult result = fillPixels(reinterpret_cast<const QRgb *>(image.constBits()),
        reinterpret_cast<QRgb *>(target.bits()), image.size(), region, fill, Straighten(),
        Premultiply());
    if (result.changedPixels > 0)
        image = target;
    return result;
}

// The pixels within tolerance of the seed's and connected to it through its four neighbours,
// found a row span at a time: each span is widened left and right as far as it matches, and
// the rows above and below are searched only under it. No pixel is tested more than a few
// times and no queue entry is kept per pixel.
// `straight` gives the straight ARGB of a pixel of `source`.
template<typename Read>
void matchSpans(
    const QImage &source, const QPoint &seed, int tolerance, RegionMask &region, Read straight)
{
    const int width = source.width();
    const int height = source.height();
    auto line = [&](int y) { return reinterpret_cast<const QRgb *>(source.constScanLine(y)); };
    const QRgb seedPixel = line(seed.y())[seed.x()];
    const ToleranceMatch matchesSeed(straight(seedPixel), tolerance);
    uchar *mask = region.mask.data();
    auto open = [&](int x, int y, const QRgb *row) {
        return !(mask[qsizetype(y) * width + x] & InRegion)
            && (row[x] == seedPixel || matchesSeed(straight(row[x])));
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
        const int start = at.y() * width;
        std::memset(mask + start + left, InRegion | Visited, size_t(right - left + 1));
        region.firstIndex = std::min(region.firstIndex, start + left);
        region.lastIndex = std::max(region.lastIndex, start + right);
        for (const int y : { at.y() - 1, at.y() + 1 }) {
            if (y < 0 || y >= height)
                continue;
            const QRgb *next = line(y);
            const uchar *nextMask = mask + qsizetype(y) * width;
            bool inRun = false;
            for (int x = left; x <= right; ++x) {
                // Runs already in the region, such as the span this one was found from, are
                // passed over eight pixels at a time.
                if (x + 8 <= right + 1
                    && (maskWord(nextMask + x) & kInRegionInEveryByte) == kInRegionInEveryByte) {
                    inRun = false;
                    x += 7;
                    continue;
                }
                const bool matches = open(x, y, next);
                if (matches && !inRun)
                    seeds.append(QPoint(x, y));
                inRun = matches;
            }
        }
    }
}

// Every pixel of the image within tolerance, rows in bands side by side: each pixel's answer
// is its own, and each band marks only its own rows.
template<typename Read>
void matchEverywhere(
    const QImage &source, const QPoint &seed, int tolerance, RegionMask &region, Read straight)
{
    const QRgb seedPixel = reinterpret_cast<const QRgb *>(source.constScanLine(seed.y()))[seed.x()];
    const ToleranceMatch matchesSeed(straight(seedPixel), tolerance);
    const int width = source.width();
    const int height = source.height();
    const int bandCount = (height + kFillBandRows - 1) / kFillBandRows;
    std::vector<std::pair<int, int>> found(size_t(bandCount), { -1, -1 });
    uchar *maskBits = region.mask.data();
    forEachRowBand(height, kFillBandRows, [&](int first, int end) {
        std::pair<int, int> &range = found[size_t(first / kFillBandRows)];
        for (int y = first; y < end; ++y) {
            const QRgb *line = reinterpret_cast<const QRgb *>(source.constScanLine(y));
            uchar *maskRow = maskBits + qsizetype(y) * width;
            for (int x = 0; x < width; ++x) {
                if (line[x] != seedPixel && !matchesSeed(straight(line[x])))
                    continue;
                maskRow[x] = InRegion | Visited;
                if (range.first < 0)
                    range.first = y * width + x;
                range.second = y * width + x;
            }
        }
    });
    for (const auto &[first, last] : found) {
        if (first < 0)
            continue;
        region.firstIndex = std::min(region.firstIndex, first);
        region.lastIndex = std::max(region.lastIndex, last);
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
    const bool premultiplied = image.format() == LayerFormat::kFormat;
    QImage work = premultiplied ? QImage() : convertedCopy(image, QImage::Format_ARGB32);
    if (!premultiplied && work.isNull()) {
        result.outOfMemory = true;
        return result;
    }
    const int pixelCount = image.width() * image.height();
    RegionMask mask;
    mask.mask = QVector<uchar>(pixelCount, 0);
    for (const int index : region.pixels) {
        if (index >= 0 && index < pixelCount)
            mask.add(index);
    }
    const QRgb fill = fillValue(color, settings);
    return premultiplied ? fillPremultiplied(image, mask, fill)
                         : fillWorkCopy(image, work, mask, fill);
}

// The same pixels as fillRegion of matchedRegion, without listing the region pixel by pixel:
// the match marks its mask directly. A layer image is matched and filled where it is; an
// image in any other format through a straight work copy, which the match reads as well.
FillResult FillEngine::floodFill(
    QImage &image, const QPoint &seed, const QColor &color, const FillSettings &settings)
{
    if (image.isNull() || !image.rect().contains(seed) || !indexable(image) || !color.isValid())
        return {};
    const bool premultiplied = image.format() == LayerFormat::kFormat;
    QImage work = premultiplied ? QImage() : convertedCopy(image, QImage::Format_ARGB32);
    if (!premultiplied && work.isNull())
        return FillResult { QRect(), 0, true };
    const int tolerance = std::clamp(settings.tolerance, 0, 255);
    RegionMask region;
    region.mask = QVector<uchar>(qsizetype(image.width()) * image.height(), 0);
    const QRgb fill = fillValue(color, settings);
    if (premultiplied) {
        if (settings.contiguous)
            matchSpans(image, seed, tolerance, region, Straighten());
        else
            matchEverywhere(image, seed, tolerance, region, Straighten());
        return fillPremultiplied(image, region, fill);
    }
    if (settings.contiguous)
        matchSpans(work, seed, tolerance, region, AsStored());
    else
        matchEverywhere(work, seed, tolerance, region, AsStored());
    return fillWorkCopy(image, work, region, fill);
}
