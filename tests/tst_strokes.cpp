/*
 * Drives a shown canvas widget with mouse and tablet events and checks what a user would notice:
 * layer pixels, undo entries, status messages and the position of the view. The helpers build
 * consistent events, and widgetAt turns canvas coordinates into the widget coordinates these
 * events carry. Each test gets a fresh canvas with an empty document from init, sends press, move
 * and release in that order, and reads the outcome from the document and the undo history. A
 * stroke enters the history when it ends, so an empty history in mid-stroke is expected.
 */
#include "CanvasTestSupport.h"
#include "WidgetTestSupport.h"
#include "commands/CommandManager.h"
#include "testing/PointerDriving.h"
#include "tools/ToolManager.h"

#include <QMouseEvent>
#include <QPointingDevice>
#include <QSignalSpy>
#include <QTabletEvent>

#include <cmath>
#include <limits>

namespace {

// Serves as a broken coordinate and as a broken pen pressure.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

using drivers::sendMouse;

// On a press the button is both the one that changed and one that is held, so it is passed twice.
void mousePress(QWidget *w, const QPointF &p, Qt::MouseButton b = Qt::LeftButton,
    Qt::KeyboardModifiers m = Qt::NoModifier)
{
    sendMouse(w, QEvent::MouseButtonPress, p, b, b, m);
}

// A move changes no button; what matters is which ones are held. Pass Qt::NoButton to hover.
void mouseMove(QWidget *w, const QPointF &p, Qt::MouseButtons held = Qt::LeftButton)
{
    sendMouse(w, QEvent::MouseMove, p, Qt::NoButton, held);
}

// By the time of a release the button is no longer held, so the held set is empty.
void mouseRelease(QWidget *w, const QPointF &p, Qt::MouseButton b = Qt::LeftButton)
{
    sendMouse(w, QEvent::MouseButtonRelease, p, b, Qt::NoButton);
}

// For a move the pressure decides between drawing and hovering: 1.0 sends it with the left button
// held, 0.0 with none. A press holds the button whatever its pressure, and a release holds none.
void sendTablet(QWidget *widget, QEvent::Type type, const QPointF &position, double pressure,
    QPointingDevice::PointerType pointer = QPointingDevice::PointerType::Pen)
{
    // A pen that touches holds the left button even at zero pressure.
    const bool down = type == QEvent::TabletPress || (type == QEvent::TabletMove && pressure > 0.0);
    // As with the mouse, only press and release name a button that changed.
    const Qt::MouseButton button = type == QEvent::TabletMove ? Qt::NoButton : Qt::LeftButton;
    drivers::sendTablet(widget, type, position, pressure, button,
        down ? Qt::MouseButtons(Qt::LeftButton) : Qt::MouseButtons(Qt::NoButton),
        pointer == QPointingDevice::PointerType::Eraser ? drivers::eraser() : drivers::pen());
}

// Names of the undoable commands, oldest first, so last() is the newest.
QStringList history(OpenGLCanvasWidget &canvas)
{
    return canvas.commandManager()->undoHistory();
}

// Needs a valid active layer, because at() does not accept the index -1. Tests that remove the
// active layer compare the layers directly instead.
int alphaAt(OpenGLCanvasWidget &canvas, int x, int y)
{
    return qAlpha(
        canvas.document().layers().at(canvas.document().activeLayerIndex()).image.pixel(x, y));
}

// The returned QImage shares its pixels until one side is written to, so it serves as a snapshot
// for comparing after an undo.
QImage activeLayerImage(OpenGLCanvasWidget &canvas)
{
    return canvas.document().layers().at(canvas.document().activeLayerIndex()).image;
}

} // namespace

class TestStrokes final : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void mouseStrokeIsOneUndoableCommand();
    void separatePressesMakeSeparateStrokes();
    void nearbySecondPressIsADuplicate_data();
    void nearbySecondPressIsADuplicate();
    void transparentBrushRecordsNothing();
    void synthesizedMousePressIsSuppressed_data();
    void synthesizedMousePressIsSuppressed();
    void penStrokeIgnoresMouseMoveButEndsOnMouseRelease();
    void tabletStrokeFollowsPressure();
    void brushReachesBeyondCanvasEdge_data();
    void brushReachesBeyondCanvasEdge();
    void refusedLayersReportWhy_data();
    void refusedLayersReportWhy();
    void alphaLockKeepsCoverage();
    void alphaLockRefusesAlphaEraser();
    void penEraserEndErasesWithBrushActive();
    void eraserPaintsBackgroundWhenNotErasingAlpha();
    void eraserOutsideLayerReports();
    void toolSwitchRecordsRunningStroke();
    void zoomToolZoomsAboutPress_data();
    void zoomToolZoomsAboutPress();
    void panDragsMoveTheView_data();
    void panDragsMoveTheView();
    void textToolAsksForDoubleClickOrTap();
    void otherToolsEndRunningStroke_data();
    void otherToolsEndRunningStroke();
    void brokenEventsChangeNothing_data();
    void brokenEventsChangeNothing();
    void inputWithoutDocumentIsRefused();
    void strokeFeedsStatistics();

private:
    // Stays null when there is no display to show a canvas on.
    std::unique_ptr<OpenGLCanvasWidget> m_canvas;
    // Uses the zoom and offset of the moment, so call it again after the view has changed instead
    // of keeping the point.
    QPointF widgetAt(double x, double y) const { return m_canvas->canvasToWidget(QPointF(x, y)); }
};

// Runs once before the first init, so standard paths already point to the test locations, not the
// user's own, when a canvas is created.
void TestStrokes::initTestCase()
{
    QStandardPaths::setTestModeEnabled(true);
}

// Without a display this returns early without failing and leaves m_canvas null. That is why each
// test begins with QUELLORA_REQUIRE_CANVAS_DISPLAY() before it touches the canvas.
void TestStrokes::init()
{
    if (!canvasDisplayAvailable())
        return;
    m_canvas = makeShownCanvas();
    QVERIFY(m_canvas);
    // 200 x 200 canvas at zoom 1 whose origin sits at widget (300, 200).
    m_canvas->newDocument(QSize(200, 200));
}

// Destroying the canvas drops its document, history, tool settings and view, so no test depends on
// the one before it.
void TestStrokes::cleanup()
{
    m_canvas.reset();
}

void TestStrokes::mouseStrokeIsOneUndoableCommand()
{
    QUELLORA_REQUIRE_CANVAS_DISPLAY();
    const QImage before = activeLayerImage(*m_canvas);
    QSignalSpy documentSpy(m_canvas.get(), &OpenGLCanvasWidget::documentChanged);
    mousePress(m_canvas.get(), widgetAt(20, 50));
    // The same press delivered twice must not end the stroke or start a second one.
    mousePress(m_canvas.get(), widgetAt(20, 50));
    QVERIFY(history(*m_canvas).isEmpty());
    mouseMove(m_canvas.get(), widgetAt(120, 50));
    // The document counts as modified as soon as paint lands, but documentChanged waits until the
    // stroke is finished.
    QCOMPARE(documentSpy.count(), 0);
    QVERIFY(m_canvas->document().isModified());
    mouseRelease(m_canvas.get(), widgetAt(120, 50));

    QCOMPARE(history(*m_canvas), QStringList { QStringLiteral("Brush Stroke") });
    QVERIFY(documentSpy.count() >= 1);
    // Both ends and two points between them: a single move event has to paint a closed line, not
    // just a dab at each end.
    for (int x : { 20, 50, 80, 120 })
        QCOMPARE(alphaAt(*m_canvas, x, 50), 255);
    QCOMPARE(alphaAt(*m_canvas, 70, 90), 0);

    // Undo must bring back the exact image from before the press, and redo must paint the line
    // again.
    m_canvas->commandManager()->undo();
    QCOMPARE(activeLayerImage(*m_canvas), before);
    QCOMPARE(history(*m_canvas), QStringList());
    m_canvas->commandManager()->redo();
    QCOMPARE(alphaAt(*m_canvas, 80, 50), 255);
}

void TestStrokes::separatePressesMakeSeparateStrokes()
{
    QUELLORA_REQUIRE_CANVAS_DISPLAY();
    mousePress(m_canvas.get(), widgetAt(20, 20));
    // A press far from the last one is a new stroke even without a release in between.
    mousePress(m_canvas.get(), widgetAt(150, 150));
    mouseRelease(m_canvas.get(), widgetAt(150, 150));
    QCOMPARE(history(*m_canvas),
        (QStringList { QStringLiteral("Brush Stroke"), QStringLiteral("Brush Stroke") }));
    // (85, 85) lies halfway between the presses, so a line joining them would show here.
    QCOMPARE(alphaAt(*m_canvas, 85, 85), 0);
    // One undo removes the second stroke and leaves the first, which proves they are separate
    // commands.
    m_canvas->commandManager()->undo();
    QCOMPARE(alphaAt(*m_canvas, 20, 20), 255);
    QCOMPARE(alphaAt(*m_canvas, 150, 150), 0);
}

void TestStrokes::nearbySecondPressIsADuplicate_data()
{
    QTest::addColumn<double>("zoom");
    QTest::addColumn<double>("distance");
    QTest::addColumn<int>("strokes");
    // Within three screen pixels, but never less than one canvas pixel, a second press
    // without a release belongs to the running stroke.
    QTest::newRow("zoom 1, inside 3") << 1.0 << 2.9 << 1;
    // Distances are in canvas pixels. At zoom 1 the limit of three screen pixels is 3 canvas
    // pixels, so 3.2 already starts a new stroke.
    QTest::newRow("zoom 1, beyond 3") << 1.0 << 3.2 << 2;
    // At zoom 0.5 three screen pixels cover 3 / 0.5 = 6 canvas pixels.
    QTest::newRow("zoom 0.5, inside 6") << 0.5 << 5.8 << 1;
    QTest::newRow("zoom 0.5, beyond 6") << 0.5 << 6.3 << 2;
    // At zoom 4 the three screen pixels would be 0.75 canvas pixels. The floor raises this to 1,
    // which is why 0.9 still counts as a duplicate.
    QTest::newRow("zoom 4, inside the one-pixel floor") << 4.0 << 0.9 << 1;
    QTest::newRow("zoom 4, beyond the floor") << 4.0 << 1.2 << 2;
}

void TestStrokes::nearbySecondPressIsADuplicate()
{
    QUELLORA_REQUIRE_CANVAS_DISPLAY();
    QFETCH(double, zoom);
    QFETCH(double, distance);
    QFETCH(int, strokes);
    // The anchor is worked out at the old zoom. The presses below call widgetAt again and so use
    // the new one, which keeps the distance in canvas pixels.
    m_canvas->zoomAt(widgetAt(100, 100), zoom);
    QCOMPARE(m_canvas->zoom(), zoom);
    mousePress(m_canvas.get(), widgetAt(100, 100));
    mousePress(m_canvas.get(), widgetAt(100 + distance, 100));
    mouseRelease(m_canvas.get(), widgetAt(100 + distance, 100));
    QCOMPARE(history(*m_canvas).size(), strokes);
}

void TestStrokes::transparentBrushRecordsNothing()
{
    QUELLORA_REQUIRE_CANVAS_DISPLAY();
    // A colour with alpha 0 leaves the pixels as they are, so there must be neither an undo entry
    // nor a modified mark.
    m_canvas->setForegroundColor(QColor(255, 0, 0, 0));
    mousePress(m_canvas.get(), widgetAt(20, 20));
    mouseMove(m_canvas.get(), widgetAt(90, 90));
    mouseRelease(m_canvas.get(), widgetAt(90, 90));
    QVERIFY(history(*m_canvas).isEmpty());
    QVERIFY(!m_canvas->document().isModified());
}

void TestStrokes::synthesizedMousePressIsSuppressed_data()
{
    QTest::addColumn<int>("waitMs");
    QTest::addColumn<double>("offset");
    QTest::addColumn<bool>("handled");
    // Directly after pen input a mouse press is dropped however far away it is. A little later
    // only one close to the pen is dropped, and after 650 ms none is.
    QTest::newRow("right after the pen") << 0 << 60.0 << false;
    QTest::newRow("soon, near the pen") << 200 << 10.0 << false;
    QTest::newRow("soon, away from the pen") << 200 << 40.0 << true;
    QTest::newRow("long after, near the pen") << 650 << 10.0 << true;
}

void TestStrokes::synthesizedMousePressIsSuppressed()
{
    QUELLORA_REQUIRE_CANVAS_DISPLAY();
    QFETCH(int, waitMs);
    QFETCH(double, offset);
    QFETCH(bool, handled);
    // A hovering pen: a tablet event that paints nothing.
    const QPointF penAt = widgetAt(50, 100);
    // Pressure 0 makes this a hover: it tells the canvas where and when the pen was last seen
    // without starting a stroke.
    sendTablet(m_canvas.get(), QEvent::TabletMove, penAt, 0.0);
    QVERIFY(history(*m_canvas).isEmpty());
    if (waitMs > 0)
        QTest::qWait(waitMs);
    const QPointF mouseAt = penAt + QPointF(offset, 0);
    mousePress(m_canvas.get(), mouseAt);
    mouseRelease(m_canvas.get(), mouseAt);
    // At zoom 1 a widget offset equals a canvas offset, so an offset of 40 puts the press at
    // canvas x = 90.
    const int x = 50 + int(offset);
    QCOMPARE(alphaAt(*m_canvas, x, 100), handled ? 255 : 0);
    QCOMPARE(history(*m_canvas).size(), handled ? 1 : 0);
}

// While the pen draws, mouse presses and moves are taken for its echo and ignored. A mouse release
// is the exception: it ends the stroke, so that a lost tablet release cannot leave it running.
void TestStrokes::penStrokeIgnoresMouseMoveButEndsOnMouseRelease()
{
    QUELLORA_REQUIRE_CANVAS_DISPLAY();
    sendTablet(m_canvas.get(), QEvent::TabletPress, widgetAt(20, 20), 1.0);
    sendTablet(m_canvas.get(), QEvent::TabletMove, widgetAt(60, 20), 1.0);
    // The system's copy of the pen as a mouse, far off the pen's path: must not paint.
    mouseMove(m_canvas.get(), widgetAt(60, 150));
    mousePress(m_canvas.get(), widgetAt(60, 150));
    QCOMPARE(alphaAt(*m_canvas, 60, 150), 0);
    // Halfway between the two pen positions, so the pen's own line was drawn without a gap.
    QCOMPARE(alphaAt(*m_canvas, 40, 20), 255);
    QVERIFY(history(*m_canvas).isEmpty());
    // The tablet release got lost; the mouse release ends the pen stroke.
    mouseRelease(m_canvas.get(), widgetAt(60, 20));
    QCOMPARE(history(*m_canvas), QStringList { QStringLiteral("Brush Stroke") });
    QCOMPARE(alphaAt(*m_canvas, 60, 150), 0);
}

void TestStrokes::tabletStrokeFollowsPressure()
{
    QUELLORA_REQUIRE_CANVAS_DISPLAY();
    BrushSettings settings = m_canvas->brushSettings();
    // A radius of 20 with a hard edge makes the painted size readable from single pixels.
    settings.radius = 20;
    settings.hardness = 1.0;
    m_canvas->setBrushSettings(settings);
    // Pressure 1 gives the full radius, pressure 0 a quarter of it.
    sendTablet(m_canvas.get(), QEvent::TabletPress, widgetAt(50, 50), 1.0);
    // The pressure of 0 on release must not shrink the dab already painted at full pressure.
    sendTablet(m_canvas.get(), QEvent::TabletRelease, widgetAt(50, 50), 0.0);
    sendTablet(m_canvas.get(), QEvent::TabletPress, widgetAt(150, 150), 0.0);
    sendTablet(m_canvas.get(), QEvent::TabletRelease, widgetAt(150, 150), 0.0);
    QCOMPARE(history(*m_canvas).size(), 2);
    // 15 pixels from the centre is inside the full radius of 20. At pressure 0 the radius is 20 /
    // 4 = 5, so the centre is painted and a point 10 pixels away stays empty.
    QCOMPARE(alphaAt(*m_canvas, 50 + 15, 50), 255);
    QCOMPARE(alphaAt(*m_canvas, 150, 150), 255);
    QCOMPARE(alphaAt(*m_canvas, 150 + 10, 150), 0);
    QCOMPARE(m_canvas->statsSnapshot().lastPressure, 0.0);
}

void TestStrokes::brushReachesBeyondCanvasEdge_data()
{
    QTest::addColumn<QPointF>("pressAt");
    QTest::addColumn<bool>("refused");
    QTest::newRow("100 outside") << QPointF(-100, -100) << false;
    QTest::newRow("512 outside") << QPointF(-512, 20) << false;
    QTest::newRow("600 outside") << QPointF(-600, 0) << true;
    // The reach is measured from the canvas rectangle: -512 is still accepted on the near side,
    // while 200 + 512 = 712 on the far side is just past the limit.
    QTest::newRow("beyond the far edge") << QPointF(200 + 512, 20) << true;
    QTest::newRow("huge") << QPointF(1e12, -1e12) << true;
}

void TestStrokes::brushReachesBeyondCanvasEdge()
{
    QUELLORA_REQUIRE_CANVAS_DISPLAY();
    QFETCH(QPointF, pressAt);
    QFETCH(bool, refused);
    QSignalSpy messages(m_canvas.get(), &OpenGLCanvasWidget::statusMessage);
    mousePress(m_canvas.get(), widgetAt(pressAt.x(), pressAt.y()));
    QCOMPARE(messages.count(), refused ? 1 : 0);
    if (refused)
        QCOMPARE(messages.first().at(0).toString(),
            QStringLiteral("Brush position is outside the canvas"));
    // A stroke that began outside draws its line in from the edge; a refused press drew nothing.
    mouseMove(m_canvas.get(), widgetAt(100, 100));
    mouseRelease(m_canvas.get(), widgetAt(100, 100));
    // Both cases end with one stroke. After a refused press the move with the button held starts
    // it at (100, 100).
    QCOMPARE(history(*m_canvas).size(), 1);
    QCOMPARE(alphaAt(*m_canvas, 100, 100), 255);
    // The line from (-100, -100) to (100, 100) runs through (5, 5). The one from (-512, 20)
    // crosses x = 5 at about y = 88, so it misses that pixel.
    if (pressAt == QPointF(-100, -100))
        QCOMPARE(alphaAt(*m_canvas, 5, 5), 255);
    else
        QCOMPARE(alphaAt(*m_canvas, 5, 5), 0);
    // The refusal is reported once for the press; the rest of the drag adds no message.
    QCOMPARE(messages.count(), refused ? 1 : 0);
}

void TestStrokes::refusedLayersReportWhy_data()
{
    QTest::addColumn<QString>("setup");
    QTest::addColumn<QString>("message");
    QTest::newRow("locked") << "locked"
                            << "Layer is locked";
    QTest::newRow("no active layer") << "none"
                                     << "No active layer";
}

void TestStrokes::refusedLayersReportWhy()
{
    QUELLORA_REQUIRE_CANVAS_DISPLAY();
    QFETCH(QString, setup);
    QFETCH(QString, message);
    // The state is edited as a snapshot and restored, which also allows an active index of -1 and
    // records no undo step.
    DocumentState state = m_canvas->document().snapshot();
    if (setup == QLatin1String("locked"))
        state.layers[state.activeLayerIndex].locked = true;
    else
        state.activeLayerIndex = -1;
    m_canvas->restoreDocument(state);
    // Taken after the restore, so the setup itself does not show up as a difference.
    const DocumentState before = m_canvas->document().snapshot();

    for (ToolType tool : { ToolType::Brush, ToolType::Eraser }) {
        ToolManager tools;
        tools.setActiveTool(tool);
        m_canvas->setToolManager(&tools);
        QSignalSpy messages(m_canvas.get(), &OpenGLCanvasWidget::statusMessage);
        mousePress(m_canvas.get(), widgetAt(50, 50));
        mouseMove(m_canvas.get(), widgetAt(60, 60));
        mouseRelease(m_canvas.get(), widgetAt(60, 60));
        QVERIFY(messages.count() >= 1);
        QCOMPARE(messages.first().at(0).toString(), message);
        // The tool manager lives for one pass of the loop, so the canvas lets go of it before it
        // is destroyed.
        m_canvas->setToolManager(nullptr);
    }
    QVERIFY(history(*m_canvas).isEmpty());
    const DocumentState after = m_canvas->document().snapshot();
    for (int i = 0; i < after.layers.size(); ++i)
        QCOMPARE(after.layers.at(i).image, before.layers.at(i).image);
}

void TestStrokes::alphaLockKeepsCoverage()
{
    QUELLORA_REQUIRE_CANVAS_DISPLAY();
    // Writing straight into the layer image bypasses the history, so the stroke below is its only
    // entry.
    QImage *image = m_canvas->document().activeImage();
    // A 20 x 20 block, opaque for x below 50 and half transparent from there on. setPixel stores
    // the value as given, and the layer is premultiplied, hence qPremultiply.
    for (int y = 40; y < 60; ++y)
        for (int x = 40; x < 60; ++x)
            image->setPixel(x, y, qPremultiply(qRgba(255, 0, 0, x < 50 ? 255 : 128)));
    m_canvas->document().setLayerAlphaLock(m_canvas->document().activeLayerIndex(), true);
    m_canvas->setForegroundColor(QColor(0, 0, 255));

    mousePress(m_canvas.get(), widgetAt(10, 50));
    mouseMove(m_canvas.get(), widgetAt(100, 50));
    mouseRelease(m_canvas.get(), widgetAt(100, 50));
    QCOMPARE(history(*m_canvas), QStringList { QStringLiteral("Brush Stroke") });
    // Straight alpha makes the colours comparable; in premultiplied form full blue at alpha 128
    // would read as 128.
    const QImage after = activeLayerImage(*m_canvas).convertToFormat(QImage::Format_ARGB32);
    // x = 20 and x = 90 lie under the stroke but outside the block. They were transparent, so the
    // locked layer must not gain paint there.
    QCOMPARE(qAlpha(after.pixel(20, 50)), 0);
    QCOMPARE(qAlpha(after.pixel(90, 50)), 0);
    QCOMPARE(after.pixel(45, 50), qRgba(0, 0, 255, 255));
    QCOMPARE(qAlpha(after.pixel(55, 50)), 128);
    QVERIFY(qBlue(after.pixel(55, 50)) > 240);
    // Eight pixels off the stroke's centre line the colour may be mixed a little, but the coverage
    // must still be exactly what it was.
    QVERIFY(qBlue(after.pixel(45, 58)) > 200 && qAlpha(after.pixel(45, 58)) == 255);
}

void TestStrokes::alphaLockRefusesAlphaEraser()
{
    QUELLORA_REQUIRE_CANVAS_DISPLAY();
    ToolManager tools;
    tools.setActiveTool(ToolType::Eraser);
    m_canvas->setToolManager(&tools);
    // The layer is filled before the lock is set, so there is something to erase and an alpha of
    // 255 afterwards means the eraser was refused.
    m_canvas->document().activeImage()->fill(Qt::black);
    m_canvas->document().setLayerAlphaLock(m_canvas->document().activeLayerIndex(), true);
    QSignalSpy messages(m_canvas.get(), &OpenGLCanvasWidget::statusMessage);
    mousePress(m_canvas.get(), widgetAt(50, 50));
    mouseRelease(m_canvas.get(), widgetAt(50, 50));
    QCOMPARE(messages.first().at(0).toString(),
        QStringLiteral("Alpha lock prevents erasing layer alpha"));
    QCOMPARE(alphaAt(*m_canvas, 50, 50), 255);
    QVERIFY(history(*m_canvas).isEmpty());
}

void TestStrokes::penEraserEndErasesWithBrushActive()
{
    QUELLORA_REQUIRE_CANVAS_DISPLAY();
    ToolManager tools;
    m_canvas->setToolManager(&tools);
    // The brush stays the active tool throughout, so the erasing below can come only from the
    // pointer type of the events.
    QCOMPARE(tools.activeToolType(), ToolType::Brush);
    m_canvas->document().activeImage()->fill(Qt::black);
    const auto eraserEnd = QPointingDevice::PointerType::Eraser;
    sendTablet(m_canvas.get(), QEvent::TabletPress, widgetAt(50, 50), 1.0, eraserEnd);
    sendTablet(m_canvas.get(), QEvent::TabletMove, widgetAt(120, 50), 1.0, eraserEnd);
    sendTablet(m_canvas.get(), QEvent::TabletRelease, widgetAt(120, 50), 0.0, eraserEnd);
    QCOMPARE(history(*m_canvas), QStringList { QStringLiteral("Erase Stroke") });
    QCOMPARE(alphaAt(*m_canvas, 50, 50), 0);
    QCOMPARE(alphaAt(*m_canvas, 85, 50), 0);
    // 100 pixels below the stroke, to show that the black fill is otherwise intact.
    QCOMPARE(alphaAt(*m_canvas, 85, 150), 255);

    // Turning the pen over mid-stroke ends the brush stroke before the eraser works.
    sendTablet(m_canvas.get(), QEvent::TabletPress, widgetAt(20, 150), 1.0);
    m_canvas->setForegroundColor(Qt::white);
    sendTablet(m_canvas.get(), QEvent::TabletMove, widgetAt(60, 150), 1.0, eraserEnd);
    // No release was sent: the change of pen end alone has recorded the brush stroke.
    QCOMPARE(history(*m_canvas).last(), QStringLiteral("Brush Stroke"));
}

void TestStrokes::eraserPaintsBackgroundWhenNotErasingAlpha()
{
    QUELLORA_REQUIRE_CANVAS_DISPLAY();
    ToolManager tools;
    tools.setActiveTool(ToolType::Eraser);
    m_canvas->setToolManager(&tools);
    EraserSettings settings = m_canvas->eraserSettings();
    // With this off the eraser paints the background colour instead of lowering alpha, even where
    // the layer was empty.
    settings.eraseAlphaOnly = false;
    settings.radius = 10;
    m_canvas->setEraserSettings(settings);
    m_canvas->setBackgroundColor(QColor(0, 200, 0));
    mousePress(m_canvas.get(), widgetAt(50, 50));
    mouseMove(m_canvas.get(), widgetAt(100, 50));
    mouseRelease(m_canvas.get(), widgetAt(100, 50));
    QCOMPARE(history(*m_canvas), QStringList { QStringLiteral("Erase Stroke") });
    const QImage after = activeLayerImage(*m_canvas).convertToFormat(QImage::Format_ARGB32);
    // Full hardness: solid right up to the rim, not a soft fade.
    QCOMPARE(after.pixel(75, 50), qRgba(0, 200, 0, 255));
    // 8 pixels off the centre line is inside the radius of 10 and must have the full colour; the
    // next check, 20 pixels off, must find nothing.
    QCOMPARE(after.pixel(75, 58), qRgba(0, 200, 0, 255));
    QCOMPARE(qAlpha(after.pixel(75, 70)), 0);
}

void TestStrokes::eraserOutsideLayerReports()
{
    QUELLORA_REQUIRE_CANVAS_DISPLAY();
    ToolManager tools;
    tools.setActiveTool(ToolType::Eraser);
    m_canvas->setToolManager(&tools);
    QImage *image = m_canvas->document().activeImage();
    // One opaque column at x = 150 is all there is to erase.
    for (int y = 0; y < 200; ++y)
        image->setPixel(150, y, qRgb(0, 0, 0));
    QSignalSpy messages(m_canvas.get(), &OpenGLCanvasWidget::statusMessage);
    // Nothing to erase at the press: the stroke starts anyway and erases once it gets there.
    mousePress(m_canvas.get(), widgetAt(20, 50));
    QCOMPARE(messages.count(), 1);
    QCOMPARE(messages.first().at(0).toString(),
        QStringLiteral("Eraser stroke is outside the active layer"));
    mouseMove(m_canvas.get(), widgetAt(100, 50));
    // The stroke has reached x = 100, still 50 pixels short of the column, so nothing has changed
    // and nothing is recorded.
    QVERIFY(history(*m_canvas).isEmpty());
    mouseMove(m_canvas.get(), widgetAt(150, 50));
    mouseRelease(m_canvas.get(), widgetAt(150, 50));
    QCOMPARE(history(*m_canvas), QStringList { QStringLiteral("Erase Stroke") });
    // One soft eraser dab leaves a trace even at its centre.
    QVERIFY(alphaAt(*m_canvas, 150, 50) < 32);
    // Same column, 100 rows lower and out of the eraser's reach.
    QCOMPARE(alphaAt(*m_canvas, 150, 150), 255);
    QCOMPARE(messages.count(), 1);
}

void TestStrokes::toolSwitchRecordsRunningStroke()
{
    QUELLORA_REQUIRE_CANVAS_DISPLAY();
    ToolManager tools;
    m_canvas->setToolManager(&tools);
    mousePress(m_canvas.get(), widgetAt(20, 20));
    mouseMove(m_canvas.get(), widgetAt(80, 20));
    QVERIFY(history(*m_canvas).isEmpty());
    // Switching the tool is enough to finish and record the stroke; no mouse event is involved.
    tools.setActiveTool(ToolType::Eraser);
    QCOMPARE(history(*m_canvas), QStringList { QStringLiteral("Brush Stroke") });
    // The eraser moving on with the button still held continues nothing of the brush.
    mouseMove(m_canvas.get(), widgetAt(50, 20));
    mouseRelease(m_canvas.get(), widgetAt(50, 20));
    QCOMPARE(history(*m_canvas),
        (QStringList { QStringLiteral("Brush Stroke"), QStringLiteral("Erase Stroke") }));
    // (50, 20) was painted by the brush and is now erased, while the start of the line at (20, 20)
    // still has its paint.
    QVERIFY(alphaAt(*m_canvas, 50, 20) < 32);
    QCOMPARE(alphaAt(*m_canvas, 20, 20), 255);
}

void TestStrokes::zoomToolZoomsAboutPress_data()
{
    QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
    QTest::addColumn<double>("expectedZoom");
    // One press zooms by a factor of 1.2, and with Alt by its inverse, 1 / 1.2 = 0.8333.
    QTest::newRow("in") << Qt::KeyboardModifiers() << 1.2;
    QTest::newRow("out with Alt") << Qt::KeyboardModifiers(Qt::AltModifier) << 0.8333333333333334;
}

void TestStrokes::zoomToolZoomsAboutPress()
{
    QUELLORA_REQUIRE_CANVAS_DISPLAY();
    QFETCH(Qt::KeyboardModifiers, modifiers);
    QFETCH(double, expectedZoom);
    ToolManager tools;
    tools.setActiveTool(ToolType::Zoom);
    m_canvas->setToolManager(&tools);
    const QPointF pressAt = widgetAt(30, 70);
    QSignalSpy zoomSpy(m_canvas.get(), &OpenGLCanvasWidget::zoomChanged);
    mousePress(m_canvas.get(), pressAt, Qt::LeftButton, modifiers);
    // Moving during the click must not zoom again, which the count of one zoomChanged signal
    // confirms.
    mouseMove(m_canvas.get(), pressAt + QPointF(5, 5));
    mouseRelease(m_canvas.get(), pressAt + QPointF(5, 5));
    QCOMPARE(zoomSpy.count(), 1);
    QCOMPARE(m_canvas->zoom(), expectedZoom);
    // The canvas point under the press has to stay under it: (30, 70) maps back to itself, with a
    // margin for floating-point error.
    const QPointF stillUnder = m_canvas->widgetToCanvas(pressAt);
    QVERIFY(std::abs(stillUnder.x() - 30) < 1e-9 && std::abs(stillUnder.y() - 70) < 1e-9);
    QVERIFY(history(*m_canvas).isEmpty());
}

void TestStrokes::panDragsMoveTheView_data()
{
    QTest::addColumn<Qt::MouseButton>("button");
    QTest::addColumn<bool>("handTool");
    QTest::newRow("right button") << Qt::RightButton << false;
    QTest::newRow("middle button") << Qt::MiddleButton << false;
    QTest::newRow("hand tool") << Qt::LeftButton << true;
}

void TestStrokes::panDragsMoveTheView()
{
    QUELLORA_REQUIRE_CANVAS_DISPLAY();
    QFETCH(Qt::MouseButton, button);
    QFETCH(bool, handTool);
    ToolManager tools;
    if (handTool)
        tools.setActiveTool(ToolType::Hand);
    m_canvas->setToolManager(&tools);
    const QPointF origin = m_canvas->canvasToWidget(QPointF(0, 0));
    QSignalSpy zoomSpy(m_canvas.get(), &OpenGLCanvasWidget::zoomChanged);
    // Fixed widget coordinates, because widgetAt would shift along with the view during the drag.
    mousePress(m_canvas.get(), QPointF(400, 300), button);
    mouseMove(m_canvas.get(), QPointF(420, 290), button);
    mouseMove(m_canvas.get(), QPointF(437, 271), button);
    mouseRelease(m_canvas.get(), QPointF(437, 271), button);
    // The steps (20, -10) and (17, -19) add up to (37, -29), the full distance from press to
    // release, so no move is lost or counted twice.
    QCOMPARE(m_canvas->canvasToWidget(QPointF(0, 0)), origin + QPointF(37, -29));
    // After the release moves no longer pan.
    mouseMove(m_canvas.get(), QPointF(500, 500), Qt::NoButton);
    QCOMPARE(m_canvas->canvasToWidget(QPointF(0, 0)), origin + QPointF(37, -29));
    QCOMPARE(zoomSpy.count(), 0);
    QVERIFY(history(*m_canvas).isEmpty());
    // The drag started at widget (400, 300), which was canvas (100, 100), so a brush dab from the
    // press would show here.
    QCOMPARE(alphaAt(*m_canvas, 100, 100), 0);
}

void TestStrokes::textToolAsksForDoubleClickOrTap()
{
    QUELLORA_REQUIRE_CANVAS_DISPLAY();
    ToolManager tools;
    tools.setActiveTool(ToolType::Text);
    m_canvas->setToolManager(&tools);
    QSignalSpy messages(m_canvas.get(), &OpenGLCanvasWidget::statusMessage);
    mousePress(m_canvas.get(), widgetAt(50, 50));
    // A single click with the text tool only explains what to do, and the wording differs between
    // mouse and pen.
    mouseRelease(m_canvas.get(), widgetAt(50, 50));
    QCOMPARE(messages.count(), 1);
    QCOMPARE(messages.last().at(0).toString(),
        QStringLiteral(
            "Double-click the canvas to insert text with font, size, and color settings"));
    sendTablet(m_canvas.get(), QEvent::TabletPress, widgetAt(100, 100), 1.0);
    sendTablet(m_canvas.get(), QEvent::TabletRelease, widgetAt(100, 100), 0.0);
    QCOMPARE(messages.count(), 2);
    QCOMPARE(messages.last().at(0).toString(),
        QStringLiteral("Double-tap the canvas to insert text with font, size, and color settings"));
    // The second tap of a double tap opens the text dialog instead of asking again.
    ModalHandler cancel("TextSettingsDialog", [](QWidget *modal) { modal->close(); });
    // Five pixels from the first tap still counts as the same place. The handler is set up
    // beforehand because this press itself opens the dialog.
    sendTablet(m_canvas.get(), QEvent::TabletPress, widgetAt(105, 100), 1.0);
    QVERIFY(cancel.handled());
    QCOMPARE(messages.count(), 2);
    // After a double tap the next tap starts over.
    sendTablet(m_canvas.get(), QEvent::TabletPress, widgetAt(105, 100), 1.0);
    // A third tap at the same spot asks again, so it is not paired with the second one.
    QCOMPARE(messages.count(), 3);
    QVERIFY(history(*m_canvas).isEmpty());
    QCOMPARE(alphaAt(*m_canvas, 100, 100), 0);
}

void TestStrokes::otherToolsEndRunningStroke_data()
{
    QTest::addColumn<ToolType>("tool");
    QTest::newRow("fill") << ToolType::Fill;
    QTest::newRow("picker") << ToolType::ColorPicker;
    QTest::newRow("selection") << ToolType::Selection;
    QTest::newRow("transform") << ToolType::Transform;
    QTest::newRow("shape") << ToolType::Shape;
    QTest::newRow("move") << ToolType::Move;
}

// A press with another tool records the running brush stroke before that tool acts.
void TestStrokes::otherToolsEndRunningStroke()
{
    QUELLORA_REQUIRE_CANVAS_DISPLAY();
    QFETCH(ToolType, tool);
    // No tool manager is set yet, and the canvas then paints with the brush.
    mousePress(m_canvas.get(), widgetAt(10, 10));
    ToolManager tools;
    tools.setActiveTool(tool);
    m_canvas->setToolManager(&tools);
    mousePress(m_canvas.get(), widgetAt(50, 50));
    // The tool may add an entry of its own, so only the first one is checked. value(0) gives an
    // empty string for an empty list, which fails the comparison instead of stopping the program.
    QCOMPARE(history(*m_canvas).value(0), QStringLiteral("Brush Stroke"));
    mouseMove(m_canvas.get(), widgetAt(90, 90));
    mouseRelease(m_canvas.get(), widgetAt(90, 90));
    // The rest of the drag belongs to the new tool and must not add to the brush stroke or record
    // it twice.
    QCOMPARE(history(*m_canvas).count(QStringLiteral("Brush Stroke")), 1);
    m_canvas->setToolManager(nullptr);
}

void TestStrokes::brokenEventsChangeNothing_data()
{
    QTest::addColumn<QPointF>("position");
    QTest::addColumn<bool>("tablet");
    QTest::newRow("mouse NaN") << QPointF(kNaN, 10) << false;
    QTest::newRow("mouse infinite")
        << QPointF(std::numeric_limits<double>::infinity(), 10) << false;
    QTest::newRow("tablet NaN") << QPointF(10, kNaN) << true;
    QTest::newRow("tablet huge") << QPointF(-1e15, 1e15) << true;
    QTest::newRow("mouse huge") << QPointF(1e15, 3e14) << false;
}

void TestStrokes::brokenEventsChangeNothing()
{
    QUELLORA_REQUIRE_CANVAS_DISPLAY();
    QFETCH(QPointF, position);
    QFETCH(bool, tablet);
    const QPointF origin = m_canvas->canvasToWidget(QPointF(0, 0));
    // Each tool handles positions in its own way, so each one gets the same broken press, move and
    // release.
    for (ToolType tool : { ToolType::Brush, ToolType::Eraser, ToolType::Zoom, ToolType::Hand,
             ToolType::Fill, ToolType::ColorPicker, ToolType::Selection, ToolType::Transform,
             ToolType::Shape, ToolType::Move }) {
        ToolManager tools;
        tools.setActiveTool(tool);
        m_canvas->setToolManager(&tools);
        QSignalSpy messages(m_canvas.get(), &OpenGLCanvasWidget::statusMessage);
        if (tablet) {
            // The pressure is broken along with the position.
            sendTablet(m_canvas.get(), QEvent::TabletPress, position, kNaN);
            sendTablet(m_canvas.get(), QEvent::TabletMove, position, 1.0);
            sendTablet(m_canvas.get(), QEvent::TabletRelease, position, 0.0);
        } else {
            mousePress(m_canvas.get(), position);
            mouseMove(m_canvas.get(), position);
            mouseRelease(m_canvas.get(), position);
        }
        if (tool == ToolType::Brush) {
            // Three refused events still give a single message, so a bad drag does not flood the
            // status bar.
            QCOMPARE(messages.count(), 1);
            QCOMPARE(messages.first().at(0).toString(),
                QStringLiteral("Brush position is outside the canvas"));
        }
        m_canvas->setToolManager(nullptr);
    }
    QVERIFY(history(*m_canvas).isEmpty());
    QVERIFY(!m_canvas->document().isModified());
    // A finite point, however far, is a valid zoom anchor; a broken one must not move the view.
    if (!std::isfinite(position.x()) || !std::isfinite(position.y())) {
        QCOMPARE(m_canvas->zoom(), 1.0);
        QCOMPARE(m_canvas->canvasToWidget(QPointF(0, 0)), origin);
    }
    // The far but finite positions may have moved the view through the zoom or hand tool; (30, 30)
    // has to be visible again for the stroke below.
    m_canvas->resetView();
    // The canvas still paints normally afterwards (with the same device, as a mouse press
    // right after pen input would be taken for the system's copy of it).
    if (tablet) {
        sendTablet(m_canvas.get(), QEvent::TabletPress, widgetAt(30, 30), 1.0);
        sendTablet(m_canvas.get(), QEvent::TabletRelease, widgetAt(30, 30), 0.0);
    } else {
        mousePress(m_canvas.get(), widgetAt(30, 30));
        mouseRelease(m_canvas.get(), widgetAt(30, 30));
    }
    // Exactly one entry also shows that no stroke was left running by the broken events.
    QCOMPARE(history(*m_canvas).size(), 1);
}

void TestStrokes::inputWithoutDocumentIsRefused()
{
    QUELLORA_REQUIRE_CANVAS_DISPLAY();
    // Replaces the canvas from init, which already has a document, with one that has none.
    m_canvas = makeShownCanvas();
    QVERIFY(m_canvas);
    QSignalSpy messages(m_canvas.get(), &OpenGLCanvasWidget::statusMessage);
    QSignalSpy cursor(m_canvas.get(), &OpenGLCanvasWidget::cursorPositionChanged);
    mousePress(m_canvas.get(), QPointF(100, 100));
    mouseMove(m_canvas.get(), QPointF(120, 100));
    mouseRelease(m_canvas.get(), QPointF(120, 100));
    sendTablet(m_canvas.get(), QEvent::TabletPress, QPointF(300, 300), 1.0);
    sendTablet(m_canvas.get(), QEvent::TabletRelease, QPointF(300, 300), 0.0);
    const QString refusal = QStringLiteral("Create or open a document before using tools");
    // One refusal for the mouse press and one for the pen press; moves and releases stay silent.
    QCOMPARE(messages.count(), 2);
    QCOMPARE(messages.at(0).at(0).toString(), refusal);
    QCOMPARE(messages.at(1).at(0).toString(), refusal);
    // The cursor position is reported for all five events, even though the tools refuse to work.
    QCOMPARE(cursor.count(), 5);
    QCOMPARE(cursor.first().at(0).toPointF(), QPointF(52, 52));
    QVERIFY(!m_canvas->hasDocument());
    QVERIFY(history(*m_canvas).isEmpty());
}

void TestStrokes::strokeFeedsStatistics()
{
    QUELLORA_REQUIRE_CANVAS_DISPLAY();
    mousePress(m_canvas.get(), widgetAt(20, 20));
    mouseMove(m_canvas.get(), widgetAt(120, 20));
    mouseRelease(m_canvas.get(), widgetAt(120, 20));
    const PerformanceSnapshot stats = m_canvas->statsSnapshot();
    // Press, move and release make three events. The samples outnumber them because the 100-pixel
    // line is filled in between the two positions.
    QCOMPARE(stats.inputEvents, 3);
    QVERIFY(stats.strokeSamples > 2);
    QVERIFY(stats.lastDirtyRect.contains(QPoint(120, 20)));
    QVERIFY(stats.strokeMs > 0.0);
    // A new document starts the statistics over.
    m_canvas->newDocument(QSize(10, 10));
    QCOMPARE(m_canvas->statsSnapshot().inputEvents, 0);
}

QTEST_MAIN(TestStrokes)
#include "tst_strokes.moc"
