// Autosave of an editing session's document into a recovery folder, without any window: the
// controller is built on the session and told of saves as the window tells it.

#include "SessionTestSupport.h"
#include "io/ProjectSerializer.h"
#include "io/RecoveryStore.h"
#include "session/AutosaveController.h"
#include "session/EditingSession.h"
#include "testing/PixelFixtures.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>
#include <utility>

namespace {

// An upper bound for the QTRY checks and wait(); they return as soon as the condition holds, so a
// passing run does not spend it.
constexpr int kWriteTimeoutMs = 10000;

// Passed to layerImages() for both sides of a comparison, because two QImages of different formats
// do not compare equal.
constexpr QImage::Format kCompared = QImage::Format_ARGB32_Premultiplied;

} // namespace

// init() builds the session, its view and the store for a test; the test itself calls
// startAutosave(), since the interval differs and signal spies need an existing controller. From
// then on a test paints, triggers a write and looks at the files on disk.
class TestSessionAutosave final : public QObject
{
    Q_OBJECT

private:
    // The objects hold raw pointers to one another: the controller to session and store, the
    // session to the view. cleanup() takes them down in an order that respects this.
    std::unique_ptr<QTemporaryDir> m_data;
    std::unique_ptr<StandInView> m_view;
    std::unique_ptr<EditingSession> m_session;
    std::unique_ptr<RecoveryStore> m_store;
    std::unique_ptr<AutosaveController> m_autosave;

    EditingSession &session() { return *m_session; }
    QString folder() const { return m_data->filePath(QStringLiteral("recovery")); }
    QString copyPath() const { return m_store->copyInfoFor(QString()).copyPath; }
    // Lists the folder itself rather than asking the store, so a copy left under a name other than
    // copyPath() is counted too. A missing folder gives an empty list.
    QStringList copies() const
    {
        return QDir(folder()).entryList({ QStringLiteral("*.qlr") }, QDir::Files);
    }

    // With the default of 0 the tests trigger their writes themselves; the timer row passes 1.
    // Call it after init(), whose session and store it hands over, and before creating spies on
    // the controller.
    void startAutosave(int intervalSeconds = 0)
    {
        m_autosave
            = std::make_unique<AutosaveController>(m_session.get(), m_store.get(), intervalSeconds);
    }

    void newDocument(const QSize &size)
    {
        NewDocumentSettings settings;
        settings.size = size;
        session().newDocument(settings);
    }

    // Sends a whole stroke, press to release, so it is finished on return and makes one "Brush
    // Stroke" step. From (8, 8) to (50, 30) the middle move lands on (29, 19). The release carries
    // no button, as none is held by then.
    void stroke(const QColor &color, const QPointF &from, const QPointF &to)
    {
        session().setForegroundColor(color);
        session().handleInput(
            pointer(InputEventKind::Press, from, Qt::LeftButton), ToolType::Brush);
        session().handleInput(
            pointer(InputEventKind::Move, (from + to) / 2.0, Qt::LeftButton), ToolType::Brush);
        session().handleInput(pointer(InputEventKind::Move, to, Qt::LeftButton), ToolType::Brush);
        session().handleInput(pointer(InputEventKind::Release, to, Qt::NoButton), ToolType::Brush);
    }

    // A failed QVERIFY in here leaves this helper and not the test that called it, though the test
    // is still marked as failed.
    void paintedDocument()
    {
        newDocument(QSize(64, 48));
        stroke(QColor(200, 30, 40), QPointF(8, 8), QPointF(50, 30));
        QVERIFY(session().document().isModified());
    }

    // The copy on disk holds the document's layers as they are now.
    void verifyCopyHoldsTheDocument()
    {
        // Reads the file back into a fresh document, so the check covers what reached the disk and
        // not what the controller believes it wrote.
        CanvasDocument copy;
        QVERIFY(drivers::loadProject(copyPath(), &copy));
        QCOMPARE(drivers::layerImages(copy, kCompared),
            drivers::layerImages(session().document(), kCompared));
    }

private slots:
    // Qt Test runs this before each test function and each data row, so no row sees another's
    // folder or history. The view is created before the session that is given its pointer.
    void init()
    {
        m_data = std::make_unique<QTemporaryDir>();
        QVERIFY(m_data->isValid());
        m_view = std::make_unique<StandInView>();
        m_session = std::make_unique<EditingSession>();
        session().setView(m_view.get());
        m_store = std::make_unique<RecoveryStore>(folder());
        QVERIFY(m_store->open());
    }

    // Also runs after a test that failed or skipped halfway.
    void cleanup()
    {
        // A test that stopped between blockFolder() and unblockFolder() may leave the folder
        // read-only, and its contents could not be deleted then. Where a file stands in the
        // folder's place there are no permissions to give back.
        if (QFileInfo(folder()).isDir()) {
            QFile::setPermissions(
                folder(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        }
        // The controller goes first: on its way out it may still remove its copy, which needs the
        // session, the store and the folder. The temporary directory goes last because it deletes
        // the files.
        m_autosave.reset();
        m_session.reset();
        m_view.reset();
        m_store.reset();
        m_data.reset();
    }

    void anEditIsCopied_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("written now") << "now";
        QTest::newRow("written in the background") << "background";
        QTest::newRow("the interval passes") << "timer";
    }

    // The three rows differ in what triggers the write; the result on disk must be the same.
    void anEditIsCopied()
    {
        QFETCH(QString, how);
        startAutosave(how == QLatin1String("timer") ? 1 : 0);
        // Created before painting, so a write that follows quickly is still counted.
        QSignalSpy written(m_autosave.get(), &AutosaveController::copyWritten);
        paintedDocument();
        if (how == QLatin1String("now")) {
            // The copy must be on disk when writeNow() returns true, as the checks below follow
            // without waiting.
            QVERIFY(m_autosave->writeNow());
        } else {
            // The timer row calls nothing here: the one-second interval alone has to bring the
            // write, well inside the timeout.
            if (how == QLatin1String("background"))
                m_autosave->writeInBackground();
            QTRY_COMPARE_WITH_TIMEOUT(written.size(), 1, kWriteTimeoutMs);
            QVERIFY(written.first().value(0).toBool());
        }
        QCOMPARE(copies().size(), 1);
        verifyCopyHoldsTheDocument();
        // The copy changes nothing in the work.
        QVERIFY(session().document().isModified());
        // One stroke, one step: the autosave adds none of its own and does not mark the history
        // clean.
        QCOMPARE(session().commandManager().undoHistory(), QStringList({ "Brush Stroke" }));
    }

    // writeNow() returns false both when there is nothing to copy and when a write fails, so the
    // empty spy and the empty folder are checked as well.
    void aCleanDocumentIsNotCopied()
    {
        startAutosave();
        QSignalSpy written(m_autosave.get(), &AutosaveController::copyWritten);
        newDocument(QSize(64, 48));
        QVERIFY(!session().document().isModified());
        QVERIFY(!m_autosave->writeNow());
        QVERIFY(written.isEmpty());
        QVERIFY(copies().isEmpty());
    }

    void theCopyGoesWhenTheWorkIsSafe_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("saved") << "saved";
        QTest::newRow("undone back to the saved state") << "undone";
        QTest::newRow("replaced by a new document") << "new";
    }

    // In the saved row the controller is told through projectSaved(); in the other two it has to
    // notice by itself that the document is no longer modified.
    void theCopyGoesWhenTheWorkIsSafe()
    {
        QFETCH(QString, how);
        startAutosave();
        paintedDocument();
        // A copy has to exist first, or its absence at the end would prove nothing.
        QVERIFY(m_autosave->writeNow());
        QVERIFY(QFile::exists(copyPath()));
        QSignalSpy removed(m_autosave.get(), &AutosaveController::copyRemoved);
        if (how == QLatin1String("saved")) {
            // As the window saves: the file is written, the history marked clean, then told.
            const QString project = m_data->filePath(QStringLiteral("work.qlr"));
            QString error;
            QVERIFY2(
                ProjectSerializer::save(session().document(), project, &error), qPrintable(error));
            session().document().setFilePath(project);
            session().commandManager().setClean();
            m_autosave->projectSaved();
        } else if (how == QLatin1String("undone")) {
            // The single stroke is the only change since the new document, so one undo leads back
            // to the unmodified state.
            session().undo();
        } else {
            newDocument(QSize(32, 32));
        }
        QVERIFY(!session().document().isModified());
        // The removal may come a little later than the call that caused it, hence the wait for the
        // signal before looking at the file.
        QTRY_COMPARE_WITH_TIMEOUT(removed.size(), 1, kWriteTimeoutMs);
        QVERIFY(!QFile::exists(copyPath()));
        // Nothing is left to copy until the next change.
        QVERIFY(!m_autosave->writeNow());
        QVERIFY(copies().isEmpty());
    }

    // Makes the recovery folder take no files: read-only, or a file standing where it was.
    // False when this user writes there all the same.
    bool blockFolder(const QString &how)
    {
        // Deletes the folder with the copies in it, then puts a plain file under the same path.
        if (how == QLatin1String("fileInTheWay")) {
            return QDir(folder()).removeRecursively()
                && drivers::writeFile(folder(), QByteArrayLiteral("not a folder"));
        }
        if (!QFile::setPermissions(folder(), QFileDevice::ReadOwner | QFileDevice::ExeOwner))
            return false;
        // Permission bits do not stop every user, root for one, so an attempt to create a file
        // decides. If it succeeds, the probe is removed and the caller skips the test.
        QFile probe(QDir(folder()).filePath(QStringLiteral("probe")));
        if (!probe.open(QIODevice::WriteOnly))
            return true;
        probe.close();
        probe.remove();
        return false;
    }

    // Puts back what blockFolder() changed. In the file row the folder returns empty and the store
    // is not opened again, so the next write has to cope with a new folder.
    bool unblockFolder(const QString &how)
    {
        if (how == QLatin1String("fileInTheWay"))
            return QFile::remove(folder()) && QDir().mkpath(folder());
        return QFile::setPermissions(
            folder(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }

    // A folder that takes no files fails every write; the artist hears of it once per run of
    // failures, and the work is untouched.
    void failuresAreReportedOncePerRun_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("read-only folder") << "readOnly";
        QTest::newRow("a file in the folder's place") << "fileInTheWay";
    }

    void failuresAreReportedOncePerRun()
    {
        QFETCH(QString, how);
        startAutosave();
        QSignalSpy failed(m_autosave.get(), &AutosaveController::failed);
        paintedDocument();
        if (!blockFolder(how))
            QSKIP("This user writes into read-only folders");
        QVERIFY(!m_autosave->writeNow());
        QCOMPARE(failed.size(), 1);
        const QString prefix = QStringLiteral("Autosave failed: ");
        const QString message = failed.first().value(0).toString();
        // The text must go on after the prefix, so the artist gets a reason and not just the fact.
        QVERIFY2(message.startsWith(prefix) && message.size() > prefix.size(), qPrintable(message));

        // New work for the second attempt, which fails again but stays in the same run: the count
        // remains 1.
        stroke(QColor(30, 200, 40), QPointF(8, 40), QPointF(50, 10));
        QVERIFY(!m_autosave->writeNow());
        QCOMPARE(failed.size(), 1);
        QVERIFY(session().document().isModified());
        QCOMPARE(session().commandManager().undoHistory(),
            QStringList({ "Brush Stroke", "Brush Stroke" }));

        // A success ends the run; the next failure is a new one.
        QVERIFY(unblockFolder(how));
        stroke(QColor(30, 40, 200), QPointF(30, 5), QPointF(30, 45));
        QVERIFY(m_autosave->writeNow());
        verifyCopyHoldsTheDocument();
        QCOMPARE(failed.size(), 1);
        // Blocking worked once already in this test, so a refusal here is a failure and no longer
        // a reason to skip.
        QVERIFY(blockFolder(how));
        stroke(QColor(90, 90, 90), QPointF(5, 24), QPointF(60, 24));
        QVERIFY(!m_autosave->writeNow());
        QCOMPARE(failed.size(), 2);
        QVERIFY(unblockFolder(how));
    }

    void theCopyOutlivesTheControllerOnlyWhenKept_data()
    {
        QTest::addColumn<bool>("keep");
        QTest::addColumn<bool>("paintedAfter");
        QTest::addColumn<bool>("survives");
        QTest::newRow("kept") << true << false << true;
        QTest::newRow("not kept") << false << false << false;
        // Work went on: the end did not come after all.
        QTest::newRow("kept, then painted on") << true << true << false;
    }

    // Resetting the controller stands for the end of the program. Painting after keepCopyOnExit()
    // withdraws the request, so that copy goes as if it had not been made.
    void theCopyOutlivesTheControllerOnlyWhenKept()
    {
        QFETCH(bool, keep);
        QFETCH(bool, paintedAfter);
        QFETCH(bool, survives);
        startAutosave();
        paintedDocument();
        QVERIFY(m_autosave->writeNow());
        const QByteArray written = drivers::readFile(copyPath());
        QVERIFY(!written.isEmpty());
        if (keep)
            m_autosave->keepCopyOnExit();
        if (paintedAfter)
            stroke(QColor(30, 200, 40), QPointF(8, 40), QPointF(50, 10));
        m_autosave.reset();
        QCOMPARE(QFile::exists(copyPath()), survives);
        // Byte for byte the same file: the controller's end must not rewrite a copy it keeps.
        if (survives)
            QCOMPARE(drivers::readFile(copyPath()), written);
    }

    // A press right after the snapshot: the layer it paints on is not copied whole for it.
    // Either the copy of that layer stops and the autosave waits for the stroke to end, or it
    // was already complete and the copy holds the picture as the snapshot saw it; the previous
    // copy is never harmed.
    void aPressDuringTheSnapshotPaintsInPlace()
    {
        startAutosave();
        // Twelve million pixels a layer, so that the press has a chance to fall while the layer is
        // still being copied.
        newDocument(QSize(4000, 3000));
        stroke(QColor(200, 30, 40), QPointF(300, 300), QPointF(2500, 1500));
        QVERIFY(m_autosave->writeNow());
        const QByteArray previous = drivers::readFile(copyPath());
        const CanvasDocument &document = std::as_const(session().document());
        // Work that the previous copy lacks, so the two files can be told apart.
        stroke(QColor(30, 200, 40), QPointF(300, 1500), QPointF(2500, 300));
        // QImage shares its pixels and moves to a new buffer when written while shared. An
        // unchanged address after the press therefore means the stroke painted in place.
        const uchar *pixels = document.activeImage()->constBits();
        // Copies of their own, or the press would have to copy the layer it paints on.
        QList<QImage> atSnapshot = drivers::layerImages(document, kCompared);
        for (QImage &image : atSnapshot)
            image = image.copy();

        QSignalSpy taken(m_autosave.get(), &AutosaveController::snapshotTaken);
        QSignalSpy written(m_autosave.get(), &AutosaveController::copyWritten);
        QSignalSpy postponed(m_autosave.get(), &AutosaveController::copyPostponed);
        // Paints from inside the signal, the earliest moment after the snapshot.
        const auto press = connect(m_autosave.get(), &AutosaveController::snapshotTaken, this,
            [this] { stroke(QColor(30, 40, 200), QPointF(1500, 100), QPointF(1500, 1900)); });
        m_autosave->writeInBackground();
        // wait() counts only emissions after it starts, so the snapshot must come from the event
        // loop and not from within writeInBackground().
        QVERIFY(taken.wait(kWriteTimeoutMs));
        // A later snapshot, such as one after a postponed copy, must not paint again.
        disconnect(press);
        QCOMPARE(document.activeImage()->constBits(), pixels);
        // Without a visible change the address check would pass even if the press had painted
        // nothing.
        QVERIFY(drivers::layerImages(document, kCompared) != atSnapshot);
        // Exactly one of the two outcomes may arrive, and either is accepted.
        QTRY_COMPARE_WITH_TIMEOUT(written.size() + postponed.size(), 1, kWriteTimeoutMs);
        if (!postponed.isEmpty()) {
            QCOMPARE(drivers::readFile(copyPath()), previous);
            return;
        }
        QVERIFY(written.first().value(0).toBool());
        CanvasDocument copy;
        QVERIFY(drivers::loadProject(copyPath(), &copy));
        // The stroke made during the snapshot must be absent from the copy.
        QCOMPARE(drivers::layerImages(copy, kCompared), atSnapshot);
    }
};

// Supplies the application object that the timer and the waits on signals need.
QTEST_MAIN(TestSessionAutosave)
#include "tst_sessionautosave.moc"
