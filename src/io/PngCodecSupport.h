#pragma once

// Shared by the PNG writer and reader of PngCodec; not for use elsewhere.

#include <QtGlobal>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

namespace PngCodecSupport {

constexpr unsigned char kSignature[8] = { 0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n' };
constexpr int kBytesPerPixel = 4;

// Per alpha value (high byte) and colour channel value (low byte), the channel after the
// toolkit's own premultiplied <-> straight conversions. Taking the tables from the toolkit
// itself keeps every rounding, and the handling of colour above alpha, exactly as its PNG
// path gives it.
struct AlphaTables
{
    quint8 unpremultiply[256 * 256];
    quint8 premultiply[256 * 256];
};
const AlphaTables &alphaTables();

// A reusable block of uninitialised memory. Every byte handed out is written before it is
// read, so nothing is zeroed; on Linux the block asks for huge pages, which turns thousands
// of page faults per layer into a few.
class LargeBuffer final
{
public:
    LargeBuffer() = default;
    ~LargeBuffer();
    LargeBuffer(const LargeBuffer &) = delete;
    LargeBuffer &operator=(const LargeBuffer &) = delete;

    // At least bytes of memory, or null when that much cannot be had.
    unsigned char *reserve(size_t bytes);

private:
    void release();

    unsigned char *m_data = nullptr;
    size_t m_capacity = 0;
};

// Asks for huge pages on the whole 2 MiB pages inside a fresh, still untouched allocation
// (Linux only; advice that changes nothing else about the memory).
void adviseHugePages(void *data, size_t bytes);

#if defined(QUELLORA_HAVE_LIBDEFLATE) && defined(QUELLORA_HAVE_ZLIB)
// Big layers are deflated in pieces, each from a fresh deflater and ending on a sync flush (a
// byte boundary), so they are made side by side and joined into one stream. A row that repeats
// the row above it filters under Up to the same bytes whatever its pixels, so a run of such
// rows (transparent or flat areas, most of a big page) is one piece, deflated once and copied:
// the repeat piece. Made by a fresh deflater, it refers to nothing before it and inflates to
// the same rows wherever it stands, so the reader that meets its bytes at a row and block
// boundary takes its rows without inflating them.
constexpr unsigned char kUpFilter = 2;

struct RepeatPiece
{
    std::vector<unsigned char> bytes; // deflated, ending on a sync flush
    quint32 checksum = 0; // Adler-32 of the filtered rows it stands for
    int rows = 0;
    size_t stride = 0; // bytes of a filtered row, its filter type included
    int level = 0;
};

// Rows a repeat piece stands for at this stride: enough that the piece is longer than a
// deflate window.
int repeatPieceRows(size_t stride);

// The repeat piece of rows of this stride at this deflate level, made once and then remembered;
// null without the memory.
std::shared_ptr<const RepeatPiece> repeatPiece(size_t stride, int level);

// `rows` repeated rows deflated on their own into out, with their checksum.
bool deflateRepeatedRows(
    size_t stride, int rows, int level, std::vector<unsigned char> *out, quint32 *checksum);

// The bytes deflated by a fresh raw deflater, ending on a sync flush, appended to out.
bool deflateSynced(
    const unsigned char *data, size_t size, int level, std::vector<unsigned char> *out);
#endif

} // namespace PngCodecSupport

namespace PngCodec {

struct ScratchBuffers
{
    PngCodecSupport::LargeBuffer rows;
    PngCodecSupport::LargeBuffer deflated;
};

} // namespace PngCodec

namespace PngCodecSupport {

inline quint32 readBigEndian(const unsigned char *bytes)
{
    return (quint32(bytes[0]) << 24) | (quint32(bytes[1]) << 16) | (quint32(bytes[2]) << 8)
        | quint32(bytes[3]);
}

inline void writeBigEndian(unsigned char *bytes, quint32 value)
{
    bytes[0] = static_cast<unsigned char>(value >> 24);
    bytes[1] = static_cast<unsigned char>(value >> 16);
    bytes[2] = static_cast<unsigned char>(value >> 8);
    bytes[3] = static_cast<unsigned char>(value);
}

inline quint32 chunkType(const char (&name)[5])
{
    return readBigEndian(reinterpret_cast<const unsigned char *>(name));
}

// The bytes of the image data chunks read as one stream.
class IdatCursor final
{
public:
    using Chunks = std::vector<std::pair<const unsigned char *, size_t>>;

    explicit IdatCursor(const Chunks &chunks)
        : m_chunks(chunks)
    {
        skipEmpty();
    }

    bool atEnd() const { return m_chunk >= m_chunks.size(); }
    const unsigned char *data() const { return m_chunks[m_chunk].first + m_offset; }
    size_t available() const { return atEnd() ? 0 : m_chunks[m_chunk].second - m_offset; }

    void advance(size_t bytes)
    {
        while (bytes > 0 && !atEnd()) {
            const size_t step = std::min(bytes, available());
            m_offset += step;
            bytes -= step;
            skipEmpty();
        }
    }

    // Whether the next bytes are these; reads across chunk boundaries.
    bool startsWith(const std::vector<unsigned char> &bytes) const
    {
        size_t chunk = m_chunk, offset = m_offset, done = 0;
        while (done < bytes.size()) {
            if (chunk >= m_chunks.size())
                return false;
            const size_t step = std::min(bytes.size() - done, m_chunks[chunk].second - offset);
            if (std::memcmp(m_chunks[chunk].first + offset, bytes.data() + done, step) != 0)
                return false;
            done += step;
            offset += step;
            if (offset == m_chunks[chunk].second) {
                ++chunk;
                offset = 0;
            }
        }
        return true;
    }

    // The next bytes, across chunks; false when fewer are left.
    bool take(unsigned char *out, size_t bytes)
    {
        while (bytes > 0) {
            if (atEnd())
                return false;
            const size_t step = std::min(bytes, available());
            std::memcpy(out, data(), step);
            out += step;
            bytes -= step;
            advance(step);
        }
        return true;
    }

private:
    void skipEmpty()
    {
        while (!atEnd() && m_offset == m_chunks[m_chunk].second) {
            ++m_chunk;
            m_offset = 0;
        }
    }

    const Chunks &m_chunks;
    size_t m_chunk = 0;
    size_t m_offset = 0;
};

// The Paeth predictor of the PNG standard: whichever neighbour is nearest to a + b - c.
inline int paeth(int a, int b, int c)
{
    const int p = a + b - c;
    const int pa = p > a ? p - a : a - p;
    const int pb = p > b ? p - b : b - p;
    const int pc = p > c ? p - c : c - p;
    if (pa <= pb && pa <= pc)
        return a;
    return pb <= pc ? b : c;
}

} // namespace PngCodecSupport
