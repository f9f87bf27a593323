#include "document/LayerFormat.h"

#include <atomic>

namespace {

// Read from the threads that decode project layers.
std::atomic<bool> conversionFails { false };

} // namespace

namespace LayerFormat {

QImage convert(const QImage &image)
{
    if (image.isNull() || image.format() == kFormat)
        return image;
    if (conversionFails.load(std::memory_order_relaxed))
        return QImage();
    return image.convertToFormat(kFormat);
}

QImage allocate(int width, int height)
{
    if (conversionFails.load(std::memory_order_relaxed))
        return QImage();
    return QImage(width, height, kFormat);
}

bool allocationRefusedForTesting()
{
    return conversionFails.load(std::memory_order_relaxed);
}

void setConversionFailsForTesting(bool fail)
{
    conversionFails.store(fail, std::memory_order_relaxed);
}

} // namespace LayerFormat
