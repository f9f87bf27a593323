/*
 * Decodes canonical Base64 through a lookup table built at compile time, four characters to three
 * bytes. The last group is decoded apart because padding may shorten it. Text of another length or
 * with an unexpected character goes whole to Qt's decoder, which settles the result.
 */
#include "io/Base64.h"

#include "io/PngCodecSupport.h"

#include <array>

namespace {

constexpr quint8 kInvalid = 0xff;

// Has an entry for every byte value, so lookups need no range check.
constexpr std::array<quint8, 256> decodeTable()
{
    std::array<quint8, 256> table {};
    for (quint8 &entry : table)
        entry = kInvalid;
    constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (int i = 0; i < 64; ++i)
        table[static_cast<unsigned char>(alphabet[i])] = quint8(i);
    return table;
}

constexpr std::array<quint8, 256> kTable = decodeTable();

// Whole groups of four; false at the first character outside the alphabet.
bool decodeGroups(const unsigned char *in, qsizetype groups, unsigned char *out)
{
    for (qsizetype g = 0; g < groups; ++g, in += 4, out += 3) {
        const quint32 a = kTable[in[0]], b = kTable[in[1]], c = kTable[in[2]], d = kTable[in[3]];
        if ((a | b | c | d) & 0x80) // kInvalid has the high bit, no valid value has
            return false;
        // Four 6-bit values make 24 bits: "TWFu" gives 19, 22, 5, 46, joined to 0x4D616E, the
        // bytes of "Man".
        const quint32 word = (a << 18) | (b << 12) | (c << 6) | d;
        out[0] = static_cast<unsigned char>(word >> 16);
        out[1] = static_cast<unsigned char>(word >> 8);
        out[2] = static_cast<unsigned char>(word);
    }
    return true;
}

} // namespace

namespace Base64 {

QByteArray decode(QByteArrayView text)
{
    const qsizetype size = text.size();
    if (size == 0 || size % 4 != 0)
        return QByteArray::fromBase64(text.toByteArray());
    const auto *in = reinterpret_cast<const unsigned char *>(text.data());
    const int padding = in[size - 1] != '=' ? 0 : in[size - 2] != '=' ? 1 : 2;
    const qsizetype groups = size / 4 - 1;
    // Eight characters ending in one '=' give 1 * 3 + 3 - 1 = 5 bytes. They start uninitialized,
    // so each must be written before the return.
    QByteArray out(groups * 3 + 3 - padding, Qt::Uninitialized);
    PngCodecSupport::adviseHugePages(out.data(), size_t(out.size()));
    auto *bytes = reinterpret_cast<unsigned char *>(out.data());

    // The last group goes through the general loop with its padding read as 'A' (zero bits).
    unsigned char last[4] = { in[size - 4], in[size - 3], in[size - 2], in[size - 1] };
    for (int i = 4 - padding; i < 4; ++i)
        last[i] = 'A';
    // A padded group yields fewer than three bytes, so decoding it straight into the output would
    // write past the end.
    unsigned char tail[3];
    if (!decodeGroups(in, groups, bytes) || !decodeGroups(last, 1, tail))
        return QByteArray::fromBase64(text.toByteArray());
    for (int i = 0; i < 3 - padding; ++i)
        bytes[groups * 3 + i] = tail[i];
    return out;
}

} // namespace Base64
