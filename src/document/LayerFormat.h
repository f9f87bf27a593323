#pragma once

#include <QImage>

// Every layer holds premultiplied ARGB32 pixels; images from outside are converted on the
// way in. The conversion allocates a full copy, so it is the step that runs out of memory
// when a large image arrives.
namespace LayerFormat {

constexpr QImage::Format kFormat = QImage::Format_ARGB32_Premultiplied;

// The image in the layer format; null when the image is null or the copy cannot be
// allocated.
QImage convert(const QImage &image);

// A new image in the layer format, uninitialised; null when the allocation is refused.
QImage allocate(int width, int height);

// While on, convert() fails for every image that needs a copy and allocate() for every
// image, the way they fail when the allocation is refused, and allocationRefusedForTesting()
// answers true to the coders that stand in for the toolkit's own failing allocations; lets
// tests reach the refusals without exhausting memory.
void setConversionFailsForTesting(bool fail);
bool allocationRefusedForTesting();

} // namespace LayerFormat
