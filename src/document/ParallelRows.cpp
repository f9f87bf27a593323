#include "document/ParallelRows.h"

#include <QSemaphore>
#include <QThreadPool>

#include <algorithm>
#include <atomic>

void forEachRowBand(int rows, int bandRows, const std::function<void(int first, int end)> &work)
{
    if (rows <= 0)
        return;
    const int band = std::max(1, bandRows);
    const int bands = (rows + band - 1) / band;
    std::atomic<int> next { 0 };
    auto drain = [&] {
        for (int index = next++; index < bands; index = next++)
            work(index * band, std::min(rows, (index + 1) * band));
    };
    if (bands == 1) {
        drain();
        return;
    }
    // The calling thread takes bands too, so the work ends even when no pool thread is free
    // (a call from inside a pool task on a busy pool).
    QThreadPool *pool = QThreadPool::globalInstance();
    const int helpers = std::min(bands - 1, std::max(0, pool->maxThreadCount() - 1));
    QSemaphore finished;
    int started = 0;
    for (int i = 0; i < helpers; ++i) {
        if (pool->tryStart([&] {
                drain();
                finished.release();
            }))
            ++started;
    }
    drain();
    finished.acquire(started);
}
