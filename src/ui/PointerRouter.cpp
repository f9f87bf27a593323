#include "ui/PointerRouter.h"

#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QCursor>
#include <QDockWidget>
#include <QMouseEvent>
#include <QSplitterHandle>
#include <QStyle>
#include <QStyleOptionSpinBox>
#include <QTabBar>
#include <QTabletEvent>
#include <QTouchEvent>
#include <QWidget>
#include <QWindow>

#include <cmath>

namespace {

bool modalOrPopupActive()
{
    return QApplication::activeModalWidget() || QApplication::activePopupWidget();
}

bool isWidgetInside(const QObject *object, const QWidget *ancestor)
{
    const auto *widget = qobject_cast<const QWidget *>(object);
    return widget && ancestor && (widget == ancestor || ancestor->isAncestorOf(widget));
}

bool isPress(QEvent::Type type)
{
    return type == QEvent::MouseButtonPress || type == QEvent::TabletPress
        || type == QEvent::TouchBegin;
}

bool isMove(QEvent::Type type)
{
    return type == QEvent::MouseMove || type == QEvent::TabletMove;
}

bool isRelease(QEvent::Type type)
{
    return type == QEvent::MouseButtonRelease || type == QEvent::TabletRelease;
}

// A pointer without a finite screen position reaches the canvas without one too, instead of
// as its top-left corner, which a running stroke would draw a line to.
QPointF unmappedPosition()
{
    return QPointF(qQNaN(), qQNaN());
}

// A spin box drags (repeats its steps) only from its arrows; a press on its text field is an
// ordinary press.
bool onSpinBoxArrows(const QAbstractSpinBox *box, const QPoint &local)
{
    QStyleOptionSpinBox option;
    option.initFrom(box);
    option.buttonSymbols = box->buttonSymbols();
    option.frame = box->hasFrame();
    option.stepEnabled = QAbstractSpinBox::StepUpEnabled | QAbstractSpinBox::StepDownEnabled;
    option.subControls = QStyle::SC_All;
    const QStyle::SubControl hit
        = box->style()->hitTestComplexControl(QStyle::CC_SpinBox, &option, local, box);
    return hit == QStyle::SC_SpinBoxUp || hit == QStyle::SC_SpinBoxDown;
}

// Controls whose press at `local` starts a drag of their own: a slider or scroll bar handle,
// spin box arrows, a splitter handle, a dock's title bar or tab. A press on a dock's plain
// background is not among them.
bool dragsOnItsOwn(const QWidget *widget, const QPoint &local)
{
    if (const auto *box = qobject_cast<const QAbstractSpinBox *>(widget))
        return onSpinBoxArrows(box, local);
    return qobject_cast<const QAbstractSlider *>(widget)
        || qobject_cast<const QSplitterHandle *>(widget)
        || qobject_cast<const QDockWidget *>(widget) || qobject_cast<const QTabBar *>(widget);
}

QWindow *topLevelWindowOf(QObject *object)
{
    QWindow *window = nullptr;
    if (auto *widget = qobject_cast<QWidget *>(object))
        window = widget->window()->windowHandle();
    else
        window = qobject_cast<QWindow *>(object);
    while (window && window->parent())
        window = window->parent();
    return window;
}

} // namespace

PointerRouter::PointerRouter(QWidget *window, QWidget *canvas, QObject *parent)
    : QObject(parent)
    , m_window(window)
    , m_canvas(canvas)
{
}

bool PointerRouter::eventFilter(QObject *watched, QEvent *event)
{
    notePressReceiver(watched, event);
    switch (event->type()) {
    case QEvent::WindowActivate:
    case QEvent::ApplicationActivate:
        focusCanvasIfPointerOverCanvas();
        break;
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseMove:
        return routeCanvasMouseEvent(watched, static_cast<QMouseEvent *>(event));
    case QEvent::TabletPress:
        // The toolkit gives click focus for mouse presses only; a pen tap should do the same.
        if (auto *widget = qobject_cast<QWidget *>(watched);
            widget && (widget->focusPolicy() & Qt::ClickFocus) == Qt::ClickFocus)
            widget->setFocus(Qt::TabFocusReason);
        return routeCanvasTabletEvent(watched, static_cast<QTabletEvent *>(event));
    case QEvent::TabletMove:
    case QEvent::TabletRelease:
        return routeCanvasTabletEvent(watched, static_cast<QTabletEvent *>(event));
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TouchCancel:
        return routeCanvasTouchEvent(watched, static_cast<QTouchEvent *>(event));
    default:
        break;
    }
    return false;
}

// A press reaches the native window first and then the widget under the pointer, and goes on
// to the widget's parents while nobody accepts it: the first widget is the one that took it.
// One sent straight to a widget belongs to the child lying under its point (a spin box's text
// field rather than the box around it).
void PointerRouter::notePressReceiver(QObject *watched, QEvent *event)
{
    if (event->type() != QEvent::MouseButtonPress && event->type() != QEvent::TabletPress)
        return;
    auto *widget = qobject_cast<QWidget *>(watched);
    if (!widget) {
        m_pressReceiver = nullptr;
        m_pressReceiverPending = true;
        return;
    }
    const bool propagated
        = !m_pressReceiverPending && m_pressReceiver && widget->isAncestorOf(m_pressReceiver);
    m_pressReceiverPending = false;
    if (propagated)
        return;
    const QPoint local = static_cast<QSinglePointEvent *>(event)->position().toPoint();
    QWidget *child = widget->childAt(local);
    m_pressReceiver = child ? child : widget;
    m_pressPosition = child ? child->mapFrom(widget, local) : local;
}

// The window's own area outside its children is the separator between the docks and the
// canvas, which is dragged like a splitter.
bool PointerRouter::controlOwnsPress(Qt::MouseButtons buttons) const
{
    if (!buttons.testFlag(Qt::LeftButton) || !m_pressReceiver)
        return false;
    return m_pressReceiver == m_window || dragsOnItsOwn(m_pressReceiver, m_pressPosition);
}

bool PointerRouter::canvasContainsGlobalPosition(const QPointF &globalPos, QPointF *localPos) const
{
    if (!m_canvas || !m_canvas->isVisible())
        return false;
    if (!std::isfinite(globalPos.x()) || !std::isfinite(globalPos.y()))
        return false;
    const QPointF local = m_canvas->mapFromGlobal(globalPos);
    if (localPos)
        *localPos = local;
    // Closed on every side: a point on the right or bottom edge still belongs to the canvas.
    return local.x() >= 0.0 && local.y() >= 0.0 && local.x() <= m_canvas->width()
        && local.y() <= m_canvas->height();
}

// A floating dock (or any other window of ours) lying in front of the canvas keeps the
// pointer input aimed at it: its buttons must stay clickable instead of painting behind them.
bool PointerRouter::pointerOverCanvas(
    QObject *watched, const QPointF &globalPos, QPointF *localPos) const
{
    if (!canvasContainsGlobalPosition(globalPos, localPos))
        return false;
    QWindow *window = topLevelWindowOf(watched);
    if (!window || window == m_window->windowHandle() || !window->isVisible())
        return true;
    return !QRectF(window->frameGeometry()).contains(globalPos);
}

bool PointerRouter::shouldBlockCanvasRedirect(const QPointF &globalPos) const
{
    if (modalOrPopupActive())
        return true;
    if (canvasContainsGlobalPosition(globalPos))
        return false;
    const QWidget *focus = QApplication::focusWidget();
    if (!focus)
        return false;
    for (const QWidget *dock : m_docks) {
        if (isWidgetInside(focus, dock))
            return true;
    }
    return false;
}

void PointerRouter::grabCanvasFocus(QEvent::Type type, Qt::MouseButtons buttons, bool over)
{
    const bool wantsFocus = isPress(type) || type == QEvent::TouchUpdate
        || (isMove(type) && buttons.testFlag(Qt::LeftButton) && !controlOwnsPress(buttons));
    if (!wantsFocus || !over || modalOrPopupActive())
        return;
    QWidget *focus = QApplication::focusWidget();
    if (focus && !isWidgetInside(focus, m_canvas))
        focus->clearFocus();
    m_canvas->setFocus(Qt::MouseFocusReason);
}

void PointerRouter::focusCanvasIfPointerOverCanvas()
{
    if (!m_canvas || modalOrPopupActive())
        return;
    if (m_window->isActiveWindow() && canvasContainsGlobalPosition(QCursor::pos()))
        m_canvas->setFocus(Qt::OtherFocusReason);
}

bool PointerRouter::locate(QObject *watched, QEvent::Type type, const QPointF &global,
    Qt::MouseButtons buttons, QPointF *local)
{
    *local = unmappedPosition();
    const bool over = pointerOverCanvas(watched, global, local);
    grabCanvasFocus(type, buttons, over);
    return over;
}

bool PointerRouter::startOnMove(bool &redirecting)
{
    redirecting = true;
    m_canvas->setFocus(Qt::MouseFocusReason);
    return true;
}

bool PointerRouter::deliver(QPointerEvent *original, QPointerEvent &copy, bool &redirecting)
{
    copy.setTimestamp(original->timestamp());
    QCoreApplication::sendEvent(m_canvas, &copy);
    original->accept();
    if (isRelease(copy.type()))
        redirecting = false;
    return true;
}

// The decision both pointer kinds share, from the event's type and where it lies: whether
// this event is rerouted, updating the kind's redirecting flag. `pressStarts` tells whether
// a press is one that may start a sequence (the left button, or the pen tip).
bool PointerRouter::decideRedirect(QObject *watched, QEvent::Type type, const QPointF &global,
    bool over, bool leftHeld, bool pressStarts, bool &redirecting)
{
    if (shouldBlockCanvasRedirect(global)) {
        redirecting = false;
        return false;
    }
    if (isWidgetInside(watched, m_canvas)) {
        // Already on its way to the canvas, possibly as our own copy: never send it twice.
        if (isRelease(type))
            redirecting = false;
        return false;
    }
    if (type == QEvent::MouseButtonPress || type == QEvent::TabletPress) {
        redirecting = pressStarts && over;
        return redirecting;
    }
    if (isMove(type) && !redirecting) {
        // Unless a control took that press for a drag of its own and must see it through.
        if (!over || !leftHeld || controlOwnsPress(Qt::LeftButton))
            return false;
        return startOnMove(redirecting);
    }
    return redirecting;
}

bool PointerRouter::routeCanvasMouseEvent(QObject *watched, QMouseEvent *event)
{
    const QEvent::Type type = event->type();
    const QPointF global = event->globalPosition();
    QPointF local;
    const bool over = locate(watched, type, global, event->buttons(), &local);
    bool &redirecting = m_redirectingMouse;
    if (!decideRedirect(watched, type, global, over, event->buttons().testFlag(Qt::LeftButton),
            event->button() == Qt::LeftButton, redirecting))
        return false;
    QMouseEvent copy(type, local, local, global, event->button(), event->buttons(),
        event->modifiers(), event->source(), event->pointingDevice());
    return deliver(event, copy, redirecting);
}

bool PointerRouter::routeCanvasTabletEvent(QObject *watched, QTabletEvent *event)
{
    const QEvent::Type type = event->type();
    const QPointF global = event->globalPosition();
    QPointF local;
    const bool over = locate(watched, type, global, event->buttons(), &local);
    const bool leftHeld = event->buttons().testFlag(Qt::LeftButton);
    const bool tip = event->button() == Qt::LeftButton || leftHeld;
    bool &redirecting = m_redirectingTablet;
    if (!decideRedirect(watched, type, global, over, leftHeld, tip, redirecting))
        return false;
    QTabletEvent copy(type, event->pointingDevice(), local, global, event->pressure(),
        event->xTilt(), event->yTilt(), event->tangentialPressure(), event->rotation(), event->z(),
        event->modifiers(), event->button(), event->buttons());
    return deliver(event, copy, redirecting);
}

// Touch reaches the canvas as mouse input. No test of the receiver: touch aimed at the canvas
// itself becomes mouse input as well.
bool PointerRouter::routeCanvasTouchEvent(QObject *watched, QTouchEvent *event)
{
    const QEvent::Type type = event->type();
    bool &redirecting = m_redirectingTouch;
    QPointF global;
    if (!event->points().isEmpty())
        global = event->points().constFirst().globalPosition();
    else if (type == QEvent::TouchCancel && redirecting)
        global = QCursor::pos();
    else
        return false;

    QPointF local;
    const bool over = locate(watched, type, global, Qt::NoButton, &local);
    if (shouldBlockCanvasRedirect(global)) {
        redirecting = false;
        return false;
    }

    QEvent::Type mouseType = QEvent::MouseMove;
    Qt::MouseButton button = Qt::NoButton;
    Qt::MouseButtons buttons = Qt::LeftButton;
    if (type == QEvent::TouchBegin) {
        redirecting = over;
        if (!over)
            return false;
        mouseType = QEvent::MouseButtonPress;
        button = Qt::LeftButton;
    } else if (type == QEvent::TouchUpdate) {
        if (!redirecting && (!over || !startOnMove(redirecting)))
            return false;
    } else {
        if (!redirecting)
            return false;
        mouseType = QEvent::MouseButtonRelease;
        button = Qt::LeftButton;
        buttons = Qt::NoButton;
    }
    QMouseEvent mouse(mouseType, local, local, global, button, buttons, event->modifiers(),
        Qt::MouseEventSynthesizedByQt, event->pointingDevice());
    return deliver(event, mouse, redirecting);
}
