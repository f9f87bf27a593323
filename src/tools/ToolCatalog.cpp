#include "tools/ToolCatalog.h"

namespace {

// In the order of the enumeration, which is also the order of the tool actions.
const std::array<ToolEntry, 11> kEntries = { {
    { ToolType::Brush, "Brush", "B" },
    { ToolType::Eraser, "Eraser", "E" },
    { ToolType::Fill, "Fill", "F" },
    { ToolType::ColorPicker, "Color Picker", "I" },
    { ToolType::Move, "Move", "V" },
    { ToolType::Selection, "Selection", "M" },
    { ToolType::Transform, "Transform", "Ctrl+T" },
    { ToolType::Shape, "Shape", "U" },
    { ToolType::Text, "Text", "T" },
    { ToolType::Hand, "Hand", "H" },
    { ToolType::Zoom, "Zoom", "Z" },
} };

} // namespace

const std::array<ToolEntry, 11> &toolEntries()
{
    return kEntries;
}

const ToolEntry *toolEntry(ToolType type)
{
    const int index = static_cast<int>(type);
    if (index < 0 || index >= static_cast<int>(kEntries.size()))
        return nullptr;
    return &kEntries[static_cast<std::size_t>(index)];
}

QKeySequence toolShortcut(ToolType type)
{
    const ToolEntry *entry = toolEntry(type);
    if (!entry)
        return QKeySequence();
    return QKeySequence(QString::fromLatin1(entry->shortcut), QKeySequence::PortableText);
}
