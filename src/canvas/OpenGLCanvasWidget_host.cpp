#include "canvas/OpenGLCanvasWidget.h"

#include "commands/Command.h"

// Every command a canvas interaction makes reaches the history here. The history's own
// signal must not end the interaction that is handing it over.
void OpenGLCanvasWidget::record(std::unique_ptr<Command> command)
{
    // The earlier value is put back instead of false, so a command recorded from within another
    // does not clear the flag while the outer one is still executing.
    const bool nested = m_recording;
    m_recording = true;
    m_commandManager.execute(std::move(command));
    m_recording = nested;
}

void OpenGLCanvasWidget::syncModified()
{
    m_commandManager.syncModified();
}

void OpenGLCanvasWidget::documentEdited()
{
    update();
    emit documentChanged();
}

void OpenGLCanvasWidget::selectionEdited()
{
    update();
    emit selectionChanged(m_selection.rect());
}

void OpenGLCanvasWidget::colorChosen(const QColor &color)
{
    m_settings.foreground = color;
    m_settings.brush.color = color;
    update();
    emit documentChanged();
    emit colorPicked(color);
}

void OpenGLCanvasWidget::panView(const QPointF &delta)
{
    // The offset is taken before the mirror, so a mirrored view moves it the other way.
    m_viewOffset += m_mirrored ? QPointF(-delta.x(), delta.y()) : delta;
    update();
}

void OpenGLCanvasWidget::strokeStarting()
{
    // Calling an empty std::function would throw, and the hook is optional.
    if (m_beforeStrokeHook)
        m_beforeStrokeHook();
}

QString OpenGLCanvasWidget::activeLayerRefusal() const
{
    const Layer *layer = m_document.activeLayer();
    if (!layer)
        return QStringLiteral("No active layer");
    if (layer->locked)
        return QStringLiteral("Layer is locked");
    return QString();
}

bool OpenGLCanvasWidget::activeLayerWritable()
{
    const QString refusal = activeLayerRefusal();
    if (refusal.isEmpty())
        return true;
    emit statusMessage(refusal);
    return false;
}
