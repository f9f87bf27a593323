/*
 * Checks that a brush size edit reports the complete brush settings, and that pointer events
 * handed to that control while positioned over the canvas end up as paint on the canvas. The
 * routing checks run one after another on a single RoutingFixture, so window state and paint
 * accumulate. For that reason each of them takes its own copy of the layer first, and those that
 * count undo entries compare with a count taken at their start. The modal dialog check expects the
 * opposite of the others: no paint at all.
 */
#include "selfcheck/FunctionalChecks.h"
#include "selfcheck/SelfCheckReport.h"
#include "selfcheck/WidgetDriving.h"

#include "canvas/OpenGLCanvasWidget.h"
#include "commands/CommandManager.h"
#include "session/EditingSession.h"
#include "ui/MainWindow.h"
#include "ui/ToolOptionsPanel.h"

#include <QApplication>
#include <QDialog>
#include <QSpinBox>

#include <cmath>

// The tool options panel and the main window's rerouting of pointer input to the canvas.

using selfcheck::fail;
using selfcheck::MouseDriver;
using selfcheck::TabletDriver;

namespace {

// Compares with an absolute tolerance, because a fraction such as 0.82 may come back from a
// control with its last bits changed.
bool near(double a, double b)
{
    return std::abs(a - b) < 1e-9;
}

// The radius is left to the caller, which expects it to change. A field added to BrushSettings
// goes unchecked until it is compared here too. The colour comparison includes alpha.
bool sameExceptRadius(const BrushSettings &a, const BrushSettings &b)
{
    return near(a.opacity, b.opacity) && near(a.flow, b.flow) && near(a.hardness, b.hardness)
        && near(a.spacing, b.spacing) && a.color == b.color
        && a.pressureControlsRadius == b.pressureControlsRadius
        && a.pressureControlsOpacity == b.pressureControlsOpacity;
}

// The position is in global coordinates, so callers map canvas points first. Pending events are
// processed before returning, so that queued reactions have run when the layer is compared.
void sendTouch(QWidget *receiver, QEvent::Type type, const QPointF &global)
{
    drivers::sendTouch(receiver, type, global);
    QCoreApplication::processEvents();
}

// A shown main window with a small document fitted into the canvas, brush active.
struct RoutingFixture
{
    MainWindow window;
    // Both pointers are borrowed from the window and stay null until open() sets them; the helpers
    // below may be used only after it returned true.
    OpenGLCanvasWidget *canvas = nullptr;
    QSpinBox *brushSize = nullptr;

    bool open()
    {
        canvas = window.canvas();
        // A document before the first event turn keeps the start-up hub closed.
        NewDocumentSettings settings;
        settings.size = QSize(400, 300);
        window.session().newDocument(settings);
        window.resize(1280, 820);
        window.show();
        if (!selfcheck::waitUntilExposed(&window))
            return false;
        // A widget receives keyboard focus only in an active window, and several checks start by
        // focusing the brush size control.
        window.activateWindow();
        selfcheck::settle(50);
        // Fitted only once the window has its shown size. The checks paint up to 185 pixels
        // sideways and 100 pixels up or down from the canvas centre, and count on the document
        // lying there.
        canvas->fitCanvas();
        brushSize = window.findChild<QSpinBox *>(QStringLiteral("BrushSize"));
        return brushSize != nullptr;
    }

    // A deep copy, so later strokes cannot alter it and it does not keep the layer's pixels
    // shared. There must be an active layer, as the pointer is not tested.
    QImage layer() const { return window.session().document().activeImage()->copy(); }
    int historySize() const { return window.session().commandManager().undoHistory().size(); }
    QPointF canvasCentre() const { return QRectF(canvas->rect()).center(); }

    void focusBrushSize()
    {
        brushSize->setFocus(Qt::OtherFocusReason);
        QCoreApplication::processEvents();
    }
};

// The pen's positions are measured on the canvas, while the last argument of each send names the
// focused control as the receiver.
bool checkTabletThroughFocusedControl(RoutingFixture &f, QString *failure)
{
    f.focusBrushSize();
    const QImage before = f.layer();
    const int entries = f.historySize();
    TabletDriver pen(f.canvas);
    const QPointF centre = f.canvasCentre();
    pen.send(QEvent::TabletPress, centre, 0.8, f.brushSize);
    pen.send(QEvent::TabletMove, centre + QPointF(12, 6), 0.8, f.brushSize);
    // Looked at before the release: paint has to appear while the pen is still down. The undo
    // entry is counted only after the release.
    if (selfcheck::differingPixels(f.layer(), before) <= 0)
        return fail(failure,
            QStringLiteral("tablet input over the canvas was not routed away from focused tool "
                           "options"));
    pen.send(QEvent::TabletRelease, centre + QPointF(12, 6), 0.0, f.brushSize);
    if (f.historySize() != entries + 1)
        return fail(failure,
            QStringLiteral("tablet input routed from tool options did not finish a canvas stroke"));
    return true;
}

bool checkModalDialogBlocks(RoutingFixture &f, QString *failure)
{
    // Shown with show() rather than exec(), which would wait here for the dialog to close before
    // any pen event could be sent.
    QDialog dialog(&f.window);
    dialog.setModal(true);
    dialog.show();
    selfcheck::waitUntilExposed(&dialog);
    const QImage before = f.layer();
    TabletDriver pen(f.canvas);
    const QPointF centre = f.canvasCentre();
    pen.send(QEvent::TabletPress, centre, 0.8, f.brushSize);
    pen.send(QEvent::TabletMove, centre + QPointF(20, 10), 0.8, f.brushSize);
    pen.send(QEvent::TabletRelease, centre + QPointF(20, 10), 0.0, f.brushSize);
    // The verdict is kept until the dialog is closed, so both outcomes leave the window unblocked.
    const bool painted = selfcheck::differingPixels(f.layer(), before) != 0;
    dialog.close();
    // Lets the canvas's window for pen-synthesized mouse events close before mouse input.
    selfcheck::settle(90);
    if (painted)
        return fail(failure,
            QStringLiteral("modal dialog did not block redirected tablet input to the canvas"));
    return true;
}

bool checkMouseThroughFocusedControl(RoutingFixture &f, QString *failure)
{
    f.focusBrushSize();
    const QImage before = f.layer();
    MouseDriver mouse(f.canvas);
    // Away from the pen stroke at the centre, where painting the same colour again might change no
    // pixel.
    const QPointF start = f.canvasCentre() + QPointF(-160, 90);
    mouse.send(QEvent::MouseButtonPress, start, f.brushSize);
    mouse.send(QEvent::MouseMove, start + QPointF(30, 10), f.brushSize);
    mouse.send(QEvent::MouseButtonRelease, start + QPointF(30, 10), f.brushSize);
    if (selfcheck::differingPixels(f.layer(), before) <= 0)
        return fail(failure,
            QStringLiteral("mouse fallback input over the canvas was not routed away from focused "
                           "tool options"));
    return true;
}

// The canvas never sees a press of its own here: the first move over it has to begin the stroke,
// and the release has to close it as exactly one undo entry.
bool checkPressedPointerEntering(RoutingFixture &f, QString *failure)
{
    f.focusBrushSize();
    const QImage before = f.layer();
    const int entries = f.historySize();
    // Pressed on the control itself, left of its arrows, well outside the canvas.
    MouseDriver onControl(f.brushSize);
    onControl.send(QEvent::MouseButtonPress, QPointF(4, f.brushSize->height() / 2.0));
    MouseDriver mouse(f.canvas);
    const QPointF inside = f.canvasCentre() + QPointF(160, -90);
    mouse.send(QEvent::MouseMove, inside, f.brushSize);
    mouse.send(QEvent::MouseMove, inside + QPointF(25, 15), f.brushSize);
    mouse.send(QEvent::MouseButtonRelease, inside + QPointF(25, 15), f.brushSize);
    if (selfcheck::differingPixels(f.layer(), before) <= 0 || f.historySize() != entries + 1)
        return fail(failure,
            QStringLiteral("pressed pointer entering the canvas did not start a routed stroke"));
    return true;
}

bool checkTouchThroughControl(RoutingFixture &f, QString *failure)
{
    // The control takes touch, so the touch reaches the window's filter through it.
    f.brushSize->setAttribute(Qt::WA_AcceptTouchEvents);
    const QImage before = f.layer();
    const QPointF local = f.canvasCentre() + QPointF(140, 100);
    const QPointF global = f.canvas->mapToGlobal(local);
    // A tap without a move: touching and lifting at one point must already leave paint.
    sendTouch(f.brushSize, QEvent::TouchBegin, global);
    sendTouch(f.brushSize, QEvent::TouchEnd, global);
    if (selfcheck::differingPixels(f.layer(), before) <= 0)
        return fail(failure,
            QStringLiteral("touch fallback input over the canvas was not converted into a canvas "
                           "stroke; points=%1 local=%2,%3")
                .arg(1)
                .arg(local.x())
                .arg(local.y()));
    return true;
}

} // namespace

namespace selfcheck::functional {

// The panel is never shown; its signal runs the lambda directly, so the count and the received
// settings are current as soon as a setter returns.
bool checkToolOptionsBrushSize(QString *failure)
{
    ToolOptionsPanel panel;
    int emitted = 0;
    BrushSettings received;
    QObject::connect(&panel, &ToolOptionsPanel::brushSettingsChanged, &panel,
        [&emitted, &received](const BrushSettings &settings) {
            ++emitted;
            received = settings;
        });
    BrushSettings settings;
    // The four fractions all differ and the two pressure flags are opposite, so swapped fields
    // would be noticed; an alpha of 150 reveals a colour that came back opaque.
    settings.radius = 18.0;
    settings.opacity = 0.82;
    settings.flow = 0.73;
    settings.hardness = 0.42;
    settings.spacing = 0.35;
    settings.color = QColor(40, 90, 160, 150);
    settings.pressureControlsRadius = false;
    settings.pressureControlsOpacity = true;
    panel.setBrushSettings(settings);
    if (emitted != 0)
        return fail(
            failure, QStringLiteral("programmatic brush settings update emitted partial settings"));
    auto *size = panel.findChild<QSpinBox *>(QStringLiteral("BrushSize"));
    if (!size)
        return fail(
            failure, QStringLiteral("brush size control was not discoverable for regression test"));
    size->setValue(41);
    // The control's number is the radius itself, so 41 must arrive as 41.0 and not halved, in a
    // single signal.
    if (emitted != 1 || !near(received.radius, 41.0) || !sameExceptRadius(received, settings))
        return fail(failure,
            QStringLiteral("brush size change did not preserve opacity, flow, alpha, or pressure "
                           "settings"));
    return true;
}

bool checkPointerRerouting(QString *failure)
{
    RoutingFixture fixture;
    if (!fixture.open())
        return fail(failure,
            QStringLiteral("tablet focus regression test could not find canvas or brush size "
                           "control"));
    // Evaluation stops at the first failure, leaving its reason in `failure`. The touch check
    // comes last and leaves touch acceptance switched on for the control.
    return checkTabletThroughFocusedControl(fixture, failure)
        && checkModalDialogBlocks(fixture, failure)
        && checkMouseThroughFocusedControl(fixture, failure)
        && checkPressedPointerEntering(fixture, failure)
        && checkTouchThroughControl(fixture, failure);
}

} // namespace selfcheck::functional
