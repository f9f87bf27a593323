/*
 * Times the brush, eraser and fill engines on 3840x2160 images, calling them directly with no
 * document or history around them. The stroke benchmarks share one generated pen path, which a
 * template feeds through an engine's begin, continue and end calls, adding up the stamps each call
 * reports. The fill benchmarks share one driver and differ in the prepared layer and in whether
 * matching pixels must be connected. Layers, paths and settings are built before the timed loops,
 * and dab or pixel counts become rates at the end.
 */
#include "engines/BrushEngine.h"
#include "engines/EraserEngine.h"
#include "engines/FillEngine.h"

#include <benchmark/benchmark.h>

#include <QList>

#include <cmath>

namespace {

constexpr int kWidth = 3840;
constexpr int kHeight = 2160;
constexpr int kStrokeSamples = 200;

QImage layer(const QColor &fill)
{
    // The layers below are written through QRgb pointers, which needs this 32-bit format. The fill
    // is required too, as a new QImage holds uninitialised pixels.
    QImage image(kWidth, kHeight, QImage::Format_ARGB32_Premultiplied);
    image.fill(fill);
    return image;
}

StrokeSample sampleAt(double x, double y, double pressure = 1.0)
{
    StrokeSample sample;
    sample.position = QPointF(x, y);
    sample.pressure = pressure;
    return sample;
}

// A wavy pen path across the middle of the layer, about 9 px between samples, as a quick
// hand stroke delivers them.
QList<StrokeSample> strokePath()
{
    // x runs from 600 to 600 + 9 * 199 = 2391 and y stays within 200 of 1080, so the path keeps
    // well inside the layer. Pressure swings between 0.2 and 1.0 and never reaches zero.
    QList<StrokeSample> path;
    for (int i = 0; i < kStrokeSamples; ++i) {
        const double x = 600.0 + 9.0 * i;
        const double y = kHeight / 2.0 + 200.0 * std::sin(i / 15.0);
        path.append(sampleAt(x, y, 0.6 + 0.4 * std::sin(i / 7.0)));
    }
    return path;
}

// Expects a non-empty path. The first sample goes to beginStroke, so the loop starts at 1 and does
// not lay it twice. The returned total includes the stamps of both calls.
template<typename Engine, typename Settings>
int paintStroke(
    Engine &engine, QImage &image, const QList<StrokeSample> &path, const Settings &settings)
{
    int stamps = engine.beginStroke(image, path.first(), settings).stamps;
    for (int i = 1; i < path.size(); ++i)
        stamps += engine.continueStroke(image, path[i], settings).stamps;
    engine.endStroke();
    return stamps;
}

void BM_BrushDab(benchmark::State &state)
{
    QImage image = layer(Qt::transparent);
    BrushSettings settings;
    settings.radius = double(state.range(0));
    settings.color = QColor(40, 90, 200, 60);
    int i = 0;
    // The 100-pixel margin is wider than the largest radius, 64, so no dab is clipped at the
    // border. For i = 100, x is 100 + 3700 % 3640 = 160 and y is 100 + 5300 % 1960 = 1480.
    for (auto _ : state) {
        // Walk over the layer so no dab lands on an already saturated spot.
        const double x = 100 + (i * 37) % (kWidth - 200);
        const double y = 100 + (i * 53) % (kHeight - 200);
        benchmark::DoNotOptimize(BrushEngine::stamp(image, sampleAt(x, y), settings));
        ++i;
    }
    state.counters["dabs/s"]
        = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_BrushDab)->Arg(12)->Arg(64)->Unit(benchmark::kMicrosecond);

template<typename Engine, typename Settings>
void strokeBenchmark(benchmark::State &state, const QColor &background, const Settings &settings)
{
    const QImage blank = layer(background);
    const QList<StrokeSample> path = strokePath();
    Engine engine;
    QImage image = blank.copy();
    // An untimed stroke counts the dabs once. The rate below multiplies that count by the
    // iterations, which holds because each pass repeats the same path and settings on a fresh
    // background.
    const int dabsPerStroke = paintStroke(engine, image, path, settings);
    for (auto _ : state) {
        state.PauseTiming();
        // A deep copy made off the clock: plain assignment would share pixels with blank, and the
        // first write of the timed stroke would then pay for the detach.
        image = blank.copy();
        state.ResumeTiming();
        benchmark::DoNotOptimize(paintStroke(engine, image, path, settings));
    }
    state.counters["dabs"] = dabsPerStroke;
    state.counters["dabs/s"] = benchmark::Counter(
        double(dabsPerStroke) * state.iterations(), benchmark::Counter::kIsRate);
}

void BM_BrushStroke(benchmark::State &state)
{
    BrushSettings settings;
    settings.color = QColor(40, 90, 200, 180);
    strokeBenchmark<BrushEngine>(state, Qt::transparent, settings);
}
BENCHMARK(BM_BrushStroke)->Unit(benchmark::kMillisecond);

void BM_EraserStroke(benchmark::State &state)
{
    EraserSettings settings;
    settings.opacity = 0.8;
    // The background is opaque so that the eraser has something to remove; on a transparent layer
    // there would be no alpha to reduce.
    strokeBenchmark<EraserEngine>(state, QColor(230, 220, 200), settings);
}
BENCHMARK(BM_EraserStroke)->Unit(benchmark::kMillisecond);

// Left half open (transparent), right half an opaque wall with a soft one-pixel edge, so
// the contiguous fill covers half the layer and underpaints the edge.
QImage halfOpenLayer()
{
    QImage image = layer(Qt::transparent);
    for (int y = 0; y < kHeight; ++y) {
        QRgb *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        // Pixels must be stored premultiplied in this format. The edge is column 1920, leaving
        // columns 0 to 1919 open, which is 1920 * 2160 = 4,147,200 pixels. The wall colour has
        // full alpha, so it needs no conversion.
        line[kWidth / 2] = qPremultiply(qRgba(0, 0, 0, 128));
        for (int x = kWidth / 2 + 1; x < kWidth; ++x)
            line[x] = qRgb(20, 120, 60);
    }
    return image;
}

// Alternating 8-pixel columns: half the pixels match, none connected across the columns.
QImage stripedLayer()
{
    QImage image = layer(Qt::transparent);
    for (int y = 0; y < kHeight; ++y) {
        QRgb *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        // Columns 0 to 7 are light, 8 to 15 green, and so on. The light stripes hold 4,147,200
        // pixels, as many as the open half of the other layer, so the two fills are comparable in
        // size.
        for (int x = 0; x < kWidth; ++x)
            line[x] = (x / 8) % 2 ? qRgb(20, 120, 60) : qRgb(240, 240, 240);
    }
    return image;
}

void fillBenchmark(benchmark::State &state, const QImage &source, bool contiguous)
{
    FillSettings settings;
    settings.contiguous = contiguous;
    int changed = 0;
    for (auto _ : state) {
        // A shallow copy is enough: the fill replaces the image instead of writing into it.
        QImage image = source;
        // The seed (2, 2) lies in the transparent half of one source and in the first light stripe
        // of the other; a new source must keep its target region there. The count of the last pass
        // stands for all of them, since each starts from the same source.
        changed = FillEngine::floodFill(image, QPoint(2, 2), QColor(200, 30, 30), settings)
                      .changedPixels;
        benchmark::DoNotOptimize(image);
    }
    state.counters["changed"] = changed;
    state.counters["changed px/s"]
        = benchmark::Counter(double(changed) * state.iterations(), benchmark::Counter::kIsRate);
    state.counters["layer px/s"] = benchmark::Counter(
        double(kWidth) * kHeight * state.iterations(), benchmark::Counter::kIsRate);
}

void BM_FillContiguousHalf(benchmark::State &state)
{
    fillBenchmark(state, halfOpenLayer(), true);
}
BENCHMARK(BM_FillContiguousHalf)->Unit(benchmark::kMillisecond);

void BM_FillNonContiguous(benchmark::State &state)
{
    fillBenchmark(state, stripedLayer(), false);
}
BENCHMARK(BM_FillNonContiguous)->Unit(benchmark::kMillisecond);

} // namespace
