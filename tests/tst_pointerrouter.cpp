// The pointer router on its own, in a small window of a side widget beside a stand-in canvas:
// mouse events given to the side widget while the pointer lies over the canvas, as a grab
// or an overlapping control produces them, and what reaches the canvas.

#include "ui/PointerRouter.h"

#include <QHBoxLayout>
#include <QMouseEvent>
#include <QSlider>
#include <QtTest>

namespace {

// Records the mouse events it receives, and their positions.
class CanvasStandIn final : public QWidget
{
public:
    // Grows together with positions: entry i of both lists belongs to the same event.
    QStringList seen;
    QList<QPoint> positions;

protected:
    bool event(QEvent *event) override
    {
        const QHash<QEvent::Type, QString> names { { QEvent::MouseButtonPress, "press" },
            { QEvent::MouseMove, "move" }, { QEvent::MouseButtonRelease, "release" } };
        if (names.contains(event->type())) {
            seen << names.value(event->type());
            positions << static_cast<QMouseEvent *>(event)->position().toPoint();
            // An accepted event is not passed on to the parent widget, so one event is recorded
            // once. Events of other kinds go to QWidget, which focus and painting need.
            event->accept();
            return true;
        }
        return QWidget::event(event);
    }
};

// One step of a gesture: what kind, where (on the canvas or on the side), which buttons.
struct Step
{
    QEvent::Type type;
    bool overCanvas;
    // The button that changed state, which is none for a move; buttons holds those still down
    // after the event. A left release is therefore LeftButton with NoButton held.
    Qt::MouseButton button;
    Qt::MouseButtons buttons;
};

} // namespace

// Needed to keep the list in a QVariant column of the test table.
Q_DECLARE_METATYPE(QList<Step>)

class PointerRouterTest final : public QObject
{
    Q_OBJECT

private slots:
    // Runs before each table row too, so every gesture starts with a new router that has no
    // sequence running.
    void init()
    {
        m_window = std::make_unique<QWidget>();
        auto *layout = new QHBoxLayout(m_window.get());
        m_side = new QWidget;
        m_side->setFixedWidth(120);
        m_slider = new QSlider(Qt::Horizontal, m_side);
        m_slider->setGeometry(0, 0, 120, 30);
        m_canvas = new CanvasStandIn;
        // The canvas must be able to take the keyboard focus; the focus test checks that a press
        // gives it.
        m_canvas->setFocusPolicy(Qt::StrongFocus);
        layout->addWidget(m_side);
        layout->addWidget(m_canvas);
        m_window->resize(400, 240);
        m_router = std::make_unique<PointerRouter>(m_window.get(), m_canvas);
        m_router->setDocks({ m_side });
        // Installed on the application, the filter sees an event before the widget it was sent to,
        // whichever widget that is.
        qApp->installEventFilter(m_router.get());
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    }

    void cleanup()
    {
        // The router was given the window, the canvas and the dock, so it goes first. Its
        // destruction also takes it off the application.
        m_router.reset();
        m_window.reset();
    }

    void gestures_data()
    {
        const auto press = [](bool over) {
            return Step { QEvent::MouseButtonPress, over, Qt::LeftButton, Qt::LeftButton };
        };
        const auto drag = [](bool over) {
            return Step { QEvent::MouseMove, over, Qt::NoButton, Qt::LeftButton };
        };
        const auto hover = [](bool over) {
            return Step { QEvent::MouseMove, over, Qt::NoButton, Qt::NoButton };
        };
        const auto release = [](bool over) {
            return Step { QEvent::MouseButtonRelease, over, Qt::LeftButton, Qt::NoButton };
        };
        QTest::addColumn<bool>("onSlider");
        QTest::addColumn<QList<Step>>("steps");
        QTest::addColumn<QStringList>("reached");
        QTest::newRow("whole gesture over the canvas")
            << false << QList<Step> { press(true), drag(true), release(true) }
            << QStringList { "press", "move", "release" };
        // The canvas gets no press here: the rerouting starts with the first held move over it, so
        // a move opens the sequence.
        QTest::newRow("pressed beside, dragged onto the canvas")
            << false << QList<Step> { press(false), drag(false), drag(true), release(true) }
            << QStringList { "move", "release" };
        // The release ends the sequence, and a move without a button does not start another.
        QTest::newRow("a hover after the release stays")
            << false << QList<Step> { press(true), release(true), hover(true), hover(true) }
            << QStringList { "press", "release" };
        QTest::newRow("a right button press stays")
            << false
            << QList<Step> { { QEvent::MouseButtonPress, true, Qt::RightButton, Qt::RightButton },
                   { QEvent::MouseMove, true, Qt::NoButton, Qt::RightButton } }
            << QStringList {};
        // Both later events lie over the canvas, yet the slider took the press and keeps them.
        QTest::newRow("a slider keeps its own drag")
            << true << QList<Step> { press(false), drag(true), release(true) } << QStringList {};
    }

    void gestures()
    {
        QFETCH(bool, onSlider);
        QFETCH(QList<Step>, steps);
        QFETCH(QStringList, reached);
        QWidget *receiver = onSlider ? static_cast<QWidget *>(m_slider) : m_side;
        const QPoint onCanvas = m_canvas->mapToGlobal(QPoint(30, 40));
        // Below the slider on the side, on its handle's track on the slider.
        const QPoint beside = receiver->mapToGlobal(onSlider ? QPoint(10, 10) : QPoint(10, 100));
        for (const Step &step : steps) {
            const QPoint global = step.overCanvas ? onCanvas : beside;
            // Over the canvas this lies outside the receiver's own rectangle, as it does for a
            // widget that holds a mouse grab.
            const QPointF local = receiver->mapFromGlobal(QPointF(global));
            QMouseEvent event(step.type, local, local, QPointF(global), step.button, step.buttons,
                Qt::NoModifier);
            // Goes through the application and so through the router's filter; calling the
            // widget's handler would bypass it. Delivery is synchronous, so the record is complete
            // after the loop.
            QApplication::sendEvent(receiver, &event);
        }
        QCOMPARE(m_canvas->seen, reached);
        // The events carried coordinates of the side widget or the slider; what arrives must be in
        // the canvas's own.
        for (const QPoint &position : m_canvas->positions)
            QCOMPARE(position, QPoint(30, 40));
    }

    // Once a control of a dock has taken the keyboard focus, a running gesture that leaves
    // the canvas is the control's: it no longer reaches the canvas.
    void focusedDockControlEndsTheReroute()
    {
        // A widget has the keyboard focus only while its window is active, so hasFocus below would
        // fail without this.
        m_window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
        const auto send = [this](QEvent::Type type, const QPoint &global, Qt::MouseButton button,
                              Qt::MouseButtons buttons) {
            const QPointF local = m_side->mapFromGlobal(QPointF(global));
            QMouseEvent event(type, local, local, QPointF(global), button, buttons, Qt::NoModifier);
            QApplication::sendEvent(m_side, &event);
        };
        const QPoint onCanvas = m_canvas->mapToGlobal(QPoint(30, 40));
        const QPoint beside = m_side->mapToGlobal(QPoint(10, 100));
        send(QEvent::MouseButtonPress, onCanvas, Qt::LeftButton, Qt::LeftButton);
        QCOMPARE(m_canvas->seen, QStringList { "press" });
        // The rerouted press must also move the focus to the canvas, or the change made next would
        // not be one.
        QVERIFY(m_canvas->hasFocus());
        m_slider->setFocus();
        QVERIFY(m_slider->hasFocus());
        // The pointer is off the canvas and the focus is in the dock: together these end the
        // sequence, so the release that follows stays away too.
        send(QEvent::MouseMove, beside, Qt::NoButton, Qt::LeftButton);
        send(QEvent::MouseButtonRelease, beside, Qt::LeftButton, Qt::NoButton);
        QCOMPARE(m_canvas->seen, QStringList { "press" });
    }

private:
    std::unique_ptr<QWidget> m_window;
    // Declared after the window, so it is also destroyed before it if cleanup has not run.
    std::unique_ptr<PointerRouter> m_router;
    QWidget *m_side = nullptr;
    QSlider *m_slider = nullptr;
    CanvasStandIn *m_canvas = nullptr;
};

// Widgets and qApp need a full QApplication, which this macro creates.
QTEST_MAIN(PointerRouterTest)
#include "tst_pointerrouter.moc"
