#include "InteractionEndsTable.h"
#include "MainWindowTestSupport.h"
#include "commands/LayerManager.h"

#include <QSlider>

namespace {

using namespace interactionends;

enum class Ending {
    ToolKey,
    Undo,
    DocumentAction,
    CloseDocument,
    FocusLoss,
    Dialog,
    OtherWindow,
    ToolKeyDabUndo
};

Seen seen(const OpenGLCanvasWidget &canvas)
{
    return seenOf(canvas.document(), canvas.selectionRect(), canvas.selectionOutline(),
        const_cast<OpenGLCanvasWidget &>(canvas).commandManager()->undoHistory());
}

QKeySequence toolKey(Interaction interaction)
{
    switch (interaction) {
    case Interaction::Stroke:
        return QKeySequence(Qt::Key_B);
    case Interaction::SelectionDrag:
        return QKeySequence(Qt::Key_M);
    case Interaction::SelectionTransform:
    case Interaction::TransformRect:
        return QKeySequence(Qt::CTRL | Qt::Key_T);
    case Interaction::Shape:
        return QKeySequence(Qt::Key_U);
    case Interaction::LayerMove:
        return QKeySequence(Qt::Key_V);
    }
    return {};
}

} // namespace

Q_DECLARE_METATYPE(Ending)

// Whatever happens in the middle of a drag ends it cleanly: the document is either as it was
// at the press with nothing new in the history, or finished with exactly one new command whose
// undo gives the press state back; and nothing left behind reacts to the pointer afterwards.
class TestInteractionEnds final : public MainWindowSuite
{
    Q_OBJECT

private:
    void key(const QKeySequence &sequence)
    {
        QTest::keySequence(m_window.get(), sequence);
        QCoreApplication::processEvents();
    }

    void hoverEverywhere()
    {
        for (const QPointF &p : { QPointF(5, 5), QPointF(60, 60), QPointF(100, 75),
                 QPointF(180, 140), QPointF(70, 45) })
            sendCanvasMouse(canvas(), QEvent::MouseMove, p, Qt::NoButton, Qt::NoButton);
    }

    // The fixture: two filled rectangles drawn with the Shape tool, so that undo has
    // something to take back, and a selection around the first.
    void drawFixture()
    {
        canvas()->setShapeSettings(4, true);
        canvas()->setBackgroundColor(QColor(220, 20, 20));
        key(QKeySequence(Qt::Key_U));
        paintLine(canvas(), QPointF(40, 40), QPointF(80, 80));
        paintLine(canvas(), QPointF(120, 60), QPointF(140, 80));
        QCOMPARE(canvas()->commandManager()->undoHistory(), QStringList({ "Shape", "Shape" }));
        canvas()->setSelectionRect(pixels(40, 40, 79, 79));
    }

    void end(Ending ending, Interaction interaction, const QPointF &at)
    {
        switch (ending) {
        case Ending::ToolKey:
        case Ending::ToolKeyDabUndo:
            key(interaction == Interaction::Stroke ? QKeySequence(Qt::Key_E)
                                                   : QKeySequence(Qt::Key_B));
            break;
        case Ending::Undo:
            key(QKeySequence(Qt::CTRL | Qt::Key_Z));
            break;
        case Ending::DocumentAction:
            actions().addLayerAction->trigger();
            break;
        case Ending::CloseDocument: {
            MessageBoxScript boxes({ QMessageBox::Cancel });
            actions().closeAction->trigger();
            QCOMPARE(boxes.count(), 1);
            QVERIFY(canvas()->hasDocument());
            break;
        }
        case Ending::FocusLoss: {
            auto *slider = child<QWidget>(*m_window, "LayersPanel")->findChild<QSlider *>();
            slider->setFocus(Qt::TabFocusReason);
            QTRY_VERIFY(!canvas()->hasFocus());
            break;
        }
        case Ending::Dialog: {
            MessageBoxScript boxes({ QMessageBox::Ok });
            actions().preferencesAction->trigger();
            QCOMPARE(boxes.count(), 1);
            break;
        }
        case Ending::OtherWindow: {
            QWidget other;
            other.resize(200, 100);
            other.show();
            QVERIFY(activate(&other));
            QVERIFY(!m_window->isActiveWindow());
            break;
        }
        }
        // Ended by what happened, not by the release that comes later.
        QVERIFY(!canvas()->interactionInProgress());
        QVERIFY(activate(m_window.get()));
        // The button comes up in the end, wherever the window's focus went.
        endDrag(canvas(), at);
        canvas()->setFocus(Qt::OtherFocusReason);
        if (ending == Ending::ToolKeyDabUndo) {
            // Another tool edits in between, where a Transform preview would have put the
            // pixels, the first tool comes back and only hovers, and the edit in between is
            // undone: nothing of the cut-short drag may come back with it.
            key(QKeySequence(Qt::Key_B));
            paintLine(canvas(), QPointF(100, 95), QPointF(104, 97));
            key(toolKey(interaction));
            hoverEverywhere();
            key(QKeySequence(Qt::CTRL | Qt::Key_Z));
        }
    }

private slots:
    void initTestCase() { QVERIFY(redirectSettings()); }

    void init()
    {
        QUELLORA_REQUIRE_CANVAS_DISPLAY();
        QVERIFY(showWindow());
        canvas()->newDocument(QSize(200, 150));
        drawFixture();
    }

    void cleanup() { m_window.reset(); }

    void endedMidDrag_data()
    {
        addEndedMidDragRows<Ending>({
            { Ending::ToolKey, "tool key" },
            { Ending::Undo, "ctrl+z" },
            { Ending::DocumentAction, "add layer" },
            { Ending::CloseDocument, "close cancelled" },
            { Ending::FocusLoss, "focus loss" },
            { Ending::Dialog, "preferences box" },
            { Ending::OtherWindow, "another window activated" },
            { Ending::ToolKeyDabUndo, "tool key, dab, hover, ctrl+z" },
        });
    }

    void endedMidDrag()
    {
        QFETCH(Interaction, interaction);
        QFETCH(Ending, ending);
        key(toolKey(interaction));
        const Seen press = seen(*canvas());

        const auto drag = dragOf(interaction);
        beginDrag(canvas(), drag.first, drag.second);
        QVERIFY(canvas()->interactionInProgress());
        end(ending, interaction, drag.second);
        if (QTest::currentTestFailed())
            return;
        QVERIFY(!canvas()->interactionInProgress());

        Seen after = seen(*canvas());
        const QString recorded = recordedBy(interaction);
        if (ending == Ending::DocumentAction) {
            QCOMPARE(after.history.value(after.history.size() - 1), QStringLiteral("Add Layer"));
            canvas()->commandManager()->undo();
            after = seen(*canvas());
        }
        if (ending == Ending::Undo && recorded.isEmpty()) {
            // With nothing recorded, the undo took back the step before the press.
            QCOMPARE(after.history, press.history.mid(0, press.history.size() - 1));
            actions().redoAction->trigger();
            after = seen(*canvas());
        }
        QStringList expectedHistory = press.history;
        if (!recorded.isEmpty() && ending != Ending::Undo)
            expectedHistory << recorded;
        QCOMPARE(after.history, expectedHistory);
        QCOMPARE(sameDocument(after, press), expectedHistory == press.history);

        // Nothing left of the drag reacts to the pointer, whichever tool is chosen.
        for (const QKeySequence &tool :
            { QKeySequence(Qt::Key_B), QKeySequence(Qt::Key_E), QKeySequence(Qt::Key_F),
                QKeySequence(Qt::Key_I), QKeySequence(Qt::Key_V), QKeySequence(Qt::Key_M),
                QKeySequence(Qt::CTRL | Qt::Key_T), QKeySequence(Qt::Key_U),
                QKeySequence(Qt::Key_T), QKeySequence(Qt::Key_Z), QKeySequence(Qt::Key_H) }) {
            key(tool);
            hoverEverywhere();
        }
        const Seen hovered = seen(*canvas());
        QVERIFY(sameDocument(hovered, after));
        QCOMPARE(hovered.history, after.history);

        if (expectedHistory != press.history) {
            canvas()->commandManager()->undo();
            QVERIFY(sameDocument(seen(*canvas()), press));
        }
    }
};

QTEST_MAIN(TestInteractionEnds)
#include "tst_interactionends.moc"
