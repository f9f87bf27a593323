#include "io/PngCodec.h"
#include "io/PngCodecSupport.h"

#include "document/LayerFormat.h"

#include <QColorSpace>

#include <algorithm>
#include <array>
#include <memory>
#include <new>
#include <vector>

#ifdef QUELLORA_HAVE_LIBDEFLATE
#include "document/ParallelRows.h"

#include <libdeflate.h>
#endif
#ifdef QUELLORA_HAVE_ZLIB
#include <zlib.h>
#endif

using namespace PngCodecSupport;

namespace PngCodecSupport {

namespace {

    std::unique_ptr<AlphaTables> buildAlphaTables()
    {
        // An image that could not be allocated is null and has no rows to fill; failing the
        // way make_unique below does leaves the tables to be built at the next call, and the
        // coder's caller turns the failure into a refusal.
        QImage premultiplied(256, 256, QImage::Format_ARGB32_Premultiplied);
        QImage straight(256, 256, QImage::Format_ARGB32);
        if (premultiplied.isNull() || straight.isNull())
            throw std::bad_alloc();
        for (int alpha = 0; alpha < 256; ++alpha) {
            auto *p = reinterpret_cast<QRgb *>(premultiplied.scanLine(alpha));
            auto *s = reinterpret_cast<QRgb *>(straight.scanLine(alpha));
            for (int value = 0; value < 256; ++value)
                p[value] = s[value] = (quint32(alpha) << 24) | (quint32(value) << 16)
                    | (quint32(value) << 8) | quint32(value);
        }
        const QImage toStraight = premultiplied.convertToFormat(QImage::Format_ARGB32);
        const QImage toPremultiplied
            = straight.convertToFormat(QImage::Format_ARGB32_Premultiplied);
        if (toStraight.isNull() || toPremultiplied.isNull())
            throw std::bad_alloc();
        auto tables = std::make_unique<AlphaTables>();
        for (int alpha = 0; alpha < 256; ++alpha) {
            const auto *s = reinterpret_cast<const QRgb *>(toStraight.constScanLine(alpha));
            const auto *p = reinterpret_cast<const QRgb *>(toPremultiplied.constScanLine(alpha));
            for (int value = 0; value < 256; ++value) {
                tables->unpremultiply[alpha * 256 + value] = quint8(qRed(s[value]));
                tables->premultiply[alpha * 256 + value] = quint8(qRed(p[value]));
            }
        }
        return tables;
    }

} // namespace

const AlphaTables &alphaTables()
{
    static const std::unique_ptr<AlphaTables> tables = buildAlphaTables();
    return *tables;
}

} // namespace PngCodecSupport

#ifdef QUELLORA_HAVE_LIBDEFLATE

namespace {

using PngCodec::RowFilter;
using Row = std::vector<unsigned char>;

// Premultiplied 0xAARRGGBB words to straight R, G, B, A bytes.
void unpremultiplyRow(const QRgb *pixels, int width, unsigned char *out)
{
    const quint8 *table = alphaTables().unpremultiply;
    for (int x = 0; x < width; ++x, out += kBytesPerPixel) {
        const QRgb p = pixels[x];
        const quint32 alpha = p >> 24;
        if (alpha == 255) {
            out[0] = quint8(p >> 16);
            out[1] = quint8(p >> 8);
            out[2] = quint8(p);
        } else {
            const quint8 *row = table + alpha * 256;
            out[0] = row[(p >> 16) & 0xff];
            out[1] = row[(p >> 8) & 0xff];
            out[2] = row[p & 0xff];
        }
        out[3] = quint8(alpha);
    }
}

// Writes the filtered row into out and returns the sum of its bytes taken as signed
// magnitudes, the measure adaptive filtering minimises.
unsigned filterRow(RowFilter filter, const unsigned char *cur, const unsigned char *prev, int bytes,
    unsigned char *out, bool measure)
{
    const int bpp = kBytesPerPixel;
    switch (filter) {
    case RowFilter::None:
        std::memcpy(out, cur, size_t(bytes));
        break;
    case RowFilter::Sub:
        for (int i = 0; i < bpp; ++i)
            out[i] = cur[i];
        for (int i = bpp; i < bytes; ++i)
            out[i] = quint8(cur[i] - cur[i - bpp]);
        break;
    case RowFilter::Up:
        for (int i = 0; i < bytes; ++i)
            out[i] = quint8(cur[i] - prev[i]);
        break;
    case RowFilter::Average:
        for (int i = 0; i < bpp; ++i)
            out[i] = quint8(cur[i] - (prev[i] >> 1));
        for (int i = bpp; i < bytes; ++i)
            out[i] = quint8(cur[i] - ((cur[i - bpp] + prev[i]) >> 1));
        break;
    case RowFilter::Paeth:
    case RowFilter::Adaptive:
        for (int i = 0; i < bpp; ++i)
            out[i] = quint8(cur[i] - prev[i]);
        for (int i = bpp; i < bytes; ++i)
            out[i] = quint8(cur[i] - paeth(cur[i - bpp], prev[i], prev[i - bpp]));
        break;
    }
    if (!measure)
        return 0;
    unsigned sum = 0;
    for (int i = 0; i < bytes; ++i)
        sum += out[i] < 128 ? out[i] : 256u - out[i];
    return sum;
}

constexpr std::array<RowFilter, 5> kAllFilters
    = { RowFilter::None, RowFilter::Sub, RowFilter::Up, RowFilter::Average, RowFilter::Paeth };

// Filters one row into out (filter type byte first).
void writeFilteredRow(RowFilter filter, const unsigned char *cur, const unsigned char *prev,
    int bytes, unsigned char *out, Row &scratch)
{
    if (filter != RowFilter::Adaptive) {
        out[0] = quint8(int(filter));
        filterRow(filter, cur, prev, bytes, out + 1, false);
        return;
    }
    unsigned best = ~0u;
    for (const RowFilter candidate : kAllFilters) {
        const unsigned sum = filterRow(candidate, cur, prev, bytes, scratch.data(), true);
        if (sum < best) {
            best = sum;
            out[0] = quint8(int(candidate));
            std::memcpy(out + 1, scratch.data(), size_t(bytes));
        }
    }
}

// Every row filtered, each led by its filter type: the data the IDAT stream deflates.
unsigned char *filteredRows(
    const QImage &image, RowFilter filter, LargeBuffer &buffer, size_t *size)
{
    const int width = image.width();
    const int rowBytes = width * kBytesPerPixel;
    const size_t stride = size_t(rowBytes) + 1;
    *size = stride * size_t(image.height());
    unsigned char *data = buffer.reserve(*size);
    if (!data)
        return data;
    Row previous(size_t(rowBytes), 0);
    Row current = previous;
    Row scratch = previous;
    for (int y = 0; y < image.height(); ++y) {
        unpremultiplyRow(
            reinterpret_cast<const QRgb *>(image.constScanLine(y)), width, current.data());
        writeFilteredRow(
            filter, current.data(), previous.data(), rowBytes, data + stride * size_t(y), scratch);
        current.swap(previous);
    }
    return data;
}

// The filtered rows of a big image would not fit one deflate call (nor, at 1 GiB, a buffer
// that size per thread): the rows are cut into segments, each filtered and deflated on its own,
// side by side, into pieces that end on a sync flush, and the pieces are joined into one zlib
// stream closed by an empty final block; the checksum of the whole is combined from those of
// the pieces. Under the Up filter a run of rows that repeat the row above them is made of copies
// of the one repeat piece (see PngCodecSupport.h), so a transparent or flat area costs a look at
// its rows, and rows the system never wrote are not even read. Empty when the program has no
// streaming deflate or a piece fails.
#ifdef QUELLORA_HAVE_ZLIB

// Premultiplied 0xAARRGGBB words to straight bytes, transparent runs of four pixels at a time.
void unpremultiplyRowFast(const QRgb *pixels, int width, unsigned char *out)
{
    int x = 0;
    while (x < width) {
        if (x + 4 <= width && (pixels[x] | pixels[x + 1] | pixels[x + 2] | pixels[x + 3]) == 0) {
            std::memset(out + size_t(x) * kBytesPerPixel, 0, 4 * kBytesPerPixel);
            x += 4;
            continue;
        }
        unpremultiplyRow(pixels + x, 1, out + size_t(x) * kBytesPerPixel);
        ++x;
    }
}

// Rows [first, end) filtered and deflated into a piece ending on a sync flush. A row the system
// never wrote is taken as the zeros it holds, unread.
bool deflateSegment(const QImage &image, const std::vector<char> &unwritten, RowFilter filter,
    int level, int first, int end, std::vector<unsigned char> *out, quint32 *checksum)
{
    const int width = image.width();
    const int rowBytes = width * kBytesPerPixel;
    const size_t stride = size_t(rowBytes) + 1;
    std::vector<unsigned char> rows(stride * size_t(end - first));
    Row previous(size_t(rowBytes), 0);
    Row current = previous;
    Row scratch = previous;
    const auto unfiltered = [&](int y, Row &row) {
        if (!unwritten.empty() && unwritten[size_t(y)])
            std::fill(row.begin(), row.end(), 0);
        else
            unpremultiplyRowFast(
                reinterpret_cast<const QRgb *>(image.constScanLine(y)), width, row.data());
    };
    if (first > 0)
        unfiltered(first - 1, previous);
    for (int y = first; y < end; ++y) {
        unfiltered(y, current);
        writeFilteredRow(filter, current.data(), previous.data(), rowBytes,
            rows.data() + stride * size_t(y - first), scratch);
        current.swap(previous);
    }
    *checksum = quint32(libdeflate_adler32(1, rows.data(), rows.size()));
    return deflateSynced(rows.data(), rows.size(), level, out);
}

// Whether row y repeats the row above it (the first row, a row of zeros): then it filters under
// Up to its filter type and zeros.
bool rowRepeats(const QImage &image, const std::vector<char> &unwritten, int y)
{
    // A row never written holds zeros: it is compared without being read.
    const auto zeros
        = [&](int row) { return row < 0 || (!unwritten.empty() && unwritten[size_t(row)]); };
    const size_t rowBytes = size_t(image.width()) * kBytesPerPixel;
    if (zeros(y) && zeros(y - 1))
        return true;
    if (zeros(y))
        return LayerFormat::allZero(image.constScanLine(y - 1), rowBytes);
    if (zeros(y - 1))
        return LayerFormat::allZero(image.constScanLine(y), rowBytes);
    return std::memcmp(image.constScanLine(y), image.constScanLine(y - 1), rowBytes) == 0;
}

struct Segment
{
    int first = 0;
    int end = 0;
    bool repeats = false; // rows that repeat the row above them, deflated apart from the image
    int pieces = 0; // of those, the rows in copies of the repeat piece: pieces * piece rows
    std::vector<unsigned char> deflated;
    quint32 checksum = 1;
    bool failed = false;
};

// The rows cut into segments: runs of repeating rows long enough to be worth a piece of their
// own, and the rows between them in bands of at most bandRows.
std::vector<Segment> segmentsOf(const std::vector<char> &repeats, int bandRows, int pieceRows)
{
    const int height = int(repeats.size());
    const int shortest = std::max(2, pieceRows / 4);
    std::vector<Segment> segments;
    int dirtyFrom = 0;
    const auto closeDirty = [&](int end) {
        for (int at = dirtyFrom; at < end; at += bandRows) {
            Segment segment;
            segment.first = at;
            segment.end = std::min(end, at + bandRows);
            segments.push_back(std::move(segment));
        }
    };
    int y = 0;
    while (y < height) {
        if (!repeats[size_t(y)]) {
            ++y;
            continue;
        }
        int end = y;
        while (end < height && repeats[size_t(end)])
            ++end;
        if (end - y >= shortest) {
            closeDirty(y);
            const int whole = (end - y) / pieceRows;
            if (whole > 0) {
                Segment copies;
                copies.first = y;
                copies.end = y + whole * pieceRows;
                copies.repeats = true;
                copies.pieces = whole;
                segments.push_back(std::move(copies));
            }
            if (y + whole * pieceRows < end) {
                Segment rest;
                rest.first = y + whole * pieceRows;
                rest.end = end;
                rest.repeats = true;
                segments.push_back(std::move(rest));
            }
            dirtyFrom = end;
        }
        y = end;
    }
    closeDirty(height);
    return segments;
}

QByteArray deflateInBands(const QImage &image, RowFilter filter, int level, qint64 bandBytes)
{
    const int height = image.height();
    const size_t stride = size_t(image.width()) * kBytesPerPixel + 1;
    const qint64 bytesPerBand = std::min(bandBytes, qint64(1) << 30);
    const int bandRows = int(std::clamp<qint64>(bytesPerBand / qint64(stride), 1, height));
    std::vector<char> repeats(size_t(height), 0);
    std::shared_ptr<const RepeatPiece> piece;
    const std::vector<char> unwritten = LayerFormat::unwrittenRows(image);
    if (filter == RowFilter::Up) {
        piece = repeatPiece(stride, level);
        if (!piece)
            return QByteArray();
        forEachRowBand(height, 64, [&](int first, int end) {
            for (int y = first; y < end; ++y)
                repeats[size_t(y)] = rowRepeats(image, unwritten, y) ? 1 : 0;
        });
    }
    std::vector<Segment> segments
        = segmentsOf(repeats, bandRows, piece ? piece->rows : std::max(1, height));
    forEachRowBand(int(segments.size()), 1, [&](int first, int end) {
        for (int i = first; i < end; ++i) {
            Segment &segment = segments[size_t(i)];
            if (segment.pieces > 0)
                continue;
            try {
                segment.failed = segment.repeats
                    ? !deflateRepeatedRows(stride, segment.end - segment.first, level,
                        &segment.deflated, &segment.checksum)
                    : !deflateSegment(image, unwritten, filter, level, segment.first, segment.end,
                        &segment.deflated, &segment.checksum);
            } catch (const std::bad_alloc &) {
                segment.failed = true; // on a pool thread the exception would end the program
            }
        }
    });
    size_t total = 2 + 2 + 4;
    for (const Segment &segment : segments) {
        if (segment.failed)
            return QByteArray();
        total += segment.pieces > 0 ? piece->bytes.size() * size_t(segment.pieces)
                                    : segment.deflated.size();
    }
    QByteArray stream;
    stream.reserve(qsizetype(total));
    stream.append(char(0x78)); // deflate with a 32 KiB window
    stream.append(char(0x01)); // fastest-level flag and header check bits
    uLong checksum = adler32(0, nullptr, 0);
    const z_off_t pieceLength = z_off_t(stride * size_t(piece ? piece->rows : 0));
    for (Segment &segment : segments) {
        if (segment.pieces > 0) {
            const auto *bytes = reinterpret_cast<const char *>(piece->bytes.data());
            for (int i = 0; i < segment.pieces; ++i) {
                stream.append(bytes, qsizetype(piece->bytes.size()));
                checksum = adler32_combine(checksum, piece->checksum, pieceLength);
            }
            continue;
        }
        stream.append(reinterpret_cast<const char *>(segment.deflated.data()),
            qsizetype(segment.deflated.size()));
        checksum = adler32_combine(
            checksum, segment.checksum, z_off_t(stride * size_t(segment.end - segment.first)));
        std::vector<unsigned char>().swap(segment.deflated);
    }
    stream.append(char(0x03)); // an empty final block under the fixed codes
    stream.append(char(0x00));
    unsigned char trailer[4];
    writeBigEndian(trailer, quint32(checksum));
    stream.append(reinterpret_cast<const char *>(trailer), 4);
    return stream;
}
#else
QByteArray deflateInBands(const QImage &, RowFilter, int, qint64)
{
    return QByteArray();
}
#endif

void appendChunk(QByteArray &png, const char (&type)[5], const unsigned char *data, size_t length)
{
    unsigned char header[8];
    writeBigEndian(header, quint32(length));
    std::memcpy(header + 4, type, 4);
    quint32 crc = libdeflate_crc32(0, header + 4, 4);
    if (length > 0) // a null buffer would restart the checksum
        crc = libdeflate_crc32(crc, data, length);
    unsigned char trailer[4];
    writeBigEndian(trailer, crc);
    png.append(reinterpret_cast<const char *>(header), 8);
    png.append(reinterpret_cast<const char *>(data), qsizetype(length));
    png.append(reinterpret_cast<const char *>(trailer), 4);
}

void appendHeaderChunks(QByteArray &png, const QImage &image)
{
    png.append(reinterpret_cast<const char *>(kSignature), sizeof kSignature);
    unsigned char header[13] = {};
    writeBigEndian(header, quint32(image.width()));
    writeBigEndian(header + 4, quint32(image.height()));
    header[8] = 8; // bits per channel
    header[9] = 6; // RGBA; compression, filter method and interlace stay 0
    appendChunk(png, "IHDR", header, sizeof header);
    // The resolution goes along as the toolkit's writer stores it.
    if (image.dotsPerMeterX() > 0 || image.dotsPerMeterY() > 0) {
        unsigned char physical[9] = {};
        writeBigEndian(physical, quint32(qMax(0, image.dotsPerMeterX())));
        writeBigEndian(physical + 4, quint32(qMax(0, image.dotsPerMeterY())));
        physical[8] = 1; // per metre
        appendChunk(png, "pHYs", physical, sizeof physical);
    }
}

// Small enough for any reader's buffers, large enough that chunk framing costs nothing.
constexpr size_t kIdatChunkBytes = size_t(1) << 20;

// The PNG file around a zlib stream of the filtered rows.
QByteArray framed(const QImage &image, const unsigned char *deflated, size_t length)
{
    QByteArray png;
    png.reserve(qsizetype(length + length / kIdatChunkBytes * 12 + 128));
    appendHeaderChunks(png, image);
    for (size_t at = 0; at < length; at += kIdatChunkBytes)
        appendChunk(png, "IDAT", deflated + at, qMin(kIdatChunkBytes, length - at));
    appendChunk(png, "IEND", nullptr, 0);
    return png;
}

} // namespace

namespace PngCodec {

bool isAvailable()
{
    return true;
}

// The Up filter at level 3. On the painted 3000x3000 four-layer project (bench_iocodec) it
// writes 1.06x the bytes of the toolkit's writer at its default settings, in about a third
// of the CPU time of the toolkit at level 3 (which wrote 1.18x). Levels 1 to 4 cost about
// the same here and level 6 a third more for 1.02x; Paeth and adaptive filtering cost
// more and give larger files, Sub and Average larger files, no filter 1.38x.
EncodeSettings projectSettings()
{
    return EncodeSettings();
}

QByteArray encode(const QImage &image, const EncodeSettings &settings, Scratch &scratch)
{
    if (image.isNull() || image.format() != QImage::Format_ARGB32_Premultiplied
        || image.colorSpace().isValid() || !image.textKeys().isEmpty())
        return QByteArray();
    if ((qint64(image.width()) * kBytesPerPixel + 1) * qint64(image.height())
        > std::min(settings.wholeRowsLimit, qint64(1) << 30)) {
        const QByteArray deflated = deflateInBands(
            image, settings.filter, qBound(1, settings.level, 9), settings.bandBytes);
        if (deflated.isEmpty())
            return QByteArray();
        return framed(image, reinterpret_cast<const unsigned char *>(deflated.constData()),
            size_t(deflated.size()));
    }
    size_t rowsSize = 0;
    const unsigned char *rows
        = filteredRows(image, settings.filter, scratch.buffers().rows, &rowsSize);
    if (!rows)
        return QByteArray();

    libdeflate_compressor *compressor = libdeflate_alloc_compressor(qBound(1, settings.level, 12));
    if (!compressor)
        return QByteArray();
    const size_t bound = libdeflate_zlib_compress_bound(compressor, rowsSize);
    unsigned char *deflated = scratch.buffers().deflated.reserve(bound);
    const size_t length
        = deflated ? libdeflate_zlib_compress(compressor, rows, rowsSize, deflated, bound) : 0;
    libdeflate_free_compressor(compressor);
    if (length == 0)
        return QByteArray();
    return framed(image, deflated, length);
}

} // namespace PngCodec

#else // without libdeflate the toolkit's PNG path does all the work

namespace PngCodec {

bool isAvailable()
{
    return false;
}

EncodeSettings projectSettings()
{
    return EncodeSettings();
}

QByteArray encode(const QImage &, const EncodeSettings &, Scratch &)
{
    return QByteArray();
}

} // namespace PngCodec

#endif
