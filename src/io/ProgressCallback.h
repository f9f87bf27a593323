#pragma once

#include <functional>

// How far a long file operation has come, as a share from 0 to 1. Always called on the thread
// that started the operation, never from a helper thread, so a window may repaint from it.
using ProgressCallback = std::function<void(double share)>;

// The stretch of a whole operation that one of its steps covers: the step's own share from 0
// to 1 becomes from..to of the whole.
inline ProgressCallback progressPart(const ProgressCallback &whole, double from, double to)
{
    if (!whole)
        return {};
    return [whole, from, to](double share) { whole(from + (to - from) * share); };
}

inline void reportProgress(const ProgressCallback &progress, double share)
{
    if (progress)
        progress(share);
}
