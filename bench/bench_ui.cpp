// What the main window's panels cost after a document change on a tall document: one
// refreshUiState (layers list with thumbnails, history, navigator, status), and the whole
// signal cascade an undo sets off.
#include "BenchSupport.h"
#include "commands/Command.h"
#include "commands/CommandManager.h"
#include "commands/LayerManager.h"
#include "document/CanvasDocument.h"
#include "ui/MainWindow.h"

#include <QPainter>
#include <QSignalBlocker>

#include <string>
#include <utility>

namespace {

constexpr int kLayers = 10;

// Shown at the start-up size with its panels filled, so a benchmark times only its action.
std::unique_ptr<MainWindow> showSettled(std::unique_ptr<MainWindow> window)
{
    window->resize(1280, 820);
    if (!benchsupport::showExposed(*window, 10000))
        return nullptr;
    window->refreshUiState();
    QCoreApplication::processEvents();
    return window;
}

// A 1600x6000 page with ten layers, each holding a band of its own colour so no two
// thumbnails are alike. Built before the window is shown, so no start-up hub opens.
std::unique_ptr<MainWindow> shownWindow()
{
    if (!benchsupport::displayAvailable())
        return nullptr;
    auto window = std::make_unique<MainWindow>();
    NewDocumentSettings settings;
    settings.size = QSize(1600, 6000);
    settings.defaultLayers = kLayers;
    window->canvas()->newDocument(settings);
    CanvasDocument &document = window->canvas()->document();
    for (int i = 1; i < kLayers; ++i) {
        QPainter painter(&document.layers()[i].image);
        painter.fillRect(QRect(100 + i * 40, i * 550, 900, 500), QColor::fromHsv(i * 36, 200, 220));
    }
    document.invalidateCompositeCache();
    return showSettled(std::move(window));
}

// A dab-sized change on the active layer, the way a short stroke leaves it.
void touchActiveLayer(CanvasDocument &document, int step)
{
    const QRect rect(200 + (step % 40) * 20, 3000, 24, 24);
    QImage *image = document.activeImageForRect(rect);
    QPainter painter(image);
    painter.fillRect(rect, QColor::fromHsv((step * 17) % 360, 255, 255));
}

// Nothing changed since the last refresh: the floor every document notification pays.
void BM_RefreshUiStateUnchanged(benchmark::State &state)
{
    auto window = shownWindow();
    if (!window) {
        state.SkipWithError("needs a display: run under xvfb-run");
        return;
    }
    for (auto _ : state)
        window->refreshUiState();
}

// The refresh after a stroke: one layer and a small part of the picture changed.
void BM_RefreshUiStateAfterStroke(benchmark::State &state)
{
    auto window = shownWindow();
    if (!window) {
        state.SkipWithError("needs a display: run under xvfb-run");
        return;
    }
    CanvasDocument &document = window->canvas()->document();
    int step = 0;
    for (auto _ : state) {
        state.PauseTiming();
        touchActiveLayer(document, ++step);
        state.ResumeTiming();
        window->refreshUiState();
    }
}

// Undo and redo of an opacity change with every panel refresh the history's signals start;
// the restore recomposites the whole page, which the canvas needs for its next frame anyway.
void BM_UndoRedoWithPanels(benchmark::State &state)
{
    auto window = shownWindow();
    if (!window) {
        state.SkipWithError("needs a display: run under xvfb-run");
        return;
    }
    CommandManager *history = window->canvas()->commandManager();
    window->canvas()->layerManager()->setActiveLayerOpacity(0.5);
    bool undo = true;
    for (auto _ : state) {
        if (undo)
            history->undo();
        else
            history->redo();
        undo = !undo;
    }
}

// The 3000x3000 page of the action benchmarks, four painted layers, the second active.
std::unique_ptr<MainWindow> shownLayeredWindow()
{
    if (!benchsupport::displayAvailable())
        return nullptr;
    auto window = std::make_unique<MainWindow>();
    window->canvas()->newDocument(benchsupport::documentFor(1));
    CanvasDocument &document = window->canvas()->document();
    for (int i = 0; i < document.layers().size(); ++i) {
        QPainter painter(&document.layers()[i].image);
        painter.fillRect(QRect(200 * i, 300 * i, 1800, 1500), QColor::fromHsv(i * 80, 180, 220));
    }
    document.invalidateCompositeCache();
    window->canvas()->layerManager()->setActiveLayer(1);
    return showSettled(std::move(window));
}

using PanelAction = void (*)(MainWindow &, qint64);

void opacityStep(MainWindow &window, qint64 step)
{
    window.canvas()->layerManager()->setActiveLayerOpacity((30 + step % 60) / 100.0);
}

void visibilityToggle(MainWindow &window, qint64 step)
{
    window.canvas()->layerManager()->setActiveLayerVisible(step % 2 != 0);
}

void undoRedoOpacity(MainWindow &window, qint64 step)
{
    CommandManager *history = window.canvas()->commandManager();
    if (!history->canUndo() && !history->canRedo())
        window.canvas()->layerManager()->setActiveLayerOpacity(0.5);
    if (step % 2 == 0)
        history->undo();
    else
        history->redo();
}

// A dab-sized stroke recorded once, then undone and redone in turn.
void undoRedoStroke(MainWindow &window, qint64 step)
{
    CommandManager *history = window.canvas()->commandManager();
    if (!history->canUndo() && !history->canRedo()) {
        CanvasDocument &document = window.canvas()->document();
        const DocumentState before = document.snapshot();
        const QRect rect(1400, 1400, 40, 40);
        QPainter(document.activeImageForRect(rect)).fillRect(rect, Qt::red);
        document.markRectChanged(rect);
        auto command = std::make_unique<DocumentSnapshotCommand>(
            QStringLiteral("Brush Stroke"), &document, before, document.snapshot());
        command->setAlreadyApplied();
        history->execute(std::move(command));
    }
    if (step % 2 == 0)
        history->undo();
    else
        history->redo();
}

// Layer operations that change the stack, each followed by its undo on the next step so the
// stack stays as it started; both halves are timed.
void undoEveryOtherStep(MainWindow &window, qint64 step, void (LayerManager::*operation)())
{
    if (step % 2 == 0)
        (window.canvas()->layerManager()->*operation)();
    else
        window.canvas()->commandManager()->undo();
}

void addLayerOrUndo(MainWindow &window, qint64 step)
{
    undoEveryOtherStep(window, step, &LayerManager::addLayer);
}

void deleteLayerOrUndo(MainWindow &window, qint64 step)
{
    undoEveryOtherStep(window, step, &LayerManager::deleteActiveLayer);
}

void duplicateLayerOrUndo(MainWindow &window, qint64 step)
{
    undoEveryOtherStep(window, step, &LayerManager::duplicateActiveLayer);
}

void mergeDownOrUndo(MainWindow &window, qint64 step)
{
    undoEveryOtherStep(window, step, &LayerManager::mergeActiveLayerDown);
}

void moveLayerUpOrDown(MainWindow &window, qint64 step)
{
    LayerManager *layers = window.canvas()->layerManager();
    if (step % 2 == 0)
        layers->moveActiveLayerUp();
    else
        layers->moveActiveLayerDown();
}

// The action through the window, with every panel refresh its signals start; with `panels`
// false the same action with the window's connections silenced, so the difference is what
// the panels cost.
void actionWithPanels(benchmark::State &state, PanelAction action, bool panels)
{
    auto window = shownLayeredWindow();
    if (!window) {
        state.SkipWithError("needs a display: run under xvfb-run");
        return;
    }
    OpenGLCanvasWidget *canvas = window->canvas();
    qint64 step = 0;
    for (auto _ : state) {
        if (panels) {
            action(*window, step);
        } else {
            const QSignalBlocker canvasSignals(canvas);
            const QSignalBlocker layerSignals(canvas->layerManager());
            const QSignalBlocker historySignals(canvas->commandManager());
            action(*window, step);
        }
        ++step;
    }
}

} // namespace

BENCHMARK(BM_RefreshUiStateUnchanged)
    ->MeasureProcessCPUTime()
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RefreshUiStateAfterStroke)
    ->MeasureProcessCPUTime()
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UndoRedoWithPanels)
    ->MeasureProcessCPUTime()
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

namespace {

const int panelBenchmarks = [] {
    const std::pair<const char *, PanelAction> actions[] = {
        { "opacity", opacityStep },
        { "visibility", visibilityToggle },
        { "undo_redo_layer_op", undoRedoOpacity },
        { "undo_redo_stroke", undoRedoStroke },
        { "add_or_undo", addLayerOrUndo },
        { "delete_or_undo", deleteLayerOrUndo },
        { "duplicate_or_undo", duplicateLayerOrUndo },
        { "move", moveLayerUpOrDown },
        { "merge_down_or_undo", mergeDownOrUndo },
    };
    for (const auto &[name, action] : actions) {
        for (const bool panels : { true, false }) {
            const std::string label
                = std::string("BM_ActionWithPanels/") + name + (panels ? "/panels" : "/alone");
            benchmark::RegisterBenchmark(label.c_str(),
                [fn = action, panels](
                    benchmark::State &state) { actionWithPanels(state, fn, panels); })
                ->MeasureProcessCPUTime()
                ->UseRealTime()
                ->Unit(benchmark::kMillisecond);
        }
    }
    return 0;
}();

} // namespace
