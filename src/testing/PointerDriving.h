#pragma once

// Mouse, pen and touch input sent straight to a widget, built as the window system builds it,
// for the tests, the self-check modes and the benchmarks. No test library: an installed
// program drives its own window with these.

#include <QEvent>
#include <QPointF>
#include <QPointingDevice>

class QWidget;

namespace drivers {

// Devices owned by the application object, so they outlive every event that names them.
const QPointingDevice *pen();
const QPointingDevice *eraser();
// Not registered with the window system: events built with it go to a widget directly.
const QPointingDevice *touchScreen();

// A left-button gesture: the button a press or release changes (none on a move) and the
// buttons held after the event.
Qt::MouseButton changedButton(QEvent::Type type);
Qt::MouseButtons heldButtons(QEvent::Type type);

// `local` is in the widget's coordinates; the screen position is mapped from it.
void sendMouse(QWidget *widget, QEvent::Type type, const QPointF &local, Qt::MouseButton button,
    Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers = Qt::NoModifier);

// A left-button press, drag move or release at `local`.
void sendLeftMouse(QWidget *widget, QEvent::Type type, const QPointF &local);

// At a screen position, as a window hands it on to the widget under the pointer. A position
// that is not finite gets a finite local one, so only the screen position carries it.
void sendMouseAtScreen(QWidget *receiver, QEvent::Type type, const QPointF &global,
    Qt::MouseButton button, Qt::MouseButtons buttons);

void sendTablet(QWidget *widget, QEvent::Type type, const QPointF &local, double pressure,
    Qt::MouseButton button, Qt::MouseButtons buttons, const QPointingDevice *device = pen());

void sendTabletAtScreen(QWidget *receiver, QEvent::Type type, const QPointF &global,
    double pressure, Qt::MouseButton button, Qt::MouseButtons buttons,
    const QPointingDevice *device = pen());

// One finger at a screen position: the begin presses it, the end and a cancel lift it.
void sendTouch(QWidget *receiver, QEvent::Type type, const QPointF &global,
    const QPointingDevice *device = touchScreen(), int pointId = 0);

// What some systems send when they take a touch away: a cancel that names no point.
void sendTouchCancelWithoutPoints(QWidget *receiver, const QPointingDevice *device = touchScreen());

// Processes events until the widget's window is exposed on screen (false after a timeout).
bool waitUntilExposed(QWidget *widget);

// Processes pending events for about `milliseconds`.
void settle(int milliseconds);

// Sends pen events to a widget, positions local to `target`, and processes pending events
// after each, so a check can look at the result right away.
class TabletDriver final
{
public:
    explicit TabletDriver(QWidget *target);

    // Sends one event to `receiver` (the target when null) and processes pending events.
    void send(
        QEvent::Type type, const QPointF &local, double pressure, QWidget *receiver = nullptr);

private:
    QWidget *m_target = nullptr;
};

// Sends left-button mouse events the same way.
class MouseDriver final
{
public:
    explicit MouseDriver(QWidget *target);

    void send(QEvent::Type type, const QPointF &local, QWidget *receiver = nullptr);

private:
    QWidget *m_target = nullptr;
};

} // namespace drivers
