#include "session/interactions/StrokeInteraction.h"

#include "commands/Command.h"
#include "document/CanvasDocument.h"
#include "session/PaintSurface.h"
#include "session/PerformanceStats.h"

#include <QElapsedTimer>

#include <algorithm>
#include <cmath>
#include <utility>

namespace {

// The brush may start this far outside the canvas so strokes can enter from beyond the edge.
constexpr double kBrushMargin = 512.0;
// The string's length on the screen at Smoothing 100.
constexpr double kStringScreenPixels = 60.0;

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

bool isPenKind(PointerKind kind)
{
    return kind == PointerKind::Pen || kind == PointerKind::Eraser;
}

double distance(const QPointF &a, const QPointF &b)
{
    return std::hypot(a.x() - b.x(), a.y() - b.y());
}

} // namespace

StrokeInteraction::~StrokeInteraction()
{
    if (m_open)
        host().paintSurface().clear();
}

// A pen press is followed by the system's own mouse press, and some tablets repeat a press
// in place; neither starts a new stroke.
bool StrokeInteraction::absorbsPress(const TabletInputEvent &event) const
{
    if (!m_open || !event.buttons.testFlag(Qt::LeftButton))
        return false;
    if (event.pointerKind == PointerKind::Mouse && isPenKind(pointerKind()))
        return true;
    if (!m_hasLastPosition)
        return false;
    const double zoom = host().viewZoom();
    const double tolerance = zoom < 0.05 ? 60.0 : std::max(3.0 / zoom, 1.0);
    return distance(event.canvasPosition, m_lastPosition) <= tolerance;
}

void StrokeInteraction::move(const TabletInputEvent &event)
{
    step(event);
}

void StrokeInteraction::release(const TabletInputEvent &event)
{
    // The pen's release point is the last place it drew to; its pressure there is gone.
    if (m_hasPen && std::isfinite(event.canvasPosition.x())
        && std::isfinite(event.canvasPosition.y()))
        m_pen.canvasPosition = event.canvasPosition;
    finish();
}

void StrokeInteraction::step(const TabletInputEvent &event)
{
    if (!event.buttons.testFlag(Qt::LeftButton))
        return;
    if (!m_open) {
        const CanvasToolSettings &settings = host().toolSettings();
        m_smoothing = std::clamp(
            tool() == ToolType::Eraser ? settings.eraserSmoothing : settings.brushSmoothing, 0,
            100);
    }
    if (m_smoothing > 0)
        smoothedStep(event);
    else
        paint(event);
}

void StrokeInteraction::paint(const TabletInputEvent &event)
{
    if (tool() == ToolType::Eraser)
        eraserStep(event);
    else
        brushStep(event);
}

// The dab point is pulled along behind the pen on a string: it stays put while the pen moves
// within the string's length and otherwise follows at that distance, so a shaky hand's wobbles
// are taken up by the string.
void StrokeInteraction::smoothedStep(const TabletInputEvent &event)
{
    const QPointF pen = event.canvasPosition;
    if (!std::isfinite(pen.x()) || !std::isfinite(pen.y())) {
        paint(event);
        return;
    }
    m_pen = event;
    m_hasPen = true;
    if (!m_open) {
        paint(event);
        m_brushPoint = pen;
        return;
    }
    const double length
        = m_smoothing / 100.0 * kStringScreenPixels / std::max(host().viewZoom(), 0.05);
    const QPointF toPen = pen - m_brushPoint;
    const double away = std::hypot(toPen.x(), toPen.y());
    if (away <= length)
        return;
    TabletInputEvent pulled = event;
    pulled.canvasPosition = m_brushPoint + toPen * ((away - length) / away);
    m_brushPoint = pulled.canvasPosition;
    paint(pulled);
}

// The string is let go: the dabs run on to where the pen last was, so nothing drawn is lost.
void StrokeInteraction::catchUp()
{
    if (m_smoothing <= 0 || !m_open || !m_hasPen || m_pen.canvasPosition == m_brushPoint)
        return;
    TabletInputEvent last = m_pen;
    last.kind = InputEventKind::Move;
    last.buttons |= Qt::LeftButton;
    m_brushPoint = last.canvasPosition;
    paint(last);
}

void StrokeInteraction::begin()
{
    host().strokeStarting();
    host().paintSurface().begin();
    m_open = true;
    m_changed = false;
}

void StrokeInteraction::brushStep(const TabletInputEvent &event)
{
    if (!host().activeLayerWritable())
        return;
    CanvasDocument &document = host().editedDocument();
    if (!std::as_const(document).activeImage()) {
        host().showStatus(QStringLiteral("No active layer image for brush"));
        return;
    }
    if (!brushPositionInReach(event.canvasPosition, document.size())) {
        if (event.kind == InputEventKind::Press)
            host().showStatus(QStringLiteral("Brush position is outside the canvas"));
        return;
    }
    QElapsedTimer timer;
    timer.start();
    const StrokeSample sample = sampleFor(event);
    const bool starting = !m_open;
    if (starting)
        begin();
    const BrushSettings &settings = host().toolSettings().brush;
    BrushEngine &engine = host().brushEngine();
    PaintSurface &surface = host().paintSurface();
    const StrokeResult result = starting ? engine.beginStroke(surface, sample, settings)
                                         : engine.continueStroke(surface, sample, settings);
    stepDone(event, result, elapsedMs(timer));
}

void StrokeInteraction::eraserStep(const TabletInputEvent &event)
{
    if (!host().activeLayerWritable())
        return;
    CanvasDocument &document = host().editedDocument();
    const CanvasToolSettings &settings = host().toolSettings();
    if (settings.eraser.eraseAlphaOnly && document.activeLayer()->alphaLock) {
        host().showStatus(QStringLiteral("Alpha lock prevents erasing layer alpha"));
        return;
    }
    if (!std::as_const(document).activeImage()) {
        host().showStatus(QStringLiteral("No active layer image for eraser"));
        return;
    }
    QElapsedTimer timer;
    timer.start();
    const StrokeSample sample = sampleFor(event);
    if (!m_open)
        begin();
    // Until something is erased every event starts afresh, so a stroke that enters the layer
    // from outside does not drag a line of dabs from where it began.
    const bool resume = m_changed;
    const EraserSettings &eraser = settings.eraser;
    PaintSurface &surface = host().paintSurface();
    StrokeResult result;
    if (eraser.eraseAlphaOnly) {
        EraserEngine &engine = host().eraserEngine();
        result = resume ? engine.continueStroke(surface, sample, eraser)
                        : engine.beginStroke(surface, sample, eraser);
    } else {
        BrushSettings paint;
        paint.color = settings.background;
        paint.radius = eraser.radius;
        paint.opacity = eraser.opacity;
        paint.spacing = eraser.spacing;
        paint.flow = 1.0;
        paint.hardness = 1.0;
        paint.pressureControlsRadius = eraser.pressureControlsRadius;
        paint.pressureControlsOpacity = false;
        BrushEngine &engine = host().brushEngine();
        result = resume ? engine.continueStroke(surface, sample, paint)
                        : engine.beginStroke(surface, sample, paint);
    }
    stepDone(event, result, elapsedMs(timer));
    const bool changed = result.stamps >= 1 && result.dirtyRect.isValid();
    if (!changed && event.kind == InputEventKind::Press)
        host().showStatus(QStringLiteral("Eraser stroke is outside the active layer"));
}

void StrokeInteraction::stepDone(
    const TabletInputEvent &event, const StrokeResult &result, double ms)
{
    m_lastPosition = event.canvasPosition;
    m_hasLastPosition = true;
    const bool changed = result.stamps > 0 && result.dirtyRect.isValid();
    m_changed = m_changed || changed;
    host().performanceStats().recordStroke(ms, result.dirtyRect, result.stamps);
    if (changed)
        host().refreshView();
}

void StrokeInteraction::finish()
{
    if (!m_open)
        return;
    catchUp();
    m_open = false;
    host().brushEngine().endStroke();
    host().eraserEngine().endStroke();
    PaintSurface &surface = host().paintSurface();
    if (!m_changed) {
        surface.clear();
        return;
    }
    const QString name = tool() == ToolType::Eraser ? QStringLiteral("Erase Stroke")
                                                    : QStringLiteral("Brush Stroke");
    host().record(surface.takeCommand(name));
    surface.clear();
    if (tool() == ToolType::Brush)
        host().paintedWith(host().toolSettings().brush.color);
}
