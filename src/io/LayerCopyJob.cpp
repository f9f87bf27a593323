#include "io/LayerCopyJob.h"

#include <algorithm>
#include <cstring>

namespace {

// Small enough that a stop waits only a fraction of a millisecond for the stripe in hand,
// large enough that taking a stripe costs nothing beside copying it.
constexpr qsizetype kStripeBytes = qsizetype(1) << 20;

} // namespace

LayerCopyJob::LayerCopyJob(QImage source, QImage &target)
    : m_source(std::move(source))
{
    if (!fits(m_source, target)) {
        m_source = QImage();
        return;
    }
    target.setColorTable(m_source.colorTable());
    m_from = m_source.constBits();
    m_to = target.bits();
    m_bytes = m_source.sizeInBytes();
    m_stripes = int((m_bytes + kStripeBytes - 1) / kStripeBytes);
    if (m_stripes == 0)
        m_source = QImage();
}

bool LayerCopyJob::fits(const QImage &source, const QImage &target)
{
    return !source.isNull() && source.size() == target.size() && source.format() == target.format()
        && source.bytesPerLine() == target.bytesPerLine();
}

void LayerCopyJob::run()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    while (!m_stopped && m_next < m_stripes) {
        const qsizetype from = qsizetype(m_next++) * kStripeBytes;
        ++m_busy;
        lock.unlock();
        std::memcpy(m_to + from, m_from + from, size_t(std::min(kStripeBytes, m_bytes - from)));
        lock.lock();
        --m_busy;
        ++m_copied;
        releaseIfFinishedLocked();
    }
}

bool LayerCopyJob::wait()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    m_finished.wait(lock, [this] { return finishedLocked(); });
    return m_copied == m_stripes;
}

bool LayerCopyJob::stop()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    m_stopped = true;
    releaseIfFinishedLocked();
    m_finished.wait(lock, [this] { return finishedLocked(); });
    return m_copied == m_stripes;
}

// The source goes as soon as nothing reads it any more; the other side may be painting on
// those pixels the moment it learns the copy is over.
void LayerCopyJob::releaseIfFinishedLocked()
{
    if (!finishedLocked())
        return;
    m_source = QImage();
    m_finished.notify_all();
}
