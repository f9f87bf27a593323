/*
 * Places the registry's actions in the menu bar and the tool bars. The same QAction objects appear
 * in several places, so enabling, ticking or renaming one shows everywhere at once. The order of
 * the calls is the order on screen, and callbacks in Extras supply what the registry does not
 * hold.
 */
#include "ui/WindowMenus.h"

#include "ui/ActionRegistry.h"

#include <QAction>
#include <QMainWindow>
#include <QMenuBar>
#include <QToolBar>

namespace WindowMenus {

QMenu *buildMenuBar(QMainWindow &window, const ActionRegistry &a, const Extras &extras)
{
    // QMainWindow creates the bar on the first call and owns it, and the bar in turn owns the
    // menus, including the one returned.
    QMenuBar *bar = window.menuBar();

    QMenu *file = bar->addMenu(QStringLiteral("&File"));
    file->addActions({ a.newAction, a.openAction, a.importAction });
    file->addSeparator();
    // Called during the build, so the callback must be set: an empty std::function throws when
    // called. The same holds for extendView.
    QAction *exportOpenRaster = extras.exportOpenRaster();
    file->addActions({ a.saveAction, a.saveAsAction, a.exportAction, exportOpenRaster });
    file->addSeparator();
    file->addActions({ a.closeAction, a.exitAction });

    QMenu *edit = bar->addMenu(QStringLiteral("&Edit"));
    edit->addActions({ a.undoAction, a.redoAction });
    edit->addSeparator();
    edit->addActions({ a.cutAction, a.copyAction, a.pasteAction, a.clearAction });
    edit->addSeparator();
    edit->addAction(a.preferencesAction);

    QMenu *view = bar->addMenu(QStringLiteral("&View"));
    view->addActions({ a.zoomInAction, a.zoomOutAction, a.fitCanvasAction, a.rotateLeftAction,
        a.rotateRightAction, a.resetViewAction });
    // Runs after the view actions are in, which is what puts the additions at the end.
    extras.extendView(view);

    QMenu *canvasMenu = bar->addMenu(QStringLiteral("&Canvas"));
    canvasMenu->addActions(
        { a.fitCanvasAction, a.rotateLeftAction, a.rotateRightAction, a.resetViewAction });

    QMenu *layer = bar->addMenu(QStringLiteral("&Layer"));
    layer->addActions(
        { a.addLayerAction, a.deleteLayerAction, a.duplicateLayerAction, a.renameLayerAction });
    layer->addSeparator();
    layer->addActions({ a.moveLayerUpAction, a.moveLayerDownAction, a.mergeDownAction });
    layer->addSeparator();
    layer->addActions(
        { a.toggleVisibilityAction, a.toggleLockAction, a.layerOpacityAction, a.blendModeAction });

    QMenu *select = bar->addMenu(QStringLiteral("&Select"));
    select->addActions({ a.selectionAction, a.deselectAction });
    select->addSeparator();
    select->addAction(a.clearAction);

    QMenu *filter = bar->addMenu(QStringLiteral("Fi&lter"));
    filter->addAction(a.filterGalleryAction);

    // Created before Help to get its place in the bar, although its entries come later through the
    // returned pointer.
    QMenu *windowMenu = bar->addMenu(QStringLiteral("&Window"));

    QMenu *help = bar->addMenu(QStringLiteral("&Help"));
    // The callback is copied into the connection, so extras need not outlive this call. The window
    // is the context object, which ends the connection when the window is destroyed.
    help->addAction(QStringLiteral("About Quellora"), &window, extras.about);
    return windowMenu;
}

void buildToolBars(QMainWindow &window, const ActionRegistry &a)
{
    QToolBar *main = window.addToolBar(QStringLiteral("Main"));
    // QMainWindow's saveState and restoreState recognise tool bars by object name, so changing one
    // detaches it from layouts already saved.
    main->setObjectName(QStringLiteral("MainToolBar"));
    main->setMovable(false);
    main->setIconSize(QSize(20, 20));
    main->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    main->addActions({ a.newAction, a.openAction, a.saveAction, a.exportAction });
    main->addSeparator();
    main->addActions({ a.undoAction, a.redoAction });
    main->addSeparator();
    main->addActions({ a.zoomInAction, a.zoomOutAction, a.fitCanvasAction, a.rotateLeftAction,
        a.rotateRightAction });

    auto *tools = new QToolBar(QStringLiteral("Tools"), &window);
    tools->setObjectName(QStringLiteral("LeftToolBar"));
    tools->setMovable(false);
    // Restricts the bar to the left edge, matching the area it is added to below.
    tools->setAllowedAreas(Qt::LeftToolBarArea);
    tools->setOrientation(Qt::Vertical);
    tools->setIconSize(QSize(24, 24));
    tools->setToolButtonStyle(Qt::ToolButtonIconOnly);
    tools->addActions(a.sideToolActions());
    window.addToolBar(Qt::LeftToolBarArea, tools);
}

} // namespace WindowMenus
