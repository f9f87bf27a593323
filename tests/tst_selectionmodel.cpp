/*
 * Checks the selection rules and the transform geometry as plain calculations on rectangles,
 * polygons and document states, with no widget involved. Drag results are computed from a base
 * rectangle, a dragged rectangle and the canvas size. A transform begins with a press position
 * that fixes the mode, the handle and the starting polygon; later pointer positions are then
 * mapped to a target polygon. The last tests feed such a polygon to the function that moves the
 * pixels and check its outputs, or that a refusal leaves the output state alone.
 */
#include "tools/SelectionGeometry.h"
#include "tools/SelectionModel.h"

#include <QtTest>

#include <cmath>
#include <limits>

namespace {

// Both corners are inclusive, so pixels(1, 1, 2, 2) is 2 x 2.
QRect pixels(int left, int top, int right, int bottom)
{
    return QRect(QPoint(left, top), QPoint(right, bottom));
}

QPolygonF outlineOf(const QRect &rect)
{
    // Width and height put the far edges one past the last pixel: pixels(1, 1, 2, 2) has its
    // outline from 1 to 3.
    return polygonForRect(QRectF(rect.x(), rect.y(), rect.width(), rect.height()));
}

// A one-layer document of `size`, transparent but for `painted` in opaque red.
DocumentState layerWith(const QSize &size, const QRect &painted)
{
    Layer layer;
    layer.image = QImage(size, QImage::Format_ARGB32_Premultiplied);
    // A new QImage has uninitialised contents, so without the fill the unpainted pixels would be
    // random.
    layer.image.fill(Qt::transparent);
    for (int y = painted.top(); y <= painted.bottom(); ++y) {
        for (int x = painted.left(); x <= painted.right(); ++x)
            layer.image.setPixel(x, y, qRgba(255, 0, 0, 255));
    }
    DocumentState state;
    state.size = size;
    state.layers << layer;
    state.activeLayerIndex = 0;
    return state;
}

QList<QPoint> opaquePixels(const QImage &image)
{
    // Points come out row by row, left to right, and expected lists must use that order. Partly
    // transparent pixels are left out, so a blended edge does not count.
    QList<QPoint> points;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (qAlpha(image.pixel(x, y)) == 255)
                points << QPoint(x, y);
        }
    }
    return points;
}

} // namespace

// QTest columns store values in a QVariant, which needs the enum registered as a metatype before
// addColumn and QFETCH use it.
Q_DECLARE_METATYPE(TransformDragMode)

// The selection rules and the Transform tool's handle maths, without a canvas.
class TestSelectionModel final : public QObject
{
    Q_OBJECT

private slots:
    void dragResult_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<int>("feather");
        QTest::addColumn<QRect>("base");
        QTest::addColumn<QRect>("dragged");
        QTest::addColumn<QRect>("expected");
        const QRect base = pixels(10, 10, 49, 49);
        QTest::newRow("replace") << "Replace" << 0 << base << pixels(60, 60, 69, 69)
                                 << pixels(60, 60, 69, 69);
        // Intersecting with nothing would normally be empty; a null base makes the mode
        // irrelevant.
        QTest::newRow("no base takes the drag in any mode")
            << "Intersect" << 0 << QRect() << pixels(5, 5, 9, 9) << pixels(5, 5, 9, 9);
        QTest::newRow("add is the bounding rectangle")
            << "Add" << 0 << base << pixels(60, 60, 69, 69) << pixels(10, 10, 69, 69);
        // The overlap of 10 to 49 with 40 to 79 is 40 to 49 across, and with 0 to 19 it is 10 to
        // 19 down.
        QTest::newRow("intersect")
            << "Intersect" << 0 << base << pixels(40, 0, 79, 19) << pixels(40, 10, 49, 19);
        QTest::newRow("intersect that misses clears")
            << "Intersect" << 0 << base << pixels(60, 60, 69, 69) << QRect();
        QTest::newRow("subtract keeps the largest strip")
            << "Subtract" << 0 << base << pixels(30, 0, 79, 79) << pixels(10, 10, 29, 49);
        // Removing columns 20 to 39 leaves 10 to 19 and 40 to 49, both 10 x 40, and the left one
        // is kept.
        QTest::newRow("subtract prefers left on a tie")
            << "Subtract" << 0 << base << pixels(20, 0, 39, 79) << pixels(10, 10, 19, 49);
        QTest::newRow("subtract that misses keeps the selection")
            << "Subtract" << 0 << base << pixels(60, 60, 69, 69) << base;
        QTest::newRow("subtract covering everything clears")
            << "Subtract" << 0 << base << pixels(0, 0, 99, 99) << QRect();
        // Growing by 8 gives columns -6 to 28 and rows 42 to 103, which the 100 x 100 canvas cuts
        // to 0 to 28 and 42 to 99.
        QTest::newRow("feather grows and stays on the canvas")
            << "Replace" << 8 << QRect() << pixels(2, 50, 20, 95) << pixels(0, 42, 28, 99);
        // A drag this thin drops the base as well, even in Add mode, instead of leaving it as it
        // was.
        QTest::newRow("a one pixel wide drag clears")
            << "Add" << 0 << base << pixels(60, 60, 60, 69) << QRect();
    }

    void dragResult()
    {
        QFETCH(QString, mode);
        QFETCH(int, feather);
        QFETCH(QRect, base);
        QFETCH(QRect, dragged);
        QFETCH(QRect, expected);
        SelectionModel selection;
        selection.setOptions(mode, feather, true);
        QCOMPARE(selection.dragResult(base, dragged, QSize(100, 100)), expected);
    }

    void hitTest_data()
    {
        // A handle of -1 means that none was hit. The test presses with the hit radius for zoom 1,
        // which is 18.
        QTest::addColumn<QRect>("selection");
        QTest::addColumn<QPointF>("position");
        QTest::addColumn<TransformDragMode>("mode");
        QTest::addColumn<int>("handle");
        const QRect big = pixels(100, 100, 299, 299);
        QTest::newRow("no selection selects")
            << QRect() << QPointF(150, 150) << TransformDragMode::Select << -1;
        QTest::newRow("outside selects")
            << big << QPointF(20, 400) << TransformDragMode::Select << -1;
        QTest::newRow("middle moves") << big << QPointF(200, 200) << TransformDragMode::Move << -1;
        // The press is outside the selection but only about 3.6 from its corner at (300, 300), so
        // handles must be tried before the inside test.
        QTest::newRow("corner handle resizes")
            << big << QPointF(302, 303) << TransformDragMode::Resize << 4;
        // 10 pixels inside the left edge is still within the radius of 18, so this resizes by
        // handle 7 instead of moving.
        QTest::newRow("edge band resizes")
            << big << QPointF(110, 200) << TransformDragMode::Resize << 7;
        // The knob's distance grows with the hit radius: 18 * 2.75 = 49.5 above the top edge, at y
        // = 50.5.
        QTest::newRow("knob above the top edge rotates")
            << big << QPointF(200, 100 - 18 * 2.75) << TransformDragMode::Rotate << -1;
        // The centre is just 20 pixels from each edge here, and it must still move, or a small
        // selection could not be dragged.
        QTest::newRow("small selection has no band")
            << pixels(10, 10, 49, 49) << QPointF(30, 30) << TransformDragMode::Move << -1;
    }

    void hitTest()
    {
        QFETCH(QRect, selection);
        QFETCH(QPointF, position);
        QFETCH(TransformDragMode, mode);
        QFETCH(int, handle);
        SelectionModel model;
        model.setRect(selection);
        const TransformDragGeometry drag
            = model.beginTransform(position, transformHitRadius(1.0), QRect(0, 0, 400, 400));
        QCOMPARE(drag.mode, mode);
        QCOMPARE(drag.handleIndex, handle);
        // The source rectangle and polygon matter only for a drag that transforms, so Select rows
        // leave them unchecked.
        if (mode != TransformDragMode::Select) {
            QCOMPARE(drag.sourceRect, selection);
            QCOMPARE(drag.startPolygon, outlineOf(selection));
        }
    }

    void hitRadiusStaysConstantOnScreen_data()
    {
        QTest::addColumn<double>("zoom");
        QTest::addColumn<double>("radius");
        // The radius is 18 divided by the zoom, with a minimum of 10: zoom 4 would give 4.5 and is
        // raised to 10. At 0.01 the result is 360 = 18 / 0.05, so smaller zooms count as 0.05.
        QTest::newRow("actual size") << 1.0 << 18.0;
        QTest::newRow("zoomed in, never below ten pixels") << 4.0 << 10.0;
        QTest::newRow("zoomed out") << 0.5 << 36.0;
        QTest::newRow("below the smallest zoom") << 0.01 << 360.0;
    }

    void hitRadiusStaysConstantOnScreen()
    {
        QFETCH(double, zoom);
        QFETCH(double, radius);
        QCOMPARE(transformHitRadius(zoom), radius);
    }

    void dragTarget_data()
    {
        QTest::addColumn<QPointF>("press");
        QTest::addColumn<QPointF>("position");
        QTest::addColumn<QPolygonF>("target");
        const QRect rect = pixels(100, 100, 299, 299);
        QTest::newRow("move by the pointer's offset")
            << QPointF(200, 200) << QPointF(230, 190) << outlineOf(rect).translated(30, -10);
        // The pointer moves by (50, 20), so the 200 x 200 rectangle becomes 250 x 220 with its
        // top-left corner fixed.
        QTest::newRow("bottom-right handle resizes from the top-left") << QPointF(
            300, 300) << QPointF(350, 320) << outlineOf(QRect(QPoint(100, 100), QSize(250, 220)));
        // Moving by 390 would put the left edge at 490, beyond the right edge at 300. It stops at
        // 299 instead, so the rectangle never turns inside out.
        QTest::newRow("left edge dragged past the right keeps one pixel") << QPointF(
            110, 200) << QPointF(500, 200) << outlineOf(QRect(QPoint(299, 100), QSize(1, 200)));
        QTest::newRow("top-right handle keeps the bottom-left corner") << QPointF(
            300, 100) << QPointF(320, 150) << outlineOf(QRect(QPoint(100, 150), QSize(220, 150)));
    }

    void dragTarget()
    {
        QFETCH(QPointF, press);
        QFETCH(QPointF, position);
        QFETCH(QPolygonF, target);
        SelectionModel model;
        model.setRect(pixels(100, 100, 299, 299));
        const TransformDragGeometry drag
            = model.beginTransform(press, transformHitRadius(1.0), QRect(0, 0, 600, 600));
        QVERIFY(drag.mode == TransformDragMode::Move || drag.mode == TransformDragMode::Resize);
        const QPolygonF result = drag.target(position);
        // Corners are compared by index, so the sizes must match first. The order matters too: a
        // rotated or reversed corner list would fail.
        QCOMPARE(result.size(), target.size());
        for (int i = 0; i < target.size(); ++i) {
            QVERIFY2(QLineF(result.at(i), target.at(i)).length() < 1e-6,
                qPrintable(QStringLiteral("corner %1").arg(i)));
        }
    }

    // A quarter turn about the centre, whatever angle the press started at.
    void rotateTurnsAboutTheCentre()
    {
        SelectionModel model;
        model.setRect(pixels(100, 100, 299, 199));
        // The centre is (200, 150) and the knob lies straight above it. A pointer at (400, 150) is
        // straight to the right, a clockwise quarter turn on screen.
        const QPointF knob(200, 100 - 18 * 2.75);
        const TransformDragGeometry drag
            = model.beginTransform(knob, transformHitRadius(1.0), QRect(0, 0, 600, 600));
        QCOMPARE(drag.mode, TransformDragMode::Rotate);
        const QPolygonF turned = drag.target(QPointF(400, 150));
        QCOMPARE(turned.size(), 4);
        // The first corner's offset (-100, -50) turns into (50, -100), giving (250, 50). Corners
        // keep their index while turning, so this is still the original top-left.
        const QPointF expected[]
            = { QPointF(250, 50), QPointF(250, 250), QPointF(150, 250), QPointF(150, 50) };
        for (int i = 0; i < 4; ++i)
            QVERIFY(QLineF(turned.at(i), expected[i]).length() < 1e-6);
    }

    void transformedStateMovesThePixels()
    {
        const DocumentState before = layerWith(QSize(6, 6), pixels(1, 1, 2, 2));
        const QRect source = pixels(1, 1, 2, 2);
        // The pixels to move are lifted as a separate image, as they were at the press, and handed
        // over beside the full state.
        const QImage sourceImage = before.layers.at(0).image.copy(source);
        DocumentState after;
        QRect rect;
        QPolygonF outline;
        QVERIFY(transformedSelectionState(before, source, sourceImage, outlineOf(source),
            outlineOf(source).translated(2, 1), &after, &rect, &outline));
        QCOMPARE(rect, pixels(3, 2, 4, 3));
        QCOMPARE(outline, outlineOf(source).translated(2, 1));
        QVERIFY(after.modified);
        // The complete list also proves that the source area was emptied: leftovers at 1 to 2
        // would appear as extra points.
        QCOMPARE(opaquePixels(after.layers.at(0).image),
            QList<QPoint>({ QPoint(3, 2), QPoint(4, 2), QPoint(3, 3), QPoint(4, 3) }));
        // The press state shares no pixels with the result.
        QCOMPARE(opaquePixels(before.layers.at(0).image),
            QList<QPoint>({ QPoint(1, 1), QPoint(2, 1), QPoint(1, 2), QPoint(2, 2) }));
    }

    void transformedStateRefusesUnusableInput_data()
    {
        QTest::addColumn<int>("activeLayer");
        QTest::addColumn<QPolygonF>("target");
        const QPolygonF moved = outlineOf(pixels(3, 3, 4, 4));
        const double nan = std::numeric_limits<double>::quiet_NaN();
        QTest::newRow("no active layer") << -1 << moved;
        // layerWith makes one layer, so index 1 is the first invalid one.
        QTest::newRow("active layer past the list") << 1 << moved;
        QTest::newRow("target with a corner not a number")
            << 0 << QPolygonF({ QPointF(3, 3), QPointF(nan, 3), QPointF(5, 5), QPointF(3, 5) });
        QTest::newRow("target off the canvas") << 0 << moved.translated(100, 100);
        QTest::newRow("target of three corners") << 0 << QPolygonF(moved.mid(0, 3));
    }

    void transformedStateRefusesUnusableInput()
    {
        QFETCH(int, activeLayer);
        QFETCH(QPolygonF, target);
        DocumentState before = layerWith(QSize(6, 6), pixels(1, 1, 2, 2));
        before.activeLayerIndex = activeLayer;
        const QRect source = pixels(1, 1, 2, 2);
        DocumentState after;
        // An arbitrary marker: if a refused call had written to the output state, this value or
        // the empty layer list would have changed.
        after.dpi = 17;
        // The source image comes from layer 0 directly, since the active index may be -1 or 1
        // here. The rectangle and outline outputs are passed as null.
        QVERIFY(!transformedSelectionState(before, source, before.layers.at(0).image.copy(source),
            outlineOf(source), target, &after, nullptr, nullptr));
        QCOMPARE(after.dpi, 17);
        QVERIFY(after.layers.isEmpty());
    }
};

QTEST_MAIN(TestSelectionModel)
#include "tst_selectionmodel.moc"
