#pragma once

#include "tools/Tool.h"

#include <QList>
#include <QObject>

// Owns the eleven tools (as their parent) and knows which kind is active.
class ToolManager final : public QObject
{
    Q_OBJECT

public:
    explicit ToolManager(QObject *parent = nullptr);

    QList<Tool *> tools() const { return m_tools; }
    Tool *tool(ToolType type) const;
    Tool *activeTool() const;
    ToolType activeToolType() const { return m_activeToolType; }

public slots:
    void setActiveTool(ToolType type);

signals:
    void activeToolChanged(ToolType type);

private:
    QList<Tool *> m_tools;
    ToolType m_activeToolType = ToolType::Brush;
};
