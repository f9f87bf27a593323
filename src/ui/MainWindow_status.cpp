/*
 * Keeps the status labels in step with the canvas, its active layer and the tool manager.
 * refreshStatus rewrites them in one pass but leaves the cursor label to showCursorPosition, while
 * showZoom updates the zoom label alone from a value handed in.
 */
#include "ui/MainWindow.h"

#include "canvas/OpenGLCanvasWidget.h"
#include "commands/LayerManager.h"
#include "document/CanvasDocument.h"
#include "tools/ToolManager.h"

#include <QLabel>

namespace {

QString zoomText(double zoom)
{
    // The zoom is a factor, so 0.5 reads 50%; the last percent sign is no placeholder, since no
    // digit follows it.
    return QStringLiteral("%1%").arg(zoom * 100.0, 0, 'f', 0);
}

} // namespace

void MainWindow::refreshStatus()
{
    const PerformanceSnapshot stats = m_canvas->statsSnapshot();
    const CanvasDocument &document = m_canvas->document();
    // Stays null without a document, and the layer name and opacity labels then show their
    // fallback texts.
    const Layer *layer = m_canvas->hasDocument() ? document.activeLayer() : nullptr;

    m_documentLabel->setText(m_canvas->hasDocument()
            ? QStringLiteral("%1 x %2").arg(document.size().width()).arg(document.size().height())
            : QStringLiteral("No document"));
    m_zoomLabel->setText(zoomText(m_canvas->zoom()));
    m_toolLabel->setText(toolTypeName(m_toolManager->activeToolType()));
    m_layerLabel->setText(layer ? layer->name : QStringLiteral("No layer"));
    m_brushLabel->setText(
        QStringLiteral("Brush %1px").arg(m_canvas->brushSettings().radius, 0, 'f', 0));
    m_colorLabel->setText(m_canvas->foregroundColor().name(QColor::HexArgb));
    m_opacityLabel->setText(layer
            ? QStringLiteral("Layer %1%").arg(layer->opacity * 100.0, 0, 'f', 0)
            : QStringLiteral("Layer --"));
    m_fpsLabel->setText(QStringLiteral("FPS %1").arg(stats.fps, 0, 'f', 1));
}

void MainWindow::showCursorPosition(const QPointF &canvasPosition)
{
    m_cursorLabel->setText(QStringLiteral("X %1 Y %2")
                               .arg(canvasPosition.x(), 0, 'f', 0)
                               .arg(canvasPosition.y(), 0, 'f', 0));
}

void MainWindow::showZoom(double zoom)
{
    m_zoomLabel->setText(zoomText(zoom));
}
