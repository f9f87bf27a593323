/*
 * Checks how memory figures are read from system texts, how they combine into limits, and that
 * project loading and image export are refused when those limits are too small. Each slot ending
 * in _data fills a table, and the slot of the same name runs once per row. Parsing and group
 * lookup work on made-up texts and a made-up directory tree, while the loading and export tests
 * mostly run against simulated facts. A refusal must give the exact message, and a refused load
 * must also leave the document as it was.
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

// The cast comes before the shift so that products stay 64-bit: 4 * kGiB would overflow a 32-bit
// int.
constexpr qint64 kMiB = qint64(1) << 20;
constexpr qint64 kGiB = qint64(1) << 30;

// Installed memory stays at 64 GiB, so in the rows that use this the available figure is what
// binds. The group and address fields keep their defaults, which set no limit.
MemoryProbe::Facts machineWith(qint64 available)
{
    MemoryProbe::Facts facts;
    facts.physical = 64 * kGiB;
    facts.available = available;
    return facts;
}

using drivers::documentOf;

} // namespace

// Lets Facts be the type of a test data column, as limitsCombine needs. The macro has to stand at
// global scope, outside the anonymous namespace.
Q_DECLARE_METATYPE(MemoryProbe::Facts)

class TestMemoryLimits final : public QObject
{
    Q_OBJECT

private:
    // Shared by the tests that write projects and images. Each uses its own file name, but the
    // rows of one test reuse it, so a row may find what the previous one left.
    QTemporaryDir m_dir;

private slots:
    void initTestCase() { QVERIFY(m_dir.isValid()); }
    // Runs after every data row, also when a check has made the test return early, so simulated
    // facts cannot leak into a test that reads the real machine.
    void cleanup() { MemoryProbe::setFactsForTesting(nullptr); }

    void systemTextsAreRead_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<qint64>("bytes");
        // MemAvailable has to be picked, not MemFree or MemTotal. The text counts in units of 1024
        // bytes, so 20000000 kB becomes 20480000000 bytes; the cast keeps that product from
        // overflowing int.
        QTest::newRow("meminfo") << "meminfo"
                                 << QByteArray("MemTotal:       24576000 kB\n"
                                               "MemFree:         1000 kB\n"
                                               "MemAvailable:   20000000 kB\n")
                                 << qint64(20000000) * 1024;
        // Without a MemAvailable line the answer is 0, meaning unknown; MemFree is not used in its
        // place.
        QTest::newRow("meminfo of an old kernel")
            << "meminfo" << QByteArray("MemTotal: 1 kB\nMemFree: 1 kB\n") << qint64(0);
        // VmPeak comes first and is larger, so a parser that took the first Vm line would give
        // 9000 kB instead of 8192 kB.
        QTest::newRow("status") << "status"
                                << QByteArray("Name:\tquellora\nVmPeak:\t  9000 kB\n"
                                              "VmSize:\t  8192 kB\n")
                                << qint64(8192) * 1024;
        QTest::newRow("group limit") << "group" << QByteArray("4294967296\n") << 4 * kGiB;
        // Zero stands for no limit here, so callers must not read it as no memory left.
        QTest::newRow("no group limit") << "group" << QByteArray("max\n") << qint64(0);
        // This is 2^63 - 4096, which still fits a qint64 and parses as a number. It has to be
        // recognised by its size and turned into 0, the same answer as for "max".
        QTest::newRow("no v1 group limit")
            << "group" << QByteArray("9223372036854771712\n") << qint64(0);
        QTest::newRow("unreadable group file") << "group" << QByteArray() << qint64(0);
    }

    // Any kind other than the first two goes to the group parser, so a misspelled kind in a new
    // row would test the wrong function without complaint.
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

    // The process's own memory group is found through the group list and the mount table,
    // whichever hierarchy carries the memory controller, and every group above it counts.
    void controlGroupsAreFound_data()
    {
        // Keys are file paths below a made-up root, values are the file contents. A row lists just
        // the files it needs; those left out do not exist when the groups are read.
        QTest::addColumn<QVariantMap>("files");
        QTest::addColumn<qint64>("limit");
        QTest::addColumn<qint64>("usage");
        const QByteArray noV1Limit = "9223372036854771712\n";
        // In each line the fourth field is the mounted root, the fifth the mount point, and the
        // controllers stand among the last options. Only the line ending in "rw,memory" leads to
        // the right directory.
        const QByteArray hybridMounts
            = "36 27 0:32 / /sys/fs/cgroup rw,relatime - tmpfs tmpfs rw,mode=755\n"
              "37 36 0:33 / /sys/fs/cgroup/cpu rw,relatime - cgroup cgroup rw,cpu\n"
              "40 36 0:36 / /sys/fs/cgroup/memory rw,relatime - cgroup cgroup rw,memory\n"
              "45 36 0:41 / /sys/fs/cgroup/systemd rw,relatime - cgroup cgroup rw,name=systemd\n"
              "46 36 0:42 / /sys/fs/cgroup/unified rw,relatime - cgroup2 cgroup2 rw\n";
        const QByteArray hybridGroups = "9:name=systemd:/\n"
                                        "4:memory:/jobs/paint\n"
                                        "1:cpu:/\n"
                                        "0::/\n";
        // The group list gives /jobs/paint for memory and the mount table gives
        // /sys/fs/cgroup/memory, so the files lie in memory/jobs/paint: 2147483648 is 2 GiB and
        // 536870912 is 512 MiB. The groups above have no limit, so the root's usage of 9000000000
        // must not be reported.
        QTest::newRow("hybrid: v1 memory group beside a v2 hierarchy without it") << QVariantMap {
            { "proc/self/cgroup", hybridGroups }, { "proc/self/mountinfo", hybridMounts },
            { "sys/fs/cgroup/memory/memory.limit_in_bytes", noV1Limit },
            { "sys/fs/cgroup/memory/memory.usage_in_bytes", QByteArray("9000000000\n") },
            { "sys/fs/cgroup/memory/jobs/memory.limit_in_bytes", noV1Limit },
            { "sys/fs/cgroup/memory/jobs/paint/memory.limit_in_bytes", QByteArray("2147483648\n") },
            { "sys/fs/cgroup/memory/jobs/paint/memory.usage_in_bytes", QByteArray("536870912\n") },
            { "sys/fs/cgroup/unified/cgroup.controllers", QByteArray("hugetlb\n") }
        } << 2 * kGiB << 512 * kMiB;
        // The parent allows 1 GiB and the group itself 2 GiB, so the parent's figure wins. The top
        // group has no files here, which must count as no limit.
        QTest::newRow("v1: a parent group's limit is tighter") << QVariantMap {
            { "proc/self/cgroup", hybridGroups }, { "proc/self/mountinfo", hybridMounts },
            { "sys/fs/cgroup/memory/jobs/memory.limit_in_bytes", QByteArray("1073741824") },
            { "sys/fs/cgroup/memory/jobs/memory.usage_in_bytes", QByteArray("104857600") },
            { "sys/fs/cgroup/memory/jobs/paint/memory.limit_in_bytes", QByteArray("2147483648") },
            { "sys/fs/cgroup/memory/jobs/paint/memory.usage_in_bytes", QByteArray("104857600") }
        } << 1 * kGiB << 100 * kMiB;
        // A container sees its own group at the mount point; the path is the host's view.
        QTest::newRow("v1 in a container, memory with another controller, a space in the path")
            << QVariantMap { { "proc/self/cgroup", QByteArray("3:cpu,memory:/box/a b\n") },
                   { "proc/self/mountinfo",
                       QByteArray("50 40 0:50 /box/a\\040b /sys/fs/cgroup/cpu\\040mem ro - "
                                  "cgroup cgroup rw,cpu,memory\n") },
                   { "sys/fs/cgroup/cpu mem/memory.limit_in_bytes", QByteArray("3221225472") },
                   { "sys/fs/cgroup/cpu mem/memory.usage_in_bytes", QByteArray("0") } }
            << 3 * kGiB << qint64(0);
        // Usage has to come from the group whose limit is taken: the parent's 1 GiB, not the 50
        // MiB of app.scope, which has no limit of its own.
        QTest::newRow("v2 only, the limit on a parent") << QVariantMap {
            { "proc/self/cgroup", QByteArray("0::/user.slice/app.scope\n") },
            { "proc/self/mountinfo",
                QByteArray("30 1 0:26 / /sys/fs/cgroup rw shared:4 - cgroup2 cgroup2 "
                           "rw,nsdelegate\n") },
            { "sys/fs/cgroup/user.slice/memory.max", QByteArray("4294967296\n") },
            { "sys/fs/cgroup/user.slice/memory.current", QByteArray("1073741824\n") },
            { "sys/fs/cgroup/user.slice/app.scope/memory.max", QByteArray("max\n") },
            { "sys/fs/cgroup/user.slice/app.scope/memory.current", QByteArray("52428800\n") }
        } << 4 * kGiB << 1 * kGiB;
        // With no mountinfo to read, the v2 hierarchy is still expected at /sys/fs/cgroup.
        QTest::newRow("v2 without a mount table")
            << QVariantMap { { "proc/self/cgroup", QByteArray("0::/app\n") },
                   { "sys/fs/cgroup/app/memory.max", QByteArray("2147483648") },
                   { "sys/fs/cgroup/app/memory.current", QByteArray("1048576") } }
            << 2 * kGiB << 1 * kMiB;
        QTest::newRow("no group list") << QVariantMap {} << qint64(0) << qint64(0);
    }

    void controlGroupsAreFound()
    {
        QFETCH(QVariantMap, files);
        QFETCH(qint64, limit);
        QFETCH(qint64, usage);
        QTemporaryDir root;
        QVERIFY(root.isValid());
        for (auto it = files.cbegin(); it != files.cend(); ++it) {
            // The keys have no leading slash because QTemporaryDir::filePath does not join
            // absolute paths.
            const QString path = root.filePath(it.key());
            // Opening a file for writing does not create its directories, so they are made first.
            QVERIFY(QDir().mkpath(QFileInfo(path).path()));
            QVERIFY(writeBytes(path, it.value().toByteArray()));
        }
        const MemoryProbe::GroupMemory group = MemoryProbe::readGroupMemory(root.path());
        QCOMPARE(group.limit, limit);
        QCOMPARE(group.usage, usage);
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
        // Machine: min(24, 4) = 4 GiB. Obtainable: min(20, 4 - 3) = 1 GiB.
        MemoryProbe::Facts container = plain;
        container.groupLimit = 4 * kGiB;
        container.groupUsage = 3 * kGiB;
        QTest::newRow("a 4 GiB container") << container << 4 * kGiB << 1 * kGiB;
        MemoryProbe::Facts limited = plain;
        limited.addressLimit = 2 * kGiB;
        // 2 GiB is 2048 MiB, less 1536 MiB already used leaves 512 MiB, well below the 20 GiB the
        // machine has available.
        limited.addressUsed = 1536 * kMiB;
        QTest::newRow("ulimit -v") << limited << 2 * kGiB << 512 * kMiB;
        MemoryProbe::Facts spent = container;
        spent.groupUsage = 5 * kGiB;
        // 4 - 5 GiB is negative, yet the result is 1 byte and not 0, because 0 already means that
        // nothing is known, as in the next row.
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
        // Also holds where the system reports nothing, as both sides are then 0.
        QVERIFY(MemoryProbe::obtainableBytes(facts) <= qMax<qint64>(0, facts.physical));
    }

    // A project is weighed against what the process can get now, scratch buffers included,
    // before any layer is decoded; one that fits loads.
    void projectLoadWeighsObtainableMemory_data()
    {
        // An empty message marks a row that must load. The %1 is filled in by the test, since the
        // need depends on the thread count.
        QTest::addColumn<qint64>("available");
        QTest::addColumn<QString>("message");
        // Four 512x512 layers: 4 MiB of pixels plus a canvas-sized row buffer per thread.
        QTest::newRow("plenty") << 64 * kMiB << QString();
        // 4.5 MiB covers the 4 MiB of pixels, but one thread's scratch of 2049 * 512 = 1049088
        // bytes is already more than the remaining half MiB, so the row is refused on any
        // processor count.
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
        // Saved before the simulated machine exists, so its small figure bears on the load alone.
        QVERIFY(ProjectSerializer::save(documentOf(QSize(512, 512), 4), path));
        // Differs from the saved project in size and layer count, so a refused load that had
        // touched it would show in the comparison.
        CanvasDocument document = documentOf(QSize(3, 2), 1);
        const DocumentState before = document.snapshot();

        const SimulatedMachine machine(machineWith(available));
        QString error;
        const bool loaded = ProjectSerializer::load(document, path, &error);
        if (message.isEmpty()) {
            QVERIFY2(loaded, qPrintable(error));
            QCOMPARE(document.layers().size(), 4);
            return;
        }
        QVERIFY(!loaded);
        // At most one thread per layer, hence the cap of 4. This has to follow the loader's own
        // count, or the expected message will differ on some machines.
        const qint64 threads = qBound(1, QThread::idealThreadCount(), 4);
        // Pixels take 4 * 512 * 512 * 4 = 4194304 bytes. Each thread adds 512 rows of 512 * 4 + 1
        // bytes, so four threads add 4196352, for 8390656 in all.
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
        // An available figure of 0 means no simulation: the real probe is used, and the row relies
        // on the test machine being unable to offer a terabyte.
        QTest::newRow("a sparse terabyte on this machine") << 1024 * kGiB << qint64(0);
    }

    void projectFileLargerThanMemoryIsNotRead()
    {
        QFETCH(qint64, fileSize);
        QFETCH(qint64, available);
        const QString path = m_dir.filePath("sparse.qlr");
        {
            // The inner scope closes the file, so its content and size are settled before the load
            // opens it.
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            QVERIFY(file.write("{\"version\":1,") > 0);
            // Extends the file without writing data, which is what keeps it sparse on file systems
            // that support that.
            QVERIFY(file.resize(fileSize));
        }
        // Optional so that the simulation can be left out for one row and yet last until the load
        // is over; an object made inside the if would be gone by then.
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
        // Not reached when a check above fails; the file then stays until the next row truncates
        // it or the temporary directory is removed.
        QFile::remove(path);
    }

    // A resized export is weighed before anything is allocated.
    void exportWeighsItsImages_data()
    {
        QTest::addColumn<QSize>("output");
        QTest::addColumn<qint64>("available");
        QTest::addColumn<bool>("exported");
        QTest::newRow("fits") << QSize(300, 200) << 64 * kMiB << true;
        // The output alone is 32768 * 32768 * 4 bytes = 4 GiB, more than the 3 GiB on offer.
        QTest::newRow("32768x32768 in 3 GiB") << QSize(32768, 32768) << 3 * kGiB << false;
        // One image takes 2048 * 2048 * 4 bytes = 16 MiB, so room for three is still too little:
        // the export counts more than the finished image.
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
        // The row that fits leaves its image under this name; without the removal, the final check
        // that nothing was written would find that old file.
        QFile::remove(options.path);

        const SimulatedMachine machine(machineWith(available));
        QString error;
        QCOMPARE(ExportManager::exportDocument(document, options, &error), exported);
        if (exported) {
            // Reading the file back shows that it is a complete image of the requested size, not
            // merely that the export reported success.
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
