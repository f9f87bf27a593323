#pragma once

#include <functional>

// Runs `work` over the rows [0, rows) cut into bands of `bandRows` (the last may be shorter),
// on the calling thread and on whatever threads of the global pool are free; returns when
// every band is done. Bands are handed out one at a time, so a band that finishes early takes
// the next. Each call of `work` gets a half-open range [first, end) of its own.
void forEachRowBand(int rows, int bandRows, const std::function<void(int first, int end)> &work);

// Items of work shared between the calling thread and tasks of the global pool. A pool task
// the pool accepts may still never run (its thread could not be created) or run only after
// the call is over, so nobody waits for a task to start: items are claimed one by one, the
// calling thread does whatever no task claimed, and the call waits only for items a running
// task has claimed.
namespace ParallelWork {

// The next unclaimed item, or -1 once every item is claimed.
using Take = std::function<int()>;
// One thread's share: takes items until `take` answers -1.
using Worker = std::function<void(const Take &take)>;

enum class Caller {
    Works, // claims items from the start, beside the pool tasks
    // Leaves the items to the pool tasks, and claims them itself only when none has started
    // within a moment, for work the calling thread does more slowly than a pool thread.
    Stands,
};

// Runs `worker` on up to `helpers` pool tasks and on the calling thread until every item of
// [0, count) is done. A task that starts late claims nothing and never calls `worker`. When a
// worker throws (say std::bad_alloc), no further items are handed out and the first exception
// is thrown again here once every running worker has stopped.
void run(int count, int helpers, Caller caller, const Worker &worker);

// Starts a pool task, or answers false when the pool takes none now.
using TaskStarter = bool (*)(std::function<void()> task);
// Makes every later run start its tasks through this instead of the global pool, until
// called with null; lets tests stand in for a pool whose threads fail to start.
void setTaskStarterForTesting(TaskStarter starter);

} // namespace ParallelWork
