#include "io/HistoryJournal.h"

#include "commands/Command.h"
#include "document/CanvasDocument.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>

#include <utility>

#ifdef Q_OS_LINUX
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif
#ifdef Q_OS_WIN
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#endif

using HistoryJournalFormat::RecordKind;

namespace {

const QString kJournalSuffix = QStringLiteral(".qlj");
const QFileDevice::Permissions kOwnerOnlyFile = QFileDevice::ReadOwner | QFileDevice::WriteOwner;

// Encoding a merged layer keeps a core busy for a tenth of a second; the pen's thread must
// not share it on equal terms. Only the journal's own worker is lowered.
void lowerThisThreadsPriority()
{
    thread_local bool lowered = false;
    if (lowered)
        return;
    lowered = true;
#if defined(Q_OS_LINUX)
    constexpr int kJournalNice = 10;
    setpriority(PRIO_PROCESS, id_t(syscall(SYS_gettid)), kJournalNice);
#elif defined(Q_OS_WIN)
    SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_BELOW_NORMAL);
#endif
}

} // namespace

HistoryJournal::HistoryJournal(QString path, const CanvasDocument *document)
    : m_path(std::move(path))
    , m_document(document)
{
    // One worker: records reach the file in the order the history made them.
    m_pool.setMaxThreadCount(1);
    m_pool.setExpiryTimeout(-1);
}

HistoryJournal::~HistoryJournal()
{
    m_pool.waitForDone();
}

QString HistoryJournal::pathBeside(const QString &copyPath)
{
    const QFileInfo copy(copyPath);
    return QDir(copy.path()).filePath(copy.completeBaseName() + kJournalSuffix);
}

quint64 HistoryJournal::stateSerial() const
{
    return m_undo.empty() ? m_base : m_undo.back().serial;
}

QSize HistoryJournal::canvasSize() const
{
    return m_document ? m_document->size() : QSize();
}

void HistoryJournal::enqueue(std::function<void()> work)
{
    m_pool.start([work = std::move(work)] {
        lowerThisThreadsPriority();
        work();
    });
}

void HistoryJournal::append(RecordKind kind, QByteArray body)
{
    if (!m_live)
        return;
    enqueue([this, kind, body = std::move(body)] {
        writeRecord(HistoryJournalFormat::frame(kind, body));
    });
}

void HistoryJournal::appendStep(const Entry &entry)
{
    if (!m_live)
        return;
    enqueue([this, entry] {
        QElapsedTimer timer;
        timer.start();
        const QByteArray body = HistoryJournalFormat::pushBody(entry.serial, entry.step.get());
        writeRecord(HistoryJournalFormat::frame(RecordKind::Push, body));
        m_writeNs += timer.nsecsElapsed();
    });
}

// The values are taken here, on the GUI thread, while the step is known to be whole: the
// budget may drop the step itself before the worker reaches it.
void HistoryJournal::stepPushed(const Command &command)
{
    auto data = std::make_shared<HistoryStepData>();
    Entry entry { m_nextSerial++, nullptr };
    if (command.describe(data.get()))
        entry.step = std::move(data);
    m_undo.push_back(entry);
    m_redo.clear();
    appendStep(entry);
}

void HistoryJournal::stepUndone()
{
    if (m_undo.empty())
        return;
    m_redo.push_back(std::move(m_undo.back()));
    m_undo.pop_back();
    append(RecordKind::Undo, {});
}

void HistoryJournal::stepRedone()
{
    if (m_redo.empty())
        return;
    m_undo.push_back(std::move(m_redo.back()));
    m_redo.pop_back();
    append(RecordKind::Redo, {});
}

void HistoryJournal::oldestDropped(int count)
{
    count = qMin(count, int(m_undo.size()));
    if (count <= 0)
        return;
    m_base = m_undo[size_t(count - 1)].serial;
    m_undo.erase(m_undo.begin(), m_undo.begin() + count);
    append(RecordKind::Drop, HistoryJournalFormat::dropBody(count));
}

void HistoryJournal::historyCleared()
{
    m_undo.clear();
    m_redo.clear();
    m_base = m_nextSerial++;
    // The new document may have another size: the records after this one are about it.
    append(RecordKind::Clear, HistoryJournalFormat::startBody(canvasSize(), m_base));
}

void HistoryJournal::cleanPositionChanged(qint64 position)
{
    m_clean = position;
    append(RecordKind::Clean, HistoryJournalFormat::cleanBody(position));
}

quint64 HistoryJournal::copyStarting()
{
    if (!m_live) {
        m_live = true;
        Snapshot snapshot { canvasSize(), m_base, m_undo, m_redo, m_clean };
        enqueue([this, snapshot = std::move(snapshot)] { startFile(snapshot); });
    }
    return stateSerial();
}

void HistoryJournal::copyWritten(quint64 state, const QString &copyPath)
{
    // Taken right away: the copy is this very file only until the next one replaces it.
    const HistoryJournalFormat::FileIdentity identity = HistoryJournalFormat::identityOf(copyPath);
    if (identity.size < 0)
        return;
    const QByteArray body = HistoryJournalFormat::copyBody(state, identity);
    enqueue([this, body] { writeRecord(HistoryJournalFormat::frame(RecordKind::Copy, body)); });
}

void HistoryJournal::removeFile()
{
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
    if (!m_file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return;
    // The journal holds the artist's pixels like the copy does: nobody else may read it.
    m_file.setPermissions(kOwnerOnlyFile);
    writeRecord(
        QByteArray(HistoryJournalFormat::kSignature, sizeof(HistoryJournalFormat::kSignature)));
    writeRecord(HistoryJournalFormat::frame(
        RecordKind::Start, HistoryJournalFormat::startBody(snapshot.canvas, snapshot.base)));
    for (const Entry &entry : snapshot.undo) {
        writeRecord(HistoryJournalFormat::frame(
            RecordKind::Push, HistoryJournalFormat::pushBody(entry.serial, entry.step.get())));
    }
    for (auto it = snapshot.redo.rbegin(); it != snapshot.redo.rend(); ++it) {
        writeRecord(HistoryJournalFormat::frame(
            RecordKind::Push, HistoryJournalFormat::pushBody(it->serial, it->step.get())));
    }
    for (size_t i = 0; i < snapshot.redo.size(); ++i)
        writeRecord(HistoryJournalFormat::frame(RecordKind::Undo, {}));
    writeRecord(HistoryJournalFormat::frame(
        RecordKind::Clean, HistoryJournalFormat::cleanBody(snapshot.clean)));
    m_writeNs += timer.nsecsElapsed();
}

void HistoryJournal::writeRecord(const QByteArray &record)
{
    if (!m_file.isOpen())
        return;
    // Handed to the system at once: a kill loses only what it interrupts.
    if (m_file.write(record) == record.size() && m_file.flush()) {
        m_bytesWritten += record.size();
        return;
    }
    // A full disk: the journal ends at its last whole record rather than go on past a hole.
    m_file.close();
}
