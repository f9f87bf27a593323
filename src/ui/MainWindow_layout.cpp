/*
 * Assembles the window's frame: menus, tool bars, docks and status bar. The helpers in
 * WindowMenus, DockLayout and StatusBarLabels do the building, and the window keeps pointers to
 * the pieces it needs later. buildMenus comes before buildDocks, because arranging the docks takes
 * the window menu made there. The canvas and the pointer router must exist before buildDocks too.
 */
#include "ui/MainWindow.h"

#include "canvas/OpenGLCanvasWidget.h"
#include "ui/ActionRegistry.h"
#include "ui/DockLayout.h"
#include "ui/PainterHabits.h"
#include "ui/PointerRouter.h"
#include "ui/StatusBarLabels.h"
#include "ui/ToolOptionsPanel.h"
#include "ui/ToolOptionsWiring.h"
#include "ui/WindowMenus.h"

#include <QDockWidget>
#include <QScrollArea>
#include <QStatusBar>

void MainWindow::buildMenus()
{
    WindowMenus::Extras extras;
    // These callbacks let the menu builder ask for pieces the window owns. This one calls
    // buildDocumentFiles before it reads the action, so the pointer returned is the one in place
    // after that call.
    extras.exportOpenRaster = [this] {
        buildDocumentFiles();
        return m_exportOpenRasterAction;
    };
    extras.extendView = [this](QMenu *view) {
        // The habits object creates the actions; m_painterActions is just a second pointer to
        // them.
        m_painterHabits = new PainterHabits(this, view);
        m_painterActions = m_painterHabits->actions();
    };
    extras.about = [this] { showAbout(); };
    m_windowMenu = WindowMenus::buildMenuBar(*this, *m_actions, extras);
}

void MainWindow::buildToolBars()
{
    WindowMenus::buildToolBars(*this, *m_actions);
}

void MainWindow::buildDocks()
{
    using DockLayout::addDock;
    using DockLayout::scrollable;
    m_toolOptionsPanel = ToolOptionsWiring::createPanel(*m_canvas);
    m_toolOptionsDock = addDock(*this, QStringLiteral("Tool Options"),
        QStringLiteral("ToolOptionsDock"), m_toolOptionsPanel);
    m_layersDock = addDock(*this, QStringLiteral("Layers"), QStringLiteral("LayersDock"),
        scrollable(buildLayersPanel()));
    m_colorDock = addDock(*this, QStringLiteral("Color Picker"), QStringLiteral("ColorDock"),
        scrollable(buildColorPanel()));
    m_brushPresetsDock = addDock(*this, QStringLiteral("Brush Presets"),
        QStringLiteral("BrushPresetsDock"), buildBrushPresetsPanel());
    m_historyDock = addDock(
        *this, QStringLiteral("History"), QStringLiteral("HistoryDock"), buildHistoryPanel());
    m_navigatorDock = addDock(
        *this, QStringLiteral("Navigator"), QStringLiteral("NavigatorDock"), buildNavigatorPanel());
    // The start-up log can be long, with long paths in it: it scrolls both ways.
    m_performanceDock
        = addDock(*this, QStringLiteral("Performance Monitor"), QStringLiteral("PerformanceDock"),
            scrollable(buildPerformancePanel(), Qt::ScrollBarAsNeeded));

    // Taken only now that all seven docks are assigned; an earlier call to docks() would give
    // pointers not yet set.
    const QList<QDockWidget *> all = docks();
    DockLayout::arrange(*this, all, m_windowMenu);
    // The router receives the same docks, copied by iterators into the list type it takes. It uses
    // them to tell whether keyboard focus lies in a dock.
    m_pointerRouter->setDocks({ all.cbegin(), all.cend() });
}

QList<QDockWidget *> MainWindow::docks() const
{
    return { m_toolOptionsDock, m_layersDock, m_colorDock, m_brushPresetsDock, m_historyDock,
        m_navigatorDock, m_performanceDock };
}

void MainWindow::buildStatusBar()
{
    m_statusLabels = new StatusBarLabels(statusBar(), this);
    // The labels stay with the StatusBarLabels object; the members below are shortcuts to them for
    // code that updates one label.
    const StatusBarLabels &s = *m_statusLabels;
    m_documentLabel = s.documentLabel;
    m_zoomLabel = s.zoomLabel;
    m_cursorLabel = s.cursorLabel;
    m_toolLabel = s.toolLabel;
    m_layerLabel = s.layerLabel;
    m_brushLabel = s.brushLabel;
    m_colorLabel = s.colorLabel;
    m_opacityLabel = s.opacityLabel;
    m_fpsLabel = s.fpsLabel;
}
