// What the artist waits for in the real window: from an action to the frame the window has
// swapped onto the screen, with every dock refreshing as the action's signals make it, and
// on to the whole page composited (the part outside the view is brought up to date in bands
// after the frame). BM_Action times the same actions to the canvas's own framebuffer.
#include "BenchSupport.h"
#include "commands/CommandManager.h"
#include "commands/LayerManager.h"
#include "engines/ImageFilters.h"
#include "tools/ToolManager.h"
#include "ui/MainWindow.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QPainter>
#include <QRadialGradient>
#include <QTimer>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace {

using benchsupport::paintLayers;
using benchsupport::sendMouse;

enum class View { Zoom100, Fit };

class ScreenBench
{
public:
    // The 3000x3000 page with Normal, Multiply, Screen and Overlay layers, the second active,
    // in the window at its start-up size; built before the window is shown, so no start-up
    // hub opens.
    bool open(benchmark::State &state, View view)
    {
        if (benchsupport::displayAvailable()) {
            m_window = std::make_unique<MainWindow>();
            m_window->canvas()->newDocument(benchsupport::documentFor(1));
            CanvasDocument &document = m_window->canvas()->document();
            paintLayers(document);
            const QStringList modes { QStringLiteral("Normal"), QStringLiteral("Multiply"),
                QStringLiteral("Screen"), QStringLiteral("Overlay") };
            for (int i = 0; i < document.layers().size(); ++i)
                document.setLayerBlendMode(i, modes.at(i % modes.size()));
            m_window->canvas()->layerManager()->setActiveLayer(1);
            m_window->canvas()->commandManager()->clear();
            m_window->resize(1280, 820);
        }
        if (!m_window || !benchsupport::showExposed(*m_window, 10000)) {
            state.SkipWithError("needs a display: run under xvfb-run");
            return false;
        }
        if (view == View::Fit)
            canvas().fitCanvas();
        else
            canvas().resetView();
        m_window->refreshUiState();
        canvas().update();
        if (!waitForSwap() || !waitForPage()) {
            state.SkipWithError("the first frame never reached the screen");
            return false;
        }
        return true;
    }

    MainWindow &window() { return *m_window; }
    OpenGLCanvasWidget &canvas() { return *m_window->canvas(); }
    LayerManager &layers() { return *canvas().layerManager(); }
    CommandManager &history() { return *canvas().commandManager(); }

    // The frame the window swaps next; false if none came within two seconds.
    bool waitForSwap()
    {
        QEventLoop loop;
        bool swapped = false;
        const QMetaObject::Connection connection
            = QObject::connect(&canvas(), &QOpenGLWidget::frameSwapped, &loop, [&] {
                  swapped = true;
                  loop.quit();
              });
        QTimer::singleShot(2000, &loop, &QEventLoop::quit);
        loop.exec();
        QObject::disconnect(connection);
        return swapped;
    }

    // Runs the event loop until the composite of the whole page is up to date.
    bool waitForPage()
    {
        const QDeadlineTimer deadline(10000);
        while (!canvas().document().compositeComplete(true)) {
            if (deadline.hasExpired())
                return false;
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        }
        return true;
    }

    // Times `action` up to the swapped frame; the rest of the page and `undoAfter` run with
    // the clock stopped, their time to the whole page in the page_ms counter.
    void run(benchmark::State &state, const std::function<void(qint64)> &action,
        const std::function<void(qint64)> &undoAfter = {})
    {
        qint64 step = 0;
        double pageMs = 0.0;
        for (auto _ : state) {
            QElapsedTimer clock;
            clock.start();
            action(step);
            canvas().update();
            if (!waitForSwap()) {
                state.SkipWithError("no frame reached the screen");
                return;
            }
            state.PauseTiming();
            const bool page = waitForPage();
            pageMs += double(clock.nsecsElapsed()) / 1e6;
            if (!page) {
                state.SkipWithError("the page was never composited");
                state.ResumeTiming();
                return;
            }
            if (undoAfter) {
                undoAfter(step);
                canvas().update();
                waitForSwap();
                waitForPage();
            }
            ++step;
            state.ResumeTiming();
        }
        state.counters["page_ms"] = pageMs / double(std::max<qint64>(1, step));
    }

private:
    std::unique_ptr<MainWindow> m_window;
};

using ScreenAction = void (*)(ScreenBench &, benchmark::State &);

void opacity(ScreenBench &bench, benchmark::State &state)
{
    // The steps of a slider drag, back and forth between 30 % and 90 %.
    bench.run(state,
        [&](qint64 step) { bench.layers().setActiveLayerOpacity((30 + int(step % 60)) / 100.0); });
}

void visibility(ScreenBench &bench, benchmark::State &state)
{
    bench.run(state, [&](qint64 step) { bench.layers().setActiveLayerVisible(step % 2 != 0); });
}

void mergeDown(ScreenBench &bench, benchmark::State &state)
{
    bench.run(
        state, [&](qint64) { bench.layers().mergeActiveLayerDown(); },
        [&](qint64) { bench.history().undo(); });
}

// A click with the Fill tool on the active layer; the colours alternate so every fill
// changes it.
void fill(ScreenBench &bench, benchmark::State &state)
{
    bench.window().toolManager()->setActiveTool(ToolType::Fill);
    const QPointF seed(1500, 1500);
    bench.run(
        state,
        [&](qint64 step) {
            bench.canvas().setForegroundColor(step % 2 == 0 ? QColor(Qt::red) : QColor(Qt::blue));
            sendMouse(bench.canvas(), QEvent::MouseButtonPress, seed);
            sendMouse(bench.canvas(), QEvent::MouseButtonRelease, seed);
        },
        [&](qint64) { bench.history().undo(); });
}

// Invert on the active layer, recorded as the filter gallery records it.
void invert(ScreenBench &bench, benchmark::State &state)
{
    bench.run(
        state,
        [&](qint64) {
            CanvasDocument &document = bench.canvas().document();
            const DocumentState before = document.snapshot();
            filterActiveLayer(
                document, document.activeLayer()->image.rect(), ImageFilter::InvertColors);
            bench.history().recordEdit(QStringLiteral("Filter"), before);
        },
        [&](qint64) { bench.history().undo(); });
}

// Undo and redo in turn of one opacity change.
void undoRedo(ScreenBench &bench, benchmark::State &state)
{
    bench.layers().setActiveLayerOpacity(0.5);
    bench.canvas().update();
    bench.waitForSwap();
    bench.waitForPage();
    bench.run(state, [&](qint64 step) {
        if (step % 2 == 0)
            bench.history().undo();
        else
            bench.history().redo();
    });
}

// One pointer move of a radius-200 stroke, a little short of the brush's spacing (0.22 of
// the radius), so each step lays one dab: sixty dabs a second of pen travel at sixty frames.
void strokeStep(ScreenBench &bench, benchmark::State &state)
{
    constexpr double kRadius = 200.0;
    constexpr double kTravel = kRadius * 0.22 * 0.9;
    bench.window().toolManager()->setActiveTool(ToolType::Brush);
    bench.canvas().setBrushRadius(kRadius);
    auto at = [&](qint64 step) {
        const double span = 800.0;
        const double t = std::fmod(double(step) * kTravel, 2.0 * span);
        return QPointF(
            1100.0 + (t < span ? t : 2.0 * span - t), 1500.0 + 60.0 * std::sin(step * 0.1));
    };
    qint64 moves = 0;
    sendMouse(bench.canvas(), QEvent::MouseButtonPress, at(moves));
    bench.canvas().update();
    bench.waitForSwap();
    bench.waitForPage();
    const int before = bench.canvas().statsSnapshot().strokeSamples;
    bench.run(state, [&](qint64) { sendMouse(bench.canvas(), QEvent::MouseMove, at(++moves)); });
    state.counters["dabs/step"] = double(bench.canvas().statsSnapshot().strokeSamples - before)
        / double(std::max<qint64>(1, moves));
    sendMouse(bench.canvas(), QEvent::MouseButtonRelease, at(moves));
}

const int registered = [] {
    const std::vector<std::pair<const char *, ScreenAction>> actions {
        { "opacity", opacity },
        { "visibility", visibility },
        { "merge_down", mergeDown },
        { "fill", fill },
        { "invert", invert },
        { "undo_redo_layer_op", undoRedo },
        { "stroke_step_r200", strokeStep },
    };
    for (const View view : { View::Zoom100, View::Fit }) {
        const std::string viewName = view == View::Zoom100 ? "zoom100" : "fit";
        for (const auto &[name, action] : actions) {
            benchmark::RegisterBenchmark(
                ("BM_ScreenAction/" + std::string(name) + "/" + viewName).c_str(),
                [view, fn = action](benchmark::State &state) {
                    ScreenBench bench;
                    if (bench.open(state, view))
                        fn(bench, state);
                })
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime();
        }
    }
    return 0;
}();

} // namespace
