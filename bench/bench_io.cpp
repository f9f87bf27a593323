#include "IoBenchSupport.h"
#include "document/CanvasDocument.h"
#include "io/ExportManager.h"
#include "io/LayerCodec.h"
#include "io/ProjectSerializer.h"

#include <QBuffer>
#include <QFileInfo>
#include <QImageWriter>
#include <QPainter>
#include <QRadialGradient>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

const CanvasDocument &document()
{
    return iobench::paintedProject();
}

void BM_ProjectSave(benchmark::State &state)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("bench.qlr");
    document(); // painted before the clock starts
    for (auto _ : state) {
        if (!ProjectSerializer::save(document(), path))
            state.SkipWithError("save failed");
    }
    state.counters["fileMB"] = double(QFileInfo(path).size()) / 1e6;
}
BENCHMARK(BM_ProjectSave)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->UseRealTime()
    ->MeasureProcessCPUTime();

void BM_ProjectLoad(benchmark::State &state)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("bench.qlr");
    ProjectSerializer::save(document(), path);
    for (auto _ : state) {
        CanvasDocument loaded;
        if (!ProjectSerializer::load(loaded, path))
            state.SkipWithError("load failed");
        benchmark::DoNotOptimize(loaded.layers().size());
    }
}
BENCHMARK(BM_ProjectLoad)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->UseRealTime()
    ->MeasureProcessCPUTime();

// Export of the composite at the default quality (PNG ignores it and uses its own level).
void BM_Export(benchmark::State &state, const char *format)
{
    QTemporaryDir dir;
    ExportOptions options;
    options.path = dir.filePath(QStringLiteral("bench.") + QString::fromLatin1(format).toLower());
    options.format = QString::fromLatin1(format);
    options.quality = int(state.range(0));
    for (auto _ : state) {
        if (!ExportManager::exportDocument(document(), options))
            state.SkipWithError("export failed");
    }
    state.counters["fileMB"] = double(QFileInfo(options.path).size()) / 1e6;
}
BENCHMARK_CAPTURE(BM_Export, png, "PNG")->Arg(92)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(BM_Export, jpg, "JPG")->Arg(92)->Unit(benchmark::kMillisecond)->Iterations(3);

// One painted layer through the PNG writer at several qualities (zlib levels 6, 1, 2, 4
// and 0), to weigh the compression setting: size against time.
void BM_LayerPng(benchmark::State &state)
{
    const QImage &image = document().layers().at(1).image;
    qint64 bytes = 0;
    for (auto _ : state) {
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        QImageWriter writer(&buffer, "PNG");
        writer.setQuality(int(state.range(0)));
        writer.write(image);
        bytes = png.size();
    }
    state.counters["MB"] = double(bytes) / 1e6;
}
BENCHMARK(BM_LayerPng)
    ->Arg(-1)
    ->Arg(80)
    ->Arg(70)
    ->Arg(50)
    ->Arg(92)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2)
    ->UseRealTime();

} // namespace

namespace {

QByteArray encodeLayer(int layer, int quality)
{
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "PNG");
    writer.setQuality(quality);
    writer.write(document().layers().at(layer).image);
    return png;
}

// Each layer of the project alone: which one bounds a save that encodes layers in parallel.
void BM_EachLayerPng(benchmark::State &state)
{
    const int layer = int(state.range(0));
    const int quality = int(state.range(1));
    qint64 bytes = 0;
    for (auto _ : state)
        bytes = encodeLayer(layer, quality).size();
    state.counters["MB"] = double(bytes) / 1e6;
}
BENCHMARK(BM_EachLayerPng)
    ->ArgsProduct({ { 0, 1, 2, 3 }, { -1, 80, 60 } })
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2)
    ->UseRealTime();

void BM_EachLayerDecode(benchmark::State &state)
{
    const QByteArray png = encodeLayer(int(state.range(0)), 80);
    for (auto _ : state) {
        QImage image = QImage::fromData(png, "PNG");
        benchmark::DoNotOptimize(image.convertToFormat(QImage::Format_ARGB32_Premultiplied));
    }
}
BENCHMARK(BM_EachLayerDecode)
    ->DenseRange(0, 3)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2)
    ->UseRealTime();

} // namespace

namespace {

// All four layers through the parallel coder at one writer quality (-1: the writer's
// default, zlib level 6; 80, 70, 60, 50: levels 1, 2, 3, 4), with the project size that
// quality gives (Base64 text of the layers; the JSON around them is a few hundred bytes).
void BM_ProjectLayersAtQuality(benchmark::State &state)
{
    QList<QImage> images;
    for (const Layer &layer : document().layers())
        images.append(layer.image);
    qint64 bytes = 0;
    for (auto _ : state) {
        bytes = 0;
        for (const QByteArray &png : LayerCodec::encodePng(images, int(state.range(0))))
            bytes += (png.size() + 2) / 3 * 4;
    }
    state.counters["fileMB"] = double(bytes) / 1e6;
}
BENCHMARK(BM_ProjectLayersAtQuality)
    ->Arg(-1)
    ->Arg(80)
    ->Arg(70)
    ->Arg(60)
    ->Arg(50)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2)
    ->UseRealTime()
    ->MeasureProcessCPUTime();

} // namespace
