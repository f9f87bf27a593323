#include "tools/BrushSizeSteps.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr double kStepFactor = 1.1;

} // namespace

int steppedBrushSize(double size, int direction, int minimum, int maximum)
{
    // The size field shows whole pixels by truncation; the step starts from what it shows.
    const int shown
        = std::isfinite(size) ? int(std::clamp(size, double(minimum), double(maximum))) : minimum;
    int next = shown;
    if (direction > 0)
        next = std::max(shown + 1, int(std::lround(shown * kStepFactor)));
    else if (direction < 0)
        next = std::min(shown - 1, int(std::lround(shown / kStepFactor)));
    return std::clamp(next, minimum, maximum);
}
