#pragma once

#include "document/CanvasDocument.h"
#include "document/TileBackup.h"

#include <QHash>
#include <QImage>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

class StateDelta;
struct HistoryStepData;
struct SelectionChange;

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
    // Approximate heap bytes the command keeps, weighed against the history's memory budget.
    // Commands that cannot tell report nothing.
    virtual qint64 byteCost() const;
    // What the step holds, as values the history journal can write; false for a step that
    // cannot say (arbitrary callables), which the journal then cannot carry past.
    virtual bool describe(HistoryStepData *data) const;
};

// Runs two arbitrary callables, for edits that reach beyond the document (e.g. a selection).
// Whatever the callables capture counts against the history's budget only as keptBytes
// says, so a caller that captures pixels must pass their size.
class FunctionalCommand final : public Command
{
public:
    FunctionalCommand(
        QString name, std::function<void()> undo, std::function<void()> redo, qint64 keptBytes = 0);

    QString name() const override;
    void undo() override;
    void redo() override;
    qint64 byteCost() const override;

private:
    QString m_name;
    std::function<void()> m_undo;
    std::function<void()> m_redo;
    qint64 m_keptBytes = 0;
};

// Restores the whole document before or after an edit. It is handed both states whole; once
// first applied it keeps only the tiles that differ between them and rebuilds each state
// from the document, which holds the neighbouring state as long as undo and redo run in
// history order. So a stroke costs the area it touched, not the layers it touched.
class DocumentSnapshotCommand final : public Command
{
public:
    DocumentSnapshotCommand(
        QString name, CanvasDocument *document, DocumentState before, DocumentState after);
    ~DocumentSnapshotCommand() override;

    // An edit of some tiles of one layer that the document already shows, recorded from
    // those tiles alone, without reading the rest of the layer: `before` is the state the
    // edit began from with the edited layer's image left null, `changed` the tiles of the
    // layer at `layerIndex` that now differ, with their earlier pixels; `wasTransparent`
    // that the layer was fully transparent before. Null when the document differs from
    // `before` in more than that layer; the caller then hands over both states whole.
    static std::unique_ptr<DocumentSnapshotCommand> fromChangedTiles(QString name,
        CanvasDocument *document, const DocumentState &before, int layerIndex,
        std::vector<TileChange> changed, bool wasTransparent = false);

    // The document already holds the after-state, its composite current (every change went
    // through the rectangle it touched): the first redo may leave it as it is.
    void setAlreadyApplied();
    // The after-state differs from the document's present pixels only in these areas (the
    // before-state being what the document holds): the first redo declares them, so the
    // composites redo only those areas.
    void setChangedAreas(QList<LayerArea> areas);
    // A step read back from the history journal, already compacted; `showingAfter` says
    // whether the document now shows its after-state (Command_journal.cpp).
    static std::unique_ptr<DocumentSnapshotCommand> fromDescription(
        const HistoryStepData &data, CanvasDocument *document, bool showingAfter);

    QString name() const override;
    bool isNoOp() const override;
    void undo() override;
    void redo() override;
    qint64 byteCost() const override;
    bool describe(HistoryStepData *data) const override;

private:
    void compact();
    void restoreAfter();
    void applyDelta(const StateDelta &delta);

    QString m_name;
    CanvasDocument *m_document = nullptr;
    DocumentState m_before;
    DocumentState m_after;
    std::unique_ptr<StateDelta> m_undoDelta;
    std::unique_ptr<StateDelta> m_redoDelta;
    // The whole images of the layers the undo delta supplies: layers the edit removed or
    // replaced in large part.
    QHash<QString, QImage> m_kept;
    bool m_noOp = false; // answered from the whole states before they were released
    bool m_showingAfter = false;
    bool m_alreadyApplied = false;
    QList<LayerArea> m_changedAreas;
};

// A document edit that also carries state the document does not hold (the selection): the
// pixels are kept as tile deltas by a DocumentSnapshotCommand, the rest by the callables,
// which run after the document has been restored.
class DocumentEditCommand final : public Command
{
public:
    DocumentEditCommand(std::unique_ptr<DocumentSnapshotCommand> edit,
        std::function<void()> afterUndo, std::function<void()> afterRedo, qint64 keptBytes = 0);
    ~DocumentEditCommand() override;

    // The selection the callables put back, as values the journal can write.
    void setSelectionChange(const SelectionChange &change);

    QString name() const override;
    void undo() override;
    void redo() override;
    qint64 byteCost() const override;
    bool describe(HistoryStepData *data) const override;

private:
    std::unique_ptr<DocumentSnapshotCommand> m_edit;
    std::function<void()> m_afterUndo;
    std::function<void()> m_afterRedo;
    qint64 m_keptBytes = 0;
    std::unique_ptr<SelectionChange> m_selection;
};
