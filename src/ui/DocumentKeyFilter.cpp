/*
 * Filters key events so that a dock field gives up its focus when a key is meant for the canvas.
 * setDocumentKeys() supplies the keys; eventFilter() checks the event type, the focus, the pointer
 * and then the key, and lets the event pass at the first check that fails. On a match the field's
 * text is committed and the focus moved before the key is dealt with.
 */
#include "ui/DocumentKeyFilter.h"

#include <QAbstractSpinBox>
#include <QAction>
#include <QApplication>
#include <QCursor>
#include <QKeyEvent>
#include <QWidget>

#include <utility>

namespace {

bool modalOrPopupActive()
{
    return QApplication::activeModalWidget() || QApplication::activePopupWidget();
}

bool endsEditing(int key)
{
    return key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Escape;
}

} // namespace

DocumentKeyFilter::DocumentKeyFilter(QWidget *canvas, QList<QWidget *> docks, QObject *parent)
    : QObject(parent)
    , m_canvas(canvas)
    , m_docks(std::move(docks))
{
}

void DocumentKeyFilter::setDocumentKeys(QList<QAction *> actions, QList<QKeySequence> extraKeys)
{
    // The actions are kept as plain pointers and read at each key, so they must stay alive while
    // the filter is in use.
    m_actions = std::move(actions);
    m_extraKeys = std::move(extraKeys);
}

bool DocumentKeyFilter::inDock(const QWidget *widget) const
{
    for (const QWidget *dock : m_docks) {
        if (dock && (dock == widget || dock->isAncestorOf(widget)))
            return true;
    }
    return false;
}

bool DocumentKeyFilter::pointerOverCanvas() const
{
    return m_canvas->isVisible()
        && m_canvas->rect().contains(m_canvas->mapFromGlobal(QCursor::pos()));
}

bool DocumentKeyFilter::isDocumentKey(const QKeyEvent &event) const
{
    // The keypad flag is dropped because sequences are compared exactly: Ctrl with the keypad's 0
    // then matches a Ctrl+0 shortcut.
    const QKeySequence pressed(
        QKeyCombination(event.modifiers() & ~Qt::KeypadModifier, Qt::Key(event.key())));
    if (m_extraKeys.contains(pressed))
        return true;
    for (const QAction *action : m_actions) {
        // A disabled action claims nothing, so its key stays with the field.
        if (action->isEnabled() && action->shortcuts().contains(pressed))
            return true;
    }
    return false;
}

// The focus leaving a spin box keeps its text as the value; asked for here first, so the
// value is in place before the key that follows acts.
void DocumentKeyFilter::handFocusToCanvas(QWidget *field)
{
    if (auto *box = qobject_cast<QAbstractSpinBox *>(field))
        box->interpretText();
    m_canvas->setFocus(Qt::ShortcutFocusReason);
}

bool DocumentKeyFilter::eventFilter(QObject *watched, QEvent *event)
{
    const QEvent::Type type = event->type();
    if (type != QEvent::ShortcutOverride && type != QEvent::KeyPress)
        return false;
    QWidget *focus = QApplication::focusWidget();
    if (!focus || watched != focus || focus == m_canvas || !inDock(focus) || modalOrPopupActive())
        return false;
    auto *key = static_cast<QKeyEvent *>(event);
    // Works wherever the pointer is. The press is consumed, so the canvas gets the focus but not
    // the key.
    if (type == QEvent::KeyPress && endsEditing(key->key())) {
        handFocusToCanvas(focus);
        return true;
    }
    if (!pointerOverCanvas() || !isDocumentKey(*key))
        return false;
    handFocusToCanvas(focus);
    if (type == QEvent::ShortcutOverride) {
        // Not taken by the field: the shortcut runs, or the key goes on to the canvas.
        event->ignore();
        return true;
    }
    // The press was addressed to the field, so the canvas is sent a copy and the original stops
    // here.
    QKeyEvent copy(
        key->type(), key->key(), key->modifiers(), key->text(), key->isAutoRepeat(), key->count());
    QCoreApplication::sendEvent(m_canvas, &copy);
    return true;
}
