#include "engines/ImageFilters.h"

#include "document/LayerFormat.h"

#include <cstring>

QRgb filteredPixel(QRgb pixel, ImageFilter filter)
{
    const int red = qRed(pixel);
    const int green = qGreen(pixel);
    const int blue = qBlue(pixel);
    const int alpha = qAlpha(pixel);
    if (filter == ImageFilter::InvertColors)
        return qRgba(255 - red, 255 - green, 255 - blue, alpha);
    const int gray = (11 * red + 16 * green + 5 * blue) >> 5;
    return qRgba(gray, gray, gray, alpha);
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
    // Only the area goes through straight alpha, so a small selection on a big layer costs
    // the selection, and the bytes outside it are never rewritten.
    QImage work = source.copy(clipped).convertToFormat(QImage::Format_ARGB32);
    if (source.isNull() || result.isNull() || work.isNull())
        return false;
    result.setDotsPerMeterX(source.dotsPerMeterX());
    result.setDotsPerMeterY(source.dotsPerMeterY());
    for (int y = 0; y < result.height(); ++y)
        std::memcpy(
            result.scanLine(y), source.constScanLine(y), size_t(result.width()) * sizeof(QRgb));
    for (int y = 0; y < work.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(work.scanLine(y));
        for (int x = 0; x < work.width(); ++x)
            line[x] = filteredPixel(line[x], filter);
    }
    work.convertTo(QImage::Format_ARGB32_Premultiplied);
    const auto rowBytes = static_cast<size_t>(clipped.width()) * sizeof(QRgb);
    const auto offset = static_cast<size_t>(clipped.x()) * sizeof(QRgb);
    for (int y = 0; y < work.height(); ++y)
        std::memcpy(result.scanLine(clipped.y() + y) + offset, work.constScanLine(y), rowBytes);
    *out = result;
    return true;
}
