/*
 * Turns canvas and tool state into the short texts of the status bar. refresh reads the whole
 * state in one pass, while showCursorPosition and showZoom each rewrite a single label. Both zoom
 * paths share zoomText, so they format alike.
 */
#include "ui/StatusBarLabels.h"

#include "canvas/OpenGLCanvasWidget.h"
#include "document/CanvasDocument.h"
#include "tools/Tool.h"

#include <QLabel>
#include <QStatusBar>

namespace {

QString zoomText(double zoom)
{
    // The zoom is a factor: 1.0 shows as "100%" and 0.333 as "33%".
    return QStringLiteral("%1%").arg(zoom * 100.0, 0, 'f', 0);
}

} // namespace

StatusBarLabels::StatusBarLabels(QStatusBar *bar, QWidget *owner)
    : QObject(owner)
{
    // Holds the addresses of the members, so the loop can create each label and store it; the
    // array's order is the order in the bar.
    QLabel **labels[] = { &documentLabel, &zoomLabel, &cursorLabel, &toolLabel, &layerLabel,
        &brushLabel, &colorLabel, &opacityLabel, &fpsLabel };
    for (QLabel **label : labels) {
        *label = new QLabel(owner);
        bar->addPermanentWidget(*label, 0);
    }
    // A temporary message leaves permanent widgets visible.
    bar->showMessage(QStringLiteral("Ready"));
}

void StatusBarLabels::refresh(const OpenGLCanvasWidget &canvas, ToolType activeTool)
{
    const PerformanceSnapshot stats = canvas.statsSnapshot();
    const CanvasDocument &document = canvas.document();
    // The layer stays null without a document, and the layer and opacity labels then show their
    // placeholders.
    const Layer *layer = canvas.hasDocument() ? document.activeLayer() : nullptr;

    documentLabel->setText(canvas.hasDocument()
            ? QStringLiteral("%1 x %2").arg(document.size().width()).arg(document.size().height())
            : QStringLiteral("No document"));
    zoomLabel->setText(zoomText(canvas.zoom()));
    toolLabel->setText(toolTypeName(activeTool));
    layerLabel->setText(layer ? layer->name : QStringLiteral("No layer"));
    brushLabel->setText(QStringLiteral("Brush %1px").arg(canvas.brushSettings().radius, 0, 'f', 0));
    colorLabel->setText(canvas.foregroundColor().name(QColor::HexArgb));
    opacityLabel->setText(layer ? QStringLiteral("Layer %1%").arg(layer->opacity * 100.0, 0, 'f', 0)
                                : QStringLiteral("Layer --"));
    fpsLabel->setText(QStringLiteral("FPS %1").arg(stats.fps, 0, 'f', 1));
}

void StatusBarLabels::showCursorPosition(const QPointF &canvasPosition)
{
    // Rounds to whole numbers, so 12.6 shows as 13.
    cursorLabel->setText(QStringLiteral("X %1 Y %2")
                             .arg(canvasPosition.x(), 0, 'f', 0)
                             .arg(canvasPosition.y(), 0, 'f', 0));
}

void StatusBarLabels::showZoom(double zoom)
{
    zoomLabel->setText(zoomText(zoom));
}
