/*
 * Builds mouse, pen and touch events and delivers them with sendEvent, so the receiver has handled
 * an event by the time the call returns. The basic senders take the button state from the caller,
 * while sendLeftMouse and the two drivers derive it from the event type. The drivers also map
 * positions from their target to the screen and process pending events after each send. Checks
 * that need a shown window or delayed work run the event loop through waitUntilExposed and settle.
 */
#include "testing/PointerDriving.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QMouseEvent>
#include <QTabletEvent>
#include <QThread>
#include <QTouchEvent>
#include <QWidget>
#include <QWindow>

#include <cmath>

namespace {

constexpr int kExposeTimeoutMs = 10000;

// The application object becomes the parent, so it has to exist before pen() or eraser() is first
// called.
QPointingDevice *stylusDevice(const char *name, qint64 id, QPointingDevice::PointerType type)
{
    return new QPointingDevice(QLatin1String(name), id, QInputDevice::DeviceType::Stylus, type,
        QInputDevice::Capability::Position | QInputDevice::Capability::Pressure
            | QInputDevice::Capability::XTilt | QInputDevice::Capability::YTilt,
        1, 3, QString(), QPointingDeviceUniqueId(), QCoreApplication::instance());
}

} // namespace

namespace drivers {

const QPointingDevice *pen()
{
    // Created on the first call and reused, so the press, moves and release of one stroke name the
    // same device.
    static QPointingDevice *device = stylusDevice("stylus", 42, QPointingDevice::PointerType::Pen);
    return device;
}

const QPointingDevice *eraser()
{
    static QPointingDevice *device
        = stylusDevice("stylus eraser", 43, QPointingDevice::PointerType::Eraser);
    return device;
}

const QPointingDevice *touchScreen()
{
    static QPointingDevice *device = new QPointingDevice(QStringLiteral("touch screen"), 4202,
        QInputDevice::DeviceType::TouchScreen, QPointingDevice::PointerType::Finger,
        QInputDevice::Capability::Position, 10, 0, QString(), QPointingDeviceUniqueId(),
        QCoreApplication::instance());
    return device;
}

// Only the two move types change no button; a type other than these counts as a change of the left
// button.
Qt::MouseButton changedButton(QEvent::Type type)
{
    const bool move = type == QEvent::TabletMove || type == QEvent::MouseMove;
    return move ? Qt::NoButton : Qt::LeftButton;
}

// A move reports the left button as held, which makes it a drag. A hover has to go through a
// sender that takes the buttons from its caller.
Qt::MouseButtons heldButtons(QEvent::Type type)
{
    const bool released = type == QEvent::TabletRelease || type == QEvent::MouseButtonRelease;
    return released ? Qt::NoButton : Qt::LeftButton;
}

void sendMouse(QWidget *widget, QEvent::Type type, const QPointF &local, Qt::MouseButton button,
    Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers)
{
    QMouseEvent event(type, local, widget->mapToGlobal(local), button, buttons, modifiers);
    QCoreApplication::sendEvent(widget, &event);
}

void sendLeftMouse(QWidget *widget, QEvent::Type type, const QPointF &local)
{
    sendMouse(widget, type, local, changedButton(type), heldButtons(type));
}

void sendMouseAtScreen(QWidget *receiver, QEvent::Type type, const QPointF &global,
    Qt::MouseButton button, Qt::MouseButtons buttons)
{
    // One coordinate that is not finite replaces the whole local point: (NaN, 100) on the screen
    // arrives as (2, 2) locally.
    const QPointF local = std::isfinite(global.x()) && std::isfinite(global.y())
        ? receiver->mapFromGlobal(global)
        : QPointF(2, 2);
    QMouseEvent event(type, local, local, global, button, buttons, Qt::NoModifier);
    QCoreApplication::sendEvent(receiver, &event);
}

void sendTablet(QWidget *widget, QEvent::Type type, const QPointF &local, double pressure,
    Qt::MouseButton button, Qt::MouseButtons buttons, const QPointingDevice *device)
{
    // The zeros are the two tilts, tangential pressure, rotation and height, so the pen stands
    // upright.
    QTabletEvent event(type, device, local, widget->mapToGlobal(local), pressure, 0, 0, 0, 0, 0,
        Qt::NoModifier, button, buttons);
    QCoreApplication::sendEvent(widget, &event);
}

void sendTabletAtScreen(QWidget *receiver, QEvent::Type type, const QPointF &global,
    double pressure, Qt::MouseButton button, Qt::MouseButtons buttons,
    const QPointingDevice *device)
{
    QTabletEvent event(type, device, receiver->mapFromGlobal(global), global, pressure, 0, 0, 0, 0,
        0, Qt::NoModifier, button, buttons);
    QCoreApplication::sendEvent(receiver, &event);
}

// Each event carries a single point. Keep pointId the same from begin to end, or the receiver sees
// different fingers.
void sendTouch(QWidget *receiver, QEvent::Type type, const QPointF &global,
    const QPointingDevice *device, int pointId)
{
    const QEventPoint::State state = type == QEvent::TouchBegin ? QEventPoint::State::Pressed
        : type == QEvent::TouchUpdate                           ? QEventPoint::State::Updated
                                                                : QEventPoint::State::Released;
    const QEventPoint point(pointId, state, global, global);
    QTouchEvent event(type, device, Qt::NoModifier, { point });
    QCoreApplication::sendEvent(receiver, &event);
}

// The receiver has no point to read and must end its touch on the event type alone.
void sendTouchCancelWithoutPoints(QWidget *receiver, const QPointingDevice *device)
{
    QTouchEvent event(QEvent::TouchCancel, device, Qt::NoModifier, QList<QEventPoint>());
    QCoreApplication::sendEvent(receiver, &event);
}

bool waitUntilExposed(QWidget *widget)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < kExposeTimeoutMs) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        // A child widget without a native window of its own has no window handle, so pass a
        // top-level widget; otherwise the wait runs to its timeout.
        if (widget->windowHandle() && widget->windowHandle()->isExposed())
            return true;
        // processEvents returns at once when nothing is pending, so the sleep keeps the loop from
        // spinning.
        QThread::msleep(10);
    }
    return false;
}

void settle(int milliseconds)
{
    QElapsedTimer timer;
    timer.start();
    // The body runs before the time is checked, so settle(0) still makes one pass over the pending
    // events.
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
    // The position is local to the target even when another widget receives the event. For a
    // receiver at (100, 50) inside the target, (120, 80) arrives as (20, 30).
    const QPointF global = m_target->mapToGlobal(local);
    sendTabletAtScreen(to, type, global, pressure, changedButton(type), heldButtons(type));
    // This handles what is pending now; work on a timer that is not yet due needs settle().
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
    sendMouseAtScreen(to, type, global, changedButton(type), heldButtons(type));
    QCoreApplication::processEvents();
}

} // namespace drivers
