/*
 * Drags the mouse from controls in the main window onto the canvas and checks, through the undo
 * history, whether the canvas painted. A data row names a Start and the history entries expected;
 * startPoint turns the Start into a window coordinate, and the test sends press, moves and release
 * to the native window, so that Qt's own delivery picks the receiver. Each row begins with a new
 * window and an empty history, so what is recorded comes from the drag. startPoint reports a spot
 * it can't use as (-1, -1), which the test rejects before pressing.
 */
#include "MainWindowTestSupport.h"
#include "commands/LayerManager.h"

#include <QDockWidget>
#include <QLineEdit>
#include <QSlider>
#include <QSpinBox>
#include <QStyleOptionSlider>
#include <QStyleOptionSpinBox>
#include <QWindow>

namespace {

enum class Start {
    SliderHandle,
    SpinBoxArrow,
    SpinBoxText,
    DockSeparator,
    DockTitleBar,
    DockBackground
};

// Asks the style where the handle is drawn, in the slider's own coordinates.
// QSlider::initStyleOption is protected, so the fields are copied by hand; with a wrong range or
// position the style would place the handle elsewhere and the press would miss it.
QRect sliderHandle(const QSlider &slider)
{
    QStyleOptionSlider option;
    option.initFrom(&slider);
    option.orientation = slider.orientation();
    option.minimum = slider.minimum();
    option.maximum = slider.maximum();
    option.sliderPosition = slider.sliderPosition();
    option.sliderValue = slider.value();
    option.singleStep = slider.singleStep();
    option.pageStep = slider.pageStep();
    option.subControls = QStyle::SC_All;
    return slider.style()->subControlRect(
        QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, &slider);
}

// Works like sliderHandle, for the up arrow. The result is in spin box coordinates, so the caller
// has to map it to the window.
QRect spinBoxUpArrow(const QSpinBox &spin)
{
    QStyleOptionSpinBox option;
    option.initFrom(&spin);
    option.buttonSymbols = spin.buttonSymbols();
    option.frame = spin.hasFrame();
    option.stepEnabled = QAbstractSpinBox::StepUpEnabled | QAbstractSpinBox::StepDownEnabled;
    option.subControls = QStyle::SC_All;
    return spin.style()->subControlRect(QStyle::CC_SpinBox, &option, QStyle::SC_SpinBoxUp, &spin);
}

} // namespace

// Lets a Start be stored in a test data column and fetched again; the macro has to stand at global
// scope, outside the unnamed namespace.
Q_DECLARE_METATYPE(Start)

// A press that a control takes for a drag of its own (a slider handle, spin box arrows, the
// separator beside the docks) stays with that control when the pointer crosses onto the
// canvas; a press on a dock's plain background still paints once it gets there.
class TestControlDrags final : public MainWindowSuite
{
    Q_OBJECT

private:
    QWindow *nativeWindow() const { return m_window->windowHandle(); }
    QStringList history() const { return canvas()->commandManager()->undoHistory(); }

    // Window coordinates of the point where the drag starts, for the real input path.
    QPoint startPoint(Start start)
    {
        switch (start) {
        case Start::SliderHandle: {
            raiseDock("LayersDock");
            auto *slider = child<QWidget>(*m_window, "LayersPanel")->findChild<QSlider *>();
            return slider->mapTo(m_window.get(), sliderHandle(*slider).center());
        }
        case Start::SpinBoxArrow: {
            raiseDock("ColorDock");
            auto *spin = child<QDockWidget>(*m_window, "ColorDock")->findChild<QSpinBox *>();
            return spin->mapTo(m_window.get(), spinBoxUpArrow(*spin).center());
        }
        case Start::SpinBoxText: {
            raiseDock("ColorDock");
            auto *spin = child<QDockWidget>(*m_window, "ColorDock")->findChild<QSpinBox *>();
            auto *text = spin->findChild<QLineEdit *>();
            return text->mapTo(m_window.get(), QPoint(4, text->height() / 2));
        }
        case Start::DockSeparator: {
            const QRect area = canvas()->geometry();
            // QRect::right() is left + width - 1, so + 2 gives the second pixel beyond the canvas.
            // The separator is no child widget, so a child found there means the point misses it.
            const QPoint gap(area.right() + 2, area.center().y());
            return m_window->childAt(gap) ? QPoint(-1, -1) : gap;
        }
        case Start::DockTitleBar: {
            auto *dock = child<QDockWidget>(*m_window, "HistoryDock");
            const QPoint title(dock->width() / 2, 4);
            return dock->childAt(title) ? QPoint(-1, -1) : dock->mapTo(m_window.get(), title);
        }
        case Start::DockBackground: {
            raiseDock("LayersDock");
            auto *panel = child<QWidget>(*m_window, "LayersPanel");
            // The corner must be bare panel; a child widget there would get the press instead of
            // the dock's background.
            const QPoint corner(2, panel->height() - 2);
            return panel->childAt(corner) ? QPoint(-1, -1) : panel->mapTo(m_window.get(), corner);
        }
        }
        return QPoint(-1, -1);
    }

private slots:
    void initTestCase() { QVERIFY(redirectSettings()); }

    void init()
    {
        QUELLORA_REQUIRE_CANVAS_DISPLAY();
        QVERIFY(showWindow());
        canvas()->newDocument(QSize(200, 150));
        QVERIFY(history().isEmpty());
    }

    void cleanup() { m_window.reset(); }

    void dragCrossingOntoTheCanvas_data()
    {
        QTest::addColumn<Start>("start");
        QTest::addColumn<QStringList>("recorded");
        QTest::newRow("layer opacity slider handle")
            << Start::SliderHandle << QStringList { "Change Layer Opacity" };
        QTest::newRow("colour spin box arrow") << Start::SpinBoxArrow << QStringList();
        // Only the arrows: a press on the text field is an ordinary press.
        QTest::newRow("colour spin box text")
            << Start::SpinBoxText << QStringList { "Brush Stroke" };
        QTest::newRow("separator beside the docks") << Start::DockSeparator << QStringList();
        QTest::newRow("dock title bar") << Start::DockTitleBar << QStringList();
        QTest::newRow("dock background") << Start::DockBackground << QStringList { "Brush Stroke" };
    }

    void dragCrossingOntoTheCanvas()
    {
        QFETCH(Start, start);
        QFETCH(QStringList, recorded);
        const QPoint from = startPoint(start);
        QVERIFY2(m_window->rect().contains(from), "no free point to start the drag from");
        const QPoint to = m_window->mapFromGlobal(
            canvas()->mapToGlobal(canvas()->canvasToWidget(QPointF(100, 75)).toPoint()));
        QVERIFY(canvas()->geometry().contains(to));

        // Through the native window, as a real pointer arrives.
        QTest::mousePress(nativeWindow(), Qt::LeftButton, {}, from);
        // Multiplying before dividing makes step 8 land exactly on the target. The steps in
        // between give the control moves on both sides of the canvas edge.
        for (int step = 1; step <= 8; ++step)
            QTest::mouseMove(nativeWindow(), from + (to - from) * step / 8);
        QTest::mouseRelease(nativeWindow(), Qt::LeftButton, {}, to);

        // For the slider this also proves that eight moves make one entry; an extra "Brush Stroke"
        // would mean the canvas took part in the drag.
        QCOMPARE(history(), recorded);
        if (start == Start::SliderHandle) {
            // The slider saw its release: the handle went to the far left and let go there.
            auto *slider = child<QWidget>(*m_window, "LayersPanel")->findChild<QSlider *>();
            QVERIFY(!slider->isSliderDown());
            QCOMPARE(slider->value(), 0);
            QCOMPARE(canvas()->document().activeLayer()->opacity, 0.0);
        }
    }
};

QTEST_MAIN(TestControlDrags)
#include "tst_controldrags.moc"
