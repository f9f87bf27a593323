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
    // A clean state in the redo branch is abandoned with it.
    if (m_cleanPosition > position())
        m_cleanPosition = -1;
    m_undoStack.push_back(std::move(command));
    m_redoStack.clear();
    dropOldestOverBudget();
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
    std::unique_ptr<Command> command = std::move(m_undoStack.back());
    m_undoStack.pop_back();
    const QString text = QStringLiteral("Undo: %1").arg(command->name());
    command->undo();
    m_redoStack.push_back(std::move(command));
    syncModified();
    emit commandApplied(text);
    emit stackChanged();
}

void CommandManager::redo()
{
    if (m_redoStack.empty())
        return;
    std::unique_ptr<Command> command = std::move(m_redoStack.back());
    m_redoStack.pop_back();
    const QString text = QStringLiteral("Redo: %1").arg(command->name());
    command->redo();
    m_undoStack.push_back(std::move(command));
    syncModified();
    emit commandApplied(text);
    emit stackChanged();
}

void CommandManager::clear()
{
    m_undoStack.clear();
    m_redoStack.clear();
    m_cleanPosition = m_document && m_document->isModified() ? -1 : 0;
    emit stackChanged();
}

void CommandManager::setClean()
{
    m_cleanPosition = position();
    syncModified();
}

void CommandManager::resetClean()
{
    m_cleanPosition = -1;
    syncModified();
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
    for (const auto &command : m_undoStack)
        names.append(command->name());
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
    qint64 bytes = 0;
    for (const auto &command : m_undoStack)
        bytes += command->byteCost();
    for (const auto &command : m_redoStack)
        bytes += command->byteCost();
    return bytes;
}

// Runs right after an execute, when the redo stack is empty. Dropping from the bottom keeps
// every remaining step undoable: each rebuilds its state from the one above it.
void CommandManager::dropOldestOverBudget()
{
    qint64 bytes = historyBytes();
    auto keep = m_undoStack.begin();
    while (bytes > m_memoryBudget && std::next(keep) < m_undoStack.end()) {
        bytes -= (*keep)->byteCost();
        ++keep;
    }
    const qint64 dropped = qint64(keep - m_undoStack.begin());
    m_undoStack.erase(m_undoStack.begin(), keep);
    // Positions count from the oldest step kept; a clean state among the dropped is gone.
    m_cleanPosition = m_cleanPosition >= dropped ? m_cleanPosition - dropped : -1;
}
