#pragma once

#include <functional>

class ActionRegistry;
class QAction;
class QMainWindow;
class QMenu;

// The window's nine menus and its two fixed tool bars, laid out over the action registry.
namespace WindowMenus {

// What the menus hold beside the registry's actions; each is asked for when its menu is
// built, so the objects behind it come to be in the order the menus do.
struct Extras
{
    std::function<QAction *()> exportOpenRaster; // after Export in the File menu
    std::function<void(QMenu *view)> extendView; // appends to the end of the View menu
    std::function<void()> about; // Help > About Quellora
};

// Answers the "&Window" menu, left empty for the docks to fill.
QMenu *buildMenuBar(QMainWindow &window, const ActionRegistry &actions, const Extras &extras);

// The main tool bar on top and the tools on the left.
void buildToolBars(QMainWindow &window, const ActionRegistry &actions);

} // namespace WindowMenus
