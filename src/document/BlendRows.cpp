/*
 * Blends rows of premultiplied 32-bit pixels in the Multiply, Screen and Overlay modes with
 * integer arithmetic. blendRow picks the mode once per row, and the templates turn that choice
 * into a loop with the mode's channel formula built in. At full coverage the blended pixel is
 * stored as it is; below that it is mixed with the old destination pixel. constAlphaFor turns an
 * opacity into that coverage.
 */
#include "document/BlendRows.h"

#include <cmath>

// Inlined into each processor's copy of blendRow, so every copy vectorises on its own.
#if defined(__GNUC__)
#define QUELLORA_BLEND_INLINE inline __attribute__((always_inline))
#else
#define QUELLORA_BLEND_INLINE inline
#endif

namespace {

// Approximates a rounded x / 255 with shifts, for x from 0 to 255 * 255: 127 gives 0, 128 gives 1
// and 65025 gives 255.
inline int div255(int x)
{
    return (x + (x >> 8) + 0x80) >> 8;
}

// The painter's interpolation of two pixels at a coverage, two channels at a time.
inline quint32 interpolate255(quint32 x, quint32 a, quint32 y, quint32 b)
{
    // Each masked half holds two channels 16 bits apart. The weights a and b must add up to 255: a
    // channel's sum then stays within 65025 and cannot carry into its neighbour.
    quint32 t = (x & 0xff00ff) * a + (y & 0xff00ff) * b;
    t = (t + ((t >> 8) & 0xff00ff) + 0x800080) >> 8;
    t &= 0xff00ff;
    x = ((x >> 8) & 0xff00ff) * a + ((y >> 8) & 0xff00ff) * b;
    x = (x + ((x >> 8) & 0xff00ff) + 0x800080);
    x &= 0xff00ff00;
    return x | t;
}

struct Multiply
{
    // The last two terms keep each colour where the other pixel does not cover it: over an empty
    // destination (d and da both 0) the result is s.
    static inline int op(int d, int s, int da, int sa)
    {
        return div255(s * d + s * (255 - da) + d * (255 - sa));
    }
};

struct Screen
{
    static inline int op(int d, int s, int, int) { return 255 - div255((255 - s) * (255 - d)); }
};

struct Overlay
{
    static inline int op(int d, int s, int da, int sa)
    {
        const int temp = s * (255 - da) + d * (255 - sa);
        const int low = div255(2 * s * d + temp);
        const int high = div255(sa * da - 2 * (da - d) * (sa - s) + temp);
        // For opaque pixels, d = 100 and s = 200 take low, 40000 / 255 or 157; d = 200 and s = 100
        // take high, 47975 / 255 or 188.
        return 2 * d < da ? low : high;
    }
};

template<class Op> inline quint32 blendPixel(quint32 d, quint32 s)
{
    const int da = int(d >> 24);
    const int sa = int(s >> 24);
    const int r = Op::op(int((d >> 16) & 0xff), int((s >> 16) & 0xff), da, sa);
    const int g = Op::op(int((d >> 8) & 0xff), int((s >> 8) & 0xff), da, sa);
    const int b = Op::op(int(d & 0xff), int(s & 0xff), da, sa);
    const int a = 255 - div255((255 - sa) * (255 - da));
    return (quint32(a) << 24) | ((quint32(r) & 0xff) << 16) | ((quint32(g) & 0xff) << 8)
        | (quint32(b) & 0xff);
}

template<class Op>
QUELLORA_BLEND_INLINE void blendFull(
    quint32 *__restrict dest, const quint32 *__restrict src, int length)
{
    for (int i = 0; i < length; ++i)
        dest[i] = blendPixel<Op>(dest[i], src[i]);
}

template<class Op>
QUELLORA_BLEND_INLINE void blendPartial(
    quint32 *__restrict dest, const quint32 *__restrict src, int length, quint32 ca)
{
    // Needs ca within 0 to 255, or the unsigned subtraction wraps.
    const quint32 ica = 255 - ca;
    for (int i = 0; i < length; ++i) {
        const quint32 d = dest[i];
        dest[i] = interpolate255(blendPixel<Op>(d, src[i]), ca, d, ica);
    }
}

template<class Op>
QUELLORA_BLEND_INLINE void blend(quint32 *dest, const quint32 *src, int length, int constAlpha)
{
    if (constAlpha >= 255)
        blendFull<Op>(dest, src, length);
    else
        blendPartial<Op>(dest, src, length, quint32(constAlpha));
}

} // namespace

namespace BlendRows {

bool handles(QPainter::CompositionMode mode)
{
    return mode == QPainter::CompositionMode_Multiply || mode == QPainter::CompositionMode_Screen
        || mode == QPainter::CompositionMode_Overlay;
}

int constAlphaFor(double opacity)
{
    // Both steps round down: 1.0 gives 255 and so the full-coverage loop, 0.5 gives 255 * 128 >> 8
    // = 127, and anything below 1/256 gives 0.
    return (255 * int(opacity * 256.0)) >> 8;
}

// Where the loader can pick a function by the processor, an AVX2 copy blends eight pixels
// at a time; every copy computes the same integers.
#if defined(__GNUC__) && defined(__x86_64__) && defined(__linux__)
__attribute__((target_clones("avx2", "default")))
#endif
void blendRow(
    QPainter::CompositionMode mode, quint32 *dest, const quint32 *src, int length, int constAlpha)
{
    switch (mode) {
    case QPainter::CompositionMode_Multiply:
        blend<Multiply>(dest, src, length, constAlpha);
        break;
    case QPainter::CompositionMode_Screen:
        blend<Screen>(dest, src, length, constAlpha);
        break;
    case QPainter::CompositionMode_Overlay:
        blend<Overlay>(dest, src, length, constAlpha);
        break;
    // Any other mode leaves the row untouched, so handles must list the same modes as this switch.
    default:
        break;
    }
}

} // namespace BlendRows
