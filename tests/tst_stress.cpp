// Long sessions in small form: a very long stroke, thousands of undo and redo steps, a
// document with many layers and a project opened again and again. Every return to an
// earlier state must give back the same pixels, and repeating work must not keep memory.

#include "IoTestSupport.h"
#include "commands/Command.h"
#include "commands/CommandManager.h"
#include "commands/LayerManager.h"
#include "engines/BrushEngine.h"
#include "io/ProjectSerializer.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>
#include <functional>
#include <memory>

#ifdef Q_OS_LINUX
#include <malloc.h>
#include <unistd.h>

// Present only in sanitizer builds; it empties the allocator's quarantine, which would
// otherwise hold freed blocks and look like growth.
extern "C" void __sanitizer_purge_allocator() __attribute__((weak));
#endif

using namespace iotest;

namespace {

// Far more than the tests' working sets need, yet smaller than what keeping every
// repetition's pixels would cost, so a leak per step fails while allocator noise passes.
constexpr qint64 kGrowthBound = 48 * 1024 * 1024;

// Resident memory once freed blocks have gone back to the system; -1 where unknown.
qint64 settledRss()
{
#ifdef Q_OS_LINUX
    if (__sanitizer_purge_allocator)
        __sanitizer_purge_allocator();
    malloc_trim(0);
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return -1;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields.at(1).toLongLong() * sysconf(_SC_PAGESIZE) : -1;
#else
    return -1;
#endif
}

QByteArray procStatusField(const QByteArray &key)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return {};
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(key + ':'))
            return line.mid(key.size() + 1).simplified();
    }
    return {};
}

void verifyBoundedGrowth(qint64 before, qint64 after)
{
    if (before < 0 || after < 0)
        return;
    QVERIFY2(after - before < kGrowthBound,
        qPrintable(QStringLiteral("resident memory grew by %1 MiB")
                       .arg(double(after - before) / (1024 * 1024), 0, 'f', 1)));
}

// A wandering path with changing pressure, so dabs overlap, vary and reach every edge.
StrokeSample pathSample(int i, QSize size)
{
    const double t = i * 0.0021;
    StrokeSample sample;
    sample.position = QPointF(size.width() * (0.5 + 0.55 * std::sin(3.0 * t)),
        size.height() * (0.5 + 0.55 * std::sin(4.0 * t + 0.7)));
    sample.pressure = 0.5 + 0.5 * std::sin(i * 0.013);
    sample.timestampNs = qint64(i) * 4'000'000;
    return sample;
}

// Paints one stroke on the active layer and records it the way the canvas does.
void recordStroke(CanvasDocument &doc, CommandManager &history, int events, int seed,
    BrushSettings settings = BrushSettings())
{
    const DocumentState before = doc.snapshot();
    QImage *image = doc.activeImage();
    QVERIFY(image);
    BrushEngine engine;
    const int offset = seed * 997;
    engine.beginStroke(*image, pathSample(offset, doc.size()), settings);
    for (int i = 1; i < events; ++i)
        engine.continueStroke(*image, pathSample(offset + i, doc.size()), settings);
    engine.endStroke();
    doc.invalidateCompositeCache();
    history.execute(std::make_unique<DocumentSnapshotCommand>(
        QStringLiteral("Brush Stroke"), &doc, before, doc.snapshot()));
}

// An independent copy, so later painting cannot change what a state is compared with.
DocumentState detached(const DocumentState &state)
{
    DocumentState copy = state;
    for (Layer &layer : copy.layers)
        layer.image = layer.image.copy();
    return copy;
}

} // namespace

class TestStress final : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void tenThousandEventStrokeUndoesExactly();
    void alternatingUndoRedoReturnsToEveryState();
    void sixtyFourLayersCompositeSaveAndLoad();
    void reopeningAProjectAHundredTimes();
};

// The peak is reset per test where the kernel allows it, so each test reports its own.
void TestStress::init()
{
    QFile clearRefs(QStringLiteral("/proc/self/clear_refs"));
    if (clearRefs.open(QIODevice::WriteOnly))
        clearRefs.write("5");
}

void TestStress::cleanup()
{
    const QByteArray peak = procStatusField("VmHWM");
    if (!peak.isEmpty())
        qInfo("%s peak resident memory: %s", QTest::currentTestFunction(), peak.constData());
}

void TestStress::tenThousandEventStrokeUndoesExactly()
{
    CanvasDocument doc = drivers::documentOf(QSize(400, 300), 2);
    CommandManager history;
    const DocumentState blank = detached(doc.snapshot());
    BrushSettings settings;
    settings.radius = 6.0;
    settings.color = QColor(200, 40, 90, 220);

    const qint64 rssBefore = settledRss();
    recordStroke(doc, history, 10'000, 0, settings);
    QCOMPARE(history.undoHistory(), QStringList { QStringLiteral("Brush Stroke") });
    const DocumentState painted = detached(doc.snapshot());
    QVERIFY(painted.layers.at(1).image != blank.layers.at(1).image);
    CanvasDocument reference;
    reference.restore(painted);
    const QImage paintedComposite = reference.compositedImage();

    for (int round = 0; round < 20 && !QTest::currentTestFailed(); ++round) {
        history.undo();
        compareStates(doc.snapshot(), blank);
        history.redo();
        compareStates(doc.snapshot(), painted);
    }
    QCOMPARE(doc.compositedImage(), paintedComposite);
    verifyBoundedGrowth(rssBefore, settledRss());
}

void TestStress::alternatingUndoRedoReturnsToEveryState()
{
    CanvasDocument doc = drivers::documentOf(QSize(128, 96), 2);
    CommandManager history;
    LayerManager layers(&doc);
    layers.setCommandManager(&history);

    // Every kind of edit the history sees: strokes, layer structure and layer properties.
    QList<DocumentState> states { detached(doc.snapshot()) };
    const QList<std::function<void()>> edits {
        [&] { recordStroke(doc, history, 300, 1); },
        [&] { layers.addLayer(); },
        [&] { recordStroke(doc, history, 200, 2); },
        [&] { layers.setActiveLayerOpacity(0.4); },
        [&] { layers.setActiveLayerBlendMode(QStringLiteral("Multiply")); },
        [&] { layers.duplicateActiveLayer(); },
        [&] { recordStroke(doc, history, 250, 3); },
        [&] { layers.moveActiveLayerDown(); },
        [&] { layers.renameActiveLayer(QStringLiteral("Moved copy")); },
        [&] { layers.mergeActiveLayerDown(); },
        [&] { layers.setActiveLayerVisible(false); },
        [&] { recordStroke(doc, history, 150, 4); },
        [&] { layers.setActiveLayerAlphaLock(true); },
        [&] { layers.deleteActiveLayer(); },
        [&] { recordStroke(doc, history, 200, 5); },
    };
    // Only recorded edits are listed: a change outside the history would make undo and redo
    // land on different states by design.
    for (const auto &edit : edits) {
        edit();
        states.append(detached(doc.snapshot()));
    }
    const int top = states.size() - 1;
    QCOMPARE(history.undoHistory().size(), top);

    // Sweeps down to the first state and back up, 2,000 steps in all; every position must
    // show exactly the state first recorded there.
    qint64 rssAfterFirstSweep = -1;
    int position = top;
    int direction = -1;
    for (int step = 0; step < 2000; ++step) {
        if (direction < 0)
            history.undo();
        else
            history.redo();
        position += direction;
        compareStates(doc.snapshot(), states.at(position));
        if (QTest::currentTestFailed())
            QFAIL(qPrintable(QStringLiteral("state differs after step %1").arg(step)));
        if (position == 0 || position == top) {
            QCOMPARE(history.canUndo(), position > 0);
            QCOMPARE(history.canRedo(), position < top);
            direction = -direction;
            if (rssAfterFirstSweep < 0 && position == top)
                rssAfterFirstSweep = settledRss();
        }
    }
    while (history.canRedo())
        history.redo();
    compareStates(doc.snapshot(), states.at(top));
    verifyBoundedGrowth(rssAfterFirstSweep, settledRss());
}

void TestStress::sixtyFourLayersCompositeSaveAndLoad()
{
    const QSize size(160, 120);
    CanvasDocument doc = drivers::documentOf(size, 64);
    QCOMPARE(doc.layers().size(), 64);
    const QStringList modes { QStringLiteral("Normal"), QStringLiteral("Multiply"),
        QStringLiteral("Screen"), QStringLiteral("Overlay") };
    for (int i = 0; i < 64; ++i) {
        Layer &layer = doc.layers()[i];
        layer.name = QStringLiteral("Layer %1").arg(i + 1);
        layer.image = patternImage(size, i);
        layer.opacity = 0.25 + (i % 4) * 0.25;
        layer.blendMode = modes.at(i % modes.size());
        layer.visible = i % 7 != 3;
    }
    doc.setActiveLayerIndex(40);
    doc.invalidateCompositeCache();
    const QImage composite = doc.compositedImage();
    QCOMPARE(composite.size(), size);

    QTemporaryDir dir;
    const QString path = dir.filePath("many.qlr");
    QString error;
    QVERIFY2(ProjectSerializer::save(doc, path, &error), qPrintable(error));
    CanvasDocument loaded;
    QVERIFY2(ProjectSerializer::load(loaded, path, &error), qPrintable(error));
    DocumentState expected = doc.snapshot();
    expected.filePath = path;
    expected.modified = false;
    compareStates(loaded.snapshot(), expected);
    QCOMPARE(loaded.compositedImage(), composite);
}

void TestStress::reopeningAProjectAHundredTimes()
{
    const QSize size(256, 256);
    CanvasDocument original = drivers::documentOf(size, 3);
    for (int i = 0; i < 3; ++i)
        original.layers()[i].image = i == 1 ? noiseImage(size, 7) : patternImage(size, i);
    original.invalidateCompositeCache();
    QTemporaryDir dir;
    const QString path = dir.filePath("reopened.qlr");
    QVERIFY(ProjectSerializer::save(original, path));
    DocumentState expected = detached(original.snapshot());
    expected.filePath = path;
    expected.modified = false;
    const QImage composite = original.compositedImage();

    // Each round opens the project in a fresh document and into the one already open, and
    // saves it back, as a user reopening and saving the same work would.
    CanvasDocument reused;
    qint64 rssWarm = -1;
    for (int round = 0; round < 100; ++round) {
        CanvasDocument fresh;
        QString error;
        QVERIFY2(ProjectSerializer::load(fresh, path, &error), qPrintable(error));
        QVERIFY2(ProjectSerializer::load(reused, path, &error), qPrintable(error));
        compareStates(fresh.snapshot(), expected);
        compareStates(reused.snapshot(), expected);
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(reused.compositedImage(), composite);
        QVERIFY2(ProjectSerializer::save(reused, path, &error), qPrintable(error));
        if (round == 9)
            rssWarm = settledRss();
    }
    verifyBoundedGrowth(rssWarm, settledRss());
}

QTEST_MAIN(TestStress)
#include "tst_stress.moc"
