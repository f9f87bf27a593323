/*
 * Turns Qt tablet and mouse events into one sample form, so code that uses a sample need not know
 * the event's class. Both mappers take the canvas position from the caller, sort the event type
 * through eventKind and stamp the sample from one shared clock. The stamp is therefore the moment
 * of mapping, not the time carried by the event.
 */
#include "input/TabletInputEvent.h"

#include "input/InputClock.h"

#include <QElapsedTimer>
#include <QMouseEvent>
#include <QPointingDevice>
#include <QTabletEvent>

#include <cmath>

namespace {

// A driver that reports NaN must not turn into full pressure through a plain clamp.
double clampedPressure(double pressure)
{
    if (std::isnan(pressure))
        return 0.0;
    return qBound(0.0, pressure, 1.0);
}

qint64 monotonicMs()
{
    // The reference point belongs to the system clock, not to this timer, so readings from
    // separate timers can be compared.
    QElapsedTimer timer;
    timer.start();
    return timer.msecsSinceReference();
}

} // namespace

TabletInputEvent TabletInputMapper::fromTabletEvent(
    const QTabletEvent &event, const QPointF &canvasPosition)
{
    TabletInputEvent result;
    result.position = event.position();
    result.canvasPosition = canvasPosition;
    result.pressure = clampedPressure(event.pressure());
    result.xTilt = event.xTilt();
    result.yTilt = event.yTilt();
    result.buttons = event.buttons();
    result.modifiers = event.modifiers();
    const QPointingDevice *device = event.pointingDevice();
    // An event without a device counts as a pen.
    const bool eraser = device && device->pointerType() == QPointingDevice::PointerType::Eraser;
    result.pointerKind = eraser ? PointerKind::Eraser : PointerKind::Pen;
    result.kind = eventKind(event.type());
    result.timestampNs = nowNs();
    return result;
}

TabletInputEvent TabletInputMapper::fromMouseEvent(
    const QMouseEvent &event, const QPointF &canvasPosition)
{
    TabletInputEvent result;
    result.position = event.position();
    result.canvasPosition = canvasPosition;
    result.pointerKind = PointerKind::Mouse;
    result.modifiers = event.modifiers();
    result.buttons = event.buttons();
    // The left button stands in for pressure: a drag with only the right button held gives 0.0.
    result.pressure = result.buttons.testFlag(Qt::LeftButton) ? 1.0 : 0.0;
    if (event.type() == QEvent::MouseButtonPress) {
        // Some platforms report a press's buttons without the button just pressed.
        result.buttons |= event.button();
        result.pressure = event.button() == Qt::LeftButton ? 1.0 : 0.0;
        result.kind = InputEventKind::Press;
    } else {
        result.kind = eventKind(event.type());
    }
    result.timestampNs = nowNs();
    return result;
}

InputEventKind TabletInputMapper::eventKind(QEvent::Type type)
{
    switch (type) {
    case QEvent::MouseButtonPress:
    case QEvent::TabletPress:
        return InputEventKind::Press;
    case QEvent::MouseMove:
    case QEvent::TabletMove:
        return InputEventKind::Move;
    case QEvent::MouseButtonRelease:
    case QEvent::TabletRelease:
        return InputEventKind::Release;
    // A mouse double click has its own event type and ends here, not as a Press.
    default:
        return InputEventKind::Other;
    }
}

qint64 TabletInputMapper::nowNs()
{
    // Built once, even when threads race to the first call, so samples share one zero point.
    static InputClock clock(monotonicMs);
    return clock.nowNs();
}
