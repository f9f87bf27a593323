#pragma once

// The PNG writer reads its quality value as a zlib level: (100 - quality) * 9 / 91. So 92
// (the JPG default) would store pixels uncompressed, and the writer's default (level 6)
// costs three times the time of level 1 for about 15 % smaller files on painted layers.
// Level 1 keeps saving and exporting quick on large canvases.
constexpr int kPngWriterQuality = 80;
