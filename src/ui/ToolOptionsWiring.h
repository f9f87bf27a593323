#pragma once

class OpenGLCanvasWidget;
class ToolManager;
class ToolOptionsPanel;

// The tool options dock and the canvas kept in step: the panel shows the canvas's settings
// and the active tool's page, and every change made in it reaches the canvas.
namespace ToolOptionsWiring {

// A panel already showing the canvas's settings, so its first look matches the canvas.
ToolOptionsPanel *createPanel(const OpenGLCanvasWidget &canvas);

// Both ways between panel, canvas and tool manager; the Text tool's double click asks for
// its text in the text settings dialog.
void connectPanel(ToolOptionsPanel *panel, OpenGLCanvasWidget *canvas, ToolManager *tools);

} // namespace ToolOptionsWiring
