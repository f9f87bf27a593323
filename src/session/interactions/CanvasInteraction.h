#pragma once

#include "engines/BrushEngine.h"
#include "engines/EraserEngine.h"
#include "engines/FillEngine.h"
#include "engines/TextEngine.h"
#include "input/TabletInputEvent.h"
#include "tools/Tool.h"

#include <QColor>
#include <QFont>
#include <QPointF>
#include <QRect>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

class CanvasDocument;
class Command;
class PaintSurface;
class PerformanceStats;
class SelectionModel;

// The tool settings the editing session keeps for its interactions.
struct CanvasToolSettings
{
    static constexpr int kMinimumShapeStrokeWidth = 1;
    static constexpr int kMaximumShapeStrokeWidth = 256;

    QColor foreground = QColor(28, 29, 31);
    QColor background = Qt::white;
    BrushSettings brush;
    EraserSettings eraser;
    FillSettings fill;
    TextSettings text;
    int shapeStrokeWidth = 2;
    bool shapeFillEnabled = false;
    // 0 to 100: how far the dabs trail the pen, as on a pulled string; 0 paints where it is.
    int brushSmoothing = 0;
    int eraserSmoothing = 0;
};

// The last pen tap of the Text tool, so the next one can tell a double tap.
struct TextTap
{
    bool valid = false;
    qint64 ms = 0;
    QPointF position; // view position
};

// What an interaction may reach of the session it runs in. The editing session implements
// it; an interaction sees nothing else, and nothing of any other interaction.
class InteractionHost
{
public:
    InteractionHost() = default;
    virtual ~InteractionHost() = default;
    InteractionHost(const InteractionHost &) = delete;
    InteractionHost &operator=(const InteractionHost &) = delete;

    virtual CanvasDocument &editedDocument() = 0;
    virtual SelectionModel &selectionModel() = 0;
    virtual const CanvasToolSettings &toolSettings() const = 0;
    virtual BrushEngine &brushEngine() = 0;
    virtual EraserEngine &eraserEngine() = 0;
    virtual PaintSurface &paintSurface() = 0;
    virtual PerformanceStats &performanceStats() = 0;
    virtual double viewZoom() const = 0;

    // The one door through which an interaction's edit reaches the history.
    virtual void record(std::unique_ptr<Command> command) = 0;
    // An interaction that ends without a step leaves the modified flag to the history.
    virtual void syncModified() = 0;
    virtual void showStatus(const QString &message) = 0;
    virtual void refreshView() = 0;
    virtual void documentEdited() = 0;
    virtual void selectionEdited() = 0;
    virtual void colorChosen(const QColor &color) = 0;
    virtual void zoomView(const QPointF &anchor, double factor) = 0;
    virtual void panView(const QPointF &delta) = 0;
    virtual void strokeStarting() = 0;
    // A recorded edit painted with this colour, for the colours the artist used last.
    virtual void paintedWith(const QColor &color) = 0;
    // Reports why not through the status bar.
    virtual bool activeLayerWritable() = 0;

    // The Text tool: its last tap, the question for the text to insert (false when nobody
    // answers or the user cancelled), the font text starts from, the settings the answer
    // chose, and the insertion itself as one undoable step.
    virtual TextTap &lastTextTap() = 0;
    virtual bool requestText(TextSettings *settings, QString *text) = 0;
    virtual QFont baseTextFont() const = 0;
    virtual void textSettingsChosen(const TextSettings &settings) = 0;
    virtual void insertText(
        const QPointF &position, const QString &text, const TextSettings &settings)
        = 0;
};

// One pointer interaction with the canvas, from the press that starts it to the one call that
// ends it. `finish` records exactly one command for what the interaction did, or puts the
// document back as it was at the press; the session calls it whenever anything else happens
// while the interaction is open, and never looks inside.
class CanvasInteraction
{
public:
    CanvasInteraction(InteractionHost &host, ToolType tool)
        : m_host(host)
        , m_tool(tool)
    {
    }
    virtual ~CanvasInteraction() = default;
    CanvasInteraction(const CanvasInteraction &) = delete;
    CanvasInteraction &operator=(const CanvasInteraction &) = delete;

    ToolType tool() const { return m_tool; }
    PointerKind pointerKind() const { return m_pointerKind; }

    void handle(const TabletInputEvent &event);
    virtual void finish() = 0;
    virtual bool isOpen() const = 0;
    // True for a press that repeats the one this interaction is already running on.
    virtual bool absorbsPress(const TabletInputEvent &event) const;
    // The rectangle a shape drag shows; null for everything else.
    virtual QRect shapePreview() const { return QRect(); }

protected:
    virtual void press(const TabletInputEvent &event) = 0;
    virtual void move(const TabletInputEvent &event) = 0;
    virtual void release(const TabletInputEvent &event) = 0;

    InteractionHost &host() const { return m_host; }

private:
    InteractionHost &m_host;
    ToolType m_tool;
    PointerKind m_pointerKind = PointerKind::Unknown;
};

// What each tool kind starts on the canvas, one entry per tool of the tool catalog, in its
// order. A factory answers null when the event starts nothing.
using InteractionFactory = std::function<std::unique_ptr<CanvasInteraction>(
    InteractionHost &host, ToolType tool, const TabletInputEvent &event)>;
struct ToolInteraction
{
    ToolType type;
    InteractionFactory create;
};
const std::vector<ToolInteraction> &toolInteractions();
// Null for a tool without an entry.
const ToolInteraction *toolInteraction(ToolType tool);

// The interaction a tool starts with `event`; null when the event starts nothing.
std::unique_ptr<CanvasInteraction> createInteraction(
    InteractionHost &host, ToolType tool, const TabletInputEvent &event);
