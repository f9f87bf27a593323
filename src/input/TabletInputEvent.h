#pragma once

#include <QEvent>
#include <QPointF>
#include <QtGlobal>

class QMouseEvent;
class QTabletEvent;

enum class PointerKind : int {
    Mouse = 0,
    Pen = 1,
    Eraser = 2,
    Unknown = 3,
};

enum class InputEventKind : int {
    Press = 0,
    Move = 1,
    Release = 2,
    Other = 3,
};

// One pointer sample, whatever device produced it.
struct TabletInputEvent
{
    QPointF position;
    QPointF canvasPosition;
    double pressure = 0.0;
    double xTilt = 0.0;
    double yTilt = 0.0;
    Qt::MouseButtons buttons = Qt::NoButton;
    Qt::KeyboardModifiers modifiers = Qt::NoModifier;
    PointerKind pointerKind = PointerKind::Unknown;
    InputEventKind kind = InputEventKind::Other;
    qint64 timestampNs = 0;
    // The second press of a double click.
    bool repeatedClick = false;
};

// The part of a pointer sample the brush and eraser engines need.
struct StrokeSample
{
    QPointF position;
    double pressure = 0.0;
    qint64 timestampNs = 0;
};

class TabletInputMapper final
{
public:
    static TabletInputEvent fromTabletEvent(
        const QTabletEvent &event, const QPointF &canvasPosition);
    static TabletInputEvent fromMouseEvent(const QMouseEvent &event, const QPointF &canvasPosition);
    static InputEventKind eventKind(QEvent::Type type);
    // Nanoseconds since the first call, with millisecond resolution.
    static qint64 nowNs();
};
