#include "ui/MainWindow.h"

#include "canvas/BusyCursor.h"
#include "session/DocumentEdits.h"
#include "session/EditingSession.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QInputDialog>

namespace {

const QString kInvertColors = QStringLiteral("Invert Colors");
const QString kGrayscale = QStringLiteral("Grayscale");

} // namespace

// Edits made through the canvas's session, so the step lands where every other edit of the
// canvas goes.
DocumentEdits MainWindow::documentEdits() const
{
    return session().edits();
}

void MainWindow::report(const EditOutcome &outcome)
{
    if (!outcome.copied.isNull())
        QGuiApplication::clipboard()->setImage(outcome.copied, QClipboard::Clipboard);
    if (outcome.isWarning())
        warn(outcome.warningTitle, outcome.message);
    else if (!outcome.message.isEmpty())
        showMessage(outcome.message);
}

void MainWindow::copyActiveLayer()
{
    // A Transform drag shows preview pixels in the layer; the clipboard gets what is committed.
    endCanvasInteraction();
    report(documentEdits().copy(session().editArea()));
}

void MainWindow::cutActiveLayer()
{
    endCanvasInteraction();
    report(documentEdits().cut(session().editArea()));
}

void MainWindow::clearActiveLayer()
{
    endCanvasInteraction();
    report(documentEdits().clear(session().editArea()));
}

void MainWindow::pasteImageFromClipboard()
{
    endCanvasInteraction();
    if (!session().hasDocument())
        return;
    report(documentEdits().paste(QGuiApplication::clipboard()->image(QClipboard::Clipboard)));
}

void MainWindow::showFilterGallery()
{
    endCanvasInteraction();
    EditOutcome refusal;
    if (!documentEdits().activeLayerEditable(&refusal)) {
        report(refusal);
        return;
    }
    bool accepted = false;
    const QString choice = QInputDialog::getItem(this, QStringLiteral("Filter Gallery"),
        QStringLiteral("Filter"), { kInvertColors, kGrayscale }, 0, false, &accepted);
    if (!accepted || choice.isEmpty())
        return;
    // The dialog ran an event loop: the document may have changed meanwhile.
    if (!documentEdits().activeLayerEditable())
        return;
    const ImageFilter filter
        = choice == kInvertColors ? ImageFilter::InvertColors : ImageFilter::Grayscale;
    const BusyCursor busy;
    report(documentEdits().applyFilter(filter, choice, session().editArea()));
}

void MainWindow::importReferenceFile(const QString &path)
{
    endCanvasInteraction();
    if (!session().hasDocument()) {
        openFile(path);
        return;
    }
    report(documentEdits().importReference(path));
}
