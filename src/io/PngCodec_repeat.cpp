#include "io/PngCodecSupport.h"

#if defined(QUELLORA_HAVE_LIBDEFLATE) && defined(QUELLORA_HAVE_ZLIB)

#include <QMutex>
#include <QMutexLocker>

#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <deque>
#include <new>

namespace PngCodecSupport {

namespace {

    // About as much as a deflate window and a bit more, so a run of pieces leaves nothing but
    // repeated rows in the window of whoever inflates the stream.
    constexpr size_t kRepeatPieceBytes = size_t(64) << 10;
    constexpr size_t kRememberedPieces = 8;

    QMutex piecesMutex;
    std::deque<std::shared_ptr<const RepeatPiece>> pieces;

} // namespace

bool deflateSynced(
    const unsigned char *data, size_t size, int level, std::vector<unsigned char> *out)
{
    z_stream stream = {};
    if (deflateInit2(&stream, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return false;
    stream.next_in = const_cast<unsigned char *>(data);
    stream.avail_in = uInt(size);
    // Deflated a piece at a time, so the output keeps what it compressed to, not the worst case.
    std::vector<unsigned char> piece(size_t(1) << 20);
    int result = Z_OK;
    do {
        stream.next_out = piece.data();
        stream.avail_out = uInt(piece.size());
        result = deflate(&stream, Z_SYNC_FLUSH);
        out->insert(out->end(), piece.data(), piece.data() + (piece.size() - stream.avail_out));
    } while (stream.avail_out == 0 && result == Z_OK);
    const bool done = (result == Z_OK || result == Z_BUF_ERROR) && stream.avail_in == 0;
    deflateEnd(&stream);
    return done;
}

int repeatPieceRows(size_t stride)
{
    return int(std::max<size_t>(1, (kRepeatPieceBytes + stride - 1) / std::max<size_t>(1, stride)));
}

bool deflateRepeatedRows(
    size_t stride, int rows, int level, std::vector<unsigned char> *out, quint32 *checksum)
{
    // A row that repeats the one above it filters under Up to its filter type and zeros.
    std::vector<unsigned char> filtered(stride * size_t(rows), 0);
    for (int row = 0; row < rows; ++row)
        filtered[stride * size_t(row)] = kUpFilter;
    *checksum = quint32(libdeflate_adler32(1, filtered.data(), filtered.size()));
    return deflateSynced(filtered.data(), filtered.size(), level, out);
}

std::shared_ptr<const RepeatPiece> repeatPiece(size_t stride, int level)
{
    {
        const QMutexLocker lock(&piecesMutex);
        for (const auto &piece : pieces) {
            if (piece->stride == stride && piece->level == level)
                return piece;
        }
    }
    try {
        auto piece = std::make_shared<RepeatPiece>();
        piece->stride = stride;
        piece->level = level;
        piece->rows = repeatPieceRows(stride);
        if (!deflateRepeatedRows(stride, piece->rows, level, &piece->bytes, &piece->checksum))
            return nullptr;
        const QMutexLocker lock(&piecesMutex);
        pieces.push_back(piece);
        if (pieces.size() > kRememberedPieces)
            pieces.pop_front();
        return piece;
    } catch (const std::bad_alloc &) {
        return nullptr;
    }
}

} // namespace PngCodecSupport

#endif
