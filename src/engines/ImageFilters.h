#pragma once

#include <QImage>
#include <QRect>
#include <QRgb>

class CanvasDocument;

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
// untouched, when the image is null, the clipped area is empty or memory runs out.
bool applyImageFilter(const QImage &image, const QRect &area, ImageFilter filter, QImage *out);

// The same on the document's active layer, which takes the result; the document learns that
// only `area` changed and is marked modified. False, with nothing changed, where
// applyImageFilter refuses or there is no active layer. Recording the edit is the caller's.
bool filterActiveLayer(CanvasDocument &document, const QRect &area, ImageFilter filter);
