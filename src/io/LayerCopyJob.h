#pragma once

#include <QImage>

#include <condition_variable>
#include <mutex>

// Copies one layer image into a buffer of the same layout, a stripe at a time, on whichever
// thread runs it, and can be stopped between two stripes from another thread. Once the copy is
// complete or stopped the job lets go of the source, so whoever else holds those pixels holds
// them alone again and may paint on them without copying them.
class LayerCopyJob final
{
public:
    // `target` must have the size, format and line length of `source` (see fits()), and nobody
    // may read it before wait() returns.
    LayerCopyJob(QImage source, QImage &target);
    LayerCopyJob(const LayerCopyJob &) = delete;
    LayerCopyJob &operator=(const LayerCopyJob &) = delete;

    static bool fits(const QImage &source, const QImage &target);

    // Copies stripes until none is left or the job is stopped.
    void run();
    // Waits until the copy is complete or stopped; true when it is complete.
    bool wait();
    // Stops the copy and returns once no stripe is being copied and the source is let go;
    // true when the copy was complete all the same.
    bool stop();

private:
    bool finishedLocked() const { return m_copied == m_stripes || (m_stopped && m_busy == 0); }
    void releaseIfFinishedLocked();

    QImage m_source;
    const uchar *m_from = nullptr;
    uchar *m_to = nullptr;
    qsizetype m_bytes = 0;
    int m_stripes = 0;
    std::mutex m_mutex;
    std::condition_variable m_finished;
    int m_next = 0;
    int m_busy = 0;
    int m_copied = 0;
    bool m_stopped = false;
};
