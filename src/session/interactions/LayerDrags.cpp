#include "session/interactions/LayerDrags.h"

#include "commands/Command.h"
#include "tools/SelectionGeometry.h"

#include <QPainter>

#include <algorithm>
#include <cmath>
#include <memory>
#include <utility>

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

void ShapeDrag::press(const TabletInputEvent &event)
{
    if (!event.buttons.testFlag(Qt::LeftButton) || !host().activeLayerWritable())
        return;
    CanvasDocument &document = host().editedDocument();
    m_open = true;
    m_start = event.canvasPosition;
    m_before = document.snapshot();
    m_rect = normalizedCanvasRect(m_start, event.canvasPosition, document.size());
    host().refreshView();
}

void ShapeDrag::move(const TabletInputEvent &event)
{
    if (!m_open)
        return;
    m_rect = normalizedCanvasRect(m_start, event.canvasPosition, host().editedDocument().size());
    host().refreshView();
}

void ShapeDrag::release(const TabletInputEvent &event)
{
    if (!m_open)
        return;
    m_rect = normalizedCanvasRect(m_start, event.canvasPosition, host().editedDocument().size());
    m_open = false;
    drawShape();
    m_rect = QRect();
    m_before = DocumentState();
    host().refreshView();
}

void ShapeDrag::drawShape()
{
    const QRect &r = m_rect;
    if (!(r.left() < r.right() && r.top() < r.bottom()))
        return;
    CanvasDocument &document = host().editedDocument();
    QImage *image = document.activeImage();
    if (!image)
        return;
    const CanvasToolSettings &settings = host().toolSettings();
    QPainter painter(image);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    painter.setPen(QPen(QBrush(settings.foreground), settings.shapeStrokeWidth, Qt::SolidLine,
        Qt::SquareCap, Qt::BevelJoin));
    painter.setBrush(settings.shapeFillEnabled ? QBrush(settings.background) : QBrush(Qt::NoBrush));
    const QRect inset(QPoint(r.left() + 1, r.top() + 1), QPoint(r.right() - 1, r.bottom() - 1));
    painter.drawRects(&inset, 1);
    painter.end();

    DocumentState after = document.snapshot();
    after.modified = true;
    host().record(std::make_unique<DocumentSnapshotCommand>(
        QStringLiteral("Shape"), &document, std::move(m_before), std::move(after)));
    host().paintedWith(settings.foreground);
    host().showStatus(QStringLiteral("Shape drawn"));
}

void ShapeDrag::finish()
{
    if (!m_open)
        return;
    m_open = false;
    m_rect = QRect();
    m_before = DocumentState();
    host().refreshView();
}

void LayerMoveDrag::press(const TabletInputEvent &event)
{
    if (!event.buttons.testFlag(Qt::LeftButton) || !host().activeLayerWritable())
        return;
    CanvasDocument &document = host().editedDocument();
    const QImage *image = std::as_const(document).activeImage();
    if (!image)
        return;
    m_open = true;
    m_changed = false;
    m_offset = false;
    m_start = event.canvasPosition;
    m_source = image->copy();
    m_before = document.snapshot();
}

void LayerMoveDrag::release(const TabletInputEvent &event)
{
    if (step(event))
        finish();
}

// Every step shifts the untouched press copy by the whole offset, so dragging back brings
// back pixels that an earlier step pushed past the edge. False when the layer went away.
bool LayerMoveDrag::step(const TabletInputEvent &event)
{
    if (!m_open)
        return false;
    CanvasDocument &document = host().editedDocument();
    if (!std::as_const(document).activeImage()) {
        m_open = false;
        return false;
    }
    const QPointF position = event.canvasPosition;
    const int dx = wholePixelOffset(position.x() - m_start.x(), m_source.width());
    const int dy = wholePixelOffset(position.y() - m_start.y(), m_source.height());
    QImage moved(m_source.size(), QImage::Format_ARGB32_Premultiplied);
    moved.fill(Qt::transparent);
    QPainter painter(&moved);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.drawImage(QPoint(dx, dy), m_source);
    painter.end();
    *document.activeImage() = moved;
    m_offset = dx != 0 || dy != 0;
    if (m_offset)
        m_changed = true;
    host().documentEdited();
    return true;
}

// Also used when a drag is cut short, which then counts as released where the pointer last
// was.
void LayerMoveDrag::finish()
{
    if (!m_open)
        return;
    m_open = false;
    CanvasDocument &document = host().editedDocument();
    if (m_changed)
        host().record(std::make_unique<DocumentSnapshotCommand>(
            QStringLiteral("Move Layer Pixels"), &document, m_before, document.snapshot()));
    // Released where it began, the layer is as it was: a click must not leave the document
    // marked as changed with nothing to undo.
    if (!m_offset)
        host().syncModified();
    m_source = QImage();
    m_before = DocumentState();
}

void PanDrag::press(const TabletInputEvent &event)
{
    m_open = true;
    m_last = event.position;
}

void PanDrag::move(const TabletInputEvent &event)
{
    if (!m_open)
        return;
    const QPointF delta = event.position - m_last;
    // A broken position must not throw the canvas out of reach for good.
    if (std::isfinite(delta.x()) && std::isfinite(delta.y())) {
        host().panView(delta);
        m_last = event.position;
    }
}
