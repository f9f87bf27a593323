// Autosave of the open document into the recovery folder and the offer to recover what a
// program that died left there, driven through the real main window.

#include "MainWindowTestSupport.h"
#include "TestSupport.h"
#include "io/LayerCopyJob.h"
#include "io/ProjectSerializer.h"
#include "io/RecoveryStore.h"
#include "session/AutosaveController.h"
#include "testing/PixelFixtures.h"
#include "ui/CrashRecovery.h"
#include "ui/RecoveryDialog.h"

#include <QFile>
#include <QFileInfo>
#include <QListWidget>
#include <QSessionManager>
#include <QSignalSpy>

#include <thread>
#include <utility>
#include <vector>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

namespace {

// Given to attach() in seconds, while the waits of kIntervalSeconds * 2500 are in milliseconds:
// two and a half intervals, long enough for a timed round to show itself if one were coming.
constexpr int kIntervalSeconds = 1;
// Upper limit for waiting on one background write. The waits return as soon as the signal or state
// arrives, so the full ten seconds pass only when something fails.
constexpr int kWriteTimeoutMs = 10000;

// A folder that does not exist, or a plain file at that path, lists as empty, so an empty result
// says nothing about whether the folder was ever made.
QStringList copiesIn(const QString &folder)
{
    return QDir(folder).entryList({ QStringLiteral("*.qlr") }, QDir::Files);
}

// Layer by layer: the same pixels and the same properties.
bool sameLayers(const QList<Layer> &a, const QList<Layer> &b)
{
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        // QImage equality also demands the same format, and a layer read back from a file need not
        // have the format it has in memory. Converting both sides leaves only the pixels to
        // compare.
        const QImage left = a[i].image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
        const QImage right = b[i].image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
        // Opacity is compared with a tolerance, so rounding on the way through a file does not
        // count as a difference.
        if (left != right || a[i].name != b[i].name || a[i].visible != b[i].visible
            || !qFuzzyCompare(a[i].opacity, b[i].opacity) || a[i].blendMode != b[i].blendMode)
            return false;
    }
    return true;
}

void writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    // The check macros return from the function they stand in. A failure here marks the test as
    // failed but lets the calling test go on, and the same holds for the check in paintStroke().
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(bytes), bytes.size());
}

// Status texts the window has shown since the spy was made.
int messagesStartingWith(const QSignalSpy &spy, const QString &prefix)
{
    int count = 0;
    // Counts emissions, not distinct texts: the same message shown twice counts twice. The empty
    // text sent when the status bar is cleared matches no prefix that has characters in it.
    for (const QList<QVariant> &arguments : spy)
        count += arguments.value(0).toString().startsWith(prefix) ? 1 : 0;
    return count;
}

} // namespace

// Each test, and each data row, gets its own window and temporary folder from init(). The test
// then builds m_recovery itself, because the interval and the state of the folder must be settled
// before CrashRecovery is created. Most tests next spy on the autosave's signals, paint through
// the canvas and read the file that ownCopy() names, which therefore needs m_recovery to be set.
class TestAutosave final : public MainWindowSuite
{
    Q_OBJECT

private:
    std::unique_ptr<QTemporaryDir> m_data;
    std::unique_ptr<CrashRecovery> m_recovery;

    // Empty means the usual place below m_data. folder() is read when CrashRecovery is built, so
    // an override has to be set before attachRecovery(); cleanup() empties it for the next row.
    QString m_folderOverride;
    QString folder() const
    {
        return m_folderOverride.isEmpty() ? m_data->path() + QStringLiteral("/recovery")
                                          : m_folderOverride;
    }
    QString ownCopy() const { return m_recovery->store()->copyInfoFor(QString()).copyPath; }

    // The window as start-up leaves it: nothing to recover, autosave looking after it.
    void attachRecovery()
    {
        // folder() must already be in the state the test wants. Spies on autosave() can only be
        // made after this function, since it replaces m_recovery.
        m_recovery = std::make_unique<CrashRecovery>(folder());
        m_recovery->offerOrphans(m_window.get());
        m_recovery->attach(m_window.get(), kIntervalSeconds);
    }

    // The page is 64 by 48, so strokes the tests add later must stay within those coordinates to
    // change anything. The undo history then holds one entry, which the tests that compare
    // undoHistory() count on.
    void paintedDocument(const QColor &color = QColor(200, 30, 40))
    {
        NewDocumentSettings settings;
        settings.size = QSize(64, 48);
        canvas()->newDocument(settings);
        paintStroke(color, QPointF(8, 8), QPointF(50, 30));
    }

    void paintStroke(const QColor &color, const QPointF &from, const QPointF &to)
    {
        canvas()->setForegroundColor(color);
        paintLine(canvas(), from, to);
        // A stroke that changed nothing would otherwise show up only later, as a write that never
        // comes.
        QVERIFY(canvas()->document().isModified());
    }

    // wait() reacts only to a signal emitted after it starts, so call this right after the stroke,
    // before the event loop runs again. Taking the entry off the spy leaves it empty for the next
    // round. With expected = false a reported failure counts as success, but a timeout still
    // returns false.
    bool waitForWrite(QSignalSpy &spy, bool expected = true)
    {
        if (!spy.wait(kWriteTimeoutMs))
            return false;
        return spy.takeFirst().value(0).toBool() == expected;
    }

private slots:
    void initTestCase() { QVERIFY(redirectSettings()); }

    void init()
    {
        // The interval test stores autosave/intervalSeconds; clearing before every row keeps that
        // value from deciding the interval seen by the next one.
        QSettings().clear();
        m_data = std::make_unique<QTemporaryDir>();
        QVERIFY(m_data->isValid());
        QVERIFY(showWindow());
    }

    void cleanup()
    {
        // Tests that skip or fail return early and still come here, often with unsaved strokes.
        // The flag is cleared first so that neither the recovery nor the window is torn down with
        // a modified document. The window can be missing if init() failed.
        if (m_window)
            m_window->canvas()->document().setModified(false);
        // The recovery was given a bare pointer to the window and works inside the temporary
        // folder, so it goes first and the folder last.
        m_recovery.reset();
        m_window.reset();
        m_data.reset();
        m_folderOverride.clear();
    }

    void copyHoldsTheDocumentAndOnlyWhenItChanged()
    {
        QUELLORA_REQUIRE_CANVAS_DISPLAY();
        attachRecovery();
        // The spy is made before painting, so the first write cannot be missed.
        QSignalSpy written(m_recovery->autosave(), &AutosaveController::copyWritten);
        paintedDocument();
        QVERIFY(waitForWrite(written));

        CanvasDocument copy;
        QVERIFY(drivers::loadProject(ownCopy(), &copy));
        QVERIFY(sameLayers(copy.layers(), canvas()->document().layers()));
        QCOMPARE(copy.size(), canvas()->document().size());
#ifdef Q_OS_UNIX
        // In Qt's permission bits 0x0077 covers read, write and execute for group and others. A
        // folder open to its owner alone has 0x7700, and 0x7700 & 0x0077 is 0; one group read bit,
        // 0x0040, would fail the check.
        QCOMPARE(QFileInfo(folder()).permissions() & 0x0077, QFileDevice::Permissions());
        QCOMPARE(QFileInfo(ownCopy()).permissions() & 0x0077, QFileDevice::Permissions());
#endif

        // Nothing changed: nothing is written, however long the artist looks.
        QVERIFY(!written.wait(kIntervalSeconds * 2500));

        paintStroke(QColor(20, 40, 220), QPointF(5, 40), QPointF(60, 5));
        QVERIFY(waitForWrite(written));
        QVERIFY(drivers::loadProject(ownCopy(), &copy));
        QVERIFY(sameLayers(copy.layers(), canvas()->document().layers()));
        // The second write must have replaced the first under the same name: exactly one copy
        // remains, with no numbered or temporary project beside it.
        QCOMPARE(copiesIn(folder()), QStringList { QFileInfo(ownCopy()).fileName() });
    }

    // Stripes taken by several threads at once make one whole copy; a copy stopped before it
    // ran copies nothing. Either way the job lets go of the source pixels, so the document
    // holds them alone again.
    void layerCopyJobCopiesOrStops_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<int>("threads");
        QTest::addColumn<bool>("stoppedFirst");
        QTest::addColumn<bool>("sameLayout");
        QTest::newRow("one row") << QSize(7, 1) << 1 << false << true;
        QTest::newRow("less than a stripe") << QSize(300, 200) << 2 << false << true;
        QTest::newRow("a short last stripe") << QSize(1001, 700) << 2 << false << true;
        QTest::newRow("many stripes, three threads") << QSize(2048, 1500) << 3 << false << true;
        QTest::newRow("stopped before it ran") << QSize(1001, 700) << 2 << true << true;
        QTest::newRow("another layout copies nothing") << QSize(64, 64) << 1 << false << false;
    }

    void layerCopyJobCopiesOrStops()
    {
        QFETCH(QSize, size);
        QFETCH(int, threads);
        QFETCH(bool, stoppedFirst);
        QFETCH(bool, sameLayout);
        QImage source(size, QImage::Format_ARGB32_Premultiplied);
        for (int y = 0; y < size.height(); ++y) {
            auto *line = reinterpret_cast<quint32 *>(source.scanLine(y));
            // The alpha bits are set with an OR because the sum outgrows 24 bits: the last pixel
            // of the 2048 x 1500 row gives 2047 * 7919 + 1499 * 104729 = 173198964, which spills
            // into the top byte. Full alpha also makes any colour value valid as premultiplied.
            // The sum stays well inside an int.
            for (int x = 0; x < size.width(); ++x)
                line[x] = 0xff000000u | quint32(x * 7919 + y * 104729);
        }
        // With sameLayout false the 64 x 64 source meets a 32 x 32 target, which the job has to
        // leave as it is.
        QImage target(sameLayout ? size : size / 2, QImage::Format_ARGB32_Premultiplied);
        target.fill(0);
        // A deep copy, since a plain assignment would share the pixels with the target.
        const QImage untouched = target.copy();
        const bool copies = sameLayout && !stoppedFirst;
        {
            LayerCopyJob job(source, target);
            if (stoppedFirst)
                QVERIFY(!job.stop());
            std::vector<std::thread> runners;
            // Counting starts at 1 because the test's own thread runs the job too: three threads
            // means two runners, and one means none.
            for (int i = 1; i < threads; ++i)
                runners.emplace_back([&job] { job.run(); });
            job.run();
            // The result is true when nothing is left to do, not only when pixels were copied. A
            // finished copy gives true, and so does a layout mismatch, which has nothing to copy;
            // only the row stopped beforehand gives false. stop() answers by the same rule
            // afterwards.
            QCOMPARE(job.wait(), copies || !sameLayout);
            // Checked before the runners are joined: the source must be released once wait()
            // returns, not merely when the last thread has left run().
            QVERIFY(source.isDetached());
            for (std::thread &runner : runners)
                runner.join();
            QCOMPARE(job.stop(), copies || !sameLayout);
        }
        QCOMPARE(target, copies ? source : untouched);
    }

    // A press right after the snapshot paints at once on the layer it shares with the copy:
    // the copy of that layer stops and the autosave waits for the stroke to end, or it was
    // already complete and the copy holds the picture as the snapshot saw it. The previous
    // copy is never harmed, and the painted layer is never copied whole for the press.
    void pressRightAfterTheSnapshotPaintsInPlace()
    {
        QUELLORA_REQUIRE_CANVAS_DISPLAY();
        m_recovery = std::make_unique<CrashRecovery>(folder());
        // Interval 0 turns the timed rounds off, so the only writes are those this test asks for
        // with writeNow() and writeInBackground().
        m_recovery->attach(m_window.get(), 0);
        AutosaveController *autosave = m_recovery->autosave();
        NewDocumentSettings settings;
        // At 4 bytes a pixel each layer is 48,000,000 bytes, which gives the press a real chance
        // to land while the worker is still copying.
        settings.size = QSize(4000, 3000);
        settings.defaultLayers = 2;
        canvas()->newDocument(settings);
        canvas()->fitCanvas();
        paintStroke(QColor(200, 30, 40), QPointF(300, 300), QPointF(2500, 1500));
        QVERIFY(autosave->writeNow());
        const QByteArray previous = drivers::readFile(ownCopy());
        // The const reference picks the const accessors. Non-const access to shared layers or
        // pixels may detach them, and the address comparisons below would then measure the test
        // instead of the painting.
        const CanvasDocument &document = std::as_const(canvas()->document());
        // Had painting detached the layer from a shared image, the pixels would live at another
        // address. The same address after a stroke therefore proves that no whole copy was made.
        const uchar *pixels = document.activeImage()->constBits();
        paintStroke(QColor(30, 200, 40), QPointF(300, 1500), QPointF(2500, 300));
        QCOMPARE(document.activeImage()->constBits(), pixels); // painting happens in place

        // Copying the list still shares every image. The deep copies keep later strokes out of the
        // reference, and they also stop the test from being a second holder of the pixels, which
        // by itself would force a detach at the next stroke.
        QList<Layer> atSnapshot = document.layers();
        for (Layer &layer : atSnapshot)
            layer.image = layer.image.copy();
        QSignalSpy taken(autosave, &AutosaveController::snapshotTaken);
        QSignalSpy written(autosave, &AutosaveController::copyWritten);
        QSignalSpy postponed(autosave, &AutosaveController::copyPostponed);
        // The press comes the moment the snapshot is taken, before the worker is far.
        const auto press = connect(autosave, &AutosaveController::snapshotTaken, this,
            [this] { paintStroke(QColor(30, 40, 200), QPointF(1500, 100), QPointF(1500, 1900)); });
        autosave->writeInBackground();
        QVERIFY(taken.wait(kWriteTimeoutMs));
        // Any further snapshot must not paint another stroke while the outcome is being awaited.
        disconnect(press);
        QVERIFY(!sameLayers(document.layers(), atSnapshot));
        QCOMPARE(document.activeImage()->constBits(), pixels);
        // Which of the two signals comes depends on how far the worker was when the press landed,
        // so both outcomes are accepted and each is checked in its own branch.
        QTRY_VERIFY_WITH_TIMEOUT(written.size() + postponed.size() == 1, kWriteTimeoutMs);

        QFile copyFile(ownCopy());
        QVERIFY(copyFile.open(QIODevice::ReadOnly));
        // A postponed copy must not have touched the file: it is still, byte for byte, what
        // writeNow() left.
        if (!postponed.isEmpty()) {
            QCOMPARE(copyFile.readAll(), previous);
            return;
        }
        // The finished copy must match the state before the press, although the document already
        // contains the new stroke.
        QVERIFY(written.first().value(0).toBool());
        CanvasDocument copy;
        QVERIFY(drivers::loadProject(ownCopy(), &copy));
        QVERIFY(sameLayers(copy.layers(), atSnapshot));
        QVERIFY(!sameLayers(document.layers(), atSnapshot));
    }

    // The session manager asks for the work through the application's own session manager
    // object, as at logout: the copy is written at once, whatever the interval, and survives
    // the quit that follows. A session that goes on leaves an ordinary autosave behind.
    void sessionEndWritesACopyAtOnce_data()
    {
        // painted means unsaved work exists when the session manager asks, paintedAfter that a
        // stroke follows the request, and keptAfterExit whether the copy outlives detach().
        QTest::addColumn<bool>("painted");
        QTest::addColumn<bool>("paintedAfter");
        QTest::addColumn<bool>("keptAfterExit");
        QTest::addColumn<bool>("fullDisk");
        QTest::newRow("nothing unsaved") << false << false << false << false;
        QTest::newRow("the session ends") << true << false << true << false;
        // The later stroke is what makes the difference: detach() removes the copy here, yet keeps
        // it in the row above, where nothing changed after the request.
        QTest::newRow("the session goes on") << true << true << false << false;
        // The last write fails: the copy from before is all that is left of the work.
        QTest::newRow("the session ends on a full disk") << true << false << true << true;
    }

    void sessionEndWritesACopyAtOnce()
    {
        QUELLORA_REQUIRE_CANVAS_DISPLAY();
        QFETCH(bool, painted);
        QFETCH(bool, paintedAfter);
        QFETCH(bool, keptAfterExit);
        QFETCH(bool, fullDisk);
        m_recovery = std::make_unique<CrashRecovery>(folder());
        m_recovery->offerOrphans(m_window.get());
        // An hour's interval keeps timed rounds out of the test, so a copy can only come from the
        // session request or from writeNow().
        m_recovery->attach(m_window.get(), 3600);
        NewDocumentSettings settings;
        settings.size = QSize(64, 48);
        canvas()->newDocument(settings);
        if (painted)
            paintStroke(QColor(200, 30, 40), QPointF(8, 8), QPointF(50, 30));
        QByteArray previous;
        std::unique_ptr<FileSizeLimit> limit;
        if (fullDisk) {
            // The order matters: a good copy is written first, then a second stroke gives the
            // session request something new to write, and only then does the limit make that write
            // fail.
            QVERIFY(m_recovery->autosave()->writeNow());
            QFile file(ownCopy());
            QVERIFY(file.open(QIODevice::ReadOnly));
            previous = file.readAll();
            paintStroke(QColor(20, 40, 220), QPointF(5, 40), QPointF(60, 5));
            limit = std::make_unique<FileSizeLimit>(200);
            if (!limit->isActive())
                QSKIP("This platform cannot limit file sizes");
        }

        // Qt keeps its session manager as a child of the application object. The signal is emitted
        // by hand and no wait follows, so the copy has to be complete by the time the handlers
        // return.
        auto *session = qGuiApp->findChild<QSessionManager *>();
        QVERIFY(session);
        emit qGuiApp->commitDataRequest(*session);
        limit.reset();
        QCOMPARE(QFileInfo::exists(ownCopy()), painted);
        if (fullDisk) {
            QFile file(ownCopy());
            QVERIFY(file.open(QIODevice::ReadOnly));
            QCOMPARE(file.readAll(), previous);
        } else if (painted) {
            CanvasDocument copy;
            QVERIFY(drivers::loadProject(ownCopy(), &copy));
            QVERIFY(sameLayers(copy.layers(), canvas()->document().layers()));
        }
        if (paintedAfter)
            paintStroke(QColor(20, 40, 220), QPointF(5, 40), QPointF(60, 5));
        // What start-up does once the event loop has returned.
        m_recovery->detach();
        // Here detach() must tell the two cases apart; in cleanEndsRemoveTheCopy() the same call,
        // without a session request, removes the copy.
        QCOMPARE(QFileInfo::exists(ownCopy()), keptAfterExit);
        if (fullDisk) {
            QFile file(ownCopy());
            QVERIFY(file.open(QIODevice::ReadOnly));
            QCOMPARE(file.readAll(), previous);
        }
    }

    void copyNeverReplacesTheUsersFile()
    {
        QUELLORA_REQUIRE_CANVAS_DISPLAY();
        attachRecovery();
        QSignalSpy written(m_recovery->autosave(), &AutosaveController::copyWritten);
        paintedDocument();
        const QString project = m_data->filePath(QStringLiteral("mine.qlr"));
        canvas()->document().setFilePath(project);
        QVERIFY(m_window->saveDocument());
        QFile file(project);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray before = file.readAll();
        file.close();

        // Saving left nothing unsaved, so it takes a new stroke to bring on an autosave. The
        // change must end up in the recovery copy while the saved project keeps its bytes.
        paintStroke(QColor(0, 150, 0), QPointF(2, 2), QPointF(30, 40));
        QVERIFY(waitForWrite(written));
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), before);
        QVERIFY(QFileInfo::exists(ownCopy()));
    }

    void cleanEndsRemoveTheCopy_data()
    {
        QTest::addColumn<QString>("end");
        QTest::newRow("save") << "save";
        QTest::newRow("close, discarding") << "close";
        QTest::newRow("new document") << "new";
        QTest::newRow("open another") << "open";
        QTest::newRow("undo to the saved state") << "undo";
        QTest::newRow("normal exit") << "exit";
    }

    void cleanEndsRemoveTheCopy()
    {
        QUELLORA_REQUIRE_CANVAS_DISPLAY();
        QFETCH(QString, end);
        const QString other = m_data->filePath(QStringLiteral("other.qlr"));
        {
            CanvasDocument document;
            document.reset(QSize(16, 16), Qt::white);
            QVERIFY(ProjectSerializer::save(document, other));
        }
        attachRecovery();
        QSignalSpy written(m_recovery->autosave(), &AutosaveController::copyWritten);
        paintedDocument();
        QVERIFY(waitForWrite(written));
        QVERIFY(QFileInfo::exists(ownCopy()));
        // Remembered now, because the check at the end is about this very file, whatever path the
        // store would give once the document has been replaced or the recovery detached.
        const QString copy = ownCopy();

        // Keeps the scripted answers alive until the test ends; the script has to exist before the
        // action that raises the question is triggered.
        std::unique_ptr<QObject> answers;
        if (end == QLatin1String("save")) {
            canvas()->document().setFilePath(m_data->filePath(QStringLiteral("saved.qlr")));
            actions().saveAction->trigger();
        } else if (end == QLatin1String("close")) {
            answers = std::make_unique<MessageBoxScript>(
                QList<QMessageBox::StandardButton> { QMessageBox::Discard });
            actions().closeAction->trigger();
        } else if (end == QLatin1String("new") || end == QLatin1String("open")) {
            auto script = std::make_unique<MessageBoxScript>(
                QList<QMessageBox::StandardButton> { QMessageBox::Discard });
            const bool open = end == QLatin1String("open");
            // Set up before the trigger, because the modal dialog holds up that call until it is
            // closed. Both rows go through newAction: one clicks the create button, the other
            // fills in a path and opens it.
            ModalHandler hub("CreateOpenHub", [open, other](QWidget *modal) {
                if (open) {
                    child<QLineEdit>(*modal, "openPathEdit")->setText(other);
                    QTest::mouseClick(child<QPushButton>(*modal, "openButton"), Qt::LeftButton);
                } else {
                    QTest::mouseClick(child<QPushButton>(*modal, "createButton"), Qt::LeftButton);
                }
            });
            actions().newAction->trigger();
            QVERIFY(hub.handled());
            QVERIFY(!canvas()->document().isModified());
            answers = std::move(script);
        } else if (end == QLatin1String("undo")) {
            // There is one stroke on the page, so a single undo leads back to the unmodified new
            // document.
            actions().undoAction->trigger();
            QVERIFY(!canvas()->document().isModified());
        } else {
            m_recovery->detach();
        }
        // Removal is polled for, as it need not be done when the action returns. The listing
        // afterwards makes sure no copy under another name stayed behind.
        QTRY_VERIFY_WITH_TIMEOUT(!QFileInfo::exists(copy), kWriteTimeoutMs);
        QVERIFY(copiesIn(folder()).isEmpty());
    }

    void failedAutosaveKeepsPaintingAndThePreviousCopy_data()
    {
        QTest::addColumn<bool>("fullDisk");
        QTest::newRow("full disk") << true;
        QTest::newRow("folder replaced by a file") << false;
    }

    void failedAutosaveKeepsPaintingAndThePreviousCopy()
    {
        QUELLORA_REQUIRE_CANVAS_DISPLAY();
        QFETCH(bool, fullDisk);
        attachRecovery();
        QSignalSpy written(m_recovery->autosave(), &AutosaveController::copyWritten);
        QSignalSpy messages(m_window->statusBar(), &QStatusBar::messageChanged);
        paintedDocument();
        QVERIFY(waitForWrite(written));
        QFile copyFile(ownCopy());
        QVERIFY(copyFile.open(QIODevice::ReadOnly));
        const QByteArray goodCopy = copyFile.readAll();
        copyFile.close();

        std::unique_ptr<FileSizeLimit> limit;
        const QString moved = folder() + QStringLiteral(".moved");
        if (fullDisk) {
            limit = std::make_unique<FileSizeLimit>(200);
            if (!limit->isActive())
                QSKIP("This platform cannot limit file sizes");
        } else {
            // The good copy moves away with its folder, and a plain file takes the folder's place,
            // so the store has nowhere to write.
            QVERIFY(QDir().rename(folder(), moved));
            writeBytes(folder(), "not a folder");
        }

        // Two failing rounds of painting: both strokes land, the artist hears of it once.
        paintStroke(QColor(0, 150, 0), QPointF(2, 2), QPointF(30, 40));
        QVERIFY(waitForWrite(written, false));
        paintStroke(QColor(0, 0, 150), QPointF(60, 2), QPointF(4, 44));
        QVERIFY(waitForWrite(written, false));
        // Asked for without a reason, since the count matches on the beginning of the text and the
        // reason differs between the rows.
        const QString failure = AutosaveController::failureMessage(QString());
        QCOMPARE(messagesStartingWith(messages, failure), 1);
        // One entry from paintedDocument() and one for each failed round: a failing autosave
        // neither drops a stroke nor adds a step to the history.
        QCOMPARE(canvas()->commandManager()->undoHistory(),
            QStringList({ "Brush Stroke", "Brush Stroke", "Brush Stroke" }));

        // The obstacle goes before the copy is read. The plain file has to be removed first,
        // because renaming a folder onto an existing file fails.
        limit.reset();
        if (!fullDisk) {
            QVERIFY(QFile::remove(folder()));
            QVERIFY(QDir().rename(moved, folder()));
        }
        QVERIFY(copyFile.open(QIODevice::ReadOnly));
        QCOMPARE(copyFile.readAll(), goodCopy);
        copyFile.close();

        // Once writing works again, the next change brings the copy up to date.
        paintStroke(QColor(90, 90, 0), QPointF(10, 30), QPointF(40, 10));
        QVERIFY(waitForWrite(written));
        CanvasDocument copy;
        QVERIFY(drivers::loadProject(ownCopy(), &copy));
        QVERIFY(sameLayers(copy.layers(), canvas()->document().layers()));
    }

    // A folder the store refuses gets nothing written into it: the artist is told why, with
    // the folder named, and goes on painting.
    void refusedFolderGetsNothingAndTheArtistHearsWhy_data()
    {
        // The reason holds %1 because the folder is known only at run time. The endings "File
        // exists" and "Not a directory" are the system's own error texts, so these rows also check
        // that the cause is passed on.
        QTest::addColumn<QString>("folderState");
        QTest::addColumn<QString>("reason");
        QTest::newRow("belongs to another user")
            << "otherUser"
            << "The recovery folder %1 belongs to another user.";
        QTest::newRow("cannot be created, a file is in the way")
            << "fileInTheWay"
            << "Could not create the recovery folder %1: File exists";
        QTest::newRow("cannot be created, its parent is a file")
            << "parentIsAFile"
            << "Could not create the recovery folder %1: Not a directory";
    }

    void refusedFolderGetsNothingAndTheArtistHearsWhy()
    {
        QUELLORA_REQUIRE_CANVAS_DISPLAY();
        QFETCH(QString, folderState);
        QFETCH(QString, reason);
        if (folderState == QLatin1String("fileInTheWay")) {
            writeBytes(folder(), "not a folder");
        } else if (folderState == QLatin1String("parentIsAFile")) {
            writeBytes(m_data->filePath(QStringLiteral("parent")), "not a folder");
            // The parent of the recovery folder is now a plain file, so the folder cannot be
            // created at all.
            m_folderOverride = m_data->filePath(QStringLiteral("parent/recovery"));
        } else if (folderState == QLatin1String("otherUser")) {
#ifdef Q_OS_UNIX
            if (::geteuid() != 0)
                QSKIP("Giving a folder to another user needs root");
            QVERIFY(QDir().mkpath(folder()));
            QCOMPARE(::chown(QFile::encodeName(folder()).constData(), 4242, 4242), 0);
            // 0x7777 grants everything to everyone, so a refusal can only come from the owner and
            // not from missing access.
            QVERIFY(QFile::setPermissions(folder(), QFileDevice::Permissions(0x7777)));
#else
            QSKIP("Folder owners are checked where the system has them");
#endif
        }
        attachRecovery();
        QSignalSpy written(m_recovery->autosave(), &AutosaveController::copyWritten);
        QSignalSpy messages(m_window->statusBar(), &QStatusBar::messageChanged);
        paintedDocument();
        QVERIFY(waitForWrite(written, false));
        const QString expected
            = AutosaveController::failureMessage(reason.arg(QDir::toNativeSeparators(folder())));
        QCOMPARE(messagesStartingWith(messages, expected), 1);
        // This carries weight mainly in the row with another owner, where the folder exists and
        // could be written to; in the other rows there is no folder to list.
        QVERIFY(QDir(folder()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty());
        QCOMPARE(canvas()->commandManager()->undoHistory(), QStringList({ "Brush Stroke" }));
        // Ended from outside all the same: there is nothing of ours to keep or remove.
        QVERIFY(!m_recovery->autosave()->writeNow());
    }

    void intervalComesFromEnvironmentOrSettings_data()
    {
        // A null QByteArray stands for an unset variable and an invalid QVariant for a setting
        // that was never stored.
        QTest::addColumn<QByteArray>("environment");
        QTest::addColumn<QVariant>("setting");
        QTest::addColumn<int>("expected");
        QTest::newRow("default") << QByteArray() << QVariant() << 60;
        QTest::newRow("setting") << QByteArray() << QVariant(120) << 120;
        QTest::newRow("environment wins") << QByteArray("1") << QVariant(120) << 1;
        QTest::newRow("environment turns it off") << QByteArray("0") << QVariant() << 0;
        // Text that is no number falls through to the setting, and a negative value is passed over
        // as well, leaving the default of 60. Zero is different: it is a valid answer and means
        // off.
        QTest::newRow("environment not a number") << QByteArray("soon") << QVariant(30) << 30;
        QTest::newRow("environment negative") << QByteArray("-5") << QVariant() << 60;
        QTest::newRow("setting nonsense") << QByteArray() << QVariant("often") << 60;
    }

    void intervalComesFromEnvironmentOrSettings()
    {
        QFETCH(QByteArray, environment);
        QFETCH(QVariant, setting);
        QFETCH(int, expected);
        // Both facts are kept because qgetenv() returns an empty array for an unset variable as
        // well as for an empty one.
        const QByteArray saved = qgetenv("QUELLORA_AUTOSAVE_SECONDS");
        const bool wasSet = qEnvironmentVariableIsSet("QUELLORA_AUTOSAVE_SECONDS");
        if (environment.isNull())
            qunsetenv("QUELLORA_AUTOSAVE_SECONDS");
        else
            qputenv("QUELLORA_AUTOSAVE_SECONDS", environment);
        if (setting.isValid())
            QSettings().setValue(QStringLiteral("autosave/intervalSeconds"), setting);
        const int seconds = AutosaveController::configuredIntervalSeconds();
        // The environment is restored before the comparison: a failing QCOMPARE returns at once
        // and would leave the changed variable to later tests.
        if (wasSet)
            qputenv("QUELLORA_AUTOSAVE_SECONDS", saved);
        else
            qunsetenv("QUELLORA_AUTOSAVE_SECONDS");
        QCOMPARE(seconds, expected);
    }

    void timedAutosaveOffWritesNothing()
    {
        QUELLORA_REQUIRE_CANVAS_DISPLAY();
        m_recovery = std::make_unique<CrashRecovery>(folder());
        m_recovery->attach(m_window.get(), 0);
        QSignalSpy written(m_recovery->autosave(), &AutosaveController::copyWritten);
        paintedDocument();
        // The spy records failed writes too, so silence means that no round was even tried.
        QVERIFY(!written.wait(kIntervalSeconds * 2500));
        QVERIFY(copiesIn(folder()).isEmpty());
    }
};

QTEST_MAIN(TestAutosave)
#include "tst_autosave.moc"
