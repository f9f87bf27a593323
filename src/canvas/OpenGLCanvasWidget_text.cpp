/*
 * Places text on the active layer as a single undo step. insertText picks the position, asks
 * m_textRequest for the words and settings, remembers the answer and hands it to insertTextAt,
 * which draws into a copy of the document state and records the states before and after as one
 * command.
 */
#include "canvas/OpenGLCanvasWidget.h"

#include "commands/Command.h"

#include <memory>

// The text and its settings come from whoever answers the text request (the window's dialog);
// without an answer nothing is inserted.
void OpenGLCanvasWidget::insertText(const TabletInputEvent &event)
{
    finishInteraction();
    if (!activeLayerWritable())
        return;
    const QRect selection = m_selection.rect();
    // A valid selection overrides the pointer here and, further down, the box size the request
    // answered with.
    const QPointF position
        = selection.isValid() ? QPointF(selection.topLeft()) : event.canvasPosition;
    const QSize size = m_document.size();
    if (!QRectF(0, 0, size.width(), size.height()).contains(position)) {
        emit statusMessage(QStringLiteral("Text position is outside the canvas"));
        return;
    }

    // The request edits a local copy, so when it is unset or declines, m_settings stays as it was.
    TextSettings settings = m_settings.text;
    settings.color = m_settings.foreground;
    QString text;
    if (!m_textRequest || !m_textRequest(&settings, &text))
        return;

    QFont font = this->font();
    // An empty family keeps the widget's own; a size below 1, such as the -1 of a font sized in
    // pixels, becomes the default.
    if (!settings.font.family().isEmpty())
        font.setFamily(settings.font.family());
    font.setPointSize(settings.font.pointSize() < 1 ? TextSettings::kDefaultPointSize
                                                    : settings.font.pointSize());
    settings.font = font;
    if (selection.isValid()) {
        settings.boxWidth = selection.width();
        settings.boxHeight = selection.height();
    }
    // Stored before drawing, so the choices last even if insertTextAt then refuses.
    m_settings.text.font = settings.font;
    m_settings.text.color = settings.color;
    m_settings.text.boxWidth = settings.boxWidth;
    m_settings.text.boxHeight = settings.boxHeight;
    m_settings.foreground = settings.color;
    m_settings.brush.color = settings.color;
    emit colorPicked(settings.color);
    insertTextAt(position, text, settings);
}

void OpenGLCanvasWidget::insertTextAt(
    const QPointF &position, const QString &text, const TextSettings &settings)
{
    finishInteraction();
    const DocumentState before = m_document.snapshot();
    // Text is drawn into this copy alone, so the early returns below drop it without touching the
    // document's pixels.
    DocumentState after = before;
    if (before.activeLayerIndex < 0 || before.activeLayerIndex >= before.layers.size()) {
        emit statusMessage(QStringLiteral("No active layer for text"));
        return;
    }
    if (settings.color.alpha() == 0) {
        emit statusMessage(QStringLiteral("Text color is fully transparent"));
        return;
    }
    const TextBoxResult drawn = TextEngine::drawTextBox(
        after.layers[after.activeLayerIndex].image, position, text, settings);
    if (!drawn.drawn) {
        emit statusMessage(QStringLiteral("Text was not inserted"));
        return;
    }
    after.modified = true;
    record(std::make_unique<DocumentSnapshotCommand>(
        QStringLiteral("Text"), &m_document, before, after));
    // Reached only after the text was drawn; a failed insertion does not clear the selection here.
    clearSelection();
    emit statusMessage(QStringLiteral("Inserted text at %1 pt").arg(settings.font.pointSize()));
}
