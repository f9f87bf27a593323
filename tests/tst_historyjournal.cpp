// The undo history's journal beside the recovery copy: written as the history moves, read
// back against the copy, and refused whole whenever it cannot be trusted.

#include "HistoryJournalTestSupport.h"
#include "document/MemoryProbe.h"
#include "io/HistoryJournalReader.h"
#include "io/ProjectSerializer.h"
#include "io/RecoveryStore.h"

#include <QDataStream>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

using HistoryJournalReader::Outcome;

// The copy loaded the way Recover loads it, and the journal read against it.
struct Recovered
{
    // Declared before the history, which is given a pointer to it; members are destroyed in
    // reverse order, so the history goes first.
    CanvasDocument document;
    CommandManager history;
    // Kept after load() so that a test can restore the same steps again with a selection callback
    // of its own.
    RecoveredHistory steps;
    Outcome outcome = Outcome::Empty;
    QString error;

    // False means only that the copy itself could not be loaded. A refused journal still returns
    // true, and the outcome and error tell what happened.
    bool load(const QString &copyPath, const QString &journalPath)
    {
        if (!ProjectSerializer::load(document, copyPath))
            return false;
        // Recovered work is unsaved work. The flag is set before the snapshot below, so the state
        // handed to the reader carries it.
        document.setModified(true);
        history.setDocument(&document);
        // Reading fills the list of steps without being given the history; restore() alone puts
        // them there. A journal that is refused therefore leaves the history empty.
        outcome = HistoryJournalReader::read(
            journalPath, copyPath, document.snapshot(), &steps, &error);
        if (outcome == Outcome::Restored)
            HistoryJournalReader::restore(history, document, steps, {});
        return true;
    }
};

// A record with a good checksum around whatever body it is given.
QByteArray forged(HistoryJournalFormat::RecordKind kind, const QByteArray &body)
{
    return HistoryJournalFormat::frame(kind, body);
}

// Builds the bytes of a hand-made record. Version and byte order are set before anything is
// written, because QDataStream would otherwise use its latest version and big-endian order.
QByteArray little(const std::function<void(QDataStream &)> &fill)
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out.setVersion(QDataStream::Qt_6_0);
    out.setByteOrder(QDataStream::LittleEndian);
    fill(out);
    return bytes;
}

} // namespace

class TestHistoryJournal final : public QObject
{
    Q_OBJECT

private:
    // Qt Test calls init() before each test function and each data row, so every run gets a new
    // folder, and the old one is deleted with its files when the pointer is replaced.
    std::unique_ptr<QTemporaryDir> m_dir;
    QString folder() const { return m_dir->path(); }

private slots:
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
    }

    // Strokes, a layer added, one merged: the copy comes back with every step, undo walks to
    // the start pixel for pixel and redo back to the copy.
    void stepsComeBackWithTheCopy()
    {
        Session session(folder());
        const QList<QImage> start = picture(session.document);
        session.stroke(QRect(10, 10, 30, 20), QColor(200, 20, 20));
        session.stroke(QRect(70, 5, 64, 64), QColor(20, 200, 20));
        session.layers.addLayer();
        session.stroke(QRect(0, 50, 150, 10), QColor(20, 20, 200));
        session.layers.mergeActiveLayerDown();
        session.stroke(QRect(100, 80, 5, 5), QColor(0, 0, 0));
        QVERIFY(session.autosave());
        const QList<QImage> crash = picture(session.document);
        const QStringList names = session.history.undoHistory();
        // Four strokes, one added layer and one merge make six.
        QCOMPARE(names.size(), 6);

        Recovered recovered;
        QVERIFY(recovered.load(session.info.copyPath, session.journalPath()));
        QCOMPARE(recovered.outcome, Outcome::Restored);
        QCOMPARE(recovered.history.undoHistory(), names);
        // Compared before the first undo: restoring the steps must not disturb the picture that
        // came from the copy.
        QCOMPARE(picture(recovered.document), crash);
        while (recovered.history.canUndo())
            recovered.history.undo();
        QCOMPARE(picture(recovered.document), start);
        // The session began from a document that matched its file.
        QVERIFY(!recovered.document.isModified());
        while (recovered.history.canRedo())
            recovered.history.redo();
        QCOMPARE(picture(recovered.document), crash);
        QVERIFY(recovered.document.isModified());
    }

    // Undo moves the position, a new edit drops the redo branch, the budget drops the
    // oldest, a save moves the clean position: the recovered history is the live one.
    void positionsBranchesDropsAndCleanFollowTheHistory()
    {
        Session session(folder());
        // The file starts here: everything after reaches it record by record.
        QVERIFY(session.autosave());
        for (int i = 0; i < 4; ++i)
            session.stroke(QRect(i * 30, 0, 20, 20), QColor(10 * i, 100, 100));
        session.history.undo();
        session.history.undo();
        session.stroke(QRect(5, 60, 30, 30), Qt::magenta); // drops two steps to redo
        // Two of the four strokes were undone and magenta made a third step, so the clean position
        // is at three steps. Cyan becomes the fourth, and undoing it returns to the clean position
        // with one step to redo.
        session.history.setClean();
        session.stroke(QRect(50, 60, 30, 30), Qt::cyan);
        session.history.undo(); // back at the saved state, one step to redo
        // Undo back to the clean position clears the flag, so it is set by hand before the copy is
        // taken.
        session.document.setModified(true);
        QVERIFY(session.autosave());
        const QList<QImage> atCopy = picture(session.document);
        // This redo happens after the copy. Whatever it adds to the journal must not move the
        // recovered position, which belongs to the picture in the copy.
        session.history.redo();
        const QList<QImage> tip = picture(session.document);

        Recovered recovered;
        QVERIFY(recovered.load(session.info.copyPath, session.journalPath()));
        QCOMPARE(recovered.outcome, Outcome::Restored);
        // The live list has four names again after the redo, while the recovered history stands at
        // three.
        QCOMPARE(recovered.history.undoHistory(), session.history.undoHistory().mid(0, 3));
        QCOMPARE(picture(recovered.document), atCopy);
        QVERIFY(recovered.history.canRedo());
        recovered.history.redo();
        QCOMPARE(picture(recovered.document), tip);
        QVERIFY(!recovered.history.canRedo());
        recovered.history.undo();
        // The saved state, as it was before the crash.
        QVERIFY(!recovered.document.isModified());

        // Steps the memory budget drops leave the journal too.
        qputenv("QUELLORA_HISTORY_BUDGET_MB", "1");
        // The variable is needed only while the session is built, which is when its history takes
        // its budget, and is removed straight after so that the recovered history gets the
        // default.
        Session small(folder(), QStringLiteral("small"));
        qunsetenv("QUELLORA_HISTORY_BUDGET_MB");
        const QSize big(150, 100);
        QVERIFY(small.autosave());
        for (int i = 0; i < 40; ++i) {
            small.stroke(QRect(QPoint(0, 0), big), QColor(i * 5, 0, 0));
            small.layers.addLayer();
        }
        // Forty rounds of a stroke and a new layer make 80 steps. Fewer must be left, or nothing
        // was dropped and the comparison below would prove nothing.
        QVERIFY(small.history.undoHistory().size() < 80);
        QVERIFY(small.autosave());
        Recovered fewer;
        QVERIFY(fewer.load(small.info.copyPath, small.journalPath()));
        QCOMPARE(fewer.outcome, Outcome::Restored);
        QCOMPARE(fewer.history.undoHistory(), small.history.undoHistory());
    }

    // Killed while a step was being appended after the copy: the history ends at the last
    // whole record, a prefix of the real one.
    void journalCutShortEndsAtItsLastWholeStep()
    {
        Session session(folder());
        session.stroke(QRect(0, 0, 40, 40), Qt::red);
        session.stroke(QRect(40, 0, 40, 40), Qt::green);
        QVERIFY(session.autosave());
        const qint64 atCopy = QFileInfo(session.journalPath()).size();
        session.history.undo();
        session.stroke(QRect(80, 0, 40, 40), Qt::blue);
        // Records are written in the background, so without this wait the file could be read
        // before the last one is in it.
        session.journal->waitForWrites();
        const QByteArray whole = readAll(session.journalPath());
        QVERIFY(whole.size() > atCopy + 20);

        // Steps back through the bytes added after the copy in at most seven cuts. With 70 such
        // bytes the stride is 11, and the cuts leave 69, 58, 47, 36, 25, 14 and 3 of them. The
        // first cut takes a single byte, so the last record is always broken.
        for (qint64 cut = whole.size() - 1; cut >= atCopy; cut -= (whole.size() - atCopy) / 7 + 1) {
            QVERIFY(writeAll(session.journalPath(), whole.left(cut)));
            Recovered recovered;
            QVERIFY(recovered.load(session.info.copyPath, session.journalPath()));
            QCOMPARE(recovered.outcome, Outcome::Restored);
            // Two at every cut: the copy was made with both strokes in place, and the undo
            // recorded after it does not change which step its picture belongs to.
            QCOMPARE(recovered.history.undoHistory().size(), 2);
        }
    }

    void refusals_data()
    {
        // The first column picks the branch in refusals() that spoils the file, the second is a
        // piece of text the error must contain. A key without a branch would leave the journal
        // intact, and the row would fail for not being refused.
        QTest::addColumn<QString>("damage");
        QTest::addColumn<QString>("message");
        QTest::newRow("cut before the copy was noted") << "truncated"
                                                       << "does not belong";
        QTest::newRow("bit flipped in a step") << "flipped"
                                               << "damaged";
        QTest::newRow("bit flipped in the copy's record") << "flipped-copy"
                                                          << "damaged";
        QTest::newRow("another document's journal") << "other"
                                                    << "does not belong";
        QTest::newRow("another size") << "size"
                                      << "does not belong";
        QTest::newRow("record of forged length") << "oversize"
                                                 << "damaged";
        QTest::newRow("step bigger than memory") << "hugestep"
                                                 << "larger than the memory";
        QTest::newRow("forged tiles") << "tiles"
                                      << "damaged";
        QTest::newRow("forged layer count") << "layers"
                                            << "larger than the memory";
        QTest::newRow("not a journal") << "garbage"
                                       << "not a history journal";
        QTest::newRow("step that does not apply") << "apply"
                                                  << "does not apply";
    }

    // Whatever is wrong, the copy's picture stands, the history is empty and one reason says
    // why.
    void refusals()
    {
        QFETCH(QString, damage);
        QFETCH(QString, message);
        Session session(folder());
        session.stroke(QRect(0, 0, 70, 70), Qt::red);
        session.layers.addLayer();
        session.stroke(QRect(60, 20, 70, 70), Qt::green);
        QVERIFY(session.autosave());
        const QList<QImage> crash = picture(session.document);
        QByteArray bytes = readAll(session.journalPath());
        // The length is given explicitly, so exactly eight bytes are taken and no terminator is
        // needed.
        const QByteArray signature(HistoryJournalFormat::kSignature, 8);
        // Serves as the valid opening of the forged files, and its length tells where the records
        // after the real one begin.
        const QByteArray start = forged(HistoryJournalFormat::RecordKind::Start,
            HistoryJournalFormat::startBody(QSize(150, 100), 1000));
        using Kind = HistoryJournalFormat::RecordKind;

        if (damage == QLatin1String("truncated")) {
            bytes.chop(5); // into the record that names the copy
        } else if (damage == QLatin1String("flipped")) {
            // Flipping one bit with XOR is certain to change the byte, whatever it holds; 0x41,
            // for instance, becomes 0x51.
            bytes[bytes.size() / 2] = char(bytes[bytes.size() / 2] ^ 0x10);
        } else if (damage == QLatin1String("flipped-copy")) {
            bytes[bytes.size() - 12] = char(bytes[bytes.size() - 12] ^ 0x01); // its time
        } else if (damage == QLatin1String("other")) {
            // This journal is whole in itself and lies in the same folder. What is wrong with it
            // is that it was written for a different copy.
            Session other(folder(), QStringLiteral("other"));
            other.stroke(QRect(0, 0, 70, 70), Qt::red);
            QVERIFY(other.autosave());
            bytes = readAll(other.journalPath());
        } else if (damage == QLatin1String("size")) {
            // Only the width differs, 151 in place of 150, and the new record has a good checksum.
            // The remaining records follow unchanged from behind the old start record.
            bytes = signature
                + forged(Kind::Start, HistoryJournalFormat::startBody(QSize(151, 100), 1000))
                + bytes.mid(8 + start.size());
        } else if (damage == QLatin1String("oversize")) {
            bytes += little([](QDataStream &out) { out << quint64(1) << 60 << quint32(0); });
        } else if (damage == QLatin1String("hugestep")) {
            // The last field is the payload's length, here 2 to the power of 60 bytes with no
            // payload behind it. The reader has to refuse the claim itself, before it tries to
            // make room for it.
            const QByteArray body = little([](QDataStream &out) {
                out << quint64(7777) << true << quint8(0) << (quint64(1) << 60);
            });
            bytes = signature + start + forged(Kind::Push, body);
            // Names the same step, 7777, and the identity of the real copy, so the journal does
            // belong to it and the forged step is the only reason left to refuse.
            bytes += forged(Kind::Copy,
                HistoryJournalFormat::copyBody(
                    7777, HistoryJournalFormat::identityOf(session.info.copyPath)));
        } else if (damage == QLatin1String("tiles") || damage == QLatin1String("layers")) {
            // A well-framed step whose delta names a tile far outside the canvas, or more
            // layers than memory could hold.
            const bool manyLayers = damage == QLatin1String("layers");
            const int layerCount = manyLayers ? 4000 : 1;
            const QByteArray payload = little([&](QDataStream &out) {
                out << QStringLiteral("Brush Stroke");
                for (int delta = 0; delta < (manyLayers ? 2 : 1); ++delta) {
                    // The fields follow the order the reader expects, and the size is the canvas's
                    // own. A slip here could still end in a refusal, but for another reason than
                    // the one the row is about.
                    out << qint32(150) << qint32(100) << qint32(300) << quint32(0) << false
                        << QStringLiteral("sRGB") << qint32(8) << qint32(0) << QString() << true;
                    out << quint32(layerCount);
                    for (int i = 0; i < layerCount; ++i) {
                        out << QStringLiteral("id%1").arg(i) << QStringLiteral("n") << true << false
                            << false << 1.0 << QStringLiteral("Normal");
                        out << false << false << qint32(-1) << qint32(150) << qint32(100)
                            << qint32(QImage::Format_ARGB32_Premultiplied);
                        out << qint32(0) << qint32(0) << qint32(0) << qint32(0) << quint32(0)
                            << QByteArray();
                        // The single tile is placed at 64000 in a layer 150 wide. Nothing more is
                        // needed after it, since the reader should stop there.
                        if (manyLayers)
                            out << quint32(0);
                        else
                            out << quint32(1) << qint32(64000) << qint32(0) << true << quint32(0);
                    }
                }
                if (manyLayers)
                    out << quint32(0) << false;
            });
            if (manyLayers) {
                // 4000 layers of 150x100 pixels at four bytes each come to 240,000,000 bytes, well
                // over the 64 MiB given here, though many machines could hold that. The facts are
                // static because a pointer to them stays in use after this block ends.
                static const MemoryProbe::Facts small { 0, qint64(64) << 20, 0, 0, 0, 0 };
                MemoryProbe::setFactsForTesting(&small);
            }
            // Here the stated length is true, so only the content of the payload is at fault.
            // writeRawData() adds no length of its own, which streaming the QByteArray would.
            const QByteArray body = little([&](QDataStream &out) {
                out << quint64(7777) << true << quint8(0) << quint64(payload.size());
                out.writeRawData(payload.constData(), payload.size());
            });
            bytes = signature + start + forged(Kind::Push, body);
            bytes += forged(Kind::Copy,
                HistoryJournalFormat::copyBody(
                    7777, HistoryJournalFormat::identityOf(session.info.copyPath)));
        } else if (damage == QLatin1String("garbage")) {
            bytes = QByteArray("{\"version\": 1, \"layers\": []}");
        } else if (damage == QLatin1String("apply")) {
            // A copy with a layer fewer in place of the real one, noted in the journal as
            // the state the steps lead to.
            CanvasDocument loaded;
            QVERIFY(ProjectSerializer::load(loaded, session.info.copyPath));
            DocumentState state = loaded.snapshot();
            state.layers.removeLast();
            // Index 0 is valid in whatever remains after a layer is removed; the old index might
            // have pointed at the removed one.
            state.activeLayerIndex = 0;
            RecoveryCopyInfo replaced;
            replaced.copyPath = folder() + QStringLiteral("/replaced.qlr");
            replaced.infoPath = folder() + QStringLiteral("/replaced.json");
            QVERIFY(RecoveryStore::writeCopy(state, replaced));
            // The identity is taken under the temporary name. It has to survive the rename below,
            // or the journal would be refused as not belonging to the copy instead of as not
            // applying.
            bytes += forged(Kind::Copy,
                HistoryJournalFormat::copyBody(
                    3, HistoryJournalFormat::identityOf(replaced.copyPath)));
            // QFile::rename() does not overwrite an existing file, so the real copy is removed
            // first.
            QVERIFY(QFile::remove(session.info.copyPath));
            QVERIFY(QFile::rename(replaced.copyPath, session.info.copyPath));
        }
        QVERIFY(writeAll(session.journalPath(), bytes));

        Recovered recovered;
        const bool loaded = recovered.load(session.info.copyPath, session.journalPath());
        // Put back before any check: a failing QVERIFY leaves the function at once, and the small
        // memory would then stay in force for the tests that follow.
        MemoryProbe::setFactsForTesting(nullptr);
        // A spoiled journal must not stop the copy itself from loading.
        QVERIFY(loaded);
        QCOMPARE(recovered.outcome, Outcome::Refused);
        QVERIFY2(recovered.error.contains(message), qPrintable(recovered.error));
        QVERIFY(!recovered.history.canUndo());
        QVERIFY(!recovered.history.canRedo());
        // The "apply" case put another copy in place of the real one, so its picture rightly
        // differs.
        if (damage != QLatin1String("apply"))
            QCOMPARE(picture(recovered.document), crash);
    }

    // A step that moved the selection with the pixels puts the selection back on undo and
    // redo after recovery too.
    void selectionStepsKeepTheirSelection()
    {
        Session session(folder());
        const DocumentState before = session.document.snapshot();
        session.document.activeImage()->fill(qRgba(0, 0, 90, 90));
        // The outline after the step is a slanted quadrilateral, so it cannot be rebuilt from its
        // rectangle. It comes back right only if the points themselves were stored.
        const SelectionChange change { QRect(1, 2, 30, 40), QPolygonF(QRectF(1, 2, 30, 40)),
            QRect(5, 6, 20, 20),
            QPolygonF({ QPointF(5, 6), QPointF(25, 8), QPointF(24, 26), QPointF(6, 25) }) };
        auto edit = std::make_unique<DocumentEditCommand>(
            std::make_unique<DocumentSnapshotCommand>(QStringLiteral("Transform Selection"),
                &session.document, before, session.document.snapshot()),
            [] {}, [] {});
        // Attached before execute(), which takes over the command.
        edit->setSelectionChange(change);
        QVERIFY(session.history.execute(std::move(edit)));
        QVERIFY(session.autosave());

        Recovered recovered;
        QVERIFY(recovered.load(session.info.copyPath, session.journalPath()));
        QCOMPARE(recovered.outcome, Outcome::Restored);
        QRect rect;
        QPolygonF outline;
        // load() restored the steps with an empty callback. The history is cleared and the copy
        // loaded afresh, so the same steps can be restored with a callback that records what it is
        // given.
        recovered.history.clear();
        QVERIFY(ProjectSerializer::load(recovered.document, session.info.copyPath));
        recovered.history.setDocument(&recovered.document);
        HistoryJournalReader::restore(recovered.history, recovered.document, recovered.steps,
            [&](const QRect &r, const QPolygonF &o) {
                rect = r;
                outline = o;
            });
        recovered.history.undo();
        QCOMPARE(rect, change.beforeRect);
        QCOMPARE(outline, change.beforeOutline);
        recovered.history.redo();
        QCOMPARE(rect, change.afterRect);
        QCOMPARE(outline, change.afterOutline);
    }

    // Undone branches do not pile up: the file is rewritten with the live steps alone, and
    // reads back as before.
    void fileFollowsTheLiveHistory()
    {
        Session session(folder());
        QVERIFY(session.autosave());
        session.stroke(QRect(0, 0, 150, 100), Qt::red);
        // Each new stroke drops the one just undone, so the twelve rounds leave dead steps in the
        // file. Of the 14 strokes in this test only two stay live: red to undo and blue to redo.
        for (int i = 0; i < 12; ++i) {
            session.stroke(QRect(0, 0, 150, 100), QColor(i * 20, 90, 10));
            session.history.undo();
        }
        session.stroke(QRect(10, 10, 20, 20), Qt::blue);
        session.history.undo();
        session.journal->waitForWrites();
        // Nothing has been rewritten so far, so the rewrite checked below comes from the slack set
        // to 0 and the autosave after it.
        QCOMPARE(session.journal->compactions(), 0);
        // Rewritten right after the record of the copy, which the new file must keep.
        session.journal->setCompactionSlack(0);
        QVERIFY(session.autosave());
        const qint64 appended = session.journal->bytesWritten();
        const qint64 size = QFileInfo(session.journalPath()).size();
        QVERIFY(session.journal->compactions() > 0);
        // The rewritten file must be less than a third of all the bytes written so far; merely
        // appending could not achieve that.
        QVERIFY2(
            size * 3 < appended, qPrintable(QStringLiteral("%1 of %2").arg(size).arg(appended)));

        Recovered recovered;
        QVERIFY(recovered.load(session.info.copyPath, session.journalPath()));
        QCOMPARE(recovered.outcome, Outcome::Restored);
        QCOMPARE(recovered.history.undoHistory(), session.history.undoHistory());
        QVERIFY(recovered.history.canRedo());
        recovered.history.redo();
        // The live session is redone too, both for the comparison and so that the next stroke is
        // added after blue instead of dropping it.
        session.history.redo();
        QCOMPARE(picture(recovered.document), picture(session.document));
        // Appending goes on in the new file.
        session.stroke(QRect(60, 60, 20, 20), Qt::green);
        QVERIFY(session.autosave());
        Recovered later;
        QVERIFY(later.load(session.info.copyPath, session.journalPath()));
        QCOMPARE(later.history.undoHistory(), session.history.undoHistory());
        QCOMPARE(picture(later.document), picture(session.document));
    }

    // Saved work leaves no journal behind, and a journal with nothing to redo or undo says
    // nothing at all.
    void journalGoesWithTheCopy()
    {
        Session session(folder());
        session.stroke(QRect(0, 0, 10, 10), Qt::red);
        QVERIFY(session.autosave());
        QVERIFY(QFileInfo::exists(session.journalPath()));
        // 0x0077 covers Qt's permission bits for the group and for others; none may be set, so the
        // journal is open to its owner alone.
        QCOMPARE(QFile::permissions(session.journalPath()) & 0x0077, QFileDevice::Permissions());
        session.journal->removeFile();
        // The removal is carried out with the background writes, so the file may still be there
        // until they are done.
        session.journal->waitForWrites();
        QVERIFY(!QFileInfo::exists(session.journalPath()));
        // Steps made while there is no copy are in the next journal all the same.
        session.stroke(QRect(20, 0, 10, 10), Qt::green);
        QVERIFY(!QFileInfo::exists(session.journalPath()));
        QVERIFY(session.autosave());
        Recovered recovered;
        QVERIFY(recovered.load(session.info.copyPath, session.journalPath()));
        QCOMPARE(recovered.outcome, Outcome::Restored);
        // The red stroke was in the deleted file and the green one was made without any file. Both
        // are back, so the new journal takes in the whole live history and not just what came
        // after the removal.
        QCOMPARE(recovered.history.undoHistory().size(), 2);
    }
};

QTEST_GUILESS_MAIN(TestHistoryJournal)
#include "tst_historyjournal.moc"
