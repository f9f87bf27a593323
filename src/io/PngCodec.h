#pragma once

#include <QByteArray>
#include <QImage>

#include <memory>

// A PNG coder for project layers that skips the conversions of the toolkit's general image
// writer: premultiplied layer pixels go straight to filtered RGBA rows and one fast deflate
// pass, and back. What it writes is an ordinary 8-bit RGBA PNG that any reader opens, with
// the same pixels the toolkit's writer stores; what it reads is the common kind of PNG that
// both writers produce. Anything else is left to the toolkit (an empty or null result).
namespace PngCodec {

// False when the program was built without the fast deflate library: every call then
// leaves the work to the toolkit.
bool isAvailable();

// How each row is filtered before deflate. Adaptive tries all five filters per row and
// keeps the one with the smallest sum of magnitudes, as the toolkit's writer does.
enum class RowFilter { None, Sub, Up, Average, Paeth, Adaptive };

struct EncodeSettings
{
    int level = 3; // deflate level, 1 (fastest) to 12 (smallest)
    RowFilter filter = RowFilter::Up;
    // Filtered rows beyond this many bytes are deflated in bands of about bandBytes each,
    // side by side, instead of in one call on a buffer of them all.
    qint64 wholeRowsLimit = qint64(1) << 30;
    qint64 bandBytes = qint64(32) << 20;
};

// The settings projects are saved with (see bench_iocodec for the trade-off).
EncodeSettings projectSettings();

struct ScratchBuffers;

// Working memory one thread reuses from image to image: fresh allocations of tens of
// megabytes cost page faults that can outweigh the coding itself.
class Scratch final
{
public:
    Scratch();
    ~Scratch();
    Scratch(const Scratch &) = delete;
    Scratch &operator=(const Scratch &) = delete;
    ScratchBuffers &buffers() { return *m_buffers; }

private:
    std::unique_ptr<ScratchBuffers> m_buffers;
};

// PNG bytes of a premultiplied ARGB image, or empty when the image is of another kind (other
// format, a colour space or text to carry) or too large to encode.
QByteArray encode(const QImage &image, const EncodeSettings &settings, Scratch &scratch);

// The image in Format_ARGB32_Premultiplied exactly as the toolkit's reader and conversion
// would give it, or a null image when the bytes are not a complete, intact, non-interlaced
// 8-bit RGBA PNG without colour-management chunks, or when the pixels would take more than
// maxPixelBytes. A null result says nothing about the file: the toolkit's reader decides.
// Filtered rows of more than `wholeRowsLimit` bytes are inflated band by band into a small
// buffer (of a 32nd of the limit, at most 16 MiB) rather than all at once into one buffer of
// the whole image.
constexpr qint64 kDecodeWholeRowsLimit = qint64(64) << 20;
QImage decode(const QByteArray &png, qint64 maxPixelBytes, Scratch &scratch,
    qint64 wholeRowsLimit = kDecodeWholeRowsLimit);

// The bytes of pixel storage decode() of these PNG bytes would write: the pages of its
// lazily zeroed image that receive a pixel that is not fully transparent. Found by inflating
// the rows without keeping them. -1 when decode() would not read the bytes (the toolkit
// would then read the image whole), its size is not `expected`, or the program cannot tell.
qint64 writtenBytes(const QByteArray &png, QSize expected);

// The bytes of filtered rows one decode of an image this size holds at once.
qint64 decodeBufferBytes(QSize size);

} // namespace PngCodec
