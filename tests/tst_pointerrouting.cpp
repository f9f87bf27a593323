/*
 * Drives the real main window with tablet, mouse and touch events and checks who receives them.
 * Most tests hand an event to the focused brush size control while its screen position lies over
 * the canvas. Recorders note what each widget is given, and the layer's pixels, the undo history
 * and the focus show what came of it. A new window, document and focus are set up before each test
 * and each table row, so no running sequence carries over. Tests that expect no rerouting also
 * check that the layer or the history stayed as it was.
 */
#include "MainWindowTestSupport.h"
#include "testing/PointerDriving.h"
#include "tools/ToolManager.h"
#include "ui/ToolOptionsPanel.h"

#include <QCheckBox>
#include <QCursor>
#include <QDialog>
#include <QDockWidget>
#include <QLabel>
#include <QPointingDevice>
#include <QSpinBox>
#include <QStyleOptionButton>
#include <QTabletEvent>
#include <QTouchEvent>
#include <QWindow>

#include <cmath>
#include <limits>

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
const QSize kDocumentSize(200, 150);

// Made on first use and kept for the whole run, so the begin and end of a touch come from the same
// device.
const QPointingDevice *touchScreen()
{
    static QPointingDevice *device = QTest::createTouchDevice();
    return device;
}

// The pointer and touch events one object was handed, in order.
class EventRecorder final : public QObject
{
public:
    // For touch events the button and position fields keep their empty values.
    struct Seen
    {
        QEvent::Type type = QEvent::None;
        Qt::MouseButton button = Qt::NoButton;
        Qt::MouseButtons buttons;
        QPointF position;
    };

    explicit EventRecorder(QObject *target)
        : m_target(target)
    {
        // An event filter sees events before the target handles them, so an event is recorded even
        // if the target then ignores it. Events stopped by a filter on the application don't get
        // this far.
        target->installEventFilter(this);
    }
    ~EventRecorder() override
    {
        // The pointer turns null when the target is destroyed, so a recorder may outlive the
        // widget it watches.
        if (m_target)
            m_target->removeEventFilter(this);
    }

    QList<QEvent::Type> types() const
    {
        QList<QEvent::Type> result;
        for (const Seen &seen : m_seen)
            result << seen.type;
        return result;
    }
    // Without the hover moves a window sends ahead of a press at a new position.
    QList<QEvent::Type> typesWithButtons() const
    {
        QList<QEvent::Type> result;
        for (const Seen &seen : m_seen) {
            // Keeps moves made with a button held, which belong to a stroke, and drops the ones
            // without.
            if (seen.type != QEvent::MouseMove || seen.buttons != Qt::NoButton)
                result << seen.type;
        }
        return result;
    }
    const QList<Seen> &seen() const { return m_seen; }
    void clear() { m_seen.clear(); }

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseMove:
        case QEvent::MouseButtonRelease:
        case QEvent::TabletPress:
        case QEvent::TabletMove:
        case QEvent::TabletRelease: {
            // Mouse and tablet events share this base class, which holds the button, the buttons
            // and the position.
            const auto *pointer = static_cast<QSinglePointEvent *>(event);
            m_seen.append(
                { event->type(), pointer->button(), pointer->buttons(), pointer->position() });
            break;
        }
        case QEvent::TouchBegin:
        case QEvent::TouchUpdate:
        case QEvent::TouchEnd:
        case QEvent::TouchCancel:
            // A touch event can carry several points or, for a cancel, none, so no position is
            // read from it.
            m_seen.append({ event->type(), Qt::NoButton, Qt::NoButton, QPointF() });
            break;
        default:
            break;
        }
        // Never consumes the event: recording must not change where it goes.
        return false;
    }

private:
    QPointer<QObject> m_target;
    QList<Seen> m_seen;
};

void sendMouse(QWidget *receiver, QEvent::Type type, const QPointF &global, Qt::MouseButton button,
    Qt::MouseButtons buttons)
{
    // The driver takes the position before the buttons, as the tablet driver below takes the
    // pressure.
    drivers::sendMouseAtScreen(receiver, type, global, button, buttons);
}

// The default pressure suits presses and moves; most releases in these tests pass 0.0, as a pen
// that has left the surface reports.
void sendTablet(QWidget *receiver, QEvent::Type type, const QPointF &global, Qt::MouseButton button,
    Qt::MouseButtons buttons, double pressure = 0.8)
{
    drivers::sendTabletAtScreen(receiver, type, global, pressure, button, buttons);
}

void sendTouch(QWidget *receiver, QEvent::Type type, const QPointF &global)
{
    drivers::sendTouch(receiver, type, global, touchScreen());
}

void sendTouchCancelWithoutPoints(QWidget *receiver)
{
    drivers::sendTouchCancelWithoutPoints(receiver, touchScreen());
}

// The first three are handed directly to the control. The last two enter at the window, so the
// toolkit chooses the receiver itself.
enum class Device { Tablet, Mouse, Touch, MouseThroughWindow, TouchThroughWindow };

} // namespace

// Table columns are stored as QVariant, which has to know the types they hold.
Q_DECLARE_METATYPE(Device)
Q_DECLARE_METATYPE(QList<QEvent::Type>)

class TestPointerRouting final : public MainWindowSuite
{
    Q_OBJECT

private:
    // Looked up at each call because every test has a new window; a stored pointer would outlive
    // the control.
    QSpinBox *brushSize() const { return m_window->findChild<QSpinBox *>("BrushSize"); }
    int undoSteps() const { return canvas()->commandManager()->undoHistory().size(); }
    // Returned by value: the copy shares its pixels with the layer until one of them is written,
    // so an image taken before a stroke keeps the old pixels.
    QImage layer() const { return *std::as_const(canvas()->document()).activeImage(); }
    // Screen position of the middle of the document.
    QPointF centre() const
    {
        // The document's (100, 75) goes through the view's zoom and offset to the widget and from
        // there to the screen. The result can be fractional.
        return canvas()->mapToGlobal(canvas()->canvasToWidget(
            QPointF(kDocumentSize.width() / 2.0, kDocumentSize.height() / 2.0)));
    }
    // A point well away from the canvas: the middle of the brush size control.
    QPointF awayFromCanvas() const
    {
        return brushSize()->mapToGlobal(QPointF(brushSize()->rect().center()));
    }
    bool focusBrushSize()
    {
        // The focus only shows in an active window. The result is false if the window does not
        // become active or the focus has not arrived within two seconds.
        if (!activate(m_window.get()))
            return false;
        brushSize()->setFocus(Qt::OtherFocusReason);
        return QTest::qWaitFor([this] { return brushSize()->hasFocus(); }, 2000);
    }

private slots:
    // Runs once, before init creates the first window, so that no window is built on the user's
    // own settings.
    void initTestCase() { QVERIFY(redirectSettings()); }

    void init()
    {
        QUELLORA_REQUIRE_CANVAS_DISPLAY();
        QVERIFY(showWindow());
        canvas()->newDocument(kDocumentSize);
        QVERIFY(canvas()->hasDocument());
        // The tests count undo steps from zero, so creating the document must not leave one.
        QCOMPARE(undoSteps(), 0);
        QVERIFY(focusBrushSize());
        // What the tests stand on: one position inside the canvas and one outside it. If the
        // window's layout broke this, the routing checks would prove nothing.
        QVERIFY(canvas()->rect().contains(canvas()->mapFromGlobal(centre().toPoint())));
        QVERIFY(!canvas()->rect().contains(canvas()->mapFromGlobal(awayFromCanvas().toPoint())));
    }

    // The next init makes a new window, so state left in the canvas or the control ends here.
    void cleanup() { m_window.reset(); }

    void pointerOverCanvasPaintsThroughTheFocusedControl_data();
    void pointerOverCanvasPaintsThroughTheFocusedControl();
    void modalDialogBlocksRerouting();
    void pressedElsewhereThenDraggedInStartsAStroke_data();
    void pressedElsewhereThenDraggedInStartsAStroke();
    void eventsOutsideTheRulesReachTheirReceiver_data();
    void eventsOutsideTheRulesReachTheirReceiver();
    void tabletPressGivesClickFocus();
    void touchCancelWithoutPoints_data();
    void touchCancelWithoutPoints();
    void canvasEdgesCountAsOver_data();
    void canvasEdgesCountAsOver();
    void focusInDockWithPointerAwayEndsTheSequence();
    void nonFinitePositionInASequenceDrawsNoLine();
    void floatingDockOverTheCanvasKeepsItsClicks();
    void activationFocusesTheCanvasUnderTheCursor();
};

void TestPointerRouting::pointerOverCanvasPaintsThroughTheFocusedControl_data()
{
    // Three kinds of event sent to the control itself, and two that take the whole path from the
    // window.
    QTest::addColumn<Device>("device");
    QTest::newRow("tablet") << Device::Tablet;
    QTest::newRow("mouse") << Device::Mouse;
    QTest::newRow("touch") << Device::Touch;
    QTest::newRow("mouse through the window") << Device::MouseThroughWindow;
    QTest::newRow("touch through the window") << Device::TouchThroughWindow;
}

// Whatever path the events take, the canvas gets exactly one press and one release.
void TestPointerRouting::pointerOverCanvasPaintsThroughTheFocusedControl()
{
    QFETCH(Device, device);
    const QImage before = layer();
    // A click that reached the control as well could step its value, so the value is compared
    // afterwards.
    const int sizeBefore = brushSize()->value();
    EventRecorder onCanvas(canvas());
    const QPointF at = centre();
    // The window functions of QTest take whole pixels in the window's coordinates, so the
    // fractional centre is rounded first.
    const QPoint atWindow = m_window->windowHandle()->mapFromGlobal(at.toPoint());

    switch (device) {
    case Device::Tablet:
        sendTablet(brushSize(), QEvent::TabletPress, at, Qt::LeftButton, Qt::LeftButton);
        sendTablet(brushSize(), QEvent::TabletRelease, at, Qt::LeftButton, Qt::NoButton, 0.0);
        break;
    case Device::Mouse:
        sendMouse(brushSize(), QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton);
        sendMouse(brushSize(), QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton);
        break;
    case Device::Touch:
        // Qt offers touch events only to widgets with this attribute; without it the control would
        // not be a receiver for them.
        brushSize()->setAttribute(Qt::WA_AcceptTouchEvents);
        sendTouch(brushSize(), QEvent::TouchBegin, at);
        sendTouch(brushSize(), QEvent::TouchEnd, at);
        break;
    case Device::MouseThroughWindow:
        // Through the window system, as a real pointer arrives: the window object first.
        QTest::mousePress(m_window->windowHandle(), Qt::LeftButton, {}, atWindow);
        QTest::mouseRelease(m_window->windowHandle(), Qt::LeftButton, {}, atWindow);
        break;
    case Device::TouchThroughWindow:
        // The sequence object sends its event when it is destroyed at the end of the statement, so
        // press and release arrive as two events. The cast is needed because the function takes a
        // pointer to a non-const device.
        QTest::touchEvent(m_window.get(), const_cast<QPointingDevice *>(touchScreen()))
            .press(0, m_window->mapFromGlobal(at.toPoint()));
        QTest::touchEvent(m_window.get(), const_cast<QPointingDevice *>(touchScreen()))
            .release(0, m_window->mapFromGlobal(at.toPoint()));
        break;
    }

    QVERIFY(layer() != before);
    const QPoint middle(kDocumentSize.width() / 2, kDocumentSize.height() / 2);
    QVERIFY(layer().pixel(middle) != before.pixel(middle));
    // One step also shows that the stroke was not painted twice, once from the original event and
    // once from the copy.
    QCOMPARE(undoSteps(), 1);
    QCOMPARE(canvas()->commandManager()->undoHistory().constLast(), "Brush Stroke");
    // The press moved the focus from the control to the canvas.
    QCOMPARE(QApplication::focusWidget(), canvas());
    QCOMPARE(brushSize()->value(), sizeBefore);

    // A pen stays a pen on the canvas, which keeps its pressure available. A touch is expected as
    // mouse events, like the mouse itself.
    const bool tablet = device == Device::Tablet;
    const QList<QEvent::Type> expected = tablet
        ? QList<QEvent::Type> { QEvent::TabletPress, QEvent::TabletRelease }
        : QList<QEvent::Type> { QEvent::MouseButtonPress, QEvent::MouseButtonRelease };
    QCOMPARE(onCanvas.typesWithButtons(), expected);
    // The copy is in canvas coordinates.
    QCOMPARE(onCanvas.seen().constFirst().position, canvas()->mapFromGlobal(at));
}

void TestPointerRouting::modalDialogBlocksRerouting()
{
    QDialog dialog(m_window.get());
    // Application modal blocks the main window and the canvas with it, though the pointer lies
    // over the canvas.
    dialog.setWindowModality(Qt::ApplicationModal);
    dialog.resize(120, 80);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowActive(&dialog));
    // If the dialog were not the active modal widget, the checks below would not test the
    // blocking.
    QCOMPARE(QApplication::activeModalWidget(), &dialog);

    const QImage before = layer();
    EventRecorder onCanvas(canvas());
    sendTablet(brushSize(), QEvent::TabletPress, centre(), Qt::LeftButton, Qt::LeftButton);
    // A complete pen gesture with a move and then a mouse click, since a sequence could start from
    // a press or from a held move.
    sendTablet(
        brushSize(), QEvent::TabletMove, centre() + QPointF(10, 5), Qt::NoButton, Qt::LeftButton);
    sendTablet(brushSize(), QEvent::TabletRelease, centre(), Qt::LeftButton, Qt::NoButton, 0.0);
    sendMouse(brushSize(), QEvent::MouseButtonPress, centre(), Qt::LeftButton, Qt::LeftButton);
    sendMouse(brushSize(), QEvent::MouseButtonRelease, centre(), Qt::LeftButton, Qt::NoButton);

    QCOMPARE(layer(), before);
    QCOMPARE(undoSteps(), 0);
    QVERIFY(onCanvas.seen().isEmpty());
    // Blocking covers the focus too: a press that is not rerouted must not focus the canvas
    // either.
    QVERIFY(QApplication::focusWidget() != canvas());
    // Closes the dialog while the main window still exists, so it is no longer modal when cleanup
    // destroys that window.
    dialog.reject();
}

void TestPointerRouting::pressedElsewhereThenDraggedInStartsAStroke_data()
{
    QTest::addColumn<Device>("device");
    QTest::newRow("mouse") << Device::Mouse;
    QTest::newRow("tablet") << Device::Tablet;
}

void TestPointerRouting::pressedElsewhereThenDraggedInStartsAStroke()
{
    QFETCH(Device, device);
    const bool tablet = device == Device::Tablet;
    const QImage before = layer();
    EventRecorder onCanvas(canvas());
    // 30 screen pixels to either side of the centre, so the stroke from one to the other crosses
    // the middle of the document.
    const QPointF from = centre() - QPointF(30, 0);
    const QPointF to = centre() + QPointF(30, 0);
    // Takes both event types and sends the one for the current device, so the gesture is written
    // once for mouse and pen.
    const auto send = [&](QEvent::Type mouseType, QEvent::Type tabletType, const QPointF &at,
                          Qt::MouseButton button, Qt::MouseButtons buttons) {
        if (tablet)
            sendTablet(brushSize(), tabletType, at, button, buttons);
        else
            sendMouse(brushSize(), mouseType, at, button, buttons);
    };

    send(QEvent::MouseButtonPress, QEvent::TabletPress, awayFromCanvas(), Qt::LeftButton,
        Qt::LeftButton);
    // Off the canvas the press belongs to the control. The gesture is taken over later, at the
    // first held move above the canvas.
    QVERIFY(onCanvas.seen().isEmpty());
    // A move has no button of its own; the left button shows in the held buttons alone, and that
    // is what starts the sequence.
    send(QEvent::MouseMove, QEvent::TabletMove, from, Qt::NoButton, Qt::LeftButton);
    send(QEvent::MouseMove, QEvent::TabletMove, to, Qt::NoButton, Qt::LeftButton);
    send(QEvent::MouseButtonRelease, QEvent::TabletRelease, to, Qt::LeftButton, Qt::NoButton);

    // There is no press in the list: the canvas must begin the stroke at a move, with nothing
    // before it.
    const QList<QEvent::Type> expected = tablet
        ? QList<QEvent::Type> { QEvent::TabletMove, QEvent::TabletMove, QEvent::TabletRelease }
        : QList<QEvent::Type> { QEvent::MouseMove, QEvent::MouseMove, QEvent::MouseButtonRelease };
    QCOMPARE(onCanvas.types(), expected);
    QVERIFY(onCanvas.seen().constFirst().buttons.testFlag(Qt::LeftButton));
    QVERIFY(layer() != before);
    const QPoint middle(kDocumentSize.width() / 2, kDocumentSize.height() / 2);
    // The middle lies halfway between the two moves, where the stroke that joins them has to pass.
    QVERIFY(layer().pixel(middle) != before.pixel(middle));
    QCOMPARE(undoSteps(), 1);
    QCOMPARE(QApplication::focusWidget(), canvas());
}

void TestPointerRouting::eventsOutsideTheRulesReachTheirReceiver_data()
{
    QTest::addColumn<QList<QEvent::Type>>("types");
    QTest::addColumn<Qt::MouseButton>("button");
    QTest::addColumn<bool>("held");

    const QList<QEvent::Type> click
        = { QEvent::MouseButtonPress, QEvent::MouseMove, QEvent::MouseButtonRelease };
    QTest::newRow("right button") << click << Qt::RightButton << true;
    QTest::newRow("middle button") << click << Qt::MiddleButton << true;
    // For a hover nothing is held, so the test sends no button in either field.
    QTest::newRow("hover without a button")
        << QList<QEvent::Type> { QEvent::MouseMove, QEvent::MouseMove } << Qt::NoButton << false;
    // No press came before it, so there is no sequence for the release to end.
    QTest::newRow("left release without a sequence")
        << QList<QEvent::Type> { QEvent::MouseButtonRelease } << Qt::LeftButton << false;
}

void TestPointerRouting::eventsOutsideTheRulesReachTheirReceiver()
{
    QFETCH(QList<QEvent::Type>, types);
    QFETCH(Qt::MouseButton, button);
    QFETCH(bool, held);

    const QImage before = layer();
    brushSize()->setMouseTracking(true); // or the toolkit withholds hover moves from it
    EventRecorder onCanvas(canvas());
    EventRecorder onControl(brushSize());
    QPointF at = centre();
    for (QEvent::Type type : types) {
        const bool release = type == QEvent::MouseButtonRelease;
        // The button counts as held from the press through the move and is gone at the release.
        // For the right button that gives Right, Right, none.
        const Qt::MouseButtons buttons = held && !release ? Qt::MouseButtons(button) : Qt::NoButton;
        sendMouse(
            brushSize(), type, at, type == QEvent::MouseMove ? Qt::NoButton : button, buttons);
        // Moves on by a few pixels, so each event has a new position while staying near the
        // centre.
        at += QPointF(5, 3);
    }

    QVERIFY(onCanvas.seen().isEmpty());
    // The control gets the same events in the same order: none lost, none doubled.
    QCOMPARE(onControl.types(), types);
    QCOMPARE(layer(), before);
    QCOMPARE(undoSteps(), 0);
}

// The toolkit gives click focus for mouse presses only; a pen tap on a control away from the
// canvas should focus it just the same, and leave controls without click focus alone.
void TestPointerRouting::tabletPressGivesClickFocus()
{
    auto *opacity = m_window->findChild<QSpinBox *>("BrushOpacity");
    QVERIFY(opacity);
    auto *label = m_window->toolOptionsPanel()->findChild<QLabel *>();
    QVERIFY(label);
    // The test needs a widget that refuses the focus; a label with another policy would make the
    // last check meaningless.
    QCOMPARE(label->focusPolicy(), Qt::NoFocus);

    const QPointF onOpacity = opacity->mapToGlobal(QPointF(opacity->rect().center()));
    // The position is on the opacity control, not over the canvas, so this pen press is not
    // rerouted and only the focus is at stake.
    sendTablet(opacity, QEvent::TabletPress, onOpacity, Qt::LeftButton, Qt::LeftButton);
    sendTablet(opacity, QEvent::TabletRelease, onOpacity, Qt::LeftButton, Qt::NoButton, 0.0);
    QVERIFY(opacity->hasFocus());

    const QPointF onLabel = label->mapToGlobal(QPointF(label->rect().center()));
    sendTablet(label, QEvent::TabletPress, onLabel, Qt::LeftButton, Qt::LeftButton);
    sendTablet(label, QEvent::TabletRelease, onLabel, Qt::LeftButton, Qt::NoButton, 0.0);
    // The tap on the label neither gave it the focus nor took the focus from the control tapped
    // before.
    QVERIFY(opacity->hasFocus());
    QCOMPARE(undoSteps(), 0);
}

void TestPointerRouting::touchCancelWithoutPoints_data()
{
    QTest::addColumn<bool>("sequenceRunning");
    QTest::newRow("while redirecting: a release") << true;
    QTest::newRow("without a sequence: ignored") << false;
}

void TestPointerRouting::touchCancelWithoutPoints()
{
    QFETCH(bool, sequenceRunning);
    brushSize()->setAttribute(Qt::WA_AcceptTouchEvents);
    // A cancel without points has no position. The release made from it is expected at the cursor,
    // so the cursor is put over the canvas first.
    QCursor::setPos(centre().toPoint());
    EventRecorder onCanvas(canvas());
    if (sequenceRunning) {
        sendTouch(brushSize(), QEvent::TouchBegin, centre());
        QCOMPARE(onCanvas.types(), QList<QEvent::Type>({ QEvent::MouseButtonPress }));
        // The press laid a dab; the stroke is recorded once it ends.
        QCOMPARE(undoSteps(), 0);
    }
    // Drops the press recorded so far, so the lists below hold just what the cancel caused.
    onCanvas.clear();
    // Created after the touch began, for the same reason: it sees the cancel and nothing earlier.
    EventRecorder onControl(brushSize());
    sendTouchCancelWithoutPoints(brushSize());

    if (sequenceRunning) {
        QCOMPARE(onCanvas.types(), QList<QEvent::Type>({ QEvent::MouseButtonRelease }));
        // Compared with the cursor as read back, which is in whole pixels, whereas the centre may
        // be fractional.
        QCOMPARE(onCanvas.seen().constFirst().position, canvas()->mapFromGlobal(QCursor::pos()));
        // The release ended the stroke, which is when it enters the history; a swallowed cancel
        // would leave the stroke open.
        QCOMPARE(undoSteps(), 1);
        // The cancel was turned into the release, so the control must not be handed it as well.
        QVERIFY(onControl.seen().isEmpty());
    } else {
        QVERIFY(onCanvas.seen().isEmpty());
        // Without a sequence the event is left alone and arrives as the touch cancel it was.
        QCOMPARE(onControl.types(), QList<QEvent::Type>({ QEvent::TouchCancel }));
        QCOMPARE(undoSteps(), 0);
    }
}

void TestPointerRouting::canvasEdgesCountAsOver_data()
{
    QTest::addColumn<QPointF>("local"); // in canvas widget coordinates; see below for -1
    QTest::addColumn<bool>("over");

    // Filled in from the canvas size in the test: -1 stands for the width or height.
    QTest::newRow("right edge") << QPointF(-1, 100) << true;
    // The edge itself counts as over: on a canvas 600 high, y = 600 is a hit, although the last
    // row of pixels is 599.
    QTest::newRow("bottom edge") << QPointF(100, -1) << true;
    QTest::newRow("bottom right corner") << QPointF(-1, -1) << true;
    QTest::newRow("top left corner") << QPointF(0, 0) << true;
    // -2 stands for two pixels beyond the width, so 802 on a canvas 800 wide.
    QTest::newRow("just past the right edge") << QPointF(-2, 100) << false;
    // -3 is no marker and is used as it stands, three pixels above the canvas.
    QTest::newRow("above the top") << QPointF(100, -3) << false;
    QTest::newRow("nan") << QPointF(kNaN, 100) << false;
    QTest::newRow("infinite") << QPointF(100, kInf) << false;
    QTest::newRow("minus infinite") << QPointF(-kInf, -kInf) << false;
}

void TestPointerRouting::canvasEdgesCountAsOver()
{
    QFETCH(QPointF, local);
    QFETCH(bool, over);

    // Turns the markers into sizes and leaves other values alone. NaN equals neither marker, so it
    // passes through, as infinity does.
    const auto resolve = [](double value, int extent) {
        if (value == -1)
            return double(extent);
        if (value == -2)
            return extent + 2.0;
        return value;
    };
    const QPointF widgetPoint(
        resolve(local.x(), canvas()->width()), resolve(local.y(), canvas()->height()));
    // Adding the canvas origin keeps non-finite coordinates non-finite.
    const QPointF global = QPointF(canvas()->mapToGlobal(QPoint(0, 0))) + widgetPoint;

    // The hand tool pans instead of painting, so a hit off the document changes nothing.
    m_window->toolManager()->setActiveTool(ToolType::Hand);
    // Made after the tool change, so anything that change sends to the canvas is not recorded.
    EventRecorder onCanvas(canvas());
    sendMouse(brushSize(), QEvent::MouseButtonPress, global, Qt::LeftButton, Qt::LeftButton);
    sendMouse(brushSize(), QEvent::MouseButtonRelease, global, Qt::LeftButton, Qt::NoButton);

    // A press that misses starts no sequence, so its release must stay away as well.
    const QList<QEvent::Type> expected = over
        ? QList<QEvent::Type> { QEvent::MouseButtonPress, QEvent::MouseButtonRelease }
        : QList<QEvent::Type> {};
    QCOMPARE(onCanvas.types(), expected);
    // The position is passed on unchanged: a hit on the right edge arrives with x equal to the
    // width, not pulled back by a pixel.
    if (over)
        QCOMPARE(onCanvas.seen().constFirst().position, widgetPoint);
}

void TestPointerRouting::focusInDockWithPointerAwayEndsTheSequence()
{
    EventRecorder onCanvas(canvas());
    sendMouse(brushSize(), QEvent::MouseButtonPress, centre(), Qt::LeftButton, Qt::LeftButton);
    QCOMPARE(onCanvas.types(), QList<QEvent::Type>({ QEvent::MouseButtonPress }));
    QCOMPARE(QApplication::focusWidget(), canvas());

    // The focus goes back to the dock while the button is still down, as when a control there is
    // activated in the middle of a stroke.
    brushSize()->setFocus(Qt::OtherFocusReason);
    QVERIFY(brushSize()->hasFocus());
    // Records from here on, leaving out the press that was rerouted.
    EventRecorder onControl(brushSize());
    // Both conditions now hold: the focus is in a dock and the pointer is off the canvas. Either
    // one alone is not what this test covers.
    sendMouse(brushSize(), QEvent::MouseMove, awayFromCanvas(), Qt::NoButton, Qt::LeftButton);
    sendMouse(
        brushSize(), QEvent::MouseButtonRelease, awayFromCanvas(), Qt::LeftButton, Qt::NoButton);

    // The sequence ended at the move: both reach the control, nothing more reaches the canvas.
    QCOMPARE(onCanvas.types(), QList<QEvent::Type>({ QEvent::MouseButtonPress }));
    QCOMPARE(
        onControl.types(), QList<QEvent::Type>({ QEvent::MouseMove, QEvent::MouseButtonRelease }));
    // Ending the sequence must not pull the focus back to the canvas.
    QVERIFY(brushSize()->hasFocus());
}

// A broken screen position inside a running sequence must not become the canvas's top-left
// corner, which the stroke would draw a line to.
void TestPointerRouting::nonFinitePositionInASequenceDrawsNoLine()
{
    // Larger than the canvas widget at 100%, so the widget's corner lies on the document.
    canvas()->newDocument(QSize(2400, 1800));
    canvas()->resetView();
    QVERIFY(focusBrushSize());
    // The middle of the new 2400 x 1800 document, far from the corner a broken position would lead
    // to.
    const QPointF startPoint(1200, 900);
    const QPointF start = canvas()->mapToGlobal(canvas()->canvasToWidget(startPoint));
    // The start must be on the visible canvas, or the press would not begin a sequence.
    QVERIFY(canvas()->rect().contains(canvas()->mapFromGlobal(start.toPoint())));
    const QPointF corner = canvas()->widgetToCanvas(QPointF(0, 0));
    // If the corner lay off the document, a stray line could leave it early and the check at the
    // end might miss it.
    QVERIFY(QRectF(0, 0, 2400, 1800).contains(corner));
    const QImage before = layer();

    // Straight to the window object: delivery to a widget would round the position to integers.
    QWindow *window = m_window->windowHandle();
    // The local position is mapped from the same global one, so a NaN stays NaN in both.
    const auto send = [window](QEvent::Type type, const QPointF &global, Qt::MouseButton button,
                          Qt::MouseButtons buttons) {
        const QPointF local = window->mapFromGlobal(global);
        QMouseEvent event(type, local, local, global, button, buttons, Qt::NoModifier);
        QCoreApplication::sendEvent(window, &event);
    };
    send(QEvent::MouseButtonPress, start, Qt::LeftButton, Qt::LeftButton);
    // Sent while the sequence runs, so the position test that refuses a new sequence is not enough
    // here.
    send(QEvent::MouseMove, QPointF(kNaN, kNaN), Qt::NoButton, Qt::LeftButton);
    // Back at the start, so a stroke without the broken point covers nothing but the first dab.
    send(QEvent::MouseButtonRelease, start, Qt::LeftButton, Qt::NoButton);

    QCOMPARE(undoSteps(), 1);
    // The dab at the start is there; the way towards the widget corner stays untouched.
    QVERIFY(layer().pixel(startPoint.toPoint()) != before.pixel(startPoint.toPoint()));
    // A line from the start to the corner would pass here: with the corner at (800, 600), for
    // example, halfway is (1000, 750).
    const QPointF halfway = (startPoint + corner) / 2.0;
    QCOMPARE(layer().pixel(halfway.toPoint()), before.pixel(halfway.toPoint()));
}

// A floating dock lying over the canvas is what the pointer is over: its controls must still
// work instead of painting behind them.
void TestPointerRouting::floatingDockOverTheCanvasKeepsItsClicks()
{
    auto *dock = m_window->findChild<QDockWidget *>("ToolOptionsDock");
    dock->setFloating(true);
    dock->resize(300, 400);
    // Half of 300 x 400 is subtracted, which puts the dock's middle over the middle of the
    // document.
    dock->move((centre() - QPointF(150, 200)).toPoint());
    QVERIFY(QTest::qWaitForWindowExposed(dock));
    auto *pressureOpacity = dock->findChild<QCheckBox *>("BrushPressureOpacity");
    QVERIFY(pressureOpacity);
    // The checkbox has to lie above the canvas, or the click would not show which of the two gets
    // it.
    QVERIFY(canvas()->rect().contains(
        canvas()->mapFromGlobal(pressureOpacity->mapToGlobal(pressureOpacity->rect().center()))));

    const QImage before = layer();
    const bool wasChecked = pressureOpacity->isChecked();
    EventRecorder onCanvas(canvas());
    // Through the floating dock's own window, as a real click arrives.
    QStyleOptionButton option;
    // Gives the style the checkbox's size and state, from which it works out where the tick box is
    // drawn.
    option.initFrom(pressureOpacity);
    // Aims at the tick box, because the centre of a wide checkbox can lie beyond its text, where a
    // click need not toggle it.
    const QPoint tick = pressureOpacity->style()
                            ->subElementRect(QStyle::SE_CheckBoxIndicator, &option, pressureOpacity)
                            .center();
    // A floating dock is a top-level widget with a window of its own, not a part of the main
    // window's.
    QWindow *dockWindow = dock->windowHandle();
    QVERIFY(dockWindow);
    // The click is given in the dock window's coordinates, hence the way through the screen
    // position.
    QTest::mouseClick(dockWindow, Qt::LeftButton, {},
        dockWindow->mapFromGlobal(pressureOpacity->mapToGlobal(tick)));

    QCOMPARE(pressureOpacity->isChecked(), !wasChecked);
    // The setting follows the checkbox, so the click did its normal work and did not just change
    // the tick.
    QCOMPARE(canvas()->brushSettings().pressureControlsOpacity, !wasChecked);
    QVERIFY(onCanvas.seen().isEmpty());
    QCOMPARE(layer(), before);
    QCOMPARE(undoSteps(), 0);
}

void TestPointerRouting::activationFocusesTheCanvasUnderTheCursor()
{
    QCursor::setPos(awayFromCanvas().toPoint());
    QEvent away(QEvent::WindowActivate);
    // The event is delivered before the call returns, so the focus can be checked at once. With
    // the cursor elsewhere, activation leaves the focus where it was.
    QCoreApplication::sendEvent(m_window.get(), &away);
    QVERIFY(brushSize()->hasFocus());

    QCursor::setPos(centre().toPoint());
    // Moving the cursor may take effect with a delay, and the activation looks at where it is, so
    // the event waits until it has arrived.
    QVERIFY(QTest::qWaitFor([this] { return QCursor::pos() == centre().toPoint(); }, 2000));
    QEvent over(QEvent::WindowActivate);
    QCoreApplication::sendEvent(m_window.get(), &over);
    // No button was pressed: the activation with the cursor over the canvas is enough to move the
    // focus there.
    QCOMPARE(QApplication::focusWidget(), canvas());
}

// The main window needs a full QApplication, which this macro creates before the tests run.
QTEST_MAIN(TestPointerRouting)
#include "tst_pointerrouting.moc"
