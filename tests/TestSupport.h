#pragma once

// Small helpers shared by the test suites.

#include "document/LayerFormat.h"
#include "document/MemoryProbe.h"
#include "testing/PixelFixtures.h"

#include <QtGlobal>

#ifdef Q_OS_UNIX
#include <csignal>
#include <sys/resource.h>
#endif

// Simulates a full disk for this process: while alive, any write that would grow a file
// beyond `bytes` fails (EFBIG), even for root, who ignores read-only folders.
class FileSizeLimit final
{
public:
    explicit FileSizeLimit(unsigned long bytes)
    {
#ifdef Q_OS_UNIX
        m_previousHandler = std::signal(SIGXFSZ, SIG_IGN);
        m_active = getrlimit(RLIMIT_FSIZE, &m_previous) == 0;
        if (m_active) {
            rlimit limited = m_previous;
            limited.rlim_cur = bytes;
            m_active = setrlimit(RLIMIT_FSIZE, &limited) == 0;
        }
#else
        Q_UNUSED(bytes);
#endif
    }
    ~FileSizeLimit()
    {
#ifdef Q_OS_UNIX
        if (m_active)
            setrlimit(RLIMIT_FSIZE, &m_previous);
        std::signal(SIGXFSZ, m_previousHandler);
#endif
    }
    FileSizeLimit(const FileSizeLimit &) = delete;
    FileSizeLimit &operator=(const FileSizeLimit &) = delete;

    bool isActive() const
    {
        return m_active;
    }

private:
    bool m_active = false;
#ifdef Q_OS_UNIX
    rlimit m_previous {};
    void (*m_previousHandler)(int) = SIG_DFL;
#endif
};

// While alive, converting an image to the layer format fails as it does when memory runs out.
class FailedLayerConversions final
{
public:
    FailedLayerConversions() { LayerFormat::setConversionFailsForTesting(true); }
    ~FailedLayerConversions() { LayerFormat::setConversionFailsForTesting(false); }
    FailedLayerConversions(const FailedLayerConversions &) = delete;
    FailedLayerConversions &operator=(const FailedLayerConversions &) = delete;
};

// While alive, the program sees a machine with the given memory instead of this one.
class SimulatedMachine final
{
public:
    explicit SimulatedMachine(const MemoryProbe::Facts &facts)
    {
        MemoryProbe::setFactsForTesting(&facts);
    }
    ~SimulatedMachine() { MemoryProbe::setFactsForTesting(nullptr); }
    SimulatedMachine(const SimulatedMachine &) = delete;
    SimulatedMachine &operator=(const SimulatedMachine &) = delete;
};

using drivers::randomImage;
