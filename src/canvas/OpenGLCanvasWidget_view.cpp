#include "canvas/OpenGLCanvasWidget.h"

#include "tools/ToolManager.h"

#include <QPainter>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace {

constexpr double kMinZoom = 0.05;
constexpr double kMaxZoom = 16.0;
constexpr double kWheelStep = 1.15;
constexpr double kRotationStep = 15.0;

double clampedZoom(double zoom)
{
    // A NaN factor must not poison the view; keep the nearest usable zoom instead.
    if (std::isnan(zoom))
        return 1.0;
    return std::clamp(zoom, kMinZoom, kMaxZoom);
}

} // namespace

OpenGLCanvasWidget::OpenGLCanvasWidget(QWidget *parent)
    : QOpenGLWidget(parent)
{
    setAttribute(Qt::WA_MouseTracking);
    setMouseTracking(true);
    setAttribute(Qt::WA_TabletTracking);
    setAttribute(Qt::WA_AcceptTouchEvents);
    setFocusPolicy(Qt::StrongFocus);
    // The framebuffer keeps the previous frame, so a stroke step repaints only what it changed;
    // a new framebuffer (resize, new context, another screen) starts empty and needs it all.
    setUpdateBehavior(QOpenGLWidget::PartialUpdate);
    connect(this, &QOpenGLWidget::resized, this, [this] { m_framebufferCurrent = false; });

    // The session's signals are the canvas's, passed on in the order they come.
    m_session.setView(this);
    connect(
        &m_session, &EditingSession::documentChanged, this, &OpenGLCanvasWidget::documentChanged);
    connect(&m_session, &EditingSession::statusMessage, this, &OpenGLCanvasWidget::statusMessage);
    connect(&m_session, &EditingSession::colorPicked, this, &OpenGLCanvasWidget::colorPicked);
    connect(
        &m_session, &EditingSession::selectionChanged, this, &OpenGLCanvasWidget::selectionChanged);
    connect(&m_session, &EditingSession::foregroundColorUsed, this,
        &OpenGLCanvasWidget::foregroundColorUsed);

    m_inputClock.start();
    centerCanvas();
}

// The session is a member and outlives this body: whatever it does on its way out must not
// reach a half-destroyed canvas.
OpenGLCanvasWidget::~OpenGLCanvasWidget()
{
    m_session.setView(nullptr);
    m_session.disconnect(this);
}

void OpenGLCanvasWidget::setToolManager(ToolManager *toolManager)
{
    if (m_toolManager)
        disconnect(m_toolManager, nullptr, this, nullptr);
    m_toolManager = toolManager;
    if (m_toolManager)
        connect(m_toolManager, &ToolManager::activeToolChanged, this,
            &OpenGLCanvasWidget::onActiveToolChanged);
}

void OpenGLCanvasWidget::onActiveToolChanged(ToolType type)
{
    finishInteraction();
    if (m_toolManager) {
        if (Tool *tool = m_toolManager->tool(type)) {
            // Held Space keeps the hand until it is let go, then shows the new tool's cursor.
            if (m_spaceHeld)
                m_cursorBeforeSpace = tool->cursor();
            else
                setCursor(tool->cursor());
        }
    }
    emit statusMessage(QStringLiteral("Tool: %1").arg(toolTypeName(type)));
    m_session.notifyChanged();
}

bool OpenGLCanvasWidget::saveImage(const QString &filePath) const
{
    return document().exportCompositedImage(filePath, Qt::white);
}

QTransform OpenGLCanvasWidget::canvasTransform() const
{
    const QTransform view = unmirroredTransform();
    if (!m_mirrored)
        return view;
    return view * QTransform(-1.0, 0.0, 0.0, 1.0, width(), 0.0);
}

QPointF OpenGLCanvasWidget::mirroredPoint(const QPointF &widgetPosition) const
{
    return QPointF(width() - widgetPosition.x(), widgetPosition.y());
}

void OpenGLCanvasWidget::setViewMirrored(bool mirrored)
{
    if (m_mirrored == mirrored)
        return;
    // Whatever is being dragged was aimed at the view as it was.
    finishInteraction();
    m_mirrored = mirrored;
    update();
    emit viewMirroredChanged(m_mirrored);
    // The picture looks like another one when flipped; the status bar says why.
    emit statusMessage(
        m_mirrored ? QStringLiteral("View mirrored") : QStringLiteral("View unmirrored"));
}

QTransform OpenGLCanvasWidget::unmirroredTransform() const
{
    QTransform transform;
    transform.translate(m_viewOffset.x(), m_viewOffset.y());
    if (document().isValid()) {
        const QSize size = document().size();
        const double cx = m_zoom * size.width() / 2.0;
        const double cy = m_zoom * size.height() / 2.0;
        transform.translate(cx, cy);
        transform.rotate(m_rotationDegrees);
        transform.translate(-cx, -cy);
    }
    transform.scale(m_zoom, m_zoom);
    return transform;
}

QPointF OpenGLCanvasWidget::canvasToWidget(const QPointF &canvasPosition) const
{
    return canvasTransform().map(canvasPosition);
}

QPointF OpenGLCanvasWidget::widgetToCanvas(const QPointF &widgetPosition) const
{
    bool invertible = false;
    const QTransform inverse = canvasTransform().inverted(&invertible);
    if (!invertible)
        return (widgetPosition - m_viewOffset) / m_zoom;
    return inverse.map(widgetPosition);
}

QPointF OpenGLCanvasWidget::centredOffset() const
{
    if (!document().isValid() || width() <= 0 || height() <= 0)
        return QPointF(48.0, 48.0);
    const QSize size = document().size();
    return QPointF(
        (width() - size.width() * m_zoom) / 2.0, (height() - size.height() * m_zoom) / 2.0);
}

void OpenGLCanvasWidget::centerCanvas()
{
    m_viewOffset = centredOffset();
}

void OpenGLCanvasWidget::setZoomAbout(const QPointF &anchor, double newZoom)
{
    const QPointF canvasAnchor = widgetToCanvas(anchor);
    m_zoom = clampedZoom(newZoom);
    // Solve for the offset through the whole view transform (rotation included), so the
    // canvas point under the anchor stays there on a turned view too.
    // The mirror is the last step of the view, so the offset is solved for before it.
    m_viewOffset = QPointF(0.0, 0.0);
    m_viewOffset
        = (m_mirrored ? mirroredPoint(anchor) : anchor) - unmirroredTransform().map(canvasAnchor);
    update();
    emit zoomChanged(m_zoom);
}

void OpenGLCanvasWidget::zoomAt(const QPointF &anchor, double factor)
{
    // A non-finite anchor (a broken event position) would move the canvas out of reach.
    if (!std::isfinite(anchor.x()) || !std::isfinite(anchor.y()))
        return;
    setZoomAbout(anchor, m_zoom * factor);
}

void OpenGLCanvasWidget::zoomIn()
{
    zoomAt(QPointF(width() / 2.0, height() / 2.0), kZoomInStep);
}

void OpenGLCanvasWidget::zoomOut()
{
    zoomAt(QPointF(width() / 2.0, height() / 2.0), kZoomOutStep);
}

void OpenGLCanvasWidget::wheelEvent(QWheelEvent *event)
{
    const double steps = event->angleDelta().y() / 120.0;
    if (std::abs(steps) > 0.001)
        zoomAt(event->position(), std::pow(kWheelStep, steps));
    event->accept();
}

void OpenGLCanvasWidget::fitCanvas()
{
    if (!document().isValid() || width() <= 0 || height() <= 0)
        return;
    const QSize size = document().size();
    m_zoom = clampedZoom(
        0.92 * std::min(double(width()) / size.width(), double(height()) / size.height()));
    centerCanvas();
    update();
    emit zoomChanged(m_zoom);
}

void OpenGLCanvasWidget::resetView()
{
    m_zoom = 1.0;
    m_rotationDegrees = 0.0;
    setViewMirrored(false);
    centerCanvas();
    update();
    emit zoomChanged(m_zoom);
}

void OpenGLCanvasWidget::rotateViewLeft()
{
    m_rotationDegrees = std::fmod(m_rotationDegrees - kRotationStep + 360.0, 360.0);
    update();
    emit statusMessage(QStringLiteral("View rotation: %1 deg").arg(m_rotationDegrees, 0, 'f', 0));
}

void OpenGLCanvasWidget::rotateViewRight()
{
    m_rotationDegrees = std::fmod(m_rotationDegrees + kRotationStep, 360.0);
    update();
    emit statusMessage(QStringLiteral("View rotation: %1 deg").arg(m_rotationDegrees, 0, 'f', 0));
}

void OpenGLCanvasWidget::resizeGL(int w, int h)
{
    Q_UNUSED(w);
    Q_UNUSED(h);
    if (m_viewOffset.x() == 0.0 && m_viewOffset.y() == 0.0)
        centerCanvas();
}
