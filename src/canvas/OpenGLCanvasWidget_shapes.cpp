#include "canvas/OpenGLCanvasWidget.h"

#include "canvas/CanvasGeometry.h"
#include "commands/Command.h"

#include <QPainter>

#include <algorithm>
#include <cmath>
#include <memory>

namespace {

// Offsets beyond the layer's size all give an empty layer, so they are capped there; that also
// keeps a stray huge position from overflowing the integer offset.
int wholePixelOffset(double delta, int extent)
{
    if (std::isnan(delta))
        return 0;
    return int(std::round(std::clamp(delta, -double(extent) - 1.0, double(extent) + 1.0)));
}

} // namespace

void OpenGLCanvasWidget::handleShape(const TabletInputEvent &event)
{
    const QPointF position = event.canvasPosition;
    if (event.kind == InputEventKind::Press) {
        if (!event.buttons.testFlag(Qt::LeftButton) || !activeLayerWritable())
            return;
        m_shapeDragActive = true;
        m_shapeStart = position;
        m_shapeBeforeState = m_document.snapshot();
        m_shapeRect = normalizedCanvasRect(m_shapeStart, position, m_document.size());
        update();
        return;
    }
    if (!m_shapeDragActive
        || (event.kind != InputEventKind::Move && event.kind != InputEventKind::Release))
        return;
    m_shapeRect = normalizedCanvasRect(m_shapeStart, position, m_document.size());
    if (event.kind == InputEventKind::Move) {
        update();
        return;
    }
    m_shapeDragActive = false;
    drawShape();
    m_shapeRect = QRect();
    m_shapeBeforeState = DocumentState();
    update();
}

void OpenGLCanvasWidget::drawShape()
{
    const QRect &r = m_shapeRect;
    if (!(r.left() < r.right() && r.top() < r.bottom()))
        return;
    QImage *image = m_document.activeImage();
    if (!image)
        return;
    QPainter painter(image);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    painter.setPen(QPen(QBrush(m_foregroundColor), m_shapeStrokeWidth, Qt::SolidLine, Qt::SquareCap,
        Qt::BevelJoin));
    painter.setBrush(m_shapeFillEnabled ? QBrush(m_backgroundColor) : QBrush(Qt::NoBrush));
    const QRect inset(QPoint(r.left() + 1, r.top() + 1), QPoint(r.right() - 1, r.bottom() - 1));
    painter.drawRects(&inset, 1);
    painter.end();

    m_commandManager.execute(std::make_unique<DocumentSnapshotCommand>(
        QStringLiteral("Shape"), &m_document, m_shapeBeforeState, m_document.snapshot()));
    emit statusMessage(QStringLiteral("Shape drawn"));
}

void OpenGLCanvasWidget::handleMoveTool(const TabletInputEvent &event)
{
    if (event.kind == InputEventKind::Press) {
        if (!event.buttons.testFlag(Qt::LeftButton) || !activeLayerWritable())
            return;
        const QImage *image = std::as_const(m_document).activeImage();
        if (!image)
            return;
        m_moveDragActive = true;
        m_moveChanged = false;
        m_moveOffset = false;
        m_moveStart = event.canvasPosition;
        m_moveSourceImage = image->copy();
        m_moveBeforeState = m_document.snapshot();
        return;
    }
    if (!m_moveDragActive
        || (event.kind != InputEventKind::Move && event.kind != InputEventKind::Release))
        return;
    if (!std::as_const(m_document).activeImage()) {
        m_moveDragActive = false;
        return;
    }
    applyMoveStep(event.canvasPosition);
    if (event.kind == InputEventKind::Release)
        endLayerMove();
}

// Records the drag as one undo step. Also used when a drag is cut short, which then counts
// as released where the pointer last was.
void OpenGLCanvasWidget::endLayerMove()
{
    m_moveDragActive = false;
    if (m_moveChanged)
        m_commandManager.execute(
            std::make_unique<DocumentSnapshotCommand>(QStringLiteral("Move Layer Pixels"),
                &m_document, m_moveBeforeState, m_document.snapshot()));
    // Released where it began, the layer is as it was: a click must not leave the document
    // marked as changed with nothing to undo.
    if (!m_moveOffset)
        m_commandManager.syncModified();
    m_moveSourceImage = QImage();
    m_moveBeforeState = DocumentState();
}

// Every step shifts the untouched press copy by the whole offset, so dragging back brings
// back pixels that an earlier step pushed past the edge.
void OpenGLCanvasWidget::applyMoveStep(const QPointF &position)
{
    const int dx = wholePixelOffset(position.x() - m_moveStart.x(), m_moveSourceImage.width());
    const int dy = wholePixelOffset(position.y() - m_moveStart.y(), m_moveSourceImage.height());
    QImage moved(m_moveSourceImage.size(), QImage::Format_ARGB32_Premultiplied);
    moved.fill(Qt::transparent);
    QPainter painter(&moved);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.drawImage(QPoint(dx, dy), m_moveSourceImage);
    painter.end();
    *m_document.activeImage() = moved;
    m_moveOffset = dx != 0 || dy != 0;
    if (m_moveOffset)
        m_moveChanged = true;
    update();
    emit documentChanged();
}
