#pragma once

// Answers the modal dialogs and message boxes a program opens, the way a user would, from a
// timer while the dialog runs its own event loop. No test library.

#include <QList>
#include <QMessageBox>
#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>
#include <memory>

class QWidget;

namespace drivers {

// Waits, like a user, for a modal window of the given class to open and hands it to `handle`.
class ModalHandler final : public QObject
{
public:
    ModalHandler(const char *className, std::function<void(QWidget *)> handle);

    bool handled() const { return m_handled; }
    QString title() const { return m_title; }

private:
    void look();

    const char *m_className;
    int m_ticks = 0;
    std::function<void(QWidget *)> m_handle;
    QTimer m_timer;
    bool m_handled = false;
    QString m_title;
};

// Types `path` into a non-native file dialog's name field and accepts it; closes any other
// modal window.
void acceptFileDialog(QWidget *modal, const QString &path);

// Answers the next file dialog with `path`, or cancels it when `path` is empty.
std::unique_ptr<ModalHandler> answerFileDialog(const QString &path);

// Answers the message boxes that open, in turn, with the given buttons and keeps what each
// one said, so a check can look at titles and texts of a whole exchange.
class MessageBoxScript final : public QObject
{
public:
    struct Box
    {
        QString title;
        QString text;
        QMessageBox::StandardButtons buttons;
        QMessageBox::StandardButton defaultButton = QMessageBox::NoButton;
    };

    explicit MessageBoxScript(QList<QMessageBox::StandardButton> answers);

    int count() const { return m_boxes.size(); }
    bool shown() const { return !m_boxes.isEmpty(); }
    Box box(int index = 0) const { return m_boxes.value(index); }
    QString title(int index = 0) const { return box(index).title; }
    QString text(int index = 0) const { return box(index).text; }

private:
    void answer();

    QList<QMessageBox::StandardButton> m_answers;
    QList<Box> m_boxes;
    QTimer m_timer;
    int m_ticks = 0;
};

} // namespace drivers
