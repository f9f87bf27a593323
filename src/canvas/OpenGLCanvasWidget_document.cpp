#include "canvas/OpenGLCanvasWidget.h"

#include "commands/LayerManager.h"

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
    m_foregroundColor = color;
    m_brushSettings.color = color;
    update();
    emit documentChanged();
}

void OpenGLCanvasWidget::setBackgroundColor(const QColor &color)
{
    m_backgroundColor = color;
    update();
    emit documentChanged();
}

void OpenGLCanvasWidget::setBrushRadius(double radius)
{
    m_brushSettings.radius = boundedSetting(radius, 1.0, 512.0, m_brushSettings.radius);
    update();
    emit documentChanged();
}

void OpenGLCanvasWidget::setBrushOpacity(double opacity)
{
    m_brushSettings.opacity = boundedSetting(opacity, 0.01, 1.0, m_brushSettings.opacity);
    update();
    emit documentChanged();
}

void OpenGLCanvasWidget::setPressureControlsRadius(bool enabled)
{
    m_brushSettings.pressureControlsRadius = enabled;
}

void OpenGLCanvasWidget::setPressureControlsOpacity(bool enabled)
{
    m_brushSettings.pressureControlsOpacity = enabled;
}

void OpenGLCanvasWidget::setBrushSettings(const BrushSettings &settings)
{
    m_brushSettings = settings;
    m_brushSettings.color = m_foregroundColor;
    update();
    emit documentChanged();
}

void OpenGLCanvasWidget::setEraserSettings(const EraserSettings &settings)
{
    m_eraserSettings = settings;
    m_eraserSettings.eraseCurrentLayer = true;
    update();
    emit documentChanged();
}

void OpenGLCanvasWidget::setFillSettings(const FillSettings &settings)
{
    m_fillSettings = settings;
    update();
    emit documentChanged();
}

void OpenGLCanvasWidget::setTextSettings(const TextSettings &settings)
{
    m_textSettings = settings;
    if (m_textSettings.font.pointSizeF() < 1.0)
        m_textSettings.font.setPointSize(32);
    // The negated form also repairs a NaN box.
    if (!(m_textSettings.boxWidth >= 32.0) || !(m_textSettings.boxHeight >= 32.0)) {
        m_textSettings.boxWidth = 480.0;
        m_textSettings.boxHeight = 220.0;
    }
    update();
    emit documentChanged();
}

void OpenGLCanvasWidget::setSelectionSettings(const QString &mode, int feather, bool antiAlias)
{
    m_selectionMode = mode;
    m_selectionFeather = std::clamp(feather, 0, 256);
    m_selectionAntiAlias = antiAlias;
}

void OpenGLCanvasWidget::setShapeSettings(int strokeWidth, bool fillEnabled)
{
    m_shapeStrokeWidth = std::clamp(strokeWidth, 1, 256);
    m_shapeFillEnabled = fillEnabled;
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
    m_document.restore(state);
    notifyDocumentLoaded(state.filePath);
}

void OpenGLCanvasWidget::notifyChanged()
{
    update();
    emit documentChanged();
}

// New, opened and restored documents share one sequence; `settings` is null when the caller
// has already filled the document.
void OpenGLCanvasWidget::startDocument(
    const NewDocumentSettings *settings, const QString &loadedPath)
{
    resetInteractionState();
    if (settings)
        m_document.reset(*settings);
    else if (!loadedPath.isEmpty())
        m_document.setFilePath(loadedPath);
    m_commandManager.clear();
    m_stats.reset();
    m_rotationDegrees = 0.0;
    m_zoom = 1.0;
    m_selectionRect = QRect();
    m_selectionPolygon.clear();
    m_selectionDragActive = false;
    update();
    emit selectionChanged(m_selectionRect);
    centerCanvas();
    m_layerManager->notifyDocumentReset();
    update();
    emit documentChanged();
}

void OpenGLCanvasWidget::resetInteractionState()
{
    m_brushEngine.endStroke();
    m_eraserEngine.endStroke();
    m_strokeActive = false;
    m_strokeChanged = false;
    m_hasLastStrokePosition = false;
    m_strokePointerKind = PointerKind::Unknown;
    // Dropping the abandoned stroke's snapshot lets the old document's images go.
    m_strokeBeforeState = DocumentState();
    m_strokeBackup.clear();
    m_hasEngineLastPosition = false;
    m_selectionDragActive = false;
    m_shapeDragActive = false;
    m_moveDragActive = false;
    m_moveChanged = false;
    m_transformDragMode = TransformDragMode::Idle;
    m_transformHandleIndex = -1;
    m_transformSourceImage = QImage();
    m_moveSourceImage = QImage();
    m_transformStartPolygon.clear();
    m_shapeRect = QRect();
}
