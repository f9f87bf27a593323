#include "canvas/OpenGLCanvasWidget.h"

#include "commands/LayerManager.h"
#include "tools/BrushSizeSteps.h"

#include <algorithm>
#include <cmath>

namespace {

// NaN compares false against both bounds, so it would slip through std::clamp unchanged.
double boundedSetting(double value, double low, double high, double fallback)
{
    if (std::isnan(value))
        return fallback;
    return std::clamp(value, low, high);
}

} // namespace

void OpenGLCanvasWidget::setBrushColor(const QColor &color)
{
    setForegroundColor(color);
}

void OpenGLCanvasWidget::setForegroundColor(const QColor &color)
{
    m_settings.foreground = color;
    m_settings.brush.color = color;
    update();
    emit documentChanged();
}

void OpenGLCanvasWidget::setBackgroundColor(const QColor &color)
{
    m_settings.background = color;
    update();
    emit documentChanged();
}

void OpenGLCanvasWidget::setBrushRadius(double radius)
{
    m_settings.brush.radius
        = boundedSetting(radius, kMinimumBrushSize, kMaximumBrushSize, m_settings.brush.radius);
    update();
    emit documentChanged();
}

void OpenGLCanvasWidget::setBrushOpacity(double opacity)
{
    m_settings.brush.opacity = boundedSetting(opacity, 0.01, 1.0, m_settings.brush.opacity);
    update();
    emit documentChanged();
}

void OpenGLCanvasWidget::setPressureControlsRadius(bool enabled)
{
    m_settings.brush.pressureControlsRadius = enabled;
}

void OpenGLCanvasWidget::setPressureControlsOpacity(bool enabled)
{
    m_settings.brush.pressureControlsOpacity = enabled;
}

void OpenGLCanvasWidget::setBrushSettings(const BrushSettings &settings)
{
    m_settings.brush = settings;
    m_settings.brush.color = m_settings.foreground;
    update();
    emit documentChanged();
}

void OpenGLCanvasWidget::setEraserSettings(const EraserSettings &settings)
{
    m_settings.eraser = settings;
    m_settings.eraser.eraseCurrentLayer = true;
    update();
    emit documentChanged();
}

void OpenGLCanvasWidget::setFillSettings(const FillSettings &settings)
{
    m_settings.fill = settings;
    update();
    emit documentChanged();
}

void OpenGLCanvasWidget::setTextSettings(const TextSettings &settings)
{
    m_settings.text = settings;
    m_settings.text.repair();
    update();
    emit documentChanged();
}

void OpenGLCanvasWidget::setSelectionSettings(const QString &mode, int feather, bool antiAlias)
{
    m_selection.setOptions(mode, feather, antiAlias);
}

void OpenGLCanvasWidget::setStrokeSmoothing(ToolType tool, int smoothing)
{
    const int clamped = std::clamp(smoothing, 0, 100);
    if (tool == ToolType::Eraser)
        m_settings.eraserSmoothing = clamped;
    else if (tool == ToolType::Brush)
        m_settings.brushSmoothing = clamped;
}

int OpenGLCanvasWidget::strokeSmoothing(ToolType tool) const
{
    if (tool == ToolType::Eraser)
        return m_settings.eraserSmoothing;
    return tool == ToolType::Brush ? m_settings.brushSmoothing : 0;
}

void OpenGLCanvasWidget::setShapeSettings(int strokeWidth, bool fillEnabled)
{
    m_settings.shapeStrokeWidth = std::clamp(strokeWidth,
        CanvasToolSettings::kMinimumShapeStrokeWidth, CanvasToolSettings::kMaximumShapeStrokeWidth);
    m_settings.shapeFillEnabled = fillEnabled;
}

void OpenGLCanvasWidget::newDocument(const NewDocumentSettings &settings)
{
    startDocument(&settings, QString());
}

void OpenGLCanvasWidget::newDocument(const QSize &size)
{
    NewDocumentSettings settings;
    settings.size = size;
    startDocument(&settings, QString());
}

bool OpenGLCanvasWidget::openImage(const QString &filePath, QString *error)
{
    finishInteraction();
    const bool loaded = m_document.loadImageAsDocument(filePath, error);
    if (loaded)
        notifyDocumentLoaded(QString());
    return loaded;
}

void OpenGLCanvasWidget::notifyDocumentLoaded(const QString &filePath)
{
    startDocument(nullptr, filePath);
}

void OpenGLCanvasWidget::restoreDocument(const DocumentState &state)
{
    finishInteraction();
    m_document.restore(state);
    notifyDocumentLoaded(state.filePath);
}

void OpenGLCanvasWidget::notifyChanged()
{
    update();
    emit documentChanged();
}

// New, opened and restored documents share one sequence; `settings` is null when the caller
// has already filled the document. An interaction still running then belongs to a document
// that is gone: it is let go without being ended.
void OpenGLCanvasWidget::startDocument(
    const NewDocumentSettings *settings, const QString &loadedPath)
{
    if (!settings)
        m_interaction.reset();
    else
        finishInteraction();
    m_pan.reset();
    m_brushEngine.endStroke();
    m_eraserEngine.endStroke();
    m_paintSurface.clear();
    if (settings)
        m_document.reset(*settings);
    else if (!loadedPath.isEmpty())
        m_document.setFilePath(loadedPath);
    m_commandManager.clear();
    m_stats.reset();
    m_rotationDegrees = 0.0;
    m_zoom = 1.0;
    if (m_mirrored) {
        m_mirrored = false;
        emit viewMirroredChanged(false);
    }
    m_selection.clear();
    update();
    emit selectionChanged(m_selection.rect());
    centerCanvas();
    m_layerManager->notifyDocumentReset();
    update();
    emit documentChanged();
}
