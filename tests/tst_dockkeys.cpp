#include "MainWindowTestSupport.h"
#include "commands/LayerManager.h"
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
    QStringList history() const { return canvas()->commandManager()->undoHistory(); }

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
        if (local.x() < 0)
            local = widget->rect().center();
        const QPoint global = widget->mapToGlobal(local);
        QCursor::setPos(global);
        return QTest::qWaitFor([global] { return QCursor::pos() == global; }, 2000);
    }

    void load(const DocumentState &state)
    {
        canvas()->restoreDocument(state);
        QVERIFY(history().isEmpty());
    }

    void paintStroke()
    {
        paintLine(canvas(), QPointF(10, 10), QPointF(60, 40));
        QCOMPARE(history(), QStringList { "Brush Stroke" });
    }

    QSpinBox *brushSize() const { return child<QSpinBox>(*m_window, "BrushSize"); }

    // Clicks into a spin box's text and types `text` there, as a user does.
    void typeInto(QSpinBox *box, const QString &text)
    {
        QVERIFY(movePointerTo(box));
        QTest::mouseClick(box->findChild<QLineEdit *>(), Qt::LeftButton);
        QTRY_VERIFY(box->hasFocus());
        box->findChild<QLineEdit *>()->selectAll();
        for (const QChar c : text)
            QTest::keyClick(windowHandle(), c.toLatin1());
    }

private slots:
    void initTestCase() { QVERIFY(redirectSettings()); }

    void init()
    {
        QVERIFY(showWindow());
        if (!m_window)
            return;
        load(fourLayers());
        canvas()->setFocus(Qt::OtherFocusReason);
    }

    void cleanup() { m_window.reset(); }

    void clickedControlsIgnoreSpaceAndReturn_data()
    {
        QTest::addColumn<QString>("control");
        QTest::addColumn<int>("key");
        const QStringList controls { "+", "-", "Merge", "Foreground", "check box" };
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
        const int layersAfterClick = int(canvas()->document().layers().size());
        const QStringList historyAfterClick = history();
        QCOMPARE(
            historyAfterClick.size(), control == "Foreground" || control == "check box" ? 0 : 1);
        QCOMPARE(button->isChecked(), control == "check box" ? !checkedBefore : checkedBefore);

        QTest::keyClick(windowHandle(), Qt::Key(key));
        QTest::qWait(100);

        QCOMPARE(int(canvas()->document().layers().size()), layersAfterClick);
        QCOMPARE(history(), historyAfterClick);
        QCOMPARE(colourDialogs, control == "Foreground" ? 1 : 0);
        QCOMPARE(button->isChecked(), control == "check box" ? !checkedBefore : checkedBefore);
        // The button is still reachable by Tab, as before.
        QVERIFY(button->focusPolicy() & Qt::TabFocus);
    }
};

QTEST_MAIN(TestDockKeys)
#include "tst_dockkeys.moc"
