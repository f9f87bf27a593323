#pragma once

#include "tools/Tool.h"

#include <QKeySequence>
#include <QString>

#include <array>

// What the program tells the user about each tool kind, written once for the tools, the tool
// actions, the status bar and the tool options pages (one page per entry, in this order).
struct ToolEntry
{
    ToolType type;
    const char *name;
    const char *shortcut;
    // What the options page of a tool without settings says; null for a tool with settings.
    const char *optionsHint;
};

constexpr std::size_t kToolCount = 11;

const std::array<ToolEntry, kToolCount> &toolEntries();

// Null for a value outside the enumeration.
const ToolEntry *toolEntry(ToolType type);

QKeySequence toolShortcut(ToolType type);
