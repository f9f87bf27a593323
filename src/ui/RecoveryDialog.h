#pragma once

#include "io/RecoveryStore.h"

#include <QDialog>
#include <QList>

#include <optional>

class QListWidget;
class QPushButton;

// Offers the recovery copies of programs that ended without saving: each with its thumbnail,
// name, original path and time. Recover picks one to open, Discard deletes the selected copy,
// Later keeps them all for the next start.
class RecoveryDialog final : public QDialog
{
    Q_OBJECT

public:
    RecoveryDialog(
        RecoveryStore *store, const QList<RecoveryEntry> &entries, QWidget *parent = nullptr);

    // The copy to recover once the dialog was accepted.
    std::optional<RecoveryEntry> chosenEntry() const { return m_chosen; }
    static QString itemText(const RecoveryEntry &entry);

private:
    void fillList();
    int selectedIndex() const;
    void updateButtons();
    void recoverSelected();
    void discardSelected();

    RecoveryStore *m_store = nullptr;
    QList<RecoveryEntry> m_entries;
    std::optional<RecoveryEntry> m_chosen;
    QListWidget *m_list = nullptr;
    QPushButton *m_recoverButton = nullptr;
    QPushButton *m_discardButton = nullptr;
};
