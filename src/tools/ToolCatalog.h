#pragma once

#include "tools/Tool.h"

#include <QKeySequence>
#include <QString>

#include <array>

// What the program tells the user about each tool kind, written once for the tools, the tool
// actions and the status bar.
struct ToolEntry
{
    ToolType type;
    const char *name;
    const char *shortcut;
};

const std::array<ToolEntry, 11> &toolEntries();

// Null for a value outside the enumeration.
const ToolEntry *toolEntry(ToolType type);

QKeySequence toolShortcut(ToolType type);
