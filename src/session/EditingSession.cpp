#include "session/EditingSession.h"

#include "commands/Command.h"
#include "commands/LayerManager.h"
#include "session/SessionView.h"
#include "session/interactions/LayerDrags.h"
#include "tools/BrushSizeSteps.h"

#include <QGuiApplication>

#include <algorithm>
#include <cmath>

namespace {

// NaN compares false against both bounds, so it would slip through std::clamp unchanged.
double boundedSetting(double value, double low, double high, double fallback)
{
    if (std::isnan(value))
        return fallback;
    return std::clamp(value, low, high);
}

} // namespace

EditingSession::EditingSession(QObject *parent)
    : QObject(parent)
{
    m_layerManager = new LayerManager(&m_document, this);
    m_layerManager->setCommandManager(&m_commandManager);
    m_commandManager.setDocument(&m_document);
    connect(
        &m_commandManager, &CommandManager::stackChanged, this, &EditingSession::onHistoryChanged);
    connect(m_layerManager, &LayerManager::layersChanged, this, [this] {
        refreshView();
        emit documentChanged();
    });
    connect(m_layerManager, &LayerManager::statusMessage, this, &EditingSession::statusMessage);
}

// The command manager is a member, so its signals die with the session; disconnecting first
// keeps its destructor from calling back into a half-destroyed session.
EditingSession::~EditingSession()
{
    m_commandManager.disconnect(this);
    m_view = nullptr;
}

void EditingSession::setForegroundColor(const QColor &color)
{
    m_settings.foreground = color;
    m_settings.brush.color = color;
    refreshView();
    emit documentChanged();
}

void EditingSession::setBackgroundColor(const QColor &color)
{
    m_settings.background = color;
    refreshView();
    emit documentChanged();
}

void EditingSession::setBrushRadius(double radius)
{
    m_settings.brush.radius
        = boundedSetting(radius, kMinimumBrushSize, kMaximumBrushSize, m_settings.brush.radius);
    refreshView();
    emit documentChanged();
}

void EditingSession::setBrushOpacity(double opacity)
{
    m_settings.brush.opacity = boundedSetting(opacity, 0.01, 1.0, m_settings.brush.opacity);
    refreshView();
    emit documentChanged();
}

void EditingSession::setPressureControlsRadius(bool enabled)
{
    m_settings.brush.pressureControlsRadius = enabled;
}

void EditingSession::setPressureControlsOpacity(bool enabled)
{
    m_settings.brush.pressureControlsOpacity = enabled;
}

void EditingSession::setBrushSettings(const BrushSettings &settings)
{
    m_settings.brush = settings;
    m_settings.brush.color = m_settings.foreground;
    refreshView();
    emit documentChanged();
}

void EditingSession::setEraserSettings(const EraserSettings &settings)
{
    m_settings.eraser = settings;
    m_settings.eraser.eraseCurrentLayer = true;
    refreshView();
    emit documentChanged();
}

void EditingSession::setFillSettings(const FillSettings &settings)
{
    m_settings.fill = settings;
    refreshView();
    emit documentChanged();
}

void EditingSession::setTextSettings(const TextSettings &settings)
{
    m_settings.text = settings;
    m_settings.text.repair();
    refreshView();
    emit documentChanged();
}

void EditingSession::setSelectionSettings(const QString &mode, int feather, bool antiAlias)
{
    m_selection.setOptions(mode, feather, antiAlias);
}

void EditingSession::setStrokeSmoothing(ToolType tool, int smoothing)
{
    const int clamped = std::clamp(smoothing, 0, 100);
    if (tool == ToolType::Eraser)
        m_settings.eraserSmoothing = clamped;
    else if (tool == ToolType::Brush)
        m_settings.brushSmoothing = clamped;
}

int EditingSession::strokeSmoothing(ToolType tool) const
{
    if (tool == ToolType::Eraser)
        return m_settings.eraserSmoothing;
    return tool == ToolType::Brush ? m_settings.brushSmoothing : 0;
}

void EditingSession::setShapeSettings(int strokeWidth, bool fillEnabled)
{
    m_settings.shapeStrokeWidth = std::clamp(strokeWidth,
        CanvasToolSettings::kMinimumShapeStrokeWidth, CanvasToolSettings::kMaximumShapeStrokeWidth);
    m_settings.shapeFillEnabled = fillEnabled;
}

void EditingSession::newDocument(const NewDocumentSettings &settings)
{
    startDocument(&settings, QString());
}

bool EditingSession::openImage(const QString &filePath, QString *error)
{
    finishInteraction();
    const bool loaded = m_document.loadImageAsDocument(filePath, error);
    if (loaded)
        notifyDocumentLoaded(QString());
    return loaded;
}

void EditingSession::notifyDocumentLoaded(const QString &filePath)
{
    startDocument(nullptr, filePath);
}

void EditingSession::restoreDocument(const DocumentState &state)
{
    finishInteraction();
    m_document.restore(state);
    notifyDocumentLoaded(state.filePath);
}

void EditingSession::notifyChanged()
{
    refreshView();
    emit documentChanged();
}

// New, opened and restored documents share one sequence; `settings` is null when the caller
// has already filled the document. An interaction still running then belongs to a document
// that is gone: it is let go without being ended (only closed, when it is the one handling
// the event that got here, so it is not destroyed under its own feet).
void EditingSession::startDocument(const NewDocumentSettings *settings, const QString &loadedPath)
{
    if (settings)
        finishInteraction();
    else if (m_dispatching)
        m_interaction->finish();
    else
        m_interaction.reset();
    m_pan.reset();
    m_brushEngine.endStroke();
    m_eraserEngine.endStroke();
    m_paintSurface.clear();
    if (settings)
        m_document.reset(*settings);
    else if (!loadedPath.isEmpty())
        m_document.setFilePath(loadedPath);
    m_commandManager.clear();
    m_stats.reset();
    if (m_view)
        m_view->documentStarted();
    m_selection.clear();
    refreshView();
    emit selectionChanged(m_selection.rect());
    m_layerManager->notifyDocumentReset();
    refreshView();
    emit documentChanged();
}

// The window ends the interaction before it changes the history; this catches whatever
// command reaches the history some other way, except the one the interaction records itself.
void EditingSession::onHistoryChanged()
{
    if (!m_recording)
        finishInteraction();
    m_layerManager->notifyDocumentReset();
    refreshView();
    emit documentChanged();
}

void EditingSession::handleInput(const TabletInputEvent &event, ToolType tool)
{
    m_stats.recordInput(event);
    if (!m_document.isValid()) {
        if (event.kind == InputEventKind::Press)
            emit statusMessage(QStringLiteral("Create or open a document before using tools"));
        return;
    }
    if (event.pointerKind == PointerKind::Eraser)
        tool = ToolType::Eraser;
    routeToInteraction(event, tool);
}

// A press, or another tool taking over, ends the running interaction before the event
// starts the next one.
void EditingSession::routeToInteraction(const TabletInputEvent &event, ToolType tool)
{
    if (m_interaction && m_interaction->tool() != tool)
        finishInteraction();
    if (m_interaction && event.kind == InputEventKind::Press) {
        if (m_interaction->absorbsPress(event))
            return;
        finishInteraction();
    }
    if (!m_interaction)
        m_interaction = createInteraction(*this, tool, event);
    if (!m_interaction)
        return;
    m_dispatching = true;
    m_interaction->handle(event);
    m_dispatching = false;
    if (!m_interaction->isOpen())
        m_interaction.reset();
}

void EditingSession::startPan(const TabletInputEvent &press)
{
    if (m_pan)
        m_pan->finish();
    m_pan = std::make_unique<PanDrag>(*this);
    m_pan->handle(press);
}

void EditingSession::handlePan(const TabletInputEvent &event)
{
    if (!m_pan)
        return;
    m_pan->handle(event);
    if (event.kind == InputEventKind::Release)
        m_pan.reset();
}

PointerKind EditingSession::interactionPointerKind() const
{
    return m_interaction ? m_interaction->pointerKind() : PointerKind::Unknown;
}

QRect EditingSession::shapePreview() const
{
    return m_interaction ? m_interaction->shapePreview() : QRect();
}

void EditingSession::finishInteraction()
{
    // Taken out first, so whatever the end sets off finds nothing running. Inside its own
    // event the interaction is only closed; the router lets it go once the event returns.
    if (std::unique_ptr<CanvasInteraction> pan = std::move(m_pan))
        pan->finish();
    if (m_dispatching) {
        m_interaction->finish();
    } else if (std::unique_ptr<CanvasInteraction> running = std::move(m_interaction)) {
        running->finish();
    }
    refreshView();
}

void EditingSession::undo()
{
    finishInteraction();
    m_commandManager.undo();
}

void EditingSession::redo()
{
    finishInteraction();
    m_commandManager.redo();
}

// Every command an interaction makes reaches the history here. The history's own signal
// must not end the interaction that is handing it over.
void EditingSession::record(std::unique_ptr<Command> command)
{
    const bool nested = m_recording;
    m_recording = true;
    m_commandManager.execute(std::move(command));
    m_recording = nested;
}

void EditingSession::syncModified()
{
    m_commandManager.syncModified();
}

double EditingSession::viewZoom() const
{
    return m_view ? m_view->viewZoom() : 1.0;
}

void EditingSession::refreshView()
{
    if (m_view)
        m_view->refreshView();
}

void EditingSession::documentEdited()
{
    refreshView();
    emit documentChanged();
}

void EditingSession::selectionEdited()
{
    refreshView();
    emit selectionChanged(m_selection.rect());
}

void EditingSession::colorChosen(const QColor &color)
{
    m_settings.foreground = color;
    m_settings.brush.color = color;
    refreshView();
    emit documentChanged();
    emit colorPicked(color);
}

void EditingSession::zoomView(const QPointF &anchor, double factor)
{
    if (m_view)
        m_view->zoomView(anchor, factor);
}

void EditingSession::panView(const QPointF &delta)
{
    if (m_view)
        m_view->panView(delta);
}

void EditingSession::strokeStarting()
{
    if (m_beforeStrokeHook)
        m_beforeStrokeHook();
}

QString EditingSession::activeLayerRefusal() const
{
    return DocumentEdits::activeLayerRefusal(m_document);
}

bool EditingSession::activeLayerWritable()
{
    const QString refusal = activeLayerRefusal();
    if (refusal.isEmpty())
        return true;
    emit statusMessage(refusal);
    return false;
}

bool EditingSession::requestText(TextSettings *settings, QString *text)
{
    return m_textRequest && m_textRequest(settings, text);
}

QFont EditingSession::baseTextFont() const
{
    return m_view ? m_view->baseTextFont() : QGuiApplication::font();
}

// The answer's font, colour and box become the Text tool's settings; its colour the
// foreground, as a picked colour would.
void EditingSession::textSettingsChosen(const TextSettings &settings)
{
    m_settings.text.font = settings.font;
    m_settings.text.color = settings.color;
    m_settings.text.boxWidth = settings.boxWidth;
    m_settings.text.boxHeight = settings.boxHeight;
    m_settings.foreground = settings.color;
    m_settings.brush.color = settings.color;
    emit colorPicked(settings.color);
}

void EditingSession::insertText(
    const QPointF &position, const QString &text, const TextSettings &settings)
{
    insertTextAt(position, text, settings);
}
