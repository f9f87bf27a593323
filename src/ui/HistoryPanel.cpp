/*
 * Refills the list from the command manager on each refresh() and selects the last row, if any.
 */
#include "ui/HistoryPanel.h"

#include "commands/CommandManager.h"

HistoryPanel::HistoryPanel(const CommandManager *history, QWidget *parent)
    : QListWidget(parent)
    , m_history(history)
{
}

void HistoryPanel::refresh()
{
    clear();
    addItems(m_history->undoHistory());
    if (count() > 0)
        setCurrentRow(count() - 1);
}
