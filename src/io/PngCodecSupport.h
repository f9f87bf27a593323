#pragma once

// Shared by the PNG writer and reader of PngCodec; not for use elsewhere.

#include <QtGlobal>

#include <cstddef>
#include <cstring>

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
