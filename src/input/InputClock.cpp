#include "input/InputClock.h"

InputClock::InputClock(Source source)
    : m_source(source)
{
}

qint64 InputClock::nowNs()
{
    // One reading serves as both the start and the first time: two would let a millisecond
    // pass between them and give the first event a timestamp other than 0.
    const qint64 readingMs = m_source();
    std::call_once(m_started, [this, readingMs] { m_startMs = readingMs; });
    // A reading taken on another thread just before the start was fixed is not before it.
    return qMax<qint64>(0, readingMs - m_startMs) * 1000000;
}
