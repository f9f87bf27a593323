/*
 * Keeps two stacks of commands: execute applies a command and pushes it on the undo stack, while
 * undo and redo run the top step and carry it to the other stack. The undo depth serves as the
 * position in the history, and the document's modified flag comes from comparing it with the clean
 * position. Byte costs are summed as steps are pushed and popped, so the budget check after an
 * execute need not measure the whole history again.
 */
#include "commands/CommandManager.h"

#include "commands/Command.h"
#include "commands/HistoryBudget.h"

#include <iterator>
#include <utility>

CommandManager::CommandManager(QObject *parent)
    : QObject(parent)
    , m_memoryBudget(historyMemoryBudget())
{
}

CommandManager::~CommandManager() = default;

void CommandManager::setDocument(CanvasDocument *document)
{
    m_document = document;
    m_cleanPosition = m_document && m_document->isModified() ? -1 : position();
}

bool CommandManager::execute(std::unique_ptr<Command> command)
{
    if (!command || command->isNoOp()) {
        syncModified();
        return false;
    }
    const QString name = command->name();
    command->redo();
    // Kept because the clean position may change twice, just below and in dropOldestOverBudget;
    // the observer then hears one net change. With three undo steps, two redo steps and a clean
    // position of 5, it becomes -1, while a clean position of 3 survives the push.
    const qint64 cleanBefore = m_cleanPosition;
    // A clean state in the redo branch is abandoned with it.
    if (m_cleanPosition > position())
        m_cleanPosition = -1;
    push(m_undoStack, std::move(command));
    // Emptied before the budget is checked, so redo steps that are going away cannot push undo
    // steps out.
    clearStack(m_redoStack);
    if (m_observer)
        m_observer->stepPushed(*m_undoStack.back().command);
    dropOldestOverBudget();
    noteClean(cleanBefore);
    syncModified();
    emit commandApplied(name);
    emit stackChanged();
    return true;
}

bool CommandManager::recordEdit(const QString &name, DocumentState before)
{
    if (!m_document)
        return false;
    auto command = std::make_unique<DocumentSnapshotCommand>(
        name, m_document, std::move(before), m_document->snapshot());
    // Set before execute, which calls redo() at once on a document that already shows the edit.
    command->setAlreadyApplied();
    return execute(std::move(command));
}

void CommandManager::syncModified()
{
    if (!m_document)
        return;
    // Only a change of the flag is written: marking a document modified drops its composite,
    // which a stroke has just kept current tile by tile.
    const bool modified = !isClean();
    if (m_document->isModified() != modified)
        m_document->setModified(modified);
}

void CommandManager::undo()
{
    if (m_undoStack.empty())
        return;
    std::unique_ptr<Command> command = pop(m_undoStack);
    const QString text = QStringLiteral("Undo: %1").arg(command->name());
    command->undo();
    // The budget is not enforced on this path, nor in redo(): a step that grew here stays until
    // the next execute checks the total.
    push(m_redoStack, std::move(command));
    if (m_observer)
        m_observer->stepUndone();
    syncModified();
    emit commandApplied(text);
    emit stackChanged();
}

void CommandManager::redo()
{
    if (m_redoStack.empty())
        return;
    std::unique_ptr<Command> command = pop(m_redoStack);
    const QString text = QStringLiteral("Redo: %1").arg(command->name());
    command->redo();
    push(m_undoStack, std::move(command));
    if (m_observer)
        m_observer->stepRedone();
    syncModified();
    emit commandApplied(text);
    emit stackChanged();
}

void CommandManager::clear()
{
    clearStack(m_undoStack);
    clearStack(m_redoStack);
    // The modified flag is read here, not written: an unmodified document sits at depth 0 of the
    // emptied history, and a modified one matches no depth. The observer is told even if the value
    // did not change.
    m_cleanPosition = m_document && m_document->isModified() ? -1 : 0;
    if (m_observer) {
        m_observer->historyCleared();
        m_observer->cleanPositionChanged(m_cleanPosition);
    }
    emit stackChanged();
}

void CommandManager::setClean()
{
    const qint64 before = m_cleanPosition;
    m_cleanPosition = position();
    noteClean(before);
    syncModified();
}

void CommandManager::resetClean()
{
    const qint64 before = m_cleanPosition;
    m_cleanPosition = -1;
    noteClean(before);
    syncModified();
}

void CommandManager::noteClean(qint64 before)
{
    if (m_observer && m_cleanPosition != before)
        m_observer->cleanPositionChanged(m_cleanPosition);
}

void CommandManager::setObserver(HistoryObserver *observer)
{
    m_observer = observer;
}

void CommandManager::restoreHistory(std::vector<std::unique_ptr<Command>> undo,
    std::vector<std::unique_ptr<Command>> redo, qint64 cleanPosition)
{
    clearStack(m_undoStack);
    clearStack(m_redoStack);
    for (auto &command : undo) {
        if (command)
            push(m_undoStack, std::move(command));
    }
    for (auto &command : redo) {
        if (command)
            push(m_redoStack, std::move(command));
    }
    // Counted after null entries were skipped. With three undo and two redo steps, 0 to 5 are
    // accepted, 4 meaning one redo away; anything else becomes -1. The observer is not called for
    // a restore.
    const qint64 depth = position();
    m_cleanPosition = cleanPosition >= 0 && cleanPosition <= depth + qint64(m_redoStack.size())
        ? cleanPosition
        : -1;
    syncModified();
    emit stackChanged();
}

bool CommandManager::isClean() const
{
    return m_cleanPosition == position();
}

bool CommandManager::canUndo() const
{
    return !m_undoStack.empty();
}

bool CommandManager::canRedo() const
{
    return !m_redoStack.empty();
}

QStringList CommandManager::undoHistory() const
{
    QStringList names;
    names.reserve(static_cast<qsizetype>(m_undoStack.size()));
    for (const Step &step : m_undoStack)
        names.append(step.command->name());
    return names;
}

qint64 CommandManager::position() const
{
    return qint64(m_undoStack.size());
}

qint64 CommandManager::memoryBudget() const
{
    return m_memoryBudget;
}

qint64 CommandManager::historyBytes() const
{
    return m_heldBytes;
}

// A step's cost is taken again whenever it moves, as undo or redo may change what it holds.
void CommandManager::push(std::vector<Step> &stack, std::unique_ptr<Command> command)
{
    const qint64 bytes = command->byteCost();
    m_heldBytes += bytes;
    stack.push_back({ std::move(command), bytes });
}

std::unique_ptr<Command> CommandManager::pop(std::vector<Step> &stack)
{
    Step step = std::move(stack.back());
    stack.pop_back();
    // The recorded figure is subtracted, not a fresh byteCost(): the command may have changed
    // since the push, and the sum would drift.
    m_heldBytes -= step.bytes;
    return std::move(step.command);
}

void CommandManager::clearStack(std::vector<Step> &stack)
{
    for (const Step &step : stack)
        m_heldBytes -= step.bytes;
    stack.clear();
}

// Runs right after an execute, when the redo stack is empty. Dropping from the bottom keeps
// every remaining step undoable: each rebuilds its state from the one above it.
void CommandManager::dropOldestOverBudget()
{
    // Needs at least one step, which execute has just pushed; the newest is kept even if it alone
    // exceeds the budget. With a budget of 100 and steps of 60, 50 and 40, dropping the 60 leaves
    // 90 and the loop stops. A clean position of 2 then becomes 1, and 0 becomes -1.
    auto keep = m_undoStack.begin();
    while (m_heldBytes > m_memoryBudget && std::next(keep) < m_undoStack.end()) {
        m_heldBytes -= keep->bytes;
        ++keep;
    }
    const qint64 dropped = qint64(keep - m_undoStack.begin());
    m_undoStack.erase(m_undoStack.begin(), keep);
    if (m_observer && dropped > 0)
        m_observer->oldestDropped(int(dropped));
    // Positions count from the oldest step kept; a clean state among the dropped is gone.
    m_cleanPosition = m_cleanPosition >= dropped ? m_cleanPosition - dropped : -1;
}
