// The program short of memory or of threads: work shared with a pool that accepts tasks and never
// runs them or runs them late, exceptions thrown on pool threads, and whole operations (save,
// recovery copy, exports, recording an edit) run in a child process under an address-space limit.
// Each must refuse with the true reason or succeed, leave the document, its history and the files
// as they were when it refuses, and never hang: a watchdog turns a hang into a failure.

#include "IoTestSupport.h"
#include "LowMemoryChild.h"
#include "TestSupport.h"
#include "document/CanvasDocument.h"
#include "document/ParallelRows.h"

#include <QProcess>
#include <QtTest>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

using namespace iotest;

namespace {

constexpr int kWatchdogSeconds = 60;

// Runs the call on a thread of its own; a call still running after the grace ends the suite.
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

// Pools that accept tasks and fail to run them, the way a pool does whose threads cannot be
// created; `kept` holds the tasks of the one that runs them late, after the call.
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

class TestLowMemory final : public QObject
{
    Q_OBJECT

public:
    // The same program serves as the child process; it never reaches the test functions.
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

    // Each operation in a child process: short of memory it refuses with the true reason and
    // changes nothing; short of threads alone it succeeds. Recording an edit keeps the edit either
    // way, its states whole when there is no memory to reduce them to tiles.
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
#if defined(__SANITIZE_ADDRESS__)
        // The sanitizer reserves its shadow up front and replaces the allocator, so a limit on
        // the address space starves it rather than the operation under test.
        QSKIP("An address-space limit does not act as low memory under AddressSanitizer");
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

    // Every item is done exactly once and the call returns, whatever the pool does with the tasks;
    // a task that runs after the call is over touches no item.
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

    // An exception on any thread, a pool thread included, comes out of the call on the calling
    // thread once the other workers have stopped, instead of ending the program.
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

    // Compositing a canvas large enough to be shared out gives the pixels of a pass on one thread
    // whatever the pool does.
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
