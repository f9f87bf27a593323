/*
 * Turns history steps into plain data and back: a snapshot step copies out its two deltas and kept
 * images, and fromDescription puts them into a new command. An edit step adds its selection change
 * to what its inner edit describes.
 */
#include "commands/Command.h"

#include "commands/HistoryStep.h"
#include "commands/StateDelta.h"

bool Command::describe(HistoryStepData *) const
{
    return false;
}

// Only a step that has been applied once holds its deltas; before that it holds whole states.
bool DocumentSnapshotCommand::describe(HistoryStepData *data) const
{
    if (!m_undoDelta || !m_redoDelta || !data)
        return false;
    data->name = m_name;
    data->undo = *m_undoDelta;
    data->redo = *m_redoDelta;
    data->kept = m_kept;
    data->hasSelection = false;
    return true;
}

std::unique_ptr<DocumentSnapshotCommand> DocumentSnapshotCommand::fromDescription(
    const HistoryStepData &data, CanvasDocument *document, bool showingAfter)
{
    auto command = std::make_unique<DocumentSnapshotCommand>(
        data.name, document, DocumentState(), DocumentState());
    command->m_undoDelta = std::make_unique<StateDelta>(data.undo);
    command->m_redoDelta = std::make_unique<StateDelta>(data.redo);
    command->m_kept = data.kept;
    command->m_showingAfter = showingAfter;
    return command;
}

void DocumentEditCommand::setSelectionChange(const SelectionChange &change)
{
    m_selection = std::make_unique<SelectionChange>(change);
}

bool DocumentEditCommand::describe(HistoryStepData *data) const
{
    // Without a selection change the step refuses before `data` is touched. The selection fields
    // are set after the inner call because a snapshot's describe writes false to hasSelection.
    if (!m_selection || !m_edit->describe(data))
        return false;
    data->hasSelection = true;
    data->selection = *m_selection;
    return true;
}
