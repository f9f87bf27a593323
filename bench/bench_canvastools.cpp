// Steps of the canvas drag tools and the bucket fill, driven by mouse events on a shown canvas.
#include "canvas/OpenGLCanvasWidget.h"
#include "tools/ToolManager.h"

#include <QDeadlineTimer>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QWindow>

#include <benchmark/benchmark.h>

#include <memory>

namespace {

struct ToolBench
{
    std::unique_ptr<OpenGLCanvasWidget> canvas;
    ToolManager tools;

    bool open(const QSize &size, ToolType tool)
    {
        const QString platform = QGuiApplication::platformName();
        if (platform == QLatin1String("offscreen") || platform == QLatin1String("minimal"))
            return false;
        canvas = std::make_unique<OpenGLCanvasWidget>();
        canvas->resize(1280, 820);
        canvas->show();
        const QDeadlineTimer deadline(5000);
        while (!(canvas->windowHandle() && canvas->windowHandle()->isExposed())) {
            if (deadline.hasExpired())
                return false;
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        }
        NewDocumentSettings settings;
        settings.size = size;
        canvas->newDocument(settings);
        canvas->fitCanvas();
        tools.setActiveTool(tool);
        canvas->setToolManager(&tools);
        return true;
    }

    void send(QEvent::Type type, const QPointF &canvasPoint)
    {
        const QPointF at = canvas->canvasToWidget(canvasPoint);
        const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
        const Qt::MouseButtons held
            = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
        QMouseEvent event(type, at, canvas->mapToGlobal(at), button, held, Qt::NoModifier);
        QCoreApplication::sendEvent(canvas.get(), &event);
    }
};

// Press with the Fill tool on an empty 3840 x 2160 layer: snapshot, contiguous fill of every
// pixel and the "Fill" command. Colours alternate so every fill changes all pixels.
void BM_FillContiguous4K(benchmark::State &state)
{
    ToolBench bench;
    if (!bench.open(QSize(3840, 2160), ToolType::Fill)) {
        state.SkipWithError("needs a display: run under xvfb-run");
        return;
    }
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
    if (!bench.open(QSize(1920, 1080), ToolType::Transform)) {
        state.SkipWithError("needs a display: run under xvfb-run");
        return;
    }
    const QRect selection(100, 40, 1000, 1000);
    bench.canvas->setSelectionRect(selection);
    bench.canvas->setForegroundColor(Qt::red);
    const QPointF centre(600, 540);
    bench.send(QEvent::MouseButtonPress, centre);
    qint64 step = 0;
    for (auto _ : state) {
        ++step;
        bench.send(QEvent::MouseMove, centre + QPointF(double(step % 40) + 0.5, 3.0));
    }
    bench.send(QEvent::MouseButtonRelease, centre + QPointF(10.5, 3.0));
}

// One step of a Move tool drag on a 3840 x 2160 layer: the whole layer is redrawn shifted.
void BM_LayerMoveStep4K(benchmark::State &state)
{
    ToolBench bench;
    if (!bench.open(QSize(3840, 2160), ToolType::Move)) {
        state.SkipWithError("needs a display: run under xvfb-run");
        return;
    }
    const QPointF start(1920, 1080);
    bench.send(QEvent::MouseButtonPress, start);
    qint64 step = 0;
    for (auto _ : state) {
        ++step;
        bench.send(QEvent::MouseMove, start + QPointF(double(step % 50) + 1.0, 2.0));
    }
    bench.send(QEvent::MouseButtonRelease, start + QPointF(5, 2));
}

} // namespace

BENCHMARK(BM_FillContiguous4K)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TransformPreviewStep)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LayerMoveStep4K)->Unit(benchmark::kMillisecond);
