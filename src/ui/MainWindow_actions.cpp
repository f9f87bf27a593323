/*
 * Connects menu and tool bar actions to the code that carries them out, and the signals of canvas,
 * layer manager and history to the refreshes they call for. Commands run from a triggered action
 * to a window method, the canvas or the session; changes come back as signals that update the
 * panels and the status bar. Nothing here creates the objects being connected, so the actions,
 * canvas, tool manager, panels and status labels must exist before these methods run.
 */
#include "ui/MainWindow.h"

#include "canvas/BusyCursor.h"
#include "canvas/OpenGLCanvasWidget.h"
#include "commands/CommandManager.h"
#include "commands/LayerManager.h"
#include "ui/ActionRegistry.h"
#include "ui/CanvasActionWiring.h"
#include "ui/PainterHabits.h"
#include "ui/StatusBarLabels.h"
#include "ui/ToolOptionsWiring.h"

#include <QAction>

void MainWindow::connectActions()
{
    connectFileActions();
    connectEditActions();
    CanvasActionWiring::connectView(*m_actions, m_canvas);
    connectLayerActions();
    CanvasActionWiring::connectTools(*this, *m_actions, m_toolManager, [this] { refreshStatus(); });
    ToolOptionsWiring::connectPanel(m_toolOptionsPanel, m_canvas, m_toolManager);
}

void MainWindow::connectFileActions()
{
    ActionRegistry &a = *m_actions;
    // New opens the hub instead of making a document at once, so the artist can still cancel
    // there.
    connect(a.newAction, &QAction::triggered, this, &MainWindow::showCreateOpenHub);
    connect(a.openAction, &QAction::triggered, this, &MainWindow::chooseAndOpenFile);
    connect(a.importAction, &QAction::triggered, this, &MainWindow::chooseAndImportFile);
    connect(a.saveAction, &QAction::triggered, this, &MainWindow::save);
    connect(a.saveAsAction, &QAction::triggered, this, &MainWindow::saveAs);
    connect(a.exportAction, &QAction::triggered, this, &MainWindow::exportImage);
    connect(a.closeAction, &QAction::triggered, this, &MainWindow::closeDocument);
    // Exit only asks the window to close: QWidget::close sends a close event, and closeEvent can
    // still refuse it.
    connect(a.exitAction, &QAction::triggered, this, &QWidget::close);
}

void MainWindow::connectEditActions()
{
    ActionRegistry &a = *m_actions;
    // Both lambdas below keep this pointer, so the session has to hold the same command manager
    // for as long as the connections live.
    CommandManager *history = &session().commandManager();
    // Undo and redo call the history directly, so they end the open interaction themselves. Cut,
    // copy, paste, clear and the filter gallery do that inside their own methods and can be
    // connected plainly.
    connect(a.undoAction, &QAction::triggered, this, [this, history] {
        endCanvasInteraction();
        history->undo();
    });
    connect(a.redoAction, &QAction::triggered, this, [this, history] {
        endCanvasInteraction();
        history->redo();
    });
    connect(a.cutAction, &QAction::triggered, this, &MainWindow::cutActiveLayer);
    connect(a.copyAction, &QAction::triggered, this, &MainWindow::copyActiveLayer);
    connect(a.pasteAction, &QAction::triggered, this, &MainWindow::pasteImageFromClipboard);
    connect(a.clearAction, &QAction::triggered, this, &MainWindow::clearActiveLayer);
    connect(a.filterGalleryAction, &QAction::triggered, this, &MainWindow::showFilterGallery);
    connect(a.preferencesAction, &QAction::triggered, this, &MainWindow::showPreferences);
    connect(a.deselectAction, &QAction::triggered, m_canvas, &OpenGLCanvasWidget::clearSelection);
}

// The layer actions that open a dialog, show the busy cursor or work through the layers panel.
void MainWindow::connectLayerActions()
{
    ActionRegistry &a = *m_actions;
    CanvasActionWiring::connectLayerManager(a, session(), this);
    connect(a.mergeDownAction, &QAction::triggered, this, [this] {
        endCanvasInteraction();
        // The name keeps this object alive until the lambda returns, after the merge; an unnamed
        // temporary would be destroyed before the merge began.
        const BusyCursor busy;
        session().layerManager()->mergeActiveLayerDown();
    });
    connect(a.toggleVisibilityAction, &QAction::triggered, this,
        &MainWindow::toggleActiveLayerVisibility);
    connect(a.toggleLockAction, &QAction::triggered, this, &MainWindow::toggleActiveLayerLock);
    connect(a.renameLayerAction, &QAction::triggered, this, &MainWindow::renameActiveLayer);
    connect(a.layerOpacityAction, &QAction::triggered, this, &MainWindow::showLayerOpacityDialog);
    connect(a.blendModeAction, &QAction::triggered, this, &MainWindow::showBlendModeDialog);
}

void MainWindow::connectDocumentSignals()
{
    connect(m_canvas, &OpenGLCanvasWidget::documentChanged, this, &MainWindow::refreshUiState);
    connect(m_canvas, &OpenGLCanvasWidget::statusMessage, this, &MainWindow::showMessage);
    connect(m_canvas, &OpenGLCanvasWidget::colorPicked, this, &MainWindow::updateColorControls);
    connect(m_canvas, &OpenGLCanvasWidget::cursorPositionChanged, m_statusLabels,
        &StatusBarLabels::showCursorPosition);
    connect(m_canvas, &OpenGLCanvasWidget::zoomChanged, m_statusLabels, &StatusBarLabels::showZoom);

    LayerManager *layers = session().layerManager();
    // Qt calls these two slots in the order they were connected, so the layer list is refreshed
    // before the status bar. The lambda for the active layer keeps the same order.
    connect(layers, &LayerManager::layersChanged, this, &MainWindow::refreshLayers);
    connect(layers, &LayerManager::layersChanged, this, &MainWindow::refreshStatus);
    connect(layers, &LayerManager::activeLayerChanged, this, [this] {
        refreshLayers();
        refreshStatus();
    });

    CommandManager *history = &session().commandManager();
    connect(history, &CommandManager::stackChanged, this, [this, history] {
        // Both flags are asked from the history at each change, not tracked here, so the actions
        // cannot drift from the stack.
        m_actions->setUndoRedoAvailable(history->canUndo(), history->canRedo());
        refreshHistory();
        refreshUiState();
    });
    connect(history, &CommandManager::commandApplied, this, &MainWindow::showMessage);
}

void MainWindow::connectPainterActions()
{
    // The habits object watches the canvas and tools by itself; only its messages and its requests
    // for a status refresh come back to the window.
    m_painterHabits->connectCanvas(m_canvas, m_toolManager, m_toolOptionsPanel);
    connect(m_painterHabits, &PainterHabits::messageShown, this, &MainWindow::showMessage);
    connect(m_painterHabits, &PainterHabits::statusStale, this, &MainWindow::refreshStatus);
}

// Anything that rewrites the document or its history must not run under a stroke or drag
// that is still open: the interaction's before-state would be stale when it is recorded.
void MainWindow::endCanvasInteraction()
{
    session().finishInteraction();
}
