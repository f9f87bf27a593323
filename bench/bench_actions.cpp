// What an artist waits for after each action on a big document: the action through the layer
// manager, the history or the canvas, and the canvas frame that shows its result. Each figure
// is read against the memcpy of one 3000x3000 layer in the same run.
#include "BenchSupport.h"
#include "commands/Command.h"
#include "commands/CommandManager.h"
#include "commands/LayerManager.h"
#include "engines/ImageFilters.h"
#include "tools/ToolManager.h"

#include <QPainter>
#include <QRadialGradient>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <functional>
#include <vector>

namespace {

using benchsupport::FrameCanvas;
using benchsupport::paintLayers;
using benchsupport::sendMouse;

// Times layer, history and fill actions together with the frame that follows them, at 100 % and
// with the page fitted. A lambda run during static initialisation registers the cases, and each
// callback builds its own ActionBench, opens a page in it and, if that worked, hands it to an
// action function. The action function passes lambdas to ActionBench::run, which owns the timed
// loop and may undo the effect outside the clock. History, layer settings and tool choice live in
// that one bench, so nothing carries over between cases.
enum class View { Zoom100, Fit };

// CPU time used so far by all threads of the process together, in milliseconds: 2 s and
// 500,000,000 ns give 2500. Only differences between two calls matter, and one can exceed the wall
// time when several threads work at once.
double processCpuMs()
{
    timespec now {};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

// One opened page with its tools. One of the open functions must have returned true before
// anything else is called, since the other methods dereference the canvas unchecked.
struct ActionBench
{
    std::unique_ptr<FrameCanvas> canvas;
    ToolManager tools;

    // 3000x3000 with Normal, Multiply, Screen and Overlay layers, the second active.
    bool openLayered(benchmark::State &state, View view)
    {
        // A null canvas means the benchmark has already been marked as skipped, so returning false
        // is all that is left to do.
        canvas = benchsupport::shownCanvas<FrameCanvas>(state, benchsupport::documentFor(1));
        if (!canvas)
            return false;
        CanvasDocument &document = canvas->document();
        paintLayers(document);
        const QStringList modes { QStringLiteral("Normal"), QStringLiteral("Multiply"),
            QStringLiteral("Screen"), QStringLiteral("Overlay") };
        for (int i = 0; i < document.layers().size(); ++i)
            document.setLayerBlendMode(i, modes.at(i % modes.size()));
        // Index 1 is the Multiply layer, with one layer below to merge into and two above, so it
        // can move either way.
        canvas->layerManager()->setActiveLayer(1);
        // Starts the timed part with an empty history, so an undo there finds the action's own
        // step and nothing from the setup.
        canvas->commandManager()->clear();
        return settle(view);
    }

    // The 3840x2160 page on transparency, its right half opaque, so a fill in the left half
    // covers half the layer.
    bool openFillPage(benchmark::State &state, View view, bool contiguous)
    {
        canvas = benchsupport::shownCanvas<FrameCanvas>(state, benchsupport::documentFor(2));
        if (!canvas)
            return false;
        CanvasDocument &document = canvas->document();
        QImage &image = document.layers()[0].image;
        // The temporary painter ends with this statement, before the image is used again. The
        // drawing bypasses the document, so the cached composite must be dropped by hand
        // afterwards.
        QPainter(&image).fillRect(
            QRect(image.width() / 2, 0, image.width() / 2, image.height()), QColor(30, 60, 90));
        document.invalidateCompositeCache();
        tools.setActiveTool(ToolType::Fill);
        canvas->setToolManager(&tools);
        FillSettings fill = canvas->fillSettings();
        fill.contiguous = contiguous;
        canvas->setFillSettings(fill);
        return settle(view);
    }

    // Sets the view and draws it before any timing. The second frame follows the event loop, so
    // work queued by the view change or the first frame is not charged to the first iteration. It
    // returns true so that the open functions can end with it.
    bool settle(View view)
    {
        if (view == View::Fit)
            canvas->fitCanvas();
        else
            canvas->resetView();
        canvas->renderFrame();
        QCoreApplication::processEvents();
        canvas->renderFrame();
        return true;
    }

    LayerManager &layers() { return *canvas->layerManager(); }
    CommandManager &history() { return *canvas->commandManager(); }

    // Runs `setup` untimed, then `action` and the frame after it timed.
    void run(benchmark::State &state, const std::function<void(qint64)> &action,
        const std::function<void(qint64)> &undoAfter = {})
    {
        // Counts finished iterations from 0. Actions use its parity or value to vary their input,
        // and after the loop it is the divisor for the mean CPU time.
        qint64 step = 0;
        double processCpu = 0.0;
        for (auto _ : state) {
            const double start = processCpuMs();
            action(step);
            canvas->renderFrame();
            processCpu += processCpuMs() - start;
            // The CPU sum is already closed here, so the undo and its frame count in neither
            // figure. That frame leaves the restored page drawn for the next action. Actions that
            // alternate between two states pass no function.
            if (undoAfter) {
                state.PauseTiming();
                undoAfter(step);
                canvas->renderFrame();
                state.ResumeTiming();
            }
            ++step;
        }
        // Read once from the canvas's own statistics after the loop, not summed per iteration like
        // the CPU time.
        state.counters["paintGL_ms"] = canvas->statsSnapshot().frameMs;
        // Every thread's work: the pool's compositing and the GL rasteriser's included.
        state.counters["process_cpu_ms"] = processCpu / double(std::max<qint64>(1, step));
    }
};

// Takes back a single history step, so it suits actions that record exactly one.
void undoOnce(ActionBench &bench)
{
    bench.history().undo();
}

using ActionFn = void (*)(ActionBench &, benchmark::State &);

void opacity(ActionBench &bench, benchmark::State &state)
{
    // The steps of a slider drag, back and forth between 30 % and 90 %.
    bench.run(state, [&](qint64 step) {
        // Step 0 gives 30, step 59 gives 89 and step 60 starts again at 30, so two calls in a row
        // never set the same value.
        const int percent = 30 + int(step % 60);
        bench.layers().setActiveLayerOpacity(percent / 100.0);
    });
}

void visibility(ActionBench &bench, benchmark::State &state)
{
    // Even steps hide the layer and odd steps show it, so each call reverses the one before and no
    // undo is needed.
    bench.run(state, [&](qint64 step) { bench.layers().setActiveLayerVisible(step % 2 != 0); });
}

void blendMode(ActionBench &bench, benchmark::State &state)
{
    bench.run(state, [&](qint64 step) {
        // Screen comes first because openLayered left this layer on Multiply; the other order
        // would make the first step change nothing.
        bench.layers().setActiveLayerBlendMode(
            step % 2 == 0 ? QStringLiteral("Screen") : QStringLiteral("Multiply"));
    });
}

void addLayer(ActionBench &bench, benchmark::State &state)
{
    // Without the undo the stack would grow with each iteration, and later frames would composite
    // more layers than earlier ones.
    bench.run(
        state, [&](qint64) { bench.layers().addLayer(); }, [&](qint64) { undoOnce(bench); });
}

void deleteLayer(ActionBench &bench, benchmark::State &state)
{
    // The undo brings the layer back; otherwise the four layers would soon run out.
    bench.run(
        state, [&](qint64) { bench.layers().deleteActiveLayer(); },
        [&](qint64) { undoOnce(bench); });
}

void duplicateLayer(ActionBench &bench, benchmark::State &state)
{
    bench.run(
        state, [&](qint64) { bench.layers().duplicateActiveLayer(); },
        [&](qint64) { undoOnce(bench); });
}

// One move a step, up and back down in turn.
void moveLayer(ActionBench &bench, benchmark::State &state)
{
    bench.run(state, [&](qint64 step) {
        if (step % 2 == 0)
            bench.layers().moveActiveLayerUp();
        else
            bench.layers().moveActiveLayerDown();
    });
}

void mergeDown(ActionBench &bench, benchmark::State &state)
{
    bench.run(
        state, [&](qint64) { bench.layers().mergeActiveLayerDown(); },
        [&](qint64) { undoOnce(bench); });
}

// Undo and redo in turn of whatever `record` left on the history.
void undoRedo(ActionBench &bench, benchmark::State &state, const std::function<void()> &record)
{
    // Recorded and drawn before the loop, so only undo and redo are timed. Even steps must undo,
    // since there is nothing to redo until then.
    record();
    bench.canvas->renderFrame();
    bench.run(state, [&](qint64 step) {
        if (step % 2 == 0)
            bench.history().undo();
        else
            bench.history().redo();
    });
}

void undoRedoLayerOp(ActionBench &bench, benchmark::State &state)
{
    undoRedo(bench, state, [&] { bench.layers().setActiveLayerOpacity(0.5); });
}

void undoRedoStroke(ActionBench &bench, benchmark::State &state)
{
    undoRedo(bench, state, [&] {
        bench.tools.setActiveTool(ToolType::Brush);
        // openLayered attaches no tool manager, so the brush has to be connected here before the
        // mouse events are sent.
        bench.canvas->setToolManager(&bench.tools);
        bench.canvas->setBrushRadius(12.0);
        const QSize size = bench.canvas->document().size();
        // On the 3000-pixel page the stroke runs from x = 600 to x = 600 + 40 * 12 = 1080, well
        // before the zigzag turns back.
        sendMouse(*bench.canvas, QEvent::MouseButtonPress, benchsupport::strokePoint(size, 0));
        for (qint64 step = 1; step < 40; ++step)
            sendMouse(*bench.canvas, QEvent::MouseMove, benchsupport::strokePoint(size, step));
        sendMouse(*bench.canvas, QEvent::MouseButtonRelease, benchsupport::strokePoint(size, 40));
    });
}

// The filter gallery's road: the filter on the active layer, then one recorded step.
void filterLayer(ActionBench &bench, benchmark::State &state, ImageFilter filter)
{
    bench.run(
        state,
        [&](qint64) {
            CanvasDocument &document = bench.canvas->document();
            // Must be taken before the filter runs, as it is the state that undo returns to.
            // Snapshot, filter and recording are all inside the timed action.
            const DocumentState before = document.snapshot();
            filterActiveLayer(document, document.activeLayer()->image.rect(), filter);
            bench.history().recordEdit(QStringLiteral("Filter"), before);
        },
        [&](qint64) { undoOnce(bench); });
}

void grayscale(ActionBench &bench, benchmark::State &state)
{
    filterLayer(bench, state, ImageFilter::Grayscale);
}

void invert(ActionBench &bench, benchmark::State &state)
{
    filterLayer(bench, state, ImageFilter::InvertColors);
}

// A click with the Fill tool in the left half; colours alternate so every fill changes it.
void fill(ActionBench &bench, benchmark::State &state)
{
    // The middle of the transparent left half, which spans x from 0 to 1919 on the 3840x2160 page.
    const QPointF seed(960, 1080);
    bench.run(
        state,
        [&](qint64 step) {
            bench.canvas->setForegroundColor(step % 2 == 0 ? QColor(Qt::red) : QColor(Qt::blue));
            sendMouse(*bench.canvas, QEvent::MouseButtonPress, seed);
            sendMouse(*bench.canvas, QEvent::MouseButtonRelease, seed);
        },
        [&](qint64) { bench.history().clear(); });
}

void layered(benchmark::State &state, View view, ActionFn action)
{
    // Built anew on each call, and the library may call a benchmark several times while it settles
    // the iteration count.
    ActionBench bench;
    if (bench.openLayered(state, view))
        action(bench, state);
}

void fillPage(benchmark::State &state, View view, bool contiguous)
{
    ActionBench bench;
    if (bench.openFillPage(state, view, contiguous))
        fill(bench, state);
}

// The yardstick: one 3000x3000 layer copied with memcpy.
void memcpyLayer(benchmark::State &state)
{
    const size_t bytes = size_t(3000) * 3000 * 4;
    // Filling both buffers here touches their 36,000,000 bytes each before the loop, so first-use
    // page faults are not timed.
    std::vector<uchar> from(bytes, 1);
    std::vector<uchar> to(bytes, 0);
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), bytes);
        // Together with the clobber below, this keeps the compiler from dropping a copy whose
        // result is never read.
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    }
}

// The value is unused; initialising it performs the registration. It yields 29 cases: the memcpy,
// 12 layer actions and 2 fills in each of 2 views.
const int registered = [] {
    benchmark::RegisterBenchmark("BM_Action/memcpy_layer", memcpyLayer)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    const std::vector<std::pair<const char *, ActionFn>> actions {
        { "opacity", opacity },
        { "visibility", visibility },
        { "blend_mode", blendMode },
        { "add", addLayer },
        { "delete", deleteLayer },
        { "duplicate", duplicateLayer },
        { "move", moveLayer },
        { "undo_redo_layer_op", undoRedoLayerOp },
        { "undo_redo_stroke", undoRedoStroke },
        { "merge_down", mergeDown },
        { "grayscale", grayscale },
        { "invert", invert },
    };
    for (const View view : { View::Zoom100, View::Fit }) {
        const std::string viewName = view == View::Zoom100 ? "zoom100" : "fit";
        for (const auto &[name, action] : actions) {
            // The callback runs after the table is gone, so it copies the function pointer and the
            // view. Names come out like BM_Action/opacity/zoom100.
            benchmark::RegisterBenchmark(
                ("BM_Action/" + std::string(name) + "/" + viewName).c_str(),
                [view, fn = action](benchmark::State &state) { layered(state, view, fn); })
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime();
        }
        for (const bool contiguous : { true, false }) {
            const std::string name = contiguous ? "fill_contiguous" : "fill_noncontiguous";
            benchmark::RegisterBenchmark(("BM_Action/" + name + "/" + viewName).c_str(),
                [view, contiguous](benchmark::State &state) { fillPage(state, view, contiguous); })
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime();
        }
    }
    return 0;
}();

} // namespace
