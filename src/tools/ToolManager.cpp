/*
 * Creates one tool of each kind and tracks the active one by type, finding the object by a search
 * when asked. A change of tool goes through setActiveTool, which announces it.
 */
#include "tools/ToolManager.h"

ToolManager::ToolManager(QObject *parent)
    : QObject(parent)
{
    // Lets queued connections and lookups by name find the signal's argument type.
    qRegisterMetaType<ToolType>("ToolType");
    m_tools = { new BrushTool(this), new EraserTool(this), new FillTool(this),
        new ColorPickerTool(this), new MoveTool(this), new SelectionTool(this),
        new TransformTool(this), new ShapeTool(this), new TextTool(this), new HandTool(this),
        new ZoomTool(this) };
}

Tool *ToolManager::tool(ToolType type) const
{
    for (Tool *candidate : m_tools) {
        if (candidate->type() == type)
            return candidate;
    }
    return nullptr;
}

Tool *ToolManager::activeTool() const
{
    return tool(m_activeToolType);
}

void ToolManager::setActiveTool(ToolType type)
{
    // Choosing the active tool again emits nothing, which also ends loops between this slot and
    // its listeners.
    if (type == m_activeToolType)
        return;
    // Stored before the signal, so listeners that call activeTool() get the new tool.
    m_activeToolType = type;
    emit activeToolChanged(type);
}
