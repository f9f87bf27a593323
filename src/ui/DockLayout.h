#pragma once

#include <Qt>

#include <QList>

class QDockWidget;
class QMainWindow;
class QMenu;
class QScrollArea;
class QString;
class QWidget;

// How the seven docks sit on the right of the window: the first four share one tabbed area,
// the rest stack below, each has its toggle in the Window menu and shares the height.
namespace DockLayout {

// A dock on the right holding `content`.
QDockWidget *addDock(
    QMainWindow &window, const QString &title, const QString &objectName, QWidget *content);

// Docks share the height of the window, and a page taller than its share scrolls instead of
// setting the window's minimum height: the window then still fits a 1280 x 800 screen.
QScrollArea *scrollable(QWidget *page, Qt::ScrollBarPolicy horizontal = Qt::ScrollBarAlwaysOff);

// `docks` in their order: Tool Options, Layers, Color Picker, Brush Presets (tabbed together,
// Tool Options in front), then History, Navigator and Performance Monitor.
void arrange(QMainWindow &window, const QList<QDockWidget *> &docks, QMenu *windowMenu);

} // namespace DockLayout
