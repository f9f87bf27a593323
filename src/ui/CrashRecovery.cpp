#include "ui/CrashRecovery.h"

#include "io/HistoryJournal.h"
#include "session/AutosaveController.h"
#include "session/EditingSession.h"
#include "ui/HistoryJournalRecovery.h"
#include "ui/MainWindow.h"
#include "ui/RecoveryDialog.h"
#include "ui/TerminationSignals.h"

#include <QGuiApplication>

#include <utility>

CrashRecovery::CrashRecovery(const QString &folder)
    : m_store(folder)
{
    // Without the folder autosave still runs and reports each failure once; nothing is lost
    // that would not have been lost anyway.
    m_store.open();
}

CrashRecovery::~CrashRecovery()
{
    detach();
}

void CrashRecovery::detach()
{
    m_signals.reset();
    m_autosave.reset();
    if (m_window)
        m_window->session().commandManager().setObserver(nullptr);
    m_journal.reset();
}

void CrashRecovery::offerOrphans(QWidget *parent)
{
    const QList<RecoveryEntry> entries = m_store.claimOrphans();
    if (entries.isEmpty())
        return;
    RecoveryDialog dialog(&m_store, entries, parent);
    if (dialog.exec() == QDialog::Accepted)
        m_chosen = dialog.chosenEntry();
    // Whatever was neither recovered nor discarded waits for the next start.
    m_store.releaseOrphans();
}

void CrashRecovery::attach(MainWindow *window, int intervalSeconds)
{
    m_window = window;
    EditingSession &session = window->session();
    m_journal = std::make_unique<HistoryJournal>(
        HistoryJournal::pathBeside(m_store.copyInfoFor(QString()).copyPath), &session.document());
    session.commandManager().setObserver(m_journal.get());
    recoverInto(window);
    m_autosave = std::make_unique<AutosaveController>(&session, &m_store, intervalSeconds);
    m_autosave->setJournal(m_journal.get());
    QObject::connect(
        window, &MainWindow::projectSaved, m_autosave.get(), &AutosaveController::projectSaved);
    QObject::connect(
        m_autosave.get(), &AutosaveController::failed, window, &MainWindow::showMessage);
    m_signals = std::make_unique<TerminationSignals>();
    QObject::connect(m_signals.get(), &TerminationSignals::received, m_autosave.get(),
        [this] { endedFromOutside(); });
    QObject::connect(qGuiApp, &QGuiApplication::commitDataRequest, m_autosave.get(),
        [this] { sessionEnding(); });
}

void CrashRecovery::recoverInto(MainWindow *window)
{
    if (!m_chosen)
        return;
    const RecoveryEntry entry = *std::exchange(m_chosen, std::nullopt);
    EditingSession &session = window->session();
    QString error;
    if (!m_store.recover(entry, session.document(), &error)) {
        window->showMessage(
            QStringLiteral("Could not recover %1: %2").arg(entry.documentName, error));
        return;
    }
    // Loading resets history and view and would clear the flags the recovered state carries.
    const DocumentState recovered = session.document().snapshot();
    session.notifyDocumentLoaded(recovered.filePath);
    session.document().setFilePath(recovered.filePath);
    session.commandManager().resetClean();
    // The path is only what the copy's side file says; saving there is for the artist to
    // confirm.
    if (!recovered.filePath.isEmpty())
        window->confirmBeforeSavingTo(recovered.filePath);
    const QString historyProblem = recoverHistory(entry, m_store, session, m_journal.get());
    session.notifyChanged();
    window->refreshUiState();
    window->showMessage(historyProblem.isEmpty()
            ? QStringLiteral("Recovered %1").arg(entry.documentName)
            : QStringLiteral("Recovered %1 without its undo history: %2")
                  .arg(entry.documentName, historyProblem));
}

// A signal ends the program without asking: the work is written now and kept for the next
// start, instead of being lost with the process. When the write fails (a full disk) the last
// good copy is all that is left of the work, so it is kept just the same.
void CrashRecovery::endedFromOutside()
{
    m_autosave->writeNow();
    m_autosave->keepCopyOnExit();
    QCoreApplication::exit(0);
}

// Logout or shutdown ends the program right after this, by a quit that looks like a normal
// exit; the copy must outlive it, whether or not this last write succeeds. Should the session
// go on instead, the next change to the document makes the copy an ordinary autosave again.
void CrashRecovery::sessionEnding()
{
    m_autosave->writeNow();
    m_autosave->keepCopyOnExit();
}
