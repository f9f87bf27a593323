/*
 * Gathers what limits this process's memory (physical memory, address space and, on Linux, control
 * groups) and reduces it to two figures: the most the machine could give and what can still be
 * obtained. Platform code fills a Facts record, in which zero means unknown, and the two figures
 * are computed from that record alone. Facts set for tests replace the system's entirely. The text
 * parsers take their input as arguments, so they do not depend on the real system files.
 */
#include "document/MemoryProbe.h"

#include <QFile>
#include <QList>
#include <QString>

#include <algorithm>
#include <atomic>

#if defined(Q_OS_WIN)
#ifndef NOMINMAX
#define NOMINMAX // keep std::min and std::max usable
#endif
#include <windows.h>
#elif defined(Q_OS_UNIX)
#include <sys/resource.h>
#include <unistd.h>
#endif

namespace {

std::atomic<const MemoryProbe::Facts *> testFacts { nullptr };

// v1 control groups write a number near the largest signed 64-bit page-aligned value.
constexpr qint64 kNoGroupLimit = qint64(1) << 60;

// Zero or less means unknown and is skipped: { 0, 8, 3 } gives 3, and a list with nothing known
// gives 0.
qint64 leastKnown(std::initializer_list<qint64> values)
{
    qint64 least = 0;
    for (const qint64 value : values) {
        if (value > 0 && (least == 0 || value < least))
            least = value;
    }
    return least;
}

// The number after a "Name:" line's label, scaled by its "kB" unit.
qint64 parseKilobyteLine(QByteArrayView text, QByteArrayView label)
{
    // For "MemAvailable:   2048 kB" the trimmed rest is "2048 kB", its first word 2048, and the
    // result 2097152 bytes. A missing label or an unreadable number gives 0.
    qsizetype at = 0;
    while (at < text.size()) {
        qsizetype end = text.indexOf('\n', at);
        if (end < 0)
            end = text.size();
        const QByteArrayView line = text.sliced(at, end - at);
        if (line.startsWith(label)) {
            bool ok = false;
            const QByteArray rest = line.sliced(label.size()).toByteArray().trimmed();
            const qint64 kilobytes = rest.split(' ').value(0).toLongLong(&ok);
            return ok && kilobytes > 0 ? kilobytes * 1024 : 0;
        }
        at = end + 1;
    }
    return 0;
}

#if defined(Q_OS_LINUX)

QByteArray readSmallFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    return file.read(4096); // proc and cgroup files report no size, so never readAll
}

// The process's own v2 group and every group above it: each limit applies.
void readGroupLimits(MemoryProbe::Facts *facts)
{
    const QList<QByteArray> lines = readSmallFile(QStringLiteral("/proc/self/cgroup")).split('\n');
    for (const QByteArray &line : lines) {
        if (!line.startsWith("0::"))
            continue;
        // A line "0::/a/b" yields "/a/b"; the loop then visits "/a/b", "/a" and the empty path,
        // which is the top of the hierarchy, and stops.
        QString group = QString::fromLocal8Bit(line.mid(3)).trimmed();
        while (true) {
            const QString folder = QStringLiteral("/sys/fs/cgroup") + group;
            const qint64 limit = MemoryProbe::parseGroupValue(
                readSmallFile(folder + QStringLiteral("/memory.max")));
            const qint64 usage = MemoryProbe::parseGroupValue(
                readSmallFile(folder + QStringLiteral("/memory.current")));
            // The group with the least room left wins, not the one with the smallest limit: 8 GiB
            // with 7 used (1 left) replaces 4 GiB with 1 used (3 left). Limit and usage are stored
            // as a pair, since room is computed from both. A group without a limit parses as 0 and
            // is passed over.
            if (limit > 0
                && (facts->groupLimit == 0
                    || limit - usage < facts->groupLimit - facts->groupUsage)) {
                facts->groupLimit = limit;
                facts->groupUsage = usage;
            }
            if (group.isEmpty() || group == QLatin1String("/"))
                break;
            group.truncate(std::max<qsizetype>(0, group.lastIndexOf(QLatin1Char('/'))));
        }
        return;
    }
    // v1: the memory controller's own folder.
    const QString v1 = QStringLiteral("/sys/fs/cgroup/memory/");
    facts->groupLimit
        = MemoryProbe::parseGroupValue(readSmallFile(v1 + QStringLiteral("memory.limit_in_bytes")));
    facts->groupUsage
        = MemoryProbe::parseGroupValue(readSmallFile(v1 + QStringLiteral("memory.usage_in_bytes")));
}

#endif

MemoryProbe::Facts systemFacts()
{
    MemoryProbe::Facts facts;
#if defined(Q_OS_WIN)
    MEMORYSTATUSEX status;
    // The call fails unless the structure's size is filled in first.
    status.dwLength = sizeof(status);
    if (GlobalMemoryStatusEx(&status)) {
        facts.physical = qint64(status.ullTotalPhys);
        // Windows refuses an allocation once the commit limit is reached.
        facts.available = qint64(status.ullAvailPageFile);
        facts.addressLimit = qint64(status.ullTotalVirtual);
        facts.addressUsed = qint64(status.ullTotalVirtual - status.ullAvailVirtual);
    }
#elif defined(Q_OS_UNIX)
#if defined(_SC_PHYS_PAGES)
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long pageSize = sysconf(_SC_PAGESIZE);
    if (pages > 0 && pageSize > 0)
        facts.physical = qint64(pages) * qint64(pageSize);
#endif
    rlimit limit {};
    // An unlimited address space leaves addressLimit at zero, unknown. The cap keeps a huge
    // unsigned limit from turning negative in qint64.
    if (getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
        facts.addressLimit = qint64(std::min<rlim_t>(limit.rlim_cur, kNoGroupLimit));
#if defined(Q_OS_LINUX)
    facts.available
        = MemoryProbe::parseMemAvailable(readSmallFile(QStringLiteral("/proc/meminfo")));
    // Usage matters only against a limit, so the status file is not read without one.
    if (facts.addressLimit > 0)
        facts.addressUsed
            = MemoryProbe::parseVmSize(readSmallFile(QStringLiteral("/proc/self/status")));
    readGroupLimits(&facts);
#endif
#endif
    return facts;
}

} // namespace

namespace MemoryProbe {

Facts currentFacts()
{
    if (const Facts *facts = testFacts.load())
        return *facts;
    return systemFacts();
}

qint64 machineBytes(const Facts &facts)
{
    // Usage is left out on purpose of this figure: it is the ceiling, whatever is taken at the
    // moment.
    return leastKnown({ facts.physical, facts.groupLimit, facts.addressLimit });
}

qint64 obtainableBytes(const Facts &facts)
{
    // A limit already used up leaves one byte, not "unknown".
    const auto room = [](qint64 limit, qint64 used) {
        // With a limit of 100 and 120 used this gives 1; zero or a negative number would be
        // skipped by leastKnown and hide the exhausted limit.
        return limit > 0 ? std::max<qint64>(1, limit - used) : 0;
    };
    return leastKnown({ facts.available, room(facts.groupLimit, facts.groupUsage),
        room(facts.addressLimit, facts.addressUsed) });
}

qint64 parseMemAvailable(QByteArrayView meminfo)
{
    return parseKilobyteLine(meminfo, "MemAvailable:");
}

qint64 parseVmSize(QByteArrayView status)
{
    return parseKilobyteLine(status, "VmSize:");
}

qint64 parseGroupValue(QByteArrayView text)
{
    bool ok = false;
    const qint64 value = text.toByteArray().trimmed().toLongLong(&ok);
    // The word "max", an empty text from an unreadable file and the huge v1 value all become 0. As
    // a limit that means none; as a usage it counts as nothing used.
    if (!ok || value <= 0 || value >= kNoGroupLimit)
        return 0;
    return value;
}

void setFactsForTesting(const Facts *facts)
{
    // The facts are copied into static storage, so the caller's object need not outlive the call.
    static Facts stored;
    if (facts) {
        stored = *facts;
        testFacts.store(&stored);
    } else {
        testFacts.store(nullptr);
    }
}

QString gibText(qint64 bytes)
{
    // One decimal, with a point in every locale: 1610612736 bytes gives "1.5".
    return QString::number(double(bytes) / (1024.0 * 1024.0 * 1024.0), 'f', 1);
}

} // namespace MemoryProbe
