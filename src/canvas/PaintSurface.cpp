#include "canvas/PaintSurface.h"

#include "canvas/CanvasGeometry.h"

#include <QSemaphore>
#include <QThreadPool>

#include <algorithm>
#include <cmath>
#include <utility>

namespace {

// Every dab of a step sits on the segment from the engine's previous sample to the new one
// and reaches at most the full radius from it; three pixels more cover the antialiased rim,
// the engines' one-pixel margin and rounding. Clamped in floating point first so a wild
// sample cannot overflow int.
QRect stepReach(const QPointF &from, const QPointF &to, double radius, const QSize &canvas)
{
    const QRect whole(QPoint(0, 0), canvas);
    if (!std::isfinite(to.x()) || !std::isfinite(to.y()))
        return QRect();
    const double reach = std::max(radius, 0.5) + 3.0;
    if (!std::isfinite(reach) || !std::isfinite(from.x()) || !std::isfinite(from.y()))
        return whole;
    const double width = canvas.width() + 8.0;
    const double height = canvas.height() + 8.0;
    const double left = std::clamp(std::min(from.x(), to.x()) - reach, -8.0, width);
    const double top = std::clamp(std::min(from.y(), to.y()) - reach, -8.0, height);
    const double right = std::clamp(std::max(from.x(), to.x()) + reach, -8.0, width);
    const double bottom = std::clamp(std::max(from.y(), to.y()) + reach, -8.0, height);
    return QRectF(QPointF(left, top), QPointF(right, bottom)).toAlignedRect() & whole;
}

// Run on the GUI thread, the raster engine hands each large fill to the global thread pool
// and waits, which costs several times a small dab; run inside a pool task it paints in
// place. The GUI thread waits here, so dabs keep their order and their exact results. When
// the pool has no free thread the painting simply stays on this thread.
template<typename Paint> void paintInThreadPool(Paint &&paint)
{
    QSemaphore done;
    const bool started = QThreadPool::globalInstance()->tryStart([&paint, &done] {
        paint();
        done.release();
    });
    if (started)
        done.acquire();
    else
        paint();
}

} // namespace

// The snapshot shares the layer list with the document; image pointers taken before it point
// into the shared list, so a step fetches the image again to paint on a copy.
void PaintSurface::begin()
{
    clear();
    m_pressState = m_document.snapshot();
    m_active = true;
    // Sharing the active layer with the snapshot would make the first dab copy the whole
    // layer; its tiles are kept as they are first touched instead. An alpha-locked layer is
    // copied whole by its own step anyway, so it keeps the plain snapshot.
    const int index = m_document.activeLayerIndex();
    const Layer *layer = m_document.activeLayer();
    if (layer && !layer->alphaLock
        && layer->image.format() == QImage::Format_ARGB32_Premultiplied) {
        m_backup.begin(layer->image);
        m_backupLayerId = layer->id;
        m_pressState.layers[index].image = QImage();
    }
}

StrokeResult PaintSurface::paintStep(
    const QPointF &position, double radius, const std::function<StrokeResult(QImage &)> &paint)
{
    const Layer *layer = m_document.activeLayer();
    const bool alphaLocked = layer && layer->alphaLock;
    QImage *image = stepImage(position, radius);
    StrokeResult result;
    if (!image)
        return result;
    const QImage before = alphaLocked ? *image : QImage();
    paintInThreadPool([&] { result = paint(*image); });
    if (alphaLocked)
        restoreAlphaInRect(*image, before, result.dirtyRect);
    if (result.stamps > 0 && result.dirtyRect.isValid())
        m_document.markRectChanged(result.dirtyRect);
    return result;
}

// Keeps the tiles the coming step may touch and hands out the layer with the composites
// invalidated only there.
QImage *PaintSurface::stepImage(const QPointF &position, double radius)
{
    const QPointF from = m_hasLastPosition ? m_lastPosition : position;
    const QRect reach = stepReach(from, position, radius, m_document.size());
    if (std::isfinite(position.x()) && std::isfinite(position.y())) {
        m_lastPosition = position;
        m_hasLastPosition = true;
    }
    if (m_backup.isActive()) {
        if (const QImage *current = std::as_const(m_document).activeImage())
            m_backup.preserve(*current, reach);
    }
    return m_document.activeImageForRect(reach);
}

// The press snapshot left out the painted layer's pixels; they are the layer now with the
// tiles kept on first touch put back.
DocumentState PaintSurface::takePressState()
{
    DocumentState state = std::move(m_pressState);
    if (m_backup.isActive()) {
        for (Layer &layer : state.layers) {
            if (layer.id != m_backupLayerId || !layer.image.isNull())
                continue;
            for (const Layer &current : m_document.layers()) {
                if (current.id == m_backupLayerId)
                    layer.image = m_backup.restored(current.image);
            }
        }
    }
    return state;
}

void PaintSurface::clear()
{
    // Dropping the snapshot lets an abandoned stroke's images go.
    m_pressState = DocumentState();
    m_backup.clear();
    m_backupLayerId.clear();
    m_hasLastPosition = false;
    m_active = false;
}
