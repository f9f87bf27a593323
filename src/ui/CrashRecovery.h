#pragma once

#include "io/RecoveryStore.h"

#include <QPointer>
#include <QString>

#include <memory>
#include <optional>

class AutosaveController;
class HistoryJournal;
class MainWindow;
class QWidget;
class TerminationSignals;

// Keeps the artist's work safe across crashes for one interactive run of the program: offers
// what earlier runs left behind, then autosaves the window's document and rescues it when the
// program is ended from outside.
class CrashRecovery final
{
public:
    explicit CrashRecovery(const QString &folder = RecoveryStore::defaultFolder());
    ~CrashRecovery();
    CrashRecovery(const CrashRecovery &) = delete;
    CrashRecovery &operator=(const CrashRecovery &) = delete;

    // Before the main window exists, so nothing else asks the artist first. Shows the dialog
    // only when there is something to recover.
    void offerOrphans(QWidget *parent = nullptr);
    // Opens the chosen copy in the window and starts looking after its document.
    void attach(MainWindow *window, int intervalSeconds);
    // A normal end: the artist has decided about the document, so its copy goes.
    void detach();

    RecoveryStore *store() { return &m_store; }
    AutosaveController *autosave() const { return m_autosave.get(); }
    HistoryJournal *journal() const { return m_journal.get(); }

private:
    void recoverInto(MainWindow *window);
    void endedFromOutside();
    void sessionEnding();

    RecoveryStore m_store;
    std::optional<RecoveryEntry> m_chosen;
    QPointer<MainWindow> m_window;
    // Outlives the autosave, which removes the journal with the copy.
    std::unique_ptr<HistoryJournal> m_journal;
    std::unique_ptr<AutosaveController> m_autosave;
    std::unique_ptr<TerminationSignals> m_signals;
};
