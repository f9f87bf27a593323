#include "canvas/OpenGLCanvasWidget.h"

#include "canvas/CanvasGeometry.h"
#include "commands/Command.h"

#include <QElapsedTimer>
#include <QSemaphore>
#include <QThreadPool>

#include <algorithm>
#include <cmath>
#include <memory>
#include <utility>

namespace {

// The brush may start this far outside the canvas so strokes can enter from beyond the edge.
constexpr double kBrushMargin = 512.0;

StrokeSample sampleFor(const TabletInputEvent &event)
{
    StrokeSample sample;
    sample.position = event.canvasPosition;
    sample.pressure = std::isnan(event.pressure) ? 0.0 : std::clamp(event.pressure, 0.0, 1.0);
    sample.timestampNs = event.timestampNs;
    return sample;
}

// Rounds halves away from zero; only called with finite values inside the brush margin.
bool brushPositionInReach(const QPointF &position, const QSize &canvasSize)
{
    if (!std::isfinite(position.x()) || !std::isfinite(position.y()))
        return false;
    const double x = std::round(position.x());
    const double y = std::round(position.y());
    return x >= -kBrushMargin && y >= -kBrushMargin && x <= canvasSize.width() + kBrushMargin - 1
        && y <= canvasSize.height() + kBrushMargin - 1;
}

double elapsedMs(const QElapsedTimer &timer)
{
    return timer.nsecsElapsed() / 1000000.0;
}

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

bool OpenGLCanvasWidget::activeLayerWritable()
{
    const Layer *layer = m_document.activeLayer();
    if (!layer) {
        emit statusMessage(QStringLiteral("No active layer"));
        return false;
    }
    if (layer->locked) {
        emit statusMessage(QStringLiteral("Layer is locked"));
        return false;
    }
    return true;
}

bool OpenGLCanvasWidget::canvasPixelFromPosition(
    const QPointF &position, QPoint *out, const QString &label)
{
    const QRect canvas(QPoint(0, 0), m_document.size());
    // Comparing in floating point first keeps a huge or NaN position from overflowing int.
    const bool finite = std::isfinite(position.x()) && std::isfinite(position.y());
    const double x = finite ? std::floor(position.x()) : -1.0;
    const double y = finite ? std::floor(position.y()) : -1.0;
    if (x < 0 || y < 0 || x >= canvas.width() || y >= canvas.height()) {
        emit statusMessage(QStringLiteral("%1 position is outside the canvas").arg(label));
        return false;
    }
    if (out)
        *out = QPoint(int(x), int(y));
    return true;
}

// The snapshot shares the layer list with the document; image pointers taken before it point
// into the shared list, so callers must fetch the image again afterwards to paint on a copy.
void OpenGLCanvasWidget::beginStrokeState(ToolType tool, PointerKind pointerKind)
{
    if (m_beforeStrokeHook)
        m_beforeStrokeHook();
    m_strokeBeforeState = m_document.snapshot();
    m_strokeBackup.clear();
    m_hasEngineLastPosition = false;
    // Sharing the active layer with the snapshot would make the first dab copy the whole
    // layer; its tiles are kept as they are first touched instead. An alpha-locked layer is
    // copied whole by its own step anyway, so it keeps the plain snapshot.
    const int index = m_document.activeLayerIndex();
    const Layer *layer = m_document.activeLayer();
    if (layer && !layer->alphaLock
        && layer->image.format() == QImage::Format_ARGB32_Premultiplied) {
        m_strokeBackup.begin(layer->image);
        m_strokeBackupLayerId = layer->id;
        m_strokeBeforeState.layers[index].image = QImage();
    }
    m_strokeActive = true;
    m_strokeChanged = false;
    m_strokeTool = tool;
    m_strokePointerKind = pointerKind;
}

void OpenGLCanvasWidget::renderBrushStroke(const TabletInputEvent &event)
{
    if (!activeLayerWritable())
        return;
    if (!std::as_const(m_document).activeImage()) {
        emit statusMessage(QStringLiteral("No active layer image for brush"));
        return;
    }
    if (!brushPositionInReach(event.canvasPosition, m_document.size())) {
        if (event.kind == InputEventKind::Press)
            emit statusMessage(QStringLiteral("Brush position is outside the canvas"));
        return;
    }
    QElapsedTimer timer;
    timer.start();
    const StrokeSample sample = sampleFor(event);
    const bool alphaLocked = m_document.activeLayer()->alphaLock;
    const bool starting = !m_strokeActive;
    if (starting)
        beginStrokeState(ToolType::Brush, event.pointerKind);
    QImage *image = strokeStepImage(event.canvasPosition, m_brushSettings.radius);
    const QImage before = alphaLocked ? *image : QImage();

    StrokeResult result;
    paintInThreadPool([&] {
        result = starting ? m_brushEngine.beginStroke(*image, sample, m_brushSettings)
                          : m_brushEngine.continueStroke(*image, sample, m_brushSettings);
    });
    m_lastStrokePosition = event.canvasPosition;
    m_hasLastStrokePosition = true;
    if (alphaLocked)
        restoreAlphaInRect(*image, before, result.dirtyRect);

    const bool changed = result.stamps > 0 && result.dirtyRect.isValid();
    m_strokeChanged = m_strokeChanged || changed;
    m_stats.recordStroke(elapsedMs(timer), result.dirtyRect, result.stamps);
    if (changed) {
        m_document.markRectChanged(result.dirtyRect);
        update();
    }
}

void OpenGLCanvasWidget::renderEraserStroke(const TabletInputEvent &event)
{
    if (!activeLayerWritable())
        return;
    const bool alphaLocked = m_document.activeLayer()->alphaLock;
    if (m_eraserSettings.eraseAlphaOnly && alphaLocked) {
        emit statusMessage(QStringLiteral("Alpha lock prevents erasing layer alpha"));
        return;
    }
    if (!std::as_const(m_document).activeImage()) {
        emit statusMessage(QStringLiteral("No active layer image for eraser"));
        return;
    }
    QElapsedTimer timer;
    timer.start();
    const StrokeSample sample = sampleFor(event);
    if (!m_strokeActive)
        beginStrokeState(ToolType::Eraser, event.pointerKind);
    QImage *image = strokeStepImage(event.canvasPosition, m_eraserSettings.radius);
    // Until something is erased every event starts afresh, so a stroke that enters the layer
    // from outside does not drag a line of dabs from where it began.
    const bool resume = m_strokeChanged;

    StrokeResult result;
    if (m_eraserSettings.eraseAlphaOnly) {
        paintInThreadPool([&] {
            result = resume ? m_eraserEngine.continueStroke(*image, sample, m_eraserSettings)
                            : m_eraserEngine.beginStroke(*image, sample, m_eraserSettings);
        });
    } else {
        BrushSettings paint;
        paint.color = m_backgroundColor;
        paint.radius = m_eraserSettings.radius;
        paint.opacity = m_eraserSettings.opacity;
        paint.spacing = m_eraserSettings.spacing;
        paint.flow = 1.0;
        paint.hardness = 1.0;
        paint.pressureControlsRadius = m_eraserSettings.pressureControlsRadius;
        paint.pressureControlsOpacity = false;
        const QImage before = alphaLocked ? *image : QImage();
        paintInThreadPool([&] {
            result = resume ? m_brushEngine.continueStroke(*image, sample, paint)
                            : m_brushEngine.beginStroke(*image, sample, paint);
        });
        if (alphaLocked)
            restoreAlphaInRect(*image, before, result.dirtyRect);
    }

    const bool changed = result.stamps >= 1 && result.dirtyRect.isValid();
    m_lastStrokePosition = event.canvasPosition;
    m_hasLastStrokePosition = true;
    m_strokeChanged = m_strokeChanged || changed;
    m_stats.recordStroke(elapsedMs(timer), result.dirtyRect, result.stamps);
    if (changed) {
        m_document.markRectChanged(result.dirtyRect);
        update();
    } else if (event.kind == InputEventKind::Press) {
        emit statusMessage(QStringLiteral("Eraser stroke is outside the active layer"));
    }
}

void OpenGLCanvasWidget::finishStroke()
{
    if (!m_strokeActive)
        return;
    m_brushEngine.endStroke();
    m_eraserEngine.endStroke();
    m_strokeActive = false;
    if (m_strokeChanged) {
        const QString name = m_strokeTool == ToolType::Eraser ? QStringLiteral("Erase Stroke")
                                                              : QStringLiteral("Brush Stroke");
        DocumentState before = std::move(m_strokeBeforeState);
        restoreStrokeLayer(&before);
        auto command = std::make_unique<DocumentSnapshotCommand>(
            name, &m_document, std::move(before), m_document.snapshot());
        command->setAlreadyApplied();
        m_commandManager.execute(std::move(command));
    }
    m_strokeBeforeState = DocumentState();
    m_strokeBackup.clear();
    m_hasEngineLastPosition = false;
    m_strokeChanged = false;
    m_strokePointerKind = PointerKind::Unknown;
    m_hasLastStrokePosition = false;
}

// Keeps the tiles the coming step may touch and hands out the layer with the composites
// invalidated only there.
QImage *OpenGLCanvasWidget::strokeStepImage(const QPointF &position, double radius)
{
    const QPointF from = m_hasEngineLastPosition ? m_engineLastPosition : position;
    const QRect reach = stepReach(from, position, radius, m_document.size());
    if (std::isfinite(position.x()) && std::isfinite(position.y())) {
        m_engineLastPosition = position;
        m_hasEngineLastPosition = true;
    }
    if (m_strokeBackup.isActive()) {
        if (const QImage *current = std::as_const(m_document).activeImage())
            m_strokeBackup.preserve(*current, reach);
    }
    return m_document.activeImageForRect(reach);
}

// The snapshot taken at the press left out the painted layer's pixels; they are the layer
// now with the tiles kept on first touch put back.
void OpenGLCanvasWidget::restoreStrokeLayer(DocumentState *before) const
{
    if (!m_strokeBackup.isActive())
        return;
    for (Layer &layer : before->layers) {
        if (layer.id != m_strokeBackupLayerId || !layer.image.isNull())
            continue;
        for (const Layer &current : m_document.layers()) {
            if (current.id == m_strokeBackupLayerId)
                layer.image = m_strokeBackup.restored(current.image);
        }
    }
}
