// The layer PNG settings a project can be saved with, all four layers of the painted
// 3000x3000 project through the parallel coder: wall and CPU time, and the Base64 size the
// layers take in the file (the JSON around them is a few hundred bytes).

#include "IoBenchSupport.h"
#include "io/LayerCodec.h"
#include "io/PngCodec.h"
#include "io/PngCompression.h"

#include <benchmark/benchmark.h>

namespace {

constexpr int kAllocationLimitMb = 1024;

qint64 base64Bytes(const QList<QByteArray> &pngs)
{
    qint64 bytes = 0;
    for (const QByteArray &png : pngs)
        bytes += (png.size() + 2) / 3 * 4;
    return bytes;
}

PngCodec::EncodeSettings settingsOf(const benchmark::State &state)
{
    PngCodec::EncodeSettings settings;
    settings.filter = PngCodec::RowFilter(state.range(0));
    settings.level = int(state.range(1));
    return settings;
}

// Filter (0 None, 1 Sub, 2 Up, 3 Average, 4 Paeth, 5 Adaptive) and deflate level.
void BM_FastLayersSave(benchmark::State &state)
{
    if (!PngCodec::isAvailable()) {
        state.SkipWithError("built without libdeflate");
        return;
    }
    const QList<QImage> images = iobench::paintedLayers();
    const PngCodec::EncodeSettings settings = settingsOf(state);
    qint64 bytes = 0;
    for (auto _ : state)
        bytes = base64Bytes(LayerCodec::encodeFastPng(images, settings, kProjectPngQuality));
    state.counters["fileMB"] = double(bytes) / 1e6;
}
BENCHMARK(BM_FastLayersSave)
    ->ArgsProduct({ { 0, 1, 2, 3, 4, 5 }, { 3 } })
    ->ArgsProduct({ { 2, 4, 5 }, { 1, 2, 4, 6 } })
    ->Unit(benchmark::kMillisecond)
    ->Iterations(qEnvironmentVariableIntValue("QUELLORA_BENCH_ITERATIONS") + 1)
    ->UseRealTime()
    ->MeasureProcessCPUTime();

// Loading what each setting wrote: Base64 and PNG decoding of all four layers in parallel.
void BM_FastLayersLoad(benchmark::State &state)
{
    if (!PngCodec::isAvailable()) {
        state.SkipWithError("built without libdeflate");
        return;
    }
    QList<QByteArray> texts;
    for (const QByteArray &png :
        LayerCodec::encodeFastPng(iobench::paintedLayers(), settingsOf(state), kProjectPngQuality))
        texts.append(png.toBase64());
    QList<LayerCodec::Base64Source> sources;
    for (const QByteArray &text : texts)
        sources.append({ QByteArrayView(text), QString() });
    const QSize canvas(iobench::kSide, iobench::kSide);
    for (auto _ : state)
        benchmark::DoNotOptimize(
            LayerCodec::decodeBase64Layers(sources, canvas, kAllocationLimitMb).size());
}
BENCHMARK(BM_FastLayersLoad)
    ->ArgsProduct({ { 0, 1, 2, 3, 4, 5 }, { 3 } })
    ->ArgsProduct({ { 2, 4, 5 }, { 1, 2, 4, 6 } })
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseRealTime()
    ->MeasureProcessCPUTime();

// Each layer alone with the project settings, on one thread: with layers coded in parallel,
// the slowest one bounds a save on two cores.
void BM_FastEachLayer(benchmark::State &state)
{
    const QImage image = iobench::paintedLayers().at(int(state.range(0)));
    PngCodec::Scratch scratch;
    qint64 bytes = 0;
    for (auto _ : state)
        bytes = PngCodec::encode(image, PngCodec::projectSettings(), scratch).size();
    state.counters["MB"] = double(bytes) / 1e6;
}
BENCHMARK(BM_FastEachLayer)
    ->DenseRange(0, 3)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->UseRealTime();

// The same layers decoded again, by the toolkit's reader (0) or by PngCodec (1), from PNGs
// written by the toolkit's writer at project quality (0) or by PngCodec's project settings (1).
void BM_LayersLoad(benchmark::State &state)
{
    const QList<QImage> images = iobench::paintedLayers();
    const bool fastWriter = state.range(1) != 0;
    const QList<QByteArray> pngs = fastWriter
        ? LayerCodec::encodeFastPng(images, PngCodec::projectSettings(), kProjectPngQuality)
        : LayerCodec::encodePng(images, kProjectPngQuality);
    for (auto _ : state) {
        if (state.range(0) == 0) {
            // The toolkit alone: a PNG PngCodec cannot take goes to it in decodePng too.
            QList<QImage> decoded;
            for (const QByteArray &png : pngs)
                decoded.append(QImage::fromData(png, "PNG")
                                   .convertToFormat(QImage::Format_ARGB32_Premultiplied));
            benchmark::DoNotOptimize(decoded.size());
        } else {
            benchmark::DoNotOptimize(LayerCodec::decodePng(pngs, kAllocationLimitMb).size());
        }
    }
}
BENCHMARK(BM_LayersLoad)
    ->ArgsProduct({ { 0, 1 }, { 0, 1 } })
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseRealTime()
    ->MeasureProcessCPUTime();

} // namespace
