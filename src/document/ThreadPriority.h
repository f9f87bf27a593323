#pragma once

namespace ThreadPriority {

// Lowers the calling thread below the GUI thread, for background writers whose work may keep
// a core busy for a long time: the artist's next press must not queue behind it. The calling
// thread cannot be raised again; threads it starts afterwards inherit the lower priority.
void lowerCurrentThread();

} // namespace ThreadPriority
