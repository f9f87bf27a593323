/*
 * Measures what undo history costs in memory and time when strokes are painted on a 3000 x 3000
 * document. Strokes are built as point lists, painted as overlapping dabs on the active layer, and
 * handed to a CommandManager as a pair of snapshots taken before and after painting. Two
 * benchmarks record a batch of strokes and then compare heap use before and after clearing the
 * history. The other two time undo with redo, and the recording step by itself. The painter must
 * be finished before the second snapshot, and the heap must be read before the history is cleared.
 */
#include "BenchSupport.h"
#include "commands/Command.h"
#include "commands/CommandManager.h"
#include "document/CanvasDocument.h"

#include <QPainter>
#include <QRandomGenerator>

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace {

// The start ranges in shortStroke and the corners in squareScribble are fixed numbers chosen
// within this size, so shrinking it would push strokes off the canvas.
const QSize kCanvas(3000, 3000);
constexpr int kDabRadius = 6;

// Heap bytes in use, counting the large blocks malloc hands out with mmap (layer images).
qint64 heapInUse()
{
#if defined(__GLIBC__)
    const struct mallinfo2 info = mallinfo2();
    return qint64(info.uordblks) + qint64(info.hblkhd);
#else
    // Negative marks "no figure available"; reportRetained tests for it.
    return -1;
#endif
}

// Paints evenly spaced dabs from `from` to `to`, both ends included. The painter is destroyed on
// return, so none is active on the layer when the caller takes its next snapshot.
void paintDabs(CanvasDocument &doc, const QPointF &from, const QPointF &to, const QColor &colour)
{
    QPainter painter(doc.activeImage());
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(colour);
    const double length = std::hypot(to.x() - from.x(), to.y() - from.y());
    // Dabs sit about half a radius, 3 px, apart: a 100 px segment gives 33 steps and 34 dabs. The
    // minimum of 1 avoids dividing by zero when both points coincide.
    const int steps = std::max(1, int(length / (kDabRadius * 0.5)));
    for (int i = 0; i <= steps; ++i) {
        const QPointF at = from + (to - from) * (double(i) / steps);
        painter.drawEllipse(at, kDabRadius, kDabRadius);
    }
}

// One recorded stroke the way the canvas records it: snapshot, paint, snapshot, execute.
void recordStroke(CanvasDocument &doc, CommandManager &manager, int layer,
    const QList<QPointF> &path, const QColor &colour)
{
    // The layer has to be chosen first, because paintDabs writes to whichever layer is active.
    doc.setActiveLayerIndex(layer);
    DocumentState before = doc.snapshot();
    for (int i = 1; i < path.size(); ++i)
        paintDabs(doc, path.at(i - 1), path.at(i), colour);
    manager.execute(std::make_unique<DocumentSnapshotCommand>(
        QStringLiteral("Brush Stroke"), &doc, std::move(before), doc.snapshot()));
}

QList<QPointF> shortStroke(QRandomGenerator &random)
{
    // Starts lie between 100 and 2899, so a 100 px stroke in any direction keeps its end point on
    // the canvas.
    const QPointF start(100 + random.bounded(2800), 100 + random.bounded(2800));
    const double angle = random.bounded(6.2831853);
    return { start, start + QPointF(std::cos(angle), std::sin(angle)) * 100.0 };
}

// A zigzag that covers a 512x512 square whose corner sits off the tile grid.
QList<QPointF> squareScribble(int serial)
{
    // The column repeats every 3 serials and the row every 4, so serials 0 to 11 give 12 different
    // corners. The furthest square ends at 2449, 2933.
    const QPointF corner(700 + 37 + (serial % 3) * 600, 900 + 21 + (serial % 4) * 500);
    QList<QPointF> path;
    for (int row = 0; row <= 512; row += 24) {
        // Alternating direction makes each row start on the side where the last one ended, joined
        // by a short vertical segment. Rows run from 0 to 504.
        const bool leftToRight = (row / 24) % 2 == 0;
        path << corner + QPointF(leftToRight ? 0 : 512, row)
             << corner + QPointF(leftToRight ? 512 : 0, row);
    }
    return path;
}

// Bytes the history keeps: heap in use with the history minus heap in use after it is
// cleared, with the document itself alive throughout.
void reportRetained(benchmark::State &state, CommandManager &manager, int strokes)
{
    const qint64 withHistory = heapInUse();
    manager.clear();
    const qint64 retained = withHistory - heapInUse();
    // Without heap statistics both readings are -1 and the difference would pass for a real 0, so
    // the run is reported as an error instead.
    if (withHistory < 0) {
        state.SkipWithError("heap statistics unavailable");
        return;
    }
    state.counters["retainedMB"] = double(retained) / (1024.0 * 1024.0);
    state.counters["perStrokeKB"] = double(retained) / strokes / 1024.0;
}

void BM_HistoryAfterShortStrokes(benchmark::State &state)
{
    const int strokes = int(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        CanvasDocument doc = benchsupport::documentOf(kCanvas, 4);
        CommandManager manager;
        // A fixed seed repeats the same strokes in every run, keeping the memory figures
        // comparable.
        QRandomGenerator random(11);
        state.ResumeTiming();
        // Strokes rotate over layers 1, 2 and 3; layer 0 is never painted.
        for (int i = 0; i < strokes; ++i)
            recordStroke(doc, manager, 1 + i % 3, shortStroke(random),
                QColor::fromHsv(i * 17 % 360, 200, 200, 220));
        // Clearing the history happens inside reportRetained, so the clock is stopped to keep it
        // out of the recording time.
        state.PauseTiming();
        reportRetained(state, manager, strokes);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_HistoryAfterShortStrokes)
    ->Arg(200)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_HistoryPer512Stroke(benchmark::State &state)
{
    // Matches the 12 distinct corners of squareScribble, so no square is painted twice.
    constexpr int strokes = 12;
    for (auto _ : state) {
        state.PauseTiming();
        CanvasDocument doc = benchsupport::documentOf(kCanvas, 4);
        CommandManager manager;
        state.ResumeTiming();
        for (int i = 0; i < strokes; ++i)
            recordStroke(doc, manager, 1 + i % 3, squareScribble(i), QColor(30, 60, 200, 180));
        state.PauseTiming();
        reportRetained(state, manager, strokes);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_HistoryPer512Stroke)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// Undo then redo of a 512x512 stroke, after a few others so the history is not trivial.
void BM_HistoryUndoRedo512(benchmark::State &state)
{
    CanvasDocument doc = benchsupport::documentOf(kCanvas, 4);
    CommandManager manager;
    for (int i = 0; i < 4; ++i)
        recordStroke(doc, manager, 1 + i % 3, squareScribble(i), QColor(30, 60, 200, 180));
    // Each undo is paired with a redo, so every iteration starts from the same document and
    // history position.
    for (auto _ : state) {
        manager.undo();
        manager.redo();
    }
    benchmark::DoNotOptimize(doc.layers().size());
}
BENCHMARK(BM_HistoryUndoRedo512)->Unit(benchmark::kMillisecond)->UseRealTime();

// Recording alone (the no-op test plus whatever the history does with the states).
void BM_HistoryExecute512(benchmark::State &state)
{
    CanvasDocument doc = benchsupport::documentOf(kCanvas, 4);
    CommandManager manager;
    int serial = 0;
    // The history is not cleared between iterations, so it grows by one stroke each time; the
    // fixed count of 10 bounds that growth.
    for (auto _ : state) {
        state.PauseTiming();
        doc.setActiveLayerIndex(1 + serial % 3);
        DocumentState before = doc.snapshot();
        const QList<QPointF> path = squareScribble(serial++);
        for (int i = 1; i < path.size(); ++i)
            paintDabs(doc, path.at(i - 1), path.at(i), QColor(200, 60, 30, 180));
        // Taken while the clock is stopped, unlike in recordStroke, so painting and both snapshots
        // stay out of the measured time.
        DocumentState after = doc.snapshot();
        state.ResumeTiming();
        manager.execute(std::make_unique<DocumentSnapshotCommand>(
            QStringLiteral("Brush Stroke"), &doc, std::move(before), std::move(after)));
    }
}
BENCHMARK(BM_HistoryExecute512)->Iterations(10)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
