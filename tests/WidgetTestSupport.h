#pragma once

// Helpers that drive widgets the way a user does: clicks, keys and modal dialogs.

#include "testing/DialogDriving.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QFileDialog>
#include <QIcon>
#include <QImage>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>

// The program's own dialog drivers, under the names the suites have always used.
using drivers::acceptFileDialog;
using drivers::ModalHandler;

template<typename T> T *child(const QWidget &parent, const char *name)
{
    return parent.findChild<T *>(QLatin1String(name));
}

inline QPushButton *buttonWithText(const QWidget &parent, const QString &text)
{
    for (QPushButton *button : parent.findChildren<QPushButton *>()) {
        if (button->text() == text)
            return button;
    }
    return nullptr;
}

inline void clickTab(QTabWidget *tabs, const QString &title)
{
    QTabBar *bar = tabs->tabBar();
    for (int i = 0; i < bar->count(); ++i) {
        if (bar->tabText(i) == title)
            QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(i).center());
    }
}

// Opens the combo's list, walks to `text` with the arrow keys and confirms with Return, so
// the entries passed on the way are not chosen.
inline bool chooseComboText(QComboBox *combo, const QString &text)
{
    const int wanted = combo->findText(text, Qt::MatchExactly);
    if (wanted < 0)
        return false;
    QTest::mouseClick(combo, Qt::LeftButton);
    QAbstractItemView *view = combo->view();
    if (!view->isVisible())
        return false;
    QTest::keyClick(view, Qt::Key_Home);
    for (int i = 0; i < combo->count() && view->currentIndex().row() != wanted; ++i)
        QTest::keyClick(view, Qt::Key_Down);
    QTest::keyClick(view, Qt::Key_Return);
    return combo->currentText() == text && !view->isVisible();
}

inline void clickItem(QListWidget *list, QListWidgetItem *item)
{
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(item).center());
}

// QTest's widget double click sends no press before it; a real one does.
inline void doubleClickItem(QListWidget *list, QListWidgetItem *item)
{
    const QPoint centre = list->visualItemRect(item).center();
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, centre);
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, centre);
}

inline QListWidgetItem *itemStartingWith(QListWidget *list, const QString &prefix)
{
    for (int i = 0; i < list->count(); ++i) {
        if (list->item(i)->text().startsWith(prefix))
            return list->item(i);
    }
    return nullptr;
}

// What an icon draws at toolbar size: a missing or misnamed SVG still makes a non-null QIcon,
// so tests compare these pixels instead.
inline QImage renderIcon(const QIcon &icon)
{
    return icon.pixmap(QSize(24, 24)).toImage().convertToFormat(QImage::Format_ARGB32);
}

inline bool hasVisiblePixels(const QImage &image)
{
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (qAlpha(image.pixel(x, y)) > 0)
                return true;
        }
    }
    return false;
}
