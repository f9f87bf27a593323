/*
 * Rebuilds an editing history from journal bytes and accepts it only if it fits the recovery copy
 * at hand. The records are first replayed as moves over serial numbers, with step bodies left
 * undecoded as views into the journal. The copy's file identity then picks a serial, and from it
 * comes one line of steps leading to the copy and past it. Those steps are decoded within a memory
 * budget and tried against the copy's layers before the result is handed out. Restoring is a
 * separate, later call that turns the accepted steps into commands for the undo and redo stacks.
 */
#include "io/HistoryJournalReader.h"

#include "commands/Command.h"
#include "commands/CommandManager.h"
#include "document/CanvasDocument.h"
#include "document/FileChecks.h"
#include "document/MemoryProbe.h"
#include "io/ProjectSerializer.h"

#include <QDataStream>
#include <QFile>

#include <algorithm>
#include <map>
#include <optional>
#include <set>

using HistoryJournalFormat::FileIdentity;
using HistoryJournalFormat::RecordKind;

namespace {

QString damaged()
{
    return QStringLiteral("the history is damaged");
}

QString notThisCopy()
{
    return QStringLiteral("the history does not belong to this copy");
}

// The sides are checked before the area, and the area is multiplied in 64 bits, so a large width
// and height cannot overflow into a small product.
bool canvasAllowed(const QSize &size)
{
    return size.width() > 0 && size.height() > 0
        && size.width() <= ProjectSerializer::kMaxCanvasSide
        && size.height() <= ProjectSerializer::kMaxCanvasSide
        && qint64(size.width()) * size.height() <= ProjectSerializer::kMaxCanvasPixels;
}

struct PushedStep
{
    // The serial that was on top when this step was pushed. Following these links backwards leads
    // from a state on an abandoned branch to the line it grew from.
    quint64 parent = 0;
    // A view into the journal's bytes, not a copy: those bytes must stay in place until the last
    // step has been decoded.
    QByteArrayView body;
    QSize canvas;
    bool hasStep = false;
};

// The history as the records tell it, replayed the way the history itself moved.
struct Replay
{
    QSize canvas;
    // The state below the oldest step in `undo`. A drop moves it forward, and a clear replaces it.
    quint64 base = 0;
    std::vector<quint64> undo;
    std::vector<quint64> redo; // next to redo last
    // Kept as a serial and not as a depth, so it still names the same state after a drop shifts
    // the depths or another branch is chosen.
    std::optional<quint64> clean;
    // Entries stay here after an undo, a new branch, a drop or a clear, because the copy may hold
    // a state that is in neither stack any more.
    std::map<quint64, PushedStep> pushed;
    std::set<quint64> dropped;
    std::vector<std::pair<quint64, FileIdentity>> copies;
    bool started = false;

    quint64 top() const { return undo.empty() ? base : undo.back(); }

    // The state at undo depth `depth`, counted the way the history counts it.
    bool stateAt(qint64 depth, std::optional<quint64> *serial) const
    {
        // With `undo` {1, 2} and `redo` {4, 3}, depth 2 is state 2, depth 3 is redo[2 - 1] = 3 and
        // depth 4 is redo[2 - 2] = 4. A depth of 5, or one below -1 that got this far, has to be
        // refused by the caller's checks or by the last branch.
        const qint64 undoDepth = qint64(undo.size());
        if (depth == -1)
            *serial = std::nullopt;
        else if (depth == 0)
            *serial = base;
        else if (depth <= undoDepth)
            *serial = undo[size_t(depth - 1)];
        else if (depth <= undoDepth + qint64(redo.size()))
            *serial = redo[redo.size() - size_t(depth - undoDepth)];
        else
            return false;
        return true;
    }

    // Plays one record. Each case checks its input before it changes a member, and a false result
    // makes replayRecords give up the whole journal.
    bool apply(RecordKind kind, QByteArrayView body)
    {
        if (!started && kind != RecordKind::Start)
            return false;
        switch (kind) {
        case RecordKind::Start:
        case RecordKind::Clear: {
            if (kind == RecordKind::Start && started)
                return false;
            QSize size;
            quint64 serial = 0;
            // A serial names one state for the whole journal. If one were used twice, parent links
            // and the copy's serial could point to two different states.
            if (!HistoryJournalFormat::readStartBody(body, &size, &serial) || !canvasAllowed(size)
                || pushed.count(serial) || (started && serial == base))
                return false;
            started = true;
            canvas = size;
            base = serial;
            undo.clear();
            redo.clear();
            clean = std::nullopt;
            return true;
        }
        case RecordKind::Push: {
            quint64 serial = 0;
            bool hasStep = false;
            if (!HistoryJournalFormat::readPushHeader(body, &serial, &hasStep) || serial == base
                || pushed.count(serial))
                return false;
            // The parent is read from top() before the serial goes onto the stack; afterwards
            // top() would return the step itself.
            pushed[serial] = { top(), body, canvas, hasStep };
            undo.push_back(serial);
            // A push after an undo abandons the steps that could have been redone. They leave the
            // stack but can still be found through `pushed`.
            redo.clear();
            return true;
        }
        case RecordKind::Undo:
            if (undo.empty() || !body.isEmpty())
                return false;
            redo.push_back(undo.back());
            undo.pop_back();
            return true;
        case RecordKind::Redo:
            if (redo.empty() || !body.isEmpty())
                return false;
            undo.push_back(redo.back());
            redo.pop_back();
            return true;
        case RecordKind::Drop: {
            int count = 0;
            // A negative count turns into a huge unsigned number here and is refused along with
            // counts larger than the stack.
            if (!HistoryJournalFormat::readDropBody(body, &count) || size_t(count) > undo.size())
                return false;
            for (int i = 0; i < count; ++i)
                dropped.insert(undo[size_t(i)]);
            // The newest dropped state becomes the base, so this must be read before the erase.
            // Dropping 2 from {5, 6, 7} marks 5 and 6 as dropped, sets the base to 6 and leaves
            // {7}.
            base = undo[size_t(count - 1)];
            undo.erase(undo.begin(), undo.begin() + count);
            return true;
        }
        case RecordKind::Clean: {
            qint64 depth = 0;
            return HistoryJournalFormat::readCleanBody(body, &depth) && stateAt(depth, &clean);
        }
        case RecordKind::Copy: {
            quint64 serial = 0;
            FileIdentity identity;
            if (!HistoryJournalFormat::readCopyBody(body, &serial, &identity))
                return false;
            // The serial is taken unchecked here; chooseLine later refuses one that it cannot
            // trace.
            copies.emplace_back(serial, identity);
            return true;
        }
        }
        // The kind comes straight from a byte in the file, so a value outside the enumerators ends
        // up here.
        return false;
    }
};

// Reads every whole record; a record cut short at the end is where the journal ends.
bool replayRecords(QByteArrayView bytes, Replay *replay, QString *error)
{
    const qsizetype signature = qsizetype(sizeof(HistoryJournalFormat::kSignature));
    if (bytes.size() < signature
        || bytes.first(signature) != QByteArrayView(HistoryJournalFormat::kSignature, signature)) {
        // A kill before the signature was out leaves a file with nothing in it yet.
        if (QByteArrayView(HistoryJournalFormat::kSignature, signature).startsWith(bytes))
            return true;
        *error = QStringLiteral("this is not a history journal");
        return false;
    }
    qsizetype at = signature;
    while (bytes.size() - at >= HistoryJournalFormat::kFrameHeaderBytes) {
        const QByteArray head
            = bytes.sliced(at, HistoryJournalFormat::kFrameHeaderBytes).toByteArray();
        QDataStream in(head);
        in.setVersion(QDataStream::Qt_6_0);
        in.setByteOrder(QDataStream::LittleEndian);
        quint64 length = 0;
        quint32 sum = 0;
        in >> length >> sum;
        // A length of zero would leave no byte for the kind, which is read with front() below.
        if (length == 0 || length > HistoryJournalFormat::kMaxRecordBytes) {
            *error = damaged();
            return false;
        }
        const qsizetype contentAt = at + HistoryJournalFormat::kFrameHeaderBytes;
        // Compared as unsigned 64-bit before the length is narrowed, so the later sliced() calls
        // stay within the bytes.
        if (quint64(bytes.size() - contentAt) < length)
            break;
        const QByteArrayView content = bytes.sliced(contentAt, qsizetype(length));
        if (HistoryJournalFormat::checksum(content) != sum
            || !replay->apply(RecordKind(quint8(content.front())), content.sliced(1))) {
            *error = damaged();
            return false;
        }
        at = contentAt + qsizetype(length);
    }
    return true;
}

// The states from the oldest the history can reach up to the copy's and on to the last that
// can be redone; the copy's state is the one at `position`.
bool chooseLine(const Replay &replay, quint64 copyState, std::vector<quint64> *line, int *position)
{
    std::vector<quint64> present = replay.undo;
    // `redo` keeps its next step last, so it is appended in reverse to run from oldest to newest.
    present.insert(present.end(), replay.redo.rbegin(), replay.redo.rend());
    if (copyState == replay.base) {
        *line = present;
        *position = 0;
        return true;
    }
    const auto found = std::find(present.cbegin(), present.cend(), copyState);
    if (found != present.cend()) {
        *line = present;
        *position = int(found - present.cbegin()) + 1;
        return true;
    }
    // The copy holds a state the history has since left for another branch: its own steps
    // lead back to where that branch began.
    std::vector<quint64> branch;
    // Say the base is 0, steps 1 and 2 were pushed, 2 was undone and 3 pushed: `present` is {1,
    // 3}. For a copy at 2 the walk collects 2, meets 1 in `present`, and the line becomes {1, 2}
    // with position 2.
    quint64 serial = copyState;
    // After a drop the base is itself in `dropped`, so it has to end the walk before the test
    // below can refuse it. States older than the base do get refused.
    while (serial != replay.base) {
        const auto where = std::find(present.cbegin(), present.cend(), serial);
        if (where != present.cend()) {
            line->assign(present.cbegin(), where + 1);
            break;
        }
        const auto step = replay.pushed.find(serial);
        // A forged file can make the links go round: no real branch is longer than the file.
        if (step == replay.pushed.end() || replay.dropped.count(serial)
            || branch.size() > replay.pushed.size())
            return false;
        branch.push_back(serial);
        serial = step->second.parent;
    }
    // The branch began at the base itself, so no step of the present line belongs before it.
    if (serial == replay.base)
        line->clear();
    line->insert(line->end(), branch.rbegin(), branch.rend());
    *position = int(line->size());
    return true;
}

// Compares layer ids, their order and image sizes, not the pixels.
bool sameStructure(const QList<Layer> &a, const QList<Layer> &b)
{
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        if (a[i].id != b[i].id || a[i].image.size() != b[i].image.size())
            return false;
    }
    return true;
}

// Every step must take the copy, one state after the other, to states of the right size
// made from pixels that fit; a journal of another document fails here at its first step.
bool stepsApply(const RecoveredHistory &history, const DocumentState &copy)
{
    const int position = history.position;
    DocumentState state = copy;
    // Backwards from the copy to the oldest step. `fits` is asked before each `apply`, because the
    // step came from a file and may not match these layers.
    for (int k = position - 1; k >= 0; --k) {
        const HistoryStepData &step = *history.steps[size_t(k)];
        if (!step.undo.fits(state.layers, step.kept))
            return false;
        // Moved in: once the first step has made them its own, the layers are patched in place.
        DocumentState before = step.undo.apply(std::move(state.layers), nullptr, step.kept);
        if (!step.redo.fits(before.layers, {}))
            return false;
        // Only the step next to the copy can be compared with known layers: undone and redone, it
        // must give the copy's structure again.
        if (k == position - 1) {
            const DocumentState again = step.redo.apply(before.layers);
            if (!sameStructure(again.layers, copy.layers))
                return false;
        }
        state = std::move(before);
    }
    // The backward walk used up its state, so the forward walk over the redo steps starts afresh
    // from the copy.
    state = copy;
    for (size_t k = size_t(position); k < history.steps.size(); ++k) {
        const HistoryStepData &step = *history.steps[k];
        if (!step.redo.fits(state.layers, {}))
            return false;
        DocumentState after = step.redo.apply(std::move(state.layers));
        if (!step.undo.fits(after.layers, step.kept))
            return false;
        state = std::move(after);
    }
    return true;
}

// Half of what the machine can give, or the record limit when the probe reports nothing above
// zero.
qint64 readingLimit()
{
    const qint64 obtainable = MemoryProbe::obtainableBytes(MemoryProbe::currentFacts());
    return obtainable > 0 ? obtainable / 2 : qint64(HistoryJournalFormat::kMaxRecordBytes);
}

} // namespace

namespace HistoryJournalReader {

Outcome readBytes(QByteArrayView bytes, const FileIdentity &copyIdentity, const DocumentState &copy,
    RecoveredHistory *history, QString *error)
{
    *history = RecoveredHistory();
    Replay replay;
    if (!replayRecords(bytes, &replay, error))
        return Outcome::Refused;
    if (replay.pushed.empty())
        return Outcome::Empty;
    std::optional<quint64> copyState;
    // Newest record first, stopping at the first match. The size test keeps an identity with the
    // default size of -1 from matching a record that holds the same.
    for (auto it = replay.copies.crbegin(); it != replay.copies.crend() && !copyState; ++it) {
        if (copyIdentity.size >= 0 && it->second == copyIdentity)
            copyState = it->first;
    }
    std::vector<quint64> line;
    int position = 0;
    if (!copyState || copy.size != replay.canvas
        || !chooseLine(replay, *copyState, &line, &position)) {
        *error = notThisCopy();
        return Outcome::Refused;
    }
    // A step that could not be written cuts the history: nothing before it can be reached.
    size_t first = 0;
    size_t last = line.size();
    // With five steps, position 3 and no step data at indexes 1 and 4, `first` becomes 2 and
    // `last` 4. Steps 2 and 3 remain, and the position becomes 3 - 2 = 1.
    for (size_t i = 0; i < line.size(); ++i) {
        if (replay.pushed.at(line[i]).hasStep)
            continue;
        if (i < size_t(position))
            first = i + 1;
        else if (i < last)
            last = i;
    }
    qint64 budget = readingLimit();
    RecoveredHistory result;
    for (size_t i = first; i < last; ++i) {
        const PushedStep &pushed = replay.pushed.at(line[i]);
        if (pushed.canvas != copy.size) {
            *error = notThisCopy();
            return Outcome::Refused;
        }
        auto step = std::make_shared<HistoryStepData>();
        if (!HistoryJournalFormat::readPushStep(
                pushed.body, copy.size, budget, step.get(), error)) {
            // Makes the message read like the other reasons here, which start in lower case and
            // have no full stop.
            error->replace(0, 1, error->left(1).toLower());
            if (error->endsWith(QLatin1Char('.')))
                error->chop(1);
            return Outcome::Refused;
        }
        // Walking the steps holds one state's layers at a time; a forged layer count must
        // not make that walk ask for more than the machine has.
        const qint64 stateBytes = qint64(std::max(step->undo.layerCount(), step->redo.layerCount()))
            * copy.size.width() * copy.size.height() * 4;
        if (stateBytes > readingLimit()) {
            *error = QStringLiteral("a step of the history is larger than the memory available");
            return Outcome::Refused;
        }
        // What a step holds comes off the budget, so the next one is decoded against what is left
        // and the limit covers all steps together.
        budget -= step->undo.byteCost() + step->redo.byteCost();
        for (const QImage &image : std::as_const(step->kept))
            budget -= image.sizeInBytes();
        // Set before the step moves into the result, where it can only be reached as const.
        step->undo.setFilePath(copy.filePath);
        step->redo.setFilePath(copy.filePath);
        result.steps.push_back(std::move(step));
    }
    result.position = position - int(first);
    result.cleanPosition = -1;
    if (replay.clean) {
        // Position 0 is the state before the first step that was kept: the base, or the state
        // after the last step cut off. A clean state outside the kept range leaves -1.
        if (first == 0 ? *replay.clean == replay.base : *replay.clean == line[first - 1])
            result.cleanPosition = 0;
        for (size_t i = first; i < last; ++i) {
            if (line[i] == *replay.clean)
                result.cleanPosition = qint64(i - first) + 1;
        }
    }
    if (result.steps.empty())
        return Outcome::Empty;
    if (!stepsApply(result, copy)) {
        *error = QStringLiteral("a step of the history does not apply to this copy");
        return Outcome::Refused;
    }
    *history = std::move(result);
    return Outcome::Restored;
}

Outcome read(const QString &path, const QString &copyPath, const DocumentState &copy,
    RecoveredHistory *history, QString *error)
{
    *history = RecoveredHistory();
    if (!QFile::exists(path))
        return Outcome::Empty;
    QString reason;
    if (!FileChecks::checkRegularFile(path, &reason)) {
        *error = reason;
        return Outcome::Refused;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = file.errorString();
        return Outcome::Refused;
    }
    const qint64 size = file.size();
    // Answered before mapping, since a range of zero bytes cannot be mapped.
    if (size == 0)
        return Outcome::Empty;
    // Mapped, not read: a long session's journal need not fit in memory, only its steps.
    uchar *mapped = file.map(0, size);
    if (!mapped) {
        *error = QStringLiteral("the history cannot be read: %1").arg(file.errorString());
        return Outcome::Refused;
    }
    const Outcome outcome = readBytes(QByteArrayView(reinterpret_cast<const char *>(mapped), size),
        HistoryJournalFormat::identityOf(copyPath), copy, history, error);
    // The replay's views point into the mapping, so it is released only after readBytes has
    // returned.
    file.unmap(mapped);
    return outcome;
}

void restore(CommandManager &history, CanvasDocument &document, const RecoveredHistory &steps,
    const SelectFunction &select)
{
    auto build = [&](const HistoryStepData &step, bool showingAfter) -> std::unique_ptr<Command> {
        auto edit = DocumentSnapshotCommand::fromDescription(step, &document, showingAfter);
        if (!step.hasSelection)
            return edit;
        // Copied, like `select`, into the two functions below, which are called long after this
        // function and its arguments are gone.
        const SelectionChange change = step.selection;
        auto command = std::make_unique<DocumentEditCommand>(
            std::move(edit),
            [select, change] {
                // Calling an empty std::function would throw, so without one the selection is left
                // alone.
                if (select)
                    select(change.beforeRect, change.beforeOutline);
            },
            [select, change] {
                if (select)
                    select(change.afterRect, change.afterOutline);
            },
            (change.beforeOutline.size() + change.afterOutline.size()) * qint64(sizeof(QPointF)));
        command->setSelectionChange(change);
        return command;
    };
    std::vector<std::unique_ptr<Command>> undo;
    std::vector<std::unique_ptr<Command>> redo;
    for (int i = 0; i < steps.position; ++i)
        undo.push_back(build(*steps.steps[size_t(i)], true));
    // Runs from the end so that the next step to redo comes last. With five steps and position 3,
    // `undo` gets 0, 1, 2 and `redo` gets 4, 3.
    for (int i = int(steps.steps.size()) - 1; i >= steps.position; --i)
        redo.push_back(build(*steps.steps[size_t(i)], false));
    history.restoreHistory(std::move(undo), std::move(redo), steps.cleanPosition);
}

} // namespace HistoryJournalReader
