/*
 * Puts real document edits through the undo history and checks, after each move, that the document
 * equals a full copy of the state it should be in. Deep copies taken around an edit are the truth,
 * and difference() names the first thing that departs from them. The random test mirrors the
 * manager's undo and redo lists in two stacks of such copies. The other tests store layer images
 * of odd kinds, or shrink the memory budget through an environment variable, which has to be set
 * before the CommandManager is built.
 */
#include "commands/Command.h"
#include "commands/CommandManager.h"
#include "commands/HistoryBudget.h"
#include "document/CanvasDocument.h"
#include "testing/PixelFixtures.h"

#include <QPainter>
#include <QRandomGenerator>
#include <QtTest>

#include <memory>
#include <vector>

namespace {

// Whole states with private pixels: what the history used to keep, used here as the truth.
DocumentState deepCopy(const DocumentState &state)
{
    DocumentState copy = state;
    // Assigning a QImage only shares its pixel buffer, so copy() gives the reference its own.
    // Without it, truth and tested state could rest on the same memory. A null image stays null,
    // and dots per metre and text are carried over.
    for (Layer &layer : copy.layers)
        layer.image = layer.image.copy();
    return copy;
}

// The first difference between two states in anything restore() sets, or an empty text.
QString difference(const DocumentState &actual, const DocumentState &expected)
{
    if (actual.size != expected.size || actual.dpi != expected.dpi
        || actual.backgroundColor != expected.backgroundColor
        || actual.transparentBackground != expected.transparentBackground
        || actual.colorSpace != expected.colorSpace || actual.bitDepth != expected.bitDepth)
        return QStringLiteral("document settings");
    if (actual.activeLayerIndex != expected.activeLayerIndex)
        return QStringLiteral("active index %1, expected %2")
            .arg(actual.activeLayerIndex)
            .arg(expected.activeLayerIndex);
    if (actual.filePath != expected.filePath || actual.modified != expected.modified)
        return QStringLiteral("file path or modified flag");
    // The counts have to match before the loop, which uses one index for both lists.
    if (actual.layers.size() != expected.layers.size())
        return QStringLiteral("layer count %1, expected %2")
            .arg(actual.layers.size())
            .arg(expected.layers.size());
    for (qsizetype i = 0; i < actual.layers.size(); ++i) {
        const Layer &a = actual.layers.at(i);
        const Layer &e = expected.layers.at(i);
        if (a.id != e.id || a.name != e.name || a.visible != e.visible || a.locked != e.locked
            || a.alphaLock != e.alphaLock || a.opacity != e.opacity || a.blendMode != e.blendMode)
            return QStringLiteral("header of layer %1").arg(i);
        if (a.image.isNull() != e.image.isNull() || a.image != e.image)
            return QStringLiteral("pixels of layer %1").arg(i);
        // QImage's own comparison covers size, format and pixels but neither dots per metre nor
        // text, so a step that lost those would go unnoticed without this check.
        if (a.image.dotsPerMeterX() != e.image.dotsPerMeterX() || a.image.text() != e.image.text())
            return QStringLiteral("image properties of layer %1").arg(i);
    }
    return QString();
}

// Alpha is drawn from 0 to 255 as well, so paint blends with what is already there as often as
// not, instead of simply replacing it.
QColor randomColour(QRandomGenerator &random)
{
    return QColor(
        random.bounded(256), random.bounded(256), random.bounded(256), random.bounded(256));
}

// The left edge runs from -20 to one less than the canvas width, the width from 1 to 139. A
// rectangle at x = -20 that is 5 wide ends at -16 and touches no pixel, so an edit that changes
// nothing is among the cases.
QRect randomRect(QRandomGenerator &random, const QSize &canvas)
{
    const int x = random.bounded(-20, canvas.width());
    const int y = random.bounded(-20, canvas.height());
    return QRect(x, y, random.bounded(1, 140), random.bounded(1, 110));
}

// Gives an index from 0 to size - 1, so the document must hold at least one layer.
int randomLayer(QRandomGenerator &random, const CanvasDocument &doc)
{
    return random.bounded(int(doc.layers().size()));
}

// One edit the way the program makes them; false when the document refused it.
bool randomEdit(QRandomGenerator &random, CanvasDocument &doc)
{
    const QSize canvas = doc.size();
    // Draws 0 and 1 both make a stroke, which therefore comes up twice as often as any other case.
    // Draw 11 falls to the default, which splits again into four changes of layer settings.
    switch (random.bounded(12)) {
    case 0:
    case 1: { // a stroke of a few dabs on one layer
        // The painter reaches the layer through activeImage(), so the active index is moved first.
        // That move becomes part of the step and is compared along with the pixels.
        doc.setActiveLayerIndex(randomLayer(random, doc));
        QPainter painter(doc.activeImage());
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(randomColour(random));
        QPointF at(random.bounded(canvas.width()), random.bounded(canvas.height()));
        for (int dab = 0; dab < 6; ++dab) {
            painter.drawEllipse(at, 3 + random.bounded(9), 3 + random.bounded(9));
            // Each dab lands up to 12 pixels from the last in either direction, so a stroke may
            // wander over the edge, where the painter clips it.
            at += QPointF(random.bounded(-12, 13), random.bounded(-12, 13));
        }
        return true;
    }
    case 2: { // a flat fill, partly off the canvas
        doc.setActiveLayerIndex(randomLayer(random, doc));
        QPainter painter(doc.activeImage());
        painter.fillRect(randomRect(random, canvas), randomColour(random));
        return true;
    }
    case 3:
        return doc.clearLayer(randomLayer(random, doc),
            random.bounded(4) == 0 ? QRect() : randomRect(random, canvas));
    case 4:
        // Six layers is the ceiling for adding and duplicating. At six the && stops before the
        // call, so the document stays as it is and the edit reports false.
        return doc.layers().size() < 6 && doc.addLayer() >= 0;
    case 5:
        return doc.deleteLayer(randomLayer(random, doc));
    case 6:
        return doc.layers().size() < 6 && doc.duplicateLayer(randomLayer(random, doc)) >= 0;
    case 7:
        // Both indexes are drawn independently, so a move of a layer onto its own place occurs
        // too.
        return doc.moveLayer(randomLayer(random, doc), randomLayer(random, doc));
    case 8:
        return doc.mergeLayerDown(randomLayer(random, doc));
    case 9:
        return doc.setLayerOpacity(randomLayer(random, doc), random.bounded(1.0));
    case 10:
        // With only five names to draw from, a layer is sometimes renamed to the name it already
        // has.
        return doc.renameLayer(
            randomLayer(random, doc), QStringLiteral("Ink %1").arg(random.bounded(5)));
    default: {
        const int index = randomLayer(random, doc);
        switch (random.bounded(4)) {
        case 0:
            return doc.setLayerVisible(index, !doc.layers().at(index).visible);
        case 1:
            return doc.setLayerBlendMode(
                index, random.bounded(2) ? QStringLiteral("Multiply") : QStringLiteral("Screen"));
        case 2:
            return doc.setLayerLocked(index, !doc.layers().at(index).locked);
        default:
            return doc.setLayerAlphaLock(index, !doc.layers().at(index).alphaLock);
        }
    }
    }
}

// One history step as two full copies: undo has to produce the first, redo the second.
struct ReferenceStep
{
    DocumentState before;
    DocumentState after;
};

// Pixels that vary from one to the next, so no tile of the block can be stored as one value.
void paintNoise(CanvasDocument &doc, const QRect &area, int seed)
{
    drivers::paintOpaqueNoise(*doc.activeImage(), area, quint32(seed));
    // The noise goes straight into the image, so the modified flag is set by hand; it is part of
    // the state that gets compared.
    doc.setModified(true);
}

// Holds an environment variable for the length of a scope. It cannot be copied, because the first
// copy to die would remove the variable while the other still counted on it.
class EnvironmentValue final
{
public:
    EnvironmentValue(const char *name, const QByteArray &value)
        : m_name(name)
    {
        qputenv(m_name, value);
    }
    ~EnvironmentValue() { qunsetenv(m_name); }
    EnvironmentValue(const EnvironmentValue &) = delete;
    EnvironmentValue &operator=(const EnvironmentValue &) = delete;

private:
    // Only the pointer is kept, so the name must outlive the object; a string literal does.
    const char *m_name;
};

} // namespace

class TestHistoryDelta final : public QObject
{
    Q_OBJECT

private slots:
    void randomHistoryMatchesWholeStates_data();
    void randomHistoryMatchesWholeStates();
    void unusualImagesComeBackExactly_data();
    void unusualImagesComeBackExactly();
    void budgetDropsOldestStepsFirst();
    void newestStepSurvivesAnyBudget();
    void budgetComesFromEnvironment_data();
    void budgetComesFromEnvironment();
};

void TestHistoryDelta::randomHistoryMatchesWholeStates_data()
{
    // Qt Test checks that each value has its column's type, hence the u suffix on the seeds below:
    // a plain 1 is an int and would not fit quint32.
    QTest::addColumn<quint32>("seed");
    QTest::addColumn<bool>("transparent");
    // 150x100 leaves partial tiles on the right and bottom edges.
    QTest::newRow("seed 1") << 1u << false;
    QTest::newRow("seed 2") << 2u << false;
    QTest::newRow("seed 3, transparent") << 3u << true;
    QTest::newRow("seed 4") << 4u << false;
    QTest::newRow("seed 5, transparent") << 5u << true;
}

// Makes 600 random moves on a document of three layers and mirrors each one in the reference
// stacks, so the first move that goes wrong is reported by number and kind. The seed fixes the
// generator, which lets a failing row be run again.
void TestHistoryDelta::randomHistoryMatchesWholeStates()
{
    QFETCH(quint32, seed);
    QFETCH(bool, transparent);
    NewDocumentSettings settings;
    settings.size = QSize(150, 100);
    settings.defaultLayers = 3;
    settings.transparentBackground = transparent;
    CanvasDocument doc;
    doc.reset(settings);
    CommandManager manager;
    QRandomGenerator random(seed);

    std::vector<ReferenceStep> undoable;
    std::vector<ReferenceStep> redoable;
    DocumentState expected = deepCopy(doc.snapshot());
    for (int step = 0; step < 600; ++step) {
        // Out of 20 draws, 0 to 10 edit, 11 to 14 undo, 15 to 17 redo, 18 selects a layer and 19
        // saves. Edits outnumber undos, so the history tends to grow.
        const int action = random.bounded(20);
        QString what;
        if (action < 11) {
            DocumentState before = doc.snapshot();
            // Has to be taken before the edit and before the state is moved into the command
            // below.
            const DocumentState beforeCopy = deepCopy(before);
            // The result is ignored: whether the edit became a step is read from the undo list
            // further down.
            randomEdit(random, doc);
            const DocumentState afterCopy = deepCopy(doc.snapshot());
            const qsizetype depth = manager.undoHistory().size();
            manager.execute(std::make_unique<DocumentSnapshotCommand>(
                QStringLiteral("Edit"), &doc, std::move(before), doc.snapshot()));
            // The stacks change only if the undo list really grew. Otherwise the redo stack is
            // left alone too, and the canRedo() check below holds the manager to that. This also
            // relies on no old step being dropped for the budget during the same call, which would
            // hide the new one in the count.
            if (manager.undoHistory().size() > depth) {
                undoable.push_back({ beforeCopy, afterCopy });
                redoable.clear();
            }
            expected = afterCopy;
            what = QStringLiteral("edit");
        } else if (action < 15) {
            // Called with an empty history as well, in which case the expected state stays as it
            // was.
            manager.undo();
            if (!undoable.empty()) {
                // The whole earlier state comes back, file path and modified flag included, so a
                // save made since that step is overwritten here as well.
                expected = undoable.back().before;
                redoable.push_back(undoable.back());
                undoable.pop_back();
            }
            what = QStringLiteral("undo");
        } else if (action < 18) {
            manager.redo();
            if (!redoable.empty()) {
                expected = redoable.back().after;
                undoable.push_back(redoable.back());
                redoable.pop_back();
            }
            what = QStringLiteral("redo");
        } else if (action == 18) {
            // Picking a layer in the panel is no history step.
            doc.setActiveLayerIndex(randomLayer(random, doc));
            // Only the expected state follows. The stored steps keep the index they were made
            // with, and the next undo or redo brings that one back.
            expected.activeLayerIndex = doc.activeLayerIndex();
            what = QStringLiteral("select");
        } else {
            // Saving sets the path and clears the flag outside the history.
            doc.setFilePath(QStringLiteral("/tmp/save-%1.qlr").arg(step));
            doc.setModified(false);
            expected.filePath = doc.filePath();
            expected.modified = false;
            what = QStringLiteral("save");
        }
        const QString diff = difference(doc.snapshot(), expected);
        QVERIFY2(diff.isEmpty(),
            qPrintable(QStringLiteral("step %1 (%2): %3").arg(step).arg(what, diff)));
        QCOMPARE(manager.canUndo(), !undoable.empty());
        QCOMPARE(manager.canRedo(), !redoable.empty());
    }
}

void TestHistoryDelta::unusualImagesComeBackExactly_data()
{
    QTest::addColumn<QImage>("beforeImage");
    QTest::addColumn<QImage>("afterImage");

    QImage gray(70, 70, QImage::Format_Grayscale8);
    gray.fill(40);
    QImage grayPainted = gray.copy();
    grayPainted.setPixel(3, 3, qRgb(200, 200, 200));
    QTest::newRow("8-bit layer kept whole") << gray << grayPainted;

    QImage plain(70, 70, QImage::Format_ARGB32_Premultiplied);
    plain.fill(Qt::transparent);
    // A null image has no pixels to compare against, so a step into or out of one is tried in both
    // directions.
    QTest::newRow("layer losing its image") << plain << QImage();
    QTest::newRow("layer gaining an image") << QImage() << plain;

    QImage tagged = plain.copy();
    tagged.setDotsPerMeterX(5000);
    tagged.setText(QStringLiteral("Author"), QStringLiteral("someone"));
    QTest::newRow("image properties only") << plain << tagged;

    // Both formats use four bytes a pixel but store colour differently: (10, 20, 30) at alpha 40
    // is kept as it is here, while the premultiplied format would hold about (2, 3, 5). The step
    // must therefore bring back the format along with the bytes. The changed pixel is the very
    // last of the 70x70 image.
    QImage straight = plain.convertToFormat(QImage::Format_ARGB32);
    straight.setPixel(69, 69, qRgba(10, 20, 30, 40));
    QTest::newRow("other 32-bit format") << plain << straight;
}

// States the program itself never makes must still round-trip, not crash or blur.
void TestHistoryDelta::unusualImagesComeBackExactly()
{
    QFETCH(QImage, beforeImage);
    QFETCH(QImage, afterImage);
    CanvasDocument doc = drivers::documentOf(QSize(70, 70), 2);
    DocumentState before = doc.snapshot();
    before.layers[1].image = beforeImage;
    doc.restore(before);
    DocumentState after = before;
    after.layers[1].image = afterImage;
    after.layers[1].name
        = QStringLiteral("Edited"); // images differing in properties only compare equal
    after.modified = true;
    const DocumentState beforeCopy = deepCopy(before);
    const DocumentState afterCopy = deepCopy(after);

    CommandManager manager;
    // The document still stands at the earlier state here, unlike in the random test, so the first
    // comparison in the loop also shows that execute() applies the later state.
    manager.execute(std::make_unique<DocumentSnapshotCommand>(
        QStringLiteral("Edit"), &doc, std::move(before), std::move(after)));
    // The second round runs on what the history holds after it has already been applied in both
    // directions once.
    for (int round = 0; round < 2; ++round) {
        QVERIFY2(difference(doc.snapshot(), afterCopy).isEmpty(), "after redo");
        manager.undo();
        QVERIFY2(difference(doc.snapshot(), beforeCopy).isEmpty(), "after undo");
        manager.redo();
    }
}

void TestHistoryDelta::budgetDropsOldestStepsFirst()
{
    const EnvironmentValue budget("QUELLORA_HISTORY_BUDGET_MB", "1");
    CanvasDocument doc = drivers::documentOf(QSize(512, 512), 2);
    CommandManager manager;
    QCOMPARE(manager.memoryBudget(), qint64(1024 * 1024));

    // Each stroke changes a 128x128 block of noise: 64 KiB on each side of the step.
    std::vector<DocumentState> beforeStroke;
    QStringList names;
    for (int i = 0; i < 20; ++i) {
        beforeStroke.push_back(deepCopy(doc.snapshot()));
        DocumentState before = doc.snapshot();
        // The strokes fill a grid of four by four blocks and then start over: stroke 5 lands at
        // (128, 128), stroke 17 at (128, 0) on top of stroke 1. Late steps thus have noise on both
        // sides.
        paintNoise(doc, QRect((i % 4) * 128, (i / 4 % 4) * 128, 128, 128), i);
        names << QStringLiteral("Stroke %1").arg(i);
        manager.execute(std::make_unique<DocumentSnapshotCommand>(
            names.last(), &doc, std::move(before), doc.snapshot()));
        QVERIFY(manager.historyBytes() <= manager.memoryBudget());
    }
    const QStringList kept = manager.undoHistory();
    // At 128 KiB a step the budget holds about eight. The bounds are loose, so they leave room for
    // overhead, yet they still prove that some steps were dropped and several kept.
    QVERIFY(kept.size() >= 4);
    QVERIFY(kept.size() < names.size());
    // The kept names must be the unbroken tail of the list. With 7 of 20 left, that would be
    // strokes 13 to 19.
    QCOMPARE(kept, names.mid(names.size() - kept.size()));

    // Every kept step still undoes to its exact state.
    for (qsizetype i = names.size() - 1; i >= names.size() - kept.size(); --i) {
        manager.undo();
        QVERIFY2(
            difference(doc.snapshot(), beforeStroke[size_t(i)]).isEmpty(), qPrintable(names.at(i)));
    }
    QVERIFY(!manager.canUndo());
}

void TestHistoryDelta::newestStepSurvivesAnyBudget()
{
    const EnvironmentValue budget("QUELLORA_HISTORY_BUDGET_MB", "1");
    CanvasDocument doc = drivers::documentOf(QSize(512, 512), 2);
    CommandManager manager;
    // A whole 512x512 layer of noise is 1 MiB on each side, more than the budget.
    DocumentState first = doc.snapshot();
    paintNoise(doc, QRect(0, 0, 512, 512), 1);
    manager.execute(std::make_unique<DocumentSnapshotCommand>(
        QStringLiteral("Noise"), &doc, std::move(first), doc.snapshot()));
    // This step alone is over the budget and still stays, since it is the newest.
    QCOMPARE(manager.undoHistory(), QStringList { QStringLiteral("Noise") });

    const DocumentState beforeBig = deepCopy(doc.snapshot());
    DocumentState before = doc.snapshot();
    paintNoise(doc, QRect(0, 0, 512, 512), 2);
    const DocumentState afterBig = deepCopy(doc.snapshot());
    manager.execute(std::make_unique<DocumentSnapshotCommand>(
        QStringLiteral("More Noise"), &doc, std::move(before), doc.snapshot()));
    QVERIFY(manager.historyBytes() > manager.memoryBudget());
    // The older step goes even though that does not bring the total under the budget; the one just
    // made is spared.
    QCOMPARE(manager.undoHistory(), QStringList { QStringLiteral("More Noise") });

    manager.undo();
    QVERIFY(difference(doc.snapshot(), beforeBig).isEmpty());
    manager.redo();
    QVERIFY(difference(doc.snapshot(), afterBig).isEmpty());
}

void TestHistoryDelta::budgetComesFromEnvironment_data()
{
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<qint64>("expectedMb"); // 0: a quarter of physical memory

    QTest::newRow("whole MiB") << QByteArray("64") << qint64(64);
    QTest::newRow("blanks around") << QByteArray(" 8 ") << qint64(8);
    QTest::newRow("unset") << QByteArray() << qint64(0);
    // Anything other than a positive whole number falls back to the default instead of being
    // clamped or rounded: 1.5 is not read as 1.
    QTest::newRow("zero") << QByteArray("0") << qint64(0);
    QTest::newRow("negative") << QByteArray("-3") << qint64(0);
    QTest::newRow("not a number") << QByteArray("lots") << qint64(0);
    QTest::newRow("fraction") << QByteArray("1.5") << qint64(0);
}

void TestHistoryDelta::budgetComesFromEnvironment()
{
    QFETCH(QByteArray, value);
    QFETCH(qint64, expectedMb);
    const EnvironmentValue budget("QUELLORA_HISTORY_BUDGET_MB", value);
    const qint64 expected = expectedMb > 0 ? expectedMb * 1024 * 1024 : physicalMemoryBytes() / 4;
    // A machine whose memory size cannot be read would give 0 here, and the comparison below would
    // then say little.
    QVERIFY(expected > 0);
    QCOMPARE(CommandManager().memoryBudget(), expected);
}

QTEST_GUILESS_MAIN(TestHistoryDelta)
#include "tst_historydelta.moc"
