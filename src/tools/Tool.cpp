/*
 * Gives the tool kinds their display names, shortcuts and cursors. The concrete constructors only
 * pass a type, the name that toolTypeName has for it and a key to the Tool base, which stores
 * them. ActionRegistry takes its action texts from toolTypeName too but lists its shortcuts
 * itself, so a changed key has to be changed in both places.
 */
#include "tools/Tool.h"

QString toolTypeName(ToolType type)
{
    switch (type) {
    case ToolType::Brush:
        return QStringLiteral("Brush");
    case ToolType::Eraser:
        return QStringLiteral("Eraser");
    case ToolType::Fill:
        return QStringLiteral("Fill");
    case ToolType::ColorPicker:
        return QStringLiteral("Color Picker");
    case ToolType::Move:
        return QStringLiteral("Move");
    case ToolType::Selection:
        return QStringLiteral("Selection");
    case ToolType::Transform:
        return QStringLiteral("Transform");
    case ToolType::Shape:
        return QStringLiteral("Shape");
    case ToolType::Text:
        return QStringLiteral("Text");
    case ToolType::Hand:
        return QStringLiteral("Hand");
    case ToolType::Zoom:
        return QStringLiteral("Zoom");
    }
    // Reached only by a number cast to ToolType that matches no enumerator. With no default label
    // above, compilers can warn when a new kind is not handled.
    return QStringLiteral("Unknown");
}

namespace {

// Reads the text in the platform's native notation, whereas the actions in ActionRegistry parse
// theirs as portable text.
QKeySequence shortcutFor(const char *text)
{
    return QKeySequence(QString::fromLatin1(text), QKeySequence::NativeText);
}

} // namespace

Tool::Tool(ToolType type, const QString &name, const QKeySequence &shortcut, QObject *parent)
    : QObject(parent)
    , m_type(type)
    , m_name(name)
    , m_shortcut(shortcut)
{
}

Tool::~Tool() = default;

// The cross is the cursor of each tool that does not override this.
QCursor Tool::cursor() const
{
    return QCursor(Qt::CrossCursor);
}

// Does nothing by default, as the base holds no work in progress that would have to be dropped.
void Tool::cancel()
{
}

BrushTool::BrushTool(QObject *parent)
    : Tool(ToolType::Brush, toolTypeName(ToolType::Brush), shortcutFor("B"), parent)
{
}

EraserTool::EraserTool(QObject *parent)
    : Tool(ToolType::Eraser, toolTypeName(ToolType::Eraser), shortcutFor("E"), parent)
{
}

FillTool::FillTool(QObject *parent)
    : Tool(ToolType::Fill, toolTypeName(ToolType::Fill), shortcutFor("F"), parent)
{
}

ColorPickerTool::ColorPickerTool(QObject *parent)
    : Tool(ToolType::ColorPicker, toolTypeName(ToolType::ColorPicker), shortcutFor("I"), parent)
{
}

MoveTool::MoveTool(QObject *parent)
    : Tool(ToolType::Move, toolTypeName(ToolType::Move), shortcutFor("V"), parent)
{
}

SelectionTool::SelectionTool(QObject *parent)
    : Tool(ToolType::Selection, toolTypeName(ToolType::Selection), shortcutFor("M"), parent)
{
}

// The one tool key with a modifier; plain T belongs to the text tool.
TransformTool::TransformTool(QObject *parent)
    : Tool(ToolType::Transform, toolTypeName(ToolType::Transform), shortcutFor("Ctrl+T"), parent)
{
}

ShapeTool::ShapeTool(QObject *parent)
    : Tool(ToolType::Shape, toolTypeName(ToolType::Shape), shortcutFor("U"), parent)
{
}

TextTool::TextTool(QObject *parent)
    : Tool(ToolType::Text, toolTypeName(ToolType::Text), shortcutFor("T"), parent)
{
}

HandTool::HandTool(QObject *parent)
    : Tool(ToolType::Hand, toolTypeName(ToolType::Hand), shortcutFor("H"), parent)
{
}

QCursor HandTool::cursor() const
{
    return QCursor(Qt::OpenHandCursor);
}

ZoomTool::ZoomTool(QObject *parent)
    : Tool(ToolType::Zoom, toolTypeName(ToolType::Zoom), shortcutFor("Z"), parent)
{
}
