#pragma once

#include "input/TabletInputEvent.h"
#include "session/EditingSession.h"
#include "session/SessionView.h"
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

// The view of the open document: owns the editing session (the document, its history, the
// tool settings and the running interaction), keeps the view, draws the composite and hands
// pointer input to the session.
class OpenGLCanvasWidget : public QOpenGLWidget, private SessionView
{
    Q_OBJECT

public:
    explicit OpenGLCanvasWidget(QWidget *parent = nullptr);
    ~OpenGLCanvasWidget() override;

    void setToolManager(ToolManager *toolManager);
    // Called on every press that starts a stroke, before the first dab: a background reader
    // of the layers can hand them back first, so the dab never copies a whole shared layer.
    void setBeforeStrokeHook(std::function<void()> hook)
    {
        m_session.setBeforeStrokeHook(std::move(hook));
    }
    // Asked on a text double click with the settings to start from; answers the text to
    // insert and the settings chosen, or false when the user cancelled.
    using TextRequest = EditingSession::TextRequest;
    void setTextRequest(TextRequest request) { m_session.setTextRequest(std::move(request)); }

    EditingSession &session() { return m_session; }
    const EditingSession &session() const { return m_session; }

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

    QColor brushColor() const { return settings().foreground; }
    QColor foregroundColor() const { return settings().foreground; }
    QColor backgroundColor() const { return settings().background; }
    BrushSettings brushSettings() const { return settings().brush; }
    EraserSettings eraserSettings() const { return settings().eraser; }
    FillSettings fillSettings() const { return settings().fill; }
    TextSettings textSettings() const { return settings().text; }
    PerformanceSnapshot statsSnapshot() const { return m_session.stats().snapshot(); }

    CanvasDocument &document() { return m_session.document(); }
    const CanvasDocument &document() const { return m_session.document(); }
    CommandManager *commandManager() { return &m_session.commandManager(); }
    LayerManager *layerManager() const { return m_session.layerManager(); }
    bool hasDocument() const { return m_session.hasDocument(); }
    // True while a press is being dragged: the document is being written under the pointer.
    bool interactionInProgress() const { return m_session.interactionInProgress(); }
    double zoom() const { return m_zoom; }
    bool hasSelection() const { return selection().isValid(); }
    // Why the active layer takes no edits ("No active layer", "Layer is locked"); empty when
    // it does.
    QString activeLayerRefusal() const { return m_session.activeLayerRefusal(); }
    QRect selectionRect() const { return selection().rect(); }
    // On pixel edges; a general quadrilateral once the selection has been transformed.
    QPolygonF selectionOutline() const { return selection().polygon(); }
    // Puts back a selection of any outline, as a step of the history recovered from disk does.
    void setSelectionShape(const QRect &rect, const QPolygonF &outline)
    {
        m_session.setSelectionShape(rect, outline);
    }

    bool saveImage(const QString &filePath) const;

    // The display tiles holding a copy of the composite, and how many may: a few views' worth
    // around the view, so panning back is instant and a far pan copies again.
    int displayTilesHeld() const;
    int displayTileBudget() const;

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
    // What the session asks of its view (OpenGLCanvasWidget_document.cpp)
    double viewZoom() const override { return m_zoom; }
    void zoomView(const QPointF &anchor, double factor) override { zoomAt(anchor, factor); }
    void panView(const QPointF &delta) override;
    void refreshView() override { update(); }
    void documentStarted() override;
    QFont baseTextFont() const override { return font(); }

    const CanvasToolSettings &settings() const { return m_session.settings(); }
    const SelectionModel &selection() const { return m_session.selection(); }

    // View and the signals that end an interaction (OpenGLCanvasWidget_view.cpp)
    void onActiveToolChanged(ToolType type);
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
    void dropFarDisplayTiles();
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
    void handleInput(const TabletInputEvent &event);
    ToolType activeTool() const;

    EditingSession m_session;
    ToolManager *m_toolManager = nullptr;
    // While Space is held a press pans, whatever the tool; the cursor says so meanwhile.
    bool m_spaceHeld = false;
    QCursor m_cursorBeforeSpace;
    QPointF m_viewOffset;
    QElapsedTimer m_inputClock;
    qint64 m_lastTabletEventMs = -1000;
    QPointF m_lastTabletPosition;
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
