#include "ui/DockLayout.h"

#include "ui/DockFocus.h"

#include <QAction>
#include <QDockWidget>
#include <QMainWindow>
#include <QMenu>
#include <QScrollArea>

namespace {

// Preferred dock sizes at the start-up window size; each dock may shrink below its own.
constexpr int kToolOptionsHeight = 340;
constexpr int kHistoryHeight = 80;
constexpr int kNavigatorHeight = 150;
constexpr int kPerformanceHeight = 100;
constexpr int kDockWidth = 430;

} // namespace

namespace DockLayout {

QDockWidget *addDock(
    QMainWindow &window, const QString &title, const QString &objectName, QWidget *content)
{
    auto *dock = new QDockWidget(title, &window);
    dock->setObjectName(objectName);
    dock->setWidget(content);
    window.addDockWidget(Qt::RightDockWidgetArea, dock);
    return dock;
}

QScrollArea *scrollable(QWidget *page, Qt::ScrollBarPolicy horizontal)
{
    auto *scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    // Only a frame around the page: a pen tap on a control must focus the control, not this.
    scroll->setFocusPolicy(Qt::NoFocus);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(horizontal);
    scroll->setWidget(page);
    return scroll;
}

void arrange(QMainWindow &window, const QList<QDockWidget *> &docks, QMenu *windowMenu)
{
    QDockWidget *toolOptions = docks.at(0);
    window.tabifyDockWidget(toolOptions, docks.at(1));
    window.tabifyDockWidget(docks.at(1), docks.at(2));
    window.tabifyDockWidget(docks.at(2), docks.at(3));
    toolOptions->raise();
    // The tool options get the room of a whole brush page; the lists and the log below take
    // what is left and scroll.
    window.resizeDocks({ toolOptions, docks.at(4), docks.at(5), docks.at(6) },
        { kToolOptionsHeight, kHistoryHeight, kNavigatorHeight, kPerformanceHeight }, Qt::Vertical);
    window.resizeDocks({ toolOptions }, { kDockWidth }, Qt::Horizontal);

    for (QDockWidget *dock : docks) {
        windowMenu->addAction(dock->toggleViewAction());
        keepClicksFromTakingFocus(dock->widget());
    }
}

} // namespace DockLayout
