// Autosave on the 3000x3000 four-layer document: what the GUI thread pays for one copy, what
// the worker pays and how large the copy is, and a press while a copy is being taken.
#include "BenchSupport.h"

#include "io/RecoveryStore.h"
#include "ui/AutosaveController.h"
#include "ui/MainWindow.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTimer>

#include <ctime>
#include <functional>
#include <memory>

namespace {

using benchsupport::sendMouse;
using benchsupport::strokePoint;

// CPU time of the calling thread; wall time where the platform offers no thread clock.
double threadCpuMs()
{
#ifdef Q_OS_UNIX
    timespec now {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
#else
    static const QElapsedTimer clock = [] {
        QElapsedTimer started;
        started.start();
        return started;
    }();
    return double(clock.nsecsElapsed()) / 1e6;
#endif
}

// Makes one layer noise, the worst case for the encoder; the others keep their plain content.
void addNoiseLayer(CanvasDocument &document)
{
    QImage &image = document.layers()[1].image;
    QRandomGenerator random(7);
    for (int y = 0; y < image.height(); ++y) {
        auto *line = reinterpret_cast<quint32 *>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x)
            line[x] = random.generate() | 0xff000000u;
    }
    document.invalidateCompositeCache();
}

bool waitForSignal(const std::function<void(QEventLoop &)> &connectQuit, int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, [&loop] { loop.exit(1); });
    connectQuit(loop);
    return loop.exec() == 0;
}

// The real main window on the large document with autosave over a temporary folder; timed
// autosave is off, each benchmark starts the copies itself.
struct Rig
{
    QTemporaryDir dir;
    std::unique_ptr<MainWindow> window;
    std::unique_ptr<RecoveryStore> store;
    std::unique_ptr<AutosaveController> autosave;
    qint64 step = 0;

    bool setUp(benchmark::State &state)
    {
        if (!benchsupport::displayAvailable()) {
            state.SkipWithError("needs a display: run under xvfb-run");
            return false;
        }
        window = std::make_unique<MainWindow>();
        window->canvas()->newDocument(benchsupport::documentFor(1));
        window->resize(1280, 820);
        if (!benchsupport::showExposed(*window, 5000)) {
            state.SkipWithError("the main window did not show");
            return false;
        }
        window->canvas()->fitCanvas();
        store = std::make_unique<RecoveryStore>(dir.path() + QStringLiteral("/recovery"));
        store->open();
        autosave = std::make_unique<AutosaveController>(window.get(), store.get(), 0);
        return true;
    }

    OpenGLCanvasWidget &canvas() { return *window->canvas(); }

    void stroke()
    {
        const QSize size = canvas().document().size();
        sendMouse(canvas(), QEvent::MouseButtonPress, strokePoint(size, step += 5));
        for (int i = 0; i < 4; ++i)
            sendMouse(canvas(), QEvent::MouseMove, strokePoint(size, ++step));
        sendMouse(canvas(), QEvent::MouseButtonRelease, strokePoint(size, step));
    }

    bool waitForCopy()
    {
        return waitForSignal(
            [this](QEventLoop &loop) {
                QObject::connect(autosave.get(), &AutosaveController::copyWritten, &loop,
                    [&loop] { loop.exit(0); });
            },
            120000);
    }

    bool startCopyAndWaitForSnapshot()
    {
        return waitForSignal(
            [this](QEventLoop &loop) {
                QObject::connect(autosave.get(), &AutosaveController::snapshotTaken, &loop,
                    [&loop] { loop.exit(0); });
                autosave->writeInBackground();
            },
            120000);
    }
};

// CPU time of the GUI thread from asking for a copy to the snapshot being taken (manual
// time): the worker's preparing, copying and writing are not in it.
void BM_AutosaveGuiThread(benchmark::State &state)
{
    Rig rig;
    if (!rig.setUp(state))
        return;
    for (auto _ : state) {
        rig.stroke();
        // The stroke's own repaints and panel refreshes are not the autosave's.
        rig.canvas().grabFramebuffer();
        QCoreApplication::processEvents();
        const double before = threadCpuMs();
        const bool taken = rig.startCopyAndWaitForSnapshot();
        state.SetIterationTime((threadCpuMs() - before) / 1e3);
        if (!taken || !rig.waitForCopy()) {
            state.SkipWithError("no copy was written");
            break;
        }
    }
}

// Encoding and writing one copy, as the worker does it; arg 1 makes one layer noise.
void BM_AutosaveWorkerWrite(benchmark::State &state)
{
    QTemporaryDir dir;
    CanvasDocument document = benchsupport::documentOf(QSize(3000, 3000), 4);
    if (state.range(0) == 1)
        addNoiseLayer(document);
    RecoveryCopyInfo info;
    info.copyPath = dir.filePath(QStringLiteral("copy.qlr"));
    info.infoPath = dir.filePath(QStringLiteral("copy.json"));
    DocumentState snapshot = document.snapshot();
    snapshot.modified = true;
    for (auto _ : state) {
        if (!RecoveryStore::writeCopy(snapshot, info)) {
            state.SkipWithError("the copy could not be written");
            break;
        }
    }
    state.counters["file_MB"] = double(QFileInfo(info.copyPath).size()) / 1e6;
}

// A press and the frame that shows it, right after an autosave took its snapshot (arg 1) or
// with no autosave at all (arg 0). Both arms paint and wait alike outside the clock.
void BM_PressToFirstFrameDuringAutosave(benchmark::State &state)
{
    Rig rig;
    if (!rig.setUp(state))
        return;
    const bool autosaving = state.range(0) == 1;
    const QSize size = rig.canvas().document().size();
    rig.canvas().grabFramebuffer();
    for (auto _ : state) {
        state.PauseTiming();
        rig.stroke();
        rig.canvas().grabFramebuffer();
        if (autosaving && !rig.startCopyAndWaitForSnapshot()) {
            state.SkipWithError("no snapshot was taken");
            break;
        }
        state.ResumeTiming();
        sendMouse(rig.canvas(), QEvent::MouseButtonPress, strokePoint(size, rig.step += 7));
        rig.canvas().grabFramebuffer();
        state.PauseTiming();
        sendMouse(rig.canvas(), QEvent::MouseButtonRelease, strokePoint(size, rig.step));
        if (autosaving)
            rig.waitForCopy();
        state.ResumeTiming();
    }
}

} // namespace

// Each iteration waits for a whole copy to be written: a few iterations say enough.
BENCHMARK(BM_AutosaveGuiThread)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(6);
BENCHMARK(BM_AutosaveWorkerWrite)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PressToFirstFrameDuringAutosave)
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(6);
