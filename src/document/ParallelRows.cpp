#include "document/ParallelRows.h"

#include <QThreadPool>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <new>

namespace {

// How long a standing caller waits for the first pool task before it does the work itself.
constexpr std::chrono::milliseconds kStartGrace { 20 };

std::atomic<ParallelWork::TaskStarter> taskStarter { nullptr };

bool startOnGlobalPool(std::function<void()> task)
{
    return QThreadPool::globalInstance()->tryStart(std::move(task));
}

// Owned jointly by the call and by every task it started, so a task that runs after the call
// has returned finds the items all claimed instead of a dead stack frame.
class SharedRun final
{
public:
    SharedRun(int count, const ParallelWork::Worker *worker)
        : m_count(count)
        , m_worker(worker)
    {
    }

    int take()
    {
        if (m_stopped.load())
            return -1;
        const int item = m_next.fetch_add(1);
        return item < m_count ? item : -1;
    }

    // A pool task: it counts as busy before it claims, so the call cannot see every item
    // claimed and nobody busy while this one holds an item.
    void runTask()
    {
        {
            const std::lock_guard<std::mutex> lock(m_mutex);
            ++m_busy;
            ++m_started;
        }
        m_changed.notify_all();
        const int first = take();
        if (first >= 0)
            runWorker(first);
        {
            const std::lock_guard<std::mutex> lock(m_mutex);
            --m_busy;
        }
        m_changed.notify_all();
    }

    void runCaller() { runWorker(-1); }

    // Until a task has started or the grace has passed; true when one has started.
    bool waitForFirstTask()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, kStartGrace, [this] { return m_started > 0; });
    }

    // Until every item is claimed and done. Only a task that has started can be busy, and it
    // ends; whatever is still unclaimed when none is busy the calling thread does itself.
    void finish()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        while (true) {
            m_changed.wait(lock, [this] { return m_busy == 0; });
            if (allClaimed())
                return;
            lock.unlock();
            runCaller();
            lock.lock();
        }
    }

    void rethrow()
    {
        if (m_error)
            std::rethrow_exception(m_error);
    }

private:
    bool allClaimed() const { return m_stopped.load() || m_next.load() >= m_count; }

    void runWorker(int first)
    {
        bool pending = first >= 0;
        const ParallelWork::Take take = [&]() -> int {
            if (pending) {
                pending = false;
                return first;
            }
            return this->take();
        };
        try {
            (*m_worker)(take);
        } catch (...) {
            m_stopped.store(true);
            const std::lock_guard<std::mutex> lock(m_mutex);
            if (!m_error)
                m_error = std::current_exception();
        }
        m_changed.notify_all();
    }

    const int m_count;
    const ParallelWork::Worker *m_worker; // read only by a worker holding a claimed item
    std::atomic<int> m_next { 0 };
    std::atomic<bool> m_stopped { false };
    std::mutex m_mutex;
    std::condition_variable m_changed;
    int m_busy = 0;
    int m_started = 0;
    std::exception_ptr m_error;
};

} // namespace

namespace ParallelWork {

void run(int count, int helpers, Caller caller, const Worker &worker)
{
    if (count <= 0)
        return;
    if (helpers <= 0) {
        int next = 0;
        worker([&next, count] { return next < count ? next++ : -1; });
        return;
    }
    const auto shared = std::make_shared<SharedRun>(count, &worker);
    const TaskStarter starter = taskStarter.load();
    int accepted = 0;
    for (int i = 0; i < helpers; ++i) {
        try {
            const std::function<void()> task = [shared] { shared->runTask(); };
            if (!(starter ? starter(task) : startOnGlobalPool(task)))
                break;
            ++accepted;
        } catch (const std::bad_alloc &) {
            break; // no memory for another task: the threads already asked do the rest
        }
    }
    if (caller == Caller::Works || accepted == 0 || !shared->waitForFirstTask())
        shared->runCaller();
    shared->finish();
    shared->rethrow();
}

void setTaskStarterForTesting(TaskStarter starter)
{
    taskStarter.store(starter);
}

} // namespace ParallelWork

void forEachRowBand(int rows, int bandRows, const std::function<void(int first, int end)> &work)
{
    if (rows <= 0)
        return;
    const int band = std::max(1, bandRows);
    const int bands = (rows + band - 1) / band;
    const ParallelWork::Worker drain = [&](const ParallelWork::Take &take) {
        for (int index = take(); index >= 0; index = take())
            work(index * band, std::min(rows, (index + 1) * band));
    };
    // The calling thread takes bands too, so the work ends even when no pool thread is free
    // (a call from inside a pool task on a busy pool).
    const int helpers = bands == 1
        ? 0
        : std::min(bands - 1, std::max(0, QThreadPool::globalInstance()->maxThreadCount() - 1));
    ParallelWork::run(bands, helpers, ParallelWork::Caller::Works, drain);
}
