#include "canvas/OpenGLCanvasWidget.h"

#include "canvas/CanvasGeometry.h"
#include "commands/Command.h"

#include <QElapsedTimer>

#include <cmath>
#include <memory>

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
    m_strokeBeforeState = m_document.snapshot();
    m_strokeActive = true;
    m_strokeChanged = false;
    m_strokeTool = tool;
    m_strokePointerKind = pointerKind;
}

void OpenGLCanvasWidget::renderBrushStroke(const TabletInputEvent &event)
{
    if (!activeLayerWritable())
        return;
    QImage *image = m_document.activeImage();
    if (!image) {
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
    const QImage before = alphaLocked ? *image : QImage();

    StrokeResult result;
    if (!m_strokeActive) {
        beginStrokeState(ToolType::Brush, event.pointerKind);
        image = m_document.activeImage();
        result = m_brushEngine.beginStroke(*image, sample, m_brushSettings);
    } else {
        result = m_brushEngine.continueStroke(*image, sample, m_brushSettings);
    }
    m_lastStrokePosition = event.canvasPosition;
    m_hasLastStrokePosition = true;
    if (alphaLocked)
        restoreAlphaInRect(*image, before, result.dirtyRect);

    const bool changed = result.stamps > 0 && result.dirtyRect.isValid();
    m_strokeChanged = m_strokeChanged || changed;
    m_stats.recordStroke(elapsedMs(timer), result.dirtyRect, result.stamps);
    if (changed) {
        m_document.setModified(true);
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
    QImage *image = m_document.activeImage();
    if (!image) {
        emit statusMessage(QStringLiteral("No active layer image for eraser"));
        return;
    }
    QElapsedTimer timer;
    timer.start();
    const StrokeSample sample = sampleFor(event);
    if (!m_strokeActive) {
        beginStrokeState(ToolType::Eraser, event.pointerKind);
        image = m_document.activeImage();
    }
    // Until something is erased every event starts afresh, so a stroke that enters the layer
    // from outside does not drag a line of dabs from where it began.
    const bool resume = m_strokeChanged;

    StrokeResult result;
    if (m_eraserSettings.eraseAlphaOnly) {
        result = resume ? m_eraserEngine.continueStroke(*image, sample, m_eraserSettings)
                        : m_eraserEngine.beginStroke(*image, sample, m_eraserSettings);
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
        result = resume ? m_brushEngine.continueStroke(*image, sample, paint)
                        : m_brushEngine.beginStroke(*image, sample, paint);
        if (alphaLocked)
            restoreAlphaInRect(*image, before, result.dirtyRect);
    }

    const bool changed = result.stamps >= 1 && result.dirtyRect.isValid();
    m_lastStrokePosition = event.canvasPosition;
    m_hasLastStrokePosition = true;
    m_strokeChanged = m_strokeChanged || changed;
    m_stats.recordStroke(elapsedMs(timer), result.dirtyRect, result.stamps);
    if (changed) {
        m_document.setModified(true);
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
        auto command = std::make_unique<DocumentSnapshotCommand>(
            name, &m_document, m_strokeBeforeState, m_document.snapshot());
        m_commandManager.execute(std::move(command));
    }
    m_strokeBeforeState = DocumentState();
    m_strokeChanged = false;
    m_strokePointerKind = PointerKind::Unknown;
    m_hasLastStrokePosition = false;
}
