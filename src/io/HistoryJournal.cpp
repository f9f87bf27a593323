/*
 * Mirrors one document's undo history into a file of appended records, keeping two views of it.
 * The callbacks update the undo and redo stacks at once and, while a file is live, queue a job
 * that writes the matching record and then moves the worker's own list of record offsets the same
 * way. Because jobs run one at a time in queue order, the second view repeats the first with a
 * delay and needs no lock. copyStarting() queues the whole history as a fresh file, copyWritten()
 * adds a record tying a state to the finished copy, and removeFile() ends the file while the
 * stacks live on.
 */
#include "io/HistoryJournal.h"

#include "commands/Command.h"
#include "document/CanvasDocument.h"
#include "document/ThreadPriority.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QSaveFile>

#include <algorithm>
#include <utility>

using HistoryJournalFormat::RecordKind;

namespace {

const QString kJournalSuffix = QStringLiteral(".qlj");
const QFileDevice::Permissions kOwnerOnlyFile = QFileDevice::ReadOwner | QFileDevice::WriteOwner;

} // namespace

HistoryJournal::HistoryJournal(QString path, const CanvasDocument *document)
    : m_path(std::move(path))
    , m_document(document)
{
    // One worker: records reach the file in the order the history made them.
    m_pool.setMaxThreadCount(1);
    // A negative timeout keeps the idle worker thread alive instead of ending and recreating it
    // between strokes.
    m_pool.setExpiryTimeout(-1);
}

HistoryJournal::~HistoryJournal()
{
    // Queued jobs use this object's file and bookkeeping, so they must all finish before the
    // members are destroyed.
    m_pool.waitForDone();
}

QString HistoryJournal::pathBeside(const QString &copyPath)
{
    const QFileInfo copy(copyPath);
    // Only the last suffix is replaced: a copy named sketch.v2.png gets the journal sketch.v2.qlj
    // in the same directory.
    return QDir(copy.path()).filePath(copy.completeBaseName() + kJournalSuffix);
}

quint64 HistoryJournal::stateSerial() const
{
    // A state is named by the newest step applied in it. With nothing left to undo it is the base
    // serial, which stands for the state before the first step kept.
    return m_undo.empty() ? m_base : m_undo.back().serial;
}

QSize HistoryJournal::canvasSize() const
{
    return m_document ? m_document->size() : QSize();
}

void HistoryJournal::enqueue(std::function<void()> work)
{
    m_pool.start([work = std::move(work)] {
        // Done inside each job because waitForDone() lets the pool's threads go, so a later job
        // may run on a new one.
        ThreadPriority::lowerCurrentThread();
        work();
    });
}

void HistoryJournal::append(RecordKind kind, QByteArray body, std::function<void()> track)
{
    // Without a file there is nothing to append. The callers have already updated their stacks, so
    // the file started later still gets the full history.
    if (!m_live)
        return;
    enqueue([this, kind, body = std::move(body), track = std::move(track)] {
        writeRecord(HistoryJournalFormat::frame(kind, body));
        if (track)
            track();
    });
}

void HistoryJournal::appendStep(const Entry &entry)
{
    if (!m_live)
        return;
    // The entry is captured by value. Its shared pointer keeps the step's data alive even if the
    // history drops or clears the step before this job runs.
    enqueue([this, entry] {
        QElapsedTimer timer;
        timer.start();
        const QByteArray record = HistoryJournalFormat::frame(
            RecordKind::Push, HistoryJournalFormat::pushBody(entry.serial, entry.step.get()));
        const qint64 offset = writeRecord(record);
        m_writeNs += timer.nsecsElapsed();
        // A failed write gives offset -1 here, but it also closes the file, and the lists are not
        // read again until startFile() has rebuilt them.
        m_writtenUndo.push_back({ entry.serial, offset, record.size() });
        m_writtenRedo.clear();
        compactIfWorthIt();
    });
}

// The values are taken here, on the GUI thread, while the step is known to be whole: the
// budget may drop the step itself before the worker reaches it.
void HistoryJournal::stepPushed(const Command &command)
{
    auto data = std::make_shared<HistoryStepData>();
    // The serial is used up even when the command cannot be described. The entry then stays on the
    // stack with a null step, so positions and drop counts still match the real history.
    Entry entry { m_nextSerial++, nullptr };
    if (command.describe(data.get()))
        entry.step = std::move(data);
    m_undo.push_back(entry);
    // A new step ends the redo branch. No record is written for this, since the Push record itself
    // implies it, and appendStep() clears the worker's redo list in the same way.
    m_redo.clear();
    appendStep(entry);
}

void HistoryJournal::stepUndone()
{
    if (m_undo.empty())
        return;
    m_redo.push_back(std::move(m_undo.back()));
    m_undo.pop_back();
    // The worker's list gets the same move, but only when this job runs, after the Push records
    // queued before it have been given their offsets.
    append(RecordKind::Undo, {}, [this] {
        if (m_writtenUndo.empty())
            return;
        m_writtenRedo.push_back(m_writtenUndo.back());
        m_writtenUndo.pop_back();
    });
}

void HistoryJournal::stepRedone()
{
    if (m_redo.empty())
        return;
    m_undo.push_back(std::move(m_redo.back()));
    m_redo.pop_back();
    append(RecordKind::Redo, {}, [this] {
        if (m_writtenRedo.empty())
            return;
        m_writtenUndo.push_back(m_writtenRedo.back());
        m_writtenRedo.pop_back();
    });
}

void HistoryJournal::oldestDropped(int count)
{
    count = qMin(count, int(m_undo.size()));
    if (count <= 0)
        return;
    // The last step dropped becomes the new base and must be read before the erase. With serials
    // 5, 6 and 7 and a count of 2, the base becomes 6 and only 7 can still be undone.
    m_base = m_undo[size_t(count - 1)].serial;
    m_undo.erase(m_undo.begin(), m_undo.begin() + count);
    append(RecordKind::Drop, HistoryJournalFormat::dropBody(count), [this, count] {
        const size_t dropped = qMin(size_t(count), m_writtenUndo.size());
        if (dropped == 0)
            return;
        m_writtenBase = m_writtenUndo[dropped - 1].serial;
        m_writtenUndo.erase(m_writtenUndo.begin(), m_writtenUndo.begin() + qsizetype(dropped));
    });
}

void HistoryJournal::historyCleared()
{
    m_undo.clear();
    m_redo.clear();
    // A fresh serial keeps the cleared history's states distinct: a copy made of an earlier state
    // can never match the new base.
    m_base = m_nextSerial++;
    // The new document may have another size: the records after this one are about it.
    const QSize canvas = canvasSize();
    append(RecordKind::Clear, HistoryJournalFormat::startBody(canvas, m_base),
        [this, canvas, base = m_base] {
            m_writtenUndo.clear();
            m_writtenRedo.clear();
            m_writtenBase = base;
            m_writtenCanvas = canvas;
        });
}

void HistoryJournal::cleanPositionChanged(qint64 position)
{
    m_clean = position;
    append(RecordKind::Clean, HistoryJournalFormat::cleanBody(position),
        [this, position] { m_writtenClean = position; });
}

quint64 HistoryJournal::copyStarting()
{
    if (!m_live) {
        m_live = true;
        // The stacks are copied, but the steps are shared as pointers to const, so the GUI thread
        // may go on changing its stacks while the worker writes this snapshot. With m_live set
        // already, later events queue up behind the snapshot and none is lost or written twice.
        Snapshot snapshot { canvasSize(), m_base, m_undo, m_redo, m_clean };
        enqueue([this, snapshot = std::move(snapshot)] { startFile(snapshot); });
    }
    return stateSerial();
}

void HistoryJournal::copyWritten(quint64 state, const QString &copyPath)
{
    // Taken right away: the copy is this very file only until the next one replaces it.
    const HistoryJournalFormat::FileIdentity identity = HistoryJournalFormat::identityOf(copyPath);
    // A negative size means the copy could not be examined, and a record without its identity
    // could not be matched to it.
    if (identity.size < 0)
        return;
    const QByteArray record = HistoryJournalFormat::frame(
        RecordKind::Copy, HistoryJournalFormat::copyBody(state, identity));
    enqueue([this, record, state] {
        if (writeRecord(record) < 0)
            return;
        // Kept byte for byte so that compaction can put it into the rewritten file without asking
        // for the identity again, when the copy may have changed.
        m_copyRecord = record;
        m_copyState = state;
        compactIfWorthIt();
    });
}

void HistoryJournal::removeFile()
{
    // Cleared before the job is queued so that no later event is appended. The stacks stay, and
    // the next copyStarting() writes them out in full.
    m_live = false;
    enqueue([this] {
        m_file.close();
        QFile::remove(m_path);
    });
}

void HistoryJournal::adopt(const std::vector<std::shared_ptr<const HistoryStepData>> &steps,
    int position, qint64 cleanPosition)
{
    m_undo.clear();
    m_redo.clear();
    m_base = m_nextSerial++;
    position = qBound(0, position, int(steps.size()));
    for (int i = 0; i < position; ++i)
        m_undo.push_back({ m_nextSerial++, steps[size_t(i)] });
    // Redo is filled from the far end so that the next step to redo comes last. With five steps
    // and position 3, undo holds steps 0, 1, 2 and redo holds 4, 3. Serials only identify steps
    // and need not rise along the history.
    for (int i = int(steps.size()) - 1; i >= position; --i)
        m_redo.push_back({ m_nextSerial++, steps[size_t(i)] });
    m_clean = cleanPosition;
    if (m_live) {
        // Whatever the file held described another history.
        Snapshot snapshot { canvasSize(), m_base, m_undo, m_redo, m_clean };
        enqueue([this, snapshot = std::move(snapshot)] { startFile(snapshot); });
    }
}

void HistoryJournal::waitForWrites()
{
    m_pool.waitForDone();
}

// A fresh file with the history as it stands: every step on both stacks, then back to the
// present position.
void HistoryJournal::startFile(const Snapshot &snapshot)
{
    QElapsedTimer timer;
    timer.start();
    m_file.close();
    m_file.setFileName(m_path);
    m_writtenUndo.clear();
    m_writtenRedo.clear();
    // A new file names no copy yet, and compaction is held back until copyWritten() supplies one.
    m_copyRecord.clear();
    if (!m_file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return;
    // The journal holds the artist's pixels like the copy does: nobody else may read it.
    m_file.setPermissions(kOwnerOnlyFile);
    writeRecord(
        QByteArray(HistoryJournalFormat::kSignature, sizeof(HistoryJournalFormat::kSignature)));
    writeRecord(HistoryJournalFormat::frame(
        RecordKind::Start, HistoryJournalFormat::startBody(snapshot.canvas, snapshot.base)));
    auto writeStep = [this](const Entry &entry) -> Written {
        const QByteArray record = HistoryJournalFormat::frame(
            RecordKind::Push, HistoryJournalFormat::pushBody(entry.serial, entry.step.get()));
        return { entry.serial, writeRecord(record), record.size() };
    };
    for (const Entry &entry : snapshot.undo)
        m_writtenUndo.push_back(writeStep(entry));
    // Redo steps are written nearest first, as they were made, while inserting at the front keeps
    // the list's order equal to the snapshot's. For undo [1, 2] and redo [4, 3] the file gets Push
    // 1, 2, 3, 4 and then two Undo records, which lead back to state 2.
    for (auto it = snapshot.redo.rbegin(); it != snapshot.redo.rend(); ++it)
        m_writtenRedo.insert(m_writtenRedo.begin(), writeStep(*it));
    for (size_t i = 0; i < snapshot.redo.size(); ++i)
        writeRecord(HistoryJournalFormat::frame(RecordKind::Undo, {}));
    writeRecord(HistoryJournalFormat::frame(
        RecordKind::Clean, HistoryJournalFormat::cleanBody(snapshot.clean)));
    m_writtenBase = snapshot.base;
    m_writtenCanvas = snapshot.canvas;
    m_writtenClean = snapshot.clean;
    m_writeNs += timer.nsecsElapsed();
}

bool HistoryJournal::copyStateIsLive() const
{
    if (m_copyRecord.isEmpty())
        return false;
    auto named = [this](const Written &written) { return written.serial == m_copyState; };
    // The copy's state can be reached if it is the base or belongs to a step on either stack.
    // Otherwise a compacted file would name a state it no longer holds.
    return m_copyState == m_writtenBase
        || std::any_of(m_writtenUndo.cbegin(), m_writtenUndo.cend(), named)
        || std::any_of(m_writtenRedo.cbegin(), m_writtenRedo.cend(), named);
}

// Undone branches, dropped steps and earlier documents stay in an appended file: once they
// outweigh the live steps, the live steps' records are copied, as they are, into a new
// file that replaces the old one whole, so a kill during the copy leaves the old one.
void HistoryJournal::compactIfWorthIt()
{
    if (!m_file.isOpen())
        return;
    qint64 live = 0;
    for (const auto *stack : { &m_writtenUndo, &m_writtenRedo }) {
        for (const Written &written : *stack)
            live += written.length;
    }
    // With 100 MiB of live records and the default slack of 64 MiB, the file is rewritten only
    // once it passes 264 MiB.
    if (m_file.size() <= 2 * live + m_slack || !copyStateIsLive())
        return;
    QFile old(m_path);
    QSaveFile fresh(m_path);
    if (!old.open(QIODevice::ReadOnly) || !fresh.open(QIODevice::WriteOnly))
        return;
    fresh.write(HistoryJournalFormat::kSignature, sizeof(HistoryJournalFormat::kSignature));
    fresh.write(HistoryJournalFormat::frame(
        RecordKind::Start, HistoryJournalFormat::startBody(m_writtenCanvas, m_writtenBase)));
    std::vector<Written> undo, redo;
    auto copyRecord = [&](const Written &written) -> Written {
        const qint64 at = fresh.pos();
        old.seek(written.offset);
        fresh.write(old.read(written.length));
        return { written.serial, at, written.length };
    };
    for (const Written &written : m_writtenUndo)
        undo.push_back(copyRecord(written));
    for (auto it = m_writtenRedo.rbegin(); it != m_writtenRedo.rend(); ++it)
        redo.insert(redo.begin(), copyRecord(*it));
    for (size_t i = 0; i < redo.size(); ++i)
        fresh.write(HistoryJournalFormat::frame(RecordKind::Undo, {}));
    fresh.write(HistoryJournalFormat::frame(
        RecordKind::Clean, HistoryJournalFormat::cleanBody(m_writtenClean)));
    fresh.write(m_copyRecord);
    old.close();
    m_file.close();
    const bool replaced = fresh.commit();
    // Reopened whether or not the replacement worked. Append mode continues at the end of
    // whichever file is now there, so writeRecord() gets true offsets from pos().
    m_file.setFileName(m_path);
    if (!m_file.open(QIODevice::WriteOnly | QIODevice::Append))
        return;
    m_file.setPermissions(kOwnerOnlyFile);
    // The new offsets hold only in the new file. If the commit failed, the old file and the old
    // lists still belong together.
    if (replaced) {
        m_writtenUndo = std::move(undo);
        m_writtenRedo = std::move(redo);
        ++m_compactions;
    }
}

qint64 HistoryJournal::writeRecord(const QByteArray &record)
{
    if (!m_file.isOpen())
        return -1;
    const qint64 offset = m_file.pos();
    // Handed to the system at once: a kill loses only what it interrupts.
    if (m_file.write(record) == record.size() && m_file.flush()) {
        m_bytesWritten += record.size();
        return offset;
    }
    // A full disk: the journal ends at its last whole record rather than go on past a hole.
    m_file.close();
    // With the file closed, every later record is refused as well, until startFile() opens a fresh
    // one.
    return -1;
}
