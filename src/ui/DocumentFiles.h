#pragma once

#include "io/ProgressCallback.h"

#include <QMessageBox>
#include <QObject>
#include <QString>

#include <functional>

class CreateOpenHub;
class EditingSession;
class QAction;
class QMainWindow;

// The document's files: the create/open hub, open and import, save and save as (asking before
// a replace the file dialog did not confirm), close with the unsaved-changes question, image
// export and OpenRaster in and out. Long operations run under the wait cursor with their
// progress in the window's status bar; dialogs open over the window.
class DocumentFiles final : public QObject
{
    Q_OBJECT

public:
    DocumentFiles(QMainWindow *window, EditingSession &session, QObject *parent = nullptr);

    void showCreateOpenHub();
    void chooseAndOpenFile();
    void chooseAndImportFile();
    void openFile(const QString &path);
    void importFile(const QString &path);
    bool saveDocument();
    bool saveDocumentAs();
    bool maybeSaveModified();
    // False when the window must stay open: the artist cancelled, or the save failed.
    bool mayClose();
    void confirmBeforeSavingTo(const QString &path) { m_pathToConfirm = path; }
    void closeDocument();
    void exportImage();
    void exportOpenRaster();
    // Not one of the registry's commands: it sits beside Export and follows its enabled state.
    QAction *createExportOpenRasterAction(QAction *exportAction);

signals:
    void messageShown(const QString &text);
    // The document's state changed in a way the window's actions and panels must show.
    void uiStateStale();
    void referenceImportRequested(const QString &path);
    // The document was written to its project file and is no longer modified.
    void projectSaved(const QString &path);

private:
    void acceptHubChoice(const CreateOpenHub &hub);
    QMessageBox::StandardButton askAboutUnsavedChanges();
    bool writeProject(const QString &path, const QString &failureTitle);
    bool confirmReplacingAppendedPath(const QString &path);
    QString suggestedExportPath() const;
    void warn(const QString &title, const QString &text);
    void openOpenRaster(const QString &path);
    // Runs a file operation under the wait cursor with its progress text in the status bar;
    // an operation that reports its progress has the share shown beside the text.
    bool runBusy(const QString &progress, const std::function<bool()> &operation);
    bool runBusy(
        const QString &progress, const std::function<bool(const ProgressCallback &)> &operation);

    QMainWindow *m_window = nullptr;
    EditingSession &m_session;
    QString m_pathToConfirm;
};
