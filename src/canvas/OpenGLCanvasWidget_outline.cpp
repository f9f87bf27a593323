#include "canvas/OpenGLCanvasWidget.h"

#include "tools/ToolManager.h"

#include <QPainter>

#include <cmath>

namespace {

const QColor kOutlineDark(20, 22, 26, 200);
const QColor kOutlineLight(245, 248, 252, 200);

} // namespace

void OpenGLCanvasWidget::setBrushOutlineVisible(bool visible)
{
    if (m_outlineVisible == visible)
        return;
    m_outlineVisible = visible;
    update();
}

// Every pointer event over the canvas passes here, hovering or not, so the outline follows.
void OpenGLCanvasWidget::notePointer(
    const QPointF &widgetPosition, double pressure, bool pen, bool pressed)
{
    m_pointerInside = std::isfinite(widgetPosition.x()) && std::isfinite(widgetPosition.y());
    m_pointerPosition = widgetPosition;
    // A hovering pen shows what a full press would paint; a pressed one what it paints now.
    m_pointerPressure = pen && pressed && std::isfinite(pressure) ? pressure : 1.0;
    if (m_outlineVisible)
        update();
}

void OpenGLCanvasWidget::leaveEvent(QEvent *event)
{
    m_pointerInside = false;
    if (m_outlineVisible)
        update();
    QOpenGLWidget::leaveEvent(event);
}

// In canvas pixels; 0 when no outline is drawn.
double OpenGLCanvasWidget::outlineRadius() const
{
    if (!m_outlineVisible || !m_pointerInside || !document().isValid())
        return 0.0;
    const ToolType tool = m_toolManager ? m_toolManager->activeToolType() : ToolType::Brush;
    const bool eraser = tool == ToolType::Eraser || m_pointerIsEraser;
    if (!eraser && tool != ToolType::Brush)
        return 0.0;
    if (m_spaceHeld)
        return 0.0;
    if (!eraser)
        return BrushEngine::effectiveRadius(settings().brush, m_pointerPressure);
    BrushSettings size;
    size.radius = settings().eraser.radius;
    size.pressureControlsRadius = settings().eraser.pressureControlsRadius;
    return BrushEngine::effectiveRadius(size, m_pointerPressure);
}

QRectF OpenGLCanvasWidget::outlineArea() const
{
    const double radius = outlineRadius();
    if (radius <= 0.0)
        return QRectF();
    const QPointF centre = widgetToCanvas(m_pointerPosition);
    return canvasTransform().mapRect(
        QRectF(centre.x() - radius, centre.y() - radius, 2.0 * radius, 2.0 * radius));
}

// A light circle inside a dark one, so the outline shows on any colour; drawn in canvas units,
// it follows zoom, rotation and the mirror.
void OpenGLCanvasWidget::drawBrushOutline(QPainter &painter) const
{
    const double radius = outlineRadius();
    if (radius <= 0.0)
        return;
    const QPointF centre = widgetToCanvas(m_pointerPosition);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setBrush(Qt::NoBrush);
    QPen dark(kOutlineDark, 1.0);
    dark.setCosmetic(true);
    painter.setPen(dark);
    painter.drawEllipse(centre, radius, radius);
    QPen light(kOutlineLight, 1.0);
    light.setCosmetic(true);
    painter.setPen(light);
    const double inner = std::max(radius - 1.0 / std::max(m_zoom, 0.05), 0.0);
    painter.drawEllipse(centre, inner, inner);
}
