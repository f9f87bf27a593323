#include "ui/MainWindow.h"

#include "ui/ActionRegistry.h"
#include "ui/DockFocus.h"
#include "ui/PointerRouter.h"

#include <QAction>
#include <QDockWidget>
#include <QLabel>
#include <QMenuBar>
#include <QScrollArea>
#include <QStatusBar>
#include <QToolBar>

void MainWindow::buildMenus()
{
    ActionRegistry &a = *m_actions;
    QMenuBar *bar = menuBar();

    QMenu *file = bar->addMenu(QStringLiteral("&File"));
    file->addActions({ a.newAction, a.openAction, a.importAction });
    file->addSeparator();
    buildDocumentFiles();
    file->addActions({ a.saveAction, a.saveAsAction, a.exportAction, m_exportOpenRasterAction });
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
    buildPainterActions(view);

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

    m_windowMenu = bar->addMenu(QStringLiteral("&Window"));

    QMenu *help = bar->addMenu(QStringLiteral("&Help"));
    help->addAction(QStringLiteral("About Quellora"), this, &MainWindow::showAbout);
}

void MainWindow::buildToolBars()
{
    ActionRegistry &a = *m_actions;

    QToolBar *main = addToolBar(QStringLiteral("Main"));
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

    auto *tools = new QToolBar(QStringLiteral("Tools"), this);
    tools->setObjectName(QStringLiteral("LeftToolBar"));
    tools->setMovable(false);
    tools->setAllowedAreas(Qt::LeftToolBarArea);
    tools->setOrientation(Qt::Vertical);
    tools->setIconSize(QSize(24, 24));
    tools->setToolButtonStyle(Qt::ToolButtonIconOnly);
    tools->addActions(a.sideToolActions());
    addToolBar(Qt::LeftToolBarArea, tools);
}

namespace {

// Preferred dock sizes at the start-up window size; each dock may shrink below its own.
constexpr int kToolOptionsHeight = 340;
constexpr int kHistoryHeight = 80;
constexpr int kNavigatorHeight = 150;
constexpr int kPerformanceHeight = 100;
constexpr int kDockWidth = 430;

} // namespace

// Docks share the height of the window, and a page taller than its share scrolls instead of
// setting the window's minimum height: the window then still fits a 1280 x 800 screen.
QScrollArea *MainWindow::scrollable(QWidget *page, Qt::ScrollBarPolicy horizontal)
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

QDockWidget *MainWindow::addDock(const QString &title, const QString &objectName, QWidget *content)
{
    auto *dock = new QDockWidget(title, this);
    dock->setObjectName(objectName);
    dock->setWidget(content);
    addDockWidget(Qt::RightDockWidgetArea, dock);
    return dock;
}

void MainWindow::buildDocks()
{
    m_toolOptionsDock = addDock(
        QStringLiteral("Tool Options"), QStringLiteral("ToolOptionsDock"), buildToolOptionsPanel());
    m_layersDock = addDock(
        QStringLiteral("Layers"), QStringLiteral("LayersDock"), scrollable(buildLayersPanel()));
    m_colorDock = addDock(
        QStringLiteral("Color Picker"), QStringLiteral("ColorDock"), scrollable(buildColorPanel()));
    m_brushPresetsDock = addDock(QStringLiteral("Brush Presets"),
        QStringLiteral("BrushPresetsDock"), buildBrushPresetsPanel());
    m_historyDock
        = addDock(QStringLiteral("History"), QStringLiteral("HistoryDock"), buildHistoryPanel());
    m_navigatorDock = addDock(
        QStringLiteral("Navigator"), QStringLiteral("NavigatorDock"), buildNavigatorPanel());
    m_performanceDock = addDock(QStringLiteral("Performance Monitor"),
        QStringLiteral("PerformanceDock"), buildPerformancePanel());

    tabifyDockWidget(m_toolOptionsDock, m_layersDock);
    tabifyDockWidget(m_layersDock, m_colorDock);
    tabifyDockWidget(m_colorDock, m_brushPresetsDock);
    m_toolOptionsDock->raise();
    // The tool options get the room of a whole brush page; the lists and the log below take
    // what is left and scroll.
    resizeDocks({ m_toolOptionsDock, m_historyDock, m_navigatorDock, m_performanceDock },
        { kToolOptionsHeight, kHistoryHeight, kNavigatorHeight, kPerformanceHeight }, Qt::Vertical);
    resizeDocks({ m_toolOptionsDock }, { kDockWidth }, Qt::Horizontal);

    for (QDockWidget *dock : { m_toolOptionsDock, m_layersDock, m_colorDock, m_brushPresetsDock,
             m_historyDock, m_navigatorDock, m_performanceDock }) {
        m_windowMenu->addAction(dock->toggleViewAction());
        keepClicksFromTakingFocus(dock->widget());
    }
    m_pointerRouter->setDocks({ m_toolOptionsDock, m_layersDock, m_colorDock, m_brushPresetsDock,
        m_historyDock, m_navigatorDock, m_performanceDock });
}

void MainWindow::buildStatusBar()
{
    QLabel **labels[] = { &m_documentLabel, &m_zoomLabel, &m_cursorLabel, &m_toolLabel,
        &m_layerLabel, &m_brushLabel, &m_colorLabel, &m_opacityLabel, &m_fpsLabel };
    for (QLabel **label : labels) {
        *label = new QLabel(this);
        statusBar()->addPermanentWidget(*label, 0);
    }
    statusBar()->showMessage(QStringLiteral("Ready"));
}
