/*
 * Takes the user's file choices from dialogs to the session's document: opening, importing,
 * saving, closing and exporting. Commands that replace an open document ask maybeSaveModified()
 * first; those that load a file then reach openFile(), which picks a loader by suffix and does not
 * ask again. Both save commands end in writeProject(), which records the file path and the clean
 * mark once the file is written. Loads, saves and exports run inside runBusy(), which reports
 * through messageShown while the event loop stands still.
 */
#include "ui/DocumentFiles.h"

#include "canvas/BusyCursor.h"
#include "commands/CommandManager.h"
#include "commands/LayerManager.h"
#include "document/CanvasDocument.h"
#include "document/FileChecks.h"
#include "io/ExportManager.h"
#include "io/OpenRasterSerializer.h"
#include "io/ProjectSerializer.h"
#include "session/EditingSession.h"
#include "ui/CreateOpenHub.h"
#include "ui/ExportDialog.h"

#include <QAction>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMainWindow>
#include <QStandardPaths>
#include <QStatusBar>

namespace {

const QString kProjectSuffix = QStringLiteral(".qlr");

// Looks at the end of the path in any letter case: "cat.QLR" is a project, "cat.qlr.png" is not.
bool isProjectPath(const QString &path)
{
    return path.endsWith(kProjectSuffix, Qt::CaseInsensitive);
}

const QString kOpenRasterSuffix = QStringLiteral(".ora");
const QString kExportTitle = QStringLiteral("Export OpenRaster");
const QString kOpenTitle = QStringLiteral("Open OpenRaster");

// What could not be kept, appended to the "Opened" message.
QString loadNotesText(const OpenRasterLoadNotes &notes)
{
    QStringList parts;
    if (notes.hadGroups)
        parts << QStringLiteral("layer groups were flattened into their layers");
    if (!notes.replacedModes.isEmpty())
        parts << QStringLiteral("blend modes shown as Normal: %1")
                     .arg(notes.replacedModes.join(QStringLiteral(", ")));
    // The leading space lets the caller append the result directly; with nothing lost the text is
    // empty and the message stays plain.
    return parts.isEmpty() ? QString()
                           : QStringLiteral(" (%1)").arg(parts.join(QStringLiteral("; ")));
}

} // namespace

DocumentFiles::DocumentFiles(QMainWindow *window, EditingSession &session, QObject *parent)
    : QObject(parent)
    , m_window(window)
    , m_session(session)
{
}

void DocumentFiles::warn(const QString &title, const QString &text)
{
    QMessageBox::warning(m_window, title, text);
}

// Only asks. Saving is left to the caller, which must treat Cancel as a refusal to go on.
QMessageBox::StandardButton DocumentFiles::askAboutUnsavedChanges()
{
    QMessageBox box(QMessageBox::Warning, QStringLiteral("Unsaved Changes"),
        QStringLiteral("The current document has unsaved changes."),
        QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel, m_window);
    box.setDefaultButton(QMessageBox::Save);
    box.exec();
    // Closing the box without a button counts as Cancel.
    const QMessageBox::StandardButton answer = box.standardButton(box.clickedButton());
    return answer == QMessageBox::NoButton ? QMessageBox::Cancel : answer;
}

// True means the caller may replace the document: there is none, it has no changes, they were
// discarded, or they were saved.
bool DocumentFiles::maybeSaveModified()
{
    // A stroke still open is part of the document the user is asked about.
    m_session.finishInteraction();
    if (!m_session.hasDocument() || !m_session.document().isModified())
        return true;
    switch (askAboutUnsavedChanges()) {
    case QMessageBox::Save:
        // A save that fails or is cancelled in its own dialog returns false, so the document with
        // the unsaved work stays open.
        return saveDocument();
    case QMessageBox::Discard:
        return true;
    default:
        return false;
    }
}

void DocumentFiles::showCreateOpenHub()
{
    CreateOpenHub hub(m_window);
    if (hub.exec() != QDialog::Accepted) {
        emit uiStateStale();
        return;
    }
    // The hub only delivers a choice; it is still alive here, so its settings can be read after
    // the dialog has closed.
    acceptHubChoice(hub);
}

// Only the choices that replace the document ask about unsaved changes. A reference or a layer
// import leaves the present document in place, so there is nothing to lose.
void DocumentFiles::acceptHubChoice(const CreateOpenHub &hub)
{
    switch (hub.mode()) {
    case HubMode::Create:
        if (maybeSaveModified()) {
            m_session.newDocument(hub.newDocumentSettings());
            emit messageShown(QStringLiteral("New document created"));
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
            emit referenceImportRequested(hub.selectedFilePath());
            break;
        case ImportMode::ImportAsLayer:
            importFile(hub.selectedFilePath());
            break;
        }
        break;
    case HubMode::None:
        break;
    }
}

void DocumentFiles::chooseAndOpenFile()
{
    const QString path = QFileDialog::getOpenFileName(m_window, QStringLiteral("Open"), QString(),
        QStringLiteral("QLR Project (*.qlr);;OpenRaster (*.ora);;"
                       "Images (*.png *.jpg *.jpeg *.bmp *.tif *.tiff);;All Files (*.*)"));
    // The file is chosen first, so cancelling the file dialog never raises the question about
    // unsaved changes.
    if (!path.isEmpty() && maybeSaveModified())
        openFile(path);
}

void DocumentFiles::chooseAndImportFile()
{
    const QString path
        = QFileDialog::getOpenFileName(m_window, QStringLiteral("Import Image"), QString(),
            QStringLiteral("Images (*.png *.jpg *.jpeg *.bmp *.tif *.tiff);;All Files (*.*)"));
    if (!path.isEmpty())
        importFile(path);
}

void DocumentFiles::importFile(const QString &path)
{
    // With no document there is no layer stack to add to, so the picture becomes the document. No
    // unsaved work can exist then, so openFile() is called without asking.
    if (!m_session.hasDocument()) {
        openFile(path);
        return;
    }
    // An open stroke is ended before the import adds its layer.
    m_session.finishInteraction();
    m_session.layerManager()->importImageAsLayer(path);
}

// Replaces the document without asking, so callers settle unsaved changes beforehand. OpenRaster
// and project files are told by suffix; anything else is tried as an image.
void DocumentFiles::openFile(const QString &path)
{
    m_session.finishInteraction();
    if (QFileInfo(path).suffix().compare(QLatin1String("ora"), Qt::CaseInsensitive) == 0) {
        openOpenRaster(path);
        return;
    }
    const QString progress = QStringLiteral("Opening %1...").arg(path);
    if (isProjectPath(path)) {
        QString error;
        // The lambda fills `error` by reference, which works because runBusy() returns only after
        // the operation has ended.
        if (!runBusy(progress, [&](const ProgressCallback &report) {
                return ProjectSerializer::load(m_session.document(), path, &error, report);
            })) {
            warn(QStringLiteral("Open Project"), error);
            return;
        }
        // Reached only after a successful load, so a project that failed to open is neither
        // announced to the session nor put in the recent lists.
        m_session.notifyDocumentLoaded(path);
        // A replacement question still pending for an earlier path must not carry over to the
        // project just loaded.
        m_pathToConfirm.clear();
        CreateOpenHub::rememberLoadedProject(path);
    } else {
        QString reason;
        // This lambda takes no progress argument, so the simpler runBusy() overload is chosen and
        // the status text shows no percentage.
        if (!runBusy(progress, [&] { return m_session.openImage(path, &reason); })) {
            // A picture that decodes but finds no memory for its pixels says so, as does a
            // path that is no file at all; a file that is no image gets the usual message.
            const bool specific = reason.startsWith(QLatin1String("Not enough memory"))
                || reason == FileChecks::notRegularFileMessage(path);
            warn(QStringLiteral("Open Image"),
                specific ? reason : QStringLiteral("Failed to open image."));
            return;
        }
    }
    emit messageShown(QStringLiteral("Opened %1").arg(path));
}

// The last step of both Save and Save As. On failure it returns before the path, the clean mark or
// the recent lists change, so the document still counts as unsaved.
bool DocumentFiles::writeProject(const QString &path, const QString &failureTitle)
{
    QString error;
    if (!runBusy(QStringLiteral("Saving %1...").arg(path), [&](const ProgressCallback &progress) {
            return ProjectSerializer::save(m_session.document(), path, &error, progress);
        })) {
        warn(failureTitle, error);
        return false;
    }
    m_session.document().setFilePath(path);
    // The file at this path is now this document's own, so the next plain save need not ask before
    // replacing it.
    m_pathToConfirm.clear();
    m_session.commandManager().setClean();
    CreateOpenHub::rememberSavedProject(path);
    emit messageShown(QStringLiteral("Saved %1").arg(path));
    // Sent after the path and the clean mark are set, so that listeners read the new values.
    emit uiStateStale();
    emit projectSaved(path);
    return true;
}

// Returns true only when a project file was written; maybeSaveModified() and mayClose() rely on
// that before they let the document go.
bool DocumentFiles::saveDocument()
{
    if (!m_session.hasDocument())
        return false;
    m_session.finishInteraction();
    const QString path = m_session.document().filePath();
    if (path.isEmpty())
        return saveDocumentAs();
    // The question is asked only while the path matches the one awaiting confirmation. Answering
    // No leads to Save As, which offers another name instead of dropping the save.
    if (path == m_pathToConfirm && !confirmReplacingAppendedPath(path))
        return saveDocumentAs();
    return writeProject(path, QStringLiteral("Save"));
}

bool DocumentFiles::saveDocumentAs()
{
    if (!m_session.hasDocument())
        return false;
    m_session.finishInteraction();
    QString path = QFileDialog::getSaveFileName(m_window, QStringLiteral("Save Project As"),
        QStringLiteral("quellora-project.qlr"), QStringLiteral("QLR Project (*.qlr)"));
    if (path.isEmpty())
        return false;
    // The suffix is added, not swapped: "cat" becomes "cat.qlr" and "cat.png" becomes
    // "cat.png.qlr".
    if (!isProjectPath(path)) {
        path += kProjectSuffix;
        // No ends the whole save here and returns false, so a pending close or open is called off
        // too.
        if (!confirmReplacingAppendedPath(path))
            return false;
    }
    return writeProject(path, QStringLiteral("Save As"));
}

// The dialog confirmed overwriting the name the user typed, not the one with the suffix added
// here; without asking again an existing project of that name would be silently replaced.
bool DocumentFiles::confirmReplacingAppendedPath(const QString &path)
{
    if (!QFileInfo::exists(path))
        return true;
    // No is the default button, so a hasty Return does not replace the file.
    const QMessageBox::StandardButton answer
        = QMessageBox::warning(m_window, QStringLiteral("Save Project As"),
            QStringLiteral("%1 already exists.\nDo you want to replace it?")
                .arg(QDir::toNativeSeparators(path)),
            QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
    return answer == QMessageBox::Yes;
}

void DocumentFiles::closeDocument()
{
    if (!maybeSaveModified())
        return;
    // Closing hands the session a default-constructed state in place of the document.
    m_session.restoreDocument(DocumentState());
    emit messageShown(QStringLiteral("Document closed"));
}

// Only answers whether closing may go on; the document itself is not dropped here.
bool DocumentFiles::mayClose()
{
    m_session.finishInteraction();
    if (!m_session.hasDocument() || !m_session.document().isModified())
        return true;
    const QMessageBox::StandardButton answer = askAboutUnsavedChanges();
    // Save followed by a failed save gives false on both sides of the ||, so the window stays
    // open. Discard skips saveDocument() altogether.
    return (answer == QMessageBox::Save && saveDocument()) || answer == QMessageBox::Discard;
}

// Tries the document's own folder, then the pictures folder, then the home folder.
// "/art/cat.v2.qlr" gives "/art/cat.v2.png", since only the last suffix is dropped.
QString DocumentFiles::suggestedExportPath() const
{
    QString baseName = QFileInfo(m_session.document().filePath()).completeBaseName();
    if (baseName.isEmpty())
        baseName = QStringLiteral("Untitled");
    // A folder that is not there fails the export the user confirmed, settings and all: a
    // fresh account may have no pictures folder yet.
    QString folder = QFileInfo(m_session.document().filePath()).absolutePath();
    if (m_session.document().filePath().isEmpty() || !QFileInfo(folder).isDir())
        folder = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    // The pictures location can be empty or name a folder not yet created; the home folder is the
    // last resort.
    if (folder.isEmpty() || !QFileInfo(folder).isDir())
        folder = QDir::homePath();
    return QDir(folder).filePath(baseName + QStringLiteral(".png"));
}

void DocumentFiles::exportImage()
{
    if (!m_session.hasDocument())
        return;
    ExportDialog dialog(m_window);
    dialog.setInitialPath(suggestedExportPath());
    if (dialog.exec() != QDialog::Accepted)
        return;
    const ExportOptions options = dialog.options();
    // An empty path is caught here, so the user gets a clear request instead of an error from the
    // exporter.
    if (options.path.isEmpty()) {
        warn(QStringLiteral("Export"), QStringLiteral("Choose an export file path."));
        return;
    }
    QString error;
    if (!runBusy(QStringLiteral("Exporting %1...").arg(options.path),
            [&](const ProgressCallback &progress) {
                return ExportManager::exportDocument(
                    m_session.document(), options, &error, progress);
            })) {
        warn(QStringLiteral("Export"), error);
        return;
    }
    emit messageShown(QStringLiteral("Exported %1").arg(options.path));
}

// The new action belongs to the window and follows the enabled state of `exportAction`, so both
// exports are offered under the same conditions.
QAction *DocumentFiles::createExportOpenRasterAction(QAction *exportAction)
{
    auto *action = new QAction(QStringLiteral("Export Open&Raster..."), m_window);
    action->setObjectName(QStringLiteral("exportOpenRasterAction"));
    action->setStatusTip(QStringLiteral("Export every layer as an OpenRaster file"));
    // The changed signal tells only of later changes, so the present state has to be copied once.
    action->setEnabled(exportAction->isEnabled());
    connect(exportAction, &QAction::changed, action,
        [action, exportAction] { action->setEnabled(exportAction->isEnabled()); });
    connect(action, &QAction::triggered, this, &DocumentFiles::exportOpenRaster);
    return action;
}

// For operations that cannot report progress: the callback is dropped and the plain text stands
// until the end.
bool DocumentFiles::runBusy(const QString &progress, const std::function<bool()> &operation)
{
    return runBusy(progress, [&operation](const ProgressCallback &) { return operation(); });
}

// The text is painted at once and again at each step, as the operation blocks the event loop
// (running it would let the artist edit the document being written), and taken down once it
// ends, so it never outlives the step it names. The cursor is back before any message box.
bool DocumentFiles::runBusy(
    const QString &progress, const std::function<bool(const ProgressCallback &)> &operation)
{
    const BusyCursor busy;
    QString shown = progress;
    emit messageShown(shown);
    m_window->statusBar()->repaint();
    // Starting below zero lets a first report of 0% through the check in the callback.
    int shownPercent = -1;
    const ProgressCallback report = [&](double share) {
        // Fractions are cut off and the range is held: 0.429 shows 42, 1.2 shows 100 and a
        // negative share shows 0.
        const int percent = qBound(0, int(share * 100.0), 100);
        // Repeated or falling percentages are skipped, so however often the operation reports, the
        // status bar is repainted for at most 101 values.
        if (percent <= shownPercent)
            return;
        shownPercent = percent;
        shown = QStringLiteral("%1 %2%").arg(progress).arg(percent);
        emit messageShown(shown);
        m_window->statusBar()->repaint();
    };
    // `report` refers to locals of this function, so an operation must not keep it for use after
    // returning.
    const bool succeeded = operation(report);
    // `shown` holds the latest text sent from here. If the status bar says something else by now,
    // that message is left standing.
    if (m_window->statusBar()->currentMessage() == shown)
        m_window->statusBar()->clearMessage();
    return succeeded;
}

void DocumentFiles::openOpenRaster(const QString &path)
{
    QString error;
    OpenRasterLoadNotes notes;
    if (!runBusy(QStringLiteral("Opening %1...").arg(path), [&](const ProgressCallback &progress) {
            return OpenRasterSerializer::load(m_session.document(), path, &error, &notes, progress);
        })) {
        warn(kOpenTitle, error);
        return;
    }
    // The .ora path is not passed on as the document's path, because saveDocument() writes project
    // data to whatever path the document has; an empty one leads to Save As.
    m_session.notifyDocumentLoaded(QString());
    emit messageShown(QStringLiteral("Opened %1").arg(path) + loadNotesText(notes));
}

void DocumentFiles::exportOpenRaster()
{
    if (!m_session.hasDocument())
        return;
    // Ends an open stroke first, so that it is part of the exported file.
    m_session.finishInteraction();
    QString base = QFileInfo(m_session.document().filePath()).completeBaseName();
    // Only the folder of the image suggestion is reused; the name is built again with the other
    // suffix, so "/art/cat.qlr" suggests "/art/cat.ora".
    const QString suggested
        = QFileInfo(suggestedExportPath())
              .dir()
              .filePath((base.isEmpty() ? QStringLiteral("Untitled") : base) + kOpenRasterSuffix);
    QString path = QFileDialog::getSaveFileName(
        m_window, kExportTitle, suggested, QStringLiteral("OpenRaster (*.ora)"));
    if (path.isEmpty())
        return;
    if (!path.endsWith(kOpenRasterSuffix, Qt::CaseInsensitive)) {
        path += kOpenRasterSuffix;
        // The dialog only confirmed replacing the name as typed.
        if (QFileInfo::exists(path)
            && QMessageBox::warning(m_window, kExportTitle,
                   QStringLiteral("%1 already exists.\nDo you want to replace it?")
                       .arg(QDir::toNativeSeparators(path)),
                   QMessageBox::Yes | QMessageBox::No, QMessageBox::No)
                != QMessageBox::Yes)
            return;
    }
    QString error;
    // An export leaves the document's path and clean mark alone, so unsaved changes are still
    // asked about afterwards.
    if (!runBusy(
            QStringLiteral("Exporting %1...").arg(path), [&](const ProgressCallback &progress) {
                return OpenRasterSerializer::save(m_session.document(), path, &error, progress);
            })) {
        warn(kExportTitle, error);
        return;
    }
    emit messageShown(QStringLiteral("Exported %1").arg(path));
}
