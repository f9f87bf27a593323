// The composite is brought up to date piecemeal: by the tiles an edit or an undo touched, from
// the kept composite of the layers under the active one, only where the screen shows it, with
// transparent layers left out. Whatever the order of actions, it must hold the pixels a
// single pass over every layer gives.
#include "CanvasTestSupport.h"
#include "TestSupport.h"
#include "commands/Command.h"
#include "commands/CommandManager.h"
#include "commands/LayerManager.h"
#include "document/CanvasDocument.h"
#include "document/Compositing.h"
#include "testing/PixelFixtures.h"

#include <QPainter>
#include <QRandomGenerator>

#include <algorithm>
#include <cmath>
#include <memory>

namespace {

// One pass over every layer with the painter, as the composite was always defined.
QImage referenceComposite(const DocumentState &state, bool includeBackground)
{
    QImage result(state.size, QImage::Format_ARGB32_Premultiplied);
    result.fill(Qt::transparent);
    QPainter painter(&result);
    for (int i = 0; i < state.layers.size(); ++i) {
        const Layer &layer = state.layers.at(i);
        if (!layer.visible || layer.image.isNull())
            continue;
        // The background is the bottom layer called "Background" in any letter case, unless the
        // document is marked transparent. Renaming that layer or moving it up makes it an ordinary
        // one, drawn even when includeBackground is false.
        const bool background = i == 0 && !state.transparentBackground
            && layer.name.compare(QLatin1String("Background"), Qt::CaseInsensitive) == 0;
        if (background && !includeBackground)
            continue;
        painter.setCompositionMode(compositionModeForBlend(layer.blendMode));
        // NaN counts as fully opaque and is handled before the clamp, which would pass it through
        // because its comparisons with NaN are false.
        painter.setOpacity(std::isnan(layer.opacity) ? 1.0 : std::clamp(layer.opacity, 0.0, 1.0));
        painter.drawImage(0, 0, layer.image);
    }
    return result;
}

using drivers::paintNoise;

// Steps the tests replay. They travel as ints, so the order here fixes the numbers printed by
// describe(), and Count is the bound for drawing a random one: a new action changes what the
// random rows do with the same seeds.
enum class Action {
    Opacity,
    Visibility,
    BlendMode,
    Add,
    Delete,
    Duplicate,
    MoveUp,
    MoveDown,
    Merge,
    SelectLayer,
    Stroke,
    StrokeNoFrame,
    Clear,
    Undo,
    Redo,
    PartialFrame,
    WholeLayerEdit,
    Count
};

// A document with its history and layer manager, the way the canvas holds them.
struct Fixture
{
    CanvasDocument document;
    CommandManager history;
    // Takes the address of document, and the commands in history are given it too, so document
    // stays declared first: members are destroyed in reverse order and the document goes last.
    LayerManager layers { &document };
    QRandomGenerator random;

    // Builds the page and its layers from the seed, so a failing row can be replayed. Layer 1 is
    // noise all over, layer 2 in its top-left quarter, and layer 3 is left unpainted; the blend
    // modes differ so that a wrong order or a skipped layer shows in the pixels.
    Fixture(const QSize &size, quint32 seed)
        : random(seed)
    {
        layers.setCommandManager(&history);
        NewDocumentSettings settings;
        settings.size = size;
        settings.defaultLayers = 4;
        document.reset(settings);
        QList<Layer> &list = document.layers();
        list[1].image = randomImage(size, seed + 1);
        // A layer painted in part only, the rest left transparent.
        paintNoise(list[2].image, QRect(QPoint(0, 0), size / 2), seed + 2);
        list[1].blendMode = QStringLiteral("Multiply");
        list[2].blendMode = QStringLiteral("Screen");
        list[3].blendMode = QStringLiteral("Overlay");
        // The layers were written through the list directly, without markRectChanged(), so the
        // cached composite has to be thrown away by hand.
        document.invalidateCompositeCache();
        document.setActiveLayerIndex(1);
    }

    // The corner runs from -10 to 9 past the page size and the sides up to 70 and 50, so an area
    // can stick out of the page or miss it. On a page 157 wide x can be 166, beyond the last
    // column, 156.
    QRect randomRect()
    {
        const QSize size = document.size();
        const int x = random.bounded(size.width() + 20) - 10;
        const int y = random.bounded(size.height() + 20) - 10;
        return QRect(x, y, 1 + random.bounded(70), 1 + random.bounded(50));
    }

    // What a stroke does: the area announced, the pixels painted, the change recorded.
    void stroke(bool record)
    {
        const DocumentState before = document.snapshot();
        const QRect rect = randomRect();
        // The area is announced here before painting and marked again by markRectChanged()
        // afterwards. On null the step ends with neither pixels nor history touched.
        QImage *image = document.activeImageForRect(rect);
        if (!image)
            return;
        paintNoise(*image, rect, random.generate());
        document.markRectChanged(rect);
        if (!record)
            return;
        auto command = std::make_unique<DocumentSnapshotCommand>(
            QStringLiteral("Brush Stroke"), &document, before, document.snapshot());
        // The pixels are already on the layer, so the command is marked as done before the history
        // gets it. WholeLayerEdit relies on the opposite: there execute() has to bring the new
        // state in.
        command->setAlreadyApplied();
        history.execute(std::move(command));
    }

    // Performs one step, drawing its details from random. Seed and action list together fix the
    // whole run, and an extra draw anywhere shifts those that follow.
    void apply(Action action)
    {
        static const QStringList modes { QStringLiteral("Normal"), QStringLiteral("Multiply"),
            QStringLiteral("Screen"), QStringLiteral("Overlay") };
        switch (action) {
        case Action::Opacity:
            layers.setActiveLayerOpacity(random.bounded(101) / 100.0);
            break;
        case Action::Visibility:
            if (const Layer *layer = document.activeLayer())
                layers.setActiveLayerVisible(!layer->visible);
            break;
        case Action::BlendMode:
            layers.setActiveLayerBlendMode(modes.at(random.bounded(int(modes.size()))));
            break;
        case Action::Add:
            layers.addLayer();
            break;
        case Action::Delete:
            layers.deleteActiveLayer();
            break;
        case Action::Duplicate:
            layers.duplicateActiveLayer();
            break;
        case Action::MoveUp:
            layers.moveActiveLayerUp();
            break;
        case Action::MoveDown:
            layers.moveActiveLayerDown();
            break;
        case Action::Merge:
            layers.mergeActiveLayerDown();
            break;
        case Action::SelectLayer:
            layers.setActiveLayer(random.bounded(int(document.layers().size())));
            break;
        case Action::Stroke:
            stroke(true);
            break;
        case Action::StrokeNoFrame:
            // Three strokes with no frame between them, the middle one unknown to the history, so
            // their damage has to add up. The state kept before the last one contains the
            // unrecorded stroke.
            stroke(true);
            stroke(false);
            stroke(true);
            break;
        case Action::Clear: {
            const DocumentState before = document.snapshot();
            // The document has already changed when the command is made, and a false return
            // records nothing. Unlike a stroke, the command is not marked as applied.
            if (document.clearLayer(document.activeLayerIndex(), randomRect()))
                history.execute(std::make_unique<DocumentSnapshotCommand>(
                    QStringLiteral("Clear"), &document, before, document.snapshot()));
            break;
        }
        case Action::Undo:
            history.undo();
            break;
        case Action::Redo:
            history.redo();
            break;
        case Action::PartialFrame:
            // Only part of the page brought up to date, as a frame at 100 % zoom does.
            document.compositedImage(true, randomRect());
            break;
        case Action::WholeLayerEdit: {
            const DocumentState before = document.snapshot();
            DocumentState after = before;
            if (after.activeLayerIndex < 0)
                break;
            // Both states share their pixels until this write, which detaches the copy in after;
            // before keeps the old pixels for the undo. The document itself is untouched up to
            // execute().
            after.layers[after.activeLayerIndex].image.invertPixels(QImage::InvertRgb);
            history.execute(std::make_unique<DocumentSnapshotCommand>(
                QStringLiteral("Filter"), &document, before, after));
            break;
        }
        case Action::Count:
            break;
        }
    }
};

// Writes the actions as their numbers in the order of Action, so "0,10,13" reads as Opacity,
// Stroke, Undo.
QString describe(const QList<int> &actions)
{
    QStringList names;
    for (const int action : actions)
        names.append(QString::number(action));
    return names.join(QLatin1Char(','));
}

} // namespace

// The tests drive a Fixture or a canvas through edits and compare the document's composite, pixel
// for pixel, with referenceComposite() of a snapshot of the same state. Tests on cost also read
// takeCompositeDamage(), the area recomposited since it was last taken: a correct picture made by
// redoing too much fails there.
class TestIncrementalComposite final : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void randomActionsMatchAFullPass_data();
    void randomActionsMatchAFullPass();
    void transparentLayersCostNoRecomposite();
    void undoOfAStrokeRecompositesOnlyItsTiles();
    void paintingUnderTheActiveLayerRenewsWhatIsKeptOfIt();
    void partialAreaIsCurrentAndTheRestFollows();
    void thinEdgeTilesMatchAFullPass_data();
    void thinEdgeTilesMatchAFullPass();
    void canvasCompositesTheViewFirstAndTheRestWhenIdle();
};

void TestIncrementalComposite::initTestCase()
{
    // Sends QStandardPaths to test locations, so that files placed through it stay apart from the
    // user's own.
    QStandardPaths::setTestModeEnabled(true);
}

void TestIncrementalComposite::randomActionsMatchAFullPass_data()
{
    QTest::addColumn<QSize>("size");
    QTest::addColumn<quint32>("seed");
    QTest::addColumn<QList<int>>("actions");

    // Sequences an artist runs into, then random ones.
    const auto a = [](Action action) { return int(action); };
    QTest::newRow("slider steps, then undo and redo")
        << QSize(157, 101) << 1u
        << QList<int> { a(Action::Opacity), a(Action::Opacity), a(Action::Opacity), a(Action::Undo),
               a(Action::Undo), a(Action::Redo), a(Action::Opacity) };
    QTest::newRow("strokes on a new layer, undone")
        << QSize(157, 101) << 2u
        << QList<int> { a(Action::Add), a(Action::Stroke), a(Action::Stroke), a(Action::Undo),
               a(Action::Undo), a(Action::Undo), a(Action::Redo), a(Action::Redo) };
    QTest::newRow("move up and down, merge, undo")
        << QSize(300, 140) << 3u
        << QList<int> { a(Action::MoveUp), a(Action::MoveDown), a(Action::MoveUp), a(Action::Merge),
               a(Action::Undo), a(Action::Duplicate), a(Action::Visibility), a(Action::Undo),
               a(Action::Undo), a(Action::Redo) };
    QTest::newRow("edits out of view between partial frames")
        << QSize(400, 260) << 4u
        << QList<int> { a(Action::PartialFrame), a(Action::Opacity), a(Action::PartialFrame),
               a(Action::Stroke), a(Action::PartialFrame), a(Action::Undo), a(Action::PartialFrame),
               a(Action::BlendMode), a(Action::PartialFrame) };
    // Sixteen rows of 30 actions, on pages of 130 to 329 by 90 to 289 pixels. This generator is
    // separate from the fixture's, though seeded alike, so the list is settled before the run
    // starts.
    for (quint32 seed = 10; seed < 26; ++seed) {
        QRandomGenerator random(seed);
        QList<int> actions;
        for (int i = 0; i < 30; ++i)
            actions.append(random.bounded(int(Action::Count)));
        const QSize size(130 + random.bounded(200), 90 + random.bounded(200));
        QTest::newRow(qPrintable(QStringLiteral("random %1").arg(seed))) << size << seed << actions;
    }
}

void TestIncrementalComposite::randomActionsMatchAFullPass()
{
    QFETCH(QSize, size);
    QFETCH(quint32, seed);
    QFETCH(QList<int>, actions);

    Fixture fixture(size, seed);
    // Fills the caches, so that the first action already has kept pixels to bring up to date.
    fixture.document.compositedImage(true);
    for (int step = 0; step < actions.size(); ++step) {
        fixture.apply(Action(actions.at(step)));
        // Most steps end with a frame; some leave several actions to one recomposite.
        if (fixture.random.bounded(4) == 0)
            continue;
        const DocumentState state = fixture.document.snapshot();
        // Steps 4, 9, 14 and so on ask for the picture without its background, so pixels kept for
        // one kind of composite must not show up in the other.
        const bool withBackground = step % 5 != 4;
        if (fixture.document.compositedImage(withBackground)
            != referenceComposite(state, withBackground))
            QFAIL(qPrintable(QStringLiteral("composite differs after step %1 of %2")
                                 .arg(step)
                                 .arg(describe(actions))));
    }
    // The last step may have gone without a frame, so the end state is checked in any case, with
    // and without the background.
    const DocumentState state = fixture.document.snapshot();
    QCOMPARE(fixture.document.compositedImage(true), referenceComposite(state, true));
    QCOMPARE(fixture.document.compositedImage(false), referenceComposite(state, false));
}

// A new layer is transparent until painted: adding, showing, hiding, deleting it or changing
// its blend mode changes no pixel, so nothing is recomposited; its first dab redoes the dab.
void TestIncrementalComposite::transparentLayersCostNoRecomposite()
{
    Fixture fixture(QSize(300, 200), 7);
    fixture.document.compositedImage(true);
    // Drops the damage of the first full composite; otherwise it would be counted against the
    // layer actions.
    fixture.document.takeCompositeDamage();

    fixture.layers.addLayer();
    fixture.layers.setActiveLayerBlendMode(QStringLiteral("Multiply"));
    fixture.layers.setActiveLayerOpacity(0.3);
    fixture.history.undo();
    fixture.history.redo();
    // Compositing comes before reading the damage, because changes are worked off when the
    // composite is asked for. A null rectangle means nothing was redone.
    const QImage before = fixture.document.compositedImage(true);
    QCOMPARE(fixture.document.takeCompositeDamage(), QRect());

    const QRect dab(100, 60, 10, 10);
    paintNoise(*fixture.document.activeImageForRect(dab), dab, 3);
    fixture.document.markRectChanged(dab);
    const QImage after = fixture.document.compositedImage(true);
    const QRect damage = fixture.document.takeCompositeDamage();
    QVERIFY(damage.contains(dab));
    // The 10 x 10 dab may grow to 16 x 16 at most, well below the 64-pixel tiles of the history.
    QVERIFY(damage.width() <= 16 && damage.height() <= 16);
    QVERIFY(after != before);
    QCOMPARE(after, referenceComposite(fixture.document.snapshot(), true));
}

void TestIncrementalComposite::undoOfAStrokeRecompositesOnlyItsTiles()
{
    Fixture fixture(QSize(600, 400), 8);
    fixture.document.compositedImage(true);
    const DocumentState before = fixture.document.snapshot();
    // x 300 to 319 and y 200 to 211 fall in a single 64-pixel tile, the one from (256, 192) to
    // (319, 255). The limit of 128 checked below allows twice that in each direction.
    const QRect rect(300, 200, 20, 12);
    paintNoise(*fixture.document.activeImageForRect(rect), rect, 5);
    fixture.document.markRectChanged(rect);
    auto command = std::make_unique<DocumentSnapshotCommand>(
        QStringLiteral("Brush Stroke"), &fixture.document, before, fixture.document.snapshot());
    command->setAlreadyApplied();
    fixture.history.execute(std::move(command));
    fixture.document.compositedImage(true);
    // The stroke's own damage is taken away here, so what the loop reads belongs to the undo or
    // redo alone.
    fixture.document.takeCompositeDamage();

    for (const bool undo : { true, false }) {
        if (undo)
            fixture.history.undo();
        else
            fixture.history.redo();
        const QImage composite = fixture.document.compositedImage(true);
        const QRect damage = fixture.document.takeCompositeDamage();
        // The history keeps 64-pixel tiles, so that is all the undo may redo.
        QVERIFY2(damage.contains(rect) && damage.width() <= 128 && damage.height() <= 128,
            qPrintable(QStringLiteral("damage %1,%2 %3x%4")
                           .arg(damage.x())
                           .arg(damage.y())
                           .arg(damage.width())
                           .arg(damage.height())));
        QCOMPARE(composite, referenceComposite(fixture.document.snapshot(), true));
    }
}

// The composite of the layers under the active one is kept to speed up its property changes;
// a stroke on one of those layers must not leave it showing the pixels from before.
void TestIncrementalComposite::paintingUnderTheActiveLayerRenewsWhatIsKeptOfIt()
{
    Fixture fixture(QSize(300, 200), 12);
    fixture.layers.setActiveLayer(2);
    // With this change the document comes to keep a composite of layers 0 and 1. The later value
    // of 0.3 differs again, so the second change is a real one that can draw on what was kept.
    fixture.layers.setActiveLayerOpacity(0.8);
    fixture.document.compositedImage(true);

    fixture.layers.setActiveLayer(0);
    const QRect rect(40, 30, 50, 40);
    paintNoise(*fixture.document.activeImageForRect(rect), rect, 9);
    fixture.document.markRectChanged(rect);
    fixture.document.compositedImage(true);

    fixture.layers.setActiveLayer(2);
    fixture.layers.setActiveLayerOpacity(0.3);
    QCOMPARE(fixture.document.compositedImage(true),
        referenceComposite(fixture.document.snapshot(), true));
}

void TestIncrementalComposite::partialAreaIsCurrentAndTheRestFollows()
{
    Fixture fixture(QSize(700, 500), 9);
    fixture.document.compositedImage(true);
    fixture.layers.setActiveLayerOpacity(0.4);

    const QRect view(200, 150, 180, 120);
    // Only the view is sure to be current in the returned image, hence the copy of that part.
    const QImage partial = fixture.document.compositedImage(true, view).copy(view);
    // Layer 1 covers the page, so its new opacity leaves work outside the view. A complete
    // composite here would mean that the partial request did a full pass.
    QVERIFY(!fixture.document.compositeComplete(true));
    const QImage reference = referenceComposite(fixture.document.snapshot(), true);
    QCOMPARE(partial, reference.copy(view));

    QCOMPARE(fixture.document.compositedImage(true), reference);
    QVERIFY(fixture.document.compositeComplete(true));
}

// A page whose size leaves a sliver of a tile at the right and bottom edges.
void TestIncrementalComposite::thinEdgeTilesMatchAFullPass_data()
{
    QTest::addColumn<QSize>("size");
    // 129 is two 64-pixel tiles plus 1 and 257 is four plus 1; 135 is two plus 7. The last two
    // pages fall short of a tile in height, the first of them in width as well.
    QTest::newRow("one pixel past a tile") << QSize(129, 257);
    QTest::newRow("seven pixels past") << QSize(135, 135);
    QTest::newRow("smaller than a tile") << QSize(1, 1);
    QTest::newRow("a single row") << QSize(300, 1);
}

void TestIncrementalComposite::thinEdgeTilesMatchAFullPass()
{
    QFETCH(QSize, size);
    Fixture fixture(size, 11);
    QCOMPARE(fixture.document.compositedImage(true),
        referenceComposite(fixture.document.snapshot(), true));
    fixture.layers.setActiveLayerOpacity(0.55);
    // On the 1 x 1 page the random area starts between -10 and 10 and may miss the only pixel; the
    // opacity change still leaves something to compare.
    fixture.stroke(true);
    QCOMPARE(fixture.document.compositedImage(true),
        referenceComposite(fixture.document.snapshot(), true));
}

// At 100 % zoom a frame recomposites what it shows; the rest is done between events, and the
// frame it showed was already the final one.
void TestIncrementalComposite::canvasCompositesTheViewFirstAndTheRestWhenIdle()
{
    QUELLORA_REQUIRE_CANVAS_DISPLAY();
    auto canvas = makeShownCanvas(QSize(400, 300));
    QVERIFY(canvas);
    NewDocumentSettings settings;
    settings.size = QSize(1600, 1200);
    settings.defaultLayers = 3;
    canvas->newDocument(settings);
    CanvasDocument &document = canvas->document();
    document.layers()[1].image = randomImage(settings.size, 21);
    document.layers()[1].blendMode = QStringLiteral("Screen");
    document.invalidateCompositeCache();
    canvas->layerManager()->setActiveLayer(1);
    canvas->resetView();
    canvas->grabFramebuffer();
    // Runs the event loop until the idle work is finished, so the opacity change below starts from
    // a complete composite.
    QTRY_VERIFY(document.compositeComplete(true));

    canvas->layerManager()->setActiveLayerOpacity(0.35);
    const QImage first = canvas->grabFramebuffer();
    // Nothing between the grab and this check runs the event loop. A line that did would let the
    // idle work finish and fail the test.
    QVERIFY(!document.compositeComplete(true));
    QTRY_VERIFY(document.compositeComplete(true));
    canvas->update();
    // What was done late lies outside the view, so the repainted frame has to equal the first
    // exactly.
    QCOMPARE(canvas->grabFramebuffer(), first);
    QCOMPARE(std::as_const(document).compositedImage(true),
        referenceComposite(document.snapshot(), true));
}

QTEST_MAIN(TestIncrementalComposite)
#include "tst_incrementalcomposite.moc"
