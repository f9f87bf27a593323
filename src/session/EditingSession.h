#pragma once

#include "commands/CommandManager.h"
#include "document/CanvasDocument.h"
#include "engines/BrushEngine.h"
#include "engines/EraserEngine.h"
#include "session/DocumentEdits.h"
#include "session/PaintSurface.h"
#include "session/PerformanceStats.h"
#include "session/interactions/CanvasInteraction.h"
#include "tools/SelectionModel.h"
#include "tools/Tool.h"

#include <QObject>
#include <QPolygonF>
#include <QRect>
#include <QString>

#include <functional>
#include <memory>

class LayerManager;
class SessionView;

// The open document as it is being edited, without any widget: the document and its history,
// the layer manager, the selection, the tool settings, the engines, the paint surface and the
// pointer interaction running on them. A view (the canvas widget) shows it and hands it
// pointer input; the edits that are no pointer gesture are offered here as well.
class EditingSession : public QObject, public InteractionHost
{
    Q_OBJECT

public:
    explicit EditingSession(QObject *parent = nullptr);
    ~EditingSession() override;

    // The view is not owned; null (the default) edits without one.
    void setView(SessionView *view) { m_view = view; }
    // Called on every press that starts a stroke, before the first dab: a background reader
    // of the layers can hand them back first, so the dab never copies a whole shared layer.
    void setBeforeStrokeHook(std::function<void()> hook) { m_beforeStrokeHook = std::move(hook); }
    // Asked by the Text tool with the settings to start from; answers the text to insert and
    // the settings chosen, or false when the user cancelled.
    using TextRequest = std::function<bool(TextSettings *settings, QString *text)>;
    void setTextRequest(TextRequest request) { m_textRequest = std::move(request); }

    CanvasDocument &document() { return m_document; }
    const CanvasDocument &document() const { return m_document; }
    CommandManager &commandManager() { return m_commandManager; }
    LayerManager *layerManager() const { return m_layerManager; }
    SelectionModel &selection() { return m_selection; }
    const SelectionModel &selection() const { return m_selection; }
    const CanvasToolSettings &settings() const { return m_settings; }
    const PerformanceStats &stats() const { return m_stats; }
    PerformanceStats &stats() { return m_stats; }
    bool hasDocument() const { return m_document.isValid(); }

    // Tool settings, kept in their limits.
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

    // The document's life: each starts a clean history, selection and view.
    void newDocument(const NewDocumentSettings &settings);
    bool openImage(const QString &filePath, QString *error = nullptr);
    void notifyDocumentLoaded(const QString &filePath);
    void restoreDocument(const DocumentState &state);
    // The document was changed from outside: the view repaints and listeners hear of it.
    void notifyChanged();

    // Pointer input in canvas positions, for `tool` (the eraser end of a pen erases whatever
    // the tool). Refused with a status message while there is no document.
    void handleInput(const TabletInputEvent &event, ToolType tool);
    // As handleInput, straight to the tool's interaction.
    void routeToInteraction(const TabletInputEvent &event, ToolType tool);
    // The view's pan, which runs beside any interaction; `press` starts it, releases end it.
    void startPan(const TabletInputEvent &press);
    bool panning() const { return m_pan != nullptr; }
    void handlePan(const TabletInputEvent &event);
    void endPan() { m_pan.reset(); }
    // True while a press is being dragged: the document is being written under the pointer.
    bool interactionInProgress() const { return m_interaction && m_interaction->isOpen(); }
    PointerKind interactionPointerKind() const;
    // The rectangle a shape drag shows; null otherwise.
    QRect shapePreview() const;
    // Ends whatever pointer interaction is in progress before the document or the history
    // changes under it: a stroke or layer move is recorded as if released now; a Transform
    // drag, a selection drag and a shape drag fall back to their state at the press.
    void finishInteraction();

    // Undo and redo end the running interaction first, so what it did is a step of its own.
    void undo();
    void redo();

    // Why the active layer takes no edits ("No active layer", "Layer is locked"); empty when
    // it does.
    QString activeLayerRefusal() const;
    // The edits of the Edit and Filter menus on this session's document and history. The
    // running interaction is ended first, so what it did is a step before the edit's own.
    DocumentEdits edits();
    // The area those edits work on: the selection, a null rectangle when there is none.
    QRect editArea() const;
    void setSelectionRect(const QRect &rect);
    // Puts back a selection of any outline, as a step of the history recovered from disk does.
    void setSelectionShape(const QRect &rect, const QPolygonF &outline);
    void clearSelection();
    void transformSelection(
        double rotationDegrees, int targetWidth, int targetHeight, int scalePercent);
    // Draws text into the active layer as one undoable command, without asking anything.
    void insertTextAt(const QPointF &position, const QString &text, const TextSettings &settings);

    // InteractionHost: what the running interaction may reach.
    CanvasDocument &editedDocument() override { return m_document; }
    SelectionModel &selectionModel() override { return m_selection; }
    const CanvasToolSettings &toolSettings() const override { return m_settings; }
    BrushEngine &brushEngine() override { return m_brushEngine; }
    EraserEngine &eraserEngine() override { return m_eraserEngine; }
    PaintSurface &paintSurface() override { return m_paintSurface; }
    PerformanceStats &performanceStats() override { return m_stats; }
    double viewZoom() const override;
    void record(std::unique_ptr<Command> command) override;
    void syncModified() override;
    void showStatus(const QString &message) override { emit statusMessage(message); }
    void refreshView() override;
    void documentEdited() override;
    void selectionEdited() override;
    void colorChosen(const QColor &color) override;
    void zoomView(const QPointF &anchor, double factor) override;
    void panView(const QPointF &delta) override;
    void strokeStarting() override;
    bool activeLayerWritable() override;
    void paintedWith(const QColor &color) override { emit foregroundColorUsed(color); }
    TextTap &lastTextTap() override { return m_lastTextTap; }
    bool requestText(TextSettings *settings, QString *text) override;
    QFont baseTextFont() const override;
    void textSettingsChosen(const TextSettings &settings) override;
    void insertText(
        const QPointF &position, const QString &text, const TextSettings &settings) override;

signals:
    void documentChanged();
    void statusMessage(const QString &message);
    void colorPicked(const QColor &color);
    void selectionChanged(const QRect &selection);
    // A stroke, fill or shape painted with the foreground colour was recorded.
    void foregroundColorUsed(const QColor &color);

private:
    void startDocument(const NewDocumentSettings *settings, const QString &loadedPath);
    void onHistoryChanged();
    QRect canvasRect() const;

    CanvasDocument m_document;
    CommandManager m_commandManager;
    LayerManager *m_layerManager = nullptr; // a child of the session
    BrushEngine m_brushEngine;
    EraserEngine m_eraserEngine;
    CanvasToolSettings m_settings;
    SelectionModel m_selection;
    PaintSurface m_paintSurface { m_document };
    PerformanceStats m_stats;
    SessionView *m_view = nullptr;
    std::function<void()> m_beforeStrokeHook;
    TextRequest m_textRequest;
    TextTap m_lastTextTap;
    // The interaction the last press started, until it ends; the pan runs beside it.
    std::unique_ptr<CanvasInteraction> m_interaction;
    std::unique_ptr<CanvasInteraction> m_pan;
    bool m_recording = false; // an interaction is handing its command to the history
    bool m_dispatching = false; // the running interaction is handling an event
};
