/*
 * Runs once over buttons already below the widget: StrongFocus becomes TabFocus, ClickFocus alone
 * becomes NoFocus; later buttons are untouched.
 */
#include "ui/DockFocus.h"

#include <QAbstractButton>
#include <QWidget>

void keepClicksFromTakingFocus(QWidget *root)
{
    if (!root)
        return;
    for (QAbstractButton *button : root->findChildren<QAbstractButton *>()) {
        const Qt::FocusPolicy policy = button->focusPolicy();
        if (policy & Qt::ClickFocus)
            button->setFocusPolicy((policy & Qt::TabFocus) ? Qt::TabFocus : Qt::NoFocus);
    }
}
