#pragma once

#include <QEvent>
#include <QPointF>

class QWidget;

// Delivers input the way the window system would, but synchronously, so a check can look at
// the result right after each event.
namespace selfcheck {

// Processes events until the widget's window is exposed on screen (false after a timeout).
bool waitUntilExposed(QWidget *widget);

// Processes pending events for about `milliseconds`.
void settle(int milliseconds);

// Sends pen tablet events to a widget. Positions are local to `target`; the global position
// is mapped from it, as the toolkit would report it.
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

// Sends left-button mouse events to a widget, positions local to `target`.
class MouseDriver final
{
public:
    explicit MouseDriver(QWidget *target);

    void send(QEvent::Type type, const QPointF &local, QWidget *receiver = nullptr);

private:
    QWidget *m_target = nullptr;
};

} // namespace selfcheck
