// What Smoothing left at 0 costs a stroke: a pointer move on its own, and a pointer move with
// the frame that shows it. At 0 the stroke must take the road it took before smoothing existed.
#include "BenchSupport.h"

namespace {

using benchsupport::FrameCanvas;
using benchsupport::sendMouse;
using benchsupport::strokePoint;

std::unique_ptr<FrameCanvas> smoothingOffCanvas(benchmark::State &state)
{
    auto canvas = benchsupport::shownCanvas<FrameCanvas>(state, benchsupport::documentFor(0));
    if (canvas)
        canvas->setBrushRadius(12.0);
    return canvas;
}

// One pointer move of a running stroke: the dabs it lays, without a frame.
void BM_SmoothingOffStep(benchmark::State &state)
{
    auto canvas = smoothingOffCanvas(state);
    if (!canvas)
        return;
    const QSize size = canvas->document().size();
    qint64 step = 0;
    sendMouse(*canvas, QEvent::MouseButtonPress, strokePoint(size, step));
    for (auto _ : state)
        sendMouse(*canvas, QEvent::MouseMove, strokePoint(size, ++step));
    sendMouse(*canvas, QEvent::MouseButtonRelease, strokePoint(size, step));
}

// One pointer move and the frame that shows it, drawn and finished by the GL.
void BM_SmoothingOffStepAndFrame(benchmark::State &state)
{
    auto canvas = smoothingOffCanvas(state);
    if (!canvas)
        return;
    const QSize size = canvas->document().size();
    qint64 step = 0;
    sendMouse(*canvas, QEvent::MouseButtonPress, strokePoint(size, step));
    canvas->renderFrame();
    for (auto _ : state) {
        sendMouse(*canvas, QEvent::MouseMove, strokePoint(size, ++step));
        canvas->renderFrame();
    }
    sendMouse(*canvas, QEvent::MouseButtonRelease, strokePoint(size, step));
}

} // namespace

BENCHMARK(BM_SmoothingOffStep)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_SmoothingOffStepAndFrame)->Unit(benchmark::kMillisecond)->UseRealTime();
