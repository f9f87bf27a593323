/*
 * Checks that loading a project and exporting an image are refused with a clear message when they
 * need more memory than the process can get, and that the figures behind those refusals are right.
 * The first tests feed fixed texts and hand-built facts to MemoryProbe's parsers and sums; the
 * later ones put a simulated machine in place and run the real serializer and exporter on it.
 * Fixture files are written before the simulated limits apply. A refused load must leave the
 * target document equal to its earlier snapshot, and a refused export must leave no file.
 */
#include "IoTestSupport.h"
#include "TestSupport.h"
#include "document/CanvasDocument.h"
#include "document/MemoryProbe.h"
#include "io/ExportManager.h"
#include "io/ProjectSerializer.h"

#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <optional>

using namespace iotest;

namespace {

// Widened before the shift, so that products such as 1024 * kGiB (2^40) are computed in 64 bits
// instead of overflowing int.
constexpr qint64 kMiB = qint64(1) << 20;
constexpr qint64 kGiB = qint64(1) << 30;

// Makes available memory the deciding figure: 64 GiB of physical memory exceeds what the tests
// pass in, and the container and address-space fields keep their defaults, which count as no
// limit.
MemoryProbe::Facts machineWith(qint64 available)
{
    MemoryProbe::Facts facts;
    facts.physical = 64 * kGiB;
    facts.available = available;
    return facts;
}

CanvasDocument documentOf(QSize size, int layers)
{
    CanvasDocument document;
    NewDocumentSettings settings;
    settings.size = size;
    settings.defaultLayers = layers;
    document.reset(settings);
    return document;
}

} // namespace

// Lets the facts travel through a test data column as a QVariant. It has to stand at global scope,
// outside the anonymous namespace.
Q_DECLARE_METATYPE(MemoryProbe::Facts)

class TestMemoryLimits final : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;

private slots:
    void initTestCase() { QVERIFY(m_dir.isValid()); }
    // Runs after each data row, also when a check left the test early, so simulated facts cannot
    // leak into the next row.
    void cleanup() { MemoryProbe::setFactsForTesting(nullptr); }

    void systemTextsAreRead_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<qint64>("bytes");
        // The lines around MemAvailable are decoys. The result is in bytes: 20000000 kB times 1024
        // is 20480000000, which is past the range of int.
        QTest::newRow("meminfo") << "meminfo"
                                 << QByteArray("MemTotal:       24576000 kB\n"
                                               "MemFree:         1000 kB\n"
                                               "MemAvailable:   20000000 kB\n")
                                 << qint64(20000000) * 1024;
        // Without a MemAvailable line the answer is 0, meaning unknown; MemFree is not used in its
        // place.
        QTest::newRow("meminfo of an old kernel")
            << "meminfo" << QByteArray("MemTotal: 1 kB\nMemFree: 1 kB\n") << qint64(0);
        // VmPeak is the larger figure and comes first, so a parser that took the first Vm line
        // would return 9000 kB instead of 8192 kB.
        QTest::newRow("status") << "status"
                                << QByteArray("Name:\tquellora\nVmPeak:\t  9000 kB\n"
                                              "VmSize:\t  8192 kB\n")
                                << qint64(8192) * 1024;
        QTest::newRow("group limit") << "group" << QByteArray("4294967296\n") << 4 * kGiB;
        QTest::newRow("no group limit") << "group" << QByteArray("max\n") << qint64(0);
        // This number is 2^63 - 4096. It still fits a qint64, so it parses as a number and has to
        // be recognised as "no limit" by its size.
        QTest::newRow("no v1 group limit")
            << "group" << QByteArray("9223372036854771712\n") << qint64(0);
        QTest::newRow("unreadable group file") << "group" << QByteArray() << qint64(0);
    }

    void systemTextsAreRead()
    {
        QFETCH(QString, kind);
        QFETCH(QByteArray, text);
        QFETCH(qint64, bytes);
        if (kind == QLatin1String("meminfo"))
            QCOMPARE(MemoryProbe::parseMemAvailable(text), bytes);
        else if (kind == QLatin1String("status"))
            QCOMPARE(MemoryProbe::parseVmSize(text), bytes);
        else
            QCOMPARE(MemoryProbe::parseGroupValue(text), bytes);
    }

    // What a process may hold is the least of what the machine, its container and its own
    // address-space limit allow; what it can still get subtracts what each already uses.
    void limitsCombine_data()
    {
        QTest::addColumn<MemoryProbe::Facts>("facts");
        QTest::addColumn<qint64>("machine");
        QTest::addColumn<qint64>("obtainable");
        MemoryProbe::Facts plain;
        plain.physical = 24 * kGiB;
        plain.available = 20 * kGiB;
        QTest::newRow("a plain machine") << plain << 24 * kGiB << 20 * kGiB;
        MemoryProbe::Facts container = plain;
        container.groupLimit = 4 * kGiB;
        container.groupUsage = 3 * kGiB;
        // The container has 4 - 3 = 1 GiB left, less than the 20 GiB the machine has available, so
        // the container decides both results.
        QTest::newRow("a 4 GiB container") << container << 4 * kGiB << 1 * kGiB;
        MemoryProbe::Facts limited = plain;
        limited.addressLimit = 2 * kGiB;
        limited.addressUsed = 1536 * kMiB;
        QTest::newRow("ulimit -v") << limited << 2 * kGiB << 512 * kMiB;
        MemoryProbe::Facts spent = container;
        spent.groupUsage = 5 * kGiB;
        // Usage of 5 GiB against a limit of 4 GiB would give -1 GiB. The result is 1 byte and not
        // 0, because 0 stands for "unknown", as the next row shows.
        QTest::newRow("a container over its limit") << spent << 4 * kGiB << qint64(1);
        QTest::newRow("a system that says nothing")
            << MemoryProbe::Facts() << qint64(0) << qint64(0);
    }

    void limitsCombine()
    {
        QFETCH(MemoryProbe::Facts, facts);
        QFETCH(qint64, machine);
        QFETCH(qint64, obtainable);
        QCOMPARE(MemoryProbe::machineBytes(facts), machine);
        QCOMPARE(MemoryProbe::obtainableBytes(facts), obtainable);
    }

    // The real probe finds this machine's memory; its figures must agree with each other.
    void thisMachineIsProbed()
    {
        const MemoryProbe::Facts facts = MemoryProbe::currentFacts();
#ifdef Q_OS_LINUX
        QVERIFY(facts.physical > 0);
        QVERIFY(facts.available > 0);
        QVERIFY(facts.available <= facts.physical);
#endif
        // Outside Linux both figures may be 0 for a platform that reports nothing, and the
        // comparison still holds.
        QVERIFY(MemoryProbe::obtainableBytes(facts) <= qMax<qint64>(0, facts.physical));
    }

    // A project is weighed against what the process can get now, scratch buffers included,
    // before any layer is decoded; one that fits loads.
    void projectLoadWeighsObtainableMemory_data()
    {
        QTest::addColumn<qint64>("available");
        QTest::addColumn<QString>("message");
        // Four 512x512 layers: 4 MiB of pixels plus a canvas-sized row buffer per thread.
        QTest::newRow("plenty") << 64 * kMiB << QString();
        // 4.5 MiB covers the 4 MiB of pixels, but even a single thread adds a buffer of about 1
        // MiB, so this row is refused whatever the number of cores.
        QTest::newRow("pixels alone would fit, scratch does not") << 4 * kMiB
                + kMiB / 2 << "Not enough memory to load the project: its 4 layers need %1 GiB.";
        QTest::newRow("a quarter of the pixels")
            << kMiB << "Not enough memory to load the project: its 4 layers need %1 GiB.";
    }

    void projectLoadWeighsObtainableMemory()
    {
        QFETCH(qint64, available);
        QFETCH(QString, message);
        const QString path = m_dir.filePath("four.qlr");
        QVERIFY(ProjectSerializer::save(documentOf(QSize(512, 512), 4), path));
        // The target differs from the saved file in size and layer count, so a partly applied load
        // would show up in the comparison with the snapshot.
        CanvasDocument document = documentOf(QSize(3, 2), 1);
        const DocumentState before = document.snapshot();

        const SimulatedMachine machine(machineWith(available));
        QString error;
        const bool loaded = ProjectSerializer::load(document, path, &error);
        // An empty message column marks the row that must load.
        if (message.isEmpty()) {
            QVERIFY2(loaded, qPrintable(error));
            QCOMPARE(document.layers().size(), 4);
            return;
        }
        QVERIFY(!loaded);
        // The expected text depends on the test machine, so the thread count is worked out here
        // too, held between 1 and 4.
        const qint64 threads = qBound(1, QThread::idealThreadCount(), 4);
        // Pixels take 4 * 512 * 512 * 4 = 4194304 bytes. Each thread adds 512 rows of 512 * 4 + 1
        // bytes, 1049088 in all, so one thread makes 5243392 bytes.
        const qint64 needed = 4 * 512 * 512 * 4 + threads * (512 * 4 + 1) * 512;
        QCOMPARE(error, message.arg(MemoryProbe::gibText(needed)));
        compareStates(document.snapshot(), before);
    }

    // A file larger than the memory the process can get is refused from its size alone,
    // before a byte is read: a sparse file costs nothing on disk and would take it all.
    void projectFileLargerThanMemoryIsNotRead_data()
    {
        QTest::addColumn<qint64>("fileSize");
        QTest::addColumn<qint64>("available");
        QTest::newRow("a sparse file twice the memory") << 512 * kMiB << 256 * kMiB;
        // An available value of 0 tells the test to simulate nothing, so this row runs against the
        // memory really present.
        QTest::newRow("a sparse terabyte on this machine") << 1024 * kGiB << qint64(0);
    }

    void projectFileLargerThanMemoryIsNotRead()
    {
        QFETCH(qint64, fileSize);
        QFETCH(qint64, available);
        const QString path = m_dir.filePath("sparse.qlr");
        {
            // The inner scope closes the file before it is loaded. Growing it with resize() after
            // a short write makes its reported size large without writing that much data.
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            QVERIFY(file.write("{\"version\":1,") > 0);
            QVERIFY(file.resize(fileSize));
        }
        // Optional, so that the simulated machine can be left out and still live to the end of the
        // function when it is used.
        std::optional<SimulatedMachine> machine;
        if (available > 0)
            machine.emplace(machineWith(available));
        CanvasDocument document = documentOf(QSize(3, 2), 1);
        const DocumentState before = document.snapshot();
        QString error;
        QVERIFY(!ProjectSerializer::load(document, path, &error));
        QCOMPARE(error,
            QStringLiteral("Not enough memory to open the project: the file is %1 GiB.")
                .arg(MemoryProbe::gibText(fileSize)));
        compareStates(document.snapshot(), before);
        QFile::remove(path);
    }

    // A resized export is weighed before anything is allocated.
    void exportWeighsItsImages_data()
    {
        QTest::addColumn<QSize>("output");
        QTest::addColumn<qint64>("available");
        QTest::addColumn<bool>("exported");
        QTest::newRow("fits") << QSize(300, 200) << 64 * kMiB << true;
        // At four bytes a pixel this output alone is 4 GiB, more than the 3 GiB available.
        QTest::newRow("32768x32768 in 3 GiB") << QSize(32768, 32768) << 3 * kGiB << false;
        // One 2048x2048 image is 16 MiB, so 48 MiB would hold three. The refusal shows that the
        // estimate counts more than the output image alone.
        QTest::newRow("just too large") << QSize(2048, 2048) << 48 * kMiB << false;
    }

    void exportWeighsItsImages()
    {
        QFETCH(QSize, output);
        QFETCH(qint64, available);
        QFETCH(bool, exported);
        const CanvasDocument document = documentOf(QSize(64, 48), 1);
        ExportOptions options;
        options.path = m_dir.filePath("out.png");
        options.resize = true;
        options.width = output.width();
        options.height = output.height();
        // The row that fits leaves its file behind; without this removal the last check of a
        // refused row would find it.
        QFile::remove(options.path);

        const SimulatedMachine machine(machineWith(available));
        QString error;
        QCOMPARE(ExportManager::exportDocument(document, options, &error), exported);
        if (exported) {
            QCOMPARE(QImage(options.path).size(), output);
            return;
        }
        QCOMPARE(error,
            QStringLiteral("Not enough memory to export a %1x%2 image.")
                .arg(output.width())
                .arg(output.height()));
        QVERIFY(!QFile::exists(options.path));
    }
};

QTEST_MAIN(TestMemoryLimits)
#include "tst_memorylimits.moc"
