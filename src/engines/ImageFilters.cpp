#include "engines/ImageFilters.h"

#include "document/CanvasDocument.h"
#include "document/LayerFormat.h"
#include "document/ParallelRows.h"

#include <atomic>
#include <cstring>

namespace {

// Rows per band: small enough that both cores stay busy, large enough that a band's
// conversions cost little beside its pixels.
constexpr int kFilterBandRows = 64;

template<ImageFilter Filter> inline QRgb filtered(QRgb pixel)
{
    const int red = qRed(pixel);
    const int green = qGreen(pixel);
    const int blue = qBlue(pixel);
    const int alpha = qAlpha(pixel);
    if (Filter == ImageFilter::InvertColors)
        return qRgba(255 - red, 255 - green, 255 - blue, alpha);
    const int gray = (11 * red + 16 * green + 5 * blue) >> 5;
    return qRgba(gray, gray, gray, alpha);
}

// One filter to a whole row, so the compiler can run several pixels at once.
template<ImageFilter Filter> void filterLine(QRgb *line, int width)
{
    for (int x = 0; x < width; ++x)
        line[x] = filtered<Filter>(line[x]);
}

// The pixels of `area` (inside `source`, layer format) through the filter in straight alpha,
// written premultiplied into the same area of `result`. False when the band's copy cannot be
// allocated.
bool filterPart(const QImage &source, const QRect &area, ImageFilter filter, uchar *resultBits,
    qsizetype resultStride)
{
    const qsizetype stride = source.bytesPerLine();
    const auto offset = static_cast<size_t>(area.x()) * sizeof(QRgb);
    // A view, not a copy: the conversion below is what makes the band's own pixels.
    const QImage part(source.constScanLine(area.y()) + offset, area.width(), area.height(), stride,
        LayerFormat::kFormat);
    QImage work = part.convertToFormat(QImage::Format_ARGB32);
    if (work.isNull())
        return false;
    const int width = work.width();
    for (int y = 0; y < work.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(work.scanLine(y));
        if (filter == ImageFilter::InvertColors)
            filterLine<ImageFilter::InvertColors>(line, width);
        else
            filterLine<ImageFilter::Grayscale>(line, width);
    }
    work.convertTo(QImage::Format_ARGB32_Premultiplied);
    if (work.isNull())
        return false;
    const auto rowBytes = static_cast<size_t>(area.width()) * sizeof(QRgb);
    for (int y = 0; y < work.height(); ++y)
        std::memcpy(
            resultBits + (area.y() + y) * resultStride + offset, work.constScanLine(y), rowBytes);
    return true;
}

} // namespace

QRgb filteredPixel(QRgb pixel, ImageFilter filter)
{
    return filter == ImageFilter::InvertColors ? filtered<ImageFilter::InvertColors>(pixel)
                                               : filtered<ImageFilter::Grayscale>(pixel);
}

bool applyImageFilter(const QImage &image, const QRect &area, ImageFilter filter, QImage *out)
{
    if (!out || image.isNull())
        return false;
    const QRect clipped = area.intersected(image.rect());
    if (clipped.isEmpty())
        return false;
    const QImage source = image.convertToFormat(LayerFormat::kFormat);
    // The result is a copy of its own, taken where a refused allocation can be seen: writing
    // into pixels shared with the layer would copy them silently, or fail on a null row.
    QImage result = LayerFormat::allocate(image.width(), image.height());
    if (source.isNull() || result.isNull())
        return false;
    result.setDotsPerMeterX(source.dotsPerMeterX());
    result.setDotsPerMeterY(source.dotsPerMeterY());
    uchar *bits = result.bits();
    const qsizetype stride = result.bytesPerLine();
    const auto rowBytes = static_cast<size_t>(result.width()) * sizeof(QRgb);
    std::atomic<bool> failed { false };
    // Every pixel's result depends on that pixel alone, so bands filtered side by side give
    // what one pass gives. Only the area goes through straight alpha; the bytes outside it are
    // copied as they are.
    forEachRowBand(result.height(), kFilterBandRows, [&](int first, int end) {
        for (int y = first; y < end; ++y)
            std::memcpy(bits + y * stride, source.constScanLine(y), rowBytes);
        const QRect band = clipped & QRect(0, first, result.width(), end - first);
        if (!band.isEmpty() && !filterPart(source, band, filter, bits, stride))
            failed = true;
    });
    if (failed)
        return false;
    *out = result;
    return true;
}

bool filterActiveLayer(CanvasDocument &document, const QRect &area, ImageFilter filter)
{
    const Layer *layer = std::as_const(document).activeLayer();
    if (!layer)
        return false;
    const QRect clipped = area.intersected(layer->image.rect());
    QImage filtered;
    if (!applyImageFilter(layer->image, clipped, filter, &filtered))
        return false;
    // Declared as a change inside the area, so the composites keep everything else, the
    // composite of the layers below included.
    QImage *image = document.activeImageForRect(clipped);
    *image = filtered;
    document.markRectChanged(clipped);
    return true;
}
