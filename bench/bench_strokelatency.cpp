// What the artist feels on big documents: a stroke step with the frame that shows it, the
// first frame after a press, and how many dabs a stroke lays per second.
#include "BenchSupport.h"

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QTimer>

#include <algorithm>

namespace {

using benchsupport::FrameCanvas;
using benchsupport::sendMouse;
using benchsupport::strokePoint;

// `which` picks the document (see benchsupport::documentFor); on the 3000x3000 one the second
// layer is Multiply.
std::unique_ptr<FrameCanvas> shownCanvas(benchmark::State &state, int which, double radius)
{
    auto canvas = benchsupport::shownCanvas<FrameCanvas>(state, benchsupport::documentFor(which));
    if (canvas) {
        if (which == 1)
            canvas->document().setLayerBlendMode(1, QStringLiteral("Multiply"));
        canvas->setBrushRadius(radius);
    }
    return canvas;
}

void drawFrame(FrameCanvas &canvas)
{
    canvas.renderFrame();
}

// The whole road to the screen: the paint event, the window composing the canvas's
// framebuffer with the other widgets, and the buffer swap. False if no frame came.
bool waitForScreenFrame(FrameCanvas &canvas)
{
    QEventLoop loop;
    bool swapped = false;
    QObject::connect(&canvas, &QOpenGLWidget::frameSwapped, &loop, [&] {
        swapped = true;
        loop.quit();
    });
    QTimer::singleShot(2000, &loop, &QEventLoop::quit);
    loop.exec();
    return swapped;
}

// CPU time of Mesa's software rasteriser threads: with llvmpipe most of a frame's work runs
// there, out of sight of the benchmark's own CPU column. Zero where there are no such threads.
qint64 rasteriserCpuNs()
{
    qint64 total = 0;
    const QDir tasks(QStringLiteral("/proc/self/task"));
    for (const QString &task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile name(tasks.filePath(task + QStringLiteral("/comm")));
        if (!name.open(QIODevice::ReadOnly) || !name.readAll().startsWith("llvmpipe"))
            continue;
        QFile schedule(tasks.filePath(task + QStringLiteral("/schedstat")));
        if (schedule.open(QIODevice::ReadOnly))
            total += schedule.readAll().split(' ').value(0).toLongLong();
    }
    return total;
}

class RasteriserClock
{
public:
    RasteriserClock()
        : m_start(rasteriserCpuNs())
    {
    }
    void report(benchmark::State &state) const
    {
        const double iterations = std::max<double>(1.0, double(state.iterations()));
        state.counters["gl_cpu_ms"] = double(rasteriserCpuNs() - m_start) / 1e6 / iterations;
    }

private:
    qint64 m_start;
};

// One stroke at radius 12, a pointer move and then `showFrame` per iteration; stops where
// no frame comes.
template<class ShowFrame> void runStrokeWithFrames(benchmark::State &state, ShowFrame showFrame)
{
    auto canvas = shownCanvas(state, int(state.range(0)), 12.0);
    if (!canvas)
        return;
    const QSize size = canvas->document().size();
    qint64 step = 0;
    sendMouse(*canvas, QEvent::MouseButtonPress, strokePoint(size, step));
    showFrame(*canvas);
    const RasteriserClock rasteriser;
    for (auto _ : state) {
        sendMouse(*canvas, QEvent::MouseMove, strokePoint(size, ++step));
        if (!showFrame(*canvas)) {
            state.SkipWithError("no frame reached the screen");
            break;
        }
    }
    rasteriser.report(state);
    sendMouse(*canvas, QEvent::MouseButtonRelease, strokePoint(size, step));
}

// Steady painting at radius 12: one pointer move and the frame after it.
void BM_StepAndFrame(benchmark::State &state)
{
    runStrokeWithFrames(state, [](FrameCanvas &canvas) {
        drawFrame(canvas);
        return true;
    });
}

// A frame with nothing changed: the framebuffer still holds the last one.
void BM_FrameOnly(benchmark::State &state)
{
    auto canvas = shownCanvas(state, int(state.range(0)), 12.0);
    if (!canvas)
        return;
    drawFrame(*canvas);
    const RasteriserClock rasteriser;
    for (auto _ : state)
        drawFrame(*canvas);
    rasteriser.report(state);
}

// A frame after the view moved, which repaints the whole widget: what the GL needs to draw
// the view at all.
void BM_ViewChangeFrame(benchmark::State &state)
{
    auto canvas = shownCanvas(state, int(state.range(0)), 12.0);
    if (!canvas)
        return;
    const QPointF centre(canvas->width() / 2.0, canvas->height() / 2.0);
    drawFrame(*canvas);
    const RasteriserClock rasteriser;
    bool in = true;
    for (auto _ : state) {
        canvas->zoomAt(centre, in ? 1.01 : 1.0 / 1.01);
        in = !in;
        drawFrame(*canvas);
    }
    rasteriser.report(state);
}

// A stroke step and the frame that shows it, all the way to the screen.
void BM_StepAndScreenFrame(benchmark::State &state)
{
    runStrokeWithFrames(state, waitForScreenFrame);
}

// Only the window's composition and swap: the canvas has nothing new to paint.
void BM_ScreenFrameOnly(benchmark::State &state)
{
    auto canvas = shownCanvas(state, int(state.range(0)), 12.0);
    if (!canvas)
        return;
    canvas->update();
    waitForScreenFrame(*canvas);
    const RasteriserClock rasteriser;
    for (auto _ : state) {
        canvas->update();
        if (!waitForScreenFrame(*canvas)) {
            state.SkipWithError("no frame reached the screen");
            break;
        }
    }
    rasteriser.report(state);
}

// A press and the frame that shows its first dab; the previous stroke's release (which
// records the undo step) happens outside the clock.
void BM_PressToFirstFrame(benchmark::State &state)
{
    auto canvas = shownCanvas(state, int(state.range(0)), 12.0);
    if (!canvas)
        return;
    drawFrame(*canvas);
    const RasteriserClock rasteriser;
    benchsupport::timePresses(state, *canvas);
    rasteriser.report(state); // includes the untimed release frames
}

// The release of a short stroke, which records its undo step, and the frame after it (the
// stroke's own frames are drawn untimed before).
void BM_StrokeRelease(benchmark::State &state)
{
    auto canvas = shownCanvas(state, int(state.range(0)), 12.0);
    if (!canvas)
        return;
    benchsupport::timeReleases(state, *canvas);
}

// Dabs per second of pointer moves without frames on the 3840x2160 page.
void BM_StrokeDabRate(benchmark::State &state)
{
    auto canvas = shownCanvas(state, 2, double(state.range(0)));
    if (!canvas)
        return;
    const QSize size = canvas->document().size();
    qint64 step = 0;
    sendMouse(*canvas, QEvent::MouseButtonPress, strokePoint(size, step));
    const int before = canvas->statsSnapshot().strokeSamples;
    for (auto _ : state)
        sendMouse(*canvas, QEvent::MouseMove, strokePoint(size, ++step));
    const int dabs = canvas->statsSnapshot().strokeSamples - before;
    state.SetItemsProcessed(dabs);
    state.counters["dabs/step"] = double(dabs) / double(step);
    sendMouse(*canvas, QEvent::MouseButtonRelease, strokePoint(size, step));
}

} // namespace

// Wall time: the GL's own threads draw the frame.
BENCHMARK(BM_StepAndFrame)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FrameOnly)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ViewChangeFrame)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_StepAndScreenFrame)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ScreenFrameOnly)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PressToFirstFrame)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_StrokeRelease)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_StrokeDabRate)->Arg(12)->Arg(64)->Unit(benchmark::kMillisecond)->UseRealTime();
