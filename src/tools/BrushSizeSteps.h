#pragma once

// The sizes the brush and the eraser may take, in pixels of radius.
constexpr int kMinimumBrushSize = 1;
constexpr int kMaximumBrushSize = 512;

// The next brush size up or down from `size` for the `[` and `]` keys: about a tenth of the
// size and at least one pixel per step, so steps feel even from a 1 px pencil to a 512 px
// wash. `direction` is +1 for larger, -1 for smaller; the result stays in [minimum, maximum].
int steppedBrushSize(double size, int direction, int minimum, int maximum);
