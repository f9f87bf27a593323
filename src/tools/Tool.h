/*
 * Declares the tool kinds and a small QObject class for each. A concrete class hands its type to
 * the protected base constructor, which sets the name and shortcut once; callers then read these
 * and the cursor through a Tool pointer. The numeric type values double as table indexes, so they
 * must stay consecutive from zero.
 */
#pragma once

#include <QCursor>
#include <QKeySequence>
#include <QList>
#include <QMetaType>
#include <QObject>
#include <QString>

// The value is stored as the data of the tool actions and indexes the tool option pages.
enum class ToolType : int {
    // The tool catalog and the member table of the action registry are both indexed by these
    // numbers, so inserting or reordering a kind means changing both tables alike. Selection, for
    // instance, is 5 and reads the sixth row of each.
    Brush = 0,
    Eraser = 1,
    Fill = 2,
    ColorPicker = 3,
    Move = 4,
    Selection = 5,
    Transform = 6,
    Shape = 7,
    Text = 8,
    Hand = 9,
    Zoom = 10,
};
Q_DECLARE_METATYPE(ToolType)

QString toolTypeName(ToolType type);

// A tool only names itself; what it does is chosen by its type where input is handled.
class Tool : public QObject
{
    Q_OBJECT

public:
    ~Tool() override;

    ToolType type() const { return m_type; }
    QString name() const { return m_name; }
    QKeySequence shortcut() const { return m_shortcut; }
    virtual QCursor cursor() const;

public slots:
    virtual void cancel();

protected:
    // Protected, so code outside the hierarchy cannot create a plain Tool without a concrete kind.
    Tool(ToolType type, QObject *parent);

private:
    ToolType m_type;
    QString m_name;
    QKeySequence m_shortcut;
};

class BrushTool final : public Tool
{
    Q_OBJECT
public:
    explicit BrushTool(QObject *parent = nullptr);
};

class EraserTool final : public Tool
{
    Q_OBJECT
public:
    explicit EraserTool(QObject *parent = nullptr);
};

class FillTool final : public Tool
{
    Q_OBJECT
public:
    explicit FillTool(QObject *parent = nullptr);
};

class ColorPickerTool final : public Tool
{
    Q_OBJECT
public:
    explicit ColorPickerTool(QObject *parent = nullptr);
};

class MoveTool final : public Tool
{
    Q_OBJECT
public:
    explicit MoveTool(QObject *parent = nullptr);
};

class SelectionTool final : public Tool
{
    Q_OBJECT
public:
    explicit SelectionTool(QObject *parent = nullptr);
};

class TransformTool final : public Tool
{
    Q_OBJECT
public:
    explicit TransformTool(QObject *parent = nullptr);
};

class ShapeTool final : public Tool
{
    Q_OBJECT
public:
    explicit ShapeTool(QObject *parent = nullptr);
};

class TextTool final : public Tool
{
    Q_OBJECT
public:
    explicit TextTool(QObject *parent = nullptr);
};

class HandTool final : public Tool
{
    Q_OBJECT
public:
    explicit HandTool(QObject *parent = nullptr);
    QCursor cursor() const override;
};

class ZoomTool final : public Tool
{
    Q_OBJECT
public:
    explicit ZoomTool(QObject *parent = nullptr);
};
