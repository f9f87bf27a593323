// Recover in the real window brings back the undo history a dead program journalled: the
// History dock lists its steps, the Undo and Redo keys walk them, and a journal that cannot
// be trusted is set aside with one message while the picture is recovered all the same.

#include "HistoryJournalTestSupport.h"
#include "MainWindowTestSupport.h"
#include "io/HistoryJournalFormat.h"
#include "io/RecoveryStore.h"
#include "ui/CrashRecovery.h"

#include <QDataStream>
#include <QDockWidget>
#include <QFileInfo>
#include <QListWidget>
#include <QProcess>
#include <QPushButton>

namespace {

// A lock file whose program has ended, as a crash leaves it.
bool writeStaleLock(const QString &lockPath)
{
    QProcess process;
    process.start(QStringLiteral("true"));
    if (!process.waitForStarted())
        return false;
    // Read while the child still counts as running, because QProcess gives 0 as the id once the
    // process has ended.
    const qint64 pid = process.processId();
    // Waiting also reaps the child, so the id belongs to a process that has really ended and not
    // to a zombie.
    process.waitForFinished();
    QFile file(lockPath);
    // One line each for process id, program name and host name. A failed write returns -1, so only
    // a positive byte count passes.
    return file.open(QIODevice::WriteOnly)
        && file.write(QByteArray::number(pid) + "\nquellora\n"
               + QSysInfo::machineHostName().toUtf8() + "\n")
        > 0;
}

} // namespace

// Each test runs the same course: a Session in its own scope leaves a copy and a journal in
// folder(), a stale lock marks its program as ended, and recoverInWindow() lets CrashRecovery
// bring the work into a real window. The checks then read the canvas, the dock and the message.
class TestHistoryRecovery final : public MainWindowSuite
{
    Q_OBJECT

private:
    std::unique_ptr<QTemporaryDir> m_data;
    QString folder() const { return m_data->path() + QStringLiteral("/recovery"); }

    QListWidget *historyList() const
    {
        // Looked up afresh on each call, so no pointer to the list outlives the window of one
        // test.
        return child<QDockWidget>(*m_window, "HistoryDock")->findChild<QListWidget *>();
    }

    // Offers what the dead program left, answers Recover, and opens the window on it.
    bool recoverInWindow(CrashRecovery &recovery)
    {
        // Set up before offerOrphans(), because the dialog is answered from inside that call.
        ModalHandler dialog("RecoveryDialog", [](QWidget *modal) {
            QTest::mouseClick(child<QPushButton>(*modal, "recoverButton"), Qt::LeftButton);
        });
        recovery.offerOrphans();
        // Without a dialog there was nothing to recover, so the helper fails here. The window has
        // to exist before attach() can take it.
        if (!dialog.handled() || !showWindow())
            return false;
        recovery.attach(m_window.get(), 60);
        return activate(m_window.get());
    }

    void press(Qt::Key key, Qt::KeyboardModifiers modifiers)
    {
        // Keys go to the window and not to the command manager, so the shortcuts are tested along
        // with the undo itself.
        QTest::keyClick(m_window.get(), key, modifiers);
    }

private slots:
    void initTestCase() { QVERIFY(redirectSettings()); }

    void init()
    {
        m_data = std::make_unique<QTemporaryDir>();
        QVERIFY(m_data->isValid());
        // QTemporaryDir creates only its own root; the recovery folder below it must exist before
        // a Session writes there.
        QDir().mkpath(folder());
    }

    void cleanup()
    {
        // A test that stops before the window opens leaves m_window null. Otherwise the document
        // may still be modified, and the mark is cleared before the window is destroyed.
        if (m_window)
            m_window->canvas()->document().setModified(false);
        m_window.reset();
        m_data.reset();
    }

    void recoverBringsBackEveryStep()
    {
        QUELLORA_REQUIRE_CANVAS_DISPLAY();
        QStringList names;
        QList<QImage> start, crash;
        {
            Session dead(folder(), QStringLiteral("dead"));
            start = picture(dead.document);
            // Neighbouring strokes overlap by 5 by 5 pixels: the first covers x 0 to 29, the
            // second starts at x 25, y 15. Steps undone or redone in the wrong order would
            // therefore change the picture.
            for (int i = 0; i < 5; ++i)
                dead.stroke(QRect(i * 25, i * 15, 30, 20), QColor(40 * i, 200 - 30 * i, 90));
            dead.layers.addLayer();
            // The band covers y 40 to 59 and so crosses the third and fourth strokes, which gives
            // the merge below real pixels to combine.
            dead.stroke(QRect(0, 40, 150, 20), QColor(0, 0, 0));
            dead.layers.mergeActiveLayerDown();
            QVERIFY(dead.autosave());
            names = dead.history.undoHistory();
            crash = picture(dead.document);
        }
        QVERIFY(writeStaleLock(folder() + QStringLiteral("/dead.lock")));
        CrashRecovery recovery(folder());
        QVERIFY(recoverInWindow(recovery));

        QCOMPARE(currentMessage(*m_window), QStringLiteral("Recovered Untitled"));
        // Five strokes, the added layer, the stroke on it and the merge make eight steps.
        QCOMPARE(names.size(), 8);
        QCOMPARE(historyList()->count(), names.size());
        for (int i = 0; i < names.size(); ++i)
            QCOMPARE(historyList()->item(i)->text(), names[i]);
        QCOMPARE(picture(canvas()->document()), crash);
        QVERIFY(canvas()->document().isModified());
        // The old journal is gone with its copy; this program journals the history itself.
        QVERIFY(!QFileInfo::exists(folder() + QStringLiteral("/dead.qlj")));
        // The journal's size means something only after its pending writes are done.
        recovery.journal()->waitForWrites();
        QVERIFY(QFileInfo(recovery.journal()->path()).size() > 0);

        for (int i = 0; i < names.size(); ++i)
            press(Qt::Key_Z, Qt::ControlModifier);
        QVERIFY(!canvas()->commandManager()->canUndo());
        QCOMPARE(picture(canvas()->document()), start);
        // Undoing every step must also clear the modified mark, not just restore the pixels.
        QVERIFY(!canvas()->document().isModified());
        // The dock lists only steps that can still be undone, so it is empty here although all
        // eight can be redone.
        QCOMPARE(historyList()->count(), 0);
        for (int i = 0; i < names.size(); ++i)
            press(Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
        QVERIFY(!canvas()->commandManager()->canRedo());
        QCOMPARE(picture(canvas()->document()), crash);
        QCOMPARE(historyList()->count(), names.size());
    }

    // A recovered step that moved the selection with the pixels puts the selection back on
    // the canvas when Undo and Redo walk over it.
    void recoveredSelectionStepMovesTheSelection()
    {
        QUELLORA_REQUIRE_CANVAS_DISPLAY();
        // The second outline is a tilted four-sided shape whose bounds are exactly the 20 by 20
        // rectangle beside it. An outline rebuilt from the rectangle alone would fail the
        // comparison.
        const SelectionChange change { QRect(1, 2, 30, 40), QPolygonF(QRectF(1, 2, 30, 40)),
            QRect(5, 6, 20, 20),
            QPolygonF({ QPointF(5, 6), QPointF(25, 8), QPointF(24, 26), QPointF(6, 25) }) };
        {
            Session dead(folder(), QStringLiteral("dead"));
            // Taken before the fill; later, both states of the command would hold the same pixels.
            const DocumentState before = dead.document.snapshot();
            dead.document.activeImage()->fill(qRgba(0, 0, 90, 90));
            auto edit = std::make_unique<DocumentEditCommand>(
                std::make_unique<DocumentSnapshotCommand>(QStringLiteral("Transform Selection"),
                    &dead.document, before, dead.document.snapshot()),
                [] {}, [] {});
            // Must come before execute(), which takes ownership and leaves edit null.
            edit->setSelectionChange(change);
            QVERIFY(dead.history.execute(std::move(edit)));
            QVERIFY(dead.autosave());
        }
        QVERIFY(writeStaleLock(folder() + QStringLiteral("/dead.lock")));
        CrashRecovery recovery(folder());
        QVERIFY(recoverInWindow(recovery));
        QCOMPARE(historyList()->count(), 1);

        press(Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(canvas()->selectionRect(), change.beforeRect);
        QCOMPARE(canvas()->selectionOutline(), change.beforeOutline);
        press(Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
        QCOMPARE(canvas()->selectionRect(), change.afterRect);
        QCOMPARE(canvas()->selectionOutline(), change.afterOutline);
    }

    void untrustedJournalIsSetAside_data()
    {
        QTest::addColumn<QString>("damage");
        QTest::addColumn<QString>("reason");
        // A cut tail is expected to be reported as a mismatch with the copy, while a flipped bit
        // counts as damage.
        QTest::newRow("truncated") << "truncated"
                                   << "the history does not belong to this copy";
        QTest::newRow("bit flipped") << "flipped"
                                     << "the history is damaged";
        QTest::newRow("wrong document") << "other"
                                        << "the history does not belong to this copy";
        QTest::newRow("oversize") << "oversize"
                                  << "the history is damaged";
        QTest::newRow("hostile") << "hostile"
                                 << "the history is damaged";
    }

    void untrustedJournalIsSetAside()
    {
        QUELLORA_REQUIRE_CANVAS_DISPLAY();
        QFETCH(QString, damage);
        QFETCH(QString, reason);
        QList<QImage> crash;
        QString journalPath;
        {
            Session dead(folder(), QStringLiteral("dead"));
            dead.stroke(QRect(10, 10, 50, 50), Qt::red);
            dead.layers.addLayer();
            dead.stroke(QRect(40, 30, 50, 50), Qt::blue);
            QVERIFY(dead.autosave());
            crash = picture(dead.document);
            journalPath = dead.journalPath();
        }
        QByteArray bytes = readAll(journalPath);
        if (damage == QLatin1String("truncated")) {
            bytes.chop(3);
        } else if (damage == QLatin1String("flipped")) {
            // Changes the lowest bit of the middle byte, for example 0x40 to 0x41, and keeps the
            // file's length.
            bytes[bytes.size() / 2] = char(bytes[bytes.size() / 2] ^ 0x01);
        } else if (damage == QLatin1String("other")) {
            // This journal is sound in itself, but it records one stroke where the copy has three
            // steps.
            Session other(folder(), QStringLiteral("other"));
            other.stroke(QRect(10, 10, 50, 50), Qt::red);
            QVERIFY(other.autosave());
            bytes = readAll(other.journalPath());
            // The second session's files must go once its bytes are read, so that only one copy is
            // left to offer.
            QVERIFY(QFile::remove(other.info.copyPath));
            QVERIFY(QFile::remove(other.info.infoPath));
            QVERIFY(QFile::remove(other.journalPath()));
        } else if (damage == QLatin1String("oversize")) {
            // Appends twelve bytes after the intact records: 2 to the power of 62 as a 64-bit
            // number, then a 32-bit zero, with nothing following. The byte order is set because
            // QDataStream defaults to big-endian.
            QDataStream out(&bytes, QIODevice::Append);
            out.setByteOrder(QDataStream::LittleEndian);
            out << (quint64(1) << 62) << quint32(0);
        } else if (damage == QLatin1String("hostile")) {
            // Well-framed undos past the first step, as a forged file would have them.
            bytes += HistoryJournalFormat::frame(HistoryJournalFormat::RecordKind::Undo, {});
            // With the line above this makes four undos against three recorded steps, so the
            // fourth has nothing left to undo.
            bytes += HistoryJournalFormat::frame(HistoryJournalFormat::RecordKind::Undo, {});
            bytes += HistoryJournalFormat::frame(HistoryJournalFormat::RecordKind::Undo, {});
            bytes += HistoryJournalFormat::frame(HistoryJournalFormat::RecordKind::Undo, {});
        }
        QVERIFY(writeAll(journalPath, bytes));
        QVERIFY(writeStaleLock(folder() + QStringLiteral("/dead.lock")));

        CrashRecovery recovery(folder());
        QVERIFY(recoverInWindow(recovery));
        // The picture comes from the copy, so it must match whatever was done to the journal.
        QCOMPARE(picture(canvas()->document()), crash);
        QVERIFY(canvas()->document().isModified());
        // A refused journal must leave no part of its history behind, neither to undo nor to redo.
        QVERIFY(!canvas()->commandManager()->canUndo());
        QVERIFY(!canvas()->commandManager()->canRedo());
        QCOMPARE(historyList()->count(), 0);
        QCOMPARE(currentMessage(*m_window),
            QStringLiteral("Recovered Untitled without its undo history: %1").arg(reason));
        QVERIFY(!QFileInfo::exists(journalPath));
    }
};

QTEST_MAIN(TestHistoryRecovery)
#include "tst_historyrecovery.moc"
