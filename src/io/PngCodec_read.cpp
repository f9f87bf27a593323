#include "io/PngCodec.h"

#include "document/LayerFormat.h"
#include "io/PngCodecSupport.h"

#ifdef QUELLORA_HAVE_LIBDEFLATE

#include <libdeflate.h>
#ifdef QUELLORA_HAVE_ZLIB
#include <zlib.h>
#endif

#include <algorithm>
#include <functional>
#include <memory>
#include <new>
#include <vector>

using namespace PngCodecSupport;

namespace {

// The toolkit's PNG library refuses wider or taller images by default; so does this reader,
// leaving such files to it.
constexpr quint32 kMaxSide = 1000000;
// Deflate cannot expand data more than about 1032 times, so a stream shorter than that share
// of the rows is broken whatever it holds; it is refused before any allocation.
constexpr qint64 kMaxDeflateRatio = 1032;

struct Header
{
    quint32 width = 0;
    quint32 height = 0;
    qint32 dotsPerMeterX = 0;
    qint32 dotsPerMeterY = 0;
};

struct Stream
{
    Header header;
    std::vector<std::pair<const unsigned char *, size_t>> idat;
    size_t idatBytes = 0;
};

bool readHeader(const unsigned char *data, quint32 length, Header *header)
{
    if (length != 13)
        return false;
    header->width = readBigEndian(data);
    header->height = readBigEndian(data + 4);
    const bool rgba8 = data[8] == 8 && data[9] == 6;
    const bool plain = data[10] == 0 && data[11] == 0 && data[12] == 0; // no interlace
    return rgba8 && plain && header->width >= 1 && header->height >= 1 && header->width <= kMaxSide
        && header->height <= kMaxSide;
}

bool readPhysical(const unsigned char *data, quint32 length, Header *header)
{
    if (length != 9)
        return false;
    const quint32 x = readBigEndian(data), y = readBigEndian(data + 4);
    if (x > 0x7fffffffu || y > 0x7fffffffu)
        return false;
    if (data[8] == 1) { // only metres give the toolkit a resolution
        header->dotsPerMeterX = qint32(x);
        header->dotsPerMeterY = qint32(y);
    }
    return true;
}

// Walks the chunks: IHDR first, at most one pHYs before the image data, one unbroken run of
// IDAT, then IEND. Every length is bounded by the bytes present and every CRC is checked;
// any other chunk (palette, transparency, colour management, text) leaves the file to the
// toolkit, which knows what to make of it.
bool readStream(const QByteArray &png, Stream *stream)
{
    const auto *bytes = reinterpret_cast<const unsigned char *>(png.constData());
    const size_t size = size_t(png.size());
    if (size < sizeof kSignature || std::memcmp(bytes, kSignature, sizeof kSignature) != 0)
        return false;
    size_t at = sizeof kSignature;
    bool haveHeader = false, havePhysical = false;
    while (size - at >= 12) {
        const quint32 length = readBigEndian(bytes + at);
        const quint32 type = readBigEndian(bytes + at + 4);
        if (length > 0x7fffffffu || length > size - at - 12)
            return false;
        const unsigned char *data = bytes + at + 8;
        if (libdeflate_crc32(0, bytes + at + 4, size_t(length) + 4) != readBigEndian(data + length))
            return false;
        at += size_t(length) + 12;
        const bool inIdat = !stream->idat.empty();
        if (!haveHeader) {
            if (type != chunkType("IHDR") || !readHeader(data, length, &stream->header))
                return false;
            haveHeader = true;
        } else if (type == chunkType("IDAT")) {
            stream->idat.emplace_back(data, size_t(length));
            stream->idatBytes += length;
        } else if (type == chunkType("IEND")) {
            return inIdat && length == 0;
        } else if (type == chunkType("pHYs") && !inIdat && !havePhysical) {
            if (!readPhysical(data, length, &stream->header))
                return false;
            havePhysical = true;
        } else {
            return false; // also whatever follows the image data but IEND
        }
    }
    return false; // no IEND
}

// Undoes the row filters in place; row points just past the filter type byte.
bool unfilterRow(int filter, unsigned char *row, const unsigned char *prev, int bytes)
{
    const int bpp = kBytesPerPixel;
    switch (filter) {
    case 0:
        return true;
    case 1:
        for (int i = bpp; i < bytes; ++i)
            row[i] = quint8(row[i] + row[i - bpp]);
        return true;
    case 2:
        for (int i = 0; i < bytes; ++i)
            row[i] = quint8(row[i] + prev[i]);
        return true;
    case 3:
        for (int i = 0; i < bpp; ++i)
            row[i] = quint8(row[i] + (prev[i] >> 1));
        for (int i = bpp; i < bytes; ++i)
            row[i] = quint8(row[i] + ((row[i - bpp] + prev[i]) >> 1));
        return true;
    case 4:
        for (int i = 0; i < bpp; ++i)
            row[i] = quint8(row[i] + prev[i]);
        for (int i = bpp; i < bytes; ++i)
            row[i] = quint8(row[i] + paeth(row[i - bpp], prev[i], prev[i - bpp]));
        return true;
    default:
        return false;
    }
}

// Straight R, G, B, A bytes to premultiplied 0xAARRGGBB words.
void premultiplyRow(const unsigned char *in, int width, QRgb *out)
{
    const quint8 *table = alphaTables().premultiply;
    for (int x = 0; x < width; ++x, in += kBytesPerPixel) {
        const quint32 alpha = in[3];
        if (alpha == 255) {
            out[x] = 0xff000000u | (quint32(in[0]) << 16) | (quint32(in[1]) << 8) | in[2];
        } else {
            const quint8 *row = table + alpha * 256;
            out[x] = (alpha << 24) | (quint32(row[in[0]]) << 16) | (quint32(row[in[1]]) << 8)
                | row[in[2]];
        }
    }
}

// Whether every pixel of the run of straight RGBA pixels has alpha 0; a painted run usually
// answers at its first pixel.
bool transparentRun(const unsigned char *pixels, qint64 count)
{
    for (qint64 i = 0; i < count; ++i) {
        if (pixels[size_t(i) * kBytesPerPixel + 3] != 0)
            return false;
    }
    return true;
}

// The same into a lazily zeroed row: runs of fully transparent pixels that end on the
// target's page boundaries are left unwritten, so the pages they fill stay untouched. True
// when anything was written.
bool premultiplyRowSparse(const unsigned char *in, int width, QRgb *out)
{
    constexpr quintptr kPage = 4096;
    bool written = false;
    int x = 0;
    while (x < width) {
        const quintptr address = reinterpret_cast<quintptr>(out + x);
        const int run = int(std::min<quintptr>(quintptr(width - x), (kPage - address % kPage) / 4));
        const unsigned char *pixels = in + size_t(x) * kBytesPerPixel;
        if (!transparentRun(pixels, run)) {
            premultiplyRow(pixels, run, out + x);
            written = true;
        }
        x += run;
    }
    return written;
}

// The concatenated IDAT payload, borrowed when there is a single chunk.
const unsigned char *joinedIdat(const Stream &stream, std::vector<unsigned char> *joined)
{
    if (stream.idat.size() == 1)
        return stream.idat.front().first;
    joined->reserve(stream.idatBytes);
    for (const auto &[data, length] : stream.idat)
        joined->insert(joined->end(), data, data + length);
    return joined->data();
}

bool inflateRows(const Stream &stream, unsigned char *rows, size_t rowsBytes)
{
    std::vector<unsigned char> joined;
    const unsigned char *input = joinedIdat(stream, &joined);
    libdeflate_decompressor *decompressor = libdeflate_alloc_decompressor();
    if (!decompressor)
        return false;
    size_t consumed = 0, produced = 0;
    const libdeflate_result result = libdeflate_zlib_decompress_ex(
        decompressor, input, stream.idatBytes, rows, rowsBytes, &consumed, &produced);
    libdeflate_free_decompressor(decompressor);
    return result == LIBDEFLATE_SUCCESS && consumed == stream.idatBytes && produced == rowsBytes;
}

// Rows [first, first + count) of `image` (lazily zeroed) unfiltered and written from the
// filtered rows in `rows`; `prev` is the unfiltered row above the first. False on a broken
// filter.
bool writeRows(QImage &image, uchar *bits, unsigned char *rows, int first, int count,
    const unsigned char *prev, bool *written)
{
    const qsizetype rowBytes = qsizetype(image.width()) * kBytesPerPixel;
    const qsizetype stride = image.bytesPerLine();
    for (int i = 0; i < count; ++i) {
        unsigned char *row = rows + size_t(rowBytes + 1) * size_t(i);
        if (!unfilterRow(row[0], row + 1, prev, int(rowBytes)))
            return false;
        if (premultiplyRowSparse(
                row + 1, image.width(), reinterpret_cast<QRgb *>(bits + (first + i) * stride)))
            *written = true;
        prev = row + 1;
    }
    return true;
}

#ifdef QUELLORA_HAVE_ZLIB
// The rows inflated a band at a time into one small buffer, each band unfiltered into the
// image before the next is inflated over it. The stream must end right after the last row.
// `work` takes each band: its filtered rows, the first row's number, the row count and the
// unfiltered row above the first; it unfilters the rows in place and says whether they were
// sound. `repeat` takes a run of rows that each repeat the row above them (first, count and
// that row), met as copies of the repeat piece and never inflated.
using BandWork = std::function<bool(unsigned char *, int, int, const unsigned char *)>;
using RepeatWork = std::function<void(int, int, const unsigned char *)>;

// The zlib header of a stream of the one method PNG allows, with no preset dictionary.
bool zlibHeader(IdatCursor &input)
{
    unsigned char header[2];
    if (!input.take(header, 2))
        return false;
    return (header[0] & 0x0f) == 8 && (header[0] >> 4) <= 7 && (header[1] & 0x20) == 0
        && (unsigned(header[0]) * 256 + header[1]) % 31 == 0;
}

// The deflate window after rows that repeat: the last 32 KiB of those filtered rows.
std::vector<unsigned char> repeatWindow(size_t stride)
{
    constexpr size_t kWindow = size_t(1) << 15;
    std::vector<unsigned char> window(kWindow, 0);
    for (size_t i = 0; i < kWindow; ++i) {
        if ((kWindow - i) % stride == 0)
            window[i] = kUpFilter;
    }
    return window;
}

bool inflateInBands(
    const Stream &stream, size_t bandBytes, const BandWork &work, const RepeatWork &repeat)
{
    const int width = int(stream.header.width);
    const int height = int(stream.header.height);
    const size_t rowBytes = size_t(width) * kBytesPerPixel;
    const size_t stride = rowBytes + 1;
    const int bandRows = int(std::clamp<size_t>(bandBytes / stride, 1, size_t(height)));
    std::vector<unsigned char> band(stride * size_t(bandRows));
    std::vector<unsigned char> previous(rowBytes, 0);
    IdatCursor input(stream.idat);
    if (!zlibHeader(input))
        return false;
    // Rows written at the project's level may hold copies of the repeat piece.
    const std::shared_ptr<const RepeatPiece> piece
        = repeatPiece(stride, PngCodec::projectSettings().level);
    z_stream z = {};
    if (inflateInit2(&z, -15) != Z_OK)
        return false;
    quint32 checksum = 1;
    int row = 0; // rows handed on
    size_t filled = 0; // bytes of the band inflated
    bool boundary = true; // at a block boundary on a byte boundary
    bool resume = false; // the window must be set again before inflating on
    int result = Z_OK;
    bool ok = true;
    const auto handOn = [&] {
        const int rows = int(filled / stride);
        if (rows == 0)
            return true;
        if (!work(band.data(), row, rows, previous.data()))
            return false;
        std::memcpy(previous.data(), band.data() + stride * size_t(rows - 1) + 1, rowBytes);
        row += rows;
        filled = 0;
        return true;
    };
    while (ok && result != Z_STREAM_END && row < height) {
        if (piece && boundary && filled % stride == 0) {
            int copies = 0;
            const int at = row + int(filled / stride);
            while (at + (copies + 1) * piece->rows <= height && input.startsWith(piece->bytes)) {
                input.advance(piece->bytes.size());
                ++copies;
            }
            if (copies > 0) {
                ok = handOn();
                if (!ok)
                    break;
                const int rows = copies * piece->rows;
                repeat(row, rows, previous.data());
                for (int i = 0; i < copies; ++i)
                    checksum = quint32(adler32_combine(
                        checksum, piece->checksum, z_off_t(stride * size_t(piece->rows))));
                row += rows;
                resume = true;
                continue;
            }
        }
        if (resume) {
            const std::vector<unsigned char> window = repeatWindow(stride);
            if (inflateReset(&z) != Z_OK
                || inflateSetDictionary(&z, window.data(), uInt(window.size())) != Z_OK) {
                ok = false;
                break;
            }
            resume = false;
        }
        const size_t capacity = stride * size_t(std::min(bandRows, height - row));
        z.next_in = const_cast<unsigned char *>(input.data());
        z.avail_in = uInt(std::min<size_t>(input.available(), 0x7fffffffu));
        z.next_out = band.data() + filled;
        z.avail_out = uInt(capacity - filled);
        result = inflate(&z, Z_BLOCK);
        const size_t produced = capacity - filled - z.avail_out;
        const size_t consumed = std::min<size_t>(input.available(), 0x7fffffffu) - z.avail_in;
        input.advance(consumed);
        checksum = quint32(libdeflate_adler32(checksum, band.data() + filled, produced));
        filled += produced;
        boundary = (z.data_type & 128) != 0 && (z.data_type & 63) == 0;
        if (result == Z_BUF_ERROR && produced == 0 && consumed == 0)
            ok = false; // the stream stops short
        else if (result != Z_OK && result != Z_STREAM_END && result != Z_BUF_ERROR)
            ok = false;
        if (ok && filled == capacity)
            ok = handOn();
    }
    ok = ok && row == height && filled == 0;
    if (ok && result != Z_STREAM_END) {
        // The rows are all there; the stream must end without another byte.
        if (resume) {
            ok = inflateReset(&z) == Z_OK;
        }
        unsigned char extra = 0;
        while (ok && result != Z_STREAM_END) {
            z.next_in = const_cast<unsigned char *>(input.data());
            z.avail_in = uInt(std::min<size_t>(input.available(), 0x7fffffffu));
            z.next_out = &extra;
            z.avail_out = 1;
            result = inflate(&z, Z_NO_FLUSH);
            const size_t consumed = std::min<size_t>(input.available(), 0x7fffffffu) - z.avail_in;
            input.advance(consumed);
            ok = z.avail_out == 1
                && (result == Z_OK || result == Z_STREAM_END
                    || (result == Z_BUF_ERROR && consumed > 0));
        }
    }
    inflateEnd(&z);
    unsigned char trailer[4];
    return ok && input.take(trailer, 4) && input.atEnd() && readBigEndian(trailer) == checksum;
}

// Counts the pages of a lazily zeroed image that row y of these straight pixels would write,
// the way writeRows() leaves fully transparent runs out; pages are met in increasing order.
void countRow(const unsigned char *pixels, int y, int width, qint64 *pages, qint64 *lastPage)
{
    constexpr qint64 kPage = 4096;
    const qint64 rowBytes = qint64(width) * kBytesPerPixel;
    const qint64 start = qint64(y) * rowBytes;
    qint64 at = 0;
    while (at < rowBytes) {
        const qint64 run = std::min(rowBytes - at, kPage - (start + at) % kPage);
        const qint64 page = (start + at) / kPage;
        if (page != *lastPage && !transparentRun(pixels + at, run / kBytesPerPixel)) {
            ++*pages;
            *lastPage = page;
        }
        at += run;
    }
}

// Unfilters the rows and counts the pages they would write.
bool countRows(unsigned char *rows, int first, int count, const unsigned char *prev, int width,
    qint64 *pages, qint64 *lastPage)
{
    const qint64 rowBytes = qint64(width) * kBytesPerPixel;
    for (int i = 0; i < count; ++i) {
        unsigned char *row = rows + size_t(rowBytes + 1) * size_t(i);
        if (!unfilterRow(row[0], row + 1, prev, int(rowBytes)))
            return false;
        countRow(row + 1, first + i, width, pages, lastPage);
        prev = row + 1;
    }
    return true;
}

// Rows [first, first + count) of a lazily zeroed image each set to `pixels`, straight: nothing
// is written for a transparent row, and of the others the first is premultiplied and copied
// into the rest, page runs of zeros left out.
void repeatRows(
    QImage &image, uchar *bits, int first, int count, const unsigned char *pixels, bool *written)
{
    const int width = image.width();
    if (count <= 0 || transparentRun(pixels, width))
        return;
    const qsizetype stride = image.bytesPerLine();
    const auto *model = reinterpret_cast<QRgb *>(bits + first * stride);
    if (premultiplyRowSparse(pixels, width, const_cast<QRgb *>(model)))
        *written = true;
    for (int y = first + 1; y < first + count; ++y)
        LayerFormat::copyRowsSparse(
            QImage(reinterpret_cast<const uchar *>(model), width, 1, stride, LayerFormat::kFormat),
            bits + y * stride, stride, 0, 1);
}
#endif

} // namespace

namespace PngCodec {

qint64 writtenBytes(const QByteArray &png, QSize expected)
{
#ifdef QUELLORA_HAVE_ZLIB
    Stream stream;
    if (!readStream(png, &stream)
        || QSize(int(stream.header.width), int(stream.header.height)) != expected)
        return -1;
    const qint64 rowBytes = qint64(stream.header.width) * kBytesPerPixel;
    const qint64 rowsBytes = (rowBytes + 1) * stream.header.height;
    if (rowBytes > 0x7fffffff || qint64(stream.idatBytes) * kMaxDeflateRatio < rowsBytes)
        return -1;
    qint64 pages = 0;
    qint64 lastPage = -1;
    const int width = int(stream.header.width);
    const BandWork count
        = [&](unsigned char *rows, int first, int number, const unsigned char *prev) {
              return countRows(rows, first, number, prev, width, &pages, &lastPage);
          };
    const RepeatWork countRepeats = [&](int first, int number, const unsigned char *pixels) {
        if (transparentRun(pixels, width))
            return;
        for (int y = first; y < first + number; ++y)
            countRow(pixels, y, width, &pages, &lastPage);
    };
    if (!inflateInBands(stream, size_t(16) << 20, count, countRepeats))
        return -1;
    return pages * 4096;
#else
    Q_UNUSED(png);
    Q_UNUSED(expected);
    return -1;
#endif
}

qint64 decodeBufferBytes(QSize size)
{
    const qint64 whole = (qint64(size.width()) * kBytesPerPixel + 1) * size.height();
#ifdef QUELLORA_HAVE_ZLIB
    if (whole > kDecodeWholeRowsLimit)
        return std::min(whole, kDecodeWholeRowsLimit / 32);
#endif
    return whole;
}

QImage decode(const QByteArray &png, qint64 maxPixelBytes, Scratch &scratch, qint64 wholeRowsLimit)
{
    Stream stream;
    if (!readStream(png, &stream))
        return QImage();
    const Header &header = stream.header;
    const qint64 pixelBytes = qint64(header.width) * header.height * kBytesPerPixel;
    const qint64 rowBytes = qint64(header.width) * kBytesPerPixel;
    const qint64 rowsBytes = (rowBytes + 1) * header.height;
    if (pixelBytes > maxPixelBytes || rowBytes > 0x7fffffff
        || qint64(stream.idatBytes) * kMaxDeflateRatio < rowsBytes)
        return QImage();

    // Transparent areas are never written, so they take no memory.
    bool written = false;
    QImage image;
#ifdef QUELLORA_HAVE_ZLIB
    if (rowsBytes > wholeRowsLimit) {
        image = LayerFormat::allocateTransparent(int(header.width), int(header.height));
        // Bands of 16 MiB, or smaller under a lower limit.
        const size_t bandBytes
            = size_t(std::clamp(wholeRowsLimit / 32, qint64(0), qint64(16) << 20));
        uchar *bits = image.isNull() ? nullptr : image.bits();
        const BandWork write
            = [&](unsigned char *rows, int first, int count, const unsigned char *prev) {
                  return writeRows(image, bits, rows, first, count, prev, &written);
              };
        const RepeatWork repeat = [&](int first, int count, const unsigned char *pixels) {
            repeatRows(image, bits, first, count, pixels, &written);
        };
        if (image.isNull() || !inflateInBands(stream, bandBytes, write, repeat))
            return QImage();
    }
#else
    Q_UNUSED(wholeRowsLimit);
#endif
    if (image.isNull()) {
        unsigned char *rows = scratch.buffers().rows.reserve(size_t(rowsBytes));
        if (!rows || !inflateRows(stream, rows, size_t(rowsBytes)))
            return QImage();
        image = LayerFormat::allocateTransparent(int(header.width), int(header.height));
        const std::vector<unsigned char> zeroRow(size_t(rowBytes), 0);
        if (image.isNull()
            || !writeRows(image, image.bits(), rows, 0, image.height(), zeroRow.data(), &written))
            return QImage();
    }
    image.setDotsPerMeterX(header.dotsPerMeterX);
    image.setDotsPerMeterY(header.dotsPerMeterY);
    // Noted last: every change of the image, its resolution too, gives it a new cache key.
    if (!written)
        LayerFormat::noteTransparent(image);
    return image;
}

} // namespace PngCodec

#else

namespace PngCodec {

qint64 decodeBufferBytes(QSize size)
{
    return (qint64(size.width()) * 4 + 1) * size.height();
}

qint64 writtenBytes(const QByteArray &, QSize)
{
    return -1;
}

QImage decode(const QByteArray &, qint64, Scratch &, qint64)
{
    return QImage();
}

} // namespace PngCodec

#endif
