#pragma once

#include "io/RecoveryStore.h"

#include <QImage>

#include <QObject>
#include <QPointer>
#include <QString>
#include <QThreadPool>
#include <QTimer>

#include <memory>

class HistoryJournal;
class EditingSession;
class LayerCopyJob;

// Writes a recovery copy of the session's document while it has unsaved changes: at most one
// interval after the first change, then at most once per interval while changes go on. The GUI
// thread only takes the snapshot; the copy is encoded and written on a worker thread. The
// window tells it of saves (projectSaved) and shows its failures (failed).
class AutosaveController final : public QObject
{
    Q_OBJECT

public:
    AutosaveController(EditingSession *session, RecoveryStore *store, int intervalSeconds);
    ~AutosaveController() override;

    // From the environment variable QUELLORA_AUTOSAVE_SECONDS when it holds a whole number,
    // else from the user settings; 0 turns timed autosave off.
    static int configuredIntervalSeconds();
    static QString failureMessage(const QString &reason);

    // Writes a copy now and waits for it, when there is unsaved work; for ends the program
    // does not choose. Returns whether a copy was written.
    bool writeNow();
    // What the timer does: prepares the worker, then takes the snapshot and returns while the
    // copy is written; copyWritten() reports the end.
    void writeInBackground();
    // The copy on disk, the one writeNow() wrote or else the last one that was written,
    // outlives this controller: the program is ending without the artist having decided about
    // the work. A later change to the document undoes this.
    void keepCopyOnExit() { m_keepCopyOnExit = true; }
    // The undo history's journal, told of each copy written and removed with the copy.
    void setJournal(HistoryJournal *journal) { m_journal = journal; }

    // The document was saved: its copy is no longer needed.
    void projectSaved();

signals:
    // The snapshot is taken; from here on the worker alone writes the copy.
    void snapshotTaken();
    void copyWritten(bool ok);
    // A press came before the snapshot's copy of its layer was complete; the copy is tried
    // again once the stroke is over.
    void copyPostponed();
    void copyRemoved();
    // A copy could not be written, the first time in a run of failures; the next success
    // ends the run. The message is for the artist ("Autosave failed: ...").
    void failed(const QString &message);

private:
    void documentChanged();
    void timerFired();
    bool hasUnsavedWork() const;
    // An urgent copy, when the program is being ended, is encoded at full speed.
    void startWrite(QImage spare, bool urgent);
    void giveBackSpare(QImage spare);
    void yieldActiveLayer();
    void writeFinished(bool ok, const QString &error);
    void writePostponed();
    void removeCopy();

    // The editing session: the document, its history and the running interaction.
    QPointer<EditingSession> m_session;
    RecoveryStore *m_store = nullptr;
    int m_intervalMs = 0;
    QTimer m_timer;
    bool m_dirty = false;
    bool m_writing = false;
    bool m_copyMayExist = false;
    bool m_failureShown = false;
    bool m_keepCopyOnExit = false;
    // Touched by the worker only: the buffer the active layer is copied into, its pages
    // mapped before the snapshot, so that a brush press never copies a whole layer into
    // fresh memory. The other layers are encoded from the pixels they share with the document.
    std::shared_ptr<QImage> m_spare;
    // The copy of the active layer the snapshot began; a press stops it if unfinished.
    std::shared_ptr<LayerCopyJob> m_activeLayerCopy;
    HistoryJournal *m_journal = nullptr;
    QThreadPool m_pool;
};
