#include "BenchSupport.h"
#include "commands/Command.h"
#include "commands/CommandManager.h"
#include "document/CanvasDocument.h"

#include <QPainter>

#include <benchmark/benchmark.h>

#include <memory>

namespace {

const QSize kCanvas(1600, 6000);
constexpr int kDabDiameter = 40;

// One soft round dab on the active layer; the first write detaches the layer from snapshots.
void paintDab(CanvasDocument &doc, int y, int serial)
{
    QPainter painter(doc.activeImage());
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(20, 40, (serial * 37) % 256, 200));
    painter.drawEllipse(QRect(kCanvas.width() / 2, y, kDabDiameter, kDabDiameter));
}

// Executing includes the no-op test, which scans the painted layer up to the dab; the
// argument is the dab's row, so the bottom row shows the worst case.
void BM_SnapshotCommandExecute(benchmark::State &state)
{
    CanvasDocument doc = benchsupport::documentOf(kCanvas, 4);
    CommandManager manager;
    const int y = static_cast<int>(state.range(0));
    int serial = 0;
    for (auto _ : state) {
        state.PauseTiming();
        DocumentState before = doc.snapshot();
        paintDab(doc, y, ++serial);
        DocumentState after = doc.snapshot();
        state.ResumeTiming();

        manager.execute(std::make_unique<DocumentSnapshotCommand>(
            QStringLiteral("Brush Stroke"), &doc, std::move(before), std::move(after)));

        state.PauseTiming();
        manager.clear();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_SnapshotCommandExecute)
    ->Arg(kCanvas.height() / 2)
    ->Arg(kCanvas.height() - kDabDiameter)
    ->Iterations(60) // each untimed repaint copies a 38 MB layer->UseRealTime(); keep the run short
    ->Unit(benchmark::kMicrosecond);

void BM_SnapshotCommandUndoRedo(benchmark::State &state)
{
    CanvasDocument doc = benchsupport::documentOf(kCanvas, 4);
    CommandManager manager;
    const DocumentState before = doc.snapshot();
    paintDab(doc, kCanvas.height() / 2, 1);
    manager.execute(std::make_unique<DocumentSnapshotCommand>(
        QStringLiteral("Brush Stroke"), &doc, before, doc.snapshot()));
    for (auto _ : state) {
        manager.undo();
        manager.redo();
    }
    benchmark::DoNotOptimize(doc.activeImage());
}
BENCHMARK(BM_SnapshotCommandUndoRedo)->Unit(benchmark::kMicrosecond)->UseRealTime();

// The whole cost a one-dab stroke pays: snapshot, the first write's detach of one layer,
// and recording. For scale beside the figures above.
void BM_OneDabStrokeRecorded(benchmark::State &state)
{
    CanvasDocument doc = benchsupport::documentOf(kCanvas, 4);
    CommandManager manager;
    int serial = 0;
    for (auto _ : state) {
        DocumentState before = doc.snapshot();
        paintDab(doc, kCanvas.height() / 2, ++serial);
        manager.execute(std::make_unique<DocumentSnapshotCommand>(
            QStringLiteral("Brush Stroke"), &doc, std::move(before), doc.snapshot()));
        state.PauseTiming();
        manager.clear();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_OneDabStrokeRecorded)->Iterations(20)->Unit(benchmark::kMicrosecond)->UseRealTime();

} // namespace
