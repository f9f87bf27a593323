// Recompositing only what a stroke changed must give the pixels a full pass gives, and the
// tiles a stroke keeps instead of a whole-layer copy must still undo exactly.
#include "CanvasTestSupport.h"
#include "TestSupport.h"
#include "commands/CommandManager.h"
#include "document/CanvasDocument.h"
#include "document/Compositing.h"
#include "document/TileBackup.h"
#include "testing/PixelFixtures.h"
#include "testing/PointerDriving.h"
#include "tools/ToolManager.h"

namespace {

using drivers::paintNoise;

// Builds the reference image: a document that has composited nothing yet takes over the snapshot,
// so its result cannot lean on the composite the tested document has been patching.
QImage fullComposite(const CanvasDocument &document, bool includeBackground)
{
    CanvasDocument fresh;
    fresh.restore(document.snapshot());
    return fresh.compositedImage(includeBackground);
}

// Returns a QImage that shares its pixels with the layer until one side is written. The layer then
// detaches, so images collected earlier keep the state they were taken in.
QImage activeLayerImage(OpenGLCanvasWidget &canvas)
{
    return canvas.document().layers().at(canvas.document().activeLayerIndex()).image;
}

} // namespace

// Qt Test runs each private slot as a test, apart from initTestCase, which runs once before them,
// and the slots ending in _data, which supply the rows for the slot of the same name.
class TestPartialComposite final : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void partialRecompositeMatchesFullPass_data();
    void partialRecompositeMatchesFullPass();
    void wholeLayerEditsStillRecompositeEverything();
    void tileBackupRestoresThePixelsBeforeTheEdit();
    void tileBackupRefusesAnotherImage();
    void strokesUndoAndRedoToExactPixels_data();
    void strokesUndoAndRedoToExactPixels();
    void frameShowsEachStrokeAndItsUndo();
};

void TestPartialComposite::initTestCase()
{
    // Sends QStandardPaths lookups to test locations, so a run neither reads nor changes the
    // user's own settings and data.
    QStandardPaths::setTestModeEnabled(true);
}

void TestPartialComposite::partialRecompositeMatchesFullPass_data()
{
    QTest::addColumn<QString>("blendMode");
    QTest::addColumn<double>("opacity");
    QTest::addColumn<bool>("hideSecond");
    QTest::addColumn<bool>("transparentBackground");
    QTest::addColumn<QString>("bottomName");

    const QStringList modes = blendModeNames();
    for (const QString &mode : modes) {
        // addRow takes a printf format, so the doubled percent sign in the second name prints as
        // one: "Multiply at 37%".
        QTest::addRow("%s opaque", qPrintable(mode))
            << mode << 1.0 << false << false << QStringLiteral("Background");
        QTest::addRow("%s at 37%%", qPrintable(mode))
            << mode << 0.37 << false << false << QStringLiteral("Background");
    }
    QTest::newRow("hidden layer") << QStringLiteral("Multiply") << 0.5 << true << false
                                  << QStringLiteral("Background");
    QTest::newRow("transparent document")
        << QStringLiteral("Screen") << 0.8 << false << true << QStringLiteral("Background");
    // This row and the next change the bottom layer's name, including its letter case. Every row
    // is composited with and without the background, so both answers are checked for each name.
    QTest::newRow("bottom layer not named Background")
        << QStringLiteral("Overlay") << 0.6 << false << false << QStringLiteral("Paper");
    QTest::newRow("background named in lower case")
        << QStringLiteral("Normal") << 0.9 << false << false << QStringLiteral("background");
}

void TestPartialComposite::partialRecompositeMatchesFullPass()
{
    QFETCH(QString, blendMode);
    QFETCH(double, opacity);
    QFETCH(bool, hideSecond);
    QFETCH(bool, transparentBackground);
    QFETCH(QString, bottomName);

    NewDocumentSettings settings;
    settings.size = QSize(157, 101); // odd sizes put edits off every alignment
    settings.defaultLayers = 4;
    settings.transparentBackground = transparentBackground;
    CanvasDocument document;
    document.reset(settings);
    QList<Layer> &layers = document.layers();
    // The seeds run from 11 to 14, one per layer, so every run paints the same noise and no two
    // layers share a seed.
    for (int i = 0; i < layers.size(); ++i)
        layers[i].image = randomImage(settings.size, quint32(11 + i));
    layers[0].name = bottomName;
    layers[1].blendMode = blendMode;
    layers[1].opacity = opacity;
    layers[1].visible = !hideSecond;
    layers[2].blendMode = QStringLiteral("Multiply");
    layers[2].opacity = 0.7;
    layers[3].blendMode = QStringLiteral("Overlay");
    // The images and properties above were written straight through the layer references, so the
    // document has to be told that its composite is out of date.
    document.invalidateCompositeCache();

    // Builds the composite with the background and then without it, so both exist before the first
    // edit and the edits below have something to patch.
    for (int pass = 0; pass < 2; ++pass)
        document.compositedImage(pass == 0);
    // Drops the damage left by these first passes. Otherwise it would still be there at the first
    // edit and could satisfy the containment check by itself.
    document.takeCompositeDamage();

    // One edit per rectangle, the last two before a single recomposite; one reaches past
    // the canvas edge.
    const QList<QList<QRect>> edits = { { QRect(3, 5, 17, 9) }, { QRect(60, 40, 1, 1) },
        { QRect(99, 7, 2, 1) }, { QRect(140, 90, 40, 30), QRect(0, 70, 33, 31) } };
    quint32 seed = 100;
    for (const QList<QRect> &rects : edits) {
        // Grows to the bounds of this round's rectangles, clipped to the canvas. In the last round
        // 140,90 40x30 is cut to 17x11, and joined with 0,70 33x31 it gives 0,70 157x31.
        QRect changed;
        for (const QRect &rect : rects) {
            // Asking for the image by rectangle is the only notice the document gets of this edit;
            // no invalidation follows the painting.
            paintNoise(*document.activeImageForRect(rect), rect, ++seed);
            changed |= rect & QRect(QPoint(0, 0), settings.size);
        }
        QCOMPARE(document.compositedImage(true), fullComposite(document, true));
        QCOMPARE(document.compositedImage(false), fullComposite(document, false));
        // The damage may be larger than the edit but never smaller. Taking it also empties it, so
        // each round is judged on its own.
        QVERIFY(document.takeCompositeDamage().contains(changed));
    }
    // Nothing was edited or composited since the last take, so a second take must come back empty.
    QVERIFY(document.takeCompositeDamage().isEmpty());
}

void TestPartialComposite::wholeLayerEditsStillRecompositeEverything()
{
    CanvasDocument document;
    document.reset(QSize(90, 70), Qt::white);
    document.layers()[1].image = randomImage(QSize(90, 70), 5);
    document.invalidateCompositeCache();
    const QImage first = document.compositedImage(true);
    QCOMPARE(document.takeCompositeDamage(), QRect(0, 0, 90, 70));

    // No rectangle is named here, so the document cannot know which part changes and has to treat
    // the whole layer as edited.
    document.activeImage()->fill(QColor(10, 200, 30, 128));
    QCOMPARE(document.compositedImage(true), fullComposite(document, true));
    // Makes sure the fill shows at all; without this, a fill that changed nothing would pass the
    // comparison above.
    QVERIFY(document.compositedImage(true) != first);
    QCOMPARE(document.takeCompositeDamage(), QRect(0, 0, 90, 70));

    QVERIFY(document.setLayerBlendMode(1, QStringLiteral("Screen")));
    QCOMPARE(document.compositedImage(true), fullComposite(document, true));
}

void TestPartialComposite::tileBackupRestoresThePixelsBeforeTheEdit()
{
    const QImage original = randomImage(QSize(200, 130), 1);
    QImage image = original;
    TileBackup backup;
    QVERIFY(!backup.isActive());
    backup.begin(image);
    // An empty rectangle counts as covered even before anything is kept, while a single pixel does
    // not.
    QVERIFY(backup.covers(QRect()));
    QVERIFY(!backup.covers(QRect(0, 0, 1, 1)));

    // Overlapping edits: a tile kept once must keep the pixels from before the first edit.
    const QList<QRect> edits = { QRect(10, 10, 30, 30), QRect(30, 20, 80, 50),
        QRect(190, 120, 40, 40), QRect(63, 63, 2, 2) };
    quint32 seed = 7;
    for (const QRect &rect : edits) {
        // Preserving has to come before painting, or the tile would be kept with the new pixels
        // already in it.
        backup.preserve(image, rect);
        QVERIFY(backup.covers(rect));
        paintNoise(image, rect, ++seed);
    }
    // This corner lies away from all four edits, so the backup must not claim it; keeping the
    // whole image would fail here.
    QVERIFY(!backup.covers(QRect(150, 0, 10, 10)));
    QVERIFY(image != original);
    // Kept tiles replace the edited ones and the rest comes from the image passed in, so the
    // result is right only if every edit was preserved first.
    const QImage restored = backup.restored(image);
    QCOMPARE(restored, original);
    QCOMPARE(restored.format(), original.format());

    // A second stroke while the first result is still held, then a third once it is let go:
    // the buffer is refilled only when nothing else holds it.
    for (int round = 0; round < 2; ++round) {
        // A deep copy, so the expected pixels share no buffer with the image painted below.
        const QImage start = image.copy();
        // Starting again forgets the earlier tiles: this round must lead back to the image as it
        // is now, not to the original.
        backup.begin(image);
        const QRect rect(20 + round * 50, 30, 45, 45);
        backup.preserve(image, rect);
        paintNoise(image, rect, 50 + round);
        QCOMPARE(backup.restored(image), start);
        // The result handed out earlier must keep its pixels although the backup has since been
        // refilled.
        QCOMPARE(restored, original);
    }

    backup.clear();
    QVERIFY(!backup.isActive());
    QVERIFY(backup.restored(image).isNull());
}

void TestPartialComposite::tileBackupRefusesAnotherImage()
{
    const QImage image = randomImage(QSize(64, 64), 3);
    TileBackup backup;
    backup.begin(image);
    backup.preserve(image, QRect(0, 0, 10, 10));
    // One pixel of extra width is enough to be refused, and so is the same picture in another
    // format; both give a null image.
    QVERIFY(backup.restored(randomImage(QSize(65, 64), 4)).isNull());
    QVERIFY(backup.restored(image.convertToFormat(QImage::Format_ARGB32)).isNull());
    QCOMPARE(backup.restored(image), image);
}

void TestPartialComposite::strokesUndoAndRedoToExactPixels_data()
{
    QTest::addColumn<bool>("alphaLock");
    QTest::newRow("free layer") << false;
    QTest::newRow("alpha-locked layer") << true;
}

void TestPartialComposite::strokesUndoAndRedoToExactPixels()
{
    QUELLORA_REQUIRE_CANVAS_DISPLAY();
    QFETCH(bool, alphaLock);
    auto canvas = makeShownCanvas();
    QVERIFY(canvas);
    canvas->newDocument(QSize(300, 220));
    canvas->document().layers()[1].image = randomImage(QSize(300, 220), 9);
    canvas->document().layers()[1].alphaLock = alphaLock;
    canvas->document().invalidateCompositeCache();
    canvas->setBrushRadius(20.0);
    ToolManager tools;
    canvas->setToolManager(&tools);

    // Strokes crossing tile boundaries and the canvas edge; the third one erases.
    const QList<QList<QPointF>> strokes = { { { 10, 10 }, { 150, 40 }, { 290, 200 } },
        { { 60, 200 }, { 70, 120 }, { 130, 125 } }, { { -5, 100 }, { 120, 100 }, { 310, 60 } } };
    // Entry 0 is the untouched layer and entry i + 1 the layer after stroke i, so three strokes
    // leave four states.
    QList<QImage> states { activeLayerImage(*canvas) };
    for (int i = 0; i < strokes.size(); ++i) {
        if (i == 2) {
            EraserSettings eraser = canvas->eraserSettings();
            eraser.radius = 25.0;
            // With alpha locked the eraser is not limited to alpha, as the check below demands
            // that every stroke changes the layer.
            eraser.eraseAlphaOnly = !alphaLock;
            canvas->setEraserSettings(eraser);
            tools.setActiveTool(ToolType::Eraser);
        }
        const QList<QPointF> &points = strokes.at(i);
        drivers::sendLeftMouse(
            canvas.get(), QEvent::MouseButtonPress, canvas->canvasToWidget(points.first()));
        for (const QPointF &point : points)
            drivers::sendLeftMouse(canvas.get(), QEvent::MouseMove, canvas->canvasToWidget(point));
        // Recording the step keeps the composite the stroke brought up to date: at most the
        // release dab's neighbourhood is composited again, not the whole canvas.
        canvas->document().compositedImage(true);
        // Empties the damage of the press and moves, so what is taken after the release belongs to
        // the release alone.
        canvas->document().takeCompositeDamage();
        drivers::sendLeftMouse(
            canvas.get(), QEvent::MouseButtonRelease, canvas->canvasToWidget(points.last()));
        QCOMPARE(canvas->document().compositedImage(true), fullComposite(canvas->document(), true));
        // Reaches 48 pixels each way from the last point, which leaves 23 to spare around the
        // largest radius used, 25. For the point 290,200 it starts at 242,152; running past the
        // canvas does no harm.
        const QRect releaseArea = QRectF(points.last() - QPointF(48, 48), QSizeF(96, 96)).toRect();
        const QRect recomposited = canvas->document().takeCompositeDamage();
        QVERIFY2(recomposited.isEmpty() || releaseArea.contains(recomposited),
            qPrintable(QStringLiteral("recomposited %1,%2 %3x%4")
                           .arg(recomposited.x())
                           .arg(recomposited.y())
                           .arg(recomposited.width())
                           .arg(recomposited.height())));
        QVERIFY(activeLayerImage(*canvas) != states.last());
        states.append(activeLayerImage(*canvas));
    }
    // A whole stroke, from press through its moves to release, makes a single history step.
    QCOMPARE(canvas->commandManager()->undoHistory().size(), strokes.size());

    // Undoing stroke i must bring back entry i, the layer before it; the first undo takes back the
    // eraser stroke and is compared with entry 2.
    for (int i = strokes.size() - 1; i >= 0; --i) {
        canvas->commandManager()->undo();
        QCOMPARE(activeLayerImage(*canvas), states.at(i));
        QCOMPARE(canvas->document().compositedImage(true), fullComposite(canvas->document(), true));
    }
    // Redoing counts up from 1, since the first redo yields the layer after the first stroke.
    for (int i = 1; i <= strokes.size(); ++i) {
        canvas->commandManager()->redo();
        QCOMPARE(activeLayerImage(*canvas), states.at(i));
    }
}

void TestPartialComposite::frameShowsEachStrokeAndItsUndo()
{
    QUELLORA_REQUIRE_CANVAS_DISPLAY();
    auto canvas = makeShownCanvas();
    QVERIFY(canvas);
    canvas->newDocument(QSize(1400, 900)); // several display tiles, shown scaled to fit
    canvas->fitCanvas();
    BrushSettings brush = canvas->brushSettings();
    brush.color = QColor(200, 20, 20);
    brush.radius = 60.0;
    // Full hardness and a radius free of pressure make the dab's centre exactly the brush colour,
    // so single screen pixels can be compared.
    brush.hardness = 1.0;
    brush.pressureControlsRadius = false;
    canvas->setBrushSettings(brush);
    canvas->setBrushColor(brush.color);
    const QPointF far(1300, 800);
    QCOMPARE(QColor(widgetPixel(*canvas, canvas->canvasToWidget(far))), QColor(Qt::white));

    // The first two dabs lie about 22 pixels apart and overlap at radius 60; the third stands
    // clear of both, so undoing it must uncover plain white.
    const QList<QPointF> centres = { { 500, 500 }, { 520, 510 }, { 1100, 200 } };
    for (const QPointF &centre : centres) {
        drivers::sendLeftMouse(
            canvas.get(), QEvent::MouseButtonPress, canvas->canvasToWidget(centre));
        drivers::sendLeftMouse(
            canvas.get(), QEvent::MouseButtonRelease, canvas->canvasToWidget(centre));
        QCOMPARE(QColor(widgetPixel(*canvas, canvas->canvasToWidget(centre))), brush.color);
    }
    // This point is over 600 pixels from the nearest dab, so it must still show the white page.
    QCOMPARE(QColor(widgetPixel(*canvas, canvas->canvasToWidget(far))), QColor(Qt::white));

    canvas->commandManager()->undo();
    QCOMPARE(
        QColor(widgetPixel(*canvas, canvas->canvasToWidget(centres.last()))), QColor(Qt::white));
    // Only the last dab is undone; the earlier ones must stay on screen.
    QCOMPARE(QColor(widgetPixel(*canvas, canvas->canvasToWidget(centres.first()))), brush.color);
}

QTEST_MAIN(TestPartialComposite)
#include "tst_partialcomposite.moc"
