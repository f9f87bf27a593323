#pragma once

#include <QListWidget>

class CommandManager;

// The History dock: the undo history's command names, oldest first, the newest current.
class HistoryPanel final : public QListWidget
{
    Q_OBJECT

public:
    explicit HistoryPanel(const CommandManager *history, QWidget *parent = nullptr);

    void refresh();

private:
    const CommandManager *m_history = nullptr;
};
