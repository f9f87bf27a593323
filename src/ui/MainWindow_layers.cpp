#include "ui/MainWindow.h"

#include "canvas/OpenGLCanvasWidget.h"
#include "commands/LayerManager.h"
#include "document/CanvasDocument.h"

#include <QWidget>

// Each toggle reads the flag only after the canvas interaction has ended, because ending it
// may record a command that replaces the layer list.
void MainWindow::toggleActiveLayerVisibility()
{
    endCanvasInteraction();
    if (const Layer *layer = m_canvas->layerManager()->activeLayer())
        m_canvas->layerManager()->setActiveLayerVisible(!layer->visible);
}

void MainWindow::toggleActiveLayerLock()
{
    endCanvasInteraction();
    if (const Layer *layer = m_canvas->layerManager()->activeLayer())
        m_canvas->layerManager()->setActiveLayerLocked(!layer->locked);
}

void MainWindow::toggleActiveLayerAlphaLock()
{
    endCanvasInteraction();
    if (const Layer *layer = m_canvas->layerManager()->activeLayer())
        m_canvas->layerManager()->setActiveLayerAlphaLock(!layer->alphaLock);
}

QWidget *MainWindow::buildLayersPanel()
{
    return new QWidget;
}

void MainWindow::connectLayersPanel()
{
}

void MainWindow::refreshLayers()
{
}

void MainWindow::showLayerOpacityDialog()
{
}

void MainWindow::renameActiveLayer()
{
}

void MainWindow::showBlendModeDialog()
{
}
