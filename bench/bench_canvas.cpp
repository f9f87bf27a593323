// Stroke steps and frames of the canvas on a default and a large document.
#include "BenchSupport.h"

namespace {

using benchsupport::sendMouse;
using benchsupport::strokePoint;

// Argument 0 or 1 picks the document (see benchsupport::documentFor).
std::unique_ptr<OpenGLCanvasWidget> shownCanvas(benchmark::State &state)
{
    return benchsupport::shownCanvas(state, benchsupport::documentFor(int(state.range(0))));
}

// Says what each timed mouse move is followed by: nothing, a composite of the document, or a
// grabbed frame. Comparing the three separates the cost of the dabs from the cost of showing them.
enum class StepCost { DabsOnly, DabsAndComposite, DabsAndFrame };

// Sends one press, a timed run of moves and one release, so every iteration extends the same
// stroke and none pays for starting or ending it.
void runStrokeSteps(benchmark::State &state, StepCost cost)
{
    auto canvas = shownCanvas(state);
    if (!canvas)
        return;
    const QSize size = canvas->document().size();
    // Counts moves across the whole run: the press uses point 0 and the first timed move point 1,
    // so no move repeats the press.
    qint64 step = 0;
    sendMouse(*canvas, QEvent::MouseButtonPress, strokePoint(size, step));
    for (auto _ : state) {
        sendMouse(*canvas, QEvent::MouseMove, strokePoint(size, ++step));
        if (cost == StepCost::DabsAndComposite)
            benchmark::DoNotOptimize(canvas->document().compositedImage(true).constBits());
        else if (cost == StepCost::DabsAndFrame)
            benchmark::DoNotOptimize(canvas->grabFramebuffer().constBits());
    }
    // Read once the loop is done, so `step` equals the number of moves: 300 samples over 100 moves
    // would report 3.
    state.counters["dabs/step"] = double(canvas->statsSnapshot().strokeSamples) / double(step);
    state.counters["paintGL_ms"] = canvas->statsSnapshot().frameMs;
    // Ends the stroke at the last moved-to point, outside the timed loop.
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
    auto canvas = shownCanvas(state);
    if (!canvas)
        return;
    for (auto _ : state)
        benchmark::DoNotOptimize(canvas->grabFramebuffer().constBits());
    state.counters["paintGL_ms"] = canvas->statsSnapshot().frameMs;
}

// A frame after the layers changed: recomposites every layer and uploads the new image.
void BM_FrameFreshComposite(benchmark::State &state)
{
    auto canvas = shownCanvas(state);
    if (!canvas)
        return;
    for (auto _ : state) {
        // Must run in every iteration; otherwise later frames would reuse the cached composite, as
        // in BM_FrameCachedComposite.
        canvas->document().invalidateCompositeCache();
        benchmark::DoNotOptimize(canvas->grabFramebuffer().constBits());
    }
    state.counters["paintGL_ms"] = canvas->statsSnapshot().frameMs;
}

} // namespace

BENCHMARK(BM_StrokeStepDabs)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_StrokeStepWithComposite)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_StrokeStepWithFrame)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FrameCachedComposite)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FrameFreshComposite)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
