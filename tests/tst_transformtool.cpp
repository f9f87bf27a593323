/*
 * Drives the Transform tool with presses, moves and releases on a real canvas, then compares the
 * selection outline, its whole-pixel bounds, the layer's pixels, the undo history and the status
 * messages. Before each test init() opens a 200 x 200 canvas and picks the tool, and cleanup()
 * closes it, so the shared fixture carries nothing over. Most drags start from a red rectangle
 * that is painted and selected together. While the button is down the tool only previews; the
 * release records one command or none.
 */
#include "CanvasToolTestSupport.h"

using namespace tooltest;

class TestTransformTool final : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void handleDragIsOneUndoableCommand();
    void dragsByHitArea_data();
    void dragsByHitArea();
    void pressOutsideSelects_data();
    void pressOutsideSelects();
    void hitRadiusFollowsZoom_data();
    void hitRadiusFollowsZoom();
    void fractionalMoveResamples();
    void rotatedSelectionTransformsAgain();
    void previewOffCanvasKeepsLastGoodOne();
    void lockedLayerRefusesDrag();
    void finishingOpenDragRestoresPressState();

private:
    void selectAndPaint(const QRect &rect);
    ToolFixture m_f;
};

void TestTransformTool::initTestCase()
{
    // Test mode points Qt's standard locations at separate directories, so the user's own settings
    // and data stay untouched.
    QStandardPaths::setTestModeEnabled(true);
}

void TestTransformTool::init()
{
    // Without a display no canvas is opened and the test function still runs. That is why each
    // test here begins with the display macro, before it touches m_f.
    if (!canvasDisplayAvailable())
        return;
    QVERIFY(m_f.open(QSize(200, 200)));
    m_f.use(ToolType::Transform);
}

void TestTransformTool::cleanup()
{
    // Runs even when init() returned early, so close() is also called with no canvas opened before
    // it.
    m_f.close();
}

// Fills the rectangle and selects exactly those pixels, so any moved or stretched content shows up
// as opaque red. Neither call adds an undo step, and the tests that count history entries rely on
// that.
void TestTransformTool::selectAndPaint(const QRect &rect)
{
    m_f.paint(rect, Qt::red);
    m_f.canvas->setSelectionRect(rect);
}

void TestTransformTool::handleDragIsOneUndoableCommand()
{
    QUELLORA_REQUIRE_CANVAS_DISPLAY();
    selectAndPaint(pixels(10, 10, 109, 59));
    const QImage before = m_f.layer();
    const QPolygonF startOutline = rectOutline(10, 10, 100, 50);
    // Handles run clockwise from the top-left corner: even numbers are corners, odd ones are the
    // middles of the edges. Handle 3 is therefore (110, 35) and handle 4 is (110, 60). Outlines
    // use edge coordinates while pixels() names the last pixel included, so the right edge at 110
    // belongs to pixel 109.
    QCOMPARE(transformHandlesForPolygon(startOutline),
        (QList<QPointF> { QPointF(10, 10), QPointF(60, 10), QPointF(110, 10), QPointF(110, 35),
            QPointF(110, 60), QPointF(60, 60), QPointF(10, 60), QPointF(10, 35) }));
    QSignalSpy messages(m_f.canvas.get(), &OpenGLCanvasWidget::statusMessage);
    QSignalSpy documentChanges(m_f.canvas.get(), &OpenGLCanvasWidget::documentChanged);

    // Handle 4, the bottom-right corner, pulled out to (130, 70).
    m_f.press(110, 60);
    // A press alone only grabs the handle and must not touch the layer.
    QCOMPARE(m_f.layer(), before);
    m_f.move(120, 65);
    // The live preview shows in the document without a command.
    QVERIFY(m_f.layer() != before);
    QVERIFY(m_f.history().isEmpty());
    QCOMPARE(documentChanges.count(), 0);
    m_f.move(130, 70);
    m_f.release(130, 70);

    // Handle 4 moved by (20, 10) while the opposite corner stayed at (10, 10), so 100 x 50 becomes
    // 120 x 60 and the last pixel is (129, 69).
    const QPolygonF resized = rectOutline(10, 10, 120, 60);
    const QImage after = m_f.layer();
    QCOMPARE(m_f.history(), QStringList { QStringLiteral("Transform Selection") });
    QCOMPARE(m_f.canvas->selectionOutline(), resized);
    QCOMPARE(m_f.canvas->selectionRect(), pixels(10, 10, 129, 69));
    QCOMPARE(lastMessage(messages), QStringLiteral("Selection transformed: 120 x 60"));
    // This pixel lies beyond the old last pixel (109, 59), so it is opaque only if the content was
    // stretched along with the outline.
    QCOMPARE(qAlpha(after.pixel(125, 65)), 255);
    QVERIFY(outlineDrawn(*m_f.canvas, resized));

    m_f.canvas->commandManager()->undo();
    QCOMPARE(m_f.layer(), before);
    QCOMPARE(m_f.canvas->selectionRect(), pixels(10, 10, 109, 59));
    QCOMPARE(m_f.canvas->selectionOutline(), startOutline);
    // The drawn frame is checked as well as the stored outline, since undo could restore the
    // selection and still leave the larger frame on the canvas.
    QVERIFY(outlineDrawn(*m_f.canvas, startOutline));
    QVERIFY(!outlineDrawn(*m_f.canvas, resized));

    m_f.canvas->commandManager()->redo();
    // Redo has to give the same pixels as the drag did, not merely the same outline.
    QCOMPARE(m_f.layer(), after);
    QCOMPARE(m_f.canvas->selectionRect(), pixels(10, 10, 129, 69));
    QCOMPARE(m_f.canvas->selectionOutline(), resized);
    QVERIFY(outlineDrawn(*m_f.canvas, resized));
}

// Each row expects an exact outline and the whole-pixel bounds, which are cut off at the canvas
// edge. In the rotation row the knob is at y = 10 - 49.5 = -39.5, 74.5 above the centre (60, 35),
// and is dragged to 74.5 right of it. The corner at offset (-50, -25) turns to (25, -50), which is
// (85, -15). The outline spans y from -15 to 85, so the bounds keep only rows 0 to 84.
void TestTransformTool::dragsByHitArea_data()
{
    QTest::addColumn<QRect>("selection");
    QTest::addColumn<QPointF>("from");
    QTest::addColumn<QPointF>("to");
    QTest::addColumn<QPolygonF>("outline");
    QTest::addColumn<QRect>("bounds");

    QTest::newRow("inside moves") << pixels(10, 10, 109, 59) << QPointF(60, 35) << QPointF(80, 45)
                                  << rectOutline(30, 20, 100, 50) << pixels(30, 20, 129, 69);
    // The knob sits 18 * 2.75 above the top edge's middle; a quarter turn about the centre.
    QTest::newRow("rotation knob")
        << pixels(10, 10, 109, 59) << QPointF(60, -39.5) << QPointF(134.5, 35)
        << QPolygonF { QPointF(85, -15), QPointF(85, 85), QPointF(35, 85), QPointF(35, -15) }
        << pixels(35, 0, 84, 84);
    // Pulling the right edge to x = 0 would make the width -10. The left edge stays at 10 and the
    // width stops at 1; the selection is not mirrored.
    QTest::newRow("right edge past the left edge")
        << pixels(10, 10, 109, 59) << QPointF(110, 35) << QPointF(0, 35)
        << rectOutline(10, 10, 1, 50) << pixels(10, 10, 10, 59);
    // In the border band of a big selection, equally near handles 0 and 1: handle 0 wins.
    QTest::newRow("border band, tie to the lower handle")
        << pixels(20, 20, 179, 179) << QPointF(60, 30) << QPointF(70, 40)
        << rectOutline(70, 40, 110, 140) << pixels(70, 40, 179, 179);
    // A selection no wider than three hit radii has no band: near its edge it moves.
    QTest::newRow("small selection has no band")
        << pixels(10, 10, 59, 59) << QPointF(35, 32) << QPointF(45, 32)
        << rectOutline(20, 10, 50, 50) << pixels(20, 10, 69, 59);
}

// A resize puts the grabbed handle under the pointer instead of adding the distance dragged. In
// the border band row the pointer moves by only (10, 10), yet the corner jumps from (20, 20) to
// (70, 40), leaving 180 - 70 = 110 by 180 - 40 = 140. A move does add the distance.
void TestTransformTool::dragsByHitArea()
{
    QUELLORA_REQUIRE_CANVAS_DISPLAY();
    QFETCH(QRect, selection);
    QFETCH(QPointF, from);
    QFETCH(QPointF, to);
    QFETCH(QPolygonF, outline);
    QFETCH(QRect, bounds);
    selectAndPaint(selection);
    m_f.drag(from, to);
    // Rotation yields inexact coordinates, hence the small tolerance. The message uses value(0),
    // which returns a zero point for an empty outline where at(0) would assert.
    QVERIFY2(nearPolygon(m_f.canvas->selectionOutline(), outline, 1e-6),
        qPrintable(QStringLiteral("outline starts at %1, %2")
                       .arg(m_f.canvas->selectionOutline().value(0).x())
                       .arg(m_f.canvas->selectionOutline().value(0).y())));
    QCOMPARE(m_f.canvas->selectionRect(), bounds);
    QCOMPARE(m_f.history(), QStringList { QStringLiteral("Transform Selection") });
}

void TestTransformTool::pressOutsideSelects_data()
{
    QTest::addColumn<QPointF>("from");
    QTest::addColumn<QPointF>("to");
    QTest::addColumn<QRect>("expected");
    QTest::addColumn<QString>("message");
    // The end point is an outer edge: 170 - 150 = 20 wide and 130 - 100 = 30 high, with (169, 129)
    // as the last pixel.
    QTest::newRow("drag outside") << QPointF(150, 100) << QPointF(170, 130)
                                  << pixels(150, 100, 169, 129)
                                  << QStringLiteral("Transform selection: 20 x 30");
    QTest::newRow("click outside")
        << QPointF(150, 100) << QPointF(150, 100) << QRect() << QStringLiteral("Selection cleared");
    // A click inside is a move by nothing: the selection survives, but no command may be recorded
    // for it.
    QTest::newRow("click inside") << QPointF(60, 35) << QPointF(60, 35) << pixels(10, 10, 109, 59)
                                  << QStringLiteral("Selection transform made no changes");
}

void TestTransformTool::pressOutsideSelects()
{
    QUELLORA_REQUIRE_CANVAS_DISPLAY();
    QFETCH(QPointF, from);
    QFETCH(QPointF, to);
    QFETCH(QRect, expected);
    QFETCH(QString, message);
    selectAndPaint(pixels(10, 10, 109, 59));
    const QImage before = m_f.layer();
    QSignalSpy messages(m_f.canvas.get(), &OpenGLCanvasWidget::statusMessage);
    QSignalSpy changes(m_f.canvas.get(), &OpenGLCanvasWidget::selectionChanged);
    m_f.drag(from, to);
    QCOMPARE(m_f.canvas->selectionRect(), expected);
    QCOMPARE(lastMessage(messages), message);
    // A drag may announce several selections on its way, so only the last one has to match. At
    // least one signal is needed in each row, even when the selection ends as it began.
    QCOMPARE(changes.last().at(0).toRect(), expected);
    QCOMPARE(m_f.layer(), before);
    QVERIFY(m_f.history().isEmpty());
}

void TestTransformTool::hitRadiusFollowsZoom_data()
{
    QTest::addColumn<double>("zoom");
    QTest::addColumn<QRect>("expected");
    // 12 canvas pixels left of the top-left handle: within 18 at zoom 1, beyond 10 at zoom 4.
    QTest::newRow("zoom 1 grabs the handle") << 1.0 << pixels(30, 50, 149, 149);
    // The handle is missed here, so the press starts a new selection. From (38, 50) to (30, 50) it
    // has no height, so it ends empty and the old one is gone.
    QTest::newRow("zoom 4 starts a selection") << 4.0 << QRect();
}

void TestTransformTool::hitRadiusFollowsZoom()
{
    QUELLORA_REQUIRE_CANVAS_DISPLAY();
    QFETCH(double, zoom);
    QFETCH(QRect, expected);
    selectAndPaint(pixels(50, 50, 149, 149));
    m_f.canvas->zoomAt(m_f.at(40, 50), zoom);
    // If the canvas refused this zoom level, the row would test the wrong hit radius, so the level
    // is confirmed first.
    QCOMPARE(m_f.canvas->zoom(), zoom);
    m_f.press(38, 50);
    m_f.move(30, 50);
    m_f.release(30, 50);
    QCOMPARE(m_f.canvas->selectionRect(), expected);
}

void TestTransformTool::fractionalMoveResamples()
{
    QUELLORA_REQUIRE_CANVAS_DISPLAY();
    selectAndPaint(pixels(10, 10, 109, 59));
    m_f.drag(QPointF(60, 35), QPointF(70.5, 35));
    QVERIFY(nearPolygon(m_f.canvas->selectionOutline(), rectOutline(20.5, 10, 100, 50), 1e-6));
    // The outline runs from 20.5 to 120.5, and the bounds take in each pixel it touches: 20 to
    // 120, which is 101 columns for a width of 100.
    QCOMPARE(m_f.canvas->selectionRect(), pixels(20, 10, 120, 59));
    const QImage layer = m_f.layer();
    // The vacated strip is transparent, the middle stays solid.
    for (int x = 10; x < 20; ++x)
        QCOMPARE(qAlpha(layer.pixel(x, 30)), 0);
    QCOMPARE(qAlpha(layer.pixel(60, 30)), 255);
    // Columns 20 and 120 are only half covered, so their alpha is left unchecked; 121 is the first
    // column wholly outside.
    QCOMPARE(qAlpha(layer.pixel(121, 30)), 0);
}

void TestTransformTool::rotatedSelectionTransformsAgain()
{
    QUELLORA_REQUIRE_CANVAS_DISPLAY();
    selectAndPaint(pixels(60, 60, 139, 139));
    m_f.canvas->transformSelection(45, 80, 80, 100);
    const QPolygonF turned = m_f.canvas->selectionOutline();
    QCOMPARE(turned.size(), 4);
    // Handle 4 sits on the turned third corner; pulling it outward resizes in the turned
    // frame: the opposite corner stays and the result is still a turned square.
    const QPointF corner = turned.at(2);
    // The pull is a tenth of half the diagonal, so the diagonal and both sides grow by 5 percent:
    // a side of 80 becomes 84. Staying on the diagonal is what keeps the shape square.
    const QPointF outward = corner + (corner - polygonCentroid(turned)) * 0.1;
    m_f.drag(corner, outward);
    const QPolygonF resized = m_f.canvas->selectionOutline();
    QCOMPARE(resized.size(), 4);
    const auto length = [](const QPointF &d) { return std::hypot(d.x(), d.y()); };
    QVERIFY(length(resized.at(0) - turned.at(0)) < 1e-6);
    QVERIFY(length(resized.at(2) - outward) < 1e-6);
    QVERIFY(std::fabs(length(resized.at(1) - resized.at(0)) - length(resized.at(3) - resized.at(0)))
        < 1e-6);
    QVERIFY(length(resized.at(1) - resized.at(0)) > length(turned.at(1) - turned.at(0)));
    // One command comes from the direct transformSelection() call and one from the drag.
    QCOMPARE(m_f.history().size(), 2);
}

void TestTransformTool::previewOffCanvasKeepsLastGoodOne()
{
    QUELLORA_REQUIRE_CANVAS_DISPLAY();
    selectAndPaint(pixels(10, 10, 109, 59));
    m_f.press(60, 35);
    m_f.move(70, 35);
    // A shift of 1000 would carry the selection completely off the 200-pixel canvas. That preview
    // is refused, and the release at the same point commits the earlier shift by 10.
    m_f.move(1060, 35);
    m_f.release(1060, 35);
    QCOMPARE(m_f.canvas->selectionOutline(), rectOutline(20, 10, 100, 50));
    QCOMPARE(m_f.canvas->selectionRect(), pixels(20, 10, 119, 59));
    // Column 115 was empty before the drag, so the last good preview's pixels were committed along
    // with its outline.
    QCOMPARE(qAlpha(m_f.layer().pixel(115, 30)), 255);
    QCOMPARE(m_f.history().size(), 1);
}

void TestTransformTool::lockedLayerRefusesDrag()
{
    QUELLORA_REQUIRE_CANVAS_DISPLAY();
    selectAndPaint(pixels(10, 10, 109, 59));
    // Locking comes after the helper, which has to paint on this layer first.
    m_f.setActiveLocked(true);
    const QImage before = m_f.layer();
    QSignalSpy messages(m_f.canvas.get(), &OpenGLCanvasWidget::statusMessage);
    m_f.drag(QPointF(60, 35), QPointF(90, 50));
    // One message for the whole drag: after the refused press, the moves and the release stay
    // quiet.
    QCOMPARE(messages.count(), 1);
    QCOMPARE(lastMessage(messages), QStringLiteral("Layer is locked"));
    QCOMPARE(m_f.layer(), before);
    QCOMPARE(m_f.canvas->selectionRect(), pixels(10, 10, 109, 59));
    QVERIFY(m_f.history().isEmpty());
}

// What an undo shortcut in the middle of a drag does: the preview is dropped and the layer and
// selection are back as they were at the press, with nothing recorded, even by the release.
void TestTransformTool::finishingOpenDragRestoresPressState()
{
    QUELLORA_REQUIRE_CANVAS_DISPLAY();
    selectAndPaint(pixels(10, 10, 109, 59));
    // Starts from an unmodified document, so the later check shows whether the dropped preview
    // left its mark.
    m_f.canvas->document().setModified(false);
    const QImage before = m_f.layer();
    const QPolygonF startOutline = rectOutline(10, 10, 100, 50);
    m_f.press(110, 60);
    m_f.move(130, 70);
    QVERIFY(m_f.layer() != before);

    // Created after the preview moves, so the single signal counted below comes from
    // finishInteraction() alone.
    QSignalSpy selections(m_f.canvas.get(), &OpenGLCanvasWidget::selectionChanged);
    m_f.canvas->finishInteraction();
    QCOMPARE(m_f.layer(), before);
    QVERIFY(!m_f.canvas->document().isModified());
    QCOMPARE(m_f.canvas->selectionRect(), pixels(10, 10, 109, 59));
    QCOMPARE(m_f.canvas->selectionOutline(), startOutline);
    QCOMPARE(selections.count(), 1);
    QVERIFY(outlineDrawn(*m_f.canvas, startOutline));
    QVERIFY(m_f.history().isEmpty());

    // The button is still down as far as the user is concerned, so these events arrive with no
    // drag open. They must neither revive the old drag nor begin a new one.
    m_f.move(140, 80);
    m_f.release(140, 80);
    QCOMPARE(m_f.layer(), before);
    QCOMPARE(m_f.canvas->selectionOutline(), startOutline);
    QVERIFY(m_f.history().isEmpty());
}

QTEST_MAIN(TestTransformTool)
#include "tst_transformtool.moc"
