// The built program, really started, painted on with real input through the X server and
// really killed: what it leaves behind and what the next start makes of it.

#include "io/ProjectSerializer.h"
#include "io/RecoveryStore.h"
#include "testing/PixelFixtures.h"

#include "ProgramDriving.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <functional>
#include <memory>

#ifdef Q_OS_UNIX
#include <csignal>
#include <sys/resource.h>
#endif

namespace {

constexpr int kCopyTimeoutMs = 30000;

using programdriving::kHubTitle;
using programdriving::kRecoveryTitle;
using programdriving::Program;
using programdriving::runXdotool;
using programdriving::waitFor;
using programdriving::xdotool;

// A stroke with the real pointer across the middle of the main window's canvas.
bool paint(Program &program, int offset = 0)
{
    return program.stroke(QPoint(420, 380 + offset), QPoint(30, 10));
}

QList<Layer> layersOf(const QString &path, bool *ok)
{
    CanvasDocument document;
    QString error;
    *ok = ProjectSerializer::load(document, path, &error);
    if (!*ok)
        qWarning() << "could not load" << path << error;
    return document.layers();
}

bool samePixels(const QList<Layer> &a, const QList<Layer> &b)
{
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        if (a[i].image.convertToFormat(QImage::Format_ARGB32)
            != b[i].image.convertToFormat(QImage::Format_ARGB32))
            return false;
    }
    return true;
}

} // namespace

class TestRecoveryProcess final : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<QTemporaryDir> m_home;

    QString folder() const
    {
        return m_home->path() + QStringLiteral("/data/Quellora/Quellora/recovery");
    }
    QStringList copies() const
    {
        return QDir(folder()).entryList({ QStringLiteral("*.qlr") }, QDir::Files, QDir::Name);
    }
    QString copyPath(const QString &name) const { return folder() + QLatin1Char('/') + name; }

    // The copy is encoded before its file is opened, so the write itself lasts only a few
    // milliseconds: look often. True once the write is seen under way, or once it is over
    // (a copy newer than `since`) when a busy machine let it slip by between two looks.
    bool waitForWriteOrNewCopy(const Program &program, const QDateTime &since)
    {
        QElapsedTimer timer;
        timer.start();
        while (!timer.hasExpired(kCopyTimeoutMs)) {
            if (program.writingInto(folder()))
                return true;
            const QFileInfoList files
                = QDir(folder()).entryInfoList({ QStringLiteral("*.qlr") }, QDir::Files);
            for (const QFileInfo &file : files) {
                if (file.lastModified() >= since)
                    return true;
            }
            QThread::usleep(500);
        }
        return false;
    }

    // A recovery copy of noise, as a program that died would leave it: it compresses to far
    // more than a few kilobytes.
    QList<Layer> leaveNoiseCopy(const QString &id, int side)
    {
        QDir().mkpath(folder());
        CanvasDocument document;
        document.reset(QSize(side, side), Qt::white);
        QImage &noise = *document.activeImage();
        QRandomGenerator random(19);
        for (int y = 0; y < noise.height(); ++y) {
            auto *line = reinterpret_cast<quint32 *>(noise.scanLine(y));
            for (int x = 0; x < noise.width(); ++x)
                line[x] = random.generate() | 0xff000000u;
        }
        RecoveryCopyInfo info;
        info.copyPath = copyPath(id + QStringLiteral(".qlr"));
        info.infoPath = folder() + QLatin1Char('/') + id + QStringLiteral(".json");
        DocumentState state = document.snapshot();
        state.modified = true;
        if (!RecoveryStore::writeCopy(state, info))
            return {};
        return document.layers();
    }

    bool waitForCopies(int count)
    {
        return waitFor([&] { return copies().size() == count; }, kCopyTimeoutMs);
    }

    // A copy changed since `since`, complete on disk.
    bool waitForNewerCopy(const QString &name, const QDateTime &since)
    {
        return waitFor(
            [&] {
                const QFileInfo info(copyPath(name));
                return info.exists() && info.lastModified() > since;
            },
            kCopyTimeoutMs);
    }

private slots:
    void initTestCase()
    {
        if (xdotool().isEmpty())
            QSKIP("xdotool is needed to drive the program with real input");
        if (qEnvironmentVariableIsEmpty("DISPLAY"))
            QSKIP("The program needs an X display");
    }

    void init()
    {
        m_home = std::make_unique<QTemporaryDir>();
        QVERIFY(m_home->isValid());
    }

    void cleanup() { m_home.reset(); }

    // Paint, let it autosave, kill it; the next start recovers exactly that, a program ended
    // with SIGTERM keeps its work too, and Discard removes the copy for good.
    void killedProgramIsRecoveredThenDiscarded()
    {
        QList<Layer> painted;
        {
            Program first(m_home->path());
            QVERIFY(first.createDocument());
            QVERIFY(paint(first));
            QVERIFY(waitForCopies(1));
            QTest::qWait(300);
            first.killHard();
        }
        QCOMPARE(copies().size(), 1);
        bool ok = false;
        painted = layersOf(copyPath(copies().constFirst()), &ok);
        QVERIFY(ok);
        // The stroke is in the copy: some pixel of the painted layer is no longer blank.
        const QImage &ink = painted.last().image;
        bool anyInk = false;
        for (int y = 0; y < ink.height() && !anyInk; y += 2)
            for (int x = 0; x < ink.width() && !anyInk; x += 2)
                anyInk = qAlpha(ink.pixel(x, y)) != 0;
        QVERIFY(anyInk);

        {
            Program second(m_home->path());
            QVERIFY(!second.window(kRecoveryTitle).isEmpty());
            second.key(QStringLiteral("alt+r"));
            QVERIFY(!second.window(QStringLiteral("Quellora")).isEmpty());
            QVERIFY(!second.hubShown());
            // The recovered document is unsaved work: SIGTERM writes it out before exiting.
            QTest::qWait(300);
            second.signal(SIGTERM);
            int code = -1;
            QVERIFY(second.waitForExit(&code));
            QCOMPARE(code, 0);
        }
        QCOMPARE(copies().size(), 1);
        const QList<Layer> recovered = layersOf(copyPath(copies().constFirst()), &ok);
        QVERIFY(ok);
        QVERIFY(samePixels(recovered, painted));

        {
            Program third(m_home->path());
            QVERIFY(!third.window(kRecoveryTitle).isEmpty());
            third.key(QStringLiteral("alt+d"));
            QVERIFY(!third.window(kHubTitle).isEmpty());
            QVERIFY(copies().isEmpty());
            third.signal(SIGTERM);
            QVERIFY(third.waitForExit());
        }
        QVERIFY(copies().isEmpty());
    }

#ifdef Q_OS_UNIX
    void endedFromOutsideOnAFullDiskKeepsTheLastCopy_data()
    {
        QTest::addColumn<int>("signalNumber");
        QTest::newRow("SIGTERM") << int(SIGTERM);
        QTest::newRow("SIGHUP") << int(SIGHUP);
    }

    // The recovered work cannot be written again (no file may grow past 64 KiB, as on a full
    // disk); ended by a signal, the program keeps the copy it recovered from, byte for byte,
    // and the next start offers it.
    void endedFromOutsideOnAFullDiskKeepsTheLastCopy()
    {
        QFETCH(int, signalNumber);
        const QList<Layer> expected = leaveNoiseCopy(QStringLiteral("seed"), 300);
        QVERIFY(!expected.isEmpty());
        const QByteArray good = drivers::readFile(copyPath(QStringLiteral("seed.qlr")));
        QVERIFY(good.size() > 64 * 1024);

        QString taken;
        {
            Program full(m_home->path(), 64 * 1024);
            QVERIFY(!full.window(kRecoveryTitle).isEmpty());
            full.key(QStringLiteral("alt+r"));
            QVERIFY(!full.window(QStringLiteral("Quellora")).isEmpty());
            QVERIFY(waitFor(
                [&] { return !QFileInfo::exists(copyPath(QStringLiteral("seed.qlr"))); }, 10000));
            QCOMPARE(copies().size(), 1);
            taken = copies().constFirst();
            QTest::qWait(300);
            full.signal(signalNumber);
            int code = -1;
            QVERIFY(full.waitForExit(&code));
            QCOMPARE(code, 0);
        }
        QCOMPARE(copies(), QStringList { taken });
        QCOMPARE(drivers::readFile(copyPath(taken)), good);

        Program next(m_home->path());
        QVERIFY(!next.window(kRecoveryTitle).isEmpty());
        next.key(QStringLiteral("alt+r"));
        QVERIFY(!next.window(QStringLiteral("Quellora")).isEmpty());
        QVERIFY(!next.hubShown());
        next.killHard();
        bool ok = false;
        QVERIFY(samePixels(layersOf(copyPath(copies().constFirst()), &ok), expected));
        QVERIFY(ok);
    }
#endif

    void normalExitAfterSaveLeavesNoCopy()
    {
        const QString saved = m_home->path() + QStringLiteral("/saved.qlr");
        Program program(m_home->path());
        QVERIFY(program.createDocument());
        QVERIFY(paint(program));
        QVERIFY(waitForCopies(1));
        program.key(QStringLiteral("ctrl+s"));
        // The dialog suggests a name in its focused file name field: replace it whole. Keys
        // typed before the field is ready on a loaded machine are lost, so type again while
        // the dialog is still there.
        for (int attempt = 0; attempt < 3 && !QFileInfo::exists(saved); ++attempt) {
            if (program.window(QStringLiteral("Save Project As")).isEmpty())
                break;
            QTest::qWait(800);
            program.key(QStringLiteral("ctrl+a"));
            runXdotool(
                { QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("5"), saved });
            program.key(QStringLiteral("Return"));
            waitFor([&] { return QFileInfo::exists(saved); }, 10000);
        }
        QVERIFY(waitFor([&] { return QFileInfo::exists(saved); }, kCopyTimeoutMs));
        QVERIFY(waitForCopies(0));
        QVERIFY(!program.window(QStringLiteral("Quellora")).isEmpty());
        program.key(QStringLiteral("ctrl+q"));
        int code = -1;
        QVERIFY(program.waitForExit(&code));
        QCOMPARE(code, 0);
        QVERIFY(copies().isEmpty());
    }

    // Two programs at once keep a copy each; the one killed is the only one offered.
    void twoProgramsKeepTheirOwnCopies()
    {
        Program a(m_home->path());
        QVERIFY(a.createDocument());
        Program b(m_home->path());
        QVERIFY(b.createDocument());
        QVERIFY(paint(a));
        QVERIFY(paint(b, 60));
        QVERIFY(waitForCopies(2));
        const QStringList both = copies();
        QTest::qWait(300);
        a.killHard();

        Program c(m_home->path());
        QVERIFY(!c.window(kRecoveryTitle).isEmpty());
        c.key(QStringLiteral("alt+d"));
        // One copy offered: discarding it closes the offer and the hub follows.
        QVERIFY(!c.window(kHubTitle).isEmpty());
        QCOMPARE(copies().size(), 1);
        QVERIFY(both.contains(copies().constFirst()));
        QVERIFY(b.running());
        b.killHard();
        c.killHard();
    }

    // Killed at several moments of a long write: whatever is left under a copy's name loads,
    // and everything offered at the next start is readable.
    void killDuringWriteNeverLeavesAHalfCopy()
    {
        QDir().mkpath(folder());
        CanvasDocument large;
        large.reset(QSize(1800, 1800), Qt::white);
        QImage &noise = *large.activeImage();
        QRandomGenerator random(19);
        for (int y = 0; y < noise.height(); ++y) {
            auto *line = reinterpret_cast<quint32 *>(noise.scanLine(y));
            for (int x = 0; x < noise.width(); ++x)
                line[x] = random.generate() | 0xff000000u;
        }
        RecoveryCopyInfo info;
        info.copyPath = copyPath(QStringLiteral("seed.qlr"));
        info.infoPath = folder() + QStringLiteral("/seed.json");
        DocumentState state = large.snapshot();
        state.modified = true;
        QVERIFY(RecoveryStore::writeCopy(state, info));
        const QList<Layer> expected = large.layers();

        for (int delayMs : { 0, 150, 400 }) {
            const QDateTime started = QDateTime::currentDateTime();
            Program program(m_home->path());
            QVERIFY(!program.window(kRecoveryTitle).isEmpty());
            program.key(QStringLiteral("alt+r"));
            QVERIFY(!program.window(QStringLiteral("Quellora")).isEmpty());
            QVERIFY(waitForWriteOrNewCopy(program, started));
            QTest::qWait(delayMs);
            program.killHard();

            const QStringList left = copies();
            QCOMPARE(left.size(), 1);
            bool ok = false;
            QVERIFY(samePixels(layersOf(copyPath(left.constFirst()), &ok), expected));
            QVERIFY(ok);
        }
        RecoveryStore next(folder());
        QVERIFY(next.open());
        const QList<RecoveryEntry> offered = next.claimOrphans();
        QCOMPARE(offered.size(), 1);
        QVERIFY(offered.constFirst().readable);
    }
};

QTEST_MAIN(TestRecoveryProcess)
#include "tst_recoveryprocess.moc"
