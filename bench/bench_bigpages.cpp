// Big pages: what strokes, layer actions, saving and opening cost as the canvas and the
// layer count grow, on pages painted sparsely (a few strokes per layer) and densely, with
// the resident memory after each. Every case is its own benchmark, so a filter keeps a run
// short, e.g.
//   xvfb-run -a -s "-screen 0 1920x1080x24" build/release/bin/quellora_bench
//       --benchmark_filter='BM_Big.*/3000/4/'
// Arguments: canvas side, layer count, dense (1) or sparse (0).

#include "BenchSupport.h"

#include "commands/CommandManager.h"
#include "commands/LayerManager.h"
#include "io/ExportManager.h"
#include "io/ProjectSerializer.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLinearGradient>
#include <QPainter>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <algorithm>

namespace {

using benchsupport::FrameCanvas;
using benchsupport::sendMouse;
using benchsupport::strokePoint;

// Resident and peak resident memory of the process, in MiB, from /proc.
double statusMiB(const char *key)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray wanted(key);
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(wanted))
            return line.mid(wanted.size()).trimmed().split(' ').value(0).toDouble() / 1024.0;
    }
    return -1;
}

// Starts a new measure of the peak: the kernel resets it to the present resident size.
void resetPeak()
{
    QFile refs(QStringLiteral("/proc/self/clear_refs"));
    if (refs.open(QIODevice::WriteOnly))
        refs.write("5");
}

void reportMemory(benchmark::State &state)
{
    state.counters["rss_MiB"] = statusMiB("VmRSS:");
    state.counters["peak_MiB"] = statusMiB("VmHWM:");
}

// A few soft strokes on a layer, or, densely, a gradient wash over all of it with strokes on
// top, so the coder sees what real work gives it.
void paintLayer(QImage &image, int index, bool dense)
{
    QRandomGenerator random(quint32(index) * 7919u + 3u);
    const int width = image.width();
    const int height = image.height();
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    if (dense) {
        QLinearGradient wash(0, 0, width, height);
        wash.setColorAt(0, QColor::fromHsv((index * 47) % 360, 160, 200, 200));
        wash.setColorAt(1, QColor::fromHsv((index * 91) % 360, 120, 160, 120));
        painter.fillRect(image.rect(), wash);
    }
    QPen pen(QColor::fromHsv((index * 53) % 360, 200, 180, 220));
    pen.setCapStyle(Qt::RoundCap);
    painter.setBrush(Qt::NoBrush);
    for (int stroke = 0; stroke < 4; ++stroke) {
        pen.setWidthF(6 + random.bounded(20));
        painter.setPen(pen);
        const QPointF from(random.bounded(width), random.bounded(height));
        const QPointF to = from + QPointF(random.bounded(400) - 200, random.bounded(400) - 200);
        painter.drawLine(from, to);
    }
}

DocumentState pageState(int side, int layers, bool dense)
{
    NewDocumentSettings settings;
    settings.size = QSize(side, side);
    settings.defaultLayers = layers;
    CanvasDocument document;
    document.reset(settings);
    for (int i = 1; i < document.layers().size(); ++i)
        paintLayer(document.layers()[i].image, i, dense);
    document.invalidateCompositeCache();
    return document.snapshot();
}

std::unique_ptr<FrameCanvas> shownPage(benchmark::State &state)
{
    auto canvas = benchsupport::shownCanvas<FrameCanvas>(state, NewDocumentSettings());
    if (!canvas)
        return nullptr;
    canvas->restoreDocument(
        pageState(int(state.range(0)), int(state.range(1)), state.range(2) != 0));
    canvas->fitCanvas();
    canvas->renderFrame();
    return canvas;
}

// A short stroke of eight moves, each followed by its frame.
void paintStroke(FrameCanvas &canvas, qint64 &step)
{
    const QSize size = canvas.document().size();
    sendMouse(canvas, QEvent::MouseButtonPress, strokePoint(size, step += 3));
    canvas.renderFrame();
    for (int i = 0; i < 8; ++i) {
        sendMouse(canvas, QEvent::MouseMove, strokePoint(size, ++step));
        canvas.renderFrame();
    }
    sendMouse(canvas, QEvent::MouseButtonRelease, strokePoint(size, step));
    canvas.renderFrame();
}

// The release, which records the undo step, and the frame after it.
void BM_BigStrokeEnd(benchmark::State &state)
{
    auto canvas = shownPage(state);
    if (!canvas)
        return;
    benchsupport::timeReleases(state, *canvas);
    reportMemory(state);
}

// A press and the frame that shows its first dab.
void BM_BigPress(benchmark::State &state)
{
    auto canvas = shownPage(state);
    if (!canvas)
        return;
    benchsupport::timePresses(state, *canvas);
    reportMemory(state);
}

// One move of a running stroke and its frame.
void BM_BigStep(benchmark::State &state)
{
    auto canvas = shownPage(state);
    if (!canvas)
        return;
    benchsupport::timeSteps(state, *canvas);
    reportMemory(state);
}

// Fifty strokes in a row, then the resident memory: what the history and the layers hold.
void BM_BigFiftyStrokes(benchmark::State &state)
{
    auto canvas = shownPage(state);
    if (!canvas)
        return;
    qint64 step = 0;
    for (auto _ : state) {
        for (int i = 0; i < 50; ++i)
            paintStroke(*canvas, step);
    }
    reportMemory(state);
}

// Drags the view with the middle button until `canvasPoint` lies at the widget's centre, in
// drags that stay inside the widget.
void panTo(FrameCanvas &canvas, const QPointF &canvasPoint)
{
    const QPointF centre(canvas.width() / 2.0, canvas.height() / 2.0);
    const QPointF reach(canvas.width() * 0.45, canvas.height() * 0.45);
    for (int drag = 0; drag < 1000; ++drag) {
        const QPointF left = centre - canvas.canvasToWidget(canvasPoint);
        if (left.manhattanLength() < 0.5)
            return;
        const QPointF move(std::clamp(left.x(), -reach.x(), reach.x()),
            std::clamp(left.y(), -reach.y(), reach.y()));
        const QPointF from = centre - move / 2;
        drivers::sendMouse(
            &canvas, QEvent::MouseButtonPress, from, Qt::MiddleButton, Qt::MiddleButton);
        drivers::sendMouse(&canvas, QEvent::MouseMove, from + move, Qt::NoButton, Qt::MiddleButton);
        drivers::sendMouse(
            &canvas, QEvent::MouseButtonRelease, from + move, Qt::MiddleButton, Qt::NoButton);
    }
}

// At 100 %, the view carried over the whole page a view at a time, row after row, with a frame
// at each stop; then the resident memory, which the tiles copied for the display add to.
void BM_BigPanAcross(benchmark::State &state)
{
    auto canvas = shownPage(state);
    if (!canvas)
        return;
    canvas->resetView();
    canvas->renderFrame();
    const QSize page = canvas->document().size();
    const int stepX = canvas->width() * 9 / 10;
    const int stepY = canvas->height() * 9 / 10;
    qint64 frames = 0;
    QElapsedTimer clock;
    clock.start();
    for (auto _ : state) {
        bool forward = true;
        for (int y = canvas->height() / 2; y < page.height() + stepY; y += stepY) {
            for (int i = 0; i * stepX < page.width() + stepX; ++i) {
                const int x = forward ? canvas->width() / 2 + i * stepX
                                      : page.width() - canvas->width() / 2 - i * stepX;
                panTo(*canvas, QPointF(std::clamp(x, 0, page.width()), std::min(y, page.height())));
                canvas->renderFrame();
                ++frames;
            }
            forward = !forward;
        }
    }
    state.counters["frames"] = double(frames);
    state.counters["frame_ms"]
        = double(clock.nsecsElapsed()) / 1e6 / double(std::max<qint64>(1, frames));
    reportMemory(state);
}

// A layer action through the layer manager and the frame after it; the undo that puts the
// page back runs outside the clock.
template<typename Action> void runLayerAction(benchmark::State &state, Action action)
{
    auto canvas = shownPage(state);
    if (!canvas)
        return;
    LayerManager *layers = canvas->layerManager();
    // The layer above the background, which every page has painted.
    layers->setActiveLayer(1);
    for (auto _ : state) {
        action(*layers);
        canvas->renderFrame();
        state.PauseTiming();
        reportMemory(state);
        canvas->commandManager()->undo();
        layers->setActiveLayer(1);
        canvas->renderFrame();
        state.ResumeTiming();
    }
}

void BM_BigAdd(benchmark::State &state)
{
    runLayerAction(state, [](LayerManager &layers) { layers.addLayer(); });
}

void BM_BigDuplicate(benchmark::State &state)
{
    runLayerAction(state, [](LayerManager &layers) { layers.duplicateActiveLayer(); });
}

void BM_BigMerge(benchmark::State &state)
{
    runLayerAction(state, [](LayerManager &layers) {
        layers.setActiveLayer(2);
        layers.mergeActiveLayerDown();
    });
}

void BM_BigSave(benchmark::State &state)
{
    CanvasDocument document;
    document.restore(pageState(int(state.range(0)), int(state.range(1)), state.range(2) != 0));
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("page.qlr"));
    for (auto _ : state) {
        QString error;
        if (!ProjectSerializer::save(document, path, &error)) {
            state.SkipWithError(error.toStdString().c_str());
            break;
        }
    }
    state.counters["file_MiB"] = double(QFileInfo(path).size()) / (1024.0 * 1024.0);
    reportMemory(state);
}

// An export of the merged picture without its background from a page the view has
// composited, then the resident memory: what the export leaves behind.
void BM_BigExportWithoutBackground(benchmark::State &state)
{
    CanvasDocument document;
    document.restore(pageState(int(state.range(0)), int(state.range(1)), state.range(2) != 0));
    document.compositedImage(true);
    QTemporaryDir dir;
    ExportOptions options;
    options.path = dir.filePath(QStringLiteral("page.png"));
    options.includeBackground = false;
    for (auto _ : state) {
        QString error;
        if (!ExportManager::exportDocument(document, options, &error)) {
            state.SkipWithError(error.toUtf8().constData());
            return;
        }
    }
    state.counters["kept_composite_MiB"] = double(document.compositeBytes()) / (1024.0 * 1024.0);
    reportMemory(state);
}

// Opening a saved page: the peak counts from the moment before the load, with the saved
// document already gone, so it is what opening needs.
void BM_BigOpen(benchmark::State &state)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("page.qlr"));
    qint64 pixelBytes = 0;
    {
        CanvasDocument document;
        document.restore(pageState(int(state.range(0)), int(state.range(1)), state.range(2) != 0));
        for (const Layer &layer : document.layers())
            pixelBytes += layer.image.sizeInBytes();
        QString error;
        if (!ProjectSerializer::save(document, path, &error)) {
            state.SkipWithError(error.toStdString().c_str());
            return;
        }
    }
    double base = 0;
    double peak = 0;
    double after = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto document = std::make_unique<CanvasDocument>();
        base = statusMiB("VmRSS:");
        resetPeak();
        state.ResumeTiming();
        QString error;
        if (!ProjectSerializer::load(*document, path, &error)) {
            state.SkipWithError(error.toStdString().c_str());
            break;
        }
        state.PauseTiming();
        peak = statusMiB("VmHWM:");
        after = statusMiB("VmRSS:");
        document.reset();
        state.ResumeTiming();
    }
    state.counters["open_peak_MiB"] = peak - base;
    state.counters["open_rss_MiB"] = after - base;
    state.counters["pixels_MiB"] = double(pixelBytes) / (1024.0 * 1024.0);
}

// Sides and layer counts of the matrix; a dense page of more than 2.5 GiB of layer pixels
// is left out, since the shared machine cannot hold it with its history and its reopening.
// The 8000 x 10 dense page stands in for the dense 8000 x 20 one.
void pages(benchmark::internal::Benchmark *bench)
{
    for (const int side : { 1000, 3000, 8000, 16384 }) {
        for (const int layers : { 4, 20 }) {
            for (const int dense : { 0, 1 }) {
                const qint64 bytes = qint64(side) * side * 4 * layers;
                if (dense && bytes > (qint64(5) << 30) / 2)
                    continue;
                bench->Args({ side, layers, dense });
            }
        }
    }
    bench->Args({ 8000, 10, 1 });
}

void slowPages(benchmark::internal::Benchmark *bench)
{
    pages(bench);
    bench->Iterations(3);
}

} // namespace

BENCHMARK(BM_BigStrokeEnd)->Apply(pages)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BigPress)->Apply(pages)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BigStep)->Apply(pages)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BigFiftyStrokes)
    ->Apply(pages)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_BigPanAcross)
    ->Args({ 3000, 4, 0 })
    ->Args({ 16384, 20, 0 })
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_BigAdd)->Apply(slowPages)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BigDuplicate)->Apply(slowPages)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BigMerge)->Apply(slowPages)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BigSave)->Apply(pages)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BigExportWithoutBackground)
    ->Args({ 3000, 4, 0 })
    ->Args({ 16384, 20, 0 })
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_BigOpen)->Apply(pages)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
