/*
 * Each edit that changes the document runs the same sequence: check that it can go ahead, take a
 * snapshot, change the document, then hand the snapshot to the history. The history is told only
 * after the change has succeeded, so a refused or failed edit adds no undo step. The snapshot has
 * to come before the change, since it is the state that undo relies on. Results travel back as an
 * EditOutcome, and one with no text means the edit ended silently, as when there is no valid
 * document.
 */
#include "session/DocumentEdits.h"

#include "commands/CommandManager.h"
#include "document/CanvasDocument.h"

#include <QFileInfo>

#include <algorithm>

namespace {

constexpr double kReferenceOpacity = 0.6;

// Leaves the warning title empty, which is what makes isWarning() false.
EditOutcome said(const QString &message)
{
    EditOutcome outcome;
    outcome.message = message;
    return outcome;
}

// The title must not be empty, or isWarning() would take the outcome for a plain status message.
EditOutcome warned(const QString &title, const QString &text)
{
    EditOutcome outcome;
    outcome.warningTitle = title;
    outcome.message = text;
    return outcome;
}

// The selection when there is one, else the whole image; always inside the image, which may
// be smaller than the canvas the selection lives on.
QRect workArea(const QRect &selection, const QImage &image)
{
    // A selection wholly off the image gives an empty rectangle here, not the whole image, so
    // callers test isEmpty() before using the result.
    return selection.isNull() ? image.rect() : selection.intersected(image.rect());
}

// The part of `image` that lands on a canvas of `canvasSize` when centred on it. Centring the
// part gives the same placement as centring the whole image, and a clipboard image far
// larger than the canvas is not converted whole only to be clipped away.
QImage visiblePartWhenCentred(const QImage &image, const QSize &canvasSize)
{
    if (image.width() <= canvasSize.width() && image.height() <= canvasSize.height())
        return image;
    // Same truncation as the centring origin, so odd differences land on the same pixel.
    const int left = std::max(0, -((canvasSize.width() - image.width()) / 2));
    // With a canvas 100 high and an image 205 high, -105 / 2 truncates to -52, so rows 52 to 151
    // are kept. When only the width is too large, this offset stays 0 and boundedTo() keeps the
    // full height.
    const int top = std::max(0, -((canvasSize.height() - image.height()) / 2));
    return image.copy(QRect(QPoint(left, top), image.size().boundedTo(canvasSize)));
}

} // namespace

DocumentEdits::DocumentEdits(CanvasDocument &document, CommandManager &history)
    : m_document(document)
    , m_history(history)
{
}

QString DocumentEdits::activeLayerRefusal(const CanvasDocument &document)
{
    const Layer *layer = document.activeLayer();
    if (!layer)
        return QStringLiteral("No active layer");
    if (layer->locked)
        return QStringLiteral("Layer is locked");
    return QString();
}

bool DocumentEdits::activeLayerEditable(EditOutcome *refusal) const
{
    // Returns before the reason is looked up, so `refusal` stays untouched and the caller's empty
    // outcome shows nothing.
    if (!m_document.isValid() || !m_document.activeLayer())
        return false;
    const QString reason = activeLayerRefusal(m_document);
    if (!reason.isEmpty() && refusal)
        *refusal = said(reason);
    return reason.isEmpty();
}

EditOutcome DocumentEdits::copy(const QRect &selection) const
{
    // The lock is not checked, because copying only reads the layer.
    const Layer *layer = m_document.activeLayer();
    if (!m_document.isValid() || !layer || layer->image.isNull())
        return {};
    const QRect area = workArea(selection, layer->image);
    if (area.isEmpty())
        return said(QStringLiteral("Nothing to copy"));
    EditOutcome outcome
        = said(QStringLiteral("Copied %1 x %2").arg(area.width()).arg(area.height()));
    outcome.copied = layer->image.copy(area).convertToFormat(QImage::Format_ARGB32);
    return outcome;
}

EditOutcome DocumentEdits::cut(const QRect &selection)
{
    EditOutcome outcome;
    if (!activeLayerEditable(&outcome))
        return outcome;
    // The pixels must be taken before clearLayer() erases them.
    outcome = copy(selection);
    const DocumentState before = m_document.snapshot();
    // A failed clear keeps what the copy said.
    if (!m_document.clearLayer(m_document.activeLayerIndex(), selection))
        return outcome;
    m_history.recordEdit(QStringLiteral("Cut"), before);
    // Only the message is replaced; the image taken by copy() stays in the outcome for the
    // clipboard.
    outcome.message = QStringLiteral("Cut to clipboard");
    return outcome;
}

EditOutcome DocumentEdits::clear(const QRect &selection)
{
    EditOutcome outcome;
    if (!activeLayerEditable(&outcome))
        return outcome;
    const DocumentState before = m_document.snapshot();
    if (!m_document.clearLayer(m_document.activeLayerIndex(), selection))
        return said(QStringLiteral("Nothing to clear"));
    m_history.recordEdit(QStringLiteral("Clear"), before);
    return said(
        selection.isNull() ? QStringLiteral("Layer cleared") : QStringLiteral("Selection cleared"));
}

EditOutcome DocumentEdits::paste(const QImage &image)
{
    if (!m_document.isValid())
        return {};
    if (image.isNull())
        return said(QStringLiteral("Clipboard has no image"));
    const DocumentState before = m_document.snapshot();
    QString error;
    if (!m_document.addImageLayer(visiblePartWhenCentred(image, m_document.size()),
            QStringLiteral("Pasted Image"), &error, true))
        return warned(QStringLiteral("Paste"), error);
    m_history.recordEdit(QStringLiteral("Paste Image"), before);
    return said(QStringLiteral("Pasted image as new layer"));
}

EditOutcome DocumentEdits::applyFilter(
    ImageFilter filter, const QString &name, const QRect &selection)
{
    EditOutcome outcome;
    if (!activeLayerEditable(&outcome))
        return outcome;
    // The active layer can be dereferenced here because activeLayerEditable() has already ruled
    // out a null one.
    const QRect area = workArea(selection, m_document.activeLayer()->image);
    if (area.isEmpty())
        return said(QStringLiteral("Nothing to filter"));
    const DocumentState before = m_document.snapshot();
    if (!filterActiveLayer(m_document, area, filter))
        return warned(QStringLiteral("Filter Gallery"),
            QStringLiteral("Not enough memory to apply the filter."));
    m_history.recordEdit(QStringLiteral("Filter: %1").arg(name), before);
    return said(QStringLiteral("Applied %1").arg(name));
}

EditOutcome DocumentEdits::importReference(const QString &path)
{
    const QString title = QStringLiteral("Import Reference");
    if (!m_document.isValid())
        return {};
    QString reason;
    const QImage image = CanvasDocument::readImageFile(path, &reason);
    // The reader's own reason is preferred; the general text only stands in when it gave none.
    if (image.isNull())
        return warned(title, reason.isEmpty() ? QStringLiteral("Failed to load image.") : reason);
    const QFileInfo file(path);
    const DocumentState before = m_document.snapshot();
    QString error;
    if (!m_document.addImageLayer(visiblePartWhenCentred(image, m_document.size()),
            QStringLiteral("Reference - %1").arg(file.completeBaseName()), &error, true))
        return warned(title, error);
    // Relies on the layer just added now being the active one; otherwise another layer would be
    // locked and faded.
    Layer *reference = m_document.activeLayer();
    reference->locked = true;
    reference->opacity = kReferenceOpacity;
    // Opacity was written straight into the layer, so the cached composite has to be dropped here
    // for the fading to show.
    m_document.invalidateCompositeCache();
    m_history.recordEdit(QStringLiteral("Import Reference Image"), before);
    return said(QStringLiteral("Imported reference %1").arg(file.fileName()));
}
