#include "document/LayerFormat.h"

#include <atomic>

namespace {

// Read from the threads that decode project layers.
std::atomic<bool> conversionFails { false };
std::atomic<qint64> allocationLimit { -1 };

bool refused(qint64 width, qint64 height)
{
    if (conversionFails.load(std::memory_order_relaxed))
        return true;
    const qint64 limit = allocationLimit.load(std::memory_order_relaxed);
    return limit >= 0 && width * height * 4 > limit;
}

} // namespace

namespace LayerFormat {

QImage convert(const QImage &image)
{
    if (image.isNull() || image.format() == kFormat)
        return image;
    if (refused(image.width(), image.height()))
        return QImage();
    return image.convertToFormat(kFormat);
}

QImage allocate(int width, int height)
{
    if (refused(width, height))
        return QImage();
    return QImage(width, height, kFormat);
}

QImage copy(const QImage &image, const QRect &area)
{
    if (image.isNull() || refused(area.width(), area.height()))
        return QImage();
    const QImage part = image.copy(area);
    return part.format() == kFormat ? part : part.convertToFormat(kFormat);
}

bool allocationRefusedForTesting()
{
    return conversionFails.load(std::memory_order_relaxed);
}

void setAllocationLimitForTesting(qint64 bytes)
{
    allocationLimit.store(bytes, std::memory_order_relaxed);
}

void setConversionFailsForTesting(bool fail)
{
    conversionFails.store(fail, std::memory_order_relaxed);
}

} // namespace LayerFormat
