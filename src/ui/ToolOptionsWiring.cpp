/*
 * Creates the options panel from the canvas's current settings and then links the two with
 * signals. Call createPanel first and connectPanel once afterwards: a second call would add every
 * connection again and deliver each edit twice. Edits flow from panel to canvas, while the active
 * tool and the selection bounds flow into the panel.
 */
#include "ui/ToolOptionsWiring.h"

#include "canvas/OpenGLCanvasWidget.h"
#include "tools/ToolManager.h"
#include "ui/TextSettingsDialog.h"
#include "ui/ToolOptionsPanel.h"

namespace ToolOptionsWiring {

// The panel is returned without a parent, so the caller has to place it in a widget or delete it.
ToolOptionsPanel *createPanel(const OpenGLCanvasWidget &canvas)
{
    auto *panel = new ToolOptionsPanel;
    panel->setBrushSettings(canvas.brushSettings());
    panel->setEraserSettings(canvas.eraserSettings());
    panel->setFillSettings(canvas.fillSettings());
    panel->setTextSettings(canvas.textSettings());
    return panel;
}

void connectPanel(ToolOptionsPanel *panel, OpenGLCanvasWidget *canvas, ToolManager *tools)
{
    QObject::connect(
        tools, &ToolManager::activeToolChanged, panel, &ToolOptionsPanel::setActiveTool);
    QObject::connect(panel, &ToolOptionsPanel::brushSettingsChanged, canvas,
        &OpenGLCanvasWidget::setBrushSettings);
    QObject::connect(panel, &ToolOptionsPanel::eraserSettingsChanged, canvas,
        &OpenGLCanvasWidget::setEraserSettings);
    QObject::connect(panel, &ToolOptionsPanel::fillSettingsChanged, canvas,
        &OpenGLCanvasWidget::setFillSettings);
    QObject::connect(panel, &ToolOptionsPanel::textSettingsChanged, canvas,
        &OpenGLCanvasWidget::setTextSettings);
    QObject::connect(panel, &ToolOptionsPanel::selectionSettingsChanged, canvas,
        &OpenGLCanvasWidget::setSelectionSettings);
    QObject::connect(panel, &ToolOptionsPanel::selectionTransformRequested, canvas,
        &OpenGLCanvasWidget::transformSelection);
    // This cannot loop back: filling in the bounds changes fields, but a transform is requested
    // only by the button.
    QObject::connect(canvas, &OpenGLCanvasWidget::selectionChanged, panel,
        &ToolOptionsPanel::setSelectionBounds);
    QObject::connect(panel, &ToolOptionsPanel::shapeSettingsChanged, canvas,
        &OpenGLCanvasWidget::setShapeSettings);
    QObject::connect(panel, &ToolOptionsPanel::strokeSmoothingChanged, canvas,
        &OpenGLCanvasWidget::setStrokeSmoothing);
    // The canvas is captured as a plain pointer and also serves as the dialog's parent, so it must
    // be alive whenever this is called.
    canvas->setTextRequest([canvas](TextSettings *settings, QString *text) {
        return TextSettingsDialog::ask(canvas, settings, text);
    });
}

} // namespace ToolOptionsWiring
