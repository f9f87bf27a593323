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

void CommandManager::execute(std::unique_ptr<Command> command)
{
    if (!command || command->isNoOp())
        return;
    const QString name = command->name();
    command->redo();
    m_undoStack.push_back(std::move(command));
    // A new edit abandons the redo branch.
    m_redoStack.clear();
    dropOldestOverBudget();
    emit commandApplied(name);
    emit stackChanged();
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
    emit commandApplied(text);
    emit stackChanged();
}

void CommandManager::clear()
{
    m_undoStack.clear();
    m_redoStack.clear();
    emit stackChanged();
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
    m_undoStack.erase(m_undoStack.begin(), keep);
}
