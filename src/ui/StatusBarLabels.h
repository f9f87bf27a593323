#pragma once

#include <QObject>

class OpenGLCanvasWidget;
class QLabel;
class QPointF;
class QStatusBar;
class QWidget;
enum class ToolType : int;

// The nine permanent labels of the status bar, in their order: document size, zoom, cursor,
// tool, layer, brush, colour, layer opacity and frame rate.
class StatusBarLabels final : public QObject
{
    Q_OBJECT

public:
    // The labels start as children of `owner` and move into `bar`, which then says "Ready".
    StatusBarLabels(QStatusBar *bar, QWidget *owner);

    // Every label but the cursor's, from the canvas as it is now.
    void refresh(const OpenGLCanvasWidget &canvas, ToolType activeTool);
    void showCursorPosition(const QPointF &canvasPosition);
    void showZoom(double zoom);

    QLabel *documentLabel = nullptr;
    QLabel *zoomLabel = nullptr;
    QLabel *cursorLabel = nullptr;
    QLabel *toolLabel = nullptr;
    QLabel *layerLabel = nullptr;
    QLabel *brushLabel = nullptr;
    QLabel *colorLabel = nullptr;
    QLabel *opacityLabel = nullptr;
    QLabel *fpsLabel = nullptr;
};
