/*
 * Runs the document commands: creating, opening, importing, saving, exporting and closing, with
 * the questions that protect unsaved work. Commands that replace the document go through
 * maybeSaveModified first and stop when it returns false. Loads, saves and exports run inside
 * runBusy with a progress text, and the window's state is updated only after they succeed. The
 * canvas's document holds the project path, while m_pathToConfirm marks a path that needs a
 * question before the first save there.
 */
#include "ui/MainWindow.h"

#include "canvas/OpenGLCanvasWidget.h"
#include "commands/LayerManager.h"
#include "document/CanvasDocument.h"
#include "document/FileChecks.h"
#include "io/ExportManager.h"
#include "io/ProjectSerializer.h"
#include "ui/CreateOpenHub.h"
#include "ui/ExportDialog.h"

#include <QCloseEvent>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QStandardPaths>

namespace {

// The dot is part of the suffix, so it can be appended as it is and a file named just "qlr" does
// not count as a project.
const QString kProjectSuffix = QStringLiteral(".qlr");

bool isProjectPath(const QString &path)
{
    // "Art.QLR" matches, "art.qlr.png" does not.
    return path.endsWith(kProjectSuffix, Qt::CaseInsensitive);
}

} // namespace

void MainWindow::warn(const QString &title, const QString &text)
{
    QMessageBox::warning(this, title, text);
}

QMessageBox::StandardButton MainWindow::askAboutUnsavedChanges()
{
    QMessageBox box(QMessageBox::Warning, QStringLiteral("Unsaved Changes"),
        QStringLiteral("The current document has unsaved changes."),
        QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel, this);
    // Pressing Enter picks Save, the answer that loses nothing.
    box.setDefaultButton(QMessageBox::Save);
    box.exec();
    // Closing the box without a button counts as Cancel.
    const QMessageBox::StandardButton answer = box.standardButton(box.clickedButton());
    return answer == QMessageBox::NoButton ? QMessageBox::Cancel : answer;
}

// True means the caller may replace or drop the document: it is absent, unmodified, just saved, or
// the user chose to discard the changes.
bool MainWindow::maybeSaveModified()
{
    // A stroke still open is part of the document the user is asked about.
    endCanvasInteraction();
    if (!m_canvas->hasDocument() || !m_canvas->document().isModified())
        return true;
    switch (askAboutUnsavedChanges()) {
    case QMessageBox::Save:
        // A save that fails or is cancelled returns false, which also stops the command that
        // asked.
        return saveDocument();
    case QMessageBox::Discard:
        return true;
    default:
        return false;
    }
}

void MainWindow::showCreateOpenHub()
{
    CreateOpenHub hub(this);
    if (hub.exec() != QDialog::Accepted) {
        refreshUiState();
        return;
    }
    acceptHubChoice(hub);
}

// Only choices that replace the document ask about unsaved changes. Importing as a reference or a
// layer adds to the current one, so it goes ahead without the question.
void MainWindow::acceptHubChoice(const CreateOpenHub &hub)
{
    switch (hub.mode()) {
    case HubMode::Create:
        if (maybeSaveModified()) {
            m_canvas->newDocument(hub.newDocumentSettings());
            showMessage(QStringLiteral("New document created"));
        }
        break;
    case HubMode::Open:
        if (maybeSaveModified())
            openFile(hub.selectedFilePath());
        break;
    case HubMode::Import:
        switch (hub.importMode()) {
        case ImportMode::OpenAsDocument:
            if (maybeSaveModified())
                openFile(hub.selectedFilePath());
            break;
        case ImportMode::ImportAsReference:
            importReferenceFile(hub.selectedFilePath());
            break;
        case ImportMode::ImportAsLayer:
            importFile(hub.selectedFilePath());
            break;
        }
        // The breaks above leave only the inner switch; this one ends the Import case.
        break;
    case HubMode::None:
        break;
    }
}

void MainWindow::chooseAndOpenFile()
{
    const QString path = QFileDialog::getOpenFileName(this, QStringLiteral("Open"), QString(),
        QStringLiteral("QLR Project (*.qlr);;OpenRaster (*.ora);;"
                       "Images (*.png *.jpg *.jpeg *.bmp *.tif *.tiff);;All Files (*.*)"));
    // The path is tested first, so cancelling the file dialog does not bring up the question about
    // unsaved changes.
    if (!path.isEmpty() && maybeSaveModified())
        openFile(path);
}

void MainWindow::chooseAndImportFile()
{
    const QString path
        = QFileDialog::getOpenFileName(this, QStringLiteral("Import Image"), QString(),
            QStringLiteral("Images (*.png *.jpg *.jpeg *.bmp *.tif *.tiff);;All Files (*.*)"));
    if (!path.isEmpty())
        importFile(path);
}

void MainWindow::importFile(const QString &path)
{
    // With no document there is nothing to add a layer to, so the picture is opened as the
    // document instead.
    if (!m_canvas->hasDocument()) {
        openFile(path);
        return;
    }
    endCanvasInteraction();
    m_canvas->layerManager()->importImageAsLayer(path);
}

// Chooses the loader by suffix: .ora goes to OpenRaster, .qlr to the project loader, and
// everything else is tried as an image. It does not ask about unsaved changes; callers that may
// replace a document must have done so.
void MainWindow::openFile(const QString &path)
{
    endCanvasInteraction();
    // suffix() gives the part after the last dot, without the dot, so "a.b.ORA" compares as "ORA"
    // and matches.
    if (QFileInfo(path).suffix().compare(QLatin1String("ora"), Qt::CaseInsensitive) == 0) {
        openOpenRaster(path);
        return;
    }
    const QString progress = QStringLiteral("Opening %1...").arg(path);
    if (isProjectPath(path)) {
        QString error;
        // The loader writes straight into the canvas's document and fills error through the
        // captured reference. The canvas learns of the new contents only from notifyDocumentLoaded
        // below, which a failed load skips.
        if (!runBusy(progress, [&](const ProgressCallback &report) {
                return ProjectSerializer::load(m_canvas->document(), path, &error, report);
            })) {
            warn(QStringLiteral("Open Project"), error);
            return;
        }
        m_canvas->notifyDocumentLoaded(path);
        // The artist has now opened a project, so a confirmation still pending for an earlier path
        // no longer applies.
        m_pathToConfirm.clear();
        CreateOpenHub::rememberLoadedProject(path);
    } else {
        QString reason;
        if (!runBusy(progress, [&] { return m_canvas->openImage(path, &reason); })) {
            // A picture that decodes but finds no memory for its pixels says so, as does a
            // path that is no file at all; a file that is no image gets the usual message.
            const bool specific = reason.startsWith(QLatin1String("Not enough memory"))
                || reason == FileChecks::notRegularFileMessage(path);
            warn(QStringLiteral("Open Image"),
                specific ? reason : QStringLiteral("Failed to open image."));
            return;
        }
    }
    showMessage(QStringLiteral("Opened %1").arg(path));
}

bool MainWindow::save()
{
    return saveDocument();
}

bool MainWindow::saveAs()
{
    return saveDocumentAs();
}

// Shared last step of Save and Save As. A failed write returns before the path, the clean mark and
// the recent projects are touched, so the document still counts as unsaved.
bool MainWindow::writeProject(const QString &path, const QString &failureTitle)
{
    QString error;
    if (!runBusy(QStringLiteral("Saving %1...").arg(path), [&](const ProgressCallback &progress) {
            return ProjectSerializer::save(m_canvas->document(), path, &error, progress);
        })) {
        warn(failureTitle, error);
        return false;
    }
    m_canvas->document().setFilePath(path);
    m_pathToConfirm.clear();
    // Must follow a successful write: marking the history clean earlier would let a failed save
    // pass for a finished one.
    m_canvas->commandManager()->setClean();
    CreateOpenHub::rememberSavedProject(path);
    showMessage(QStringLiteral("Saved %1").arg(path));
    refreshUiState();
    // Emitted last, so receivers find the new path and the clean state already in place.
    emit projectSaved(path);
    return true;
}

// Returns true only when the project was written. A document without a path goes to Save As, and
// so does one whose path awaits confirmation when the user declines to replace the file there.
bool MainWindow::saveDocument()
{
    if (!m_canvas->hasDocument())
        return false;
    endCanvasInteraction();
    const QString path = m_canvas->document().filePath();
    if (path.isEmpty())
        return saveDocumentAs();
    if (path == m_pathToConfirm && !confirmReplacingAppendedPath(path))
        return saveDocumentAs();
    return writeProject(path, QStringLiteral("Save"));
}

bool MainWindow::saveDocumentAs()
{
    if (!m_canvas->hasDocument())
        return false;
    endCanvasInteraction();
    QString path = QFileDialog::getSaveFileName(this, QStringLiteral("Save Project As"),
        QStringLiteral("quellora-project.qlr"), QStringLiteral("QLR Project (*.qlr)"));
    if (path.isEmpty())
        return false;
    // Typing "sketch" gives "sketch.qlr" and "sketch.png" gives "sketch.png.qlr", while
    // "sketch.QLR" stays as typed and needs no second question.
    if (!isProjectPath(path)) {
        path += kProjectSuffix;
        if (!confirmReplacingAppendedPath(path))
            return false;
    }
    return writeProject(path, QStringLiteral("Save As"));
}

// The dialog confirmed overwriting the name the user typed, not the one with the suffix added
// here; without asking again an existing project of that name would be silently replaced.
bool MainWindow::confirmReplacingAppendedPath(const QString &path)
{
    if (!QFileInfo::exists(path))
        return true;
    // No is the default button, so pressing Enter by habit keeps the existing file.
    const QMessageBox::StandardButton answer
        = QMessageBox::warning(this, QStringLiteral("Save Project As"),
            QStringLiteral("%1 already exists.\nDo you want to replace it?")
                .arg(QDir::toNativeSeparators(path)),
            QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
    return answer == QMessageBox::Yes;
}

void MainWindow::closeDocument()
{
    if (!maybeSaveModified())
        return;
    // A default-constructed state takes the place of the document; the window itself stays open.
    m_canvas->restoreDocument(DocumentState());
    showMessage(QStringLiteral("Document closed"));
}

void MainWindow::closeEvent(QCloseEvent *event)
{
    // Comes before the modified check, so that a stroke still open counts as a change.
    endCanvasInteraction();
    if (!m_canvas->hasDocument() || !m_canvas->document().isModified()) {
        event->accept();
        return;
    }
    const QMessageBox::StandardButton answer = askAboutUnsavedChanges();
    // saveDocument runs only when the answer was Save. If it fails or its dialog is cancelled, the
    // event is ignored and the window stays open.
    if ((answer == QMessageBox::Save && saveDocument()) || answer == QMessageBox::Discard)
        event->accept();
    else
        event->ignore();
}

QString MainWindow::suggestedExportPath() const
{
    // Only the last suffix is dropped: "my.art.qlr" gives "my.art", and the suggestion becomes
    // "my.art.png".
    QString baseName = QFileInfo(m_canvas->document().filePath()).completeBaseName();
    if (baseName.isEmpty())
        baseName = QStringLiteral("Untitled");
    // A folder that is not there fails the export the user confirmed, settings and all: a
    // fresh account may have no pictures folder yet.
    QString folder = QFileInfo(m_canvas->document().filePath()).absolutePath();
    // The folder is tried in three steps: the project's own, then the pictures folder, then the
    // home folder, each used only if the one before is missing.
    if (m_canvas->document().filePath().isEmpty() || !QFileInfo(folder).isDir())
        folder = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    if (folder.isEmpty() || !QFileInfo(folder).isDir())
        folder = QDir::homePath();
    return QDir(folder).filePath(baseName + QStringLiteral(".png"));
}

void MainWindow::exportImage()
{
    if (!m_canvas || !m_canvas->hasDocument())
        return;
    ExportDialog dialog(this);
    dialog.setInitialPath(suggestedExportPath());
    if (dialog.exec() != QDialog::Accepted)
        return;
    const ExportOptions options = dialog.options();
    // Checked before the export starts, so an empty path gets a clear message instead of a
    // writer's error.
    if (options.path.isEmpty()) {
        warn(QStringLiteral("Export"), QStringLiteral("Choose an export file path."));
        return;
    }
    QString error;
    if (!runBusy(QStringLiteral("Exporting %1...").arg(options.path),
            [&](const ProgressCallback &progress) {
                return ExportManager::exportDocument(
                    m_canvas->document(), options, &error, progress);
            })) {
        warn(QStringLiteral("Export"), error);
        return;
    }
    // Nothing here sets the project path or the clean mark, so an export does not stand in for
    // saving the project.
    showMessage(QStringLiteral("Exported %1").arg(options.path));
}
