#include "commands/HistoryBudget.h"

#include "document/MemoryProbe.h"

#include <QString>

namespace {

constexpr qint64 kMiB = 1024 * 1024;
// Used when the system does not report its memory: enough for a long session on a big canvas.
constexpr qint64 kFallbackBudget = qint64(2048) * kMiB;
// Keeps the multiplication into bytes far from overflow.
constexpr qint64 kLargestBudgetMb = qint64(1) << 30;

} // namespace

qint64 physicalMemoryBytes()
{
    return MemoryProbe::currentFacts().physical;
}

qint64 historyMemoryBudget()
{
    bool ok = false;
    const qint64 megabytes
        = qEnvironmentVariable("QUELLORA_HISTORY_BUDGET_MB").trimmed().toLongLong(&ok);
    if (ok && megabytes > 0)
        return qMin(megabytes, kLargestBudgetMb) * kMiB;
    const qint64 physical = physicalMemoryBytes();
    return physical > 0 ? physical / 4 : kFallbackBudget;
}
