/*
 * Tests the tool options panel at two levels. The page tests use a bare panel that init() creates
 * and cleanup() destroys; they set values by code or act as a user, then check the controls and
 * the arguments of the panel's signals. The window tests drop that panel for a whole MainWindow,
 * operate the panel in its dock and look at the canvas settings, selection or pixels. Two rules
 * run through it all: setters stay silent, and a user change sends the complete state of its page.
 * Controls are found by page and label or by object name, so those are tested as well.
 */
#include "MainWindowTestSupport.h"
#include "ToolOptionsPanelTestSupport.h"
#include "tools/ToolManager.h"
#include "ui/TextSettingsDialog.h"
#include "ui/ToolOptionsPanel.h"

#include <QCheckBox>
#include <QDockWidget>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QSignalSpy>
#include <QSpinBox>
#include <QStackedWidget>

#include <cmath>
#include <limits>

class TestToolOptionsPanel final : public QObject
{
    Q_OBJECT

private:
    // Null while a window test runs, because those tests reset it and use the window's own panel.
    std::unique_ptr<ToolOptionsPanel> m_panel;
    // Needs a live m_panel; after a reset, use MainWindow::toolOptionsPanel() instead.
    ToolOptionsPanel &panel() const { return *m_panel; }

    // The real window as start-up shows it, with a document and the given tool chosen; its
    // dock panel replaces the bare one of init().
    std::unique_ptr<MainWindow> windowWithTool(QTemporaryDir &settingsDir, ToolType tool)
    {
        // Destroyed first, so that the bare panel and the dock's panel never exist side by side.
        m_panel.reset();
        // Failure is reported as null because QVERIFY returns without a value and so cannot be
        // used here; callers verify the pointer. They also declare the directory before the
        // window, so the window is destroyed while its settings directory still exists.
        if (!useTemporarySettings(settingsDir))
            return nullptr;
        std::unique_ptr<MainWindow> window = makeShownWindow();
        if (!window)
            return nullptr;
        window->canvas()->newDocument(QSize(120, 90));
        // Chosen through the tool manager and not on the panel, so the window's own connections
        // have to bring the right page forward.
        window->toolManager()->setActiveTool(tool);
        return window;
    }

    // Reads straight from the active layer's image, without other layers or the screen, as 0
    // (empty) to 255 (opaque). The point has to lie inside the image.
    static int activeAlpha(const OpenGLCanvasWidget &canvas, int x, int y)
    {
        return qAlpha(canvas.document().activeLayer()->image.pixel(x, y));
    }

private slots:
    // Qt Test runs this before each test function and again for each data row, so no row sees
    // values left by another.
    void init()
    {
        m_panel = std::make_unique<ToolOptionsPanel>();
        m_panel->resize(320, 420);
        m_panel->show();
        // Key and mouse events need a window that is really on screen. If this fails, Qt Test
        // skips the test function itself.
        QVERIFY(QTest::qWaitForWindowExposed(m_panel.get()));
    }

    // Also runs after the window tests, where the pointer is already null and the reset does
    // nothing.
    void cleanup() { m_panel.reset(); }

    void controlsHaveTheirRangesAndNames_data();
    void controlsHaveTheirRangesAndNames();
    void startsWithTheTypeDefaults();
    void programmaticUpdatesEmitNothing();
    void settersKeepEachControlsBlockedState();
    void brushUserChangeEmitsCompleteSettingsOnce_data();
    void brushUserChangeEmitsCompleteSettingsOnce();
    void brushSetterShowsValues_data();
    void brushSetterShowsValues();
    void eraserAlwaysErasesTheCurrentLayer();
    void fillUserChangesEmitCompleteSettings_data();
    void fillUserChangesEmitCompleteSettings();
    void textSetterRepairsBoxAndSize_data();
    void textSetterRepairsBoxAndSize();
    void selectionModeChoiceEmitsThePage();
    void transformFollowsSelectionBounds_data();
    void transformFollowsSelectionBounds();
    void transformAppliesOnlyOnTheButton();
    void shapeChangesEmitWidthAndFill();
    void activeToolShowsItsPage_data();
    void activeToolShowsItsPage();
    void mainWindowPanelDrivesTheCanvas();
    void windowFillOptionsReachTheCanvas();
    void windowTextOptionsReachTheCanvas();
    void windowSelectionModeReachesTheCanvas();
    void windowShapeOptionsReachTheCanvas();
};

// One row for each spin box on the form pages. Pages 3, 4, 9 and 10 have no rows because they are
// plain labels, as activeToolShowsItsPage_data() lists. Limits and steps are doubles so that
// integer and real boxes can share the table.
void TestToolOptionsPanel::controlsHaveTheirRangesAndNames_data()
{
    QTest::addColumn<int>("page");
    QTest::addColumn<QString>("label");
    QTest::addColumn<double>("minimum");
    QTest::addColumn<double>("maximum");
    QTest::addColumn<double>("step");
    QTest::addColumn<QString>("suffix");
    QTest::addColumn<QString>("objectName");

    // Stands for both no suffix and no object name. Only the brush rows expect names; the other
    // controls are reached by page and label.
    const QString none;
    QTest::newRow("brush size") << 0 << "Size" << 1.0 << 512.0 << 1.0 << none << "BrushSize";
    QTest::newRow("brush opacity")
        << 0 << "Opacity" << 1.0 << 100.0 << 1.0 << none << "BrushOpacity";
    QTest::newRow("brush flow") << 0 << "Flow" << 1.0 << 100.0 << 1.0 << none << "BrushFlow";
    QTest::newRow("brush hardness")
        << 0 << "Hardness" << 0.0 << 100.0 << 1.0 << none << "BrushHardness";
    // Spacing is shown as a fraction in a real spin box, unlike the other brush values, which are
    // whole numbers.
    QTest::newRow("brush spacing")
        << 0 << "Spacing" << 0.05 << 1.0 << 0.05 << none << "BrushSpacing";
    QTest::newRow("eraser size") << 1 << "Size" << 1.0 << 512.0 << 1.0 << none << none;
    QTest::newRow("eraser opacity") << 1 << "Opacity" << 1.0 << 100.0 << 1.0 << none << none;
    QTest::newRow("fill tolerance") << 2 << "Tolerance" << 0.0 << 255.0 << 1.0 << none << none;
    QTest::newRow("fill opacity") << 2 << "Opacity" << 1.0 << 100.0 << 1.0 << none << none;
    QTest::newRow("feather") << 5 << "Feather" << 0.0 << 256.0 << 1.0 << none << none;
    // The range covers a full turn either way, and the suffix carries its own leading space.
    QTest::newRow("rotation") << 6 << "Rotation" << -360.0 << 360.0 << 5.0 << " deg" << none;
    QTest::newRow("width") << 6 << "Width" << 1.0 << 8192.0 << 1.0 << none << none;
    QTest::newRow("height") << 6 << "Height" << 1.0 << 8192.0 << 1.0 << none << none;
    QTest::newRow("scale") << 6 << "Scale" << 1.0 << 1000.0 << 1.0 << "%" << none;
    QTest::newRow("stroke width") << 7 << "Stroke Width" << 1.0 << 256.0 << 1.0 << none << none;
    QTest::newRow("text size") << 8 << "Size" << 4.0 << 256.0 << 1.0 << none << none;
    QTest::newRow("box width") << 8 << "Box Width" << 32.0 << 8192.0 << 1.0 << none << none;
    QTest::newRow("box height") << 8 << "Box Height" << 32.0 << 8192.0 << 1.0 << none << none;
}

void TestToolOptionsPanel::controlsHaveTheirRangesAndNames()
{
    QFETCH(int, page);
    QFETCH(QString, label);
    QFETCH(double, minimum);
    QFETCH(double, maximum);
    QFETCH(double, step);
    QFETCH(QString, suffix);
    QFETCH(QString, objectName);

    // Fetched by the common base class, since the table does not say whether a row is an integer
    // or a real box.
    auto *control = field<QAbstractSpinBox>(panel(), page, label);
    QVERIFY2(control, qPrintable(label));
    QCOMPARE(control->objectName(), objectName);
    if (auto *box = qobject_cast<QSpinBox *>(control)) {
        // The casts lose nothing, as the rows for integer boxes hold whole numbers.
        QCOMPARE(box->minimum(), int(minimum));
        QCOMPARE(box->maximum(), int(maximum));
        QCOMPARE(box->singleStep(), int(step));
        QCOMPARE(box->suffix(), suffix);
    } else {
        auto *real = qobject_cast<QDoubleSpinBox *>(control);
        QVERIFY(real);
        QCOMPARE(real->minimum(), minimum);
        QCOMPARE(real->maximum(), maximum);
        QCOMPARE(real->singleStep(), step);
        QCOMPARE(real->suffix(), suffix);
        // Two decimals are needed for spacing: with one, its minimum and step of 0.05 could not be
        // represented.
        QCOMPARE(real->decimals(), 2);
    }
}

// No setter runs first, so these are the values of a panel straight after construction. The window
// tests build on some of them, such as brush size 12 and eraser size 24.
void TestToolOptionsPanel::startsWithTheTypeDefaults()
{
    QCOMPARE(field<QSpinBox>(panel(), BrushPage, "Size")->value(), 12);
    QCOMPARE(field<QSpinBox>(panel(), BrushPage, "Hardness")->value(), 72);
    // QCOMPARE allows a small relative difference between doubles, so the binary form of 0.22 is
    // no problem.
    QCOMPARE(field<QDoubleSpinBox>(panel(), BrushPage, "Spacing")->value(), 0.22);
    QVERIFY(checkBox(panel(), BrushPage, "Pressure controls size")->isChecked());
    QVERIFY(!checkBox(panel(), BrushPage, "Pressure controls opacity")->isChecked());
    QCOMPARE(field<QSpinBox>(panel(), EraserPage, "Size")->value(), 24);
    QVERIFY(checkBox(panel(), EraserPage, "Erase alpha only")->isChecked());
    QCOMPARE(field<QSpinBox>(panel(), FillPage, "Tolerance")->value(), 24);
    QVERIFY(checkBox(panel(), FillPage, "Contiguous")->isChecked());
    QVERIFY(!checkBox(panel(), FillPage, "Sample all layers")->isChecked());
    QCOMPARE(field<QComboBox>(panel(), SelectionPage, "Mode")->currentText(), "Replace");
    QStringList modes;
    for (int i = 0; i < field<QComboBox>(panel(), SelectionPage, "Mode")->count(); ++i)
        modes << field<QComboBox>(panel(), SelectionPage, "Mode")->itemText(i);
    // The order counts as well as the words, because the list is compared as a whole.
    QCOMPARE(modes, QStringList({ "Replace", "Add", "Subtract", "Intersect" }));
    QVERIFY(checkBox(panel(), SelectionPage, "Anti-aliasing")->isChecked());
    QCOMPARE(field<QSpinBox>(panel(), ShapePage, "Stroke Width")->value(), 2);
    QVERIFY(!checkBox(panel(), ShapePage, "Fill enabled")->isChecked());
    // Colours are not chosen on these pages; a label says where they come from.
    QCOMPARE(field<QLabel>(panel(), ShapePage, "Stroke Color")->text(), "Uses foreground color");
    QCOMPARE(field<QLabel>(panel(), ShapePage, "Fill Color")->text(), "Uses background color");
    QCOMPARE(field<QLabel>(panel(), TextPage, "Color")->text(), "Uses foreground RGBA");
    QCOMPARE(field<QSpinBox>(panel(), TextPage, "Box Width")->value(), 480);
    QCOMPARE(field<QSpinBox>(panel(), TextPage, "Box Height")->value(), 220);
    // Page 0 is in front and the transform page waits for a selection.
    QCOMPARE(panel().findChild<QStackedWidget *>()->currentIndex(), 0);
    // With no selection there is nothing to transform, so the control starts disabled.
    QVERIFY(!field<QSpinBox>(panel(), TransformPage, "Width")->isEnabled());
}

// Building and every refresh from outside go through the setters and slots; none of them may
// look like a user change to whoever listens.
void TestToolOptionsPanel::programmaticUpdatesEmitNothing()
{
    // The spies are connected before the first setter, so a signal from any call below is counted.
    QSignalSpy brush(&panel(), &ToolOptionsPanel::brushSettingsChanged);
    QSignalSpy eraser(&panel(), &ToolOptionsPanel::eraserSettingsChanged);
    QSignalSpy fill(&panel(), &ToolOptionsPanel::fillSettingsChanged);
    QSignalSpy text(&panel(), &ToolOptionsPanel::textSettingsChanged);
    QSignalSpy selection(&panel(), &ToolOptionsPanel::selectionSettingsChanged);
    QSignalSpy transform(&panel(), &ToolOptionsPanel::selectionTransformRequested);
    QSignalSpy shape(&panel(), &ToolOptionsPanel::shapeSettingsChanged);

    panel().setBrushSettings(customBrush());
    EraserSettings eraserSettings;
    eraserSettings.radius = 40;
    eraserSettings.eraseAlphaOnly = false;
    panel().setEraserSettings(eraserSettings);
    FillSettings fillSettings;
    fillSettings.tolerance = 3;
    fillSettings.contiguous = false;
    panel().setFillSettings(fillSettings);
    TextSettings textSettings;
    // A width of 10 is too small and sends the setter down its repair path, which has to be as
    // silent as the normal one.
    textSettings.boxWidth = 10;
    panel().setTextSettings(textSettings);
    panel().setSelectionBounds(QRect(0, 0, 50, 60));
    // The null rectangle after a valid one covers both switching the transform page on and
    // switching it off again.
    panel().setSelectionBounds(QRect());
    // Runs through the eleven tool types, 0 to 10, so that each page change is covered.
    for (int type = 0; type <= 10; ++type)
        panel().setActiveTool(static_cast<ToolType>(type));
    // Delivers events that were posted during the calls, so a delayed emission would be counted
    // too.
    QCoreApplication::processEvents();

    for (const QSignalSpy *spy : { &brush, &eraser, &fill, &text, &selection, &transform, &shape })
        QCOMPARE(spy->count(), 0);
    // Without this, a setter that did nothing at all would pass the silence check.
    QCOMPARE(field<QSpinBox>(panel(), EraserPage, "Size")->value(), 40);
    QCOMPARE(field<QSpinBox>(panel(), FillPage, "Tolerance")->value(), 3);
}

// A setter that silences its controls has to put back the state it found. Unblocking them all
// afterwards would undo a block that the caller had placed.
void TestToolOptionsPanel::settersKeepEachControlsBlockedState()
{
    auto *size = panel().findChild<QSpinBox *>("BrushSize");
    auto *opacity = panel().findChild<QSpinBox *>("BrushOpacity");
    // Only one control is blocked beforehand, so both states are checked after a single setter
    // call.
    size->blockSignals(true);
    panel().setBrushSettings(customBrush());
    QVERIFY(size->signalsBlocked());
    QVERIFY(!opacity->signalsBlocked());
    // The block stops signals, not values: the size is still updated.
    QCOMPARE(size->value(), 18);

    size->blockSignals(false);
    QSignalSpy spy(&panel(), &ToolOptionsPanel::brushSettingsChanged);
    // Shows that the controls still report user changes after the setter, with one signal for one
    // key press.
    QTest::keyClick(opacity, Qt::Key_Up);
    QCOMPARE(spy.count(), 1);
}

// Each row starts again from customBrush() and changes one field, so a control that disturbed a
// neighbour would be caught. The expected numbers are one step away from the shown value: opacity
// goes from 82 to 81 percent and is sent as 0.81.
void TestToolOptionsPanel::brushUserChangeEmitsCompleteSettingsOnce_data()
{
    QTest::addColumn<QString>("control");
    QTest::addColumn<Input>("input");
    QTest::addColumn<BrushSettings>("expected");

    BrushSettings expected = customBrush();
    // A jump from 18 to 41 must give a single signal, just like a single step.
    expected.radius = 41;
    QTest::newRow("size set to 41") << "BrushSize" << Input::SetValue41 << expected;
    expected = customBrush();
    expected.radius = 19;
    QTest::newRow("size up") << "BrushSize" << Input::KeyUp << expected;
    expected = customBrush();
    expected.opacity = 0.81;
    QTest::newRow("opacity down") << "BrushOpacity" << Input::KeyDown << expected;
    expected = customBrush();
    expected.flow = 0.74;
    QTest::newRow("flow up") << "BrushFlow" << Input::KeyUp << expected;
    expected = customBrush();
    expected.hardness = 0.41;
    QTest::newRow("hardness down") << "BrushHardness" << Input::KeyDown << expected;
    expected = customBrush();
    // Spacing moves by its own step of 0.05, here from 0.35 to 0.40.
    expected.spacing = 0.40;
    QTest::newRow("spacing up") << "BrushSpacing" << Input::KeyUp << expected;
    expected = customBrush();
    expected.pressureControlsRadius = true;
    // The two pressure boxes start in opposite states, so one click has to switch on and the other
    // has to switch off.
    QTest::newRow("pressure size") << "BrushPressureSize" << Input::Click << expected;
    expected = customBrush();
    expected.pressureControlsOpacity = false;
    QTest::newRow("pressure opacity") << "BrushPressureOpacity" << Input::Click << expected;
}

void TestToolOptionsPanel::brushUserChangeEmitsCompleteSettingsOnce()
{
    QFETCH(QString, control);
    QFETCH(Input, input);
    QFETCH(BrushSettings, expected);

    // Connected before the setter, so the zero count below proves that loading the values was
    // silent.
    QSignalSpy spy(&panel(), &ToolOptionsPanel::brushSettingsChanged);
    panel().setBrushSettings(customBrush());
    QCOMPARE(spy.count(), 0);

    auto *widget = panel().findChild<QWidget *>(control);
    QVERIFY(widget);
    drive(widget, input);
    // Exactly one: a second signal would mean that the panel reacted to its own update.
    QCOMPARE(spy.count(), 1);
    // The first index picks the emission and the second its argument, which arrives as a QVariant.
    const auto emitted = spy.at(0).at(0).value<BrushSettings>();
    QCOMPARE(emitted.radius, expected.radius);
    QCOMPARE(emitted.opacity, expected.opacity);
    QCOMPARE(emitted.flow, expected.flow);
    QCOMPARE(emitted.hardness, expected.hardness);
    QCOMPARE(emitted.spacing, expected.spacing);
    QCOMPARE(emitted.pressureControlsRadius, expected.pressureControlsRadius);
    QCOMPARE(emitted.pressureControlsOpacity, expected.pressureControlsOpacity);
    // The colour is not on this page and travels through unchanged, alpha included.
    QCOMPARE(emitted.color, expected.color);
}

// The opacity column is fed to opacity, flow and hardness together. Hardness has its own expected
// value because its range reaches down to 0.
void TestToolOptionsPanel::brushSetterShowsValues_data()
{
    QTest::addColumn<double>("radius");
    QTest::addColumn<double>("opacity");
    QTest::addColumn<int>("shownSize");
    QTest::addColumn<int>("shownPercent");
    QTest::addColumn<int>("shownHardness"); // its range starts at 0, the others at 1

    // Fractions times 100 land just below the whole number in binary: they must round.
    QTest::newRow("0.29") << 12.0 << 0.29 << 12 << 29 << 29;
    // 0.57 * 100 is 56.99999999999999 in double precision, so cutting off the fraction would show
    // 56.
    QTest::newRow("0.57") << 12.0 << 0.57 << 12 << 57 << 57;
    QTest::newRow("0.58") << 12.0 << 0.58 << 12 << 58 << 58;
    // The radius is handled differently from the percentages: 12.9 is cut to 12 and not rounded to
    // 13.
    QTest::newRow("radius truncates") << 12.9 << 1.0 << 12 << 100 << 100;
    // 1.5 becomes 150 percent and is held at 100; the radius stops at 512.
    QTest::newRow("above range clamps") << 1000.0 << 1.5 << 512 << 100 << 100;
    // 0.001 becomes 0.1 percent and rounds to 0. Opacity and flow lift that to their minimum of 1,
    // while hardness may stay at 0.
    QTest::newRow("below range clamps") << 0.2 << 0.001 << 1 << 1 << 0;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Comparisons with NaN are false, so an ordinary clamp can let it through, and converting it
    // to int is undefined. It has to be caught on its own and shown as the minimum.
    QTest::newRow("nan shows the minimum") << nan << nan << 1 << 1 << 0;
    // Infinity has to be limited before the conversion to int, which cannot hold it.
    QTest::newRow("infinity clamps")
        << std::numeric_limits<double>::infinity() << 0.5 << 512 << 50 << 50;
}

void TestToolOptionsPanel::brushSetterShowsValues()
{
    QFETCH(double, radius);
    QFETCH(double, opacity);
    QFETCH(int, shownSize);
    QFETCH(int, shownPercent);
    QFETCH(int, shownHardness);

    BrushSettings settings;
    settings.radius = radius;
    settings.opacity = opacity;
    settings.flow = opacity;
    settings.hardness = opacity;
    panel().setBrushSettings(settings);
    QCOMPARE(panel().findChild<QSpinBox *>("BrushSize")->value(), shownSize);
    QCOMPARE(panel().findChild<QSpinBox *>("BrushOpacity")->value(), shownPercent);
    QCOMPARE(panel().findChild<QSpinBox *>("BrushFlow")->value(), shownPercent);
    QCOMPARE(panel().findChild<QSpinBox *>("BrushHardness")->value(), shownHardness);

    // The next user change sends what the page shows.
    QSignalSpy spy(&panel(), &ToolOptionsPanel::brushSettingsChanged);
    // A check box is used because it leaves the numbers alone; the signal then shows what the
    // panel reads back from the other controls.
    clickCheckBox(panel().findChild<QCheckBox *>("BrushPressureOpacity"));
    QCOMPARE(spy.count(), 1);
    const auto emitted = spy.at(0).at(0).value<BrushSettings>();
    // The value that was passed in is not remembered: a radius of 12.9 shown as 12 is sent as
    // 12.0, and infinity as 512.0.
    QCOMPARE(emitted.radius, double(shownSize));
    QCOMPARE(emitted.opacity, shownPercent / 100.0);
}

// The current-layer option is fixed on: the panel overrules a false from outside, locks the check
// box and sends true.
void TestToolOptionsPanel::eraserAlwaysErasesTheCurrentLayer()
{
    EraserSettings settings;
    settings.radius = 30.7;
    settings.opacity = 0.57;
    settings.spacing = 0.4;
    settings.pressureControlsRadius = false;
    settings.eraseAlphaOnly = false;
    // The opposite of what the page must show, so the check below cannot pass by simply echoing
    // the input.
    settings.eraseCurrentLayer = false;
    panel().setEraserSettings(settings);

    QCheckBox *current = checkBox(panel(), EraserPage, "Erase current layer");
    QVERIFY(current->isChecked());
    QVERIFY(!current->isEnabled());
    QCOMPARE(
        current->toolTip(), "Quellora erases only the active layer so lower layers are preserved.");
    // Same conversions as on the brush page: 30.7 is cut to 30, while 0.57 is rounded to 57
    // percent.
    QCOMPARE(field<QSpinBox>(panel(), EraserPage, "Size")->value(), 30);
    QCOMPARE(field<QSpinBox>(panel(), EraserPage, "Opacity")->value(), 57);

    // Brings the eraser page to the front, so the clicks land on visible widgets.
    panel().setActiveTool(ToolType::Eraser);
    QSignalSpy spy(&panel(), &ToolOptionsPanel::eraserSettingsChanged);
    // The box is disabled, so the click must neither toggle it nor send settings.
    clickCheckBox(current);
    QCOMPARE(spy.count(), 0);
    QVERIFY(current->isChecked());

    // A working control on the same page then triggers the signal whose contents are examined. The
    // option was loaded as false, so the click turns it on.
    clickCheckBox(checkBox(panel(), EraserPage, "Erase alpha only"));
    QCOMPARE(spy.count(), 1);
    const auto emitted = spy.at(0).at(0).value<EraserSettings>();
    // True although false was loaded: the forced value goes out to listeners and is not just
    // displayed.
    QVERIFY(emitted.eraseCurrentLayer);
    QVERIFY(emitted.eraseAlphaOnly);
    QCOMPARE(emitted.radius, 30.0);
    QCOMPARE(emitted.opacity, 0.57);
    // Not on the page: kept as given.
    QCOMPARE(emitted.spacing, 0.4);
    QCOMPARE(emitted.pressureControlsRadius, false);
}

// The test loads tolerance 40, contiguous off, all layers on and opacity 0.58; each row changes
// one of them. For opacity, 58 percent steps down to 57 and is sent as 0.57.
void TestToolOptionsPanel::fillUserChangesEmitCompleteSettings_data()
{
    QTest::addColumn<QString>("label");
    QTest::addColumn<Input>("input");
    QTest::addColumn<int>("tolerance");
    QTest::addColumn<bool>("contiguous");
    QTest::addColumn<bool>("sampleAllLayers");
    QTest::addColumn<double>("opacity");

    QTest::newRow("tolerance") << "Tolerance" << Input::KeyUp << 41 << false << true << 0.58;
    QTest::newRow("contiguous") << "Contiguous" << Input::Click << 40 << true << true << 0.58;
    QTest::newRow("all layers") << "Sample all layers" << Input::Click << 40 << false << false
                                << 0.58;
    QTest::newRow("opacity") << "Opacity" << Input::KeyDown << 40 << false << true << 0.57;
}

void TestToolOptionsPanel::fillUserChangesEmitCompleteSettings()
{
    QFETCH(QString, label);
    QFETCH(Input, input);
    QFETCH(int, tolerance);
    QFETCH(bool, contiguous);
    QFETCH(bool, sampleAllLayers);
    QFETCH(double, opacity);

    FillSettings settings;
    settings.tolerance = 40;
    settings.contiguous = false;
    settings.sampleAllLayers = true;
    settings.opacity = 0.58;
    panel().setFillSettings(settings);
    panel().setActiveTool(ToolType::Fill);

    // The label alone does not tell the kind of control. For the check box rows this lookup gives
    // null, and the check box lookup below takes over.
    QWidget *control = field<QSpinBox>(panel(), FillPage, label);
    if (!control)
        control = checkBox(panel(), FillPage, label);
    QVERIFY(control);
    QSignalSpy spy(&panel(), &ToolOptionsPanel::fillSettingsChanged);
    drive(control, input);
    QCOMPARE(spy.count(), 1);
    const auto emitted = spy.at(0).at(0).value<FillSettings>();
    QCOMPARE(emitted.tolerance, tolerance);
    QCOMPARE(emitted.contiguous, contiguous);
    QCOMPARE(emitted.sampleAllLayers, sampleAllLayers);
    QCOMPARE(emitted.opacity, opacity);
}

// The box is repaired as a pair: if one side is unusable, both go back to 480 by 220, even when
// the other side was fine. The limit is 32 and counts as valid.
void TestToolOptionsPanel::textSetterRepairsBoxAndSize_data()
{
    QTest::addColumn<QFont>("font");
    QTest::addColumn<double>("boxWidth");
    QTest::addColumn<double>("boxHeight");
    QTest::addColumn<int>("pointSize");
    QTest::addColumn<int>("shownWidth");
    QTest::addColumn<int>("shownHeight");

    QTest::newRow("narrow box") << fontWithPointSize(14) << 20.0 << 300.0 << 14 << 480 << 220;
    // Just below the limit: 31.9 must not be rounded up to 32 and accepted.
    QTest::newRow("flat box") << fontWithPointSize(14) << 300.0 << 31.9 << 14 << 480 << 220;
    QTest::newRow("smallest box") << fontWithPointSize(14) << 32.0 << 32.0 << 14 << 32 << 32;
    // Valid sides lose their fraction, so 600.9 shows as 600 and 400.5 as 400.
    QTest::newRow("box truncates") << fontWithPointSize(14) << 600.9 << 400.5 << 14 << 600 << 400;
    // A font sized in pixels reports a point size of -1, which is no usable value, so the default
    // of 32 is shown.
    QTest::newRow("pixel-sized font") << fontWithPixelSize() << 600.0 << 400.0 << 32 << 600 << 400;
    // NaN counts as an unusable side and brings back the default pair, not the minimum of 32.
    QTest::newRow("nan box") << fontWithPointSize(14) << std::nan("") << 300.0 << 14 << 480 << 220;
}

void TestToolOptionsPanel::textSetterRepairsBoxAndSize()
{
    QFETCH(QFont, font);
    QFETCH(double, boxWidth);
    QFETCH(double, boxHeight);
    QFETCH(int, pointSize);
    QFETCH(int, shownWidth);
    QFETCH(int, shownHeight);

    TextSettings settings;
    settings.font = font;
    // The text page has no colour control, so this value can only return in the signal if the
    // panel stored it.
    settings.color = QColor(1, 2, 3);
    settings.boxWidth = boxWidth;
    settings.boxHeight = boxHeight;
    QSignalSpy spy(&panel(), &ToolOptionsPanel::textSettingsChanged);
    panel().setTextSettings(settings);
    QCOMPARE(spy.count(), 0);
    QCOMPARE(field<QSpinBox>(panel(), TextPage, "Size")->value(), pointSize);
    QCOMPARE(field<QSpinBox>(panel(), TextPage, "Box Width")->value(), shownWidth);
    QCOMPARE(field<QSpinBox>(panel(), TextPage, "Box Height")->value(), shownHeight);

    panel().setActiveTool(ToolType::Text);
    // One step on the size makes the panel send the repaired box as well, so listeners get what is
    // shown and not the raw input.
    QTest::keyClick(field<QSpinBox>(panel(), TextPage, "Size"), Qt::Key_Up);
    QCOMPARE(spy.count(), 1);
    const auto emitted = spy.at(0).at(0).value<TextSettings>();
    // In the pixel-sized row the step goes from 32 to 33, and the font that is sent now has a real
    // point size.
    QCOMPARE(emitted.font.pointSize(), pointSize + 1);
    QCOMPARE(emitted.font.family(), font.family());
    QCOMPARE(emitted.boxWidth, double(shownWidth));
    QCOMPARE(emitted.boxHeight, double(shownHeight));
    QCOMPARE(emitted.color, QColor(1, 2, 3));
}

// The signal carries mode, feather and anti-aliasing, in that order. The steps build on each
// other, so the later lists also show that earlier changes are kept: feather stays at 1 in all
// three.
void TestToolOptionsPanel::selectionModeChoiceEmitsThePage()
{
    panel().setActiveTool(ToolType::Selection);
    QSignalSpy spy(&panel(), &ToolOptionsPanel::selectionSettingsChanged);
    QTest::keyClick(field<QSpinBox>(panel(), SelectionPage, "Feather"), Qt::Key_Up);
    QCOMPARE(spy.count(), 1);
    QCOMPARE(spy.at(0), QVariantList({ "Replace", 1, true }));

    clickCheckBox(checkBox(panel(), SelectionPage, "Anti-aliasing"));
    QCOMPARE(spy.count(), 2);
    QCOMPARE(spy.at(1), QVariantList({ "Replace", 1, false }));

    QVERIFY(chooseComboText(field<QComboBox>(panel(), SelectionPage, "Mode"), "Subtract"));
    QCOMPARE(spy.count(), 3);
    QCOMPARE(spy.at(2), QVariantList({ "Subtract", 1, false }));
}

// The width and height of 33 and 44 come from the selection that the test sets first. Rows without
// a usable selection expect them to remain.
void TestToolOptionsPanel::transformFollowsSelectionBounds_data()
{
    QTest::addColumn<QRect>("selection");
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");

    QTest::newRow("null keeps values") << QRect() << false << 33 << 44;
    // From 50 to 10 the width is 10 - 50 + 1 = -39. Such a rectangle is not null, only invalid, so
    // a check with isNull() alone would accept it.
    QTest::newRow("inverted keeps values")
        << QRect(QPoint(50, 50), QPoint(10, 10)) << false << 33 << 44;
    // QRect corners are inclusive: 129 - 10 + 1 = 120 wide and 89 - 10 + 1 = 80 high.
    QTest::newRow("10,10 to 129,89") << QRect(QPoint(10, 10), QPoint(129, 89)) << true << 120 << 80;
    QTest::newRow("one pixel") << QRect(5, 5, 1, 1) << true << 1 << 1;
    // Each side is limited separately: 10000 is held at 8192 while the height stays at 20, without
    // keeping the proportions.
    QTest::newRow("wider than the range") << QRect(0, 0, 10000, 20) << true << 8192 << 20;
}

void TestToolOptionsPanel::transformFollowsSelectionBounds()
{
    QFETCH(QRect, selection);
    QFETCH(bool, enabled);
    QFETCH(int, width);
    QFETCH(int, height);

    panel().setActiveTool(ToolType::Transform);
    auto *rotation = field<QDoubleSpinBox>(panel(), TransformPage, "Rotation");
    auto *widthBox = field<QSpinBox>(panel(), TransformPage, "Width");
    auto *heightBox = field<QSpinBox>(panel(), TransformPage, "Height");
    auto *scale = field<QSpinBox>(panel(), TransformPage, "Scale");
    QPushButton *apply = buttonWithText(panel(), "Apply Transform");
    QVERIFY(apply);

    // Values a user left from an earlier selection.
    panel().setSelectionBounds(QRect(0, 0, 33, 44));
    // Works only because the selection above enabled the page; disabled controls ignore keys.
    // Rotation goes from 0 to 5 and scale from 100 to 99.
    QTest::keyClick(rotation, Qt::Key_Up);
    QTest::keyClick(scale, Qt::Key_Down);
    // Confirms that the key arrived; otherwise the later check for a reset to 0 would prove
    // nothing.
    QCOMPARE(rotation->value(), 5.0);

    panel().setSelectionBounds(selection);
    // The element type is spelled out because the pointers have different classes and the list
    // could not deduce a common one.
    for (QWidget *control :
        std::initializer_list<QWidget *> { rotation, widthBox, heightBox, scale, apply })
        QCOMPARE(control->isEnabled(), enabled);
    QCOMPARE(widthBox->value(), width);
    QCOMPARE(heightBox->value(), height);
    // A new valid selection starts a new transform, with no rotation and 100 percent. Losing the
    // selection only disables the controls and leaves their values.
    QCOMPARE(rotation->value(), enabled ? 0.0 : 5.0);
    QCOMPARE(scale->value(), enabled ? 100 : 99);
}

// The transform page is the exception among the pages: editing a value sends nothing, and the
// button sends all four together.
void TestToolOptionsPanel::transformAppliesOnlyOnTheButton()
{
    panel().setActiveTool(ToolType::Transform);
    // Gives a starting point of 120 by 80, no rotation and 100 percent.
    panel().setSelectionBounds(QRect(QPoint(10, 10), QPoint(129, 89)));
    QSignalSpy spy(&panel(), &ToolOptionsPanel::selectionTransformRequested);
    QTest::keyClick(field<QDoubleSpinBox>(panel(), TransformPage, "Rotation"), Qt::Key_Down);
    QTest::keyClick(field<QSpinBox>(panel(), TransformPage, "Width"), Qt::Key_Up);
    QTest::keyClick(field<QSpinBox>(panel(), TransformPage, "Scale"), Qt::Key_Up);
    QCOMPARE(spy.count(), 0);

    QTest::mouseClick(buttonWithText(panel(), "Apply Transform"), Qt::LeftButton);
    QCOMPARE(spy.count(), 1);
    // In the order rotation, width, height, scale. The height was not touched and keeps the 80
    // from the selection, so changing the width does not drag it along.
    QCOMPARE(spy.at(0), QVariantList({ -5.0, 121, 80, 101 }));

    // Without a selection the button is off and a click does nothing.
    panel().setSelectionBounds(QRect());
    QTest::mouseClick(buttonWithText(panel(), "Apply Transform"), Qt::LeftButton);
    QCOMPARE(spy.count(), 1);
}

// Either change sends both values: the stroke goes from 2 to 3 with fill still off, then the fill
// is turned on with the stroke still at 3.
void TestToolOptionsPanel::shapeChangesEmitWidthAndFill()
{
    panel().setActiveTool(ToolType::Shape);
    QSignalSpy spy(&panel(), &ToolOptionsPanel::shapeSettingsChanged);
    QTest::keyClick(field<QSpinBox>(panel(), ShapePage, "Stroke Width"), Qt::Key_Up);
    clickCheckBox(checkBox(panel(), ShapePage, "Fill enabled"));
    QCOMPARE(spy.count(), 2);
    QCOMPARE(spy.at(0), QVariantList({ 3, false }));
    QCOMPARE(spy.at(1), QVariantList({ 3, true }));
}

// For types 0 to 10 the page index equals the tool's number, so the two orders have to stay in
// step. The column is an int so that values outside the enum can be tried.
void TestToolOptionsPanel::activeToolShowsItsPage_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("expectedPage");
    QTest::addColumn<QString>("text");

    // An empty text marks a page that is a form; the other pages are a single label with a hint.
    const QString form;
    QTest::newRow("brush") << 0 << 0 << form;
    QTest::newRow("eraser") << 1 << 1 << form;
    QTest::newRow("fill") << 2 << 2 << form;
    QTest::newRow("colour picker") << 3 << 3 << "Color picker uses the canvas click position.";
    QTest::newRow("move") << 4 << 4 << "Drag the canvas to move the active layer pixels.";
    QTest::newRow("selection") << 5 << 5 << form;
    QTest::newRow("transform") << 6 << 6 << form;
    QTest::newRow("shape") << 7 << 7 << form;
    QTest::newRow("text") << 8 << 8 << form;
    QTest::newRow("hand") << 9 << 9 << "Pan the canvas with the middle or right mouse button.";
    QTest::newRow("zoom") << 10 << 10 << "Use the View menu or top toolbar to change zoom.";
    // 7 is the shape page, which the test selects before it tries the row's type.
    QTest::newRow("past the last keeps the page") << 11 << 7 << form;
    QTest::newRow("negative keeps the page") << -1 << 7 << form;
}

void TestToolOptionsPanel::activeToolShowsItsPage()
{
    QFETCH(int, type);
    QFETCH(int, expectedPage);
    QFETCH(QString, text);

    // Starts away from page 0, so the brush row needs a real switch and the out-of-range rows have
    // a page to keep.
    panel().setActiveTool(ToolType::Shape);
    panel().setActiveTool(static_cast<ToolType>(type));
    auto *stack = panel().findChild<QStackedWidget *>();
    QCOMPARE(stack->currentIndex(), expectedPage);
    // On the hint pages the label is the page itself, not a child of it. For a form the cast gives
    // null, which has to agree with the empty text.
    auto *label = qobject_cast<QLabel *>(stack->currentWidget());
    QCOMPARE(label != nullptr, !text.isEmpty());
    if (label) {
        QCOMPARE(label->text(), text);
        QVERIFY(label->wordWrap());
    }
}

// The dock's panel starts from the canvas settings and drives the canvas from then on.
void TestToolOptionsPanel::mainWindowPanelDrivesTheCanvas()
{
    QUELLORA_REQUIRE_CANVAS_DISPLAY();
    // This test builds the window itself instead of using windowWithTool(), because it looks at
    // the start-up state before a tool has been chosen.
    m_panel.reset();
    QTemporaryDir settingsDir;
    QVERIFY(useTemporarySettings(settingsDir));
    std::unique_ptr<MainWindow> window = makeShownWindow();
    QVERIFY(window);
    OpenGLCanvasWidget *canvas = window->canvas();
    ToolOptionsPanel *dockPanel = window->toolOptionsPanel();
    QVERIFY(dockPanel);
    QCOMPARE(window->findChild<QDockWidget *>("ToolOptionsDock")->widget(), dockPanel);
    auto *size = dockPanel->findChild<QSpinBox *>("BrushSize");
    // Compared with the canvas and not with a number: the two must agree whatever the start value
    // is.
    QCOMPARE(size->value(), int(canvas->brushSettings().radius));

    QTest::keyClick(size, Qt::Key_Up);
    // One step up from the default of 12.
    QCOMPARE(canvas->brushSettings().radius, 13.0);

    auto *stack = dockPanel->findChild<QStackedWidget *>();
    window->toolManager()->setActiveTool(ToolType::Eraser);
    // The tool manager was told, not the panel, so the window has to pass the change on. The page
    // index is the number of the tool type.
    QCOMPARE(stack->currentIndex(), int(ToolType::Eraser));
    QTest::keyClick(field<QSpinBox>(*dockPanel, EraserPage, "Size"), Qt::Key_Down);
    // One step down from the default of 24.
    QCOMPARE(canvas->eraserSettings().radius, 23.0);

    window->toolManager()->setActiveTool(ToolType::Transform);
    canvas->newDocument(QSize(200, 150));
    // Goes in at the canvas and must come out on the panel: 30 by 40, with the controls enabled.
    canvas->setSelectionRect(QRect(10, 20, 30, 40));
    QVERIFY(field<QSpinBox>(*dockPanel, TransformPage, "Width")->isEnabled());
    QCOMPARE(field<QSpinBox>(*dockPanel, TransformPage, "Width")->value(), 30);
    QCOMPARE(field<QSpinBox>(*dockPanel, TransformPage, "Height")->value(), 40);
    QTest::keyClick(field<QSpinBox>(*dockPanel, TransformPage, "Width"), Qt::Key_Up);
    QTest::mouseClick(buttonWithText(*dockPanel, "Apply Transform"), Qt::LeftButton);
    // The width was raised to 31 before applying. Only growth is asked for, so the test does not
    // depend on how the canvas rounds the new bounds.
    QVERIFY(canvas->selectionRect().width() > 30);
    // One entry after creating a document, selecting and transforming, so the whole transform can
    // be undone in a single step.
    QCOMPARE(canvas->commandManager()->undoHistory().size(), 1);
    // The transformed selection comes back to the panel.
    QCOMPARE(field<QSpinBox>(*dockPanel, TransformPage, "Width")->value(),
        canvas->selectionRect().width());
}

// Opacity and the contiguous switch of the dock's fill page show in the filled pixels.
void TestToolOptionsPanel::windowFillOptionsReachTheCanvas()
{
    QUELLORA_REQUIRE_CANVAS_DISPLAY();
    QTemporaryDir settingsDir;
    std::unique_ptr<MainWindow> window = windowWithTool(settingsDir, ToolType::Fill);
    QVERIFY(window);
    OpenGLCanvasWidget *canvas = window->canvas();
    ToolOptionsPanel &dockPanel = *window->toolOptionsPanel();
    // A wall down the middle of the empty layer.
    QImage wall = canvas->document().activeLayer()->image;
    // QImage shares its data until written to, so the first setPixel() detaches this copy and the
    // canvas keeps its own image. Column 60 splits the 120-pixel-wide document into two halves.
    for (int y = 0; y < wall.height(); ++y)
        wall.setPixel(60, y, qRgb(0, 0, 0));
    // The wall goes in through a snapshot and not by painting, so the history check below can
    // expect the fill as its only entry.
    DocumentState state = canvas->document().snapshot();
    state.layers[state.activeLayerIndex].image = wall;
    canvas->restoreDocument(state);

    QSpinBox *opacity = field<QSpinBox>(dockPanel, FillPage, "Opacity");
    QVERIFY(opacity);
    opacity->setValue(50);
    QCheckBox *contiguous = checkBox(dockPanel, FillPage, "Contiguous");
    QVERIFY(contiguous && contiguous->isChecked());
    // Contiguous is on by default, so a single click is what turns it off.
    clickCheckBox(contiguous);
    QVERIFY(!contiguous->isChecked());

    sendCanvasMouse(
        canvas, QEvent::MouseButtonPress, QPointF(10, 10), Qt::LeftButton, Qt::LeftButton);
    sendCanvasMouse(
        canvas, QEvent::MouseButtonRelease, QPointF(10, 10), Qt::LeftButton, Qt::NoButton);
    QCOMPARE(canvas->commandManager()->undoHistory(), QStringList { "Fill" });
    // Half of 255 is 127.5, which is expected to round up to 128.
    QCOMPARE(activeAlpha(*canvas, 10, 10), 128);
    // Not contiguous: the far side of the wall matched too.
    QCOMPARE(activeAlpha(*canvas, 100, 10), 128);
    QCOMPARE(activeAlpha(*canvas, 60, 10), 255);
}

// The text page's size and box are what the canvas offers when text is inserted.
void TestToolOptionsPanel::windowTextOptionsReachTheCanvas()
{
    QUELLORA_REQUIRE_CANVAS_DISPLAY();
    QTemporaryDir settingsDir;
    std::unique_ptr<MainWindow> window = windowWithTool(settingsDir, ToolType::Text);
    QVERIFY(window);
    OpenGLCanvasWidget *canvas = window->canvas();
    QSpinBox *size = field<QSpinBox>(*window->toolOptionsPanel(), TextPage, "Size");
    QSpinBox *boxWidth = field<QSpinBox>(*window->toolOptionsPanel(), TextPage, "Box Width");
    QVERIFY(size && boxWidth);
    // Read from the canvas, so the test expects one step more than the start value, whatever that
    // is.
    const int before = canvas->textSettings().font.pointSize();
    QTest::keyClick(size, Qt::Key_Up);
    boxWidth->setValue(300);
    QCOMPARE(canvas->textSettings().font.pointSize(), before + 1);
    QCOMPARE(canvas->textSettings().boxWidth, 300.0);

    // A double click on the canvas opens the text dialog with those settings.
    TextSettings offered;
    // Copies the settings while the dialog is still alive, then rejects it so that no text is
    // inserted. The variable it writes to is declared before the handler and outlives it.
    ModalHandler dialog("TextSettingsDialog", [&offered](QWidget *modal) {
        offered = static_cast<TextSettingsDialog *>(modal)->settings();
        static_cast<QDialog *>(modal)->reject();
    });
    // Press, release, then double click is the order in which Qt reports a real double click, so
    // the canvas meets the same sequence here.
    sendCanvasMouse(
        canvas, QEvent::MouseButtonPress, QPointF(20, 20), Qt::LeftButton, Qt::LeftButton);
    sendCanvasMouse(
        canvas, QEvent::MouseButtonRelease, QPointF(20, 20), Qt::LeftButton, Qt::NoButton);
    sendCanvasMouse(
        canvas, QEvent::MouseButtonDblClick, QPointF(20, 20), Qt::LeftButton, Qt::LeftButton);
    QVERIFY(dialog.handled());
    QCOMPARE(offered.font.pointSize(), before + 1);
    QCOMPARE(offered.boxWidth, 300.0);
    // The dialog was cancelled, so the document must not have gained anything to undo.
    QVERIFY(canvas->commandManager()->undoHistory().isEmpty());
}

// The dock's selection mode decides how a second drag combines with the first.
void TestToolOptionsPanel::windowSelectionModeReachesTheCanvas()
{
    QUELLORA_REQUIRE_CANVAS_DISPLAY();
    QTemporaryDir settingsDir;
    std::unique_ptr<MainWindow> window = windowWithTool(settingsDir, ToolType::Selection);
    QVERIFY(window);
    OpenGLCanvasWidget *canvas = window->canvas();
    // Set before the first drag as well: adding to an empty selection must simply give that
    // rectangle.
    QVERIFY(chooseComboText(field<QComboBox>(*window->toolOptionsPanel(), SelectionPage, "Mode"),
        QStringLiteral("Add")));
    paintLine(canvas, QPointF(10, 10), QPointF(30, 30));
    const QRect first = canvas->selectionRect();
    QVERIFY(first.contains(QPoint(20, 20)));
    // Lies well apart from the first rectangle, so a selection that contains both can only come
    // from combining them.
    paintLine(canvas, QPointF(60, 40), QPointF(80, 70));
    // Added, not replaced: the first rectangle is still inside the selection.
    QVERIFY(canvas->selectionRect().contains(first));
    // The middle of the second drag; without this check, a canvas that ignored the second drag
    // would pass.
    QVERIFY(canvas->selectionRect().contains(QPoint(70, 55)));
}

// Fill enabled and the stroke width of the shape page show in the drawn rectangle.
void TestToolOptionsPanel::windowShapeOptionsReachTheCanvas()
{
    QUELLORA_REQUIRE_CANVAS_DISPLAY();
    QTemporaryDir settingsDir;
    std::unique_ptr<MainWindow> window = windowWithTool(settingsDir, ToolType::Shape);
    QVERIFY(window);
    OpenGLCanvasWidget *canvas = window->canvas();
    ToolOptionsPanel &dockPanel = *window->toolOptionsPanel();
    QSpinBox *width = field<QSpinBox>(dockPanel, ShapePage, "Stroke Width");
    QCheckBox *fill = checkBox(dockPanel, ShapePage, "Fill enabled");
    QVERIFY(width && fill && !fill->isChecked());

    // First with the defaults, stroke 2 and no fill. The point 30,30 is the middle of the
    // rectangle and must stay empty.
    paintLine(canvas, QPointF(10, 10), QPointF(50, 50));
    QCOMPARE(activeAlpha(*canvas, 30, 30), 0);
    // Four pixels in from the left edge at 10, where a stroke of 2 does not reach. Kept for the
    // comparison at the end.
    const int thinEdge = activeAlpha(*canvas, 14, 30);
    // Takes the first rectangle away, so the second one is drawn on the same empty layer and the
    // pixels below belong to it alone.
    canvas->commandManager()->undo();

    clickCheckBox(fill);
    // Wide enough for the outline to cover x = 14.
    width->setValue(12);
    paintLine(canvas, QPointF(10, 10), QPointF(50, 50));
    QCOMPARE(activeAlpha(*canvas, 30, 30), 255);
    // QColor::rgb() leaves out the real alpha, so only the hue is compared here; the line above
    // has already asked for full opacity.
    QCOMPARE(canvas->document().activeLayer()->image.pixelColor(30, 30).rgb(),
        canvas->backgroundColor().rgb());
    // The wide outline reaches further in from the edge than the thin one.
    QCOMPARE(thinEdge, 0);
    // This point lies inside the filled area too, so finding the foreground colour shows that the
    // outline is on top of the fill.
    QCOMPARE(canvas->document().activeLayer()->image.pixelColor(14, 30).rgb(),
        canvas->foregroundColor().rgb());
}

QTEST_MAIN(TestToolOptionsPanel)
#include "tst_tooloptionspanel.moc"
