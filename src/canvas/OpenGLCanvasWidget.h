#pragma once

#include "canvas/PaintSurface.h"
#include "canvas/PerformanceStats.h"
#include "canvas/interactions/CanvasInteraction.h"
#include "commands/CommandManager.h"
#include "document/CanvasDocument.h"
#include "engines/BrushEngine.h"
#include "engines/EraserEngine.h"
#include "engines/FillEngine.h"
#include "engines/TextEngine.h"
#include "input/TabletInputEvent.h"
#include "tools/SelectionModel.h"
#include "tools/Tool.h"

#include <QColor>
#include <QCursor>
#include <QElapsedTimer>
#include <QImage>
#include <QOpenGLWidget>
#include <QPointF>
#include <QPolygonF>
#include <QRect>
#include <QString>
#include <QTransform>

#include <functional>
#include <memory>
#include <vector>

class LayerManager;
class QKeyEvent;
class QMouseEvent;
class QPainter;
class QTabletEvent;
class QWheelEvent;
class ToolManager;

// The view of the open document: owns the document and its history, keeps the tool settings
// and the view, draws the composite and hands pointer input to the running interaction.
class OpenGLCanvasWidget : public QOpenGLWidget, private InteractionHost
{
    Q_OBJECT

public:
    explicit OpenGLCanvasWidget(QWidget *parent = nullptr);
    ~OpenGLCanvasWidget() override;

    void setToolManager(ToolManager *toolManager);
    // Called on every press that starts a stroke, before the first dab: a background reader
    // of the layers can hand them back first, so the dab never copies a whole shared layer.
    void setBeforeStrokeHook(std::function<void()> hook) { m_beforeStrokeHook = std::move(hook); }
    // Asked on a text double click with the settings to start from; answers the text to
    // insert and the settings chosen, or false when the user cancelled.
    using TextRequest = std::function<bool(TextSettings *settings, QString *text)>;
    void setTextRequest(TextRequest request) { m_textRequest = std::move(request); }

    void setBrushColor(const QColor &color);
    void setForegroundColor(const QColor &color);
    void setBackgroundColor(const QColor &color);
    void setBrushRadius(double radius);
    void setBrushOpacity(double opacity);
    void setPressureControlsRadius(bool enabled);
    void setPressureControlsOpacity(bool enabled);
    void setBrushSettings(const BrushSettings &settings);
    void setEraserSettings(const EraserSettings &settings);
    void setFillSettings(const FillSettings &settings);
    void setTextSettings(const TextSettings &settings);
    void setSelectionSettings(const QString &mode, int feather, bool antiAlias);
    void setShapeSettings(int strokeWidth, bool fillEnabled);
    // Smoothing of the Brush's or the Eraser's strokes, 0 to 100; other tools have none.
    void setStrokeSmoothing(ToolType tool, int smoothing);
    int strokeSmoothing(ToolType tool) const;

    QColor brushColor() const { return m_settings.foreground; }
    QColor foregroundColor() const { return m_settings.foreground; }
    QColor backgroundColor() const { return m_settings.background; }
    BrushSettings brushSettings() const { return m_settings.brush; }
    EraserSettings eraserSettings() const { return m_settings.eraser; }
    FillSettings fillSettings() const { return m_settings.fill; }
    TextSettings textSettings() const { return m_settings.text; }
    PerformanceSnapshot statsSnapshot() const { return m_stats.snapshot(); }

    CanvasDocument &document() { return m_document; }
    const CanvasDocument &document() const { return m_document; }
    CommandManager *commandManager() { return &m_commandManager; }
    LayerManager *layerManager() const { return m_layerManager; }
    bool hasDocument() const { return m_document.isValid(); }
    // True while a press is being dragged: the document is being written under the pointer.
    bool interactionInProgress() const { return m_interaction && m_interaction->isOpen(); }
    double zoom() const { return m_zoom; }
    bool hasSelection() const { return m_selection.isValid(); }
    // Why the active layer takes no edits ("No active layer", "Layer is locked"); empty when
    // it does.
    QString activeLayerRefusal() const;
    QRect selectionRect() const { return m_selection.rect(); }
    // On pixel edges; a general quadrilateral once the selection has been transformed.
    QPolygonF selectionOutline() const { return m_selection.polygon(); }
    // Puts back a selection of any outline, as a step of the history recovered from disk does.
    void setSelectionShape(const QRect &rect, const QPolygonF &outline);

    bool saveImage(const QString &filePath) const;

    // Mirror View: the view flipped left to right about the widget's centre. Only the view
    // changes; the document, its exports and every reader of its pixels stay as they are.
    bool viewMirrored() const { return m_mirrored; }
    void setViewMirrored(bool mirrored);
    // Brush Outline: the circle the next dab covers, drawn under the pointer while the Brush
    // or the Eraser is the tool. Off unless asked for.
    bool brushOutlineVisible() const { return m_outlineVisible; }
    void setBrushOutlineVisible(bool visible);

    QTransform canvasTransform() const;
    QPointF canvasToWidget(const QPointF &canvasPosition) const;
    QPointF widgetToCanvas(const QPointF &widgetPosition) const;
    void centerCanvas();
    void zoomAt(const QPointF &anchor, double factor);

    void newDocument(const NewDocumentSettings &settings);
    void newDocument(const QSize &size);
    bool openImage(const QString &filePath, QString *error = nullptr);
    void notifyDocumentLoaded(const QString &filePath);
    void restoreDocument(const DocumentState &state);
    void notifyChanged();

    // Draws text into the active layer as one undoable command, without asking anything.
    void insertTextAt(const QPointF &position, const QString &text, const TextSettings &settings);

public slots:
    void zoomIn();
    void zoomOut();
    void fitCanvas();
    void resetView();
    void rotateViewLeft();
    void rotateViewRight();
    void setSelectionRect(const QRect &rect);
    void clearSelection();
    // Ends whatever pointer interaction is in progress before the document or the history
    // changes under it: a stroke or layer move is recorded as if released now; a Transform
    // drag, a selection drag and a shape drag fall back to their state at the press.
    void finishInteraction();
    void transformSelection(
        double rotationDegrees, int targetWidth, int targetHeight, int scalePercent);

signals:
    void documentChanged();
    void cursorPositionChanged(const QPointF &canvasPosition);
    void zoomChanged(double zoom);
    void statusMessage(const QString &message);
    void colorPicked(const QColor &color);
    void selectionChanged(const QRect &selection);
    void viewMirroredChanged(bool mirrored);
    // A stroke, fill or shape painted with the foreground colour was recorded.
    void foregroundColorUsed(const QColor &color);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void tabletEvent(QTabletEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void keyReleaseEvent(QKeyEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void leaveEvent(QEvent *event) override;
    bool event(QEvent *event) override;
    void resizeGL(int w, int h) override;
    void paintGL() override;

private:
    // What the running interaction may reach (OpenGLCanvasWidget_host.cpp)
    CanvasDocument &editedDocument() override { return m_document; }
    SelectionModel &selectionModel() override { return m_selection; }
    const CanvasToolSettings &toolSettings() const override { return m_settings; }
    BrushEngine &brushEngine() override { return m_brushEngine; }
    EraserEngine &eraserEngine() override { return m_eraserEngine; }
    PaintSurface &paintSurface() override { return m_paintSurface; }
    PerformanceStats &performanceStats() override { return m_stats; }
    double viewZoom() const override { return m_zoom; }
    void record(std::unique_ptr<Command> command) override;
    void syncModified() override;
    void showStatus(const QString &message) override { emit statusMessage(message); }
    void refreshView() override { update(); }
    void documentEdited() override;
    void selectionEdited() override;
    void colorChosen(const QColor &color) override;
    void zoomView(const QPointF &anchor, double factor) override { zoomAt(anchor, factor); }
    void panView(const QPointF &delta) override;
    void strokeStarting() override;
    bool activeLayerWritable() override;
    void paintedWith(const QColor &color) override { emit foregroundColorUsed(color); }

    // Settings and document lifecycle (OpenGLCanvasWidget_document.cpp)
    void startDocument(const NewDocumentSettings *settings, const QString &loadedPath);

    // View and the signals that end an interaction (OpenGLCanvasWidget_view.cpp)
    void onActiveToolChanged(ToolType type);
    void onHistoryChanged();
    void setZoomAbout(const QPointF &anchor, double newZoom);
    QTransform unmirroredTransform() const;
    QPointF mirroredPoint(const QPointF &widgetPosition) const;
    QPointF centredOffset() const;

    // Frames and overlays (OpenGLCanvasWidget_paint.cpp)
    struct FrameState;
    FrameState currentFrameState() const;
    QRect frameRepaintRect(const FrameState &state, const QRect &compositeDamage) const;
    void layOutCompositeTiles(const QSize &size, int level);
    int displayLevel() const;
    QRect compositeAreaInView() const;
    void refreshCompositeTiles(const QRect &damage);
    void scheduleCompositeCompletion();
    void completeCompositeStep();
    void drawCheckerboard(QPainter &painter, const QRectF &rect) const;
    struct CompositeTile;
    std::vector<CompositeTile *> compositeTilesToDraw(
        const QImage &composite, const QRect &repaint);
    static QImage copyTile(const QImage &composite, const QRect &source, bool *opaque);
    static QImage reducedTile(
        const QImage &composite, const QRect &source, int level, bool *opaque);
    bool mapsPixelToPixel() const;
    bool canvasCovers(const QRect &area) const;
    void drawCheckerboardUnder(
        QPainter &painter, const std::vector<CompositeTile *> &tiles, const QSize &size) const;
    void drawSelectionOverlay(QPainter &painter) const;
    void drawTransformHandles(QPainter &painter, const QPolygonF &outline) const;
    void drawShapePreview(QPainter &painter) const;
    QRect shapePreview() const;

    // The brush outline (OpenGLCanvasWidget_outline.cpp)
    void notePointer(const QPointF &widgetPosition, double pressure, bool pen, bool pressed);
    double outlineRadius() const;
    QRectF outlineArea() const;
    void drawBrushOutline(QPainter &painter) const;

    // Input routing (OpenGLCanvasWidget_input.cpp)
    bool shouldSuppressSynthesizedMouseEvent(const QMouseEvent &event) const;
    TabletInputEvent mouseInputEvent(const QMouseEvent &event);
    bool startsPan(const QMouseEvent &event) const;
    void startPan(const QMouseEvent &event);
    void startPan(const TabletInputEvent &press);
    bool panWithTablet(const TabletInputEvent &event);
    void releaseSpace();
    bool textToolActive() const;
    void handleTabletTextTap(const TabletInputEvent &event);
    void handleInput(const TabletInputEvent &event);
    void routeToInteraction(const TabletInputEvent &event, ToolType tool);

    // Text insertion (OpenGLCanvasWidget_text.cpp)
    void insertText(const TabletInputEvent &event);

    // Selection and its transform by numbers (OpenGLCanvasWidget_selection.cpp)
    QRect canvasRect() const;

    CanvasDocument m_document;
    CommandManager m_commandManager;
    LayerManager *m_layerManager = nullptr;
    ToolManager *m_toolManager = nullptr;
    BrushEngine m_brushEngine;
    EraserEngine m_eraserEngine;
    CanvasToolSettings m_settings;
    SelectionModel m_selection;
    PaintSurface m_paintSurface { m_document };
    PerformanceStats m_stats;
    // The interaction the last press started, until it ends; the pan runs beside it.
    std::unique_ptr<CanvasInteraction> m_interaction;
    std::unique_ptr<CanvasInteraction> m_pan;
    // While Space is held a press pans, whatever the tool; the cursor says so meanwhile.
    bool m_spaceHeld = false;
    QCursor m_cursorBeforeSpace;
    bool m_recording = false; // an interaction is handing its command to the history
    bool m_dispatching = false; // the running interaction is handling an event
    QPointF m_viewOffset;
    QElapsedTimer m_inputClock;
    qint64 m_lastTabletEventMs = -1000;
    QPointF m_lastTabletPosition;
    qint64 m_lastTextTapMs = -1000;
    QPointF m_lastTextTapPosition;
    std::function<void()> m_beforeStrokeHook;
    TextRequest m_textRequest;
    double m_zoom = 1.0;

    // The composite as drawn: `source` is `rect` with a pixel of its neighbours around it.
    // A null image is a tile whose pixels changed since it was last drawn.
    struct CompositeTile
    {
        QRect rect;
        QRect source;
        QImage image;
        bool opaque = false; // every pixel of `image` is opaque
    };
    std::vector<CompositeTile> m_compositeTiles;
    QSize m_compositeTilesSize;
    int m_compositeTilesLevel = 0; // the tiles hold the composite halved this many times
    // The composite out of view is brought up to date when idle, a band at a time.
    bool m_completionScheduled = false;
    int m_completionRow = 0;

    // Everything a frame draws apart from the composite's pixels. The framebuffer keeps the
    // last frame, so a frame that finds this unchanged repaints only where the composite did.
    struct FrameState
    {
        QSize widgetSize;
        qreal devicePixelRatio = 1.0;
        QSize documentSize; // empty without a document
        QTransform view;
        QRect selectionRect;
        QPolygonF selectionOutline;
        bool selectionAntiAlias = true;
        bool transformHandles = false;
        QRect shapePreview; // null when no shape is being dragged
        QColor shapeColor;
        QRectF outline; // widget area of the brush outline; null when none is drawn
        bool operator==(const FrameState &other) const;
        bool operator!=(const FrameState &other) const { return !(*this == other); }
    };
    FrameState m_paintedFrame;
    bool m_framebufferCurrent = false; // false until a full frame is in the framebuffer
    double m_rotationDegrees = 0.0;
    bool m_mirrored = false;

    bool m_outlineVisible = false;
    bool m_pointerInside = false;
    QPointF m_pointerPosition; // widget coordinates
    double m_pointerPressure = 1.0; // the outline shows the size a press of this would paint
    bool m_pointerIsEraser = false;
};
