#include "canvas/OpenGLCanvasWidget.h"

#include "tools/ToolManager.h"

#include <QFocusEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QTabletEvent>

#include <algorithm>
#include <cmath>

namespace {

constexpr qint64 kSynthesizedWindowMs = 80;
constexpr qint64 kNearbyWindowMs = 500;
constexpr double kNearbyDistance = 24.0;

double distance(const QPointF &a, const QPointF &b)
{
    return std::hypot(a.x() - b.x(), a.y() - b.y());
}

bool leftButtonInvolved(const QMouseEvent &event)
{
    return event.buttons().testFlag(Qt::LeftButton) || event.button() == Qt::LeftButton;
}

bool isPenKind(PointerKind kind)
{
    return kind == PointerKind::Pen || kind == PointerKind::Eraser;
}

bool isViewButton(Qt::MouseButton button)
{
    return button == Qt::LeftButton || button == Qt::RightButton || button == Qt::MiddleButton;
}

} // namespace

// The system turns pen input into mouse events as well; painting both would double every dab.
bool OpenGLCanvasWidget::shouldSuppressSynthesizedMouseEvent(const QMouseEvent &event) const
{
    if (!leftButtonInvolved(event))
        return false;
    const bool release = event.type() == QEvent::MouseButtonRelease;
    if (interactionInProgress() && isPenKind(m_session.interactionPointerKind())) {
        // A mouse release may be the only end a pen drag gets when its tablet release is lost.
        return !release;
    }
    const qint64 sinceTablet = m_inputClock.elapsed() - m_lastTabletEventMs;
    if (sinceTablet < 0)
        return false;
    if (sinceTablet <= kSynthesizedWindowMs)
        return true;
    return sinceTablet <= kNearbyWindowMs
        && distance(event.position(), m_lastTabletPosition) <= kNearbyDistance;
}

TabletInputEvent OpenGLCanvasWidget::mouseInputEvent(const QMouseEvent &event)
{
    const QPointF canvasPosition = widgetToCanvas(event.position());
    emit cursorPositionChanged(canvasPosition);
    return TabletInputMapper::fromMouseEvent(event, canvasPosition);
}

bool OpenGLCanvasWidget::startsPan(const QMouseEvent &event) const
{
    if (event.button() == Qt::RightButton || event.button() == Qt::MiddleButton)
        return true;
    if (m_spaceHeld && event.button() == Qt::LeftButton)
        return true;
    return m_toolManager && m_toolManager->activeToolType() == ToolType::Hand;
}

bool OpenGLCanvasWidget::textToolActive() const
{
    return m_toolManager && m_toolManager->activeToolType() == ToolType::Text;
}

ToolType OpenGLCanvasWidget::activeTool() const
{
    return m_toolManager ? m_toolManager->activeToolType() : ToolType::Brush;
}

void OpenGLCanvasWidget::tabletEvent(QTabletEvent *event)
{
    if (event->type() == QEvent::TabletPress)
        setFocus(Qt::MouseFocusReason);
    m_lastTabletEventMs = m_inputClock.elapsed();
    m_lastTabletPosition = event->position();
    const QPointF canvasPosition = widgetToCanvas(event->position());
    emit cursorPositionChanged(canvasPosition);
    const TabletInputEvent input = TabletInputMapper::fromTabletEvent(*event, canvasPosition);
    m_pointerIsEraser = input.pointerKind == PointerKind::Eraser;
    notePointer(event->position(), input.pressure, true, event->type() != QEvent::TabletRelease);
    if (panWithTablet(input)) {
        event->accept();
        return;
    }
    // A pen's taps with the Text tool go to it whichever end touches, document or not.
    if (textToolActive() && input.kind == InputEventKind::Press
        && input.buttons.testFlag(Qt::LeftButton))
        m_session.routeToInteraction(input, ToolType::Text);
    else
        handleInput(input);
    event->accept();
}

void OpenGLCanvasWidget::mousePressEvent(QMouseEvent *event)
{
    if (isViewButton(event->button()))
        setFocus(Qt::OtherFocusReason);
    if (shouldSuppressSynthesizedMouseEvent(*event)) {
        event->accept();
        return;
    }
    m_pointerIsEraser = false;
    notePointer(event->position(), 1.0, false, false);
    if (startsPan(*event))
        startPan(*event);
    else
        handleInput(mouseInputEvent(*event));
    event->accept();
}

void OpenGLCanvasWidget::startPan(const QMouseEvent &event)
{
    TabletInputEvent input
        = TabletInputMapper::fromMouseEvent(event, widgetToCanvas(event.position()));
    input.kind = InputEventKind::Press;
    startPan(input);
}

void OpenGLCanvasWidget::startPan(const TabletInputEvent &press)
{
    m_session.startPan(press);
}

// A pen pressed while Space is held pans as the mouse does; a pen drag already running is
// left to finish as it began.
bool OpenGLCanvasWidget::panWithTablet(const TabletInputEvent &event)
{
    if (m_session.panning()) {
        m_session.handlePan(event);
        return true;
    }
    if (!m_spaceHeld || event.kind != InputEventKind::Press
        || !event.buttons.testFlag(Qt::LeftButton) || interactionInProgress())
        return false;
    startPan(event);
    return true;
}

void OpenGLCanvasWidget::keyPressEvent(QKeyEvent *event)
{
    if (event->key() != Qt::Key_Space || event->modifiers() != Qt::NoModifier) {
        QOpenGLWidget::keyPressEvent(event);
        return;
    }
    if (!event->isAutoRepeat() && !m_spaceHeld) {
        m_spaceHeld = true;
        m_cursorBeforeSpace = cursor();
        setCursor(Qt::OpenHandCursor);
    }
    event->accept();
}

void OpenGLCanvasWidget::keyReleaseEvent(QKeyEvent *event)
{
    if (event->key() != Qt::Key_Space) {
        QOpenGLWidget::keyReleaseEvent(event);
        return;
    }
    if (!event->isAutoRepeat())
        releaseSpace();
    event->accept();
}

void OpenGLCanvasWidget::releaseSpace()
{
    if (!m_spaceHeld)
        return;
    m_spaceHeld = false;
    setCursor(m_cursorBeforeSpace);
}

void OpenGLCanvasWidget::mouseMoveEvent(QMouseEvent *event)
{
    if (shouldSuppressSynthesizedMouseEvent(*event)) {
        event->accept();
        return;
    }
    m_pointerIsEraser = false;
    notePointer(event->position(), 1.0, false, false);
    if (m_session.panning()) {
        TabletInputEvent input = TabletInputMapper::fromMouseEvent(*event, QPointF());
        input.kind = InputEventKind::Move;
        m_session.handlePan(input);
    } else {
        handleInput(mouseInputEvent(*event));
    }
    event->accept();
}

void OpenGLCanvasWidget::mouseReleaseEvent(QMouseEvent *event)
{
    if (shouldSuppressSynthesizedMouseEvent(*event)) {
        event->accept();
        return;
    }
    m_pointerIsEraser = false;
    notePointer(event->position(), 1.0, false, false);
    if (m_session.panning())
        m_session.endPan();
    else
        handleInput(mouseInputEvent(*event));
    event->accept();
}

void OpenGLCanvasWidget::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (textToolActive() && event->button() == Qt::LeftButton && !m_spaceHeld) {
        // The second press of a double click arrives as this event: it inserts the text.
        TabletInputEvent input = mouseInputEvent(*event);
        input.kind = InputEventKind::Press;
        input.buttons |= Qt::LeftButton;
        input.repeatedClick = true;
        m_session.routeToInteraction(input, ToolType::Text);
        event->accept();
        return;
    }
    if (isViewButton(event->button()))
        setFocus(Qt::OtherFocusReason);
    if (shouldSuppressSynthesizedMouseEvent(*event)) {
        event->accept();
        return;
    }
    if (startsPan(*event)) {
        startPan(*event);
    } else {
        TabletInputEvent input = mouseInputEvent(*event);
        input.kind = InputEventKind::Other;
        handleInput(input);
    }
    event->accept();
}

void OpenGLCanvasWidget::handleInput(const TabletInputEvent &event)
{
    m_session.handleInput(event, activeTool());
}

// Focus going elsewhere covers another widget or window taking it and the window being
// deactivated: the drag would otherwise wait for a release that never comes.
void OpenGLCanvasWidget::focusOutEvent(QFocusEvent *event)
{
    // Space let go elsewhere never comes back here as a release.
    releaseSpace();
    finishInteraction();
    QOpenGLWidget::focusOutEvent(event);
}

// A modal dialog blocks the window whether or not it also takes the activation, which a
// window manager may refuse it.
bool OpenGLCanvasWidget::event(QEvent *event)
{
    // Finished before the base class sees the event, so a dialog opens on a document no drag is
    // still writing to.
    if (event->type() == QEvent::WindowBlocked)
        finishInteraction();
    return QOpenGLWidget::event(event);
}
