#include "document/LayerFormat.h"

#include <QColorSpace>
#include <QMutex>
#include <QMutexLocker>
#include <QtGlobal>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>
#endif
#ifdef Q_OS_WIN
#include <windows.h>
#endif

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <new>
#include <vector>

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

// Pages straight from the system come zeroed and cost nothing until written; below this
// size the heap's calloc serves, which may clear reused memory by writing it.
constexpr size_t kMappedFrom = size_t(1) << 20;
constexpr size_t kPage = 4096;

struct Mapping
{
    void *data = nullptr;
    size_t bytes = 0;
};

void releaseMapping(void *info)
{
    auto *mapping = static_cast<Mapping *>(info);
#if defined(Q_OS_UNIX)
    munmap(mapping->data, mapping->bytes);
#elif defined(Q_OS_WIN)
    VirtualFree(mapping->data, 0, MEM_RELEASE);
#endif
    delete mapping;
}

// Zeroed pages the system hands out on first touch, or null where it has no such call or
// refuses.
Mapping *mapZeroed(size_t bytes)
{
    auto *mapping = new (std::nothrow) Mapping { nullptr, bytes };
    if (!mapping)
        return nullptr;
#if defined(Q_OS_UNIX)
    void *data = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    mapping->data = data == MAP_FAILED ? nullptr : data;
#elif defined(Q_OS_WIN)
    mapping->data = VirtualAlloc(nullptr, bytes, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
#endif
    if (!mapping->data) {
        delete mapping;
        return nullptr;
    }
    return mapping;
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
    const size_t bytes = size_t(height) * size_t(stride);
    if (bytes >= kMappedFrom) {
        if (Mapping *mapping = mapZeroed(bytes)) {
            QImage image(static_cast<uchar *>(mapping->data), width, height, stride, kFormat,
                releaseMapping, mapping);
            if (image.isNull()) {
                releaseMapping(mapping);
                return QImage();
            }
            noteTransparent(image);
            return image;
        }
    }
    void *buffer = std::calloc(size_t(height), size_t(stride));
    if (!buffer)
        return QImage();
    QImage image(
        static_cast<uchar *>(buffer), width, height, stride, kFormat, releaseBuffer, buffer);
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

bool allZero(const uchar *bytes, size_t count)
{
    static const uchar zeros[kPage] = {};
    while (count > 0) {
        const size_t run = std::min(count, kPage);
        if (std::memcmp(bytes, zeros, run) != 0)
            return false;
        bytes += run;
        count -= run;
    }
    return true;
}

void copyRowsSparse(const QImage &from, uchar *toBits, qsizetype toStride, int first, int end)
{
    const size_t rowBytes = size_t(from.width()) * 4;
    for (int y = first; y < end; ++y) {
        const uchar *in = from.constScanLine(y);
        uchar *out = toBits + qsizetype(y) * toStride;
        size_t done = 0;
        while (done < rowBytes) {
            // Runs end on the page boundaries of the target, so a run of zeros is a page
            // (or the part of one this row covers) that stays untouched.
            const size_t address = reinterpret_cast<quintptr>(out + done);
            const size_t run = std::min(rowBytes - done, kPage - address % kPage);
            if (!allZero(in + done, run))
                std::memcpy(out + done, in + done, run);
            done += run;
        }
    }
}

namespace {

    void copyMetadata(const QImage &from, QImage &to)
    {
        to.setDotsPerMeterX(from.dotsPerMeterX());
        to.setDotsPerMeterY(from.dotsPerMeterY());
        to.setOffset(from.offset());
        to.setColorSpace(from.colorSpace());
        for (const QString &key : from.textKeys())
            to.setText(key, from.text(key));
    }

} // namespace

QImage transparentLike(const QImage &image)
{
    QImage fresh = allocateTransparent(image.width(), image.height());
    if (fresh.isNull())
        return fresh;
    copyMetadata(image, fresh);
    // Noted again: each metadata change gives the image a new cache key.
    noteTransparent(fresh);
    return fresh;
}

QImage sparseCopy(const QImage &image)
{
    if (image.isNull())
        return QImage();
    const QImage source = image.format() == kFormat ? image : convert(image);
    QImage copy = allocateTransparent(image.width(), image.height());
    if (source.isNull() || copy.isNull())
        return QImage();
    copyRowsSparse(source, copy.bits(), copy.bytesPerLine(), 0, copy.height());
    copyMetadata(image, copy);
    return copy;
}

// Pages the process holds for itself: present and mapped here alone. A page only read from
// lazily zeroed storage maps the system's one shared zero page and is not counted.
namespace {

    constexpr quint64 kPresent = quint64(1) << 63;
    constexpr quint64 kSwapped = quint64(1) << 62;
    constexpr quint64 kExclusive = quint64(1) << 56;

    // One entry per page of the image's storage from the system's page map, the first page
    // holding the first pixel; false where it cannot tell.
    bool readPageMap(const QImage &image, std::vector<quint64> *entries, qint64 *pageBytes)
    {
#if defined(Q_OS_LINUX)
        const long page = sysconf(_SC_PAGESIZE);
        if (page <= 0)
            return false;
        const int map = open("/proc/self/pagemap", O_RDONLY | O_CLOEXEC);
        if (map < 0)
            return false;
        const quintptr begin = reinterpret_cast<quintptr>(image.constBits()) / quintptr(page);
        const quintptr end
            = (reinterpret_cast<quintptr>(image.constBits()) + quintptr(image.sizeInBytes()) - 1)
                / quintptr(page)
            + 1;
        entries->assign(end - begin, 0);
        const size_t bytes = entries->size() * sizeof(quint64);
        const ssize_t got = pread(map, entries->data(), bytes, off_t(begin * sizeof(quint64)));
        close(map);
        *pageBytes = page;
        return got == ssize_t(bytes);
#else
        Q_UNUSED(image);
        Q_UNUSED(entries);
        Q_UNUSED(pageBytes);
        return false;
#endif
    }

    // The image's pages the system holds written for this process, and those it moved to swap;
    // false where it cannot tell.
    bool countPages(const QImage &image, qint64 *written, qint64 *swapped, qint64 *pageBytes)
    {
        std::vector<quint64> entries;
        if (!readPageMap(image, &entries, pageBytes))
            return false;
        *written = 0;
        *swapped = 0;
        for (const quint64 entry : entries) {
            *written += (entry & kPresent) && (entry & kExclusive) ? 1 : 0;
            *swapped += (entry & kSwapped) ? 1 : 0;
        }
        return true;
    }

} // namespace

qint64 residentBytes(const QImage &image)
{
    if (image.isNull())
        return 0;
    qint64 written = 0;
    qint64 swapped = 0;
    qint64 page = 0;
    // A written page the kernel is moving (compaction, on a busy machine) shows as a swap entry
    // for a moment; it is still the image's.
    return countPages(image, &written, &swapped, &page) ? (written + swapped) * page : -1;
}

bool neverWritten(const QImage &image)
{
    if (image.isNull())
        return true;
    qint64 written = 0;
    qint64 swapped = 0;
    qint64 page = 0;
    return countPages(image, &written, &swapped, &page) && written == 0 && swapped == 0;
}

std::vector<char> unwrittenRows(const QImage &image)
{
    std::vector<quint64> entries;
    qint64 page = 0;
    if (image.isNull() || !readPageMap(image, &entries, &page))
        return {};
    std::vector<char> rows(size_t(image.height()), 0);
    const quintptr first = reinterpret_cast<quintptr>(image.constBits()) / quintptr(page);
    const size_t rowBytes = size_t(image.width()) * 4;
    for (int y = 0; y < image.height(); ++y) {
        const quintptr start = reinterpret_cast<quintptr>(image.constScanLine(y));
        const size_t from = start / quintptr(page) - first;
        const size_t to = (start + rowBytes - 1) / quintptr(page) - first;
        bool untouched = true;
        // A page only read maps the shared zero page and shows as present: it is read then, a
        // cheap read that takes no fault.
        for (size_t i = from; untouched && i <= to; ++i)
            untouched = (entries[i] & (kPresent | kSwapped)) == 0;
        rows[size_t(y)] = untouched ? 1 : 0;
    }
    return rows;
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
