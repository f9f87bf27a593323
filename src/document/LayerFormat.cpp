/*
 * Creates, converts and copies layer images, turning a failed or refused allocation into a null
 * image that callers must test for. The limits set for tests are atomics consulted before each
 * allocation. A second piece of shared state, a mutex-guarded queue of cache keys, records which
 * images are known to be fully transparent.
 */
#include "document/LayerFormat.h"

#include <QMutex>
#include <QMutexLocker>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <deque>

namespace {

// Read from the threads that decode project layers.
std::atomic<bool> conversionFails { false };
std::atomic<qint64> allocationLimit { -1 };

bool refused(qint64 width, qint64 height)
{
    if (conversionFails.load(std::memory_order_relaxed))
        return true;
    const qint64 limit = allocationLimit.load(std::memory_order_relaxed);
    // The 64-bit parameters keep the product from overflowing int. At four bytes a pixel, a limit
    // of 4000000 admits 1000 x 1000 and refuses 1001 x 1000.
    return limit >= 0 && width * height * 4 > limit;
}

void releaseBuffer(void *buffer)
{
    std::free(buffer);
}

// Cache keys are never reused, so a remembered key can only ever name the same pixels.
constexpr size_t kRememberedTransparent = 256;
QMutex transparentMutex;
std::deque<qint64> transparentKeys;

} // namespace

namespace LayerFormat {

QImage allocateTransparent(int width, int height)
{
    if (refused(width, height) || width <= 0 || height <= 0)
        return QImage();
    const qsizetype stride = qsizetype(width) * 4;
    void *buffer = std::calloc(size_t(height), size_t(stride));
    if (!buffer)
        return QImage();
    // The image now owns the buffer: releaseBuffer runs when the last image sharing it goes away.
    QImage image(
        static_cast<uchar *>(buffer), width, height, stride, kFormat, releaseBuffer, buffer);
    // A null image has not taken the buffer over, so it is freed here or it would leak.
    if (image.isNull()) {
        std::free(buffer);
        return QImage();
    }
    noteTransparent(image);
    return image;
}

void noteTransparent(const QImage &image)
{
    if (image.isNull())
        return;
    const QMutexLocker lock(&transparentMutex);
    if (std::find(transparentKeys.cbegin(), transparentKeys.cend(), image.cacheKey())
        != transparentKeys.cend())
        return;
    // Dropping the oldest key only loses a shortcut: knownTransparent then answers false, which
    // means "not known", not "has visible pixels".
    transparentKeys.push_back(image.cacheKey());
    if (transparentKeys.size() > kRememberedTransparent)
        transparentKeys.pop_front();
}

bool knownTransparent(const QImage &image)
{
    if (image.isNull())
        return false;
    const QMutexLocker lock(&transparentMutex);
    return std::find(transparentKeys.cbegin(), transparentKeys.cend(), image.cacheKey())
        != transparentKeys.cend();
}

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
    // A failed copy is null and has no valid format, so it goes through convertToFormat, which
    // returns null again.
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
