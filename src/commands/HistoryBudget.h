#pragma once

#include <QtGlobal>

// Bytes the undo history may hold before its oldest steps are dropped: the value of
// QUELLORA_HISTORY_BUDGET_MB when it is a positive whole number of MiB, otherwise a quarter
// of the machine's physical memory.
qint64 historyMemoryBudget();

// Installed physical memory in bytes, or 0 when the system does not say.
qint64 physicalMemoryBytes();
