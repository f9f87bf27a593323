/*
 * Lets the user pick one of several recovery copies to open, or delete copies one at a time.
 * m_entries is the source for the list widget, and fillList rebuilds the rows in the same order,
 * so a row number serves directly as an index. Selection changes lead through updateButtons, and
 * the choice is stored in m_chosen before the dialog is accepted.
 */
#include "ui/RecoveryDialog.h"

#include <QDialogButtonBox>
#include <QDir>
#include <QLabel>
#include <QListWidget>
#include <QLocale>
#include <QPixmap>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

constexpr int kIconSide = 96;

} // namespace

RecoveryDialog::RecoveryDialog(
    RecoveryStore *store, const QList<RecoveryEntry> &entries, QWidget *parent)
    : QDialog(parent)
    , m_store(store)
    , m_entries(entries)
{
    setObjectName(QStringLiteral("RecoveryDialog"));
    setWindowTitle(QStringLiteral("Recover Unsaved Work"));
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("Quellora ended without saving these documents. "
                                                "Recover one, discard the copies you do not "
                                                "need, or keep them for later."),
        this));
    m_list = new QListWidget(this);
    m_list->setObjectName(QStringLiteral("recoveryList"));
    m_list->setIconSize(QSize(kIconSide, kIconSide));
    layout->addWidget(m_list);

    auto *buttons = new QDialogButtonBox(this);
    m_recoverButton = buttons->addButton(QStringLiteral("&Recover"), QDialogButtonBox::AcceptRole);
    m_discardButton
        = buttons->addButton(QStringLiteral("&Discard"), QDialogButtonBox::DestructiveRole);
    QPushButton *later = buttons->addButton(QStringLiteral("&Later"), QDialogButtonBox::RejectRole);
    m_recoverButton->setObjectName(QStringLiteral("recoverButton"));
    m_discardButton->setObjectName(QStringLiteral("discardButton"));
    later->setObjectName(QStringLiteral("laterButton"));
    layout->addWidget(buttons);

    // The button box would close the dialog on any role; each button decides for itself.
    connect(m_recoverButton, &QPushButton::clicked, this, &RecoveryDialog::recoverSelected);
    connect(m_discardButton, &QPushButton::clicked, this, &RecoveryDialog::discardSelected);
    connect(later, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_list, &QListWidget::currentRowChanged, this, &RecoveryDialog::updateButtons);
    fillList();
}

QString RecoveryDialog::itemText(const RecoveryEntry &entry)
{
    const QString where = entry.originalPath.isEmpty()
        ? RecoveryStore::untitledName()
        : QDir::toNativeSeparators(entry.originalPath);
    if (!entry.readable) {
        // One call with all arguments fills the placeholders in a single pass, so a %1 inside a
        // file name stays plain text.
        return QStringLiteral("%1\n%2\nThis recovery copy cannot be read: %3")
            .arg(entry.documentName, where, entry.problem);
    }
    return QStringLiteral("%1\n%2\nAutosaved %3")
        .arg(entry.documentName, where, QLocale().toString(entry.savedAt, QLocale::ShortFormat));
}

void RecoveryDialog::fillList()
{
    m_list->clear();
    for (const RecoveryEntry &entry : std::as_const(m_entries)) {
        auto *item = new QListWidgetItem(itemText(entry), m_list);
        if (!entry.thumbnail.isNull())
            item->setIcon(QIcon(QPixmap::fromImage(entry.thumbnail)));
    }
    m_list->setCurrentRow(m_entries.isEmpty() ? -1 : 0);
    // Called directly as well, because currentRowChanged stays silent when the row does not
    // change, as with an empty list.
    updateButtons();
}

int RecoveryDialog::selectedIndex() const
{
    const int row = m_list->currentRow();
    // -1 stands for no usable selection; a row past the end of m_entries counts as none, so
    // callers need to test only the sign before indexing.
    return row >= 0 && row < m_entries.size() ? row : -1;
}

void RecoveryDialog::updateButtons()
{
    const int index = selectedIndex();
    m_recoverButton->setEnabled(index >= 0 && m_entries[index].readable);
    m_discardButton->setEnabled(index >= 0);
}

void RecoveryDialog::recoverSelected()
{
    const int index = selectedIndex();
    if (index < 0 || !m_entries[index].readable)
        return;
    m_chosen = m_entries[index];
    accept();
}

void RecoveryDialog::discardSelected()
{
    const int index = selectedIndex();
    if (index < 0)
        return;
    // The entry leaves m_entries and goes to the store; the rows are then rebuilt and the
    // selection returns to the top. With three entries and row 2 discarded, two remain and row 0
    // is selected.
    m_store->discard(m_entries.takeAt(index));
    if (m_entries.isEmpty()) {
        // With nothing left to offer, the dialog ends as rejected and m_chosen stays empty.
        reject();
        return;
    }
    fillList();
}
