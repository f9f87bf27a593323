#pragma once

#include <QtGlobal>

#include <mutex>

// The pointer samples' clock: nanoseconds since its first reading, with the resolution of the
// millisecond source it reads. The first reading is 0 by construction, however slowly the
// first call runs.
class InputClock final
{
public:
    using Source = qint64 (*)(); // monotonic milliseconds

    explicit InputClock(Source source);
    InputClock(const InputClock &) = delete;
    InputClock &operator=(const InputClock &) = delete;

    qint64 nowNs();

private:
    Source m_source = nullptr;
    std::once_flag m_started;
    qint64 m_startMs = 0;
};
