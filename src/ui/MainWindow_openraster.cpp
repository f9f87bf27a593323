/*
 * Opens and exports OpenRaster files and reports how it went. Both directions run the serializer
 * through runBusy, which shows the progress text and blocks until the work is done. The serializer
 * fills an error text that is shown if it returns false; on success the status bar names the path.
 * Export asks for the path first and makes sure it ends in the right suffix.
 */
#include "ui/MainWindow.h"

#include "canvas/BusyCursor.h"
#include "canvas/OpenGLCanvasWidget.h"
#include "document/CanvasDocument.h"
#include "io/OpenRasterSerializer.h"
#include "ui/ActionRegistry.h"

#include <QAction>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QStatusBar>

namespace {

const QString kOpenRasterSuffix = QStringLiteral(".ora");
const QString kExportTitle = QStringLiteral("Export OpenRaster");
const QString kOpenTitle = QStringLiteral("Open OpenRaster");

// What could not be kept, appended to the "Opened" message.
QString loadNotesText(const OpenRasterLoadNotes &notes)
{
    // With groups and one replaced mode the result is " (layer groups were flattened into their
    // layers; blend modes shown as Normal: X)". The leading space lets the caller append it
    // straight to the path; with nothing to report the text is empty.
    QStringList parts;
    if (notes.hadGroups)
        parts << QStringLiteral("layer groups were flattened into their layers");
    if (!notes.replacedModes.isEmpty())
        parts << QStringLiteral("blend modes shown as Normal: %1")
                     .arg(notes.replacedModes.join(QStringLiteral(", ")));
    return parts.isEmpty() ? QString()
                           : QStringLiteral(" (%1)").arg(parts.join(QStringLiteral("; ")));
}

} // namespace

// Not one of the registry's commands: it sits beside Export and follows its enabled state.
QAction *MainWindow::createExportOpenRasterAction()
{
    auto *action = new QAction(QStringLiteral("Export Open&Raster..."), this);
    action->setObjectName(QStringLiteral("exportOpenRasterAction"));
    action->setStatusTip(QStringLiteral("Export every layer as an OpenRaster file"));
    QAction *exportAction = m_actions->exportAction;
    // The signal below reports later changes only, so the present state is copied once by hand.
    action->setEnabled(exportAction->isEnabled());
    // QAction::changed fires for other properties as well, so the handler reads the enabled state
    // again instead of assuming it flipped. With the new action as context, the connection ends
    // when that action is destroyed.
    connect(exportAction, &QAction::changed, action,
        [action, exportAction] { action->setEnabled(exportAction->isEnabled()); });
    connect(action, &QAction::triggered, this, &MainWindow::exportOpenRaster);
    return action;
}

bool MainWindow::runBusy(const QString &progress, const std::function<bool()> &operation)
{
    // The lambda takes a progress argument, which selects the other overload; the operation simply
    // reports no steps. Capturing by reference is enough, as the call finishes before this method
    // returns.
    return runBusy(progress, [&operation](const ProgressCallback &) { return operation(); });
}

// The text is painted at once and again at each step, as the operation blocks the event loop
// (running it would let the artist edit the document being written), and taken down once it
// ends, so it never outlives the step it names. The cursor is back before any message box.
bool MainWindow::runBusy(
    const QString &progress, const std::function<bool(const ProgressCallback &)> &operation)
{
    const BusyCursor busy;
    QString shown = progress;
    showMessage(shown);
    statusBar()->repaint();
    // Starts below zero so that a first report of 0% is still shown.
    int shownPercent = -1;
    const ProgressCallback report = [&](double share) {
        // Cut down to whole percents and held within 0 to 100: a share of 0.429 gives 42, and 1.2
        // gives 100.
        const int percent = qBound(0, int(share * 100.0), 100);
        // Repeated or falling percentages are dropped, so however often the operation reports, the
        // bar is repainted at most 101 times here.
        if (percent <= shownPercent)
            return;
        shownPercent = percent;
        shown = QStringLiteral("%1 %2%").arg(progress).arg(percent);
        showMessage(shown);
        statusBar()->repaint();
    };
    const bool succeeded = operation(report);
    // Clears only the text put up here; a message that has replaced it meanwhile stays.
    if (statusBar()->currentMessage() == shown)
        statusBar()->clearMessage();
    return succeeded;
}

void MainWindow::openOpenRaster(const QString &path)
{
    QString error;
    OpenRasterLoadNotes notes;
    // The file is loaded straight into the canvas's document. The canvas is told of a new document
    // only after success; a failure ends with the warning.
    if (!runBusy(QStringLiteral("Opening %1...").arg(path), [&](const ProgressCallback &progress) {
            return OpenRasterSerializer::load(m_canvas->document(), path, &error, &notes, progress);
        })) {
        warn(kOpenTitle, error);
        return;
    }
    m_canvas->notifyDocumentLoaded(QString());
    showMessage(QStringLiteral("Opened %1").arg(path) + loadNotesText(notes));
}

void MainWindow::exportOpenRaster()
{
    if (!m_canvas->hasDocument())
        return;
    endCanvasInteraction();
    QString base = QFileInfo(m_canvas->document().filePath()).completeBaseName();
    // The folder comes from the suggested export path and the name from the document. Only the
    // last suffix is dropped: "sketch.v2.png" suggests "sketch.v2.ora".
    const QString suggested
        = QFileInfo(suggestedExportPath())
              .dir()
              .filePath((base.isEmpty() ? QStringLiteral("Untitled") : base) + kOpenRasterSuffix);
    QString path = QFileDialog::getSaveFileName(
        this, kExportTitle, suggested, QStringLiteral("OpenRaster (*.ora)"));
    // An empty path means the dialog was cancelled.
    if (path.isEmpty())
        return;
    // The suffix is added, not swapped: "art.png" becomes "art.png.ora", while "art.ORA" passes as
    // it is. Since the added suffix names a different file, replacing that one needs its own
    // question, and any answer but Yes leaves without writing.
    if (!path.endsWith(kOpenRasterSuffix, Qt::CaseInsensitive)) {
        path += kOpenRasterSuffix;
        // The dialog only confirmed replacing the name as typed.
        if (QFileInfo::exists(path)
            && QMessageBox::warning(this, kExportTitle,
                   QStringLiteral("%1 already exists.\nDo you want to replace it?")
                       .arg(QDir::toNativeSeparators(path)),
                   QMessageBox::Yes | QMessageBox::No, QMessageBox::No)
                != QMessageBox::Yes)
            return;
    }
    QString error;
    if (!runBusy(
            QStringLiteral("Exporting %1...").arg(path), [&](const ProgressCallback &progress) {
                return OpenRasterSerializer::save(m_canvas->document(), path, &error, progress);
            })) {
        warn(kExportTitle, error);
        return;
    }
    showMessage(QStringLiteral("Exported %1").arg(path));
}
