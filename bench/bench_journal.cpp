// The undo history's journal: what a press and a release cost with it listening, and what
// one step costs its worker in time and bytes on the 3000x3000 four-layer document.
#include "BenchSupport.h"
#include "commands/CommandManager.h"
#include "commands/LayerManager.h"
#include "io/HistoryJournal.h"

#include <QPainter>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <memory>

namespace {

using benchsupport::FrameCanvas;

// A journal listening to the canvas's history with its file started, as after the first
// autosave of a session; the history stops telling it when it goes.
struct Listening
{
    OpenGLCanvasWidget &canvas;
    QTemporaryDir folder;
    std::unique_ptr<HistoryJournal> journal;

    explicit Listening(OpenGLCanvasWidget &listened)
        : canvas(listened)
    {
        journal = std::make_unique<HistoryJournal>(
            folder.filePath(QStringLiteral("bench.qlj")), &canvas.document());
        canvas.commandManager()->setObserver(journal.get());
        journal->copyStarting();
    }
    ~Listening() { canvas.commandManager()->setObserver(nullptr); }
};

std::unique_ptr<FrameCanvas> journalledCanvas(benchmark::State &state, int which)
{
    auto canvas = benchsupport::shownCanvas<FrameCanvas>(state, benchsupport::documentFor(which));
    if (canvas)
        canvas->setBrushRadius(12.0);
    return canvas;
}

// As BM_PressToFirstFrame, with the journal writing each released stroke.
void BM_JournalledPressToFirstFrame(benchmark::State &state)
{
    auto canvas = journalledCanvas(state, int(state.range(0)));
    if (!canvas)
        return;
    Listening listening(*canvas);
    canvas->renderFrame();
    benchsupport::timePresses(state, *canvas);
}

// As BM_StepAndFrame, the journal listening.
void BM_JournalledStepAndFrame(benchmark::State &state)
{
    auto canvas = journalledCanvas(state, int(state.range(0)));
    if (!canvas)
        return;
    Listening listening(*canvas);
    benchsupport::timeSteps(state, *canvas);
}

// As BM_StrokeRelease: the release hands the step to the journal.
void BM_JournalledStrokeRelease(benchmark::State &state)
{
    auto canvas = journalledCanvas(state, int(state.range(0)));
    if (!canvas)
        return;
    Listening listening(*canvas);
    benchsupport::timeReleases(state, *canvas);
}

// The document, its history and a started journal, without a window.
struct Session
{
    QTemporaryDir folder;
    CanvasDocument document = benchsupport::documentOf(QSize(3000, 3000), 4);
    CommandManager history;
    LayerManager layers { &document };
    std::unique_ptr<HistoryJournal> journal;

    Session()
    {
        history.setDocument(&document);
        layers.setCommandManager(&history);
        journal = std::make_unique<HistoryJournal>(
            folder.filePath(QStringLiteral("bench.qlj")), &document);
        history.setObserver(journal.get());
        journal->copyStarting();
        journal->waitForWrites();
    }
    ~Session() { history.setObserver(nullptr); }

    // A stroke 24 px wide and some 600 px long, anti-aliased, as the brush leaves one; a
    // noisy one has every pixel of its band different, which nothing compresses.
    void stroke(int n, bool noisy = false)
    {
        const DocumentState before = document.snapshot();
        QImage &image = *document.activeImage();
        const int y = 200 + (n * 97) % 2600;
        if (noisy) {
            QRandomGenerator noise(static_cast<quint32>(n));
            for (int row = y; row < y + 150; ++row) {
                auto *line = reinterpret_cast<QRgb *>(image.scanLine(row));
                for (int x = 300; x < 900; ++x)
                    line[x] = noise.generate() | 0xff000000u;
            }
        } else {
            QPainter painter(&image);
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setPen(QPen(
                QColor::fromHsv((n * 37) % 360, 200, 200, 220), 24, Qt::SolidLine, Qt::RoundCap));
            painter.drawLine(QPointF(300, y), QPointF(900, y + 150));
        }
        history.recordEdit(QStringLiteral("Brush Stroke"), before);
    }
};

// One stroke's step (0 anti-aliased colour, 1 noise), from the release to its record on disk: the
// worker's encoding and writing time, and the bytes it adds beside the bytes the history keeps for
// it.
void BM_JournalWriteStroke(benchmark::State &state)
{
    Session session;
    int n = 0;
    qint64 bytes = 0, held = 0;
    for (auto _ : state) {
        const qint64 writtenBefore = session.journal->bytesWritten();
        const qint64 nsBefore = session.journal->writeNanoseconds();
        const qint64 heldBefore = session.history.historyBytes();
        session.stroke(n++, state.range(0) == 1);
        session.journal->waitForWrites();
        state.SetIterationTime(double(session.journal->writeNanoseconds() - nsBefore) / 1e9);
        bytes += session.journal->bytesWritten() - writtenBefore;
        held += session.history.historyBytes() - heldBefore;
    }
    state.counters["journal_KiB/step"] = double(bytes) / 1024.0 / double(state.iterations());
    state.counters["history_KiB/step"] = double(held) / 1024.0 / double(state.iterations());
}

// A layer operation: 0 adds a layer, 1 merges a painted layer down (the step keeps both
// layers' whole images), each timed and weighed on its own.
void BM_JournalWriteLayerOperation(benchmark::State &state)
{
    Session session;
    const bool merge = state.range(0) == 1;
    int n = 0;
    qint64 bytes = 0, held = 0;
    for (auto _ : state) {
        if (merge) {
            session.layers.addLayer();
            session.stroke(n++);
            session.journal->waitForWrites();
        }
        const qint64 writtenBefore = session.journal->bytesWritten();
        const qint64 nsBefore = session.journal->writeNanoseconds();
        const qint64 heldBefore = session.history.historyBytes();
        if (merge)
            session.layers.mergeActiveLayerDown();
        else
            session.layers.addLayer();
        session.journal->waitForWrites();
        state.SetIterationTime(double(session.journal->writeNanoseconds() - nsBefore) / 1e9);
        bytes += session.journal->bytesWritten() - writtenBefore;
        held += session.history.historyBytes() - heldBefore;
    }
    state.counters["journal_KiB/step"] = double(bytes) / 1024.0 / double(state.iterations());
    state.counters["history_KiB/step"] = double(held) / 1024.0 / double(state.iterations());
}

} // namespace

BENCHMARK(BM_JournalledStepAndFrame)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_JournalledPressToFirstFrame)
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_JournalledStrokeRelease)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_JournalWriteStroke)
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(20);
BENCHMARK(BM_JournalWriteLayerOperation)
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(6);
