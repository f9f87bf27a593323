#pragma once

#include <QByteArrayView>
#include <QString>
#include <QtGlobal>

// How much memory this process can have, asked before work that allocates in proportion to
// a document (opening a project, creating a canvas, exporting a resized image), so that a
// request that cannot fit is refused up front instead of the system killing the program.
namespace MemoryProbe {

// What the system says; 0 wherever it says nothing (or sets no limit).
struct Facts
{
    qint64 physical = 0; // installed memory
    qint64 available = 0; // memory the system could hand out now without swapping
    qint64 groupLimit = 0; // the tightest memory limit of the process's control groups
    qint64 groupUsage = 0; // what those groups already use, against the same limit
    qint64 addressLimit = 0; // the process's address-space limit (ulimit -v)
    qint64 addressUsed = 0; // address space the process already maps
};

// The facts of this machine and process, or those set by setFactsForTesting.
Facts currentFacts();

// The most this process could ever hold on this machine: installed memory under the group
// and address-space limits; 0 when none of them is known.
qint64 machineBytes(const Facts &facts);

// What the process can still get now: available memory, the room left under the group limit
// and under the address-space limit, whichever is least; 0 when none of them is known.
qint64 obtainableBytes(const Facts &facts);

// The MemAvailable line of /proc/meminfo in bytes; 0 when absent.
qint64 parseMemAvailable(QByteArrayView meminfo);
// A control group's memory.max or memory.current (v1: limit_in_bytes, usage_in_bytes): a
// byte count; 0 for "max" and for the huge value v1 writes when there is no limit.
qint64 parseGroupValue(QByteArrayView text);
// The VmSize line of /proc/self/status in bytes; 0 when absent.
qint64 parseVmSize(QByteArrayView status);

// The limit and usage of the control group with the least room left among the process's
// own memory group and the groups above it; 0 where none sets a limit.
struct GroupMemory
{
    qint64 limit = 0;
    qint64 usage = 0;
};

// Reads the groups from files below `root`: empty for this system, a folder laid out the same
// way in tests. proc/self/cgroup names the groups and proc/self/mountinfo where each hierarchy
// is mounted. The group of the v1 memory controller is taken when there is one, as on a hybrid
// system whose v2 hierarchy carries no memory controller, and the v2 group otherwise.
GroupMemory readGroupMemory(const QString &root = QString());

// Makes currentFacts() return these instead of asking the system, until called with null;
// lets tests stand in for machines of any size.
void setFactsForTesting(const Facts *facts);

// Bytes in GiB with one decimal, the way memory messages state sizes.
QString gibText(qint64 bytes);

} // namespace MemoryProbe
