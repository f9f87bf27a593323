#pragma once

#include <functional>

class ActionRegistry;
class EditingSession;
class OpenGLCanvasWidget;
class QObject;
class QWidget;
class ToolManager;

// The actions that go straight to the canvas, its layer manager or the tool manager, with no
// dialog or message of the window's own in between.
namespace CanvasActionWiring {

// Zoom, fit, rotate and reset move the canvas's view.
void connectView(const ActionRegistry &actions, OpenGLCanvasWidget *canvas);

// Add, delete, duplicate and move go to the layer manager, each once the session has
// ended the interaction under way; `context` ends the connections with it.
void connectLayerManager(const ActionRegistry &actions, EditingSession &session, QObject *context);

// A tool action chooses its tool through the tool manager, and a tool chosen any other way
// checks its action; `toolChanged` runs after that.
void connectTools(QWidget &window, const ActionRegistry &actions, ToolManager *tools,
    const std::function<void()> &toolChanged);

} // namespace CanvasActionWiring
