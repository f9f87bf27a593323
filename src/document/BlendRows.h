#pragma once

#include <QPainter>
#include <QtGlobal>

// Row blends for the separable modes the raster painter runs through its generic per-pixel
// code. They give the painter's own pixels for premultiplied ARGB32, written so the compiler
// can run several pixels at once.
namespace BlendRows {

// Whether blendRow handles `mode`; source-over is left to the painter, which is fast already.
bool handles(QPainter::CompositionMode mode);

// The coverage the painter applies for a layer drawn at `opacity` (already clamped).
int constAlphaFor(double opacity);

// Blends `length` source pixels onto the destination as the painter does with `mode` at
// `constAlpha` (0 to 255).
void blendRow(
    QPainter::CompositionMode mode, quint32 *dest, const quint32 *src, int length, int constAlpha);

} // namespace BlendRows
