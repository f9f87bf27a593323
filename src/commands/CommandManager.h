#pragma once

#include "document/CanvasDocument.h"

#include <QObject>
#include <QStringList>

#include <memory>
#include <vector>

class Command;

// Hears every change of the history's stacks, for a journal of the history kept on disk. A
// plain interface rather than signals: it is called synchronously, right after each change.
class HistoryObserver
{
public:
    virtual ~HistoryObserver() = default;
    // `command` is the step now on top of the undo stack; the redo stack was emptied.
    virtual void stepPushed(const Command &command) = 0;
    virtual void stepUndone() = 0;
    virtual void stepRedone() = 0;
    virtual void oldestDropped(int count) = 0;
    virtual void historyCleared() = 0;
    // The undo depth at which the document matches its file changed; -1 when none does.
    virtual void cleanPositionChanged(qint64 position) = 0;
};

// The one linear undo/redo history of a document, and the one door every undoable edit goes
// through. Its depth is bounded by memory only: when the commands hold more than the budget,
// the oldest undo steps are dropped (never the newest), so a long session cannot exhaust
// memory.
//
// A history given its document keeps the document's modified flag, the way a clean state
// does in an undo stack: the flag is true exactly when the history stands anywhere but at the
// state that was last loaded or saved, so undo and redo bring it back without anyone's help.
class CommandManager final : public QObject
{
    Q_OBJECT

public:
    explicit CommandManager(QObject *parent = nullptr);
    ~CommandManager() override;

    // The document whose modified flag this history keeps; its state now is the clean one
    // unless it is already modified.
    void setDocument(CanvasDocument *document);

    // Applies the command and records it; returns whether it was recorded. A null command or
    // one that changes nothing is dropped, and the modified flag goes back to what the
    // history says, so a refused step leaves no trace.
    bool execute(std::unique_ptr<Command> command);
    // Records as one step an edit the document already shows, made since `before`.
    bool recordEdit(const QString &name, DocumentState before);
    // For an edit that ended without a step (a click, a drag released where it began): the
    // modified flag goes back to what the history says.
    void syncModified();
    void undo();
    void redo();
    // Drops every step; the document as it is now becomes the clean state, unless it is
    // already modified (an image opened as a document, a recovered copy).
    void clear();

    // The document now matches its file: this position is the clean state.
    void setClean();
    // No position matches a file any more: the document stays modified until it is saved.
    void resetClean();
    bool isClean() const;

    bool canUndo() const;
    bool canRedo() const;
    // Names on the undo stack, oldest first.
    QStringList undoHistory() const;

    // One observer at most; null stops the calls.
    void setObserver(HistoryObserver *observer);
    // Replaces both stacks with steps rebuilt from a journal, the document already showing
    // the state between them; `redo` lists the next step to redo last. The modified flag
    // follows `cleanPosition` (an undo depth, -1 for none).
    void restoreHistory(std::vector<std::unique_ptr<Command>> undo,
        std::vector<std::unique_ptr<Command>> redo, qint64 cleanPosition);
    qint64 cleanPosition() const { return m_cleanPosition; }

    // Bytes the history may hold; set from the environment when the manager is made.
    qint64 memoryBudget() const;
    // Approximate bytes held by the commands on both stacks.
    qint64 historyBytes() const;

signals:
    void stackChanged();
    void commandApplied(const QString &name);

private:
    qint64 position() const;
    void dropOldestOverBudget();

    // A step with the bytes it held when it last took its place on a stack: summing every
    // step's cost afresh on each edit grew with the length of the history.
    struct Step
    {
        std::unique_ptr<Command> command;
        qint64 bytes = 0;
    };
    void push(std::vector<Step> &stack, std::unique_ptr<Command> command);
    std::unique_ptr<Command> pop(std::vector<Step> &stack);
    void clearStack(std::vector<Step> &stack);
    void noteClean(qint64 before);

    CanvasDocument *m_document = nullptr;
    std::vector<Step> m_undoStack;
    std::vector<Step> m_redoStack;
    qint64 m_memoryBudget = 0;
    qint64 m_heldBytes = 0; // the sum of the steps' bytes on both stacks
    // Undo-stack depth at which the document matches its file; -1 when none does.
    qint64 m_cleanPosition = 0;
    HistoryObserver *m_observer = nullptr;
};
