#pragma once

#include <QFile>

#ifdef Q_OS_UNIX
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <unistd.h>

// Turns a hang on a named pipe into a failure instead of a suite that never ends: if whatever
// runs meanwhile is still blocked on the pipe after a few seconds, a writer opens its other
// end, which lets a blocked open return, and fired() says so.
class PipeWatchdog final
{
public:
    explicit PipeWatchdog(const QString &pipe)
        : m_pipe(QFile::encodeName(pipe))
        , m_thread([this] { watch(); })
    {
    }
    ~PipeWatchdog()
    {
        {
            const std::lock_guard<std::mutex> lock(m_mutex);
            m_done = true;
        }
        m_wake.notify_all();
        m_thread.join();
    }
    PipeWatchdog(const PipeWatchdog &) = delete;
    PipeWatchdog &operator=(const PipeWatchdog &) = delete;

    bool fired() const { return m_fired; }

private:
    void watch()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        if (m_wake.wait_for(lock, std::chrono::seconds(5), [this] { return m_done; }))
            return;
        m_fired = true;
        // Non-blocking: it succeeds exactly when a reader is stuck in its open.
        const int fd = ::open(m_pipe.constData(), O_WRONLY | O_NONBLOCK);
        if (fd >= 0)
            ::close(fd);
    }

    QByteArray m_pipe;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_done = false;
    std::atomic<bool> m_fired { false };
    std::thread m_thread;
};
#endif
