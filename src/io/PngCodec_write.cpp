#include "io/PngCodec.h"
#include "io/PngCodecSupport.h"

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
// that size per thread): each band of rows is filtered and deflated on its own, side by side,
// and the pieces joined into one zlib stream. Every band but the last ends on a sync flush, a
// byte boundary inside the stream, so the joined pieces decode as one; the checksum of the
// whole is combined from those of the bands. Empty when the program has no streaming deflate
// or a band fails.
#ifdef QUELLORA_HAVE_ZLIB
bool deflateBand(const QImage &image, RowFilter filter, int level, int first, int end,
    std::vector<unsigned char> *out, uLong *checksum)
{
    const int width = image.width();
    const int rowBytes = width * kBytesPerPixel;
    const size_t stride = size_t(rowBytes) + 1;
    std::vector<unsigned char> rows(stride * size_t(end - first));
    Row previous(size_t(rowBytes), 0);
    Row current = previous;
    Row scratch = previous;
    if (first > 0)
        unpremultiplyRow(
            reinterpret_cast<const QRgb *>(image.constScanLine(first - 1)), width, previous.data());
    for (int y = first; y < end; ++y) {
        unpremultiplyRow(
            reinterpret_cast<const QRgb *>(image.constScanLine(y)), width, current.data());
        writeFilteredRow(filter, current.data(), previous.data(), rowBytes,
            rows.data() + stride * size_t(y - first), scratch);
        current.swap(previous);
    }
    *checksum = adler32(adler32(0, nullptr, 0), rows.data(), uInt(rows.size()));

    z_stream stream = {};
    if (deflateInit2(&stream, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return false;
    stream.next_in = rows.data();
    stream.avail_in = uInt(rows.size());
    const bool last = end == image.height();
    // Deflated a piece at a time, so a band keeps what it compressed to, not the worst case.
    std::vector<unsigned char> piece(size_t(1) << 20);
    int result = Z_OK;
    do {
        stream.next_out = piece.data();
        stream.avail_out = uInt(piece.size());
        result = deflate(&stream, last ? Z_FINISH : Z_SYNC_FLUSH);
        out->insert(out->end(), piece.data(), piece.data() + (piece.size() - stream.avail_out));
    } while (stream.avail_out == 0 && result == Z_OK);
    const bool done = last ? result == Z_STREAM_END
                           : (result == Z_OK || result == Z_BUF_ERROR) && stream.avail_in == 0;
    deflateEnd(&stream);
    return done;
}

// Whether every row of [from + 1, end) repeats row `from`.
bool rowsRepeat(const QImage &image, int from, int end)
{
    const size_t rowBytes = size_t(image.width()) * kBytesPerPixel;
    const uchar *row = image.constScanLine(from);
    for (int y = from + 1; y < end; ++y) {
        if (std::memcmp(image.constScanLine(y), row, rowBytes) != 0)
            return false;
    }
    return true;
}

QByteArray deflateInBands(const QImage &image, RowFilter filter, int level, qint64 bandBytes)
{
    const size_t stride = size_t(image.width()) * kBytesPerPixel + 1;
    const qint64 bytesPerBand = std::min(bandBytes, qint64(1) << 30);
    const int bandRows = int(std::clamp<qint64>(bytesPerBand / qint64(stride), 1, image.height()));
    const int bands = (image.height() + bandRows - 1) / bandRows;
    std::vector<std::vector<unsigned char>> pieces(static_cast<size_t>(bands));
    std::vector<uLong> checksums(static_cast<size_t>(bands), 0);
    std::vector<char> failed(static_cast<size_t>(bands), 0);
    // Under the Up filter a full band whose rows all repeat the row above it (transparent or
    // flat areas) filters to the same bytes as any other such band, so it deflates to the same
    // piece: the first one is deflated, the others take its piece.
    std::vector<char> repeats(static_cast<size_t>(bands), 0);
    if (filter == RowFilter::Up) {
        forEachRowBand(bands - 1, 1, [&](int firstBand, int endBand) {
            for (int band = std::max(firstBand, 1); band < endBand; ++band)
                repeats[size_t(band)]
                    = rowsRepeat(image, band * bandRows - 1, (band + 1) * bandRows);
        });
    }
    const auto firstRepeat = std::find(repeats.cbegin(), repeats.cend(), 1);
    const int model = firstRepeat == repeats.cend() ? -1 : int(firstRepeat - repeats.cbegin());
    forEachRowBand(bands, 1, [&](int firstBand, int endBand) {
        for (int band = firstBand; band < endBand; ++band) {
            if (repeats[size_t(band)] && band != model)
                continue;
            const int first = band * bandRows;
            const int end = std::min(image.height(), first + bandRows);
            try {
                failed[size_t(band)] = !deflateBand(image, filter, level, first, end,
                    &pieces[size_t(band)], &checksums[size_t(band)]);
            } catch (const std::bad_alloc &) {
                failed[size_t(band)] = 1; // on a pool thread the exception would end the program
            }
        }
    });
    size_t total = 6;
    for (int band = 0; band < bands; ++band) {
        if (failed[size_t(band)])
            return QByteArray();
        if (repeats[size_t(band)] && band != model) {
            pieces[size_t(band)] = pieces[size_t(model)];
            checksums[size_t(band)] = checksums[size_t(model)];
        }
        total += pieces[size_t(band)].size();
    }
    QByteArray stream;
    stream.reserve(qsizetype(total));
    stream.append(char(0x78)); // deflate with a 32 KiB window
    stream.append(char(0x01)); // fastest-level flag and header check bits
    uLong checksum = adler32(0, nullptr, 0);
    for (int band = 0; band < bands; ++band) {
        const std::vector<unsigned char> &piece = pieces[size_t(band)];
        stream.append(reinterpret_cast<const char *>(piece.data()), qsizetype(piece.size()));
        const int first = band * bandRows;
        const int end = std::min(image.height(), first + bandRows);
        checksum = adler32_combine(
            checksum, checksums[size_t(band)], z_off_t(stride * size_t(end - first)));
        std::vector<unsigned char>().swap(pieces[size_t(band)]);
    }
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
