// Autosave on the 3000x3000 four-layer document: what the GUI thread pays for one copy, what
// the worker pays and how large the copy is, and a press while a copy is being taken.
#include "BenchSupport.h"

#include "io/RecoveryStore.h"
#include "session/AutosaveController.h"
#include "ui/MainWindow.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <QFile>

#include <ctime>
#include <functional>
#include <memory>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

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

// Resident memory of the process in MB; 0 where /proc does not tell.
double residentMb()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return 0.0;
    const QList<QByteArray> fields = statm.readAll().split(' ');
#ifdef Q_OS_UNIX
    const double pageBytes = double(sysconf(_SC_PAGESIZE));
#else
    const double pageBytes = 4096.0;
#endif
    return fields.size() > 1 ? fields.at(1).toDouble() * pageBytes / 1e6 : 0.0;
}

// Notes the thread CPU time when the controller's queued call to take the snapshot arrives:
// from there to snapshotTaken is exactly what the GUI thread does for one autosave.
class SnapshotClock final : public QObject
{
public:
    double startedMs = -1.0;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::MetaCall && startedMs < 0.0)
            startedMs = threadCpuMs();
        return false;
    }
};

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
        autosave
            = std::make_unique<AutosaveController>(&window->canvas()->session(), store.get(), 0);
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

    // Written, or postponed by a press that came before the copy of its layer was complete.
    bool waitForCopy()
    {
        return waitForSignal(
            [this](QEventLoop &loop) {
                QObject::connect(autosave.get(), &AutosaveController::copyWritten, &loop,
                    [&loop] { loop.exit(0); });
                QObject::connect(autosave.get(), &AutosaveController::copyPostponed, &loop,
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

// CPU time of the GUI thread for the snapshot alone (manual time): from the queued call that
// takes it, once the worker is ready, to snapshotTaken; the wait for the worker and the event
// loop around it are left out. The resident memory after the copies is reported beside it.
void BM_AutosaveSnapshotOnly(benchmark::State &state)
{
    Rig rig;
    if (!rig.setUp(state))
        return;
    SnapshotClock clock;
    rig.autosave->installEventFilter(&clock);
    for (auto _ : state) {
        rig.stroke();
        rig.canvas().grabFramebuffer();
        QCoreApplication::processEvents();
        clock.startedMs = -1.0;
        double endedMs = -1.0;
        const auto connection = QObject::connect(rig.autosave.get(),
            &AutosaveController::snapshotTaken, [&endedMs] { endedMs = threadCpuMs(); });
        const bool taken = rig.startCopyAndWaitForSnapshot();
        QObject::disconnect(connection);
        if (!taken || clock.startedMs < 0.0 || !rig.waitForCopy()) {
            state.SkipWithError("no copy was written");
            break;
        }
        state.SetIterationTime((endedMs - clock.startedMs) / 1e3);
    }
    state.counters["resident_MB"] = residentMb();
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

// A press and the frame that shows it with no autosave at all (arg 0), right after an autosave
// took its snapshot (arg 1), or 50 ms later while the worker encodes the copy (arg 2). All arms
// paint and wait alike outside the clock; "postponed" counts the autosaves a press put off.
void BM_PressToFirstFrameDuringAutosave(benchmark::State &state)
{
    Rig rig;
    if (!rig.setUp(state))
        return;
    const bool autosaving = state.range(0) > 0;
    int postponed = 0;
    QObject::connect(
        rig.autosave.get(), &AutosaveController::copyPostponed, [&postponed] { ++postponed; });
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
        if (state.range(0) == 2)
            QThread::msleep(50);
        state.ResumeTiming();
        sendMouse(rig.canvas(), QEvent::MouseButtonPress, strokePoint(size, rig.step += 7));
        rig.canvas().grabFramebuffer();
        state.PauseTiming();
        sendMouse(rig.canvas(), QEvent::MouseButtonRelease, strokePoint(size, rig.step));
        if (autosaving)
            rig.waitForCopy();
        state.ResumeTiming();
    }
    state.counters["postponed"] = postponed;
}

} // namespace

// Each iteration waits for a whole copy to be written: a few iterations say enough.
BENCHMARK(BM_AutosaveGuiThread)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(6);
BENCHMARK(BM_AutosaveSnapshotOnly)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(6);
BENCHMARK(BM_AutosaveWorkerWrite)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PressToFirstFrameDuringAutosave)
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(6);
