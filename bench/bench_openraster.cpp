// OpenRaster export and open of the shared 3000x3000 four-layer project, beside
// BM_ProjectSave and BM_ProjectLoad in bench_io.cpp for the .qlr figures.

#include "IoBenchSupport.h"
#include "io/OpenRasterSerializer.h"

#include <QFileInfo>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

void BM_OpenRasterExport(benchmark::State &state)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("bench.ora");
    iobench::paintedProject(); // painted before the clock starts
    for (auto _ : state) {
        if (!OpenRasterSerializer::save(iobench::paintedProject(), path))
            state.SkipWithError("export failed");
    }
    state.counters["fileMB"] = double(QFileInfo(path).size()) / 1e6;
}
BENCHMARK(BM_OpenRasterExport)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->UseRealTime()
    ->MeasureProcessCPUTime();

void BM_OpenRasterOpen(benchmark::State &state)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("bench.ora");
    OpenRasterSerializer::save(iobench::paintedProject(), path);
    for (auto _ : state) {
        CanvasDocument loaded;
        if (!OpenRasterSerializer::load(loaded, path))
            state.SkipWithError("open failed");
        benchmark::DoNotOptimize(loaded.layers().size());
    }
}
BENCHMARK(BM_OpenRasterOpen)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->UseRealTime()
    ->MeasureProcessCPUTime();

} // namespace
