#include "ui/MainWindow.h"

#include "canvas/BusyCursor.h"
#include "canvas/OpenGLCanvasWidget.h"
#include "commands/CommandManager.h"
#include "document/CanvasDocument.h"
#include "engines/ImageFilters.h"

#include <QClipboard>
#include <QFileInfo>
#include <QGuiApplication>
#include <QInputDialog>

#include <algorithm>

namespace {

const QString kInvertColors = QStringLiteral("Invert Colors");
const QString kGrayscale = QStringLiteral("Grayscale");
const QString kImportReferenceTitle = QStringLiteral("Import Reference");
constexpr double kReferenceOpacity = 0.6;

// The selection when there is one, else the whole image; always inside the image, which may
// be smaller than the canvas the selection lives on.
QRect workArea(const OpenGLCanvasWidget &canvas, const QImage &image)
{
    return canvas.hasSelection() ? canvas.selectionRect().intersected(image.rect()) : image.rect();
}

// Area for clearLayer, where a null rectangle means the whole layer.
QRect clearArea(const OpenGLCanvasWidget &canvas)
{
    return canvas.hasSelection() ? canvas.selectionRect() : QRect();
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
    const int top = std::max(0, -((canvasSize.height() - image.height()) / 2));
    return image.copy(QRect(QPoint(left, top), image.size().boundedTo(canvasSize)));
}

// Whether the active layer may be edited; without a document or layer nothing is said, a
// locked layer is reported.
bool editableActiveLayer(const OpenGLCanvasWidget &canvas, MainWindow &window)
{
    if (!canvas.hasDocument() || !canvas.document().activeLayer())
        return false;
    const QString refusal = canvas.activeLayerRefusal();
    if (!refusal.isEmpty())
        window.showMessage(refusal);
    return refusal.isEmpty();
}

} // namespace

void MainWindow::copyActiveLayer()
{
    // A Transform drag shows preview pixels in the layer; the clipboard gets what is committed.
    endCanvasInteraction();
    const CanvasDocument &document = m_canvas->document();
    const Layer *layer = document.activeLayer();
    if (!m_canvas->hasDocument() || !layer || layer->image.isNull())
        return;
    const QRect area = workArea(*m_canvas, layer->image);
    if (area.isEmpty()) {
        showMessage(QStringLiteral("Nothing to copy"));
        return;
    }
    QGuiApplication::clipboard()->setImage(
        layer->image.copy(area).convertToFormat(QImage::Format_ARGB32), QClipboard::Clipboard);
    showMessage(QStringLiteral("Copied %1 x %2").arg(area.width()).arg(area.height()));
}

void MainWindow::cutActiveLayer()
{
    endCanvasInteraction();
    if (!editableActiveLayer(*m_canvas, *this))
        return;
    CanvasDocument &document = m_canvas->document();
    copyActiveLayer();
    const DocumentState before = document.snapshot();
    if (!document.clearLayer(document.activeLayerIndex(), clearArea(*m_canvas)))
        return;
    m_canvas->commandManager()->recordEdit(QStringLiteral("Cut"), before);
    showMessage(QStringLiteral("Cut to clipboard"));
}

void MainWindow::clearActiveLayer()
{
    endCanvasInteraction();
    if (!editableActiveLayer(*m_canvas, *this))
        return;
    CanvasDocument &document = m_canvas->document();
    const DocumentState before = document.snapshot();
    if (!document.clearLayer(document.activeLayerIndex(), clearArea(*m_canvas))) {
        showMessage(QStringLiteral("Nothing to clear"));
        return;
    }
    m_canvas->commandManager()->recordEdit(QStringLiteral("Clear"), before);
    showMessage(m_canvas->hasSelection() ? QStringLiteral("Selection cleared")
                                         : QStringLiteral("Layer cleared"));
}

void MainWindow::pasteImageFromClipboard()
{
    endCanvasInteraction();
    CanvasDocument &document = m_canvas->document();
    if (!m_canvas->hasDocument())
        return;
    const QImage image = QGuiApplication::clipboard()->image(QClipboard::Clipboard);
    if (image.isNull()) {
        showMessage(QStringLiteral("Clipboard has no image"));
        return;
    }
    const DocumentState before = document.snapshot();
    QString error;
    if (!document.addImageLayer(visiblePartWhenCentred(image, document.size()),
            QStringLiteral("Pasted Image"), &error, true)) {
        warn(QStringLiteral("Paste"), error);
        return;
    }
    m_canvas->commandManager()->recordEdit(QStringLiteral("Paste Image"), before);
    showMessage(QStringLiteral("Pasted image as new layer"));
}

void MainWindow::showFilterGallery()
{
    endCanvasInteraction();
    if (!editableActiveLayer(*m_canvas, *this))
        return;
    CanvasDocument &document = m_canvas->document();
    bool accepted = false;
    const QString choice = QInputDialog::getItem(this, QStringLiteral("Filter Gallery"),
        QStringLiteral("Filter"), { kInvertColors, kGrayscale }, 0, false, &accepted);
    if (!accepted || choice.isEmpty())
        return;
    // The dialog ran an event loop: the document may have changed meanwhile.
    const Layer *layer = document.activeLayer();
    if (!layer || layer->locked)
        return;
    const ImageFilter filter
        = choice == kInvertColors ? ImageFilter::InvertColors : ImageFilter::Grayscale;
    const QRect area = workArea(*m_canvas, layer->image);
    const BusyCursor busy;
    if (area.isEmpty()) {
        showMessage(QStringLiteral("Nothing to filter"));
        return;
    }
    const DocumentState before = document.snapshot();
    if (!filterActiveLayer(document, area, filter)) {
        warn(QStringLiteral("Filter Gallery"),
            QStringLiteral("Not enough memory to apply the filter."));
        return;
    }
    m_canvas->commandManager()->recordEdit(QStringLiteral("Filter: %1").arg(choice), before);
    showMessage(QStringLiteral("Applied %1").arg(choice));
}

void MainWindow::importReferenceFile(const QString &path)
{
    endCanvasInteraction();
    if (!m_canvas->hasDocument()) {
        openFile(path);
        return;
    }
    CanvasDocument &document = m_canvas->document();
    QString reason;
    const QImage image = CanvasDocument::readImageFile(path, &reason);
    if (image.isNull()) {
        warn(kImportReferenceTitle,
            reason.isEmpty() ? QStringLiteral("Failed to load image.") : reason);
        return;
    }
    const QFileInfo file(path);
    const DocumentState before = document.snapshot();
    QString error;
    if (!document.addImageLayer(visiblePartWhenCentred(image, document.size()),
            QStringLiteral("Reference - %1").arg(file.completeBaseName()), &error, true)) {
        warn(kImportReferenceTitle, error);
        return;
    }
    Layer *reference = document.activeLayer();
    reference->locked = true;
    reference->opacity = kReferenceOpacity;
    document.invalidateCompositeCache();
    m_canvas->commandManager()->recordEdit(QStringLiteral("Import Reference Image"), before);
    showMessage(QStringLiteral("Imported reference %1").arg(file.fileName()));
}
