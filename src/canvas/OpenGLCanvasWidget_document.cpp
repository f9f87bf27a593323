/*
 * Passes tool settings, document operations and edits from the widget's public interface to
 * m_session, and implements two of the calls the session makes back through SessionView. The
 * forwarding methods keep no copy of what they are given, so the getters that read the session's
 * settings need no syncing. Rotation, zoom, mirroring and offset belong to the widget instead, and
 * documentStarted() and panView() change them directly.
 */
#include "canvas/OpenGLCanvasWidget.h"

// The settings, the document's life and the edits are the session's; the canvas passes them on.

void OpenGLCanvasWidget::setBrushColor(const QColor &color)
{
    // Brush and foreground colour are one value: brushColor() and foregroundColor() both read
    // settings().foreground, so setting either changes both.
    setForegroundColor(color);
}

void OpenGLCanvasWidget::setForegroundColor(const QColor &color)
{
    m_session.setForegroundColor(color);
}

void OpenGLCanvasWidget::setBackgroundColor(const QColor &color)
{
    m_session.setBackgroundColor(color);
}

void OpenGLCanvasWidget::setBrushRadius(double radius)
{
    m_session.setBrushRadius(radius);
}

void OpenGLCanvasWidget::setBrushOpacity(double opacity)
{
    m_session.setBrushOpacity(opacity);
}

void OpenGLCanvasWidget::setPressureControlsRadius(bool enabled)
{
    m_session.setPressureControlsRadius(enabled);
}

void OpenGLCanvasWidget::setPressureControlsOpacity(bool enabled)
{
    m_session.setPressureControlsOpacity(enabled);
}

void OpenGLCanvasWidget::setBrushSettings(const BrushSettings &settings)
{
    m_session.setBrushSettings(settings);
}

void OpenGLCanvasWidget::setEraserSettings(const EraserSettings &settings)
{
    m_session.setEraserSettings(settings);
}

void OpenGLCanvasWidget::setFillSettings(const FillSettings &settings)
{
    m_session.setFillSettings(settings);
}

void OpenGLCanvasWidget::setTextSettings(const TextSettings &settings)
{
    m_session.setTextSettings(settings);
}

void OpenGLCanvasWidget::setSelectionSettings(const QString &mode, int feather, bool antiAlias)
{
    m_session.setSelectionSettings(mode, feather, antiAlias);
}

void OpenGLCanvasWidget::setStrokeSmoothing(ToolType tool, int smoothing)
{
    m_session.setStrokeSmoothing(tool, smoothing);
}

int OpenGLCanvasWidget::strokeSmoothing(ToolType tool) const
{
    return m_session.strokeSmoothing(tool);
}

void OpenGLCanvasWidget::setShapeSettings(int strokeWidth, bool fillEnabled)
{
    m_session.setShapeSettings(strokeWidth, fillEnabled);
}

void OpenGLCanvasWidget::newDocument(const NewDocumentSettings &settings)
{
    m_session.newDocument(settings);
}

void OpenGLCanvasWidget::newDocument(const QSize &size)
{
    NewDocumentSettings settings;
    // Only the size is chosen here; every other field keeps the default that NewDocumentSettings
    // gives it.
    settings.size = size;
    m_session.newDocument(settings);
}

bool OpenGLCanvasWidget::openImage(const QString &filePath, QString *error)
{
    // `error` is null when the caller leaves it out, and reaches the session as it came.
    return m_session.openImage(filePath, error);
}

void OpenGLCanvasWidget::notifyDocumentLoaded(const QString &filePath)
{
    m_session.notifyDocumentLoaded(filePath);
}

void OpenGLCanvasWidget::restoreDocument(const DocumentState &state)
{
    m_session.restoreDocument(state);
}

void OpenGLCanvasWidget::notifyChanged()
{
    m_session.notifyChanged();
}

void OpenGLCanvasWidget::insertTextAt(
    const QPointF &position, const QString &text, const TextSettings &settings)
{
    m_session.insertTextAt(position, text, settings);
}

void OpenGLCanvasWidget::setSelectionRect(const QRect &rect)
{
    m_session.setSelectionRect(rect);
}

void OpenGLCanvasWidget::clearSelection()
{
    m_session.clearSelection();
}

void OpenGLCanvasWidget::finishInteraction()
{
    m_session.finishInteraction();
}

void OpenGLCanvasWidget::transformSelection(
    double rotationDegrees, int targetWidth, int targetHeight, int scalePercent)
{
    m_session.transformSelection(rotationDegrees, targetWidth, targetHeight, scalePercent);
}

// A new, opened or restored document is shown unturned, unmirrored, at 100 %, centred.
void OpenGLCanvasWidget::documentStarted()
{
    m_rotationDegrees = 0.0;
    m_zoom = 1.0;
    if (m_mirrored) {
        // Cleared before the signal, so a directly connected slot that calls viewMirrored()
        // already reads false. The signal goes out only when mirroring was on, so an unmirrored
        // view reports no change.
        m_mirrored = false;
        emit viewMirroredChanged(false);
    }
    // Comes last so that the canvas is centred with the new rotation, zoom and mirroring in place,
    // not those of the previous document.
    centerCanvas();
}

void OpenGLCanvasWidget::panView(const QPointF &delta)
{
    // The offset is taken before the mirror, so a mirrored view moves it the other way.
    m_viewOffset += m_mirrored ? QPointF(-delta.x(), delta.y()) : delta;
    // With mirroring on, a delta of (10, 4) adds (-10, 4) to the offset, and the flip turns that
    // back into 10 to the right on screen. The vertical part keeps its sign because the mirror
    // only swaps left and right.
    update();
}
