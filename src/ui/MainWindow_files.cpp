/*
 * Hands the window's document commands to one DocumentFiles object and turns its signals back into
 * window updates. buildDocumentFiles must run before the other commands, because they use m_files
 * unchecked, and it needs the action registry and the session to exist already.
 */
#include "ui/MainWindow.h"

#include "ui/ActionRegistry.h"
#include "ui/DocumentFiles.h"

#include <QCloseEvent>

void MainWindow::buildDocumentFiles()
{
    m_files = new DocumentFiles(this, session(), this);
    connect(m_files, &DocumentFiles::messageShown, this, &MainWindow::showMessage);
    connect(m_files, &DocumentFiles::uiStateStale, this, &MainWindow::refreshUiState);
    // References come back to the window because importReferenceFile adds them as an edit of the
    // session; without a document it calls openFile, which leads to m_files again.
    connect(
        m_files, &DocumentFiles::referenceImportRequested, this, &MainWindow::importReferenceFile);
    // Signal to signal: listeners connect to the window and need not know the object behind it.
    connect(m_files, &DocumentFiles::projectSaved, this, &MainWindow::projectSaved);
    m_exportOpenRasterAction = m_files->createExportOpenRasterAction(m_actions->exportAction);
}

void MainWindow::warn(const QString &title, const QString &text)
{
    QMessageBox::warning(this, title, text);
}

void MainWindow::showCreateOpenHub()
{
    m_files->showCreateOpenHub();
}

void MainWindow::chooseAndOpenFile()
{
    m_files->chooseAndOpenFile();
}

void MainWindow::chooseAndImportFile()
{
    m_files->chooseAndImportFile();
}

void MainWindow::openFile(const QString &path)
{
    m_files->openFile(path);
}

void MainWindow::importFile(const QString &path)
{
    m_files->importFile(path);
}

bool MainWindow::save()
{
    return m_files->saveDocument();
}

bool MainWindow::saveAs()
{
    return m_files->saveDocumentAs();
}

bool MainWindow::saveDocument()
{
    return m_files->saveDocument();
}

bool MainWindow::saveDocumentAs()
{
    return m_files->saveDocumentAs();
}

bool MainWindow::maybeSaveModified()
{
    return m_files->maybeSaveModified();
}

void MainWindow::confirmBeforeSavingTo(const QString &path)
{
    m_files->confirmBeforeSavingTo(path);
}

void MainWindow::closeDocument()
{
    m_files->closeDocument();
}

void MainWindow::exportImage()
{
    m_files->exportImage();
}

void MainWindow::exportOpenRaster()
{
    m_files->exportOpenRaster();
}

// A refusal leaves the event unaccepted, which keeps the window open; the Exit action ends up here
// too.
void MainWindow::closeEvent(QCloseEvent *event)
{
    event->setAccepted(m_files->mayClose());
}
