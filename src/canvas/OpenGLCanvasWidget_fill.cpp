/*
 * Fills an area, picks a colour and inserts text. Fill and text share one pattern: take a
 * snapshot, edit the active layer in a copy of it, then hand both states to the history as one
 * DocumentSnapshotCommand. The open document changes only through that command, so a refusal or
 * failure on the way simply drops the copy and leaves no undo step. The picker changes no pixels;
 * it moves the foreground and brush colours together, as the text dialog's chosen colour does.
 */
#include "canvas/OpenGLCanvasWidget.h"

#include "canvas/BusyCursor.h"
#include "canvas/CanvasGeometry.h"
#include "commands/Command.h"
#include "ui/TextSettingsDialog.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <new>

namespace {

// An empty layer list fails for every index, so callers may index `layers` straight after this
// check.
bool validActiveIndex(const DocumentState &state)
{
    return state.activeLayerIndex >= 0 && state.activeLayerIndex < state.layers.size();
}

// Whether the fill colour, after the fill opacity, still covers anything.
bool fillColorVisible(const QColor &color, double opacity)
{
    // A NaN opacity counts as fully opaque.
    const double clamped = std::isnan(opacity) ? 1.0 : std::clamp(opacity, 0.0, 1.0);
    // Rounded to an 8-bit alpha: an opaque colour at opacity 0.001 gives 0.255, which rounds to 0
    // and is invisible, while 0.002 gives 0.51 and counts as visible.
    return std::lround(color.alphaF() * clamped * 255.0) > 0;
}

} // namespace

void OpenGLCanvasWidget::renderFill(const TabletInputEvent &event)
{
    if (!activeLayerWritable())
        return;
    if (!std::as_const(m_document).activeImage()) {
        emit statusMessage(QStringLiteral("No active layer image for fill"));
        return;
    }
    QPoint seed;
    if (!canvasPixelFromPosition(event.canvasPosition, &seed, QStringLiteral("Fill")))
        return;
    // Shown only after the cheap refusals, and taken down on each return below by its destructor.
    const BusyCursor busy;
    const DocumentState before = m_document.snapshot();
    // The images share their pixels until one is written, so painting in `after` leaves `before`
    // intact for undo.
    DocumentState after = before;
    if (!validActiveIndex(after)) {
        emit statusMessage(QStringLiteral("No active layer for fill"));
        return;
    }
    Layer &layer = after.layers[after.activeLayerIndex];
    QImage &target = layer.image;
    // Keeps the pixels from before the fill, because writing to `target` detaches it from this
    // copy; stays null when alpha is not locked.
    const QImage alphaSource = layer.alphaLock ? target : QImage();

    FillResult result;
    // The region's lists grow with the area filled; a refused allocation refuses the fill.
    try {
        // The region is matched on the composite of the layers, but the colour still goes into the
        // active layer alone.
        if (m_fillSettings.sampleAllLayers) {
            CanvasDocument composite;
            composite.restore(before);
            const QImage sampled = composite.compositedImage(true).convertToFormat(
                QImage::Format_ARGB32_Premultiplied);
            const FillRegion region = FillEngine::matchedRegion(sampled, seed, m_fillSettings);
            result = FillEngine::fillRegion(target, region, m_foregroundColor, m_fillSettings);
        } else {
            result = FillEngine::floodFill(target, seed, m_foregroundColor, m_fillSettings);
        }
    } catch (const std::bad_alloc &) {
        // A half-painted `target` does no harm here, as it belongs to `after`, which is dropped
        // below.
        result = FillResult { QRect(), 0, true };
    }
    if (result.outOfMemory) {
        emit statusMessage(QStringLiteral("Not enough memory to fill."));
        return;
    }

    if (result.changedPixels > 0 && result.dirtyRect.isValid()) {
        // The fill may have changed coverage, so the old alpha is put back before the state
        // reaches the history.
        if (!alphaSource.isNull())
            restoreAlphaInRect(target, alphaSource, result.dirtyRect);
        after.modified = true;
        m_commandManager.execute(std::make_unique<DocumentSnapshotCommand>(
            QStringLiteral("Fill"), &m_document, before, after));
        emit statusMessage(QStringLiteral("Fill changed %1 pixels").arg(result.changedPixels));
        return;
    }
    // Nothing changed, so the message tells an invisible colour apart from an area that already
    // matched.
    if (!fillColorVisible(m_foregroundColor, m_fillSettings.opacity))
        emit statusMessage(
            QStringLiteral("Fill made no visible change because the fill color is transparent"));
    else
        emit statusMessage(QStringLiteral("Fill made no changes"));
}

void OpenGLCanvasWidget::pickColor(const TabletInputEvent &event)
{
    const QImage composite = m_document.compositedImage(true);
    const QPointF position = event.canvasPosition;
    // NaN would pass each of the comparisons below and reach the integer conversion.
    if (!std::isfinite(position.x()) || !std::isfinite(position.y()))
        return;
    // Rounded halves away from zero, compared in floating point so no position overflows.
    const double x = std::round(position.x());
    const double y = std::round(position.y());
    // In a 100 pixel wide image 99.4 picks column 99 and 99.5 is refused; -0.4 still picks column
    // 0. Without a document the composite has no width, so no position passes.
    if (x < 0 || y < 0 || x >= composite.width() || y >= composite.height())
        return;
    const QColor color = composite.pixelColor(int(x), int(y));
    m_foregroundColor = color;
    m_brushSettings.color = color;
    update();
    emit documentChanged();
    emit colorPicked(color);
    emit statusMessage(QStringLiteral("Picked color %1").arg(color.name(QColor::HexArgb)));
}

void OpenGLCanvasWidget::insertText(const TabletInputEvent &event)
{
    if (!activeLayerWritable())
        return;
    // A selection decides both where the text starts and, further down, the size of its box; the
    // clicked point then does not matter.
    const QPointF position
        = m_selectionRect.isValid() ? QPointF(m_selectionRect.topLeft()) : event.canvasPosition;
    const QSize size = m_document.size();
    if (!QRectF(0, 0, size.width(), size.height()).contains(position)) {
        emit statusMessage(QStringLiteral("Text position is outside the canvas"));
        return;
    }

    TextSettingsDialog dialog(this);
    TextSettings initial = m_textSettings;
    // The dialog opens with the current foreground colour, not the colour of the last text.
    initial.color = m_foregroundColor;
    dialog.setSettings(initial);
    if (dialog.exec() != QDialog::Accepted)
        return;

    TextSettings settings = dialog.settings();
    // Built on the widget's font, taking over family and size. A font sized in pixels reports a
    // point size of -1 and so gets 32.
    QFont font = this->font();
    if (!settings.font.family().isEmpty())
        font.setFamily(settings.font.family());
    font.setPointSize(settings.font.pointSize() < 1 ? 32 : settings.font.pointSize());
    settings.font = font;
    if (m_selectionRect.isValid()) {
        settings.boxWidth = m_selectionRect.width();
        settings.boxHeight = m_selectionRect.height();
    }
    // Remembered before the insertion is tried, so the choices survive even when the text is then
    // refused.
    m_textSettings.font = settings.font;
    m_textSettings.color = settings.color;
    m_textSettings.boxWidth = settings.boxWidth;
    m_textSettings.boxHeight = settings.boxHeight;
    m_foregroundColor = settings.color;
    m_brushSettings.color = settings.color;
    emit colorPicked(settings.color);
    insertTextAt(position, dialog.text(), settings);
}

void OpenGLCanvasWidget::insertTextAt(
    const QPointF &position, const QString &text, const TextSettings &settings)
{
    const DocumentState before = m_document.snapshot();
    DocumentState after = before;
    if (!validActiveIndex(after)) {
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
    m_commandManager.execute(std::make_unique<DocumentSnapshotCommand>(
        QStringLiteral("Text"), &m_document, before, after));
    // Comes last, because insertText() has taken position and box from the selection by now.
    clearSelection();
    emit statusMessage(QStringLiteral("Inserted text at %1 pt").arg(settings.font.pointSize()));
}
