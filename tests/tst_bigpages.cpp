// Work on a big page must cost what it touches: a stroke is recorded from the tiles the paint
// surface kept, yet undoes and redoes exactly and still records nothing when it changed
// nothing.
#include "TestSupport.h"
#include "canvas/PaintSurface.h"
#include "commands/CommandManager.h"
#include "document/CanvasDocument.h"

#include <QtTest>

#include <cstring>

namespace {

constexpr int kTile = TileBackup::kTileSize;

// Writes `pixels` (the same size as `rect`) into the painted layer through the surface, the
// way a dab does.
StrokeResult writeThrough(PaintSurface &surface, const QRect &rect, const QImage &pixels)
{
    return surface.paintStep(rect, [&] {
        QImage *image = surface.aboutToChange(rect);
        for (int y = 0; y < rect.height(); ++y)
            std::memcpy(image->scanLine(rect.top() + y) + rect.left() * 4, pixels.constScanLine(y),
                size_t(rect.width()) * 4);
        return StrokeResult { rect, 1 };
    });
}

CanvasDocument paintedPage()
{
    CanvasDocument document;
    document.reset(QSize(5 * kTile + 17, 3 * kTile + 5), Qt::white);
    document.layers()[1].image
        = randomImage(document.size(), 11).convertToFormat(QImage::Format_ARGB32_Premultiplied);
    document.setActiveLayerIndex(1);
    document.setModified(false);
    return document;
}

QImage premultiplied(const QImage &image)
{
    return image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

} // namespace

class TestBigPages final : public QObject
{
    Q_OBJECT

private slots:
    void strokeIsRecordedFromItsTiles_data();
    void strokeIsRecordedFromItsTiles();
    void strokeAcrossALayerChangeUndoesToThePress();
    void alphaLockedStrokeUndoesExactly();
};

void TestBigPages::strokeIsRecordedFromItsTiles_data()
{
    QTest::addColumn<QList<QRect>>("writes");
    QTest::addColumn<QList<bool>>("sameValues");
    QTest::addColumn<bool>("noOp");
    QTest::addColumn<int>("changedTiles");

    QTest::newRow("inside one tile")
        << QList<QRect> { QRect(70, 70, 20, 20) } << QList<bool> { false } << false << 1;
    QTest::newRow("across four tiles and the ragged edge")
        << QList<QRect> { QRect(60, 60, 10, 10), QRect(5 * kTile + 10, 3 * kTile, 7, 5) }
        << QList<bool> { false, false } << false << 5;
    QTest::newRow("same values everywhere")
        << QList<QRect> { QRect(0, 0, 200, 100) } << QList<bool> { true } << true << 0;
    QTest::newRow("one write changes, one does not")
        << QList<QRect> { QRect(2 * kTile + 3, 2, 4, 4), QRect(3, 2 * kTile + 3, 30, 30) }
        << QList<bool> { true, false } << false << 1;
}

void TestBigPages::strokeIsRecordedFromItsTiles()
{
    QFETCH(QList<QRect>, writes);
    QFETCH(QList<bool>, sameValues);
    QFETCH(bool, noOp);
    QFETCH(int, changedTiles);

    CanvasDocument document = paintedPage();
    const DocumentState press = document.snapshot();
    const QImage original = press.layers.at(1).image.copy();
    CommandManager history;
    history.setDocument(&document);
    PaintSurface surface(document);
    surface.begin();
    quint32 seed = 40;
    for (qsizetype i = 0; i < writes.size(); ++i) {
        const QRect rect = writes.at(i);
        const QImage pixels = sameValues.at(i) ? document.layers().at(1).image.copy(rect)
                                               : premultiplied(randomImage(rect.size(), ++seed));
        const StrokeResult result = writeThrough(surface, rect, pixels);
        QCOMPARE(result.stamps, 1);
    }
    const QImage painted = document.layers().at(1).image.copy();
    QCOMPARE(painted == original, noOp);

    std::unique_ptr<DocumentSnapshotCommand> command
        = surface.takeCommand(QStringLiteral("Brush Stroke"));
    QVERIFY(command);
    QCOMPARE(command->isNoOp(), noOp);
    // The record holds the changed tiles twice (before and after) and next to nothing else.
    const qint64 tileBytes = qint64(kTile) * kTile * 4;
    QVERIFY2(command->byteCost() <= 2 * changedTiles * tileBytes + 8192,
        qPrintable(QString::number(command->byteCost())));
    QCOMPARE(history.execute(std::move(command)), !noOp);
    surface.clear();
    QCOMPARE(document.layers().at(1).image, painted);
    if (noOp) {
        QVERIFY(!history.canUndo());
        return;
    }
    QVERIFY(document.isModified());

    history.undo();
    QCOMPARE(document.layers().at(1).image, original);
    QCOMPARE(document.layers().at(0).image, press.layers.at(0).image);
    QVERIFY(!document.isModified());
    history.redo();
    QCOMPARE(document.layers().at(1).image, painted);
    QVERIFY(document.isModified());
    history.undo();
    QCOMPARE(document.layers().at(1).image, original);
}

// A stroke whose document gained a layer before it ended cannot be told by its tiles alone:
// it is recorded from the whole states, and undo still brings back the press.
void TestBigPages::strokeAcrossALayerChangeUndoesToThePress()
{
    CanvasDocument document = paintedPage();
    const QImage original = document.layers().at(1).image.copy();
    CommandManager history;
    history.setDocument(&document);
    PaintSurface surface(document);
    surface.begin();
    const QRect rect(10, 10, 90, 40);
    writeThrough(surface, rect, premultiplied(randomImage(rect.size(), 5)));
    const QImage painted = document.layers().at(1).image.copy();
    document.addLayer();
    document.setActiveLayerIndex(1);

    QVERIFY(history.execute(surface.takeCommand(QStringLiteral("Brush Stroke"))));
    surface.clear();
    QCOMPARE(document.layers().size(), 3);
    history.undo();
    QCOMPARE(document.layers().size(), 2);
    QCOMPARE(document.layers().at(1).image, original);
    history.redo();
    QCOMPARE(document.layers().size(), 3);
    QCOMPARE(document.layers().at(1).image, painted);
}

// An alpha-locked layer keeps its whole press image instead of tiles.
void TestBigPages::alphaLockedStrokeUndoesExactly()
{
    CanvasDocument document = paintedPage();
    QVERIFY(document.setLayerAlphaLock(1, true));
    document.setModified(false);
    const QImage original = document.layers().at(1).image.copy();
    CommandManager history;
    history.setDocument(&document);
    PaintSurface surface(document);
    surface.begin();
    const QRect rect(kTile - 5, 3, 30, 90);
    writeThrough(surface, rect, premultiplied(randomImage(rect.size(), 9)));
    const QImage painted = document.layers().at(1).image.copy();
    QVERIFY(painted != original);

    QVERIFY(history.execute(surface.takeCommand(QStringLiteral("Brush Stroke"))));
    surface.clear();
    history.undo();
    QCOMPARE(document.layers().at(1).image, original);
    history.redo();
    QCOMPARE(document.layers().at(1).image, painted);
}

QTEST_MAIN(TestBigPages)
#include "tst_bigpages.moc"
