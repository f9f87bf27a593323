#pragma once

// The PNG writer reads its quality value as a zlib level: (100 - quality) * 9 / 91. So 92
// (the JPG default) would store pixels uncompressed, and the writer's default (level 6)
// costs three times the time of level 1 for about 15 % smaller files on painted layers.
// Level 1 keeps saving and exporting quick on large canvases.
constexpr int kPngWriterQuality = 80;

// Without libdeflate (see PngCodec) projects are saved through the toolkit's writer at level 3: on
// a painted 3000x3000 four-layer project level 1 writes 1.21x the bytes of the writer's default
// (level 6) and level 3 1.18x, for about a third more coding time on painted layers; level 6 costs
// three times level 1. Measured in bench_io.
constexpr int kProjectPngQuality = 60;
