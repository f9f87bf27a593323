#pragma once

#include <QObject>
#include <QStringList>

#include <memory>
#include <vector>

class Command;

// The one linear undo/redo history of a document. There is no depth limit: the history
// grows until it is cleared.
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

signals:
    void stackChanged();
    void commandApplied(const QString &name);

private:
    std::vector<std::unique_ptr<Command>> m_undoStack;
    std::vector<std::unique_ptr<Command>> m_redoStack;
};
