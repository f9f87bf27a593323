/*
 * Drives the canvas widget with simulated drags and direct calls, then compares the selection
 * rectangle, its outline, emitted signals, undo history and layer pixels with expected values. One
 * fixture is shared by the tests: it is opened with a fresh 100 x 100 document before a test or
 * data row and closed afterwards, so no selection or history carries over. Functions ending in
 * _data supply rows that the function of the same name fetches by column name. Test bodies check
 * for a display first, because the fixture stays unopened without one.
 */
#include "CanvasToolTestSupport.h"

using namespace tooltest;

class TestSelection final : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void dragCombinesWithPreviousSelection_data();
    void dragCombinesWithPreviousSelection();
    void setSelectionRectClipsToCanvas_data();
    void setSelectionRectClipsToCanvas();
    void overlaysArePainted();
    void numericTransformRotatesAndUndoes();
    void numericTransformSizes_data();
    void numericTransformSizes();
    void numericTransformRotationIsAbsolute();
    void numericTransformRefusals_data();
    void numericTransformRefusals();

private:
    ToolFixture m_f;
};

void TestSelection::initTestCase()
{
    // Qt then resolves its standard paths to separate test locations, so a run does not read or
    // write the user's own settings and data.
    QStandardPaths::setTestModeEnabled(true);
}

void TestSelection::init()
{
    // Qt Test calls init before each data row as well as each plain test, so a row starts with no
    // selection and an empty history.
    if (canvasDisplayAvailable())
        QVERIFY(m_f.open(QSize(100, 100)));
}

void TestSelection::cleanup()
{
    // Runs even when init opened nothing, so closing has to work on an unopened fixture.
    m_f.close();
}

void TestSelection::dragCombinesWithPreviousSelection_data()
{
    // A null expected rectangle means that no selection is left. Drag ends are exclusive while
    // pixels() takes inclusive corners: a drag from (10, 10) to (12, 12) gives pixels(10, 10, 11,
    // 11), which is 2 x 2.
    QTest::addColumn<QString>("mode");
    QTest::addColumn<int>("feather");
    QTest::addColumn<QRect>("previous");
    QTest::addColumn<QPointF>("from");
    QTest::addColumn<QPointF>("to");
    QTest::addColumn<QRect>("expected");
    QTest::addColumn<QString>("message");

    const QString replace = QStringLiteral("Replace");
    const QString cleared = QStringLiteral("Selection cleared");
    const QRect none;
    QTest::newRow("click clears") << replace << 0 << pixels(5, 5, 20, 20) << QPointF(30, 30)
                                  << QPointF(30, 30) << none << cleared;
    QTest::newRow("two by two") << replace << 0 << none << QPointF(10, 10) << QPointF(12, 12)
                                << pixels(10, 10, 11, 11) << QStringLiteral("Selection: 2 x 2");
    // From x = 10 to 11 the drag covers a single column. One side of one pixel is enough to clear
    // the selection, although the other side is 20 pixels long.
    QTest::newRow("one pixel wide")
        << replace << 0 << none << QPointF(10, 10) << QPointF(11, 30) << none << cleared;
    // The start rounds down to (80, 90) and the far end is cut at the last pixel, 99, leaving 20
    // columns and 10 rows.
    QTest::newRow("past the edge")
        << replace << 0 << none << QPointF(80.5, 90.5) << QPointF(140, 130)
        << pixels(80, 90, 99, 99) << QStringLiteral("Selection: 20 x 10");
    QTest::newRow("off the canvas") << replace << 0 << pixels(5, 5, 20, 20) << QPointF(-40, -40)
                                    << QPointF(-10, -5) << none << cleared;
    // The previous 0 to 9 block is missing from the expected result; combining by Add would have
    // given 0 to 29.
    QTest::newRow("lower-case mode replaces")
        << QStringLiteral("replace") << 0 << pixels(0, 0, 9, 9) << QPointF(20, 20)
        << QPointF(30, 30) << pixels(20, 20, 29, 29) << QStringLiteral("Selection: 10 x 10");
    // The selection stays a single rectangle, so adding takes the bounds of both. The gap between
    // 9 and 20, which neither rectangle covered, becomes selected too.
    QTest::newRow("add") << QStringLiteral("Add") << 0 << pixels(0, 0, 9, 9) << QPointF(20, 20)
                         << QPointF(30, 30) << pixels(0, 0, 29, 29)
                         << QStringLiteral("Selection: 30 x 30");
    // An empty combination reports a size of 0 x 0, whereas a drag that is itself too small or off
    // the canvas reports that the selection was cleared.
    QTest::newRow("intersect apart")
        << QStringLiteral("Intersect") << 0 << pixels(0, 0, 9, 9) << QPointF(20, 20)
        << QPointF(30, 30) << none << QStringLiteral("Selection: 0 x 0");
    QTest::newRow("intersect overlap")
        << QStringLiteral("Intersect") << 0 << pixels(0, 0, 49, 49) << QPointF(20, 30)
        << QPointF(80, 80) << pixels(20, 30, 49, 49) << QStringLiteral("Selection: 30 x 20");
    const QString subtract = QStringLiteral("Subtract");
    QTest::newRow("subtract right part")
        << subtract << 0 << pixels(0, 0, 99, 99) << QPointF(30, 0) << QPointF(100, 100)
        << pixels(0, 0, 29, 99) << QStringLiteral("Selection: 30 x 100");
    // Cutting out the centre leaves four candidate strips: left and right are 40 x 100, top and
    // bottom 100 x 40. With 4000 pixels each, the order of preference decides and left comes
    // first.
    QTest::newRow("subtract centre, left wins the tie")
        << subtract << 0 << pixels(0, 0, 99, 99) << QPointF(40, 40) << QPointF(60, 60)
        << pixels(0, 0, 39, 99) << QStringLiteral("Selection: 40 x 100");
    QTest::newRow("subtract everything")
        << subtract << 0 << pixels(10, 10, 19, 19) << QPointF(0, 0) << QPointF(50, 50) << none
        << QStringLiteral("Selection: 0 x 0");
    QTest::newRow("subtract a miss keeps the selection")
        << subtract << 0 << pixels(0, 0, 9, 9) << QPointF(50, 50) << QPointF(60, 60)
        << pixels(0, 0, 9, 9) << QStringLiteral("Selection: 10 x 10");
    // With nothing to subtract from, the dragged rectangle becomes the selection instead of
    // leaving it empty.
    QTest::newRow("subtract without selection")
        << subtract << 0 << none << QPointF(50, 50) << QPointF(60, 60) << pixels(50, 50, 59, 59)
        << QStringLiteral("Selection: 10 x 10");
    QTest::newRow("add without selection")
        << QStringLiteral("Add") << 0 << none << QPointF(50, 50) << QPointF(60, 60)
        << pixels(50, 50, 59, 59) << QStringLiteral("Selection: 10 x 10");
    QTest::newRow("feather") << replace << 5 << none << QPointF(10, 10) << QPointF(20, 20)
                             << pixels(5, 5, 24, 24) << QStringLiteral("Selection: 20 x 20");
    // Growing 0 to 9 by 5 gives -5 to 14, and clipping to the canvas leaves 0 to 14. The reported
    // size is the one after feathering and clipping.
    QTest::newRow("feather at the corner")
        << replace << 5 << none << QPointF(0, 0) << QPointF(10, 10) << pixels(0, 0, 14, 14)
        << QStringLiteral("Selection: 15 x 15");
    QTest::newRow("negative feather is none")
        << replace << -3 << none << QPointF(10, 10) << QPointF(20, 20) << pixels(10, 10, 19, 19)
        << QStringLiteral("Selection: 10 x 10");
    // From 50 to 51, a growth of 50 or more already reaches past both canvas edges, so the result
    // is the full 100 x 100.
    QTest::newRow("feather above the limit")
        << replace << 300 << none << QPointF(50, 50) << QPointF(52, 52) << pixels(0, 0, 99, 99)
        << QStringLiteral("Selection: 100 x 100");
}

void TestSelection::dragCombinesWithPreviousSelection()
{
    QUELLORA_REQUIRE_CANVAS_DISPLAY();
    QFETCH(QString, mode);
    QFETCH(int, feather);
    QFETCH(QRect, previous);
    QFETCH(QPointF, from);
    QFETCH(QPointF, to);
    QFETCH(QRect, expected);
    QFETCH(QString, message);
    m_f.use(ToolType::Selection);
    m_f.canvas->setSelectionSettings(mode, feather, true);
    // A null rectangle stands for no previous selection and is not passed on. The setup also comes
    // before the spies, so its own selectionChanged signal is not counted below.
    if (previous.isValid())
        m_f.canvas->setSelectionRect(previous);
    QSignalSpy messages(m_f.canvas.get(), &OpenGLCanvasWidget::statusMessage);
    QSignalSpy changes(m_f.canvas.get(), &OpenGLCanvasWidget::selectionChanged);

    m_f.drag(from, to);

    QCOMPARE(m_f.canvas->selectionRect(), expected);
    QCOMPARE(m_f.canvas->hasSelection(), expected.isValid());
    // The outline is built from width and height because QRect::right() and bottom() name the last
    // pixel, one less than the outline's far edge.
    const QPolygonF outline = expected.isValid()
        ? rectOutline(expected.x(), expected.y(), expected.width(), expected.height())
        : QPolygonF();
    QCOMPARE(m_f.canvas->selectionOutline(), outline);
    QCOMPARE(messages.count(), 1);
    QCOMPARE(lastMessage(messages), message);
    // One drag must report one final change, not one for each mouse move or a clear followed by a
    // set.
    QCOMPARE(changes.count(), 1);
    QCOMPARE(changes.last().at(0).toRect(), expected);
    // A selection is view state, never an edit.
    QVERIFY(m_f.history().isEmpty());
    QVERIFY(!m_f.canvas->document().isModified());
}

void TestSelection::setSelectionRectClipsToCanvas_data()
{
    QTest::addColumn<QRect>("rect");
    QTest::addColumn<QRect>("expected");
    QTest::addColumn<QPolygonF>("outline");
    QTest::newRow("inside") << pixels(10, 10, 19, 19) << pixels(10, 10, 19, 19)
                            << rectOutline(10, 10, 10, 10);
    // Clipping moves the near corner to (0, 0) but keeps the far pixel at 5, so six pixels remain
    // on each side, not sixteen.
    QTest::newRow("over the corner")
        << pixels(-10, -10, 5, 5) << pixels(0, 0, 5, 5) << rectOutline(0, 0, 6, 6);
    QTest::newRow("outside") << pixels(200, 200, 220, 230) << QRect() << QPolygonF();
}

void TestSelection::setSelectionRectClipsToCanvas()
{
    QUELLORA_REQUIRE_CANVAS_DISPLAY();
    QFETCH(QRect, rect);
    QFETCH(QRect, expected);
    QFETCH(QPolygonF, outline);
    QSignalSpy changes(m_f.canvas.get(), &OpenGLCanvasWidget::selectionChanged);
    QSignalSpy messages(m_f.canvas.get(), &OpenGLCanvasWidget::statusMessage);
    m_f.canvas->setSelectionRect(rect);
    QCOMPARE(m_f.canvas->selectionRect(), expected);
    QCOMPARE(m_f.canvas->selectionOutline(), outline);
    QCOMPARE(changes.count(), 1);
    // A selection set from code emits selectionChanged without a status message, unlike a mouse
    // drag, which emits both.
    QCOMPARE(messages.count(), 0);

    m_f.canvas->clearSelection();
    QVERIFY(!m_f.canvas->hasSelection());
    QVERIFY(m_f.canvas->selectionRect().isNull());
    QVERIFY(m_f.canvas->selectionOutline().isEmpty());
    // Clearing adds a second signal, and it carries a null rectangle so that listeners can tell
    // the selection is gone.
    QCOMPARE(changes.count(), 2);
    QVERIFY(changes.last().at(0).toRect().isNull());
}

void TestSelection::overlaysArePainted()
{
    QUELLORA_REQUIRE_CANVAS_DISPLAY();
    const QPolygonF outline = rectOutline(20, 20, 60, 40);
    // Checked before anything is selected, so that the later match cannot come from something
    // already painted there.
    QVERIFY(!outlineDrawn(*m_f.canvas, outline));
    m_f.use(ToolType::Selection);
    m_f.canvas->setSelectionRect(pixels(20, 20, 79, 59));
    QVERIFY(outlineDrawn(*m_f.canvas, outline));
    // The inside is tinted blue over the white background.
    const QRgb inside = widgetPixel(*m_f.canvas, m_f.at(50, 40));
    // White has equal red and blue, so more blue than red can only come from the tint.
    QVERIFY(qBlue(inside) > qRed(inside));

    // Handles and the rotation knob only with the Transform tool: handle 4 sits on the
    // bottom-right corner, the knob 14 * 2.75 pixels above the middle of the top edge.
    const QPointF knob = m_f.at(50, 20 - 14 * 2.75);
    const QPointF handle = m_f.at(80, 60);
    // The thresholds accept a nearly white fill with slightly more blue than red, rather than one
    // exact colour.
    const auto handleFill = [](QRgb p) { return qRed(p) > 235 && qBlue(p) > 245; };
    // The selection already exists here, so the change in the next check is due to the tool alone.
    QVERIFY(!isSelectionBlue(widgetPixel(*m_f.canvas, knob)));
    m_f.use(ToolType::Transform);
    QVERIFY(isSelectionBlue(widgetPixel(*m_f.canvas, knob)));
    QVERIFY(handleFill(widgetPixel(*m_f.canvas, handle)));

    // The shape preview is a dashed rectangle in the foreground colour while dragging.
    m_f.canvas->clearSelection();
    m_f.canvas->setForegroundColor(Qt::red);
    m_f.use(ToolType::Shape);
    m_f.press(30, 30);
    m_f.move(70, 80);
    // Grabbed between press and release, since the preview exists only during the drag. Both edges
    // are then measured on the same frame.
    const QImage frame = m_f.canvas->grabFramebuffer();
    // The drag to (70, 80) ends on pixels 69 and 79. A dashed line leaves gaps, so 40 percent
    // coverage is asked for instead of a full line.
    QVERIFY(segmentCoverage(frame, *m_f.canvas, QPointF(30, 30), QPointF(69, 30), isPureRed) > 0.4);
    QVERIFY(segmentCoverage(frame, *m_f.canvas, QPointF(69, 30), QPointF(69, 79), isPureRed) > 0.4);
    // The preview must not touch the layer: its pixels and the history change only on release.
    QCOMPARE(qAlpha(m_f.layer().pixel(30, 30)), 0);
    m_f.release(70, 80);
    QCOMPARE(m_f.history(), QStringList { QStringLiteral("Shape") });
}

void TestSelection::numericTransformRotatesAndUndoes()
{
    QUELLORA_REQUIRE_CANVAS_DISPLAY();
    // init has already opened the 100 x 100 document, which has to be closed before the fixture
    // takes a 16 x 16 one.
    m_f.close();
    QVERIFY(m_f.open(QSize(16, 16)));
    m_f.paint(pixels(4, 4, 7, 7), Qt::red);
    const QImage before = m_f.layer();
    m_f.canvas->setSelectionRect(pixels(4, 4, 7, 7));
    QSignalSpy messages(m_f.canvas.get(), &OpenGLCanvasWidget::statusMessage);

    // The arguments are angle, width, height and scale in percent. The 4 x 4 block centred on (6,
    // 6) becomes an 8 x 4 box turned by 45 degrees about that centre.
    m_f.canvas->transformSelection(45, 8, 4, 100);

    // For the top-left corner, the offset (-4, -2) turns into (-1.41, -4.24), which added to (6,
    // 6) gives (4.59, 1.76).
    const QPolygonF turned { QPointF(4.59, 1.76), QPointF(10.24, 7.41), QPointF(7.41, 10.24),
        QPointF(1.76, 4.59) };
    // The selection rectangle is the whole-pixel bounds of the turned outline: 1.76 rounds down to
    // 1 and 10.24 up to 11, so pixels 1 to 10 are covered.
    QCOMPARE(m_f.canvas->selectionRect(), pixels(1, 1, 10, 10));
    QVERIFY(nearPolygon(m_f.canvas->selectionOutline(), turned, 0.01));
    QVERIFY(m_f.layer() != before);
    QCOMPARE(qAlpha(m_f.layer().pixel(6, 6)), 255);
    // This pixel was red before. Its centre lies about 2.12 from the long axis of the turned box,
    // just outside the half height of 2.
    QCOMPARE(qAlpha(m_f.layer().pixel(4, 7)), 0);
    QCOMPARE(m_f.history(), QStringList { QStringLiteral("Transform Selection") });
    QCOMPARE(lastMessage(messages), QStringLiteral("Selection transformed: 10 x 10, 45.0 deg"));
    QVERIFY(m_f.canvas->document().isModified());
    const QImage after = m_f.layer();

    // One undo step has to bring back pixels, rectangle, exact outline and the unmodified flag
    // together, and redo the turned outline as well as its bounds.
    m_f.canvas->commandManager()->undo();
    QCOMPARE(m_f.layer(), before);
    QCOMPARE(m_f.canvas->selectionRect(), pixels(4, 4, 7, 7));
    QCOMPARE(m_f.canvas->selectionOutline(), rectOutline(4, 4, 4, 4));
    QVERIFY(!m_f.canvas->document().isModified());
    m_f.canvas->commandManager()->redo();
    QCOMPARE(m_f.layer(), after);
    QCOMPARE(m_f.canvas->selectionRect(), pixels(1, 1, 10, 10));
    QVERIFY(nearPolygon(m_f.canvas->selectionOutline(), turned, 0.01));
}

void TestSelection::numericTransformSizes_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<int>("scale");
    QTest::addColumn<QRect>("expected");
    // The 20 x 20 selection (10, 10)-(29, 29) is centred on (20, 20).
    QTest::newRow("same size") << 20 << 20 << 100 << pixels(10, 10, 29, 29);
    // 40 x 20 at 50 percent is 20 x 10, placed around the old centre: y runs from 15 to 25, so the
    // last row is 24.
    QTest::newRow("scaled to half") << 40 << 20 << 50 << pixels(10, 15, 29, 24);
    // At 1 percent the size is 2 x 1. The height spans 19.5 to 20.5, which touches rows 19 and 20,
    // hence bounds two pixels tall.
    QTest::newRow("scale 0 acts as 1") << 200 << 100 << 0 << pixels(19, 19, 20, 20);
    // 2 pixels at 1000 percent are 20, the original size; an uncapped 5000 would give 100.
    QTest::newRow("scale capped at 1000") << 2 << 2 << 5000 << pixels(10, 10, 29, 29);
    QTest::newRow("width 0 acts as 1") << 0 << 20 << 100 << pixels(19, 10, 20, 29);
    // The height, 0.1, rounds to 0 and is raised to 1, while the width becomes 3 and spans 18.5 to
    // 21.5, touching columns 18 to 21.
    QTest::newRow("rounds to 0, becomes 1") << 30 << 1 << 10 << pixels(18, 19, 21, 20);
}

void TestSelection::numericTransformSizes()
{
    QUELLORA_REQUIRE_CANVAS_DISPLAY();
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(int, scale);
    QFETCH(QRect, expected);
    m_f.paint(pixels(10, 10, 29, 29), Qt::blue);
    const QImage before = m_f.layer();
    m_f.canvas->setSelectionRect(pixels(10, 10, 29, 29));
    m_f.canvas->transformSelection(0, width, height, scale);
    QCOMPARE(m_f.canvas->selectionRect(), expected);
    // Always a command, even when the pixels come back the same.
    QCOMPARE(m_f.history(), QStringList { QStringLiteral("Transform Selection") });
    // The unchanged size must give back identical pixels. The other rows shrink the target away
    // from (10, 10), so that corner must have been emptied.
    if (expected == pixels(10, 10, 29, 29))
        QCOMPARE(m_f.layer(), before);
    else
        QCOMPARE(qAlpha(m_f.layer().pixel(10, 10)), 0);
}

void TestSelection::numericTransformRotationIsAbsolute()
{
    QUELLORA_REQUIRE_CANVAS_DISPLAY();
    m_f.paint(pixels(40, 40, 59, 49), Qt::blue);
    m_f.canvas->setSelectionRect(pixels(40, 40, 59, 49));
    // The first turn leaves upright bounds of 22 x 22. If angles accumulated, the second call
    // would end at 75 degrees instead of 30.
    m_f.canvas->transformSelection(45, 20, 10, 100);
    const QRect turnedBounds = m_f.canvas->selectionRect();
    m_f.canvas->transformSelection(30, 20, 10, 100);

    // The second target is the upright 20 x 10 box on the new bounds, turned by 30 only.
    const QPointF centre(turnedBounds.x() + turnedBounds.width() * 0.5,
        turnedBounds.y() + turnedBounds.height() * 0.5);
    // QTransform applies the last call to a point first: the centre moves to the origin, the turn
    // happens there, and the point moves back.
    QTransform turn;
    turn.translate(centre.x(), centre.y());
    turn.rotate(30);
    turn.translate(-centre.x(), -centre.y());
    const QPolygonF expected = turn.map(rectOutline(centre.x() - 10, centre.y() - 5, 20, 10));
    QVERIFY(nearPolygon(m_f.canvas->selectionOutline(), expected, 1e-6));
    // Two transforms in a row stay separate undo steps and are not merged.
    QCOMPARE(m_f.history().size(), 2);
}

void TestSelection::numericTransformRefusals_data()
{
    QTest::addColumn<bool>("select");
    QTest::addColumn<bool>("locked");
    QTest::addColumn<QString>("message");
    QTest::newRow("no selection") << false << false
                                  << QStringLiteral("Create a selection before transforming it");
    QTest::newRow("locked layer") << true << true << QStringLiteral("Layer is locked");
}

void TestSelection::numericTransformRefusals()
{
    QUELLORA_REQUIRE_CANVAS_DISPLAY();
    QFETCH(bool, select);
    QFETCH(bool, locked);
    QFETCH(QString, message);
    m_f.paint(pixels(10, 10, 29, 29), Qt::blue);
    const QImage before = m_f.layer();
    if (select)
        m_f.canvas->setSelectionRect(pixels(10, 10, 29, 29));
    // Locked only after painting and selecting, so the lock can affect nothing but the transform
    // under test.
    m_f.setActiveLocked(locked);
    const QRect selection = m_f.canvas->selectionRect();
    QSignalSpy messages(m_f.canvas.get(), &OpenGLCanvasWidget::statusMessage);
    QSignalSpy changes(m_f.canvas.get(), &OpenGLCanvasWidget::selectionChanged);
    // The request changes both angle and size, so if it went through, the selection, pixels and
    // history would show it.
    m_f.canvas->transformSelection(30, 40, 40, 100);
    QCOMPARE(messages.count(), 1);
    QCOMPARE(lastMessage(messages), message);
    QCOMPARE(changes.count(), 0);
    QCOMPARE(m_f.canvas->selectionRect(), selection);
    QCOMPARE(m_f.layer(), before);
    QVERIFY(m_f.history().isEmpty());
}

// The class with Q_OBJECT is defined in this source file, so the moc output has to be included
// here for its meta-object to be linked.
QTEST_MAIN(TestSelection)
#include "tst_selection.moc"
