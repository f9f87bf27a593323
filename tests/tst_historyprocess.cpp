// The built program, painted on with real input through the X server and killed with
// SIGKILL: the next start's Recover brings back its undo history step for step, and a kill
// in the middle of writing the journal never leaves a step that is not the real one.

#include "commands/CommandManager.h"
#include "io/HistoryJournal.h"
#include "io/HistoryJournalReader.h"
#include "io/ProjectSerializer.h"

#include "ProgramDriving.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <functional>
#include <memory>

namespace {

using programdriving::kHubTitle;
using programdriving::kMainTitle;
using programdriving::kRecoveryTitle;
using programdriving::Program;
using programdriving::waitFor;
using programdriving::xdotool;

// A stroke across the canvas, `offset` pixels lower for each new one.
bool paint(Program &program, int offset)
{
    return program.stroke(QPoint(380, 300 + offset), QPoint(30, 6));
}

QList<QImage> pictureOf(const CanvasDocument &document)
{
    QList<QImage> images;
    for (const Layer &layer : document.layers())
        images.append(layer.image.convertToFormat(QImage::Format_ARGB32));
    return images;
}

// The start of a new document: one opaque ground, every other layer empty.
bool isBlankDocument(const QList<QImage> &layers)
{
    if (layers.isEmpty())
        return false;
    for (int i = 0; i < layers.size(); ++i) {
        const QImage &image = layers[i];
        const QRgb first = image.pixel(0, 0);
        if (i > 0 && qAlpha(first) != 0)
            return false;
        for (int y = 0; y < image.height(); ++y) {
            const auto *line = reinterpret_cast<const QRgb *>(image.constScanLine(y));
            for (int x = 0; x < image.width(); ++x) {
                if (line[x] != first)
                    return false;
            }
        }
    }
    return true;
}

// A journal and its copy as the folder holds them, read as the next start would read them.
struct Left
{
    CanvasDocument document;
    CommandManager history;
    HistoryJournalReader::Outcome outcome = HistoryJournalReader::Outcome::Empty;
    QStringList names;
    int position = 0;
    QString error;

    bool read(const QString &folder)
    {
        const QStringList copies = QDir(folder).entryList({ QStringLiteral("*.qlr") }, QDir::Files);
        if (copies.size() != 1)
            return false;
        const QString copyPath = QDir(folder).filePath(copies.constFirst());
        if (!ProjectSerializer::load(document, copyPath))
            return false;
        document.setModified(true);
        history.setDocument(&document);
        RecoveredHistory steps;
        outcome = HistoryJournalReader::read(
            HistoryJournal::pathBeside(copyPath), copyPath, document.snapshot(), &steps, &error);
        for (const auto &step : steps.steps)
            names.append(step->name);
        position = steps.position;
        if (outcome == HistoryJournalReader::Outcome::Restored)
            HistoryJournalReader::restore(history, document, steps, {});
        return true;
    }
};

} // namespace

class TestHistoryProcess final : public QObject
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
        return QDir(folder()).entryList({ QStringLiteral("*.qlr") }, QDir::Files);
    }

    // Until the folder holds a copy and a journal that give back exactly these many steps,
    // the copy at the last of them: the autosave after the last step is complete.
    bool waitForJournal(int steps, Left *left = nullptr, int position = -1)
    {
        return waitFor([&] {
            Left now;
            if (!now.read(folder()) || now.outcome != HistoryJournalReader::Outcome::Restored
                || now.names.size() != steps || now.position != (position < 0 ? steps : position))
                return false;
            if (left) {
                left->names = now.names;
                left->position = now.position;
            }
            return true;
        });
    }

    QList<QImage> copyPicture() const
    {
        CanvasDocument document;
        const QStringList left = copies();
        if (left.size() != 1
            || !ProjectSerializer::load(document, QDir(folder()).filePath(left[0])))
            return {};
        return pictureOf(document);
    }

private slots:
    void initTestCase()
    {
        if (xdotool().isEmpty())
            QSKIP("xdotool is needed to drive the program with real input");
        if (qEnvironmentVariableIsEmpty("DISPLAY"))
            QSKIP("The program needs an X display");
        m_home = std::make_unique<QTemporaryDir>();
        QVERIFY(m_home->isValid());
    }

    void killedProgramRecoversItsHistory()
    {
        QList<QImage> afterFirst, crash;
        Left real;
        {
            Program first(m_home->path());
            QVERIFY(!first.window(kHubTitle).isEmpty());
            first.key(QStringLiteral("Return"));
            QVERIFY(paint(first, 0));
            QVERIFY(waitForJournal(1));
            afterFirst = copyPicture();
            for (int i = 1; i < 4; ++i)
                QVERIFY(paint(first, i * 45));
            first.key(QStringLiteral("ctrl+shift+n"));
            QVERIFY(paint(first, 200));
            // Merge Down through the Layer menu, the way the keyboard reaches it, once the
            // program has taken every step before it. On a loaded machine a popup counted
            // beside the window can come and go, so a menu not seen is closed and asked for again.
            QVERIFY(waitForJournal(6));
            bool menuShown = false;
            for (int attempt = 0; attempt < 3 && !menuShown; ++attempt) {
                if (attempt > 0) {
                    first.key(QStringLiteral("Escape"));
                    QTest::qWait(500);
                }
                const int shown = first.visibleWindows();
                first.key(QStringLiteral("alt+l"));
                menuShown = waitFor([&] { return first.visibleWindows() > shown; }, 10000);
            }
            QVERIFY(menuShown);
            first.key(QStringLiteral("m"));
            QVERIFY(waitForJournal(7, &real));
            crash = copyPicture();
            first.killHard();
        }
        QCOMPARE(real.names,
            QStringList({ QStringLiteral("Brush Stroke"), QStringLiteral("Brush Stroke"),
                QStringLiteral("Brush Stroke"), QStringLiteral("Brush Stroke"),
                QStringLiteral("Add Layer"), QStringLiteral("Brush Stroke"),
                QStringLiteral("Merge Layer") }));
        QCOMPARE(crash.size(), afterFirst.size());

        {
            Program second(m_home->path());
            QVERIFY(!second.window(kRecoveryTitle).isEmpty());
            second.key(QStringLiteral("alt+r"));
            QVERIFY(!second.window(kMainTitle).isEmpty());
            // The recovered program journals the same steps, at the same place, itself.
            QVERIFY(waitForJournal(7));
            for (int i = 0; i < 7; ++i)
                second.key(QStringLiteral("ctrl+z"));
            // Back at the new document: unmodified, so its copy goes.
            QVERIFY(waitFor([&] { return copies().isEmpty(); }));
            second.key(QStringLiteral("ctrl+shift+z"));
            QVERIFY(waitFor([&] { return copyPicture() == afterFirst; }));
            for (int i = 1; i < 7; ++i)
                second.key(QStringLiteral("ctrl+shift+z"));
            QVERIFY(waitFor([&] { return copyPicture() == crash; }));
            QVERIFY(waitForJournal(7));
        }

        // Read as the next start reads it: every step undoes to the blank start and redoes
        // to the crash, pixel for pixel.
        Left left;
        QVERIFY(left.read(folder()));
        QCOMPARE(left.outcome, HistoryJournalReader::Outcome::Restored);
        while (left.history.canUndo())
            left.history.undo();
        QVERIFY(isBlankDocument(pictureOf(left.document)));
        QVERIFY(!left.document.isModified());
        left.history.redo();
        QCOMPARE(pictureOf(left.document), afterFirst);
        while (left.history.canRedo())
            left.history.redo();
        QCOMPARE(pictureOf(left.document), crash);
    }

    // Killed right after a stroke, while its step may be on its way to the journal: what the
    // next start finds is the real history or its beginning, never a step of its own.
    void killMidJournalWriteLeavesAPrefix()
    {
        const QStringList before = {
            QStringLiteral("Brush Stroke"),
            QStringLiteral("Brush Stroke"),
            QStringLiteral("Brush Stroke"),
            QStringLiteral("Brush Stroke"),
            QStringLiteral("Add Layer"),
            QStringLiteral("Brush Stroke"),
            QStringLiteral("Merge Layer"),
        };
        int extra = 0;
        for (const int delayMs : { 0, 15, 60, 250 }) {
            Left start;
            QVERIFY(start.read(folder()));
            QCOMPARE(start.outcome, HistoryJournalReader::Outcome::Restored);
            const int known = int(start.names.size());
            {
                Program program(m_home->path());
                QVERIFY(!program.window(kRecoveryTitle).isEmpty());
                program.key(QStringLiteral("alt+r"));
                QVERIFY(!program.window(kMainTitle).isEmpty());
                QVERIFY(waitForJournal(known, nullptr, start.position));
                QVERIFY(paint(program, 260 + 20 * extra++));
                QTest::qWait(delayMs);
                program.killHard();
            }
            Left left;
            QVERIFY(left.read(folder()));
            QVERIFY2(
                left.outcome != HistoryJournalReader::Outcome::Refused, qPrintable(left.error));
            if (left.outcome == HistoryJournalReader::Outcome::Empty)
                break; // nothing kept: the empty beginning of the history
            QVERIFY(left.names.size() >= start.position);
            QCOMPARE(left.names.mid(0, before.size()), before);
            for (qsizetype i = before.size(); i < left.names.size(); ++i)
                QCOMPARE(left.names[i], QStringLiteral("Brush Stroke"));
            // Every step kept is the real one: the walk back ends at the blank start, also
            // after going forward over the stroke that may have reached the journal.
            while (left.history.canUndo())
                left.history.undo();
            QVERIFY(isBlankDocument(pictureOf(left.document)));
            while (left.history.canRedo())
                left.history.redo();
            while (left.history.canUndo())
                left.history.undo();
            QVERIFY(isBlankDocument(pictureOf(left.document)));
        }
    }
};

QTEST_MAIN(TestHistoryProcess)
#include "tst_historyprocess.moc"
