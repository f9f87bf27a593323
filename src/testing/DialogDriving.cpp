/*
 * Drives modal dialogs from polling timers, because the call that opens a dialog does not return
 * until the dialog is closed. A ModalHandler waits for one window of a class, hands it to its
 * callback once and stops; a MessageBoxScript works through a list of answers and records each box
 * on the way. Create either one before the call that opens the dialog.
 */
#include "testing/DialogDriving.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QPushButton>

namespace {

// About five seconds of 20 ms ticks.
constexpr int kGiveUpTicks = 250;

} // namespace

namespace drivers {

ModalHandler::ModalHandler(const char *className, std::function<void(QWidget *)> handle)
    : m_className(className)
    , m_handle(std::move(handle))
{
    m_timer.setInterval(20);
    connect(&m_timer, &QTimer::timeout, this, [this] { look(); });
    m_timer.start();
}

void ModalHandler::look()
{
    QWidget *modal = QApplication::activeModalWidget();
    // Ticks count from construction, whether or not a window is open, so time spent before the
    // dialog opens uses up the limit too.
    if (++m_ticks > kGiveUpTicks) {
        // Never hang on a dialog nobody expected.
        m_timer.stop();
        if (modal)
            modal->close();
        return;
    }
    if (!modal || !modal->inherits(m_className))
        return;
    // Stopped before the callback runs, so one handler never hands over a second window.
    m_timer.stop();
    m_title = modal->windowTitle();
    m_handled = true;
    m_handle(modal);
}

void acceptFileDialog(QWidget *modal, const QString &path)
{
    auto *dialog = qobject_cast<QFileDialog *>(modal);
    auto *edit = dialog ? dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit")) : nullptr;
    if (!edit) {
        modal->close();
        return;
    }
    edit->setText(path);
    // accept() is protected in QFileDialog but public in QDialog; the virtual call still reaches
    // the file dialog's own version.
    static_cast<QDialog *>(dialog)->accept();
}

std::unique_ptr<ModalHandler> answerFileDialog(const QString &path)
{
    return std::make_unique<ModalHandler>("QFileDialog", [path](QWidget *modal) {
        if (path.isEmpty())
            static_cast<QDialog *>(modal)->reject();
        else
            acceptFileDialog(modal, path);
    });
}

MessageBoxScript::MessageBoxScript(QList<QMessageBox::StandardButton> answers)
    : m_answers(std::move(answers))
{
    m_timer.setInterval(20);
    connect(&m_timer, &QTimer::timeout, this, [this] { answer(); });
    m_timer.start();
}

void MessageBoxScript::answer()
{
    // The limit covers the whole exchange, since a box that was answered does not reset m_ticks.
    if (++m_ticks > kGiveUpTicks || m_boxes.size() == m_answers.size()) {
        // Never hang on a box nobody expected.
        m_timer.stop();
        return;
    }
    auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
    if (!box || !box->isVisible())
        return;
    Box seen;
    seen.title = box->windowTitle();
    seen.text = box->text();
    seen.buttons = box->standardButtons();
    if (box->defaultButton())
        seen.defaultButton = box->standardButton(box->defaultButton());
    // The number of boxes recorded so far is the index of the next answer, so the answer is picked
    // before this box is added.
    const QMessageBox::StandardButton wanted = m_answers.at(m_boxes.size());
    m_boxes << seen;
    if (QAbstractButton *button = box->button(wanted))
        button->click();
    else
        box->reject();
}

} // namespace drivers
