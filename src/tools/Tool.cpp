/*
 * Implements the tool objects, which carry a type, name, shortcut and cursor but no editing
 * behaviour. Each subclass constructor passes its own type to the base, and the base looks up the
 * name and shortcut in the tool catalog, so a changed name or key belongs there.
 */
#include "tools/Tool.h"

#include "tools/ToolCatalog.h"

QString toolTypeName(ToolType type)
{
    // The lookup gives null for a value outside the enumeration, such as 11, and the name then
    // falls back to Unknown.
    const ToolEntry *entry = toolEntry(type);
    return entry ? QString::fromLatin1(entry->name) : QStringLiteral("Unknown");
}

Tool::Tool(ToolType type, QObject *parent)
    : QObject(parent)
    , m_type(type)
    , m_name(toolTypeName(type))
    , m_shortcut(toolShortcut(type))
{
}

Tool::~Tool() = default;

QCursor Tool::cursor() const
{
    return QCursor(Qt::CrossCursor);
}

// Does nothing by default, so the slot can be called on a tool that has no override.
void Tool::cancel()
{
}

BrushTool::BrushTool(QObject *parent)
    : Tool(ToolType::Brush, parent)
{
}

EraserTool::EraserTool(QObject *parent)
    : Tool(ToolType::Eraser, parent)
{
}

FillTool::FillTool(QObject *parent)
    : Tool(ToolType::Fill, parent)
{
}

ColorPickerTool::ColorPickerTool(QObject *parent)
    : Tool(ToolType::ColorPicker, parent)
{
}

MoveTool::MoveTool(QObject *parent)
    : Tool(ToolType::Move, parent)
{
}

SelectionTool::SelectionTool(QObject *parent)
    : Tool(ToolType::Selection, parent)
{
}

TransformTool::TransformTool(QObject *parent)
    : Tool(ToolType::Transform, parent)
{
}

ShapeTool::ShapeTool(QObject *parent)
    : Tool(ToolType::Shape, parent)
{
}

TextTool::TextTool(QObject *parent)
    : Tool(ToolType::Text, parent)
{
}

HandTool::HandTool(QObject *parent)
    : Tool(ToolType::Hand, parent)
{
}

QCursor HandTool::cursor() const
{
    return QCursor(Qt::OpenHandCursor);
}

ZoomTool::ZoomTool(QObject *parent)
    : Tool(ToolType::Zoom, parent)
{
}
