// What Smoothing left at 0 costs a stroke: a pointer move on its own, and a pointer move with
// the frame that shows it. At 0 the stroke must take the road it took before smoothing existed.
// Beside them the same stroke with Smoothing 80 and with the Brush Outline drawn.
#include "BenchSupport.h"

namespace {

using benchsupport::FrameCanvas;
using benchsupport::sendMouse;
using benchsupport::strokePoint;

std::unique_ptr<FrameCanvas> strokeCanvas(benchmark::State &state)
{
    auto canvas = benchsupport::shownCanvas<FrameCanvas>(state, benchsupport::documentFor(0));
    if (canvas)
        canvas->setBrushRadius(12.0);
    return canvas;
}

// A running stroke's pointer moves, each with the frame that shows it, drawn and finished by
// the GL.
void strokeWithFrames(benchmark::State &state, FrameCanvas &canvas)
{
    const QSize size = canvas.document().size();
    qint64 step = 0;
    sendMouse(canvas, QEvent::MouseButtonPress, strokePoint(size, step));
    canvas.renderFrame();
    for (auto _ : state) {
        sendMouse(canvas, QEvent::MouseMove, strokePoint(size, ++step));
        canvas.renderFrame();
    }
    sendMouse(canvas, QEvent::MouseButtonRelease, strokePoint(size, step));
}

// One pointer move of a running stroke: the dabs it lays, without a frame.
void BM_SmoothingOffStep(benchmark::State &state)
{
    auto canvas = strokeCanvas(state);
    if (!canvas)
        return;
    const QSize size = canvas->document().size();
    qint64 step = 0;
    sendMouse(*canvas, QEvent::MouseButtonPress, strokePoint(size, step));
    for (auto _ : state)
        sendMouse(*canvas, QEvent::MouseMove, strokePoint(size, ++step));
    sendMouse(*canvas, QEvent::MouseButtonRelease, strokePoint(size, step));
}

void BM_SmoothingOffStepAndFrame(benchmark::State &state)
{
    if (auto canvas = strokeCanvas(state))
        strokeWithFrames(state, *canvas);
}

void BM_Smoothing80StepAndFrame(benchmark::State &state)
{
    auto canvas = strokeCanvas(state);
    if (!canvas)
        return;
    canvas->setStrokeSmoothing(ToolType::Brush, 80);
    strokeWithFrames(state, *canvas);
}

// The outline moves with every pointer move, repainting where it was and where it is.
void BM_OutlineStepAndFrame(benchmark::State &state)
{
    auto canvas = strokeCanvas(state);
    if (!canvas)
        return;
    canvas->setBrushOutlineVisible(true);
    strokeWithFrames(state, *canvas);
}

} // namespace

BENCHMARK(BM_SmoothingOffStep)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_SmoothingOffStepAndFrame)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Smoothing80StepAndFrame)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_OutlineStepAndFrame)->Unit(benchmark::kMillisecond)->UseRealTime();
