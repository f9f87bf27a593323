// What a program that died leaves in the recovery folder, and how the next start offers it:
// which copies are offered, how they are shown, recovered and discarded.

#include "MainWindowTestSupport.h"
#include "io/ProjectSerializer.h"
#include "io/RecoveryStore.h"
#include "session/AutosaveController.h"
#include "testing/PixelFixtures.h"
#include "ui/CrashRecovery.h"
#include "ui/RecoveryDialog.h"

#include <QFile>
#include <QFileInfo>
#include <QListWidget>
#include <QProcess>
#include <QSignalSpy>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

// A document with something on it, so that a recovered one can be told from a new one.
DocumentState paintedState(const QString &filePath, const QColor &color)
{
    CanvasDocument document;
    document.reset(QSize(40, 30), Qt::white);
    document.addLayer(QStringLiteral("Ink"));
    QImage &image = *document.activeImage();
    // The block spans x 3 to 29 and y 5 to 19 on the layer added last, which is why later checks
    // can compare layers().last().
    for (int y = 5; y < 20; ++y)
        for (int x = 3; x < 30; ++x)
            image.setPixelColor(x, y, color);
    DocumentState state = document.snapshot();
    // The path is only recorded in the state; no file is written there, so it may name one that
    // does not exist.
    state.filePath = filePath;
    state.modified = true;
    return state;
}

// A lock file whose program has ended, as a crash leaves it.
void writeStaleLock(const QString &lockPath)
{
    QProcess process;
    process.start(QStringLiteral("true"));
    QVERIFY(process.waitForStarted());
    // The id has to be read while the process is known to QProcess, which returns 0 after it has
    // ended. Waiting for the end afterwards makes sure that the id belongs to no live program when
    // the lock is written.
    const qint64 pid = process.processId();
    QVERIFY(process.waitForFinished());
    QFile file(lockPath);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // The host name must be this machine's, because a process id says nothing about a program on
    // another one.
    file.write(
        QByteArray::number(pid) + "\nquellora\n" + QSysInfo::machineHostName().toUtf8() + "\n");
}

// The copies and what they say about themselves; lock files come and go with each start.
QStringList copyFilesIn(const QString &folder)
{
    // Sorting by name lets two listings be compared directly, before and after a step.
    return QDir(folder).entryList(
        { QStringLiteral("*.qlr"), QStringLiteral("*.json") }, QDir::Files, QDir::Name);
}

#ifdef Q_OS_UNIX
// Someone else on the machine, as far as ownership goes.
constexpr uid_t kOtherUser = 4242;

// lchown changes a link itself and not the file it points to. It succeeds only with the right to
// give files away, which is why the rows that use it are skipped without root.
bool giveToOtherUser(const QString &path)
{
    return ::lchown(QFile::encodeName(path).constData(), kOtherUser, kOtherUser) == 0;
}

// Follows links, and keeps just the permission bits: the file type and the set-id and sticky bits
// are masked off. If stat fails, the zeroed struct makes the result 0.
mode_t modeOf(const QString &path)
{
    struct stat status = {};
    ::stat(QFile::encodeName(path).constData(), &status);
    return status.st_mode & 0777;
}
#endif

} // namespace

// Works on a fresh data folder for each test and row, in which a recovery subfolder appears once a
// helper or the store makes it. Stores built on that same folder stand for separate programs, so
// one test can play a dead, a running and a starting program side by side. The window, its canvas
// and its actions come from the base class.
class TestRecovery final : public MainWindowSuite
{
    Q_OBJECT

private:
    std::unique_ptr<QTemporaryDir> m_data;
    QString folder() const { return m_data->path() + QStringLiteral("/recovery"); }

    // A copy left by a program that died, written as autosave writes it.
    RecoveryCopyInfo leaveOrphan(const QString &id, const DocumentState &state, bool lockFile)
    {
        // The copy, its side file and its lock share the id as base name, and the id of an offered
        // entry is that same name. An empty filePath in the state makes a document that was never
        // saved.
        RecoveryCopyInfo info;
        info.copyPath = folder() + QLatin1Char('/') + id + QStringLiteral(".qlr");
        info.infoPath = folder() + QLatin1Char('/') + id + QStringLiteral(".json");
        info.originalPath = state.filePath;
        QDir().mkpath(folder());
        QString error;
        // QVERIFY leaves with a bare return, which a function with a result cannot do, so a
        // failure is logged here and shows up in the caller's checks.
        if (!RecoveryStore::writeCopy(state, info, &error))
            qWarning() << "could not write the copy" << error;
        if (lockFile)
            writeStaleLock(folder() + QLatin1Char('/') + id + QStringLiteral(".lock"));
        return info;
    }

    // The JSON breaks off inside a string, so it cannot be parsed. There is neither a side file
    // nor a lock, so the entry has no original path to show.
    void leaveCorruptCopy(const QString &id)
    {
        QDir().mkpath(folder());
        QFile file(folder() + QLatin1Char('/') + id + QStringLiteral(".qlr"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("{\"version\": 1, \"layers\": [ {\"png\": \"iVBO");
    }

private slots:
    void initTestCase() { QVERIFY(redirectSettings()); }

    // Runs before every test and every data row, so no row sees files left by another.
    void init()
    {
        m_data = std::make_unique<QTemporaryDir>();
        QVERIFY(m_data->isValid());
    }

    void cleanup()
    {
        // The flag is cleared first so that the window has no unsaved work when it is destroyed.
        // Tests that never showed a window have none here.
        if (m_window)
            m_window->canvas()->document().setModified(false);
        // The window goes before the data folder, so whatever it does to its recovery files on the
        // way out still finds the folder.
        m_window.reset();
        m_data.reset();
    }

    void onlyCopiesWhoseProgramIsGoneAreOffered()
    {
        const DocumentState dead = paintedState(QStringLiteral("/art/dead.qlr"), Qt::red);
        leaveOrphan(QStringLiteral("dead"), dead, true);
        leaveOrphan(QStringLiteral("nolock"), paintedState(QString(), Qt::blue), false);
        leaveCorruptCopy(QStringLiteral("broken"));
        // A program still running: its lock is alive and its copy is its own.
        RecoveryStore running(folder());
        // Opening comes before the copy is written: the lock is what marks the copy as belonging
        // to a live program.
        QVERIFY(running.open());
        QVERIFY(RecoveryStore::writeCopy(
            paintedState(QString(), Qt::green), running.copyInfoFor(QString())));

        RecoveryStore starting(folder());
        QVERIFY(starting.open());
        QList<RecoveryEntry> entries = starting.claimOrphans();
        // The checks below go by index, so they rely on the order broken, dead, nolock; the order
        // in which claimOrphans() returns entries is not assumed.
        std::sort(entries.begin(), entries.end(),
            [](const RecoveryEntry &a, const RecoveryEntry &b) { return a.id < b.id; });
        // Four copies lie in the folder and three are offered; the one written through the running
        // store is left out.
        QCOMPARE(entries.size(), 3);
        QCOMPARE(entries[0].id, QStringLiteral("broken"));
        // An unreadable copy is still offered, with a reason in problem, so that the user can see
        // and discard it.
        QVERIFY(!entries[0].readable);
        QVERIFY(!entries[0].problem.isEmpty());
        QCOMPARE(entries[1].id, QStringLiteral("dead"));
        QVERIFY(entries[1].readable);
        QCOMPARE(entries[1].originalPath, QStringLiteral("/art/dead.qlr"));
        // The name is the last part of the original path, although /art/dead.qlr does not exist on
        // disk.
        QCOMPARE(entries[1].documentName, QStringLiteral("dead.qlr"));
        QVERIFY(!entries[1].thumbnail.isNull());
        QVERIFY(entries[1].savedAt.isValid());
        QCOMPARE(entries[2].id, QStringLiteral("nolock"));
        QCOMPARE(entries[2].documentName, QStringLiteral("Untitled"));
        QVERIFY(entries[2].originalPath.isEmpty());

        // While one start holds them, a second start offers none of them.
        RecoveryStore another(folder());
        QVERIFY(another.open());
        QVERIFY(another.claimOrphans().isEmpty());
        starting.releaseOrphans();
        // After the release the same three are free again, while the running program's copy is
        // still held back.
        QCOMPARE(another.claimOrphans().size(), 3);
    }

#ifdef Q_OS_UNIX
    // What someone else could have put there: the folder itself, a copy, what a copy says
    // about where it came from. Only this user's own plain files in a private folder count.
    void plantedFilesAreNotTrusted_data()
    {
        // The expectations build on each other: a copy can be offered only if the folder opens,
        // and its original path is believed only if the copy is offered.
        QTest::addColumn<QString>("plant");
        QTest::addColumn<bool>("opens");
        QTest::addColumn<bool>("offered");
        QTest::addColumn<bool>("withPath");
        QTest::newRow("nothing planted") << "nothing" << true << true << true;
        QTest::newRow("folder of another user, open to all")
            << "otherFolder" << false << false << false;
        // A folder of our own that is too open is not refused: open() narrows it to 0700 and
        // everything in it counts as usual.
        QTest::newRow("our folder open to all") << "openFolder" << true << true << true;
        QTest::newRow("copy of another user") << "otherCopy" << true << false << false;
        QTest::newRow("copy is a link to the artist's file")
            << "linkedCopy" << true << false << false;
        // A bad side file costs only the path. The pixels are still offered, under the name
        // Untitled, so no work is lost.
        QTest::newRow("side file of another user") << "otherInfo" << true << true << false;
        QTest::newRow("side file is a link") << "linkedInfo" << true << true << false;
    }

    void plantedFilesAreNotTrusted()
    {
        QFETCH(QString, plant);
        QFETCH(bool, opens);
        QFETCH(bool, offered);
        QFETCH(bool, withPath);
        if (::geteuid() != 0 && plant.startsWith(QLatin1String("other")))
            QSKIP("Giving files to another user needs root");
        // The orphan names this file as its original, and the linkedCopy row makes the copy a link
        // to it. It is therefore the file that would suffer if recovery wrote or deleted through a
        // planted entry.
        const QString important = m_data->filePath(QStringLiteral("important.qlr"));
        {
            CanvasDocument mine;
            mine.reset(QSize(8, 8), Qt::white);
            QVERIFY(ProjectSerializer::save(mine, important));
        }
        const QByteArray artistsFile = drivers::readFile(important);
        const RecoveryCopyInfo orphan
            = leaveOrphan(QStringLiteral("dead"), paintedState(important, QColor(200, 0, 0)), true);
        const QString elsewhere = m_data->filePath(QStringLiteral("elsewhere.json"));
        if (plant == QLatin1String("otherFolder")) {
            QVERIFY(giveToOtherUser(folder()));
            // Qt keeps owner, user, group and other in one hex digit each, so 0x7777 grants read,
            // write and execute to all of them, mode 0777 on disk.
            QVERIFY(QFile::setPermissions(folder(), QFileDevice::Permissions(0x7777)));
        } else if (plant == QLatin1String("openFolder")) {
            QVERIFY(QFile::setPermissions(folder(), QFileDevice::Permissions(0x7777)));
        } else if (plant == QLatin1String("otherCopy")) {
            QVERIFY(giveToOtherUser(orphan.copyPath));
        } else if (plant == QLatin1String("linkedCopy")) {
            // The real copy has to go first, because QFile::link does not replace an existing
            // name.
            QVERIFY(QFile::remove(orphan.copyPath));
            QVERIFY(QFile::link(important, orphan.copyPath));
        } else if (plant == QLatin1String("otherInfo")) {
            QVERIFY(giveToOtherUser(orphan.infoPath));
        } else if (plant == QLatin1String("linkedInfo")) {
            // The side file is moved, not deleted, so the link leads to valid content. What the
            // row tests is then the link itself and not a missing or broken side file.
            QVERIFY(QFile::rename(orphan.infoPath, elsewhere));
            QVERIFY(QFile::link(elsewhere, orphan.infoPath));
        }
        // Taken after the planting, so it holds the mode that open() must leave alone in a folder
        // it refuses.
        const mode_t modeBefore = modeOf(folder());

        RecoveryStore store(folder());
        QString error;
        QCOMPARE(store.open(&error), opens);
        const QList<RecoveryEntry> entries = store.claimOrphans();
        if (!opens) {
            QCOMPARE(error,
                QStringLiteral("The recovery folder %1 belongs to another user.")
                    .arg(QDir::toNativeSeparators(folder())));
            QCOMPARE(store.openError(), error);
            // Someone else's folder is not ours to change.
            QCOMPARE(modeOf(folder()), modeBefore);
            // copyInfoFor() still returns a path after a failed open, but nothing may have been
            // written there.
            QVERIFY(!QFileInfo::exists(store.copyInfoFor(QString()).copyPath));
        } else {
            QVERIFY(error.isEmpty());
            // Holds for every row that opens, including the one whose folder was just set to 0777.
            QCOMPARE(modeOf(folder()), mode_t(0700));
        }
        QCOMPARE(entries.size(), offered ? 1 : 0);
        if (offered) {
            QCOMPARE(entries[0].originalPath, withPath ? important : QString());
            QCOMPARE(entries[0].documentName,
                withPath ? QStringLiteral("important.qlr") : QStringLiteral("Untitled"));
            CanvasDocument document;
            // recover() is checked as well as the entry, because the path it puts in the document
            // is where a later Save would write.
            QVERIFY(store.recover(entries[0], document, &error));
            QCOMPARE(document.filePath(), withPath ? important : QString());
        }
        // Nothing planted is removed or written through.
        QCOMPARE(drivers::readFile(important), artistsFile);
        // An offered copy was recovered just above, so only a refused one has to be in place
        // still. For a link, exists() looks at the target.
        if (!offered)
            QVERIFY(QFileInfo::exists(orphan.copyPath));
    }
#endif

    // Programs killed before they wrote anything leave only a lock: the next start removes
    // it, as it removes the lock of a copy it offered. A running program keeps its lock.
    void locksOfEndedProgramsAreRemoved()
    {
        const QString lock = QStringLiteral("%1/%2.lock");
        leaveOrphan(QStringLiteral("dead"), paintedState(QString(), Qt::red), true);
        writeStaleLock(lock.arg(folder(), QStringLiteral("early")));
        writeStaleLock(lock.arg(folder(), QStringLiteral("alsoEarly")));
        const auto lockFiles = [this] {
            // Hidden files are listed too, so a lock whose name starts with a dot would be
            // counted.
            return QDir(folder()).entryList(
                { QStringLiteral("*.lock") }, QDir::Files | QDir::Hidden);
        };
        const QStringList locksBefore = lockFiles();
        RecoveryStore running(folder());
        QVERIFY(running.open());
        // The running program's lock is the one its opening added.
        QStringList added = lockFiles();
        // The store picks the name of its lock itself, so it is found by taking the earlier names
        // away from the new list; exactly one must remain.
        for (const QString &name : locksBefore)
            added.removeAll(name);
        QCOMPARE(added.size(), 1);
        const QString runningLock = folder() + QLatin1Char('/') + added.first();

        {
            RecoveryStore starting(folder());
            QVERIFY(starting.open());
            // Three stale locks but one copy: the two programs that wrote nothing have nothing to
            // offer.
            QCOMPARE(starting.claimOrphans().size(), 1);
            QVERIFY(!QFileInfo::exists(lock.arg(folder(), QStringLiteral("early"))));
            QVERIFY(!QFileInfo::exists(lock.arg(folder(), QStringLiteral("alsoEarly"))));
            QVERIFY(QFileInfo::exists(runningLock));
            // Offered but left for later: the copy waits, its dead program's lock does not.
            starting.releaseOrphans();
            QVERIFY(!QFileInfo::exists(lock.arg(folder(), QStringLiteral("dead"))));
            QVERIFY(QFileInfo::exists(folder() + QStringLiteral("/dead.qlr")));
        }
        // The starting store went out of scope above and took its own lock with it, which leaves
        // the running program's as the last one.
        QCOMPARE(lockFiles(), QStringList { QFileInfo(runningLock).fileName() });
    }

    void dialogDiscardsAndRecovers_data()
    {
        QTest::addColumn<QString>("originalPath");
        // Qt Test calls this before init(), when the data folder does not exist yet, so the row
        // carries a marker that the test replaces with a real path.
        QTest::newRow("saved project") << QStringLiteral("PROJECT");
        QTest::newRow("never saved") << QString();
    }

    // The dialog driven with real clicks, then the chosen copy opened in the real window.
    void dialogDiscardsAndRecovers()
    {
        QUELLORA_REQUIRE_CANVAS_DISPLAY();
        QFETCH(QString, originalPath);
        if (originalPath == QLatin1String("PROJECT"))
            originalPath = m_data->filePath(QStringLiteral("painting.qlr"));
        const DocumentState state = paintedState(originalPath, QColor(10, 120, 200));
        const RecoveryCopyInfo orphan = leaveOrphan(QStringLiteral("orphan"), state, true);
        leaveCorruptCopy(QStringLiteral("broken"));
        CrashRecovery recovery(folder());

        QStringList shown;
        // Starts as true so that the check below fails if the handler never reaches the broken
        // entry.
        bool recoverEnabledOnBroken = true;
        ModalHandler dialog("RecoveryDialog", [&](QWidget *modal) {
            auto *list = child<QListWidget>(*modal, "recoveryList");
            // The texts are collected before anything is discarded, because discarding removes a
            // row.
            for (int row = 0; row < list->count(); ++row)
                shown << list->item(row)->text();
            // Name and place both read Untitled for the broken copy. A good copy that was never
            // saved has no path either, so the third line is needed to tell them apart.
            QListWidgetItem *broken
                = itemStartingWith(list, QStringLiteral("Untitled\nUntitled\nThis"));
            if (!broken)
                return;
            clickItem(list, broken);
            recoverEnabledOnBroken = child<QPushButton>(*modal, "recoverButton")->isEnabled();
            QTest::mouseClick(child<QPushButton>(*modal, "discardButton"), Qt::LeftButton);
            // With the broken entry discarded, row 0 is the good copy whichever order the list
            // had.
            clickItem(list, list->item(0));
            QTest::mouseClick(child<QPushButton>(*modal, "recoverButton"), Qt::LeftButton);
        });
        recovery.offerOrphans();
        QVERIFY(dialog.handled());
        QCOMPARE(shown.size(), 2);
        QVERIFY(!recoverEnabledOnBroken);
        QVERIFY(!QFileInfo::exists(folder() + QStringLiteral("/broken.qlr")));
        const QString where = originalPath.isEmpty() ? QStringLiteral("Untitled")
                                                     : QDir::toNativeSeparators(originalPath);
        QVERIFY(shown.join(QLatin1Char('|')).contains(where));
        QVERIFY(shown.join(QLatin1Char('|')).contains(QStringLiteral("cannot be read")));

        QVERIFY(showWindow());
        // The choice made in the dialog reaches the window here: from now on its document has the
        // recovered layers and path and counts as modified.
        recovery.attach(m_window.get(), 60);
        const CanvasDocument &document = canvas()->document();
        QVERIFY(document.isModified());
        QCOMPARE(document.filePath(), originalPath);
        QCOMPARE(document.layers().size(), state.layers.size());
        for (qsizetype i = 0; i < state.layers.size(); ++i) {
            // QImage compares the format as well as the pixels, so both sides are brought to the
            // same one first.
            QCOMPARE(document.layers()[i].image.convertToFormat(QImage::Format_ARGB32),
                state.layers[i].image.convertToFormat(QImage::Format_ARGB32));
        }
        // The copy is this program's now: nobody else is offered it, and it is there until
        // the recovered work is saved.
        QVERIFY(!QFileInfo::exists(orphan.copyPath));
        // The recovered work now lives under this program's own copy name, so a crash before the
        // first save would still leave something to offer.
        const QString own = recovery.store()->copyInfoFor(QString()).copyPath;
        QVERIFY(QFileInfo::exists(own));
        RecoveryStore other(folder());
        QVERIFY(other.open());
        // The running program holds the lock of that copy, so a store opened next to it gets
        // nothing.
        QVERIFY(other.claimOrphans().isEmpty());

        if (originalPath.isEmpty()) {
            // Never saved: Save asks where.
            ModalHandler fileDialog(
                "QFileDialog", [](QWidget *modal) { static_cast<QDialog *>(modal)->reject(); });
            // Cancelling the file dialog means that nothing was saved, so the copy must stay.
            actions().saveAction->trigger();
            QVERIFY(fileDialog.handled());
            QVERIFY(QFileInfo::exists(own));
            return;
        }
        // painting.qlr does not exist yet, so this first save has nothing to replace and goes
        // straight to the recovered path.
        actions().saveAction->trigger();
        QVERIFY(QFileInfo::exists(originalPath));
        QVERIFY(!document.isModified());
        // The copy may be removed a little after the save returns, so this polls instead of
        // checking once.
        QTRY_VERIFY(!QFileInfo::exists(own));
        CanvasDocument saved;
        QVERIFY(ProjectSerializer::load(saved, originalPath));
        QCOMPARE(saved.layers().last().image.convertToFormat(QImage::Format_ARGB32),
            state.layers.last().image.convertToFormat(QImage::Format_ARGB32));
    }

    void saveAfterRecoverAsksBeforeReplacingAFile_data()
    {
        QTest::addColumn<bool>("replace");
        QTest::newRow("the artist replaces the file") << true;
        QTest::newRow("the artist keeps the file") << false;
    }

    // The path a recovered document is saved to comes from the copy's side file: the first
    // Save asks before it replaces a file there, as Save As would, and No leads to Save As.
    void saveAfterRecoverAsksBeforeReplacingAFile()
    {
        QUELLORA_REQUIRE_CANVAS_DISPLAY();
        QFETCH(bool, replace);
        // The file there is an 8x8 canvas and the recovered one is 40x30, so an overwrite is
        // certain to change the bytes.
        const QString important = m_data->filePath(QStringLiteral("important.qlr"));
        {
            CanvasDocument mine;
            mine.reset(QSize(8, 8), Qt::white);
            QVERIFY(ProjectSerializer::save(mine, important));
        }
        const QByteArray artistsFile = drivers::readFile(important);
        const DocumentState state = paintedState(important, QColor(0, 90, 200));
        leaveOrphan(QStringLiteral("orphan"), state, true);
        CrashRecovery recovery(folder());
        ModalHandler dialog("RecoveryDialog", [](QWidget *modal) {
            // No row is clicked first: with a single entry the Recover button works as soon as the
            // dialog opens.
            QTest::mouseClick(child<QPushButton>(*modal, "recoverButton"), Qt::LeftButton);
        });
        recovery.offerOrphans();
        QVERIFY(dialog.handled());
        QVERIFY(showWindow());
        recovery.attach(m_window.get(), 60);
        QCOMPARE(canvas()->document().filePath(), important);

        MessageBoxScript boxes({ replace ? QMessageBox::Yes : QMessageBox::No });
        // Installed for both answers, so the replace row also proves that no file dialog comes up
        // after Yes.
        ModalHandler saveAs(
            "QFileDialog", [](QWidget *modal) { static_cast<QDialog *>(modal)->reject(); });
        actions().saveAction->trigger();
        QCOMPARE(boxes.count(), 1);
        QCOMPARE(boxes.text(0),
            QStringLiteral("%1 already exists.\nDo you want to replace it?")
                .arg(QDir::toNativeSeparators(important)));
        QCOMPARE(saveAs.handled(), !replace);
        if (!replace) {
            // After No and a cancelled Save As the file is untouched and the document still counts
            // as unsaved.
            QCOMPARE(drivers::readFile(important), artistsFile);
            QVERIFY(canvas()->document().isModified());
            return;
        }
        QVERIFY(!canvas()->document().isModified());
        CanvasDocument saved;
        QVERIFY(ProjectSerializer::load(saved, important));
        QCOMPARE(saved.layers().last().image.convertToFormat(QImage::Format_ARGB32),
            state.layers.last().image.convertToFormat(QImage::Format_ARGB32));
        // Asked once: from now on the artist has chosen the path.
        MessageBoxScript again({ QMessageBox::Yes });
        // The answer is remembered with the document: the file exists now as before, yet no
        // question may appear.
        actions().saveAction->trigger();
        QVERIFY(!again.shown());
    }

    void laterKeepsEveryCopy()
    {
        QUELLORA_REQUIRE_CANVAS_DISPLAY();
        leaveOrphan(QStringLiteral("orphan"), paintedState(QString(), Qt::red), true);
        leaveCorruptCopy(QStringLiteral("broken"));
        const QStringList before = copyFilesIn(folder());
        {
            CrashRecovery recovery(folder());
            ModalHandler dialog("RecoveryDialog", [](QWidget *modal) {
                QTest::mouseClick(child<QPushButton>(*modal, "laterButton"), Qt::LeftButton);
            });
            recovery.offerOrphans();
            QVERIFY(dialog.handled());
        }
        // The inner scope has ended, so the recovery object has given up its claims; otherwise the
        // store opened next would be offered nothing.
        QCOMPARE(copyFilesIn(folder()), before);
        RecoveryStore next(folder());
        QVERIFY(next.open());
        // The unreadable copy counts as well: Later keeps it just like the good one.
        QCOMPARE(next.claimOrphans().size(), 2);
    }

    void nothingToRecoverShowsNoDialog()
    {
        CrashRecovery recovery(folder());
        bool dialogShown = false;
        QTimer watch;
        // A modal dialog would run its own event loop inside offerOrphans(), where this timer
        // keeps firing. Once seen, a dialog stays recorded even if it has closed by the next tick.
        QObject::connect(&watch, &QTimer::timeout,
            [&] { dialogShown = dialogShown || QApplication::activeModalWidget(); });
        watch.start(5);
        recovery.offerOrphans();
        // At 5 ms a tick this leaves time for about ten more looks, in case a dialog opens late.
        QTest::qWait(50);
        QVERIFY(!dialogShown);
        // The test created no recovery folder, so it is there because looking for orphans made it.
        QVERIFY(QFileInfo(folder()).isDir());
    }
};

// The dialog and the main window are widgets, so this suite needs the full application object.
QTEST_MAIN(TestRecovery)
#include "tst_recovery.moc"
