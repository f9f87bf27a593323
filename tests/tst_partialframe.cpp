// The canvas keeps its last frame and repaints only what a stroke step changed; what is then
// on screen must be exactly what a frame painted from nothing shows.
#include "CanvasTestSupport.h"
#include "TestSupport.h"
#include "testing/PointerDriving.h"
#include "tools/ToolManager.h"

#include <QLineF>
#include <QMouseEvent>

#include <algorithm>
#include <cstring>

namespace {

enum class Scenario {
    Strokes,
    EditsReachingTheirEdges,
    StrokesUnderSelection,
    SelectionMovesBetweenSteps,
    ShapePreviewMoves,
    TransformHandlesMove,
};

// The canvas sits in a window of its own so that resizing it happens at once: a resize gives
// it a new, empty framebuffer, which the next frame must fill completely.
class FrameFixture
{
public:
    bool open(bool transparentBackground, const QSize &size = QSize(700, 560))
    {
        window.resize(680, 520);
        canvas = new OpenGLCanvasWidget(&window);
        canvas->setGeometry(20, 20, 640, 480);
        window.show();
        if (!QTest::qWaitForWindowExposed(&window))
            return false;
        NewDocumentSettings settings;
        settings.size = size; // by default a display tile edge at 512 in both directions
        settings.defaultLayers = 4;
        settings.transparentBackground = transparentBackground;
        canvas->newDocument(settings);
        canvas->setToolManager(&tools);
        QList<Layer> &layers = canvas->document().layers();
        for (int i = 1; i < layers.size(); ++i)
            layers[i].image = randomImage(settings.size, quint32(40 + i));
        layers[1].blendMode = QStringLiteral("Multiply");
        layers[2].opacity = 0.6;
        canvas->document().invalidateCompositeCache();
        BrushSettings brush = canvas->brushSettings();
        brush.radius = 9.0;
        canvas->setBrushSettings(brush);
        return true;
    }
    QImage fullRepaint()
    {
        const QRect geometry = canvas->geometry();
        canvas->setGeometry(geometry.adjusted(0, 0, 1, 0));
        canvas->setGeometry(geometry);
        return canvas->grabFramebuffer();
    }

    void send(QEvent::Type type, const QPointF &canvasPoint)
    {
        drivers::sendLeftMouse(canvas, type, canvas->canvasToWidget(canvasPoint));
    }

    // Drags with the middle button, in steps that stay inside the widget, until `canvasPoint`
    // lies at the widget's centre.
    void panTo(const QPointF &canvasPoint)
    {
        const QPointF centre = QRectF(canvas->rect()).center();
        for (int step = 0; step < 100; ++step) {
            const QPointF left = centre - canvas->canvasToWidget(canvasPoint);
            if (left.manhattanLength() < 0.5)
                return;
            const QPointF move(
                std::clamp(left.x(), -200.0, 200.0), std::clamp(left.y(), -150.0, 150.0));
            const QPointF from = centre - move / 2;
            drivers::sendMouse(
                canvas, QEvent::MouseButtonPress, from, Qt::MiddleButton, Qt::MiddleButton);
            drivers::sendMouse(
                canvas, QEvent::MouseMove, from + move, Qt::NoButton, Qt::MiddleButton);
            drivers::sendMouse(
                canvas, QEvent::MouseButtonRelease, from + move, Qt::MiddleButton, Qt::NoButton);
        }
    }

    ToolManager tools; // outlives the canvas that reads it
    QWidget window;
    OpenGLCanvasWidget *canvas = nullptr; // owned by the window
};

} // namespace

Q_DECLARE_METATYPE(Scenario)

class TestPartialFrame final : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void partialFrameMatchesFullRepaint_data();
    void partialFrameMatchesFullRepaint();
    void unchangedFrameKeepsThePicture();
    void newFramebufferIsPaintedWhole();
    void panOverABigPageKeepsOnlyTilesNearTheView_data();
    void panOverABigPageKeepsOnlyTilesNearTheView();
};

void TestPartialFrame::initTestCase()
{
    QStandardPaths::setTestModeEnabled(true);
}

void TestPartialFrame::partialFrameMatchesFullRepaint_data()
{
    QTest::addColumn<int>("zoomSteps"); // positive zooms in, negative out, 0 fits the canvas
    QTest::addColumn<int>("quarterTurns"); // in steps of 15 degrees
    QTest::addColumn<bool>("transparentBackground");
    QTest::addColumn<Scenario>("scenario");

    QTest::newRow("fitted, smooth") << 0 << 0 << false << Scenario::Strokes;
    QTest::newRow("zoomed in past smoothing") << 8 << 0 << false << Scenario::Strokes;
    QTest::newRow("zoomed in, smooth") << 4 << 0 << false << Scenario::Strokes;
    QTest::newRow("zoomed out") << -3 << 0 << false << Scenario::Strokes;
    QTest::newRow("zoomed far out") << -8 << 0 << false << Scenario::Strokes;
    QTest::newRow("turned view") << 0 << 2 << false << Scenario::Strokes;
    QTest::newRow("transparent document") << 1 << 0 << true << Scenario::Strokes;
    // Every pixel of these edits changes, up to the edge of the changed rectangle, so a frame
    // that repaints too little around them shows.
    QTest::newRow("edit edges, fitted") << 0 << 0 << false << Scenario::EditsReachingTheirEdges;
    QTest::newRow("edit edges, zoomed in past smoothing")
        << 9 << 0 << false << Scenario::EditsReachingTheirEdges;
    QTest::newRow("edit edges, zoomed in, smooth")
        << 5 << 0 << true << Scenario::EditsReachingTheirEdges;
    QTest::newRow("edit edges, zoomed out")
        << -4 << 0 << false << Scenario::EditsReachingTheirEdges;
    QTest::newRow("edit edges, zoomed far out")
        << -8 << 0 << false << Scenario::EditsReachingTheirEdges;
    QTest::newRow("edit edges, turned") << 3 << 3 << false << Scenario::EditsReachingTheirEdges;
    QTest::newRow("under a selection") << 0 << 0 << false << Scenario::StrokesUnderSelection;
    QTest::newRow("under a selection, turned") << 2 << 1 << true << Scenario::StrokesUnderSelection;
    QTest::newRow("selection moves") << 0 << 0 << false << Scenario::SelectionMovesBetweenSteps;
    QTest::newRow("shape preview moves") << 1 << 0 << false << Scenario::ShapePreviewMoves;
    QTest::newRow("transform handles move") << 0 << 0 << false << Scenario::TransformHandlesMove;
}

void TestPartialFrame::partialFrameMatchesFullRepaint()
{
    QUELLORA_REQUIRE_CANVAS_DISPLAY();
    QFETCH(int, zoomSteps);
    QFETCH(int, quarterTurns);
    QFETCH(bool, transparentBackground);
    QFETCH(Scenario, scenario);

    FrameFixture f;
    QVERIFY(f.open(transparentBackground));
    // Zooming about the painted spot keeps it in view.
    const QPointF spot(512, 300);
    f.canvas->fitCanvas();
    for (int i = 0; i < zoomSteps; ++i)
        f.canvas->zoomAt(f.canvas->canvasToWidget(spot), 1.2);
    for (int i = 0; i > zoomSteps; --i)
        f.canvas->zoomOut();
    for (int i = 0; i < quarterTurns; ++i)
        f.canvas->rotateViewRight();

    if (scenario == Scenario::StrokesUnderSelection)
        f.canvas->setSelectionRect(QRect(470, 270, 80, 60));
    if (scenario == Scenario::TransformHandlesMove) {
        f.canvas->setSelectionRect(QRect(480, 280, 40, 30));
        f.tools.setActiveTool(ToolType::Transform);
    }
    const QImage first = f.canvas->grabFramebuffer();

    // The steps cross the display tile edge at x = 512.
    const QList<QPointF> path = { { 490, 290 }, { 505, 296 }, { 518, 303 }, { 530, 310 } };
    switch (scenario) {
    case Scenario::Strokes:
    case Scenario::StrokesUnderSelection:
    case Scenario::SelectionMovesBetweenSteps:
        f.tools.setActiveTool(ToolType::Brush);
        f.send(QEvent::MouseButtonPress, path.first());
        for (int i = 1; i < path.size(); ++i) {
            if (scenario == Scenario::SelectionMovesBetweenSteps)
                f.canvas->setSelectionRect(QRect(480 + 6 * i, 280, 50, 40));
            f.send(QEvent::MouseMove, path.at(i));
            if (i == 2) {
                const QImage partial = f.canvas->grabFramebuffer();
                QVERIFY(partial != first);
                QCOMPARE(partial, f.fullRepaint());
            }
        }
        f.send(QEvent::MouseButtonRelease, path.last());
        break;
    case Scenario::EditsReachingTheirEdges: {
        // As a tool does it: draw into the active layer, mark the rectangle, repaint.
        const QList<QRect> edits = { QRect(504, 296, 16, 8), QRect(511, 280, 1, 1),
            QRect(480, 304, 9, 13), QRect(520, 312, 24, 16) };
        quint32 seed = 90;
        for (const QRect &edit : edits) {
            QImage *layer = f.canvas->document().activeImageForRect(edit);
            QVERIFY(layer);
            const QImage patch = randomImage(edit.size(), ++seed);
            for (int y = 0; y < edit.height(); ++y)
                std::memcpy(layer->scanLine(edit.top() + y) + edit.left() * 4,
                    patch.constScanLine(y), size_t(edit.width()) * 4);
            f.canvas->document().markRectChanged(edit);
            f.canvas->notifyChanged();
            const QImage partial = f.canvas->grabFramebuffer();
            QVERIFY(partial != first);
            QCOMPARE(partial, f.fullRepaint());
        }
        return;
    }
    case Scenario::ShapePreviewMoves:
        f.tools.setActiveTool(ToolType::Shape);
        f.send(QEvent::MouseButtonPress, path.first());
        for (int i = 1; i < path.size(); ++i) {
            f.send(QEvent::MouseMove, path.at(i));
            const QImage partial = f.canvas->grabFramebuffer();
            QVERIFY(partial != first);
            QCOMPARE(partial, f.fullRepaint());
        }
        f.send(QEvent::MouseButtonRelease, path.last());
        break;
    case Scenario::TransformHandlesMove:
        f.send(QEvent::MouseButtonPress, QPointF(500, 295));
        for (int i = 1; i < 4; ++i) {
            f.send(QEvent::MouseMove, QPointF(500 + 7 * i, 295 + 3 * i));
            const QImage partial = f.canvas->grabFramebuffer();
            QCOMPARE(partial, f.fullRepaint());
        }
        f.send(QEvent::MouseButtonRelease, QPointF(521, 304));
        break;
    }

    // The release records the step; what follows (and its undo) shows the same either way.
    const QImage afterRelease = f.canvas->grabFramebuffer();
    QVERIFY(afterRelease != first);
    QCOMPARE(afterRelease, f.fullRepaint());
    f.canvas->commandManager()->undo();
    const QImage undone = f.canvas->grabFramebuffer();
    QCOMPARE(undone, f.fullRepaint());
    if (scenario != Scenario::SelectionMovesBetweenSteps)
        QCOMPARE(undone, first);
}

// A frame with nothing changed paints nothing new, and what it leaves is the whole picture:
// a step far from the first one does not disturb it.
void TestPartialFrame::unchangedFrameKeepsThePicture()
{
    QUELLORA_REQUIRE_CANVAS_DISPLAY();
    FrameFixture f;
    QVERIFY(f.open(false));
    f.canvas->fitCanvas();
    f.tools.setActiveTool(ToolType::Brush);
    const QImage first = f.canvas->grabFramebuffer();
    QCOMPARE(f.canvas->grabFramebuffer(), first);

    f.send(QEvent::MouseButtonPress, QPointF(60, 60));
    f.send(QEvent::MouseButtonRelease, QPointF(60, 60));
    const QImage one = f.canvas->grabFramebuffer();
    f.send(QEvent::MouseButtonPress, QPointF(650, 520));
    f.send(QEvent::MouseButtonRelease, QPointF(650, 520));
    const QImage two = f.canvas->grabFramebuffer();
    QCOMPARE(two, f.fullRepaint());

    // Each dab changed only its own neighbourhood of the screen.
    const QRect nearFirst = QRectF(
        f.canvas->canvasToWidget(QPointF(40, 40)), f.canvas->canvasToWidget(QPointF(80, 80)))
                                .toAlignedRect();
    int changedOutside = 0;
    for (int y = 0; y < first.height(); ++y) {
        for (int x = 0; x < first.width(); ++x) {
            if (first.pixel(x, y) != one.pixel(x, y) && !nearFirst.contains(x, y))
                ++changedOutside;
        }
    }
    QCOMPARE(changedOutside, 0);
    QVERIFY(one.copy(nearFirst) != first.copy(nearFirst));
    QCOMPARE(two.copy(nearFirst), one.copy(nearFirst));
}

// Moving the canvas to another window gives it a new context and an empty framebuffer with
// nothing else changed: the next frame must still paint everything.
void TestPartialFrame::newFramebufferIsPaintedWhole()
{
    QUELLORA_REQUIRE_CANVAS_DISPLAY();
    FrameFixture f;
    QVERIFY(f.open(true));
    f.canvas->fitCanvas();
    f.canvas->setSelectionRect(QRect(100, 80, 300, 200));
    const QImage before = f.canvas->grabFramebuffer();

    QWidget other;
    other.resize(f.window.size());
    f.canvas->setParent(&other);
    f.canvas->setGeometry(20, 20, 640, 480);
    f.canvas->show();
    other.show();
    QVERIFY(QTest::qWaitForWindowExposed(&other));
    QCOMPARE(f.canvas->grabFramebuffer(), before);
    f.canvas->setParent(&f.window);
}

void TestPartialFrame::panOverABigPageKeepsOnlyTilesNearTheView_data()
{
    QTest::addColumn<double>("zoom");
    QTest::addColumn<int>("quarterTurns"); // in steps of 15 degrees

    QTest::newRow("100 %") << 1.0 << 0;
    QTest::newRow("200 %, turned") << 2.0 << 2;
}

// A pan over the whole page keeps no second copy of it on the display side: the tiles far
// from the view give their images back, and panning back shows the very same pixels.
void TestPartialFrame::panOverABigPageKeepsOnlyTilesNearTheView()
{
    QUELLORA_REQUIRE_CANVAS_DISPLAY();
    QFETCH(double, zoom);
    QFETCH(int, quarterTurns);

    FrameFixture f;
    const QSize page(3072, 2048); // 96 display tiles
    QVERIFY(f.open(false, page));
    f.canvas->resetView();
    const QPointF centre = QRectF(f.canvas->rect()).center();
    f.canvas->zoomAt(centre, zoom);
    for (int i = 0; i < quarterTurns; ++i)
        f.canvas->rotateViewRight();
    const QPointF start = f.canvas->widgetToCanvas(centre);
    const QTransform startView = f.canvas->canvasTransform();
    const QImage first = f.canvas->grabFramebuffer();
    const int budget = f.canvas->displayTileBudget();
    QVERIFY(f.canvas->displayTilesHeld() > 0);
    QVERIFY2(budget < 96, qPrintable(QString::number(budget)));

    // Back and forth over every part of the page, a frame at each stop.
    int mostHeld = 0;
    bool forward = true;
    for (int y = 100; y < page.height(); y += 250) {
        for (int i = 0; i <= 12; ++i) {
            const int x = forward ? 100 + 250 * i : page.width() - 100 - 250 * i;
            f.panTo(QPointF(x, y));
            f.canvas->grabFramebuffer();
            mostHeld = std::max(mostHeld, f.canvas->displayTilesHeld());
            QCOMPARE(f.canvas->displayTileBudget(), budget);
        }
        forward = !forward;
    }
    QVERIFY2(mostHeld <= budget,
        qPrintable(QStringLiteral("%1 tiles held, %2 allowed").arg(mostHeld).arg(budget)));

    // The tiles round the start were given back on the way and are copied again.
    f.panTo(start);
    const QPointF startCorner = startView.map(QPointF(0, 0));
    QVERIFY(QLineF(f.canvas->canvasTransform().map(QPointF(0, 0)), startCorner).length() < 1e-6);
    const QImage back = f.canvas->grabFramebuffer();
    QCOMPARE(back, first);
    QCOMPARE(back, f.fullRepaint());

    // A dab on re-copied tiles still repaints only its own part, to the same pixels.
    f.tools.setActiveTool(ToolType::Brush);
    f.send(QEvent::MouseButtonPress, start);
    f.send(QEvent::MouseButtonRelease, start);
    const QImage dabbed = f.canvas->grabFramebuffer();
    QVERIFY(dabbed != first);
    QCOMPARE(dabbed, f.fullRepaint());
}

QTEST_MAIN(TestPartialFrame)
#include "tst_partialframe.moc"
