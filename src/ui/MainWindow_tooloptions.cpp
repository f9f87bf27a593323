/*
 * Ties the tool options panel to the canvas. Edits in the panel go to the canvas as whole settings
 * objects, while the active tool and the selection's bounds come back to the panel.
 * connectToolOptionsPanel reads m_toolOptionsPanel, m_canvas and m_toolManager, so all three must
 * be set before it runs.
 */
#include "ui/MainWindow.h"

#include "canvas/OpenGLCanvasWidget.h"
#include "tools/ToolManager.h"
#include "ui/TextSettingsDialog.h"
#include "ui/ToolOptionsPanel.h"

QWidget *MainWindow::buildToolOptionsPanel()
{
    // Created without a parent; whoever places the returned widget gives it one.
    m_toolOptionsPanel = new ToolOptionsPanel;
    // Filled before the dock is shown, so the first look already matches the canvas.
    m_toolOptionsPanel->setBrushSettings(m_canvas->brushSettings());
    m_toolOptionsPanel->setEraserSettings(m_canvas->eraserSettings());
    m_toolOptionsPanel->setFillSettings(m_canvas->fillSettings());
    m_toolOptionsPanel->setTextSettings(m_canvas->textSettings());
    return m_toolOptionsPanel;
}

void MainWindow::connectToolOptionsPanel()
{
    ToolOptionsPanel *panel = m_toolOptionsPanel;
    OpenGLCanvasWidget *canvas = m_canvas;
    connect(
        m_toolManager, &ToolManager::activeToolChanged, panel, &ToolOptionsPanel::setActiveTool);
    connect(panel, &ToolOptionsPanel::brushSettingsChanged, canvas,
        &OpenGLCanvasWidget::setBrushSettings);
    connect(panel, &ToolOptionsPanel::eraserSettingsChanged, canvas,
        &OpenGLCanvasWidget::setEraserSettings);
    connect(panel, &ToolOptionsPanel::fillSettingsChanged, canvas,
        &OpenGLCanvasWidget::setFillSettings);
    connect(panel, &ToolOptionsPanel::textSettingsChanged, canvas,
        &OpenGLCanvasWidget::setTextSettings);
    connect(panel, &ToolOptionsPanel::selectionSettingsChanged, canvas,
        &OpenGLCanvasWidget::setSelectionSettings);
    connect(panel, &ToolOptionsPanel::selectionTransformRequested, canvas,
        &OpenGLCanvasWidget::transformSelection);
    // This one runs the other way: the canvas reports its selection, and the panel shows the
    // bounds.
    connect(canvas, &OpenGLCanvasWidget::selectionChanged, panel,
        &ToolOptionsPanel::setSelectionBounds);
    connect(panel, &ToolOptionsPanel::shapeSettingsChanged, canvas,
        &OpenGLCanvasWidget::setShapeSettings);
    connect(panel, &ToolOptionsPanel::strokeSmoothingChanged, canvas,
        &OpenGLCanvasWidget::setStrokeSmoothing);
    // The canvas keeps a callback that captures the window, so the window must still exist
    // whenever the canvas calls it. The callback's result is the dialog's own answer, and the
    // settings and text are handed back through the two pointers.
    canvas->setTextRequest(
        [this](TextSettings *settings, QString *text) { return askForText(settings, text); });
}

// The Text tool's double click asks here for the text to insert.
bool MainWindow::askForText(TextSettings *settings, QString *text)
{
    return TextSettingsDialog::ask(m_canvas, settings, text);
}
