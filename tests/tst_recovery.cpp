// What a program that died leaves in the recovery folder, and how the next start offers it:
// which copies are offered, how they are shown, recovered and discarded.

#include "MainWindowTestSupport.h"
#include "io/ProjectSerializer.h"
#include "io/RecoveryStore.h"
#include "ui/AutosaveController.h"
#include "ui/CrashRecovery.h"
#include "ui/RecoveryDialog.h"

#include <QFile>
#include <QFileInfo>
#include <QListWidget>
#include <QProcess>
#include <QSignalSpy>

namespace {

// A document with something on it, so that a recovered one can be told from a new one.
DocumentState paintedState(const QString &filePath, const QColor &color)
{
    // The new layer becomes the active one, so the block of x 3 to 29 and y 5 to 19 lands on Ink
    // and leaves the white background alone.
    CanvasDocument document;
    document.reset(QSize(40, 30), Qt::white);
    document.addLayer(QStringLiteral("Ink"));
    QImage &image = *document.activeImage();
    for (int y = 5; y < 20; ++y)
        for (int x = 3; x < 30; ++x)
            image.setPixelColor(x, y, color);
    // Taken after painting, so it holds the stroke. Path and modified flag are set on the snapshot
    // because the document itself was never saved or opened.
    DocumentState state = document.snapshot();
    state.filePath = filePath;
    state.modified = true;
    return state;
}

// A lock file whose program has ended, as a crash leaves it.
void writeStaleLock(const QString &lockPath)
{
    // A short-lived child supplies a process id that really existed. The id has to be read before
    // waitForFinished(), since QProcess reports 0 once the process is over.
    QProcess process;
    process.start(QStringLiteral("true"));
    QVERIFY(process.waitForStarted());
    const qint64 pid = process.processId();
    QVERIFY(process.waitForFinished());
    QFile file(lockPath);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // Process id, program name and host name, one to a line, as QLockFile begins its files. The
    // host name matters because a process id means something only on its own machine.
    file.write(
        QByteArray::number(pid) + "\nquellora\n" + QSysInfo::machineHostName().toUtf8() + "\n");
}

// The copies and what they say about themselves; lock files come and go with each start.
QStringList copyFilesIn(const QString &folder)
{
    // Sorted by name, so two listings of an unchanged folder compare equal.
    return QDir(folder).entryList(
        { QStringLiteral("*.qlr"), QStringLiteral("*.json") }, QDir::Files, QDir::Name);
}

} // namespace

// Each test gets a new temporary folder and lays out its own leftovers there. The tests then act
// as the next start, either through RecoveryStore directly or through CrashRecovery with its
// dialog and the real window.
class TestRecovery final : public MainWindowSuite
{
    Q_OBJECT

private:
    std::unique_ptr<QTemporaryDir> m_data;
    QString folder() const { return m_data->path() + QStringLiteral("/recovery"); }

    // A copy left by a program that died, written as autosave writes it.
    RecoveryCopyInfo leaveOrphan(const QString &id, const DocumentState &state, bool lockFile)
    {
        // The copy and its info file share the id as base name, and the store reports that same id
        // when it claims them.
        RecoveryCopyInfo info;
        info.copyPath = folder() + QLatin1Char('/') + id + QStringLiteral(".qlr");
        info.infoPath = folder() + QLatin1Char('/') + id + QStringLiteral(".json");
        info.originalPath = state.filePath;
        QDir().mkpath(folder());
        QString error;
        // QVERIFY can't be used in a function that returns a value, so a failed write is only
        // logged here and shows up later as a missing entry.
        if (!RecoveryStore::writeCopy(state, info, &error))
            qWarning() << "could not write the copy" << error;
        // Without a lock the copy counts as abandoned too; the "nolock" case relies on this.
        if (lockFile)
            writeStaleLock(folder() + QLatin1Char('/') + id + QStringLiteral(".lock"));
        return info;
    }

    // JSON that breaks off inside a string, with neither an info file nor a lock beside it.
    void leaveCorruptCopy(const QString &id)
    {
        QDir().mkpath(folder());
        QFile file(folder() + QLatin1Char('/') + id + QStringLiteral(".qlr"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("{\"version\": 1, \"layers\": [ {\"png\": \"iVBO");
    }

private slots:
    void initTestCase() { QVERIFY(redirectSettings()); }

    void init()
    {
        m_data = std::make_unique<QTemporaryDir>();
        QVERIFY(m_data->isValid());
    }

    void cleanup()
    {
        // Tests without a window skip this. Otherwise the document is marked unmodified so that
        // teardown has no unsaved work to deal with, and the window goes before the folder it may
        // still be using.
        if (m_window)
            m_window->canvas()->document().setModified(false);
        m_window.reset();
        m_data.reset();
    }

    void onlyCopiesWhoseProgramIsGoneAreOffered()
    {
        // Four copies lie in the folder and three may be offered: one with a dead lock, one with
        // no lock and one that is corrupt. The fourth belongs to a store that is still open.
        const DocumentState dead = paintedState(QStringLiteral("/art/dead.qlr"), Qt::red);
        leaveOrphan(QStringLiteral("dead"), dead, true);
        leaveOrphan(QStringLiteral("nolock"), paintedState(QString(), Qt::blue), false);
        leaveCorruptCopy(QStringLiteral("broken"));
        // A program still running: its lock is alive and its copy is its own.
        RecoveryStore running(folder());
        // This store has to live to the end of the test, because its open lock is what keeps its
        // copy from being offered.
        QVERIFY(running.open());
        QVERIFY(RecoveryStore::writeCopy(
            paintedState(QString(), Qt::green), running.copyInfoFor(QString())));

        RecoveryStore starting(folder());
        QVERIFY(starting.open());
        QList<RecoveryEntry> entries = starting.claimOrphans();
        // The order of claimed entries is not relied on. By id they are broken, dead, nolock,
        // which the indexes below use.
        std::sort(entries.begin(), entries.end(),
            [](const RecoveryEntry &a, const RecoveryEntry &b) { return a.id < b.id; });
        QCOMPARE(entries.size(), 3);
        QCOMPARE(entries[0].id, QStringLiteral("broken"));
        // An unreadable copy is still listed, with a reason, so that the user can see and discard
        // it.
        QVERIFY(!entries[0].readable);
        QVERIFY(!entries[0].problem.isEmpty());
        QCOMPARE(entries[1].id, QStringLiteral("dead"));
        QVERIFY(entries[1].readable);
        QCOMPARE(entries[1].originalPath, QStringLiteral("/art/dead.qlr"));
        QCOMPARE(entries[1].documentName, QStringLiteral("dead.qlr"));
        QVERIFY(!entries[1].thumbnail.isNull());
        QVERIFY(entries[1].savedAt.isValid());
        QCOMPARE(entries[2].id, QStringLiteral("nolock"));
        // With no original path there is no file name to show, so the entry falls back to this
        // one.
        QCOMPARE(entries[2].documentName, QStringLiteral("Untitled"));
        QVERIFY(entries[2].originalPath.isEmpty());

        // While one start holds them, a second start offers none of them.
        RecoveryStore another(folder());
        QVERIFY(another.open());
        QVERIFY(another.claimOrphans().isEmpty());
        // Claims are exclusive until released: the second store gets nothing before this call and
        // the same three copies after it.
        starting.releaseOrphans();
        QCOMPARE(another.claimOrphans().size(), 3);
    }

    void dialogDiscardsAndRecovers_data()
    {
        QTest::addColumn<QString>("originalPath");
        // A marker, not a path: Qt Test runs the data function before init(), so the temporary
        // folder does not exist yet. The test swaps in the real path.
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
        // Starts as true, the failing value, so the later check also fails if the handler never
        // reaches the broken row.
        bool recoverEnabledOnBroken = true;
        // Has to be in place before offerOrphans(), which shows the dialog that this handler
        // clicks through.
        ModalHandler dialog("RecoveryDialog", [&](QWidget *modal) {
            auto *list = child<QListWidget>(*modal, "recoveryList");
            // The texts are collected first, because discarding removes a row.
            for (int row = 0; row < list->count(); ++row)
                shown << list->item(row)->text();
            QListWidgetItem *broken
                = itemStartingWith(list, QStringLiteral("Untitled\nUntitled\nThis"));
            if (!broken)
                return;
            clickItem(list, broken);
            recoverEnabledOnBroken = child<QPushButton>(*modal, "recoverButton")->isEnabled();
            QTest::mouseClick(child<QPushButton>(*modal, "discardButton"), Qt::LeftButton);
            // Once the broken copy is discarded, the orphan is the only row left, whatever the
            // order was before.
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
        // The choice made in the dialog takes effect here: offerOrphans() ran before there was a
        // window, and attaching brings the recovered document into it.
        recovery.attach(m_window.get(), 60);
        const CanvasDocument &document = canvas()->document();
        // Recovered work counts as unsaved and keeps the path of the user's project, not that of
        // the recovery copy, so Save writes to the right place.
        QVERIFY(document.isModified());
        QCOMPARE(document.filePath(), originalPath);
        QCOMPARE(document.layers().size(), state.layers.size());
        for (qsizetype i = 0; i < state.layers.size(); ++i) {
            // Both sides are converted to one format, so the comparison is about colours and not
            // about how each image is stored.
            QCOMPARE(document.layers()[i].image.convertToFormat(QImage::Format_ARGB32),
                state.layers[i].image.convertToFormat(QImage::Format_ARGB32));
        }
        // The copy is this program's now: nobody else is offered it, and it is there until
        // the recovered work is saved.
        QVERIFY(!QFileInfo::exists(orphan.copyPath));
        // The running program now keeps the work under its own copy name. The orphan's file is
        // gone, but at no checked point is the recovered work without a copy on disk.
        const QString own = recovery.store()->copyInfoFor(QString()).copyPath;
        QVERIFY(QFileInfo::exists(own));
        RecoveryStore other(folder());
        QVERIFY(other.open());
        QVERIFY(other.claimOrphans().isEmpty());

        if (originalPath.isEmpty()) {
            // Never saved: Save asks where.
            ModalHandler fileDialog(
                "QFileDialog", [](QWidget *modal) { static_cast<QDialog *>(modal)->reject(); });
            // With no path, Save opens a file dialog, which the handler rejects. A cancelled save
            // must leave the recovery copy where it is.
            actions().saveAction->trigger();
            QVERIFY(fileDialog.handled());
            QVERIFY(QFileInfo::exists(own));
            return;
        }
        actions().saveAction->trigger();
        QVERIFY(QFileInfo::exists(originalPath));
        QVERIFY(!document.isModified());
        // The copy may be removed a little after the save, so this check is repeated while events
        // run.
        QTRY_VERIFY(!QFileInfo::exists(own));
        CanvasDocument saved;
        QVERIFY(ProjectSerializer::load(saved, originalPath));
        // The last layer is Ink, the one holding the painted block.
        QCOMPARE(saved.layers().last().image.convertToFormat(QImage::Format_ARGB32),
            state.layers.last().image.convertToFormat(QImage::Format_ARGB32));
    }

    void laterKeepsEveryCopy()
    {
        QUELLORA_REQUIRE_CANVAS_DISPLAY();
        leaveOrphan(QStringLiteral("orphan"), paintedState(QString(), Qt::red), true);
        leaveCorruptCopy(QStringLiteral("broken"));
        const QStringList before = copyFilesIn(folder());
        {
            // The inner scope matters: the recovery object must be gone, and its claims with it,
            // before the next store asks for the same copies.
            CrashRecovery recovery(folder());
            ModalHandler dialog("RecoveryDialog", [](QWidget *modal) {
                QTest::mouseClick(child<QPushButton>(*modal, "laterButton"), Qt::LeftButton);
            });
            recovery.offerOrphans();
            QVERIFY(dialog.handled());
        }
        // Compares file names only, without locks; the claim below then shows that both copies can
        // be offered again.
        QCOMPARE(copyFilesIn(folder()), before);
        RecoveryStore next(folder());
        QVERIFY(next.open());
        QCOMPARE(next.claimOrphans().size(), 2);
    }

    void nothingToRecoverShowsNoDialog()
    {
        CrashRecovery recovery(folder());
        bool dialogShown = false;
        QTimer watch;
        // Looks for a modal window every 5 ms. A dialog run by offerOrphans() would spin its own
        // event loop, in which this timer still fires.
        QObject::connect(&watch, &QTimer::timeout,
            [&] { dialogShown = dialogShown || QApplication::activeModalWidget(); });
        watch.start(5);
        recovery.offerOrphans();
        // Leaves about ten more looks, in case a dialog is opened only after the call has
        // returned.
        QTest::qWait(50);
        QVERIFY(!dialogShown);
        // The folder is created even when there is nothing to offer.
        QVERIFY(QFileInfo(folder()).isDir());
    }
};

// These tests show widgets, so they need the full application object that QTEST_MAIN sets up.
QTEST_MAIN(TestRecovery)
#include "tst_recovery.moc"
