#pragma once

#include <QImage>

#include <vector>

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

// A new fully transparent image in the layer format, null when the allocation is refused.
// Its memory comes zeroed from the system and is not touched here, so a fresh layer costs
// nothing until it is painted; it is noted as transparent (below).
QImage allocateTransparent(int width, int height);

// A new image holding the pixels of `image` (in the layer format) with its resolution, offset,
// colour space and text, its storage zeroed lazily by the system: the runs of pixels that are
// fully transparent are left unwritten, so they cost no memory. Null when the allocation is
// refused.
QImage sparseCopy(const QImage &image);

// A new fully transparent image of the size and with the resolution, offset, colour space and
// text of `image`, lazily zeroed and noted as transparent; null when refused.
QImage transparentLike(const QImage &image);

// Copies rows [first, end) of `from` into the same rows of `to` (same size and layer format),
// leaving unwritten every page-sized run of `to` that would only receive zeros; `to` must
// hold zeros there already, as a lazily zeroed image does.
void copyRowsSparse(const QImage &from, uchar *toBits, qsizetype toStride, int first, int end);

// Whether a run of bytes is all zero.
bool allZero(const uchar *bytes, size_t count);

// The bytes of the image's pixel storage the system holds for this process (in memory, or
// swapped or being moved): the pages written. What a lazily zeroed image has never written, even
// where it was read, is not counted. -1 where the system cannot tell.
qint64 residentBytes(const QImage &image);

// Whether the system says no page of the image was ever written: none held in memory as the
// process's own, none moved to swap. Such pixels are all transparent. False where it cannot
// tell.
bool neverWritten(const QImage &image);

// Per row of the image, whether the system says none of its pages holds anything: neither in
// memory nor in swap, so the row reads as zeros without being read (which would cost a fault a
// page). Empty where the system cannot tell.
std::vector<char> unwrittenRows(const QImage &image);

// Whether these very pixels (same cache key, so unwritten since) are known to be fully
// transparent: compositing can leave such an image out. Remembers the latest few images.
void noteTransparent(const QImage &image);
bool knownTransparent(const QImage &image);

// The area of the image as pixels of its own in the layer format, shared with nothing; null
// when the copy cannot be allocated. Painting into pixels shared with the history copies them
// behind our back, and without memory for that copy the layer would be left empty.
QImage copy(const QImage &image, const QRect &area);

// While on, convert() fails for every image that needs a copy and allocate() for every
// image, the way they fail when the allocation is refused, and allocationRefusedForTesting()
// answers true to the coders that stand in for the toolkit's own failing allocations; lets
// tests reach the refusals without exhausting memory.
void setConversionFailsForTesting(bool fail);
bool allocationRefusedForTesting();

// While at zero or more, convert(), allocate() and copy() fail for every image of more bytes
// than this, the way they fail on a machine with that much left; a negative limit lifts it.
void setAllocationLimitForTesting(qint64 bytes);

} // namespace LayerFormat
