#pragma once

#include <functional>

// Runs `work` over the rows [0, rows) cut into bands of `bandRows` (the last may be shorter),
// on the calling thread and on whatever threads of the global pool are free; returns when
// every band is done. Bands are handed out one at a time, so a band that finishes early takes
// the next. Each call of `work` gets a half-open range [first, end) of its own.
void forEachRowBand(int rows, int bandRows, const std::function<void(int first, int end)> &work);
