// What a painter's hands do without thinking, in the real window: Space pans, `[` and `]`
// step the brush size, Ctrl+click picks a colour, strokes smooth and the colours just used
// come back with one click.

#include "PainterHabitsTestSupport.h"
#include "session/PaintSurface.h"
#include "tools/BrushSizeSteps.h"
#include "ui/ToolOptionsPanel.h"

#include <QLineEdit>
#include <QSpinBox>

#include <cmath>
#include <limits>

// Each test sends synthetic key, mouse or pen events to a window made by prepareWindow() and then
// reads back the undo history, the layer pixels and the view position. Layer index 1 is the one
// the strokes land on. Where no size is set, the checks count on a brush radius of 12 and an
// eraser radius of 24.
class TestPainterHabits final : public PainterHabitsSuite
{
    Q_OBJECT

private:
    // Gives 28 points, 17 along the horizontal leg and 11 up the vertical one. The second loop
    // starts at y = 70, so the corner (100, 75) occurs once.
    static QList<QPointF> cornerPath()
    {
        QList<QPointF> points;
        for (int x = 20; x <= 100; x += 5)
            points << QPointF(x, 75);
        for (int y = 70; y >= 20; y -= 5)
            points << QPointF(100, y);
        return points;
    }

    // Clicks into a tool options field, types the value over its text and presses Return, as
    // the artist does.
    void typeInto(QSpinBox *field, int value)
    {
        // The dock may be hidden behind another tab, and the click below needs the field on
        // screen.
        raiseDock("ToolOptionsDock");
        auto *edit = field->findChild<QLineEdit *>();
        QTest::mouseClick(edit, Qt::LeftButton);
        // Key events go to the window, which hands them to whichever widget has the focus. Digits
        // sent before the field has it would land elsewhere.
        QTRY_VERIFY(field->hasFocus());
        // With the old text selected the first digit replaces it, so typing 40 over 12 gives 40
        // and not a mix of both.
        edit->selectAll();
        for (const QChar c : QString::number(value))
            QTest::keyClick(windowHandle(), c.toLatin1());
        QTest::keyClick(windowHandle(), Qt::Key_Return);
        QCOMPARE(field->value(), value);
    }

    void typeSmoothing(int value)
    {
        auto *field = child<QSpinBox>(*m_window, "BrushSmoothing");
        QCOMPARE(field->minimum(), 0);
        QCOMPARE(field->maximum(), 100);
        typeInto(field, value);
        // Read from the canvas and not the field, which proves that the typed value got through to
        // the strokes' setting.
        QCOMPARE(canvas()->strokeSmoothing(ToolType::Brush), value);
    }

private slots:
    void initTestCase() { QVERIFY(redirectSettings()); }
    void init() { QVERIFY(prepareWindow()); }
    void cleanup() { m_window.reset(); }

    // These tools do different things with a drag, so one that leaks through the pan shows up as
    // changed pixels, a history entry or a selection.
    void spaceDragPans_data()
    {
        QTest::addColumn<int>("tool");
        QTest::newRow("Brush") << int(ToolType::Brush);
        QTest::newRow("Fill") << int(ToolType::Fill);
        QTest::newRow("Selection") << int(ToolType::Selection);
        QTest::newRow("Eraser") << int(ToolType::Eraser);
    }

    void spaceDragPans()
    {
        QUELLORA_REQUIRE_CANVAS_DISPLAY();
        QFETCH(int, tool);
        tools().setActiveTool(ToolType(tool));
        const QList<QImage> before = layerImages(*canvas());
        // Where canvas point (0, 0) sits in the widget is the measure of panning. A drag of (30,
        // 20) must shift it by exactly that, whatever the zoom, as both are in widget pixels.
        const QPointF origin = canvas()->canvasToWidget(QPointF(0, 0));
        const QPointF from = canvas()->canvasToWidget(QPointF(60, 45));

        QTest::keyPress(windowHandle(), Qt::Key_Space);
        // The hand shows as soon as Space is down, before any button is pressed.
        QCOMPARE(canvas()->cursor().shape(), Qt::OpenHandCursor);
        dragInWidget(canvas(), from, from + QPointF(30, 20));
        QTest::keyRelease(windowHandle(), Qt::Key_Space);

        QCOMPARE(canvas()->canvasToWidget(QPointF(0, 0)), origin + QPointF(30, 20));
        QCOMPARE(layerImages(*canvas()), before);
        QVERIFY(history().isEmpty());
        QVERIFY(!canvas()->hasSelection());
        QCOMPARE(tools().activeToolType(), ToolType(tool));
        QVERIFY(canvas()->cursor().shape() != Qt::OpenHandCursor);

        // Let go, Space no longer pans: the same drag uses the tool again.
        if (ToolType(tool) == ToolType::Brush) {
            dragInWidget(canvas(), from, from + QPointF(30, 20));
            QCOMPARE(history(), QStringList { "Brush Stroke" });
            // Still one pan's distance from the start: the second drag painted and did not move
            // the view again.
            QCOMPARE(canvas()->canvasToWidget(QPointF(0, 0)), origin + QPointF(30, 20));
        }
    }

    void spaceDragPansWithThePen()
    {
        QUELLORA_REQUIRE_CANVAS_DISPLAY();
        const QList<QImage> before = layerImages(*canvas());
        const QPointF origin = canvas()->canvasToWidget(QPointF(0, 0));
        const QPointF from = canvas()->canvasToWidget(QPointF(120, 100));
        QTest::keyPress(windowHandle(), Qt::Key_Space);
        // A press and a release name the button that changed, a move names none, and the last
        // argument holds the buttons still down. The release repeats the position of the move, so
        // the whole pan is (-20, 15).
        sendPen(canvas(), QEvent::TabletPress, from, Qt::LeftButton, Qt::LeftButton);
        sendPen(
            canvas(), QEvent::TabletMove, from + QPointF(-20, 15), Qt::NoButton, Qt::LeftButton);
        sendPen(
            canvas(), QEvent::TabletRelease, from + QPointF(-20, 15), Qt::LeftButton, Qt::NoButton);
        QTest::keyRelease(windowHandle(), Qt::Key_Space);
        QCOMPARE(canvas()->canvasToWidget(QPointF(0, 0)), origin + QPointF(-20, 15));
        QCOMPARE(layerImages(*canvas()), before);
        QVERIFY(history().isEmpty());
    }

    void spaceDuringADragLeavesTheDragAlone()
    {
        QUELLORA_REQUIRE_CANVAS_DISPLAY();
        const QPointF origin = canvas()->canvasToWidget(QPointF(0, 0));
        const QPointF from = canvas()->canvasToWidget(QPointF(120, 100));
        const QPointF to = from + QPointF(40, 10);
        // The button goes down before Space. What a drag does is settled at its press, so this one
        // stays a brush stroke to its end and the view keeps still.
        sendMouse(canvas(), QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton);
        QTest::keyPress(windowHandle(), Qt::Key_Space);
        sendMouse(canvas(), QEvent::MouseMove, to, Qt::NoButton, Qt::LeftButton);
        sendMouse(canvas(), QEvent::MouseButtonRelease, to, Qt::LeftButton, Qt::NoButton);
        QCOMPARE(history(), QStringList { "Brush Stroke" });
        QCOMPARE(canvas()->canvasToWidget(QPointF(0, 0)), origin);
        // At one widget pixel to a canvas pixel, the line passes x = 140 at y = 105, which puts
        // this pixel well within a brush radius of 12.
        QVERIFY(qAlpha(layerPixel(*canvas(), 1, 140, 100)) > 0);

        // Still held, the next press pans.
        dragInWidget(canvas(), from, from + QPointF(-15, 5));
        QTest::keyRelease(windowHandle(), Qt::Key_Space);
        QCOMPARE(history(), QStringList { "Brush Stroke" });
        QCOMPARE(canvas()->canvasToWidget(QPointF(0, 0)), origin + QPointF(-15, 5));
    }

    void bracketsStepTheSize_data()
    {
        QTest::addColumn<int>("tool");
        QTest::addColumn<int>("start");
        QTest::addColumn<QString>("keys");
        QTest::addColumn<int>("expected");
        const int brush = int(ToolType::Brush);
        const int eraser = int(ToolType::Eraser);
        // Steps are about a tenth, and a step down undoes a step up. 100 goes up to 110 but down
        // to 91, not 90, because a tenth of 91 rounds to 9 and leads back to 100. In the same way
        // 40 goes to 44 and 48 and returns through 44.
        QTest::newRow("12 larger") << brush << 12 << "]" << 13;
        QTest::newRow("12 smaller") << brush << 12 << "[" << 11;
        QTest::newRow("100 larger") << brush << 100 << "]" << 110;
        QTest::newRow("100 smaller") << brush << 100 << "[" << 91;
        QTest::newRow("1 smaller stays") << brush << 1 << "[[" << 1;
        QTest::newRow("512 larger stays") << brush << 512 << "]" << 512;
        // A full step would give 550, so the upper limit cuts it short.
        QTest::newRow("500 larger stops at 512") << brush << 500 << "]" << 512;
        QTest::newRow("2 smaller") << brush << 2 << "[" << 1;
        QTest::newRow("up and down") << brush << 40 << "]][[" << 40;
        QTest::newRow("eraser larger") << eraser << 24 << "]" << 26;
        // Four presses from 3 go to 2, then 1, and stay there.
        QTest::newRow("eraser smaller to 1") << eraser << 3 << "[[[[" << 1;
    }

    void bracketsStepTheSize()
    {
        QUELLORA_REQUIRE_CANVAS_DISPLAY();
        QFETCH(int, tool);
        QFETCH(int, start);
        QFETCH(QString, keys);
        QFETCH(int, expected);
        tools().setActiveTool(ToolType(tool));
        const bool eraser = ToolType(tool) == ToolType::Eraser;
        QSpinBox *field = child<QSpinBox>(*m_window, "BrushSize");
        if (eraser) {
            // The eraser page's Size is the only 1 to 512 field the panel shows for the Eraser.
            for (QSpinBox *box : m_window->toolOptionsPanel()->findChildren<QSpinBox *>()) {
                // isVisibleTo() asks whether the box would show if the panel did. That holds even
                // while the dock is behind another tab, which matters because typeInto() raises it
                // only later.
                if (box->isVisibleTo(m_window->toolOptionsPanel()) && box->minimum() == 1
                    && box->maximum() == 512)
                    field = box;
            }
        }
        typeInto(field, start);
        QCOMPARE(eraser ? canvas()->eraserSettings().radius : canvas()->brushSettings().radius,
            double(start));

        // The brackets follow straight after the typing, with no click on the canvas between, so
        // they must work from wherever Return left the focus.
        for (const QChar key : keys)
            QTest::keyClick(windowHandle(), key.toLatin1());
        if (eraser) {
            QCOMPARE(canvas()->eraserSettings().radius, double(expected));
            // The other tool's size must stay at its starting value, here and in the branch below.
            QCOMPARE(canvas()->brushSettings().radius, 12.0);
            QCOMPARE(currentMessage(*m_window), QStringLiteral("Eraser %1px").arg(expected));
        } else {
            QCOMPARE(canvas()->brushSettings().radius, double(expected));
            QCOMPARE(canvas()->eraserSettings().radius, 24.0);
            QCOMPARE(brushLabelText(), QStringLiteral("Brush %1px").arg(expected));
        }
        QCOMPARE(field->value(), expected);
        QVERIFY(history().isEmpty());
    }

    // Every step from 1 up to 512 and back is at least a pixel and at most about a tenth.
    void sizeStepsFeelEven()
    {
        int size = 1;
        int steps = 0;
        // The check that next exceeds size also guarantees an end: a step that stood still would
        // fail the test instead of looping for ever.
        while (size < 512) {
            const int next = steppedBrushSize(size, 1, 1, 512);
            QVERIFY(next > size);
            // From 40 a step may add 4 at most, and from 4 it may add 1, since a tenth rounds to 0
            // there. The step that arrives at 512 is exempt.
            QVERIFY2(next - size <= std::max(1, int(std::lround(size * 0.1))) || next == 512,
                qPrintable(QStringLiteral("%1 -> %2").arg(size).arg(next)));
            size = next;
            ++steps;
        }
        // Steps of a single pixel would need 511 presses, so this range shows that they grow with
        // the size.
        QVERIFY(steps > 40 && steps < 80);
        while (size > 1) {
            const int next = steppedBrushSize(size, -1, 1, 512);
            QVERIFY(next < size);
            size = next;
        }
        // NaN fails every comparison and slips through a plain clamp. The expected 2 is what a
        // step up from the minimum of 1 gives.
        QCOMPARE(steppedBrushSize(std::numeric_limits<double>::quiet_NaN(), 1, 1, 512), 2);
    }

    void ctrlClickPicks_data()
    {
        QTest::addColumn<int>("tool");
        QTest::newRow("Brush") << int(ToolType::Brush);
        QTest::newRow("Eraser") << int(ToolType::Eraser);
        QTest::newRow("Fill") << int(ToolType::Fill);
    }

    void ctrlClickPicks()
    {
        QUELLORA_REQUIRE_CANVAS_DISPLAY();
        QFETCH(int, tool);
        // What the Color Picker tool gives at the same point, signals and message included.
        tools().setActiveTool(ToolType::ColorPicker);
        // A fractional position inside pixel (50, 40), not on a pixel corner.
        const QPointF square = canvas()->canvasToWidget(QPointF(50.4, 40.6));
        QSignalSpy pickerSpy(canvas(), &OpenGLCanvasWidget::colorPicked);
        sendMouse(canvas(), QEvent::MouseButtonPress, square, Qt::LeftButton, Qt::LeftButton);
        sendMouse(canvas(), QEvent::MouseButtonRelease, square, Qt::LeftButton, Qt::NoButton);
        QCOMPARE(pickerSpy.count(), 1);
        const QColor expected = canvas()->foregroundColor();
        // Pinned to a fixed colour as well, so the two ways of picking cannot agree on a wrong
        // one.
        QCOMPARE(expected, QColor(30, 60, 200));
        const QString pickerMessage = currentMessage(*m_window);
        // Colour and message are both changed away from the picker's result. Left as they were,
        // the checks below would pass even if Ctrl+click did nothing.
        canvas()->setForegroundColor(QColor(250, 200, 10));
        m_window->statusBar()->clearMessage();

        tools().setActiveTool(ToolType(tool));
        const QList<QImage> before = layerImages(*canvas());
        QSignalSpy spy(canvas(), &OpenGLCanvasWidget::colorPicked);
        // A drag that goes on from the pick still only picks.
        dragInWidget(canvas(), square, square + QPointF(50, 30), Qt::ControlModifier);

        // One signal for the whole drag: the moves after the press neither pick again nor paint.
        QCOMPARE(spy.count(), 1);
        QCOMPARE(spy.at(0).at(0).value<QColor>(), expected);
        QCOMPARE(canvas()->foregroundColor(), expected);
        QCOMPARE(canvas()->brushSettings().color, expected);
        QCOMPARE(currentMessage(*m_window), pickerMessage);
        QCOMPARE(layerImages(*canvas()), before);
        QVERIFY(history().isEmpty());
        QVERIFY(!canvas()->document().isModified());
        QCOMPARE(tools().activeToolType(), ToolType(tool));
        // The colour controls show the picked colour as they do for the picker.
        auto *red = child<QWidget>(*m_window, "ColorPanel")->findChildren<QSpinBox *>().at(0);
        // The first spin box holds the red part, 30 of (30, 60, 200).
        QCOMPARE(red->value(), 30);

        // Without Ctrl the tool works as before.
        const QPointF at = ToolType(tool) == ToolType::Eraser
            ? square
            : canvas()->canvasToWidget(QPointF(150, 120));
        dragInWidget(canvas(), at, at + QPointF(20, 10));
        QCOMPARE(history().size(), 1);
    }

    void recentColoursComeBackWithOneClick()
    {
        QUELLORA_REQUIRE_CANVAS_DISPLAY();
        raiseDock("ColorDock");
        // Red is used twice. The second use must move it forward and not list it again, so the
        // four strokes leave three swatches: blue, red, green, newest first.
        const QList<QColor> used { QColor(200, 10, 10), QColor(10, 200, 10), QColor(200, 10, 10),
            QColor(10, 10, 200) };
        QPointF at = canvas()->canvasToWidget(QPointF(110, 80));
        for (const QColor &color : used) {
            canvas()->setForegroundColor(color);
            dragInWidget(canvas(), at, at + QPointF(20, 0));
            // Each stroke starts 12 widget pixels below the last.
            at += QPointF(0, 12);
        }
        // A pick is no painting.
        dragInWidget(canvas(), canvas()->canvasToWidget(QPointF(60, 45)),
            canvas()->canvasToWidget(QPointF(60, 45)), Qt::ControlModifier);
        auto *recent = child<QWidget>(*m_window, "RecentColors");
        QList<QPushButton *> swatches;
        for (int i = 0; i < 8; ++i)
            swatches << child<QPushButton>(
                *recent, qPrintable(QStringLiteral("RecentColor%1").arg(i)));
        // HexArgb names put alpha first, so #ff0a0ac8 is the opaque (10, 10, 200).
        const QStringList expected { "#ff0a0ac8", "#ffc80a0a", "#ff0ac80a" };
        for (int i = 0; i < 8; ++i) {
            // All eight buttons exist from the start and the unused ones are hidden. isVisible()
            // also needs the dock to be in front, which is why it was raised first.
            QCOMPARE(swatches[i]->isVisible(), i < expected.size());
            if (i < expected.size())
                QCOMPARE(swatches[i]->toolTip(), expected[i]);
        }
        QTest::mouseClick(swatches[2], Qt::LeftButton);
        QCOMPARE(canvas()->foregroundColor(), QColor(10, 200, 10));
        QCOMPARE(child<QWidget>(*m_window, "ColorPanel")->findChildren<QSpinBox *>().at(1)->value(),
            200);
        // Tab can reach a swatch, but clicking one does not take the keyboard focus.
        QVERIFY(swatches[2]->focusPolicy() == Qt::TabFocus);

        // Eight at most, the oldest going first.
        for (int i = 0; i < 9; ++i) {
            // Nine reds from 0 to 160 in steps of 20 push out the earlier colours and also the
            // first of their own, 0. Swatch 0 then holds 160 and swatch 7 holds 20.
            canvas()->setForegroundColor(QColor(20 * i, 0, 0));
            dragInWidget(canvas(), at, at + QPointF(5, 0));
        }
        QCOMPARE(swatches[0]->toolTip(), QColor(160, 0, 0).name(QColor::HexArgb));
        QCOMPARE(swatches[7]->toolTip(), QColor(20, 0, 0).name(QColor::HexArgb));
    }

    // Right along y = 75, then up along x = 100: a corner a trailing string cuts.

    void smoothing_data()
    {
        QTest::addColumn<int>("smoothing");
        QTest::newRow("0") << 0;
        QTest::newRow("80") << 80;
    }

    void smoothing()
    {
        QUELLORA_REQUIRE_CANVAS_DISPLAY();
        QFETCH(int, smoothing);
        QCOMPARE(child<QSpinBox>(*m_window, "BrushSmoothing")->value(), 0);
        QCOMPARE(canvas()->strokeSmoothing(ToolType::Brush), 0);
        // Set and then set back, so 0 is the field's value and not only its start.
        typeSmoothing(37);
        typeSmoothing(smoothing);
        // The radius matters to the probe at (107, 81) below, which lies just inside a dab of 10
        // centred on the corner.
        canvas()->setBrushRadius(10.0);
        // Typing left the focus in the options field, so it is handed back to the canvas before
        // the stroke.
        canvas()->setFocus(Qt::OtherFocusReason);

        const QList<QPointF> path = cornerPath();
        QList<QPointF> onScreen;
        for (const QPointF &point : path)
            onScreen << canvas()->canvasToWidget(point);
        sendMouse(
            canvas(), QEvent::MouseButtonPress, onScreen.first(), Qt::LeftButton, Qt::LeftButton);
        // The last move already reaches the end point, and the release repeats it.
        for (qsizetype i = 1; i < onScreen.size(); ++i)
            sendMouse(canvas(), QEvent::MouseMove, onScreen[i], Qt::NoButton, Qt::LeftButton);
        sendMouse(
            canvas(), QEvent::MouseButtonRelease, onScreen.last(), Qt::LeftButton, Qt::NoButton);
        QCOMPARE(history(), QStringList { "Brush Stroke" });
        const QImage painted = canvas()->document().layers().at(1).image;

        // The engine's own dabs along the pen's positions: what every stroke was before.
        CanvasDocument reference;
        // The comparison stroke needs the same starting layers as the window had, because the
        // images are compared pixel for pixel.
        reference.restore(fixture());
        PaintSurface surface(reference);
        BrushEngine engine;
        surface.begin();
        for (qsizetype i = 0; i < onScreen.size(); ++i) {
            StrokeSample sample;
            // Converted back from the widget positions and not taken from path, so any rounding in
            // the mapping affects both strokes alike.
            sample.position = canvas()->widgetToCanvas(onScreen[i]);
            // The mouse reports no pressure. Full pressure is what makes this stroke equal to the
            // canvas's own at smoothing 0.
            sample.pressure = 1.0;
            if (i == 0)
                engine.beginStroke(surface, sample, canvas()->brushSettings());
            else
                engine.continueStroke(surface, sample, canvas()->brushSettings());
        }
        // The stroke is ended before the layer is read, so the image is that of the finished
        // stroke.
        engine.endStroke();
        const QImage direct = reference.layers().at(1).image;

        // The stroke always reaches the pen's last point, however far the dabs trailed.
        QVERIFY(qAlpha(painted.pixel(100, 20)) > 0);
        QVERIFY(qAlpha(painted.pixel(20, 75)) > 0);
        if (smoothing == 0) {
            QCOMPARE(painted, direct);
            // This pixel is 7 right of and 6 below the corner (100, 75), about 9.2 away and so
            // inside the radius of 10. Only a stroke that goes right into the corner covers it.
            QVERIFY(qAlpha(painted.pixel(107, 81)) > 0);
        } else {
            QVERIFY(painted != direct);
            // The corner is cut as by a string pulled round it.
            QCOMPARE(qAlpha(painted.pixel(107, 81)), 0);
            // The unsmoothed stroke does cover the pixel, which shows that the 0 above comes from
            // the smoothing and not from a badly placed probe.
            QCOMPARE(qAlpha(direct.pixel(107, 81)) > 0, true);
        }
    }
};

QTEST_MAIN(TestPainterHabits)
#include "tst_painterhabits.moc"
