#include "commands/HistoryBudget.h"

#include <QString>

#if defined(Q_OS_WIN)
#include <windows.h>
#elif defined(Q_OS_UNIX)
#include <unistd.h>
#endif

namespace {

constexpr qint64 kMiB = 1024 * 1024;
// Used when the system does not report its memory: enough for a long session on a big canvas.
constexpr qint64 kFallbackBudget = qint64(2048) * kMiB;
// Keeps the multiplication into bytes far from overflow.
constexpr qint64 kLargestBudgetMb = qint64(1) << 30;

} // namespace

qint64 physicalMemoryBytes()
{
#if defined(Q_OS_WIN)
    MEMORYSTATUSEX status;
    status.dwLength = sizeof(status);
    if (GlobalMemoryStatusEx(&status))
        return qint64(status.ullTotalPhys);
    return 0;
#elif defined(Q_OS_UNIX) && defined(_SC_PHYS_PAGES)
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long pageSize = sysconf(_SC_PAGESIZE);
    if (pages <= 0 || pageSize <= 0)
        return 0;
    return qint64(pages) * qint64(pageSize);
#else
    return 0;
#endif
}

qint64 historyMemoryBudget()
{
    bool ok = false;
    const qint64 megabytes = qEnvironmentVariable("QUELLORA_HISTORY_BUDGET_MB").trimmed().toLongLong(&ok);
    if (ok && megabytes > 0)
        return qMin(megabytes, kLargestBudgetMb) * kMiB;
    const qint64 physical = physicalMemoryBytes();
    return physical > 0 ? physical / 4 : kFallbackBudget;
}
