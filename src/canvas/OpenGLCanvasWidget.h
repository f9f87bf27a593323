#pragma once

#include "canvas/PerformanceStats.h"
#include "commands/CommandManager.h"
#include "document/CanvasDocument.h"
#include "document/TileBackup.h"
#include "engines/BrushEngine.h"
#include "engines/EraserEngine.h"
#include "engines/FillEngine.h"
#include "engines/TextEngine.h"
#include "input/TabletInputEvent.h"
#include "tools/Tool.h"

#include <QColor>
#include <QElapsedTimer>
#include <QImage>
#include <QOpenGLWidget>
#include <QPointF>
#include <QPolygonF>
#include <QRect>
#include <QString>
#include <QTransform>

#include <functional>
#include <vector>

class LayerManager;
class QMouseEvent;
class QPainter;
class QTabletEvent;
class QWheelEvent;
class ToolManager;

// State of a Transform tool drag, also the answer of its hit test.
enum class TransformDragMode : int {
    Idle = 0,
    Select = 1,
    Move = 2,
    Resize = 3,
    Rotate = 4,
};

// The painting surface: owns the open document and its history, keeps the tool settings
// and the view, draws the composite and turns pointer input into edits.
class OpenGLCanvasWidget : public QOpenGLWidget
{
    Q_OBJECT

public:
    explicit OpenGLCanvasWidget(QWidget *parent = nullptr);
    ~OpenGLCanvasWidget() override;

    void setToolManager(ToolManager *toolManager);
    // Called on every press that starts a stroke, before the first dab: a background reader
    // of the layers can hand them back first, so the dab never copies a whole shared layer.
    void setBeforeStrokeHook(std::function<void()> hook) { m_beforeStrokeHook = std::move(hook); }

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

    QColor brushColor() const { return m_foregroundColor; }
    QColor foregroundColor() const { return m_foregroundColor; }
    QColor backgroundColor() const { return m_backgroundColor; }
    BrushSettings brushSettings() const { return m_brushSettings; }
    EraserSettings eraserSettings() const { return m_eraserSettings; }
    FillSettings fillSettings() const { return m_fillSettings; }
    TextSettings textSettings() const { return m_textSettings; }
    PerformanceSnapshot statsSnapshot() const { return m_stats.snapshot(); }

    CanvasDocument &document() { return m_document; }
    const CanvasDocument &document() const { return m_document; }
    CommandManager *commandManager() { return &m_commandManager; }
    LayerManager *layerManager() const { return m_layerManager; }
    bool hasDocument() const { return m_document.isValid(); }
    // True while a press is being dragged: the document is being written under the pointer.
    bool interactionInProgress() const
    {
        return m_strokeActive || m_selectionDragActive || m_shapeDragActive || m_moveDragActive
            || m_transformDragMode != TransformDragMode::Idle;
    }
    double zoom() const { return m_zoom; }
    bool hasSelection() const { return m_selectionRect.isValid(); }
    QRect selectionRect() const { return m_selectionRect; }
    // On pixel edges; a general quadrilateral once the selection has been transformed.
    QPolygonF selectionOutline() const { return m_selectionPolygon; }

    bool saveImage(const QString &filePath) const;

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
    // changes under it: a stroke or layer move is recorded as if released now, a Transform
    // drag falls back to its state at the press, a shape drag is dropped.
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

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void tabletEvent(QTabletEvent *event) override;
    void resizeGL(int w, int h) override;
    void paintGL() override;

private:
    // Document lifecycle and view (view file)
    void startDocument(const NewDocumentSettings *settings, const QString &loadedPath);
    void resetInteractionState();
    void onActiveToolChanged(ToolType type);
    void setZoomAbout(const QPointF &anchor, double newZoom);
    QPointF centredOffset() const;
    struct FrameState;
    FrameState currentFrameState() const;
    QRect frameRepaintRect(const FrameState &state, const QRect &compositeDamage) const;
    void layOutCompositeTiles(const QSize &size);
    QRect compositeAreaInView() const;
    void refreshCompositeTiles(const QRect &damage);
    void scheduleCompositeCompletion();
    void completeCompositeStep();
    void drawCheckerboard(QPainter &painter, const QRectF &rect) const;
    void drawComposite(QPainter &painter, const QImage &composite, const QRect &repaint);
    void drawSelectionOverlay(QPainter &painter) const;
    void drawTransformHandles(QPainter &painter, const QPolygonF &outline) const;
    void drawShapePreview(QPainter &painter) const;

    // Input routing (input file)
    bool shouldSuppressSynthesizedMouseEvent(const QMouseEvent &event) const;
    bool shouldIgnoreDuplicateStrokePress(const TabletInputEvent &event, ToolType tool) const;
    TabletInputEvent mouseInputEvent(const QMouseEvent &event);
    bool startsPan(const QMouseEvent &event) const;
    bool textToolActive() const;
    void handleTabletTextTap(const TabletInputEvent &event);
    void handleInput(const TabletInputEvent &event);
    bool endStrokeForEvent(const TabletInputEvent &event, ToolType *tool);
    void dispatchToTool(const TabletInputEvent &event, ToolType tool);

    // Strokes (strokes file)
    bool activeLayerWritable();
    bool canvasPixelFromPosition(const QPointF &position, QPoint *out, const QString &label);
    void beginStrokeState(ToolType tool, PointerKind pointerKind);
    void renderBrushStroke(const TabletInputEvent &event);
    void renderEraserStroke(const TabletInputEvent &event);
    void finishStroke();
    QImage *strokeStepImage(const QPointF &position, double radius);
    void restoreStrokeLayer(DocumentState *before) const;

    // Fill, text and colour pick (fill file)
    void renderFill(const TabletInputEvent &event);
    void pickColor(const TabletInputEvent &event);
    void insertText(const TabletInputEvent &event);

    // Rectangular selection (selection file)
    void handleSelection(const TabletInputEvent &event);
    void finishSelectionDrag(const QPointF &position);
    QRect combinedSelection(const QRect &dragged) const;
    QRect canvasRect() const;
    void setSelectionState(const QRect &rect, const QPolygonF &outline);

    // Selection transform (transform file)
    static QString noMemoryForTransform();
    bool buildSelectionTransformStateForPolygon(const DocumentState &before,
        const QRect &sourceRect, const QImage &sourceImage, const QPolygonF &sourcePolygon,
        const QPolygonF &targetPolygon, DocumentState *outState, QRect *outRect,
        QPolygonF *outPolygon, QString *error = nullptr) const;
    bool buildSelectionTransformState(const DocumentState &before, const QRect &sourceRect,
        const QImage &sourceImage, const QPointF &center, const QSize &size, double rotationDegrees,
        DocumentState *outState, QRect *outRect, QPolygonF *outPolygon,
        QString *error = nullptr) const;
    void executeSelectionTransformCommand(const DocumentState &before, const QRect &beforeRect,
        const QPolygonF &beforeOutline, const DocumentState &after, const QRect &afterRect,
        const QPolygonF &afterOutline);
    QPolygonF currentSelectionOutline() const;

    // Shapes and layer move (shapes file)
    void handleShape(const TabletInputEvent &event);
    void drawShape();
    void handleMoveTool(const TabletInputEvent &event);
    void applyMoveStep(const QPointF &position);
    void endLayerMove();

    // Transform tool (transform tool file)
    int transformHitTest(const QPointF &position) const;
    int transformResizeHandleIndexFor(const QPointF &position) const;
    QPolygonF transformResizeTargetPolygon(const QPointF &position) const;
    bool updateTransformPreview(const QPointF &position, QString *error = nullptr);
    void handleTransformTool(const TabletInputEvent &event);
    void beginTransformDrag(const QPointF &position);
    void dragTransformSelectRect(const QPointF &position, bool release);
    void commitTransformDrag(const QPointF &position);
    double transformHitRadius() const;

    CanvasDocument m_document;
    CommandManager m_commandManager;
    LayerManager *m_layerManager = nullptr;
    ToolManager *m_toolManager = nullptr;
    BrushEngine m_brushEngine;
    EraserEngine m_eraserEngine;
    BrushSettings m_brushSettings;
    EraserSettings m_eraserSettings;
    FillSettings m_fillSettings;
    TextSettings m_textSettings;
    PerformanceStats m_stats;
    QColor m_foregroundColor = QColor(28, 29, 31);
    QColor m_backgroundColor = Qt::white;
    QPointF m_viewOffset;
    QPointF m_panLastPosition;
    QElapsedTimer m_inputClock;
    qint64 m_lastTabletEventMs = -1000;
    QPointF m_lastTabletPosition;
    qint64 m_lastTextTapMs = -1000;
    QPointF m_lastTextTapPosition;
    bool m_panning = false;
    bool m_strokeActive = false;
    bool m_strokeChanged = false;
    ToolType m_strokeTool = ToolType::Brush;
    PointerKind m_strokePointerKind = PointerKind::Unknown;
    QPointF m_lastStrokePosition;
    bool m_hasLastStrokePosition = false;
    DocumentState m_strokeBeforeState;
    TileBackup m_strokeBackup;
    QString m_strokeBackupLayerId;
    std::function<void()> m_beforeStrokeHook;
    QPointF m_engineLastPosition; // the last finite sample handed to an engine in this stroke
    bool m_hasEngineLastPosition = false;
    double m_zoom = 1.0;

    // The composite as drawn: `source` is `rect` with a pixel of its neighbours around it.
    // A null image is a tile whose pixels changed since it was last drawn.
    struct CompositeTile
    {
        QRect rect;
        QRect source;
        QImage image;
    };
    std::vector<CompositeTile> m_compositeTiles;
    QSize m_compositeTilesSize;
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
        bool operator==(const FrameState &other) const;
        bool operator!=(const FrameState &other) const { return !(*this == other); }
    };
    FrameState m_paintedFrame;
    bool m_framebufferCurrent = false; // false until a full frame is in the framebuffer
    double m_rotationDegrees = 0.0;

    // Selection (filled by the Selection tool)
    bool m_selectionDragActive = false;
    QPointF m_selectionAnchor;
    QRect m_selectionBase;
    QRect m_selectionRect;
    QPolygonF m_selectionPolygon;
    QString m_selectionMode = QStringLiteral("Replace");
    int m_selectionFeather = 0;
    bool m_selectionAntiAlias = true;

    // Transform tool drag
    TransformDragMode m_transformDragMode = TransformDragMode::Idle;
    QPointF m_transformPressPosition;
    int m_transformHandleIndex = -1;
    QRect m_transformSourceRect;
    QPolygonF m_transformStartPolygon;
    DocumentState m_transformBeforeState;
    QImage m_transformSourceImage;
    double m_transformStartAngle = 0.0;

    // Shape and layer move drags
    bool m_shapeDragActive = false;
    QPointF m_shapeStart;
    QRect m_shapeRect;
    DocumentState m_shapeBeforeState;
    int m_shapeStrokeWidth = 2;
    bool m_shapeFillEnabled = false;
    bool m_moveDragActive = false;
    bool m_moveChanged = false;
    bool m_moveOffset = false;
    QPointF m_moveStart;
    QImage m_moveSourceImage;
    DocumentState m_moveBeforeState;
};
