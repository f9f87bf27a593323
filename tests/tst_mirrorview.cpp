// The view flipped to check a drawing, and the brush's circle under the pointer, in the real
// window: what the artist sees changes, the document and every reader of it do not.

#include "PainterHabitsTestSupport.h"
#include "ui/PainterActions.h"

#include <QDockWidget>
#include <QLineF>
#include <QMenu>
#include <QMenuBar>

#include <cmath>

// Qt Test runs init() and cleanup() around every test and every data row, so a mirror flag, tool
// or zoom left by one case goes away with its window. The tests compare where canvasToWidget()
// puts a canvas point with the pixels really shown there.
class TestMirrorView final : public PainterHabitsSuite
{
    Q_OBJECT

private slots:
    // Runs once before the first window is made; if it fails, Qt Test runs none of the tests.
    void initTestCase() { QVERIFY(redirectSettings()); }
    void init() { QVERIFY(prepareWindow()); }
    void cleanup() { m_window.reset(); }

    void mirrorViewIsInTheViewMenu()
    {
        QUELLORA_REQUIRE_CANVAS_DISPLAY();
        QMenu *view = nullptr;
        // The menu is found by its text, ampersand included. If that text changes, view stays null
        // and the check after the loop fails.
        for (QAction *menu : m_window->menuBar()->actions()) {
            if (menu->text() == "&View")
                view = menu->menu();
        }
        QVERIFY(view);
        PainterActions *habits = m_window->findChild<PainterActions *>();
        QVERIFY(habits);
        QVERIFY(view->actions().contains(habits->mirrorViewAction));
        QVERIFY(view->actions().contains(habits->brushOutlineAction));
        // The other tests rely on this starting state: they call trigger(), which toggles, and
        // expect the first call to switch the mirror on.
        QVERIFY(habits->mirrorViewAction->isCheckable() && !habits->mirrorViewAction->isChecked());
        QVERIFY(habits->brushOutlineAction->isCheckable());
        QVERIFY(!habits->brushOutlineAction->isChecked());
        QVERIFY(!canvas()->brushOutlineVisible());
        // Its key is none of the window's other keys.
        const QKeySequence key = habits->mirrorViewAction->shortcut();
        QVERIFY(!key.isEmpty());
        // Only actions below m_window->actions() are searched. The mirror action must stay outside
        // that tree, or it would be found clashing with itself.
        for (const QAction *action : m_window->actions()->findChildren<QAction *>())
            QVERIFY2(!action->shortcuts().contains(key), qPrintable(action->text()));
    }

    void mirroredViewFlipsTheFrameNotTheDocument()
    {
        QUELLORA_REQUIRE_CANVAS_DISPLAY();
        PainterActions *habits = m_window->findChild<PainterActions *>();
        // Zoom and rotation come first so that the view is not a plain one. On a turned view,
        // flipping the document's x is not the same as flipping the screen's x, and only the
        // latter passes below.
        canvas()->zoomIn();
        canvas()->rotateViewRight();
        // Kept for two later checks: where the same pointer position would fall without the
        // mirror, and that unchecking restores this very transform.
        const QTransform before = canvas()->canvasTransform();
        const QPointF squareOnScreen = canvas()->canvasToWidget(QPointF(60, 45));
        const QImage navigatorBefore = child<QDockWidget>(*m_window, "NavigatorDock")
                                           ->findChild<QLabel *>()
                                           ->pixmap()
                                           .toImage();
        // Goes through the window as a key press, so the shortcut is tested along with the action.
        QTest::keyClick(windowHandle(), Qt::Key_M, Qt::ControlModifier);
        QVERIFY(canvas()->viewMirrored());
        QVERIFY(habits->mirrorViewAction->isChecked());
        QCOMPARE(currentMessage(*m_window), QStringLiteral("View mirrored"));

        // The square now shows at the other side of the view's centre.
        const double width = canvas()->width();
        // The flip is about the vertical line through the middle of the widget: in a view 800
        // wide, a point shown at x = 300 moves to 800 - 300 = 500 and keeps its y.
        const QPointF mirrored = canvas()->canvasToWidget(QPointF(60, 45));
        QCOMPARE(mirrored, QPointF(width - squareOnScreen.x(), squareOnScreen.y()));
        // The repaint follows later, so this waits for the mirrored frame. The white probe after
        // it can then compare at once.
        QTRY_COMPARE(QColor(widgetPixel(*canvas(), mirrored)), QColor(30, 60, 200));
        const QPointF whiteOnScreen = canvas()->canvasToWidget(QPointF(150, 45));
        QCOMPARE(QColor(widgetPixel(*canvas(), whiteOnScreen)), QColor(Qt::white));

        // A stroke lands under the pointer.
        const QPointF from = canvas()->canvasToWidget(QPointF(120, 110));
        const QPointF to = canvas()->canvasToWidget(QPointF(170, 120));
        // Both ends are mapped through the mirrored view, so the stroke reaches (120, 110) and
        // (170, 120) only if pointer input is mapped back through the mirror as well.
        dragInWidget(canvas(), from, to);
        QCOMPARE(history(), QStringList { "Brush Stroke" });
        QVERIFY(qAlpha(layerPixel(*canvas(), 1, 120, 110)) > 0);
        QVERIFY(qAlpha(layerPixel(*canvas(), 1, 170, 120)) > 0);
        // Not at the point the unmirrored view has under the same pointer.
        const QPointF unmirroredAtFrom = before.inverted().map(from);
        QCOMPARE(
            qAlpha(layerPixel(*canvas(), 1, int(unmirroredAtFrom.x()), int(unmirroredAtFrom.y()))),
            0);
        // Ctrl+click picks what the pointer shows.
        dragInWidget(canvas(), mirrored, mirrored, Qt::ControlModifier);
        QCOMPARE(canvas()->foregroundColor(), QColor(30, 60, 200));

        // The document and every reader of it see it unmirrored.
        QCOMPARE(
            canvas()->document().compositedImage(true).pixelColor(60, 45), QColor(30, 60, 200));
        // A null pixmap would give a null image, with no pixels to read below.
        QTRY_VERIFY(!child<QDockWidget>(*m_window, "NavigatorDock")
                         ->findChild<QLabel *>()
                         ->pixmap()
                         .isNull());
        const QImage navigatorAfter = child<QDockWidget>(*m_window, "NavigatorDock")
                                          ->findChild<QLabel *>()
                                          ->pixmap()
                                          .toImage();
        QCOMPARE(navigatorAfter.size(), navigatorBefore.size());
        // The page is 200 by 150, so the square at (60, 45) lies at 0.3 of each side: pixel (48,
        // 36) in a navigator picture of 160 by 120.
        const QPoint squareInNavigator(
            int(60.0 / 200 * navigatorAfter.width()), int(45.0 / 150 * navigatorAfter.height()));
        QVERIFY(navigatorAfter.pixelColor(squareInNavigator).blue() > 150);

        // Unchecking gives back exactly the view there was.
        habits->mirrorViewAction->trigger();
        QVERIFY(!canvas()->viewMirrored());
        QCOMPARE(currentMessage(*m_window), QStringLiteral("View unmirrored"));
        QCOMPARE(canvas()->canvasTransform(), before);

        // A zoom keeps the canvas point under its anchor on the mirrored view too, as the
        // wheel zooms about the pointer.
        habits->mirrorViewAction->trigger();
        // The anchor must be off centre. On the middle line a point and its mirror image coincide,
        // so a zoom that ignored the flip would pass there.
        const QPointF anchor(canvas()->width() * 0.3, canvas()->height() * 0.6);
        const QPointF underAnchor = canvas()->widgetToCanvas(anchor);
        canvas()->zoomAt(anchor, 1.5);
        // Compared by distance, since mapping to the canvas and back leaves small floating-point
        // differences.
        QVERIFY(QLineF(canvas()->canvasToWidget(underAnchor), anchor).length() < 1e-6);
    }

    // Canvas and action each hold the mirrored state. Both must be cleared together, or the menu's
    // check mark would no longer tell what the view shows.
    void resetViewUnmirrors()
    {
        QUELLORA_REQUIRE_CANVAS_DISPLAY();
        PainterActions *habits = m_window->findChild<PainterActions *>();
        habits->mirrorViewAction->trigger();
        QVERIFY(canvas()->viewMirrored());
        m_window->actions()->resetViewAction->trigger();
        QVERIFY(!canvas()->viewMirrored());
        QVERIFY(!habits->mirrorViewAction->isChecked());
        // A new document starts unmirrored too.
        habits->mirrorViewAction->trigger();
        // The mirror was switched on again just above because the reset had cleared it; otherwise
        // this would prove nothing.
        canvas()->restoreDocument(fixture());
        QVERIFY(!canvas()->viewMirrored());
        QVERIFY(!habits->mirrorViewAction->isChecked());
    }

    // A drag with the Hand pans the mirrored view the way the hand moves.
    void panFollowsTheHandOnTheMirroredView()
    {
        QUELLORA_REQUIRE_CANVAS_DISPLAY();
        m_window->findChild<PainterActions *>()->mirrorViewAction->trigger();
        tools().setActiveTool(ToolType::Hand);
        // Measured after the mirror is on, so that the drag alone accounts for the difference.
        const QPointF origin = canvas()->canvasToWidget(QPointF(0, 0));
        const QPointF from = canvas()->canvasToWidget(QPointF(60, 45));
        dragInWidget(canvas(), from, from + QPointF(25, -10));
        // The page must move by (25, -10) on the screen. A pan that forgot the flip would move it
        // 25 pixels the other way in x.
        QCOMPARE(canvas()->canvasToWidget(QPointF(0, 0)), origin + QPointF(25, -10));
    }

    // The first and last rows expect no outline: one leaves the option off, the other picks a tool
    // that has none.
    void brushOutlineShowsTheDabUnderThePointer_data()
    {
        QTest::addColumn<bool>("outline");
        QTest::addColumn<bool>("mirrored");
        QTest::addColumn<int>("tool");
        QTest::newRow("off by default") << false << false << int(ToolType::Brush);
        QTest::newRow("brush") << true << false << int(ToolType::Brush);
        QTest::newRow("brush mirrored") << true << true << int(ToolType::Brush);
        QTest::newRow("eraser") << true << false << int(ToolType::Eraser);
        QTest::newRow("fill shows none") << true << false << int(ToolType::Fill);
    }

    void brushOutlineShowsTheDabUnderThePointer()
    {
        QUELLORA_REQUIRE_CANVAS_DISPLAY();
        QFETCH(bool, outline);
        QFETCH(bool, mirrored);
        QFETCH(int, tool);
        PainterActions *habits = m_window->findChild<PainterActions *>();
        if (outline)
            habits->brushOutlineAction->trigger();
        if (mirrored)
            habits->mirrorViewAction->trigger();
        tools().setActiveTool(ToolType(tool));
        // With a zoom other than 1 the circle's radius on the screen differs from the radius on
        // the canvas: 10 canvas pixels at a zoom of 1.5 are 15 on the screen.
        canvas()->zoomIn();
        const double zoom = canvas()->zoom();
        const double radius = ToolType(tool) == ToolType::Eraser ? canvas()->eraserSettings().radius
                                                                 : canvas()->brushSettings().radius;
        // Over the white part of the canvas, away from the square.
        const QPointF at = canvas()->canvasToWidget(QPointF(140, 100));
        // No button is down, so this is a mere hover; the empty history checked below depends on
        // it.
        sendMouse(canvas(), QEvent::MouseMove, at, Qt::NoButton, Qt::NoButton);
        const bool drawn = outline && ToolType(tool) != ToolType::Fill;
        const double onScreen = radius * zoom;
        // Counts in how many of 16 directions, 22.5 degrees apart, something dark lies where the
        // circle should run: 16 for a whole ring, 0 for none. Each call grabs a new frame, which
        // lets QTRY_COMPARE poll it.
        auto darkAround = [&] {
            const QImage frame = canvas()->grabFramebuffer();
            int dark = 0;
            for (int step = 0; step < 16; ++step) {
                const double angle = step * M_PI / 8.0;
                const QPoint p
                    = (at + QPointF(std::cos(angle), std::sin(angle)) * onScreen).toPoint();
                // One pixel of play each way absorbs the rounding of the point and of the drawn
                // line.
                for (int dx = -1; dx <= 1; ++dx) {
                    for (int dy = -1; dy <= 1; ++dy) {
                        if (qGray(frame.pixel(p + QPoint(dx, dy))) < 120) {
                            ++dark;
                            // Ends both loops, so a direction counts once however many dark pixels
                            // it has, and 16 remains the highest result.
                            dx = dy = 2;
                        }
                    }
                }
            }
            return dark;
        };
        if (drawn)
            QTRY_COMPARE(darkAround(), 16);
        else
            QCOMPARE(darkAround(), 0);
        // Nothing is painted and the centre stays the canvas's own colour.
        QCOMPARE(QColor(widgetPixel(*canvas(), at)), QColor(Qt::white));
        QVERIFY(history().isEmpty());
        // It goes with the pointer.
        QEvent leave(QEvent::Leave);
        // sendEvent() delivers at once and leaves ownership here, so the event may live on the
        // stack.
        QCoreApplication::sendEvent(canvas(), &leave);
        QTRY_COMPARE(darkAround(), 0);
    }
};

// The Q_OBJECT class is defined in this .cpp, so the moc code has to be included after it.
QTEST_MAIN(TestMirrorView)
#include "tst_mirrorview.moc"
