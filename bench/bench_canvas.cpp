// Stroke steps and frames of the canvas on a default and a large document.
#include "canvas/OpenGLCanvasWidget.h"

#include <QDeadlineTimer>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QWindow>

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>

namespace {

// Argument 0: the 1920x1080 default document with its two layers; 1: 3000x3000 with four.
NewDocumentSettings documentFor(int which)
{
    NewDocumentSettings settings;
    if (which == 1) {
        settings.size = QSize(3000, 3000);
        settings.defaultLayers = 4;
    }
    return settings;
}

std::unique_ptr<OpenGLCanvasWidget> shownCanvas(int which)
{
    const QString platform = QGuiApplication::platformName();
    if (platform == QLatin1String("offscreen") || platform == QLatin1String("minimal"))
        return nullptr;
    auto canvas = std::make_unique<OpenGLCanvasWidget>();
    canvas->resize(1280, 820);
    canvas->show();
    const QDeadlineTimer deadline(5000);
    while (!(canvas->windowHandle() && canvas->windowHandle()->isExposed())) {
        if (deadline.hasExpired())
            return nullptr;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    canvas->newDocument(documentFor(which));
    canvas->fitCanvas();
    return canvas;
}

// A zigzag across the middle of the canvas, about 12 canvas pixels per event (a quick hand).
QPointF strokePoint(const QSize &size, qint64 step)
{
    const double span = size.width() * 0.6;
    const double t = std::fmod(step * 12.0, 2.0 * span);
    const double x = size.width() * 0.2 + (t < span ? t : 2.0 * span - t);
    const double y = size.height() * 0.5 + 40.0 * std::sin(step * 0.05);
    return QPointF(x, y);
}

void sendMouse(OpenGLCanvasWidget &canvas, QEvent::Type type, const QPointF &canvasPoint)
{
    const QPointF at = canvas.canvasToWidget(canvasPoint);
    const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    const Qt::MouseButtons held
        = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent event(type, at, canvas.mapToGlobal(at), button, held, Qt::NoModifier);
    QCoreApplication::sendEvent(&canvas, &event);
}

enum class StepCost { DabsOnly, DabsAndComposite, DabsAndFrame };

void runStrokeSteps(benchmark::State &state, StepCost cost)
{
    auto canvas = shownCanvas(int(state.range(0)));
    if (!canvas) {
        state.SkipWithError("needs a display: run under xvfb-run");
        return;
    }
    const QSize size = canvas->document().size();
    qint64 step = 0;
    sendMouse(*canvas, QEvent::MouseButtonPress, strokePoint(size, step));
    for (auto _ : state) {
        sendMouse(*canvas, QEvent::MouseMove, strokePoint(size, ++step));
        if (cost == StepCost::DabsAndComposite)
            benchmark::DoNotOptimize(canvas->document().compositedImage(true).constBits());
        else if (cost == StepCost::DabsAndFrame)
            benchmark::DoNotOptimize(canvas->grabFramebuffer().constBits());
    }
    state.counters["dabs/step"] = double(canvas->statsSnapshot().strokeSamples) / double(step);
    state.counters["paintGL_ms"] = canvas->statsSnapshot().frameMs;
    sendMouse(*canvas, QEvent::MouseButtonRelease, strokePoint(size, step));
}

void BM_StrokeStepDabs(benchmark::State &state)
{
    runStrokeSteps(state, StepCost::DabsOnly);
}

void BM_StrokeStepWithComposite(benchmark::State &state)
{
    runStrokeSteps(state, StepCost::DabsAndComposite);
}

void BM_StrokeStepWithFrame(benchmark::State &state)
{
    runStrokeSteps(state, StepCost::DabsAndFrame);
}

// A frame without document changes: the composite comes from the cache.
void BM_FrameCachedComposite(benchmark::State &state)
{
    auto canvas = shownCanvas(int(state.range(0)));
    if (!canvas) {
        state.SkipWithError("needs a display: run under xvfb-run");
        return;
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(canvas->grabFramebuffer().constBits());
    state.counters["paintGL_ms"] = canvas->statsSnapshot().frameMs;
}

// A frame after the layers changed: recomposites every layer and uploads the new image.
void BM_FrameFreshComposite(benchmark::State &state)
{
    auto canvas = shownCanvas(int(state.range(0)));
    if (!canvas) {
        state.SkipWithError("needs a display: run under xvfb-run");
        return;
    }
    for (auto _ : state) {
        canvas->document().invalidateCompositeCache();
        benchmark::DoNotOptimize(canvas->grabFramebuffer().constBits());
    }
    state.counters["paintGL_ms"] = canvas->statsSnapshot().frameMs;
}

} // namespace

BENCHMARK(BM_StrokeStepDabs)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StrokeStepWithComposite)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StrokeStepWithFrame)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FrameCachedComposite)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FrameFreshComposite)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
