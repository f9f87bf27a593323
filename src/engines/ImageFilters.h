#pragma once

#include <QImage>
#include <QRect>
#include <QRgb>

// The colour filters of the filter gallery. Both keep alpha as it is.
enum class ImageFilter : int {
    InvertColors = 0,
    Grayscale = 1,
};

// One straight-alpha pixel through the filter. Grayscale weighs the channels 11:16:5 out of
// 32 and truncates, so pure red, green and blue become 87, 127 and 39 and white stays white.
QRgb filteredPixel(QRgb pixel, ImageFilter filter);

// Filters the pixels of `area` (clipped to the image) in straight alpha and stores the result
// premultiplied in `out`; every pixel outside the area keeps its bytes. False, with `out`
// untouched, when the image is null or the clipped area is empty.
bool applyImageFilter(const QImage &image, const QRect &area, ImageFilter filter, QImage *out);
