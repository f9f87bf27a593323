// Steps of the canvas drag tools and the bucket fill, driven by mouse events on a shown canvas.
#include "BenchSupport.h"
#include "tools/ToolManager.h"

namespace {

struct ToolBench
{
    std::unique_ptr<OpenGLCanvasWidget> canvas;
    ToolManager tools;

    // False, with the benchmark skipped, where there is no display.
    bool open(benchmark::State &state, const QSize &size, ToolType tool)
    {
        NewDocumentSettings settings;
        settings.size = size;
        canvas = benchsupport::shownCanvas(state, settings);
        if (!canvas)
            return false;
        tools.setActiveTool(tool);
        canvas->setToolManager(&tools);
        return true;
    }

    void send(QEvent::Type type, const QPointF &canvasPoint)
    {
        benchsupport::sendMouse(*canvas, type, canvasPoint);
    }

    // A drag that wanders right of `start` by up to `period` pixels, one move a step, then
    // lets go at `end`.
    void drag(benchmark::State &state, const QPointF &start, const QPointF &offset, int period,
        const QPointF &end)
    {
        send(QEvent::MouseButtonPress, start);
        qint64 step = 0;
        for (auto _ : state) {
            ++step;
            send(QEvent::MouseMove, start + offset + QPointF(double(step % period), 0.0));
        }
        send(QEvent::MouseButtonRelease, end);
    }
};

// Press with the Fill tool on an empty 3840 x 2160 layer: snapshot, contiguous fill of every
// pixel and the "Fill" command. Colours alternate so every fill changes all pixels.
void BM_FillContiguous4K(benchmark::State &state)
{
    ToolBench bench;
    if (!bench.open(state, QSize(3840, 2160), ToolType::Fill))
        return;
    bool red = false;
    for (auto _ : state) {
        state.PauseTiming();
        red = !red;
        bench.canvas->setForegroundColor(red ? QColor(Qt::red) : QColor(Qt::blue));
        // The history would otherwise keep one 33 MB layer per fill.
        bench.canvas->commandManager()->clear();
        state.ResumeTiming();
        bench.send(QEvent::MouseButtonPress, QPointF(1920, 1080));
        bench.send(QEvent::MouseButtonRelease, QPointF(1920, 1080));
    }
    state.counters["history"] = double(bench.canvas->commandManager()->undoHistory().size());
}

// One preview step of a Transform tool move drag of a 1000 x 1000 selection on the default
// 1920 x 1080 document: the lifted pixels are redrawn and the document state restored.
void BM_TransformPreviewStep(benchmark::State &state)
{
    ToolBench bench;
    if (!bench.open(state, QSize(1920, 1080), ToolType::Transform))
        return;
    const QRect selection(100, 40, 1000, 1000);
    bench.canvas->setSelectionRect(selection);
    bench.canvas->setForegroundColor(Qt::red);
    const QPointF centre(600, 540);
    bench.drag(state, centre, QPointF(0.5, 3.0), 40, centre + QPointF(10.5, 3.0));
}

// One step of a Move tool drag on a 3840 x 2160 layer: the whole layer is redrawn shifted.
void BM_LayerMoveStep4K(benchmark::State &state)
{
    ToolBench bench;
    if (!bench.open(state, QSize(3840, 2160), ToolType::Move))
        return;
    const QPointF start(1920, 1080);
    bench.drag(state, start, QPointF(1.0, 2.0), 50, start + QPointF(5, 2));
}

} // namespace

BENCHMARK(BM_FillContiguous4K)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_TransformPreviewStep)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LayerMoveStep4K)->Unit(benchmark::kMillisecond)->UseRealTime();
