#pragma once

#include "commands/CommandManager.h"
#include "io/HistoryJournalFormat.h"

#include <QFile>
#include <QSize>
#include <QString>
#include <QThreadPool>

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

class CanvasDocument;

// Writes the undo history of one document, step by step, into a journal beside its recovery
// copy, so that recovering the copy can bring the history back too. It hears the history as
// its observer on the GUI thread, which only takes the step's values; encoding and writing
// happen in order on a worker of its own, so a stroke's release never waits for the disk.
//
// The file exists only while a copy may: the first copy written starts it with the whole
// history so far, later steps are appended, and it goes with the copy.
class HistoryJournal final : public HistoryObserver
{
public:
    HistoryJournal(QString path, const CanvasDocument *document);
    ~HistoryJournal() override;
    HistoryJournal(const HistoryJournal &) = delete;
    HistoryJournal &operator=(const HistoryJournal &) = delete;

    // The journal of the copy at `copyPath`.
    static QString pathBeside(const QString &copyPath);

    QString path() const { return m_path; }

    void stepPushed(const Command &command) override;
    void stepUndone() override;
    void stepRedone() override;
    void oldestDropped(int count) override;
    void historyCleared() override;
    void cleanPositionChanged(qint64 position) override;

    // GUI thread, when a copy's snapshot is taken: the state it holds, to be passed back to
    // copyWritten() once the copy is on disk. Starts the file if there is none.
    quint64 copyStarting();
    // Any thread, once the copy of that state is complete under `copyPath`.
    void copyWritten(quint64 state, const QString &copyPath);
    // GUI thread: the copy is being removed, the journal goes with it.
    void removeFile();

    // Takes over a history rebuilt from an earlier journal as its own, the document showing
    // the state after the first `position` steps.
    void adopt(const std::vector<std::shared_ptr<const HistoryStepData>> &steps, int position,
        qint64 cleanPosition);

    // Waits until everything asked so far is on disk; for tests and benchmarks.
    void waitForWrites();
    // Bytes appended so far, and the time spent encoding and writing them.
    qint64 bytesWritten() const { return m_bytesWritten.load(); }
    qint64 writeNanoseconds() const { return m_writeNs.load(); }
    // The file is rewritten with the live steps alone once what undo can no longer reach
    // outweighs them by this much; lets tests reach it with small steps.
    void setCompactionSlack(qint64 bytes) { m_slack = bytes; }
    int compactions() const { return m_compactions.load(); }

private:
    struct Entry
    {
        quint64 serial = 0;
        std::shared_ptr<const HistoryStepData> step; // null: a step that cannot be written
    };
    struct Snapshot
    {
        QSize canvas;
        quint64 base = 0;
        std::vector<Entry> undo;
        std::vector<Entry> redo; // next to redo last
        qint64 clean = 0;
    };

    quint64 stateSerial() const;
    QSize canvasSize() const;
    // Runs `work` on the worker after everything asked before it.
    void enqueue(std::function<void()> work);
    // `track` runs on the worker once the record is written.
    void append(
        HistoryJournalFormat::RecordKind kind, QByteArray body, std::function<void()> track = {});
    void appendStep(const Entry &entry);
    // Worker only.
    void startFile(const Snapshot &snapshot);
    // The offset the record went to, -1 when it could not be written.
    qint64 writeRecord(const QByteArray &record);
    void compactIfWorthIt();
    bool copyStateIsLive() const;

    QString m_path;
    const CanvasDocument *m_document = nullptr;
    // The history as the journal knows it, GUI thread only.
    std::vector<Entry> m_undo;
    std::vector<Entry> m_redo;
    quint64 m_base = 0;
    quint64 m_nextSerial = 1;
    qint64 m_clean = 0;
    bool m_live = false; // a file was started and not removed since

    // Worker only: where each live step's record lies in the file, and the record naming the
    // latest copy, so that the file can be rewritten without what undo cannot reach.
    struct Written
    {
        quint64 serial = 0;
        qint64 offset = 0;
        qint64 length = 0;
    };
    std::vector<Written> m_writtenUndo;
    std::vector<Written> m_writtenRedo;
    quint64 m_writtenBase = 0;
    QSize m_writtenCanvas;
    qint64 m_writtenClean = 0;
    QByteArray m_copyRecord;
    quint64 m_copyState = 0;
    std::atomic<qint64> m_slack { qint64(64) << 20 };
    std::atomic<int> m_compactions { 0 };
    QFile m_file;
    std::atomic<qint64> m_bytesWritten { 0 };
    std::atomic<qint64> m_writeNs { 0 };
    QThreadPool m_pool;
};
