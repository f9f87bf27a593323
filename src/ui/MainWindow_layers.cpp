/*
 * Passes the window's layer commands on to the layers panel, which does the work. buildLayersPanel
 * must run before the others, as they use m_layersPanel unchecked. Commands that open a question
 * first end whatever the artist is doing on the canvas.
 */
#include "ui/MainWindow.h"

#include "canvas/OpenGLCanvasWidget.h"
#include "ui/LayersPanel.h"

QWidget *MainWindow::buildLayersPanel()
{
    m_layersPanel = new LayersPanel(session().layerManager(), this);
    // These three point at controls inside the panel and are valid only as long as it is.
    m_layersList = m_layersPanel->list();
    m_layerOpacitySlider = m_layersPanel->opacitySlider();
    m_blendModeCombo = m_layersPanel->blendModeCombo();
    connect(m_layersPanel, &LayersPanel::editStarting, this, &MainWindow::endCanvasInteraction);
    connect(m_layersPanel, &LayersPanel::renameRequested, this, &MainWindow::renameActiveLayer);
    return m_layersPanel;
}

void MainWindow::refreshLayers()
{
    m_layersPanel->refresh();
}

void MainWindow::toggleActiveLayerVisibility()
{
    m_layersPanel->toggleActiveLayerVisibility();
}

void MainWindow::toggleActiveLayerLock()
{
    m_layersPanel->toggleActiveLayerLock();
}

void MainWindow::toggleActiveLayerAlphaLock()
{
    m_layersPanel->toggleActiveLayerAlphaLock();
}

void MainWindow::showLayerOpacityDialog()
{
    endCanvasInteraction();
    // Focus goes back to the canvas only when the panel reports success, so that keys work there
    // again.
    if (m_layersPanel->askActiveLayerOpacity())
        m_canvas->setFocus(Qt::OtherFocusReason);
}

void MainWindow::renameActiveLayer()
{
    endCanvasInteraction();
    if (m_layersPanel->askActiveLayerName())
        m_canvas->setFocus(Qt::OtherFocusReason);
}

void MainWindow::showBlendModeDialog()
{
    endCanvasInteraction();
    m_layersPanel->askActiveLayerBlendMode();
}
