// The program short of memory or of threads: work shared with a pool that
// accepts tasks and never runs them or runs them late, exceptions thrown on
// pool threads, and whole operations (save, recovery copy, exports, recording
// an edit) run in a child process under an address-space limit. Each must
// refuse with the true reason or succeed, leave the document, its history and
// the files as they were when it refuses, and never hang: a watchdog turns a
// hang into a failure.

#include "IoTestSupport.h"
#include "TestSupport.h"
#include "commands/Command.h"
#include "commands/CommandManager.h"
#include "document/CanvasDocument.h"
#include "document/LayerFormat.h"
#include "document/MemoryProbe.h"
#include "document/ParallelRows.h"
#include "io/ExportManager.h"
#include "io/OpenRasterSerializer.h"
#include "io/ProjectSerializer.h"
#include "io/RecoveryStore.h"

#include <QColorSpace>
#include <QCryptographicHash>
#include <QGuiApplication>
#include <QPainter>
#include <QProcess>
#include <QThreadPool>
#include <QtTest>

#include <cstdio>
#include <cstdlib>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

#if defined(Q_OS_LINUX) && defined(__GLIBC__)
#define QUELLORA_CHILD_LIMITS 1
#include <malloc.h>
#include <pthread.h>
#include <sys/resource.h>
#endif

using namespace iotest;

namespace {

constexpr int kWatchdogSeconds = 60;

// Runs the call on a thread of its own; a call still running after the grace
// ends the suite.
void runWatched(const char *what, const std::function<void()> &call)
{
    struct Done
    {
        std::mutex mutex;
        std::condition_variable changed;
        bool done = false;
    };
    const auto done = std::make_shared<Done>();
    std::thread thread([done, &call] {
        call();
        const std::lock_guard<std::mutex> lock(done->mutex);
        done->done = true;
        done->changed.notify_all();
    });
    std::unique_lock<std::mutex> lock(done->mutex);
    if (!done->changed.wait_for(
            lock, std::chrono::seconds(kWatchdogSeconds), [&] { return done->done; })) {
        qFatal("%s did not finish within %d seconds: it waits for a task that "
               "never ran",
            what, kWatchdogSeconds);
    }
    lock.unlock();
    thread.join();
}

// Pools that accept tasks and fail to run them, the way a pool does whose
// threads cannot be created; `kept` holds the tasks of the one that runs them
// late, after the call.
std::mutex keptMutex;
std::vector<std::function<void()>> kept;

bool neverRuns(std::function<void()>)
{
    return true;
}

bool runsLate(std::function<void()> task)
{
    const std::lock_guard<std::mutex> lock(keptMutex);
    kept.push_back(std::move(task));
    return true;
}

bool takesNone(std::function<void()>)
{
    return false;
}

ParallelWork::TaskStarter starterNamed(const QString &pool)
{
    if (pool == QLatin1String("never runs"))
        return neverRuns;
    if (pool == QLatin1String("runs late"))
        return runsLate;
    if (pool == QLatin1String("takes none"))
        return takesNone;
    return nullptr;
}

void runKeptTasks()
{
    std::vector<std::function<void()>> tasks;
    {
        const std::lock_guard<std::mutex> lock(keptMutex);
        tasks.swap(kept);
    }
    for (const std::function<void()> &task : tasks)
        task();
}

class PoolStandIn final
{
public:
    explicit PoolStandIn(ParallelWork::TaskStarter starter)
    {
        ParallelWork::setTaskStarterForTesting(starter);
    }
    ~PoolStandIn() { ParallelWork::setTaskStarterForTesting(nullptr); }
    PoolStandIn(const PoolStandIn &) = delete;
    PoolStandIn &operator=(const PoolStandIn &) = delete;
};

CanvasDocument noisyDocument(QSize size)
{
    CanvasDocument document;
    NewDocumentSettings settings;
    settings.size = size;
    settings.defaultLayers = 3;
    document.reset(settings);
    for (int i = 0; i < document.layers().size(); ++i)
        document.layers()[i].image = noiseImage(size, quint32(i + 5));
    document.layers()[1].opacity = 0.6;
    document.layers()[2].blendMode = QStringLiteral("Multiply");
    document.invalidateCompositeCache();
    return document;
}

} // namespace

// The child process: builds a document, runs the operation once as it runs
// normally (so the files and the history hold an earlier version), then again
// under the limit, and reports.
namespace child {

const char *const kOperation = "QUELLORA_LOWMEMORY_OPERATION";
const char *const kLimit = "QUELLORA_LOWMEMORY_LIMIT";
const char *const kFolder = "QUELLORA_LOWMEMORY_FOLDER";
constexpr int kWidth = 1536;
constexpr int kHeight = 1024;
constexpr qint64 kMiB = qint64(1) << 20;
constexpr qint64 kGiB = qint64(1) << 30;

QByteArray hex(QCryptographicHash &hash)
{
    return hash.result().toHex().left(16);
}

// Row by row: the toolkit converts a whole large image on the global pool,
// which waits forever once the pool has failed to start a thread.
void addImage(QCryptographicHash &hash, const QImage &image)
{
    hash.addData(QByteArray::number(image.width()) + 'x' + QByteArray::number(image.height()));
    for (int y = 0; y < image.height(); ++y) {
        const QImage row
            = QImage(image.constScanLine(y), image.width(), 1, image.bytesPerLine(), image.format())
                  .convertToFormat(LayerFormat::kFormat);
        hash.addData(QByteArrayView(row.constBits(), image.width() * 4));
    }
}

QByteArray layersHash(const QList<Layer> &layers)
{
    QCryptographicHash hash(QCryptographicHash::Sha1);
    for (const Layer &layer : layers) {
        hash.addData(layer.name.toUtf8());
        hash.addData(QByteArray::number(layer.opacity) + layer.blendMode.toUtf8());
        addImage(hash, layer.image);
    }
    return hex(hash);
}

QByteArray stateHash(const CanvasDocument &document)
{
    QCryptographicHash hash(QCryptographicHash::Sha1);
    for (const Layer &layer : document.layers())
        hash.addData(layer.id.toUtf8());
    hash.addData(QByteArray::number(document.activeLayerIndex()) + layersHash(document.layers()));
    return hex(hash);
}

QByteArray imageHash(const QImage &image)
{
    QCryptographicHash hash(QCryptographicHash::Sha1);
    addImage(hash, image);
    return hex(hash);
}

QByteArray fileHash(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return "missing";
    QCryptographicHash hash(QCryptographicHash::Sha1);
    hash.addData(&file);
    return hex(hash);
}

// An edit that paints new noise over fewer than half the layer's tiles, so the
// history copies them as tiles, both ways, instead of keeping the layer whole.
DocumentState paintedState(const CanvasDocument &document, const QRect &area, quint32 seed)
{
    DocumentState state = document.snapshot();
    QImage &image = state.layers[1].image;
    image = LayerFormat::copy(image, image.rect());
    QPainter painter(&image);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.drawImage(area.topLeft(), noiseImage(area.size(), seed));
    return state;
}

bool limitThreadsAndMemory(const QByteArray &limit)
{
#ifdef QUELLORA_CHILD_LIMITS
    // Threads kept idle by the pool would take work that the limit should deny
    // them.
    QThreadPool::globalInstance()->waitForDone();
    // Every new thread asks for a stack larger than the room left, so none can be
    // created.
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstacksize(&attributes, size_t(2 * kGiB));
    const bool stacks = pthread_setattr_default_np(&attributes) == 0;
    pthread_attr_destroy(&attributes);
    malloc_trim(0);
    QFile status(QStringLiteral("/proc/self/status"));
    if (!stacks || !status.open(QIODevice::ReadOnly))
        return false;
    const qint64 used = MemoryProbe::parseVmSize(status.read(1 << 16));
    status.close();
    // Room for the small allocations of a refusal, not for a layer (6 MiB).
    const qint64 room = limit == "memory" ? 2 * kMiB : 1 * kGiB;
    rlimit address {};
    getrlimit(RLIMIT_AS, &address);
    address.rlim_cur = rlim_t(used + room);
    return used > 0 && setrlimit(RLIMIT_AS, &address) == 0;
#else
    Q_UNUSED(limit);
    return false;
#endif
}

void liftLimit()
{
#ifdef QUELLORA_CHILD_LIMITS
    rlimit address {};
    getrlimit(RLIMIT_AS, &address);
    address.rlim_cur = address.rlim_max;
    setrlimit(RLIMIT_AS, &address);
#endif
}

class Report final
{
public:
    void add(const char *key, const QByteArray &value)
    {
        QByteArray flat = value;
        flat.replace('\n', ' ');
        m_text += QByteArray(key) + '=' + flat + '\n';
    }
    void add(const char *key, const QString &value) { add(key, value.toUtf8()); }
    void add(const char *key, bool value) { add(key, QByteArray(value ? "1" : "0")); }
    // Written at once, after the limit is lifted.
    void write() const
    {
        std::fwrite(m_text.constData(), 1, size_t(m_text.size()), stdout);
        std::fflush(stdout);
    }

private:
    QByteArray m_text;
};

[[noreturn]] void run()
{
#ifdef QUELLORA_CHILD_LIMITS
    // Large blocks come straight from the system and go back to it when freed, so
    // what the limit leaves is the same from run to run.
    mallopt(M_MMAP_THRESHOLD, 64 * 1024);
#endif
    int argc = 3;
    char name[] = "tst_lowmemory";
    char option[] = "-platform";
    char platform[] = "offscreen";
    char *argv[] = { name, option, platform, nullptr };
    QGuiApplication app(argc, argv);
    // A tagged layer carries a colour space, which only the toolkit's writer
    // stores.
    QByteArray operation = qgetenv(kOperation);
    const bool tagged = operation.endsWith("Tagged");
    if (tagged)
        operation.chop(6);
    const QByteArray limit = qgetenv(kLimit);
    const QString folder = qEnvironmentVariable(kFolder);

    CanvasDocument document;
    NewDocumentSettings settings;
    settings.size = QSize(kWidth, kHeight);
    settings.defaultLayers = 3;
    document.reset(settings);
    for (int i = 0; i < document.layers().size(); ++i)
        document.layers()[i].image = noiseImage(settings.size, quint32(i + 1));
    document.layers()[2].opacity = 0.5;
    if (tagged)
        document.layers()[1].image.setColorSpace(QColorSpace(QColorSpace::SRgb));
    document.invalidateCompositeCache();
    CommandManager history;
    history.setDocument(&document);

    const QString target = folder + QStringLiteral("/target");
    ExportOptions png;
    png.path = target;
    png.format = QStringLiteral("PNG");
    const RecoveryCopyInfo copy { target, folder + QStringLiteral("/target.json"), QString() };
    const DocumentState edited = paintedState(document, QRect(0, 0, kWidth, kHeight * 2 / 5), 77);
    QString error;
    const auto runOperation = [&]() -> bool {
        error.clear();
        if (operation == "save")
            return ProjectSerializer::save(document, target, &error);
        if (operation == "recovery")
            return RecoveryStore::writeCopy(document.snapshot(), copy, &error);
        if (operation == "png")
            return ExportManager::exportDocument(document, png, &error);
        if (operation == "ora")
            return OpenRasterSerializer::save(document, target, &error);
        return history.execute(std::make_unique<DocumentSnapshotCommand>(
            QStringLiteral("Fill"), &document, document.snapshot(), edited));
    };
    // The earlier version: a file written, a step in the history. It is made on this thread
    // alone: a finished pool thread unmaps its stack when it gets round to it, which would
    // lend the limited run room the limit means to deny it.
    ParallelWork::setTaskStarterForTesting(takesNone);
    if (operation == "edit") {
        const DocumentState earlier = paintedState(document, QRect(0, kHeight - 64, 64, 64), 78);
        history.execute(std::make_unique<DocumentSnapshotCommand>(
            QStringLiteral("Stroke"), &document, document.snapshot(), earlier));
    } else if (!runOperation()) {
        std::fprintf(stderr, "the unlimited run failed: %s\n", qPrintable(error));
        std::_Exit(2);
    }
    ParallelWork::setTaskStarterForTesting(nullptr);
    const QByteArray stateBefore = stateHash(document);
    const QString historyBefore = history.undoHistory().join(QLatin1Char('|'));
    const QByteArray fileBefore = fileHash(target);

    // Painting since the earlier version has left the composite to be redone.
    document.invalidateCompositeCache();
    Report report;
    report.add("limited", limitThreadsAndMemory(limit));
    const bool ok = runOperation();
    const qint64 historyBytes = history.historyBytes();
    liftLimit();
    report.add("ok", ok);
    report.add("error", error);
    report.add("stateBefore", stateBefore);
    report.add("stateAfter", stateHash(document));
    report.add("historyBefore", historyBefore);
    report.add("historyAfter", history.undoHistory().join(QLatin1Char('|')));
    report.add("fileBefore", fileBefore);
    report.add("fileAfter", fileHash(target));
    // What was written, read back, against what it should hold.
    CanvasDocument loaded;
    if (operation == "save" || operation == "recovery") {
        ProjectSerializer::load(loaded, target);
        report.add("written", layersHash(loaded.layers()));
        report.add("wanted", layersHash(document.layers()));
    } else if (operation == "ora") {
        OpenRasterSerializer::load(loaded, target);
        report.add("written", layersHash(loaded.layers()));
        report.add("wanted", layersHash(document.layers()));
    } else if (operation == "png") {
        report.add("written", imageHash(QImage(target)));
        report.add("wanted", imageHash(document.compositedImage(true)));
    } else {
        CanvasDocument wanted;
        wanted.restore(edited);
        report.add("written", stateHash(document));
        report.add("wanted", stateHash(wanted));
        history.undo();
        report.add("undone", stateHash(document));
        history.redo();
        report.add("redone", stateHash(document));
        report.add("bytesLimited", QByteArray::number(historyBytes));
        report.add("bytesLater", QByteArray::number(history.historyBytes()));
    }
    report.write();
    // The application's end would wait for the pool threads that failed to start.
    std::_Exit(0);
}

} // namespace child

class TestLowMemory final : public QObject
{
    Q_OBJECT

public:
    // The same program serves as the child process; it never reaches the test
    // functions.
    static void initMain()
    {
        if (qEnvironmentVariableIsSet(child::kOperation))
            child::run();
    }

private slots:
    void cleanup()
    {
        ParallelWork::setTaskStarterForTesting(nullptr);
        runKeptTasks();
    }

    // Each operation in a child process: short of memory it refuses with the true
    // reason and changes nothing; short of threads alone it succeeds. Recording
    // an edit keeps the edit either way, its states whole when there is no memory
    // to reduce them to tiles.
    void operationsUnderLimits_data()
    {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<QString>("limit");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QString>("message");
        QTest::newRow("save, no memory")
            << "save"
            << "memory" << false << "Not enough memory to save the project.";
        QTest::newRow("save a layer with a colour space, no memory")
            << "saveTagged"
            << "memory" << false << "Not enough memory to save the project.";
        QTest::newRow("recovery copy, no memory")
            << "recovery"
            << "memory" << false << "Not enough memory to save the project.";
        QTest::newRow("PNG export, no memory")
            << "png"
            << "memory" << false
            << QStringLiteral("Not enough memory to export a %1x%2 image.")
                   .arg(child::kWidth)
                   .arg(child::kHeight);
        QTest::newRow("OpenRaster export, no memory")
            << "ora"
            << "memory" << false << "Not enough memory to export the file.";
        QTest::newRow("record an edit, no memory") << "edit"
                                                   << "memory" << true << QString();
        for (const char *operation : { "save", "saveTagged", "recovery", "png", "ora", "edit" })
            QTest::addRow("%s, no threads", operation)
                << QString::fromLatin1(operation) << "threads" << true << QString();
    }

    void operationsUnderLimits()
    {
#ifndef QUELLORA_CHILD_LIMITS
        QSKIP("Address-space limits are set through glibc and Linux here");
#endif
        QFETCH(QString, operation);
        QFETCH(QString, limit);
        QFETCH(bool, ok);
        QFETCH(QString, message);
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        QProcess process;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QString::fromLatin1(child::kOperation), operation);
        environment.insert(QString::fromLatin1(child::kLimit), limit);
        environment.insert(QString::fromLatin1(child::kFolder), folder.path());
        process.setProcessEnvironment(environment);
        process.start(QCoreApplication::applicationFilePath(), QStringList());
        QVERIFY(process.waitForStarted());
        if (!process.waitForFinished(kWatchdogSeconds * 1000)) {
            process.kill();
            process.waitForFinished();
            QFAIL(qPrintable(QStringLiteral("the %1 hung").arg(operation)));
        }
        const QByteArray errors = process.readAllStandardError();
        QVERIFY2(process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0,
            errors.constData());
        QHash<QByteArray, QString> report;
        for (const QByteArray &line : process.readAllStandardOutput().split('\n')) {
            const qsizetype at = line.indexOf('=');
            if (at > 0)
                report.insert(line.left(at), QString::fromUtf8(line.mid(at + 1)));
        }
        // Every check is made and the whole report shown with the first that fails.
        QStringList wrong;
        const auto expect = [&](const char *what, bool holds) {
            if (!holds)
                wrong << QString::fromLatin1(what);
        };
        expect("the limit was set", report.value("limited") == QLatin1String("1"));
        expect("the message", report.value("error") == message);
        expect("the outcome", report.value("ok") == QLatin1String(ok ? "1" : "0"));
        expect("what was written", report.value("written") == report.value("wanted"));
        if (operation == QLatin1String("edit")) {
            expect("the edit recorded",
                report.value("historyAfter") == report.value("historyBefore") + "|Fill");
            expect("undone", report.value("undone") == report.value("stateBefore"));
            expect("redone", report.value("redone") == report.value("wanted"));
            // States kept whole for want of memory are reduced to tiles once it is back.
            const qint64 limited = report.value("bytesLimited").toLongLong();
            const qint64 later = report.value("bytesLater").toLongLong();
            expect("the history's bytes",
                later > 0
                    && (limit == QLatin1String("memory") ? later < limited : later == limited));
        } else {
            expect("the document unchanged",
                report.value("stateAfter") == report.value("stateBefore"));
            expect("the history unchanged",
                report.value("historyAfter") == report.value("historyBefore"));
            expect("the file unchanged",
                ok || report.value("fileAfter") == report.value("fileBefore"));
        }
        QStringList shown;
        for (auto it = report.cbegin(); it != report.cend(); ++it)
            shown << QString::fromLatin1(it.key()) + QLatin1Char('=') + it.value();
        shown.sort();
        QVERIFY2(wrong.isEmpty(),
            qPrintable(wrong.join(QLatin1String(", ")) + QLatin1String(" wrong in: ")
                + shown.join(QLatin1String("; ")) + QLatin1String("; stderr: ")
                + QString::fromLocal8Bit(errors.right(2000))));
    }

    void poolsThatFail_data()
    {
        QTest::addColumn<QString>("pool");
        QTest::addColumn<bool>("callerWorks");
        for (const char *pool : { "global", "never runs", "runs late", "takes none" }) {
            QTest::addRow("%s, caller works", pool) << QString::fromLatin1(pool) << true;
            QTest::addRow("%s, caller stands", pool) << QString::fromLatin1(pool) << false;
        }
    }

    // Every item is done exactly once and the call returns, whatever the pool
    // does with the tasks; a task that runs after the call is over touches no
    // item.
    void poolsThatFail()
    {
        QFETCH(QString, pool);
        QFETCH(bool, callerWorks);
        constexpr int kItems = 64;
        const auto counts = std::make_shared<std::vector<std::atomic<int>>>(kItems);
        {
            const PoolStandIn standIn(starterNamed(pool));
            runWatched("a parallel run", [&] {
                ParallelWork::run(kItems, 8,
                    callerWorks ? ParallelWork::Caller::Works : ParallelWork::Caller::Stands,
                    [&](const ParallelWork::Take &take) {
                        for (int item = take(); item >= 0; item = take())
                            ++(*counts)[size_t(item)];
                    });
            });
        }
        runKeptTasks();
        for (int item = 0; item < kItems; ++item)
            QCOMPARE((*counts)[size_t(item)].load(), 1);
    }

    void rowBandsWithPoolsThatFail_data()
    {
        QTest::addColumn<QString>("pool");
        for (const char *pool : { "global", "never runs", "runs late", "takes none" })
            QTest::newRow(pool) << QString::fromLatin1(pool);
    }

    void rowBandsWithPoolsThatFail()
    {
        QFETCH(QString, pool);
        constexpr int kRows = 1000;
        std::vector<std::atomic<int>> rows(kRows);
        {
            const PoolStandIn standIn(starterNamed(pool));
            runWatched("forEachRowBand", [&] {
                forEachRowBand(kRows, 7, [&](int first, int end) {
                    for (int row = first; row < end; ++row)
                        ++rows[size_t(row)];
                });
            });
        }
        runKeptTasks();
        for (int row = 0; row < kRows; ++row)
            QCOMPARE(rows[size_t(row)].load(), 1);
    }

    // An exception on any thread, a pool thread included, comes out of the call
    // on the calling thread once the other workers have stopped, instead of
    // ending the program.
    void workerExceptionReachesTheCaller_data()
    {
        rowBandsWithPoolsThatFail_data();
    }

    void workerExceptionReachesTheCaller()
    {
        QFETCH(QString, pool);
        const PoolStandIn standIn(starterNamed(pool));
        std::atomic<int> running { 0 };
        bool thrown = false;
        runWatched("a failing run", [&] {
            try {
                forEachRowBand(256, 1, [&](int first, int) {
                    ++running;
                    if (first % 16 == 5)
                        throw std::bad_alloc();
                    --running;
                });
            } catch (const std::bad_alloc &) {
                thrown = true;
            }
        });
        QVERIFY(thrown);
        QVERIFY(running.load() >= 1);
    }

    // Compositing a canvas large enough to be shared out gives the pixels of a
    // pass on one thread whatever the pool does.
    void compositeIsWholeWithPoolsThatFail_data()
    {
        rowBandsWithPoolsThatFail_data();
    }

    void compositeIsWholeWithPoolsThatFail()
    {
        QFETCH(QString, pool);
        const QSize size(640, 400);
        QImage expected;
        {
            const PoolStandIn alone(takesNone);
            expected = noisyDocument(size).compositedImage(true).copy();
        }
        const CanvasDocument document = noisyDocument(size);
        QImage composite;
        {
            const PoolStandIn standIn(starterNamed(pool));
            runWatched("compositing", [&] { composite = document.compositedImage(true).copy(); });
        }
        runKeptTasks();
        QVERIFY(!expected.isNull());
        QCOMPARE(composite, expected);
    }
};

QTEST_MAIN(TestLowMemory)
#include "tst_lowmemory.moc"
