/*
 * Holds the fixed table of tool names, shortcuts and hints, and finds a row by using the
 * enumeration value as its index. The shortcut lookup goes through the same bounds check as the
 * row lookup.
 */
#include "tools/ToolCatalog.h"

namespace {

// In the order of the enumeration, which is also the order of the tool actions.
const std::array<ToolEntry, kToolCount> kEntries = { {
    { ToolType::Brush, "Brush", "B", nullptr },
    { ToolType::Eraser, "Eraser", "E", nullptr },
    { ToolType::Fill, "Fill", "F", nullptr },
    { ToolType::ColorPicker, "Color Picker", "I", "Color picker uses the canvas click position." },
    { ToolType::Move, "Move", "V", "Drag the canvas to move the active layer pixels." },
    { ToolType::Selection, "Selection", "M", nullptr },
    { ToolType::Transform, "Transform", "Ctrl+T", nullptr },
    { ToolType::Shape, "Shape", "U", nullptr },
    { ToolType::Text, "Text", "T", nullptr },
    { ToolType::Hand, "Hand", "H", "Pan the canvas with the middle or right mouse button." },
    { ToolType::Zoom, "Zoom", "Z", "Use the View menu or top toolbar to change zoom." },
} };

} // namespace

const std::array<ToolEntry, kToolCount> &toolEntries()
{
    return kEntries;
}

const ToolEntry *toolEntry(ToolType type)
{
    const int index = static_cast<int>(type);
    // Zoom, at 10, is the last valid index with eleven rows; 11 or a negative value gives null.
    if (index < 0 || index >= static_cast<int>(kEntries.size()))
        return nullptr;
    // Points into the static table, so callers must not delete it.
    return &kEntries[static_cast<std::size_t>(index)];
}

QKeySequence toolShortcut(ToolType type)
{
    const ToolEntry *entry = toolEntry(type);
    if (!entry)
        return QKeySequence();
    // Portable text makes "Ctrl+T" parse the same way whatever the user's language.
    return QKeySequence(QString::fromLatin1(entry->shortcut), QKeySequence::PortableText);
}
