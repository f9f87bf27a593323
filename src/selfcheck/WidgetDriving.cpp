/*
 * Feeds made-up pen and mouse input to widgets and runs the event loop so that they can react.
 * Both drivers take positions in their target's coordinates and can deliver the event to another
 * widget instead. Everything here needs a running application object, and the waiting functions
 * block their caller while events are processed.
 */
#include "selfcheck/WidgetDriving.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QMouseEvent>
#include <QPointingDevice>
#include <QTabletEvent>
#include <QThread>
#include <QWidget>
#include <QWindow>

namespace {

constexpr int kExposeTimeoutMs = 10000;

// Owned by the application object, so it outlives every event that names it.
const QPointingDevice *pen()
{
    static QPointingDevice *device = new QPointingDevice(QStringLiteral("self-check pen"), 4201,
        QInputDevice::DeviceType::Stylus, QPointingDevice::PointerType::Pen,
        QInputDevice::Capability::Position | QInputDevice::Capability::Pressure
            | QInputDevice::Capability::XTilt | QInputDevice::Capability::YTilt,
        1, 3, QString(), QPointingDeviceUniqueId(), QCoreApplication::instance());
    return device;
}

// A move reports the left button as still held, so moves sent by the drivers are drags, not
// hovering.
Qt::MouseButtons heldAfter(QEvent::Type type)
{
    const bool released = type == QEvent::TabletRelease || type == QEvent::MouseButtonRelease;
    return released ? Qt::NoButton : Qt::LeftButton;
}

// A move has no button that caused it, so only presses and releases name one.
Qt::MouseButton buttonOf(QEvent::Type type)
{
    const bool move = type == QEvent::TabletMove || type == QEvent::MouseMove;
    return move ? Qt::NoButton : Qt::LeftButton;
}

} // namespace

namespace selfcheck {

bool waitUntilExposed(QWidget *widget)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < kExposeTimeoutMs) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        // The window handle stays null until a native window exists, and for a child widget
        // without its own, so pass a top-level widget.
        if (widget->windowHandle() && widget->windowHandle()->isExposed())
            return true;
        QThread::msleep(10);
    }
    return false;
}

void settle(int milliseconds)
{
    QElapsedTimer timer;
    timer.start();
    // The body runs at least once, so even settle(0) handles pending events.
    do {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(5);
    } while (timer.elapsed() < milliseconds);
}

TabletDriver::TabletDriver(QWidget *target)
    : m_target(target)
{
}

void TabletDriver::send(QEvent::Type type, const QPointF &local, double pressure, QWidget *receiver)
{
    QWidget *to = receiver ? receiver : m_target;
    const QPointF global = m_target->mapToGlobal(local);
    // Going through global coordinates keeps the screen point fixed when the receiver differs.
    // With the target at (100, 100) on screen and the receiver at (110, 130), local (50, 60) is
    // global (150, 160) and reaches the receiver as (40, 30).
    const QPointF position = to->mapFromGlobal(global);
    QTabletEvent event(type, pen(), position, global, pressure, 0, 0, 0, 0, 0, Qt::NoModifier,
        buttonOf(type), heldAfter(type));
    // sendEvent returns only after delivery, so the event can live on the stack. The call after it
    // handles what the widget posted in response, such as repaints.
    QCoreApplication::sendEvent(to, &event);
    QCoreApplication::processEvents();
}

MouseDriver::MouseDriver(QWidget *target)
    : m_target(target)
{
}

void MouseDriver::send(QEvent::Type type, const QPointF &local, QWidget *receiver)
{
    QWidget *to = receiver ? receiver : m_target;
    const QPointF global = m_target->mapToGlobal(local);
    const QPointF position = to->mapFromGlobal(global);
    QMouseEvent event(
        type, position, position, global, buttonOf(type), heldAfter(type), Qt::NoModifier);
    QCoreApplication::sendEvent(to, &event);
    QCoreApplication::processEvents();
}

} // namespace selfcheck
