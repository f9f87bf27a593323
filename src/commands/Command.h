#pragma once

#include "document/CanvasDocument.h"

#include <QString>

#include <functional>

// One undoable edit. The command manager owns commands exclusively, so copying is forbidden.
class Command
{
public:
    Command() = default;
    virtual ~Command() = default;
    Command(const Command &) = delete;
    Command &operator=(const Command &) = delete;
    Command(Command &&) = delete;
    Command &operator=(Command &&) = delete;

    virtual QString name() const = 0;
    // A command that would change nothing is refused by the manager.
    virtual bool isNoOp() const;
    virtual void undo() = 0;
    // Applies the edit; also used for the first application.
    virtual void redo() = 0;
};

// Runs two arbitrary callables, for edits that reach beyond the document (e.g. a selection).
class FunctionalCommand final : public Command
{
public:
    FunctionalCommand(QString name, std::function<void()> undo, std::function<void()> redo);

    QString name() const override;
    void undo() override;
    void redo() override;

private:
    QString m_name;
    std::function<void()> m_undo;
    std::function<void()> m_redo;
};

// Holds the whole document before and after an edit. Layer images are implicitly shared,
// so unchanged layers cost nothing and a later write to the document detaches from them.
class DocumentSnapshotCommand final : public Command
{
public:
    DocumentSnapshotCommand(
        QString name, CanvasDocument *document, DocumentState before, DocumentState after);

    QString name() const override;
    bool isNoOp() const override;
    void undo() override;
    void redo() override;

private:
    QString m_name;
    CanvasDocument *m_document = nullptr;
    DocumentState m_before;
    DocumentState m_after;
};
