/*
 * Tests the canvas widget through its public interface: view transform, painted frames, tool
 * settings, signals, loading and saving. Every test builds its own canvas with makeShownCanvas, so
 * no canvas state passes from one to the next. The usual path is to create a document, change the
 * view or a setting, then compare the coordinate mapping, a signal spy or pixels of a grabbed
 * frame. Spies are created after the preparing calls, so that they count the step under test. Much
 * of the arithmetic relies on an 800 by 600 widget, whose centre is (400, 300).
 */
#include "CanvasTestSupport.h"
#include "commands/CommandManager.h"
#include "tools/ToolManager.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QWheelEvent>

#include <cmath>
#include <limits>

namespace {

// Compares each axis on its own rather than the distance. A NaN coordinate makes the comparison
// false, so a broken mapping cannot pass as near.
bool near(const QPointF &a, const QPointF &b, double tolerance = 1e-6)
{
    return std::abs(a.x() - b.x()) <= tolerance && std::abs(a.y() - b.y()) <= tolerance;
}

// The widget pixel that covers a canvas point (rounding would pick a neighbour at .5).
QPoint pixelAt(const OpenGLCanvasWidget &canvas, const QPointF &canvasPoint)
{
    // std::floor rather than a plain int cast, because a cast truncates towards zero: -0.5 must
    // give pixel -1, not 0. The result also serves as an index into a grabbed frame, which matches
    // widget coordinates only at a device pixel ratio of 1.
    const QPointF at = canvas.canvasToWidget(canvasPoint);
    return QPoint(int(std::floor(at.x())), int(std::floor(at.y())));
}

// Checks the three colour channels and ignores alpha. The default tolerance of 2 absorbs rounding
// in blending and rendering; callers pass 0 where a flat colour must arrive unchanged.
bool sameColor(QRgb pixel, const QColor &expected, int tolerance = 2)
{
    return std::abs(qRed(pixel) - expected.red()) <= tolerance
        && std::abs(qGreen(pixel) - expected.green()) <= tolerance
        && std::abs(qBlue(pixel) - expected.blue()) <= tolerance;
}

// Columns of one canvas pixel alternating black and white on the active layer.
void paintStripes(OpenGLCanvasWidget &canvas)
{
    // The pointer gives direct access to the layer's pixels, so the canvas has to be told about
    // the writes with notifyChanged at the end.
    QImage *image = canvas.document().activeImage();
    for (int y = 0; y < image->height(); ++y)
        for (int x = 0; x < image->width(); ++x)
            image->setPixel(x, y, (x % 2) ? qRgb(255, 255, 255) : qRgb(0, 0, 0));
    canvas.notifyChanged();
}

// Delivers a wheel event synchronously and reports through `accepted` whether it was taken.
// verticalDelta is in eighths of a degree, so one notch of an ordinary wheel is 120.
void sendWheel(QWidget *widget, const QPointF &position, int verticalDelta, bool *accepted)
{
    QWheelEvent event(position, widget->mapToGlobal(position), QPoint(), QPoint(0, verticalDelta),
        Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    // A new event starts out accepted, so the flag is cleared first; otherwise an ignored wheel
    // event would look handled.
    event.setAccepted(false);
    QCoreApplication::sendEvent(widget, &event);
    *accepted = event.isAccepted();
}

} // namespace

// Qt Test calls the private slots as tests. A slot named like a test plus _data fills that test's
// table, and the test then runs once per row, so both names must change together.
class TestCanvas final : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void withoutDocumentShowsHint();
    void newDocumentResetsViewHistoryAndSelection();
    void zoomStopsAtLimits_data();
    void zoomStopsAtLimits();
    void zoomInOutKeepsCentrePoint();
    void nonFiniteZoomAnchorIsIgnored();
    void wheelZoomsAboutPointer_data();
    void wheelZoomsAboutPointer();
    void fitCanvasScalesAndCentres();
    void resetViewRestoresZoomAndRotation();
    void rotationStepsAndAnnounces();
    void rotationTurnsAboutCanvasCentre();
    void paintsCompositeOverCheckerboard();
    void borderIsDrawnAroundCanvas();
    void smoothingOnlyBelowZoomThree_data();
    void smoothingOnlyBelowZoomThree();
    void screenPixelShowsTheCanvasPixelsItCovers_data();
    void screenPixelShowsTheCanvasPixelsItCovers();
    void settersClampAndAnnounce_data();
    void settersClampAndAnnounce();
    void brushAndEraserSettingsKeepInvariants();
    void textSettingsRepairBadValues_data();
    void textSettingsRepairBadValues();
    void toolChangeAnnouncesTool();
    void openImageLoadsOrRefuses();
    void restoreDocumentKeepsPathAndClearsHistory();
    void saveImageReportsFailure();
};

void TestCanvas::initTestCase()
{
    // Sends QStandardPaths locations to a separate test area before a canvas exists, so that
    // anything stored through them stays apart from the user's own files.
    QStandardPaths::setTestModeEnabled(true);
}

void TestCanvas::withoutDocumentShowsHint()
{
    QUELLORA_REQUIRE_CANVAS_DISPLAY();
    auto canvas = makeShownCanvas();
    QVERIFY(canvas);
    QVERIFY(!canvas->hasDocument());
    // With no document to centre, the canvas origin sits at a plain offset of 48 pixels on both
    // axes.
    QCOMPARE(canvas->canvasToWidget(QPointF(0, 0)), QPointF(48, 48));

    QSignalSpy zoomSpy(canvas.get(), &OpenGLCanvasWidget::zoomChanged);
    // There is no size to fit yet, so the call must neither emit zoomChanged nor alter the zoom.
    canvas->fitCanvas();
    QCOMPARE(zoomSpy.count(), 0);
    QCOMPARE(canvas->zoom(), 1.0);

    const QImage frame = canvas->grabFramebuffer();
    QVERIFY(sameColor(frame.pixel(5, 5), QColor(34, 36, 40), 0));
    // The hint is drawn in light text across the centre row and nowhere near the corners.
    int lightInCentre = 0;
    // Rows 280 to 319 straddle the middle of the 600-pixel height. The workspace has a grey value
    // of about 36, so anything above 150 must come from the hint's text.
    for (int x = 0; x < frame.width(); ++x)
        for (int y = 280; y < 320; ++y)
            lightInCentre += qGray(frame.pixel(x, y)) > 150 ? 1 : 0;
    QVERIFY2(lightInCentre > 20, qPrintable(QString::number(lightInCentre)));
    int lightAtTop = 0;
    for (int x = 0; x < frame.width(); ++x)
        lightAtTop += qGray(frame.pixel(x, 10)) > 150 ? 1 : 0;
    QCOMPARE(lightAtTop, 0);
    QVERIFY(canvas->statsSnapshot().frameMs > 0.0);
}

void TestCanvas::newDocumentResetsViewHistoryAndSelection()
{
    QUELLORA_REQUIRE_CANVAS_DISPLAY();
    auto canvas = makeShownCanvas();
    QVERIFY(canvas);
    canvas->newDocument(QSize(200, 100));
    // The 200 by 100 document is centred, covering widget x 300 to 500 and y 250 to 350, so the
    // click lands inside it and leaves a command to undo.
    QTest::mouseClick(canvas.get(), Qt::LeftButton, {}, QPoint(400, 300));
    QVERIFY(canvas->commandManager()->canUndo());
    canvas->zoomIn();
    canvas->rotateViewRight();

    QSignalSpy selectionSpy(canvas.get(), &OpenGLCanvasWidget::selectionChanged);
    QSignalSpy documentSpy(canvas.get(), &OpenGLCanvasWidget::documentChanged);
    QSignalSpy zoomSpy(canvas.get(), &OpenGLCanvasWidget::zoomChanged);
    NewDocumentSettings settings;
    settings.size = QSize(400, 300);
    settings.defaultLayers = 3;
    canvas->newDocument(settings);

    QCOMPARE(canvas->document().size(), QSize(400, 300));
    QCOMPARE(canvas->document().layers().size(), 3);
    QCOMPARE(canvas->zoom(), 1.0);
    QVERIFY(!canvas->commandManager()->canUndo());
    // selectionChanged is emitted once with a null rectangle, even though this test never set a
    // selection.
    QCOMPARE(selectionSpy.count(), 1);
    QVERIFY(selectionSpy.at(0).at(0).toRect().isNull());
    QVERIFY(!canvas->hasSelection());
    QVERIFY(documentSpy.count() >= 1);
    // The zoom drops from 1.2 to 1.0 without a zoomChanged signal, so a listener cannot rely on
    // that signal when a document is replaced.
    QCOMPARE(zoomSpy.count(), 0);
    // Rotation back at 0 and centred: the canvas corners sit where a plain offset puts them.
    QCOMPARE(canvas->canvasToWidget(QPointF(0, 0)), QPointF(200, 150));
    // The offset is (800 - 400) / 2 = 200 across and (600 - 300) / 2 = 150 down, so at zoom 1.0
    // the far corner lands at (600, 450).
    QCOMPARE(canvas->canvasToWidget(QPointF(400, 300)), QPointF(600, 450));
}

void TestCanvas::zoomStopsAtLimits_data()
{
    QTest::addColumn<bool>("zoomingIn");
    QTest::addColumn<double>("limit");
    QTest::newRow("in") << true << 16.0;
    QTest::newRow("out") << false << 0.05;
}

void TestCanvas::zoomStopsAtLimits()
{
    QUELLORA_REQUIRE_CANVAS_DISPLAY();
    QFETCH(bool, zoomingIn);
    QFETCH(double, limit);
    auto canvas = makeShownCanvas();
    QVERIFY(canvas);
    canvas->newDocument(QSize(100, 100));
    QSignalSpy zoomSpy(canvas.get(), &OpenGLCanvasWidget::zoomChanged);
    // With steps of 1.2 from 1.0, the 16th zoom-in would pass 16.0 (1.2^16 is about 18.5) and the
    // 17th zoom-out would pass 0.05, so 40 steps run well into either limit.
    for (int i = 0; i < 40; ++i)
        zoomingIn ? canvas->zoomIn() : canvas->zoomOut();
    QCOMPARE(canvas->zoom(), limit);
    // Every step emits zoomChanged, including those that leave the zoom at the limit. The loop
    // below checks all emitted values, so an unclamped one cannot slip out on the way.
    QCOMPARE(zoomSpy.count(), 40);
    QCOMPARE(zoomSpy.last().at(0).toDouble(), limit);
    for (const QList<QVariant> &emitted : zoomSpy) {
        const double zoom = emitted.at(0).toDouble();
        QVERIFY(zoom >= 0.05 && zoom <= 16.0);
    }
}

void TestCanvas::zoomInOutKeepsCentrePoint()
{
    QUELLORA_REQUIRE_CANVAS_DISPLAY();
    auto canvas = makeShownCanvas();
    QVERIFY(canvas);
    canvas->newDocument(QSize(300, 200));
    const QPointF centre(400, 300);
    // The widget's centre is the fixed point of zoomIn and zoomOut: the canvas point under it must
    // be the same after each step.
    const QPointF before = canvas->widgetToCanvas(centre);
    canvas->zoomIn();
    QVERIFY(near(canvas->widgetToCanvas(centre), before));
    // One step in multiplies by 1.2 and one step out divides by it; the tolerance allows for the
    // rounding this leaves.
    QVERIFY(std::abs(canvas->zoom() - 1.2) < 1e-12);
    canvas->zoomOut();
    QVERIFY(near(canvas->widgetToCanvas(centre), before));
    QVERIFY(std::abs(canvas->zoom() - 1.0) < 1e-12);

    // An off-centre anchor tells zoomAt apart from a zoom that always keeps the centre.
    const QPointF anchor(123, 77);
    const QPointF underAnchor = canvas->widgetToCanvas(anchor);
    canvas->zoomAt(anchor, 3.0);
    QVERIFY(near(canvas->widgetToCanvas(anchor), underAnchor));
}

void TestCanvas::nonFiniteZoomAnchorIsIgnored()
{
    QUELLORA_REQUIRE_CANVAS_DISPLAY();
    auto canvas = makeShownCanvas();
    QVERIFY(canvas);
    canvas->newDocument(QSize(300, 200));
    // The origin is recorded first because a NaN that got into the offset would spoil every later
    // mapping. The three calls cover a NaN anchor, an infinite anchor and a NaN zoom, and each
    // must leave zoom and offset alone.
    const QPointF origin = canvas->canvasToWidget(QPointF(0, 0));
    const double nan = std::numeric_limits<double>::quiet_NaN();
    canvas->zoomAt(QPointF(nan, 10), 2.0);
    canvas->zoomAt(QPointF(std::numeric_limits<double>::infinity(), 10), 2.0);
    canvas->zoomAt(QPointF(10, 10), nan);
    QCOMPARE(canvas->zoom(), 1.0);
    QCOMPARE(canvas->canvasToWidget(QPointF(0, 0)), origin);
}

void TestCanvas::wheelZoomsAboutPointer_data()
{
    QTest::addColumn<int>("delta");
    QTest::addColumn<int>("rightTurns");
    QTest::addColumn<double>("expectedZoom");
    // The zoom changes by 1.15 to the power delta / 120: one notch gives 1.15, and -240 gives 1 /
    // 1.3225, about 0.756. View turns come in steps of 15 degrees, so 6 right turns make 90
    // degrees and 15 make 225.
    QTest::newRow("no delta") << 0 << 0 << 1.0;
    QTest::newRow("one notch in") << 120 << 0 << 1.15;
    QTest::newRow("two notches out") << -240 << 0 << 1.0 / (1.15 * 1.15);
    QTest::newRow("in, turned 15 deg") << 120 << 1 << 1.15;
    QTest::newRow("in, turned 90 deg") << 120 << 6 << 1.15;
    QTest::newRow("out, turned 225 deg") << -120 << 15 << 1.0 / 1.15;
}

void TestCanvas::wheelZoomsAboutPointer()
{
    QUELLORA_REQUIRE_CANVAS_DISPLAY();
    QFETCH(int, delta);
    QFETCH(int, rightTurns);
    QFETCH(double, expectedZoom);
    auto canvas = makeShownCanvas();
    QVERIFY(canvas);
    canvas->newDocument(QSize(300, 200));
    for (int i = 0; i < rightTurns; ++i)
        canvas->rotateViewRight();
    // The pointer is away from the centre about which the view turns, so an offset correction that
    // ignored the rotation would move the canvas point under it.
    const QPointF pointer(250, 220);
    const QPointF underPointer = canvas->widgetToCanvas(pointer);
    QSignalSpy zoomSpy(canvas.get(), &OpenGLCanvasWidget::zoomChanged);
    bool accepted = false;
    sendWheel(canvas.get(), pointer, delta, &accepted);
    // Even a zero delta is accepted, though it emits no zoomChanged.
    QVERIFY(accepted);
    QVERIFY(std::abs(canvas->zoom() - expectedZoom) < 1e-12);
    QCOMPARE(zoomSpy.count(), delta == 0 ? 0 : 1);
    QVERIFY(near(canvas->widgetToCanvas(pointer), underPointer, 1e-9));
}

void TestCanvas::fitCanvasScalesAndCentres()
{
    QUELLORA_REQUIRE_CANVAS_DISPLAY();
    auto canvas = makeShownCanvas(QSize(800, 600));
    QVERIFY(canvas);
    canvas->newDocument(QSize(1000, 500));
    QSignalSpy zoomSpy(canvas.get(), &OpenGLCanvasWidget::zoomChanged);
    canvas->fitCanvas();
    // The width limits the fit: 736 / 1000 gives 0.736, which leaves 64 of the 800 pixels free,
    // while the height shrinks to 368 and fits easily.
    QVERIFY(std::abs(canvas->zoom() - 0.736) < 1e-12);
    QCOMPARE(zoomSpy.count(), 1);
    QVERIFY(near(canvas->canvasToWidget(QPointF(500, 250)), QPointF(400, 300)));
}

void TestCanvas::resetViewRestoresZoomAndRotation()
{
    QUELLORA_REQUIRE_CANVAS_DISPLAY();
    auto canvas = makeShownCanvas();
    QVERIFY(canvas);
    canvas->newDocument(QSize(200, 100));
    // An off-centre anchor and a turn disturb zoom, offset and rotation together, so the reset has
    // all three to put back.
    canvas->zoomAt(QPointF(10, 10), 3.0);
    canvas->rotateViewLeft();
    QSignalSpy zoomSpy(canvas.get(), &OpenGLCanvasWidget::zoomChanged);
    canvas->resetView();
    QCOMPARE(canvas->zoom(), 1.0);
    // Unlike newDocument, resetView announces the zoom change, and does so once.
    QCOMPARE(zoomSpy.count(), 1);
    // The offset is (800 - 200) / 2 = 300 and (600 - 100) / 2 = 250. Checking two opposite corners
    // also rules out a leftover rotation.
    QCOMPARE(canvas->canvasToWidget(QPointF(0, 0)), QPointF(300, 250));
    QCOMPARE(canvas->canvasToWidget(QPointF(200, 100)), QPointF(500, 350));
}

void TestCanvas::rotationStepsAndAnnounces()
{
    QUELLORA_REQUIRE_CANVAS_DISPLAY();
    auto canvas = makeShownCanvas();
    QVERIFY(canvas);
    canvas->newDocument(QSize(200, 100));
    QSignalSpy messages(canvas.get(), &OpenGLCanvasWidget::statusMessage);
    QSignalSpy zoomSpy(canvas.get(), &OpenGLCanvasWidget::zoomChanged);
    const QTransform start = canvas->canvasTransform();
    canvas->rotateViewLeft();
    // One step left from 0 wraps to 345 instead of showing -15.
    QCOMPARE(messages.last().at(0).toString(), QStringLiteral("View rotation: 345 deg"));
    canvas->rotateViewRight();
    QCOMPARE(messages.last().at(0).toString(), QStringLiteral("View rotation: 0 deg"));
    // 24 steps of 15 degrees make a full turn, which must be announced as 0 and not 360. Message 2
    // is the first step of this loop, after the left and right turns above.
    for (int i = 0; i < 24; ++i)
        canvas->rotateViewRight();
    QCOMPARE(messages.at(2).at(0).toString(), QStringLiteral("View rotation: 15 deg"));
    QCOMPARE(messages.last().at(0).toString(), QStringLiteral("View rotation: 0 deg"));
    QCOMPARE(zoomSpy.count(), 0);
    // Compared with a tolerance, since repeated turns can add up rounding errors.
    QVERIFY(near(canvas->canvasTransform().map(QPointF(17, 33)), start.map(QPointF(17, 33)), 1e-9));
}

void TestCanvas::rotationTurnsAboutCanvasCentre()
{
    QUELLORA_REQUIRE_CANVAS_DISPLAY();
    auto canvas = makeShownCanvas();
    QVERIFY(canvas);
    canvas->newDocument(QSize(200, 100));
    const QPointF centre = canvas->canvasToWidget(QPointF(100, 50));
    for (int i = 0; i < 6; ++i)
        canvas->rotateViewRight();
    QVERIFY(near(canvas->canvasToWidget(QPointF(100, 50)), centre, 1e-9));
    // 90 degrees clockwise on screen: the canvas's top-left corner goes to the top right.
    QVERIFY(near(canvas->canvasToWidget(QPointF(0, 0)), centre + QPointF(50, -100), 1e-9));
    // The corner starts at (-100, -50) from the centre. With y pointing down, a clockwise quarter
    // turn maps (x, y) to (-y, x), which gives (50, -100); the inverse mapping must lead back to
    // the same corner.
    QVERIFY(near(canvas->widgetToCanvas(centre + QPointF(50, -100)), QPointF(0, 0), 1e-9));

    // The painted frame turns too: paint the left half of the canvas black.
    QImage *image = canvas->document().activeImage();
    // Clearing the layer first leaves its right half transparent, so the white background shows
    // there.
    image->fill(Qt::transparent);
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 100; ++x)
            image->setPixel(x, y, qRgb(0, 0, 0));
    canvas->notifyChanged();
    const QImage frame = canvas->grabFramebuffer();
    // The canvas's left side now points up, so 60 pixels above the centre is canvas (40, 50),
    // black, and 60 below is (160, 50), white. The canvas reaches only 100 pixels above the
    // centre, so 120 above is workspace.
    QVERIFY(sameColor(frame.pixel((centre + QPointF(0, -60)).toPoint()), Qt::black));
    QVERIFY(sameColor(frame.pixel((centre + QPointF(0, 60)).toPoint()), Qt::white));
    QVERIFY(sameColor(frame.pixel((centre + QPointF(0, -120)).toPoint()), QColor(34, 36, 40)));
}

void TestCanvas::paintsCompositeOverCheckerboard()
{
    QUELLORA_REQUIRE_CANVAS_DISPLAY();
    auto canvas = makeShownCanvas();
    QVERIFY(canvas);
    NewDocumentSettings settings;
    settings.size = QSize(64, 64);
    // With no opaque background the checkerboard shows everywhere except at the one opaque pixel
    // painted at (40, 40).
    settings.transparentBackground = true;
    canvas->newDocument(settings);
    QImage *image = canvas->document().activeImage();
    image->setPixel(40, 40, qRgb(200, 10, 10));
    canvas->notifyChanged();

    const QImage frame = canvas->grabFramebuffer();
    auto at = [&](double x, double y) {
        // Adding 0.5 aims at the middle of the canvas pixel, so rounding at its edges cannot
        // select a neighbour.
        return frame.pixel(pixelAt(*canvas, QPointF(x + 0.5, y + 0.5)));
    };
    // The four samples are 16 pixels apart: (4, 4) and (20, 20) share the light colour, (20, 4)
    // and (4, 20) the dark one, so the pattern must alternate in both directions.
    QVERIFY(sameColor(at(4, 4), QColor(218, 220, 224), 0));
    QVERIFY(sameColor(at(20, 4), QColor(196, 198, 202), 0));
    QVERIFY(sameColor(at(20, 20), QColor(218, 220, 224), 0));
    QVERIFY(sameColor(at(4, 20), QColor(196, 198, 202), 0));
    QVERIFY(sameColor(at(40, 40), QColor(200, 10, 10), 0));
    QVERIFY(sameColor(frame.pixel(5, 5), QColor(34, 36, 40), 0));
}

void TestCanvas::borderIsDrawnAroundCanvas()
{
    QUELLORA_REQUIRE_CANVAS_DISPLAY();
    auto canvas = makeShownCanvas();
    QVERIFY(canvas);
    canvas->newDocument(QSize(100, 80));
    const QImage frame = canvas->grabFramebuffer();
    // Black at alpha 160 gives 95 over the white background layer and 13 over the workspace;
    // the one-pixel line may fall on either side of the edge.
    auto borderNear = [&](const QPointF &edgePoint, const QPoint &across) {
        const QPoint centre = pixelAt(*canvas, edgePoint);
        // Looks one pixel to either side of the edge. `across` is a horizontal step for the left
        // and right edges and a vertical one for the top and bottom.
        for (int k = -1; k <= 1; ++k) {
            const QRgb pixel = frame.pixel(centre + k * across);
            if (sameColor(pixel, QColor(95, 95, 95), 3) || sameColor(pixel, QColor(13, 13, 15), 3))
                return true;
        }
        return false;
    };
    QVERIFY(borderNear(QPointF(0.5, 40.5), QPoint(1, 0)));
    QVERIFY(borderNear(QPointF(99.5, 40.5), QPoint(1, 0)));
    QVERIFY(borderNear(QPointF(50.5, 0.5), QPoint(0, 1)));
    QVERIFY(borderNear(QPointF(50.5, 79.5), QPoint(0, 1)));
    // Away from the edge the border must have no effect: ten pixels inside is plain white and ten
    // outside is plain workspace.
    QVERIFY(sameColor(frame.pixel(pixelAt(*canvas, QPointF(10.5, 40.5))), Qt::white, 0));
    QVERIFY(sameColor(frame.pixel(pixelAt(*canvas, QPointF(-10, 40.5))), QColor(34, 36, 40), 0));
}

void TestCanvas::smoothingOnlyBelowZoomThree_data()
{
    QTest::addColumn<double>("zoom");
    QTest::addColumn<bool>("expectSmoothing");
    QTest::newRow("2.5") << 2.5 << true;
    // The limit itself belongs to the unsmoothed side, which is why it has its own row.
    QTest::newRow("3") << 3.0 << false;
    QTest::newRow("4") << 4.0 << false;
}

void TestCanvas::smoothingOnlyBelowZoomThree()
{
    QUELLORA_REQUIRE_CANVAS_DISPLAY();
    QFETCH(double, zoom);
    QFETCH(bool, expectSmoothing);
    auto canvas = makeShownCanvas();
    QVERIFY(canvas);
    canvas->newDocument(QSize(40, 40));
    paintStripes(*canvas);
    // Zooming about the widget's centre keeps canvas point (20, 20) at (400, 300). At zoom 2.5
    // columns 10 to 30 then cover widget x 375 to 425, and every second stripe edge, such as
    // 377.5, falls inside a screen pixel.
    canvas->zoomAt(QPointF(400, 300), zoom);
    QCOMPARE(canvas->zoom(), zoom);

    const QImage frame = canvas->grabFramebuffer();
    const QPoint from = canvas->canvasToWidget(QPointF(10, 20)).toPoint();
    const QPoint to = canvas->canvasToWidget(QPointF(30, 20)).toPoint();
    int greys = 0;
    for (int x = from.x(); x < to.x(); ++x) {
        const int gray = qGray(frame.pixel(x, from.y()));
        // Values from 21 to 234 count as grey. Smoothing blends neighbouring stripes into that
        // range; without it no sampled pixel may fall there.
        greys += (gray > 20 && gray < 235) ? 1 : 0;
    }
    if (expectSmoothing)
        QVERIFY2(greys > 10, qPrintable(QString::number(greys)));
    else
        QCOMPARE(greys, 0);
}

void TestCanvas::screenPixelShowsTheCanvasPixelsItCovers_data()
{
    QTest::addColumn<double>("zoom");
    QTest::addColumn<int>("expectedGray"); // -1 where every canvas pixel shows as it is
    QTest::newRow("100 %") << 1.0 << -1;
    // One white column in four averages 255 / 4, about 64. At 12.5 % a screen pixel covers eight
    // columns, two of them white, so the mean stays the same.
    QTest::newRow("25 %") << 0.25 << 64;
    QTest::newRow("12.5 %") << 0.125 << 64;
}

// The left third is one white column in four, the rest red across two display tile edges.
// Zoomed out, each screen pixel covers whole groups of columns and shows their mean, not
// whichever column its centre happens to fall on, and the red shows no seam where tiles meet.
void TestCanvas::screenPixelShowsTheCanvasPixelsItCovers()
{
    QUELLORA_REQUIRE_CANVAS_DISPLAY();
    QFETCH(double, zoom);
    QFETCH(int, expectedGray);
    auto canvas = makeShownCanvas();
    QVERIFY(canvas);
    canvas->newDocument(QSize(600, 400));
    QImage *image = canvas->document().activeImage();
    const QRgb red = qRgb(255, 0, 0);
    for (int y = 0; y < image->height(); ++y) {
        for (int x = 0; x < image->width(); ++x) {
            const QRgb stripe = x % 4 == 0 ? qRgb(255, 255, 255) : qRgb(0, 0, 0);
            image->setPixel(x, y, x < 200 ? stripe : red);
        }
    }
    canvas->notifyChanged();
    canvas->resetView();
    if (zoom != 1.0)
        canvas->zoomAt(QPointF(canvas->width() / 2.0, canvas->height() / 2.0), zoom);
    QCOMPARE(canvas->zoom(), zoom);

    const QImage frame = canvas->grabFramebuffer();
    // Converts a canvas rectangle to whole widget pixels. toAlignedRect rounds outwards, so the
    // sampled areas start well clear of the colour change at x = 200 and of the canvas edges.
    const auto shown = [&](const QPointF &from, const QPointF &to) {
        return QRectF(canvas->canvasToWidget(from), canvas->canvasToWidget(to)).toAlignedRect();
    };
    const QRect stripes = shown(QPointF(40, 80), QPointF(180, 320));
    const QRect plain = shown(QPointF(220, 80), QPointF(580, 320));
    // Guards against loops that check next to nothing. At 12.5 % the stripe area is 140 * 0.125 =
    // 17.5 pixels wide and the red area 360 * 0.125 = 45.
    QVERIFY(stripes.width() > 10 && plain.width() > 40);
    // QRect::bottom() and right() name the last row and column inside the rectangle, so the <
    // leaves those out.
    for (int y = stripes.top(); y < stripes.bottom(); ++y) {
        for (int x = stripes.left(); x < stripes.right(); ++x) {
            const int gray = qGray(frame.pixel(x, y));
            if (expectedGray < 0) {
                // The pixel's middle maps to a canvas x such as 40.5; cutting off the fraction
                // gives column 40, which is white because 40 is a multiple of 4.
                const QPointF at = canvas->widgetToCanvas(QPointF(x + 0.5, y + 0.5));
                QCOMPARE(gray, int(at.x()) % 4 == 0 ? 255 : 0);
            } else {
                QVERIFY2(std::abs(gray - expectedGray) <= 4,
                    qPrintable(QStringLiteral("%1 at %2,%3").arg(gray).arg(x).arg(y)));
            }
        }
    }
    for (int y = plain.top(); y < plain.bottom(); ++y) {
        for (int x = plain.left(); x < plain.right(); ++x)
            QVERIFY2(sameColor(frame.pixel(x, y), QColor(red), 4),
                qPrintable(QStringLiteral("%1 at %2,%3")
                               .arg(QColor(frame.pixel(x, y)).name())
                               .arg(x)
                               .arg(y)));
    }
}

void TestCanvas::settersClampAndAnnounce_data()
{
    QTest::addColumn<QString>("setter");
    QTest::addColumn<double>("value");
    QTest::addColumn<double>("expected");
    QTest::newRow("radius inside") << "radius" << 40.0 << 40.0;
    QTest::newRow("radius low") << "radius" << 0.2 << 1.0;
    QTest::newRow("radius high") << "radius" << 4000.0 << 512.0;
    // NaN compares false with both limits, so an ordinary clamp would pass it on; instead the old
    // value, the default 12, has to stay.
    QTest::newRow("radius NaN keeps")
        << "radius" << std::numeric_limits<double>::quiet_NaN() << 12.0;
    QTest::newRow("opacity inside") << "opacity" << 0.5 << 0.5;
    // An opacity of 0 is raised to 0.01, so this setter cannot make the brush fully transparent.
    QTest::newRow("opacity low") << "opacity" << 0.0 << 0.01;
    QTest::newRow("opacity high") << "opacity" << 3.0 << 1.0;
}

void TestCanvas::settersClampAndAnnounce()
{
    QUELLORA_REQUIRE_CANVAS_DISPLAY();
    QFETCH(QString, setter);
    QFETCH(double, value);
    QFETCH(double, expected);
    auto canvas = makeShownCanvas();
    QVERIFY(canvas);
    QSignalSpy documentSpy(canvas.get(), &OpenGLCanvasWidget::documentChanged);
    if (setter == QLatin1String("radius")) {
        canvas->setBrushRadius(value);
        QCOMPARE(canvas->brushSettings().radius, expected);
    } else {
        canvas->setBrushOpacity(value);
        QCOMPARE(canvas->brushSettings().opacity, expected);
    }
    // documentChanged fires once per call, even in the NaN row where the radius stays as it was.
    QCOMPARE(documentSpy.count(), 1);
}

void TestCanvas::brushAndEraserSettingsKeepInvariants()
{
    QUELLORA_REQUIRE_CANVAS_DISPLAY();
    auto canvas = makeShownCanvas();
    QVERIFY(canvas);
    QCOMPARE(canvas->foregroundColor(), QColor(28, 29, 31));
    QCOMPARE(canvas->backgroundColor(), QColor(Qt::white));
    QCOMPARE(canvas->brushSettings().radius, 12.0);
    QCOMPARE(canvas->eraserSettings().radius, 24.0);
    QCOMPARE(canvas->fillSettings().tolerance, 24);
    QCOMPARE(canvas->textSettings().boxWidth, 480.0);

    canvas->setForegroundColor(QColor(10, 20, 30));
    // The foreground colour decides the brush colour: setBrushSettings takes over radius and
    // hardness but drops the colour it is handed, here (200, 0, 0).
    BrushSettings brush;
    brush.color = QColor(200, 0, 0);
    brush.radius = 30;
    brush.hardness = 0.4;
    canvas->setBrushSettings(brush);
    QCOMPARE(canvas->brushSettings().color, QColor(10, 20, 30));
    QCOMPARE(canvas->brushSettings().radius, 30.0);
    QCOMPARE(canvas->brushSettings().hardness, 0.4);
    QCOMPARE(canvas->brushColor(), QColor(10, 20, 30));

    // setBrushColor works in the other direction and changes the foreground too, so the two stay
    // equal.
    canvas->setBrushColor(QColor(1, 2, 3));
    QCOMPARE(canvas->foregroundColor(), QColor(1, 2, 3));
    QCOMPARE(canvas->brushSettings().color, QColor(1, 2, 3));

    EraserSettings eraser;
    // The setter turns eraseCurrentLayer back to true while accepting the radius from the same
    // struct.
    eraser.eraseCurrentLayer = false;
    eraser.radius = 7;
    canvas->setEraserSettings(eraser);
    QVERIFY(canvas->eraserSettings().eraseCurrentLayer);
    QCOMPARE(canvas->eraserSettings().radius, 7.0);

    // The pressure switches are stored without documentChanged, unlike brush radius and opacity.
    // The spy is created only now so that the earlier setters do not count.
    QSignalSpy documentSpy(canvas.get(), &OpenGLCanvasWidget::documentChanged);
    canvas->setPressureControlsOpacity(true);
    canvas->setPressureControlsRadius(false);
    QCOMPARE(documentSpy.count(), 0);
    QVERIFY(canvas->brushSettings().pressureControlsOpacity);
    QVERIFY(!canvas->brushSettings().pressureControlsRadius);
}

void TestCanvas::textSettingsRepairBadValues_data()
{
    QTest::addColumn<double>("pointSize");
    QTest::addColumn<double>("boxWidth");
    QTest::addColumn<double>("boxHeight");
    QTest::addColumn<double>("expectedPointSize");
    QTest::addColumn<QSizeF>("expectedBox");
    QTest::newRow("kept") << 14.0 << 300.0 << 120.0 << 14.0 << QSizeF(300, 120);
    // One bad side replaces the whole box with 480 by 220, so a usable height of 300 is lost along
    // with a width of 20. Font size and box are repaired separately: in the last row 0.5 pt
    // becomes 32 pt and the box stays 300 by 120.
    QTest::newRow("narrow box") << 14.0 << 20.0 << 300.0 << 14.0 << QSizeF(480, 220);
    QTest::newRow("flat box") << 14.0 << 300.0 << 31.9 << 14.0 << QSizeF(480, 220);
    QTest::newRow("NaN box") << 14.0 << std::numeric_limits<double>::quiet_NaN() << 100.0 << 14.0
                             << QSizeF(480, 220);
    QTest::newRow("tiny font") << 0.5 << 300.0 << 120.0 << 32.0 << QSizeF(300, 120);
}

void TestCanvas::textSettingsRepairBadValues()
{
    QUELLORA_REQUIRE_CANVAS_DISPLAY();
    QFETCH(double, pointSize);
    QFETCH(double, boxWidth);
    QFETCH(double, boxHeight);
    QFETCH(double, expectedPointSize);
    QFETCH(QSizeF, expectedBox);
    auto canvas = makeShownCanvas();
    QVERIFY(canvas);
    TextSettings settings;
    settings.font.setPointSizeF(pointSize);
    settings.boxWidth = boxWidth;
    settings.boxHeight = boxHeight;
    settings.color = QColor(9, 8, 7);
    canvas->setTextSettings(settings);
    // Reads back what the canvas stored. The colour is valid in every row and must come through
    // unchanged beside the repaired values.
    const TextSettings stored = canvas->textSettings();
    QCOMPARE(stored.font.pointSizeF(), expectedPointSize);
    QCOMPARE(QSizeF(stored.boxWidth, stored.boxHeight), expectedBox);
    QCOMPARE(stored.color, QColor(9, 8, 7));
}

void TestCanvas::toolChangeAnnouncesTool()
{
    QUELLORA_REQUIRE_CANVAS_DISPLAY();
    auto canvas = makeShownCanvas();
    QVERIFY(canvas);
    // Declared after the canvas, so it is destroyed first; setToolManager(nullptr) below detaches
    // it before that happens.
    ToolManager tools;
    canvas->setToolManager(&tools);
    QSignalSpy messages(canvas.get(), &OpenGLCanvasWidget::statusMessage);
    QSignalSpy documentSpy(canvas.get(), &OpenGLCanvasWidget::documentChanged);
    tools.setActiveTool(ToolType::Hand);
    QCOMPARE(messages.last().at(0).toString(),
        QStringLiteral("Tool: %1").arg(toolTypeName(ToolType::Hand)));
    QCOMPARE(canvas->cursor().shape(), tools.tool(ToolType::Hand)->cursor().shape());
    QVERIFY(documentSpy.count() >= 1);
    canvas->setToolManager(nullptr);
    // Once detached, a tool change in the old manager must no longer reach the canvas, so the
    // message count stays where it was.
    const int before = messages.count();
    tools.setActiveTool(ToolType::Zoom);
    QCOMPARE(messages.count(), before);
}

void TestCanvas::openImageLoadsOrRefuses()
{
    QUELLORA_REQUIRE_CANVAS_DISPLAY();
    auto canvas = makeShownCanvas();
    QVERIFY(canvas);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString good = dir.filePath("picture.png");
    QImage picture(30, 20, QImage::Format_ARGB32);
    picture.fill(qRgb(0, 128, 255));
    QVERIFY(picture.save(good));
    const QString broken = dir.filePath("broken.png");
    QFile file(broken);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // The extension promises a PNG but the content is plain text, so the refusal has to come from
    // decoding. close() then writes out the buffered bytes before the canvas reads the file.
    file.write("not an image at all");
    file.close();

    QSignalSpy documentSpy(canvas.get(), &OpenGLCanvasWidget::documentChanged);
    // The broken file goes first, while the canvas is still empty: a failed load must create no
    // document and emit no documentChanged.
    QVERIFY(!canvas->openImage(broken));
    QVERIFY(!canvas->hasDocument());
    QCOMPARE(documentSpy.count(), 0);
    QVERIFY(canvas->openImage(good));
    QVERIFY(canvas->hasDocument());
    QCOMPARE(canvas->document().size(), QSize(30, 20));
    QVERIFY(documentSpy.count() >= 1);
}

void TestCanvas::restoreDocumentKeepsPathAndClearsHistory()
{
    QUELLORA_REQUIRE_CANVAS_DISPLAY();
    auto canvas = makeShownCanvas();
    QVERIFY(canvas);
    // The snapshot comes from a separate document of another size, so the restored state can be
    // told from what the canvas held before. The path is only text here; the test creates no file
    // there.
    CanvasDocument source;
    source.reset(QSize(50, 40), Qt::white);
    source.setFilePath(QStringLiteral("/somewhere/art.qlr"));
    canvas->newDocument(QSize(10, 10));
    // The click and the zoom step give the restore a history and a view to clear.
    QTest::mouseClick(canvas.get(), Qt::LeftButton, {}, canvas->canvasToWidget({ 5, 5 }).toPoint());
    QVERIFY(canvas->commandManager()->canUndo());
    canvas->zoomIn();

    canvas->restoreDocument(source.snapshot());
    QCOMPARE(canvas->document().size(), QSize(50, 40));
    QCOMPARE(canvas->document().filePath(), QStringLiteral("/somewhere/art.qlr"));
    QVERIFY(!canvas->commandManager()->canUndo());
    QCOMPARE(canvas->zoom(), 1.0);
}

void TestCanvas::saveImageReportsFailure()
{
    QUELLORA_REQUIRE_CANVAS_DISPLAY();
    auto canvas = makeShownCanvas();
    QVERIFY(canvas);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // Without a document there is nothing to write, so saving returns false.
    QVERIFY(!canvas->saveImage(dir.filePath("empty.png")));
    canvas->newDocument(QSize(20, 10));
    // The folder does not exist and is not created for the caller; the failure comes back through
    // the return value.
    QVERIFY(!canvas->saveImage(dir.filePath("missing-folder/out.png")));
    const QString target = dir.filePath("out.png");
    QVERIFY(canvas->saveImage(target));
    // Loads the file again, so that the check covers what reached the disk and not just the return
    // value.
    const QImage saved(target);
    QCOMPARE(saved.size(), QSize(20, 10));
    QCOMPARE(QColor(saved.pixel(3, 3)), QColor(Qt::white));
}

// The test class is defined in a .cpp file, so its moc output has to be included below, after the
// class definition, for the Q_OBJECT code to be built.
QTEST_MAIN(TestCanvas)
#include "tst_canvas.moc"
