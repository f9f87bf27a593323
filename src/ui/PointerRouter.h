#pragma once

#include <QEvent>
#include <QList>
#include <QObject>
#include <QPoint>
#include <QPointF>
#include <QPointer>

class QMouseEvent;
class QPointerEvent;
class QTabletEvent;
class QTouchEvent;
class QWidget;

// Pointer input over the canvas reaches the canvas, whichever widget of the window the
// toolkit gave it to: a stroke that starts on a dock's edge or crosses a tool bar keeps
// painting. Mouse, pen and touch (as mouse) sequences are rerouted whole, a control that took
// a press for a drag of its own keeps it, and a modal dialog, a popup or a focused control in
// a dock with the pointer outside the canvas keeps the input where it is. The window hands it
// every event of the application.
class PointerRouter final : public QObject
{
    Q_OBJECT

public:
    PointerRouter(QWidget *window, QWidget *canvas, QObject *parent = nullptr);

    // The docks whose focused controls keep pointer input that lies outside the canvas.
    void setDocks(const QList<QWidget *> &docks) { m_docks = docks; }

    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    bool routeCanvasMouseEvent(QObject *watched, QMouseEvent *event);
    bool routeCanvasTabletEvent(QObject *watched, QTabletEvent *event);
    bool routeCanvasTouchEvent(QObject *watched, QTouchEvent *event);
    // Where the event lies on the canvas, and the canvas takes the focus from the pointer when
    // the event is one that asks for it.
    bool locate(QObject *watched, QEvent::Type type, const QPointF &global,
        Qt::MouseButtons buttons, QPointF *local);
    bool decideRedirect(QObject *watched, QEvent::Type type, const QPointF &global, bool over,
        bool leftHeld, bool pressStarts, bool &redirecting);
    // A pointer pressed elsewhere that is dragged onto the canvas starts a sequence there.
    bool startOnMove(bool &redirecting);
    // Sends our copy of `original` to the canvas in its place.
    bool deliver(QPointerEvent *original, QPointerEvent &copy, bool &redirecting);

    bool canvasContainsGlobalPosition(const QPointF &globalPos, QPointF *localPos = nullptr) const;
    bool pointerOverCanvas(QObject *watched, const QPointF &globalPos, QPointF *localPos) const;
    bool shouldBlockCanvasRedirect(const QPointF &globalPos) const;
    void grabCanvasFocus(QEvent::Type type, Qt::MouseButtons buttons, bool over);
    void focusCanvasIfPointerOverCanvas();
    void notePressReceiver(QObject *watched, QEvent *event);
    bool controlOwnsPress(Qt::MouseButtons buttons) const;

    QWidget *m_window = nullptr;
    QWidget *m_canvas = nullptr;
    QList<QWidget *> m_docks;
    // True while a rerouted press-move-release sequence of that kind runs
    bool m_redirectingMouse = false;
    bool m_redirectingTablet = false;
    bool m_redirectingTouch = false;
    // The widget the current mouse or pen press was delivered to first, so that a control
    // dragging its own handle keeps the drag when the pointer crosses onto the canvas
    QPointer<QWidget> m_pressReceiver;
    QPoint m_pressPosition;
    bool m_pressReceiverPending = false;
};
