/*
 * Drives the whole main window with pointer moves, clicks and keys, then reads back the document,
 * the undo history, the active tool and the focus. init() opens a window with a fresh four-layer
 * document and an empty history, so tests can compare the history with exact lists, and cleanup()
 * drops that window. Keys go to the native window handle, not to a chosen widget, so the
 * application decides who receives them, and that decision is what the tests measure. Three of the
 * tests take their rows from a _data() slot of the same name.
 */
#include "MainWindowTestSupport.h"
#include "commands/LayerManager.h"
#include "tools/ToolManager.h"
#include "ui/ToolOptionsPanel.h"

#include <QCheckBox>
#include <QColorDialog>
#include <QCursor>
#include <QScrollArea>
#include <QSpinBox>
#include <QWindow>

namespace {

Layer fixtureLayer(const QString &name, const QColor &fill)
{
    return CanvasDocument::makeLayer(QSize(120, 90), name, fill);
}

// Four layers, so each repeated merge or delete still finds one to take.
DocumentState fourLayers()
{
    // Layers run from bottom to top. The active one is index 3, the top, so Merge has a layer
    // below it to merge into.
    DocumentState state;
    state.size = QSize(120, 90);
    state.layers = { fixtureLayer("Background", Qt::white), fixtureLayer("Ink", Qt::transparent),
        fixtureLayer("Sketch", Qt::transparent), fixtureLayer("Notes", Qt::transparent) };
    state.activeLayerIndex = 3;
    return state;
}

} // namespace

// The keys of a painter's hands while the docks are in use: a clicked button or check box
// must never be pressed again by Space or Return, and the document's keys act on the
// document while the pointer is over the canvas, whatever dock field has the focus.
class TestDockKeys final : public MainWindowSuite
{
    Q_OBJECT

private:
    QWindow *windowHandle() const { return m_window->windowHandle(); }
    // A command that has been undone drops out of this list, which the Ctrl+Z rows rely on.
    QStringList history() const { return canvas()->commandManager()->undoHistory(); }

    // Matches the tool tip exactly and returns nullptr when no button has it, so callers must
    // check the result.
    QPushButton *layerButton(const QString &tip) const
    {
        auto *panel = child<QWidget>(*m_window, "LayersPanel");
        for (QPushButton *candidate : panel->findChildren<QPushButton *>()) {
            if (candidate->toolTip() == tip)
                return candidate;
        }
        return nullptr;
    }

    // The real pointer, so the window sees where the artist's hand is.
    bool movePointerTo(QWidget *widget, QPoint local = QPoint(-1, -1))
    {
        // A negative x stands for the widget's centre, whatever y holds.
        if (local.x() < 0)
            local = widget->rect().center();
        const QPoint global = widget->mapToGlobal(local);
        QCursor::setPos(global);
        // The platform may move the pointer a little later, so this waits up to two seconds for
        // the exact position. False means the pointer never got there, and callers must not go on,
        // since key routing depends on it.
        return QTest::qWaitFor([global] { return QCursor::pos() == global; }, 2000);
    }

    void load(const DocumentState &state)
    {
        canvas()->restoreDocument(state);
        QVERIFY(history().isEmpty());
    }

    // Leaves exactly one entry in the history, which gives a later Ctrl+Z something to undo on the
    // canvas.
    void paintStroke()
    {
        paintLine(canvas(), QPointF(10, 10), QPointF(60, 40));
        QCOMPARE(history(), QStringList { "Brush Stroke" });
    }

    QSpinBox *brushSize() const { return child<QSpinBox>(*m_window, "BrushSize"); }

    // Clicks into a spin box's text and types `text` there, as a user does.
    void typeInto(QSpinBox *box, const QString &text)
    {
        // The pointer must leave the canvas before any typing, because over the canvas the keys
        // would go to the document instead of the field.
        QVERIFY(movePointerTo(box));
        QTest::mouseClick(box->findChild<QLineEdit *>(), Qt::LeftButton);
        // The inner line edit hands its focus on to the spin box, so it is the box that is
        // checked.
        QTRY_VERIFY(box->hasFocus());
        // Selecting the old text makes the typing replace it: "40" typed over 12 gives 40, not a
        // mix of both.
        box->findChild<QLineEdit *>()->selectAll();
        for (const QChar c : text)
            QTest::keyClick(windowHandle(), c.toLatin1());
    }

private slots:
    // Runs once, before any window is opened. If it fails, Qt Test runs none of the tests in this
    // class.
    void initTestCase() { QVERIFY(redirectSettings()); }

    void init()
    {
        QVERIFY(showWindow());
        if (!m_window)
            return;
        load(fourLayers());
        // Tests start with the focus outside the docks, so a field has it only after a test clicks
        // there.
        canvas()->setFocus(Qt::OtherFocusReason);
    }

    void cleanup() { m_window.reset(); }

    void clickedControlsIgnoreSpaceAndReturn_data()
    {
        QTest::addColumn<QString>("control");
        QTest::addColumn<int>("key");
        const QStringList controls { "+", "-", "Merge", "Foreground", "check box" };
        // Five controls with two keys each give ten rows. The names are also what the test uses to
        // choose the dock and the button, so both places must agree.
        for (const QString &control : controls) {
            QTest::newRow(qPrintable(control + " Space")) << control << int(Qt::Key_Space);
            QTest::newRow(qPrintable(control + " Return")) << control << int(Qt::Key_Return);
        }
    }

    void clickedControlsIgnoreSpaceAndReturn()
    {
        QUELLORA_REQUIRE_CANVAS_DISPLAY();
        QFETCH(QString, control);
        QFETCH(int, key);
        QAbstractButton *button = nullptr;
        int colourDialogs = 0;
        // Every colour dialog the swatch opens is counted and cancelled.
        QTimer dialogs;
        // A modal dialog can hold the click in its own event loop. The timer still ticks there, so
        // it can close the dialog and let the test go on.
        dialogs.setInterval(20);
        connect(&dialogs, &QTimer::timeout, this, [&colourDialogs] {
            if (auto *dialog = qobject_cast<QColorDialog *>(QApplication::activeModalWidget())) {
                ++colourDialogs;
                dialog->reject();
            }
        });
        dialogs.start();
        if (control == "Foreground") {
            raiseDock("ColorDock");
            button = buttonWithText(*child<QWidget>(*m_window, "ColorPanel"), "Foreground");
        } else if (control == "check box") {
            raiseDock("ToolOptionsDock");
            button = child<QCheckBox>(*m_window, "BrushPressureSize");
        } else {
            raiseDock("LayersDock");
            const QString tip = control == "+"
                ? "Add layer"
                : (control == "-" ? "Delete active layer" : "Merge active layer down");
            button = layerButton(tip);
        }
        QVERIFY(button);
        // Scrolls every enclosing scroll area, since a click at a point that is clipped away would
        // not be one a user could make.
        for (QWidget *up = button->parentWidget(); up; up = up->parentWidget()) {
            if (auto *scroll = qobject_cast<QScrollArea *>(up))
                scroll->ensureWidgetVisible(button);
        }
        QTRY_VERIFY(!button->visibleRegion().isEmpty());
        const bool checkedBefore = button->isChecked();
        // A check box takes clicks on its box and text only, not on the rest of its row.
        const QPoint at
            = control == "check box" ? QPoint(8, button->height() / 2) : button->rect().center();
        QVERIFY(movePointerTo(button, at));
        QTest::mouseClick(button, Qt::LeftButton, Qt::NoModifier, at);
        if (control == "Foreground")
            QTRY_COMPARE(colourDialogs, 1);
        // The state after the click is the baseline for the key. For "+" the click turns four
        // layers into five with one history entry; a Return that pressed it again would give six
        // layers and two entries. The cancelled colour dialog and the check box add no entry.
        const int layersAfterClick = int(canvas()->document().layers().size());
        const QStringList historyAfterClick = history();
        QCOMPARE(
            historyAfterClick.size(), control == "Foreground" || control == "check box" ? 0 : 1);
        QCOMPARE(button->isChecked(), control == "check box" ? !checkedBefore : checkedBefore);

        QTest::keyClick(windowHandle(), Qt::Key(key));
        // Something that must not happen cannot be waited for, so this leaves time for a late
        // second press to show up.
        QTest::qWait(100);

        QCOMPARE(int(canvas()->document().layers().size()), layersAfterClick);
        QCOMPARE(history(), historyAfterClick);
        QCOMPARE(colourDialogs, control == "Foreground" ? 1 : 0);
        QCOMPARE(button->isChecked(), control == "check box" ? !checkedBefore : checkedBefore);
        // The button is still reachable by Tab, as before.
        QVERIFY(button->focusPolicy() & Qt::TabFocus);
    }

    void documentKeysOverTheCanvasReachTheDocument_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("key");
        QTest::addColumn<bool>("overCanvas");
        // Four combinations of field and key, each with the pointer over the canvas and over the
        // dock. The test treats a field other than "Size" as the colour spin box, and a key other
        // than "Ctrl+Z" as a single letter.
        for (const bool over : { true, false }) {
            const QString where = over ? " over the canvas" : " over the dock";
            QTest::newRow(qPrintable("Size Ctrl+Z" + where)) << "Size"
                                                             << "40"
                                                             << "Ctrl+Z" << over;
            QTest::newRow(qPrintable("Size E" + where)) << "Size"
                                                        << "40"
                                                        << "E" << over;
            QTest::newRow(qPrintable("R Ctrl+Z" + where)) << "R"
                                                          << "200"
                                                          << "Ctrl+Z" << over;
            QTest::newRow(qPrintable("R F" + where)) << "R"
                                                     << "200"
                                                     << "F" << over;
        }
    }

    void documentKeysOverTheCanvasReachTheDocument()
    {
        QUELLORA_REQUIRE_CANVAS_DISPLAY();
        QFETCH(QString, field);
        QFETCH(QString, typed);
        QFETCH(QString, key);
        QFETCH(bool, overCanvas);
        paintStroke();
        QSpinBox *box = nullptr;
        if (field == "Size") {
            raiseDock("ToolOptionsDock");
            box = brushSize();
        } else {
            raiseDock("ColorDock");
            // The first spin box of the panel is the red channel, as the check of the foreground's
            // red below shows.
            box = child<QWidget>(*m_window, "ColorPanel")->findChildren<QSpinBox *>().at(0);
        }
        typeInto(box, typed);
        // typeInto() left the pointer on the box, so only now does the row's pointer position take
        // effect. The cast gives both branches of the conditional one common type.
        QVERIFY(movePointerTo(overCanvas ? static_cast<QWidget *>(canvas()) : box));

        if (key == "Ctrl+Z")
            QTest::keyClick(windowHandle(), Qt::Key_Z, Qt::ControlModifier);
        else
            QTest::keyClick(windowHandle(), key.at(0).toLatin1());

        // Over the canvas the typed value is kept before the key acts; over the dock Ctrl+Z is
        // the field's own and takes back the typing.
        const bool fieldUndo = !overCanvas && key == "Ctrl+Z";
        // 12 and 28 are what the fields held before the typing. Ctrl+Z over the dock turns a typed
        // 40 back into 12, or 200 into 28; in the other rows the typed number stays.
        QTRY_COMPARE(box->value(), fieldUndo ? (field == "Size" ? 12 : 28) : typed.toInt());
        if (fieldUndo)
            ;
        else if (field == "Size")
            QCOMPARE(canvas()->brushSettings().radius, 40.0);
        else
            QCOMPARE(canvas()->foregroundColor().red(), 200);
        // Over the dock a letter must not switch tools, and Ctrl+Z never does, so the brush stays
        // active. Only E or F over the canvas changes it.
        const ToolType expectedTool = !overCanvas || key == "Ctrl+Z"
            ? ToolType::Brush
            : (key == "E" ? ToolType::Eraser : ToolType::Fill);
        QCOMPARE(m_window->toolManager()->activeToolType(), expectedTool);
        // The size or colour change adds no entry of its own, so one Ctrl+Z over the canvas takes
        // back the stroke and leaves it ready to redo.
        QCOMPARE(history(),
            overCanvas && key == "Ctrl+Z" ? QStringList() : QStringList { "Brush Stroke" });
        QCOMPARE(canvas()->commandManager()->canRedo(), overCanvas && key == "Ctrl+Z");
        if (overCanvas)
            QVERIFY(canvas()->hasFocus());
        else
            QVERIFY(box->hasFocus());
    }

    void returnAndEscapeGiveTheCanvasTheKeys_data()
    {
        QTest::addColumn<int>("key");
        // Qt has separate codes for the main Return key and the keypad's Enter, so each needs its
        // own row.
        QTest::newRow("Return") << int(Qt::Key_Return);
        QTest::newRow("Enter") << int(Qt::Key_Enter);
        QTest::newRow("Escape") << int(Qt::Key_Escape);
    }

    void returnAndEscapeGiveTheCanvasTheKeys()
    {
        QUELLORA_REQUIRE_CANVAS_DISPLAY();
        QFETCH(int, key);
        raiseDock("ToolOptionsDock");
        typeInto(brushSize(), "33");
        QTest::keyClick(windowHandle(), Qt::Key(key));
        QTRY_VERIFY(canvas()->hasFocus());
        // Escape keeps the typed 33 just as Return does; it does not bring the old size back.
        QCOMPARE(canvas()->brushSettings().radius, 33.0);
        // With the pointer still over the dock, the next letter is the document's again.
        QTest::keyClick(windowHandle(), 'e');
        QCOMPARE(m_window->toolManager()->activeToolType(), ToolType::Eraser);
    }

    // The keys a painter adds work from a dock field too while the pointer is on the canvas.
    void painterKeysOverTheCanvasLeaveTheField()
    {
        QUELLORA_REQUIRE_CANVAS_DISPLAY();
        raiseDock("ToolOptionsDock");
        typeInto(brushSize(), "20");
        QVERIFY(movePointerTo(canvas()));
        QTest::keyClick(windowHandle(), ']');
        // The step starts from the typed 20 and gives 22, so the field's value must reach the
        // brush before the key acts. The field then follows the brush.
        QCOMPARE(canvas()->brushSettings().radius, 22.0);
        QCOMPARE(brushSize()->value(), 22);
        QVERIFY(canvas()->hasFocus());

        typeInto(brushSize(), "30");
        QVERIFY(movePointerTo(canvas()));
        // The position of the page's corner before the drag, against which the pan is measured.
        const QPointF origin = canvas()->canvasToWidget(QPointF(0, 0));
        QTest::keyPress(windowHandle(), Qt::Key_Space);
        // Taken before the drag, because the view moves under the pointer: the same canvas point
        // would map to another widget position later. The moves below are therefore given in
        // widget coordinates.
        const QPointF from = canvas()->canvasToWidget(QPointF(60, 45));
        sendCanvasMouse(
            canvas(), QEvent::MouseButtonPress, QPointF(60, 45), Qt::LeftButton, Qt::LeftButton);
        drivers::sendMouse(
            canvas(), QEvent::MouseMove, from + QPointF(12, 9), Qt::NoButton, Qt::LeftButton);
        drivers::sendMouse(canvas(), QEvent::MouseButtonRelease, from + QPointF(12, 9),
            Qt::LeftButton, Qt::NoButton);
        QTest::keyRelease(windowHandle(), Qt::Key_Space);
        // The view shifts by exactly the drag, 12 across and 9 down. The empty history shows that
        // the held Space made the drag a pan and not a stroke.
        QCOMPARE(canvas()->canvasToWidget(QPointF(0, 0)), origin + QPointF(12, 9));
        QVERIFY(history().isEmpty());
        QCOMPARE(canvas()->brushSettings().radius, 30.0);
        // The Space went to the canvas, not into the field's text.
        QCOMPARE(brushSize()->text(), QStringLiteral("30"));
    }
};

QTEST_MAIN(TestDockKeys)
#include "tst_dockkeys.moc"
