#include "document/MemoryProbe.h"

#include <QFile>
#include <QList>
#include <QString>

#include <algorithm>
#include <atomic>
#include <optional>

#if defined(Q_OS_WIN)
#ifndef NOMINMAX
#define NOMINMAX // keep std::min and std::max usable
#endif
#include <windows.h>
#elif defined(Q_OS_UNIX)
#include <cerrno>
#include <fcntl.h>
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

// Proc and cgroup files report no size, so they are read up to `most` bytes, never whole.
QByteArray readSmallFile(const QString &path, qint64 most = 4096)
{
#if defined(Q_OS_UNIX)
    // Straight system calls: the memory check runs on every Add Layer, and the toolkit's file
    // object costs more than the kernel takes to write these few lines.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return QByteArray();
    QByteArray text(qsizetype(std::min<qint64>(most, 4096)), Qt::Uninitialized);
    qsizetype filled = 0;
    while (filled < most) {
        if (filled == text.size())
            text.resize(qsizetype(std::min<qint64>(most, qint64(text.size()) * 2)));
        const ssize_t got = ::read(fd, text.data() + filled, size_t(text.size() - filled));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        filled += qsizetype(got);
    }
    ::close(fd);
    text.truncate(filled);
    return text;
#else
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    return file.read(most);
#endif
}

// Room for a deep group path on every line; the files list a few dozen lines at most.
constexpr qint64 kMostGroupListBytes = 1 << 16;
constexpr qint64 kMostMountTableBytes = 1 << 20;

// Mount tables write a space, tab, newline or backslash in a path as a backslash and three
// octal digits.
QString unescapedMountPath(const QByteArray &field)
{
    QByteArray path;
    for (qsizetype at = 0; at < field.size(); ++at) {
        bool ok = false;
        const int code = at + 3 < field.size() && field.at(at) == '\\'
            ? field.mid(at + 1, 3).toInt(&ok, 8)
            : 0;
        if (ok && code > 0 && code < 256) {
            path.append(char(code));
            at += 3;
        } else {
            path.append(field.at(at));
        }
    }
    return QString::fromLocal8Bit(path);
}

struct GroupMount
{
    QString point; // where the hierarchy is mounted
    QString root; // the group the mount shows at that point
};

// The mount of the v2 hierarchy (controller empty) or of the v1 hierarchy carrying the
// controller. A line reads: id parent device root point options [optional...] - type source
// super-options.
std::optional<GroupMount> findGroupMount(const QByteArray &mountinfo, const QByteArray &controller)
{
    const QList<QByteArray> lines = mountinfo.split('\n');
    for (const QByteArray &line : lines) {
        const QList<QByteArray> fields = line.split(' ');
        const qsizetype dash = fields.indexOf(QByteArray("-"));
        if (dash < 5 || dash + 3 >= fields.size())
            continue;
        const QByteArray &type = fields.at(dash + 1);
        const bool wanted = controller.isEmpty()
            ? type == "cgroup2"
            : type == "cgroup" && fields.at(dash + 3).split(',').contains(controller);
        if (wanted)
            return GroupMount { unescapedMountPath(fields.at(4)),
                unescapedMountPath(fields.at(3)) };
    }
    return std::nullopt;
}

// The folder of `group` in a hierarchy mounted as given; a group outside what the mount shows
// (another namespace's view) is taken as the mount's own.
QString groupFolder(const GroupMount &mount, const QString &group)
{
    const QString root = mount.root == QLatin1String("/") ? QString() : mount.root;
    if (!root.isEmpty() && group != root && !group.startsWith(root + QLatin1Char('/')))
        return mount.point;
    QString relative = group.mid(root.size());
    if (relative == QLatin1String("/"))
        relative.clear();
    return mount.point + relative;
}

// Each group from `folder` up to the mount point limits the process; the one with the least
// room left is the one that matters.
MemoryProbe::GroupMemory tightestGroup(
    const QString &mountPoint, QString folder, const QString &limitFile, const QString &usageFile)
{
    MemoryProbe::GroupMemory tightest;
    while (true) {
        const QString prefix = folder + QLatin1Char('/');
        const qint64 limit = MemoryProbe::parseGroupValue(readSmallFile(prefix + limitFile));
        // A group without a limit leaves its usage unread: the kernel sums it over every
        // group below, which costs more than everything else the check reads.
        const qint64 usage
            = limit > 0 ? MemoryProbe::parseGroupValue(readSmallFile(prefix + usageFile)) : 0;
        if (limit > 0 && (tightest.limit == 0 || limit - usage < tightest.limit - tightest.usage)) {
            tightest.limit = limit;
            tightest.usage = usage;
        }
        if (folder.size() <= mountPoint.size())
            break;
        folder.truncate(
            std::max<qsizetype>(mountPoint.size(), folder.lastIndexOf(QLatin1Char('/'))));
    }
    return tightest;
}

MemoryProbe::Facts systemFacts()
{
    MemoryProbe::Facts facts;
#if defined(Q_OS_WIN)
    MEMORYSTATUSEX status;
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
    if (getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
        facts.addressLimit = qint64(std::min<rlim_t>(limit.rlim_cur, kNoGroupLimit));
#if defined(Q_OS_LINUX)
    facts.available
        = MemoryProbe::parseMemAvailable(readSmallFile(QStringLiteral("/proc/meminfo")));
    if (facts.addressLimit > 0)
        facts.addressUsed
            = MemoryProbe::parseVmSize(readSmallFile(QStringLiteral("/proc/self/status")));
    const MemoryProbe::GroupMemory group = MemoryProbe::readGroupMemory();
    facts.groupLimit = group.limit;
    facts.groupUsage = group.usage;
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

namespace {

    // Where a group's limit and usage are read: found from the group list and the mount table.
    struct GroupFiles
    {
        QString mountPoint;
        QString folder;
        QString limitFile;
        QString usageFile;
    };

    std::optional<GroupFiles> findGroupFiles(const QString &root)
    {
        const QList<QByteArray> lines
            = readSmallFile(root + QStringLiteral("/proc/self/cgroup"), kMostGroupListBytes)
                  .split('\n');
        // Lines read "id:controllers:path"; the v2 line has id 0 and no controllers.
        std::optional<QString> v1Group;
        std::optional<QString> v2Group;
        for (const QByteArray &line : lines) {
            const qsizetype first = line.indexOf(':');
            const qsizetype second = first < 0 ? -1 : line.indexOf(':', first + 1);
            if (second < 0)
                continue;
            const QString path = QString::fromLocal8Bit(line.mid(second + 1)).trimmed();
            const QList<QByteArray> controllers
                = line.mid(first + 1, second - first - 1).split(',');
            if (controllers.contains(QByteArray("memory")))
                v1Group = path;
            else if (line.startsWith("0::"))
                v2Group = path;
        }
        if (!v1Group && !v2Group)
            return std::nullopt;
        const QByteArray mountinfo
            = readSmallFile(root + QStringLiteral("/proc/self/mountinfo"), kMostMountTableBytes);
        if (v1Group) {
            const GroupMount mount
                = findGroupMount(mountinfo, "memory")
                      .value_or(GroupMount {
                          QStringLiteral("/sys/fs/cgroup/memory"), QStringLiteral("/") });
            return GroupFiles { root + mount.point, root + groupFolder(mount, *v1Group),
                QStringLiteral("memory.limit_in_bytes"), QStringLiteral("memory.usage_in_bytes") };
        }
        const GroupMount mount
            = findGroupMount(mountinfo, QByteArray())
                  .value_or(GroupMount { QStringLiteral("/sys/fs/cgroup"), QStringLiteral("/") });
        return GroupFiles { root + mount.point, root + groupFolder(mount, *v2Group),
            QStringLiteral("memory.max"), QStringLiteral("memory.current") };
    }

} // namespace

GroupMemory readGroupMemory(const QString &root)
{
    // The process's own group and the mount table stay put, and the kernel takes a while to
    // write the table out: they are looked up once, while limit and usage are read each time.
    std::optional<GroupFiles> files;
    if (root.isEmpty()) {
        static const std::optional<GroupFiles> own = findGroupFiles(QString());
        files = own;
    } else {
        files = findGroupFiles(root);
    }
    if (!files)
        return GroupMemory();
    return tightestGroup(files->mountPoint, files->folder, files->limitFile, files->usageFile);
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
