#pragma once

#include <QObject>
#include <QStringList>

#include <memory>
#include <vector>

class Command;

// The one linear undo/redo history of a document. Its depth is bounded by memory only: when
// the commands hold more than the budget, the oldest undo steps are dropped (never the newest),
// so a long session cannot exhaust memory.
class CommandManager final : public QObject
{
    Q_OBJECT

public:
    explicit CommandManager(QObject *parent = nullptr);
    ~CommandManager() override;

    // Applies the command and records it; a null command or one that changes nothing is dropped.
    void execute(std::unique_ptr<Command> command);
    void undo();
    void redo();
    void clear();

    bool canUndo() const;
    bool canRedo() const;
    // Names on the undo stack, oldest first.
    QStringList undoHistory() const;

    // Bytes the history may hold; set from the environment when the manager is made.
    qint64 memoryBudget() const;
    // Approximate bytes held by the commands on both stacks.
    qint64 historyBytes() const;

signals:
    void stackChanged();
    void commandApplied(const QString &name);

private:
    void dropOldestOverBudget();

    std::vector<std::unique_ptr<Command>> m_undoStack;
    std::vector<std::unique_ptr<Command>> m_redoStack;
    qint64 m_memoryBudget = 0;
};
