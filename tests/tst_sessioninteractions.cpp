/*
 * Drives an EditingSession with hand-made pointer events and compares snapshots of its document,
 * selection, undo history and modified flag from before and after. Each test starts on a fresh 200
 * by 150 document with two red rectangles, a selection around the first and a clean modified flag,
 * so a difference found later comes from the test's own steps. Events sent through the helpers
 * carry the tool in m_tool, which a test therefore sets before it presses. The data-driven tests
 * read their expectations from rows, where an empty string, an empty size or the point (-1, -1)
 * means that nothing of that kind should happen.
 */
#include "InteractionEndsTable.h"
#include "SessionTestSupport.h"
#include "commands/LayerManager.h"
#include "session/EditingSession.h"
#include "testing/PixelFixtures.h"
#include "tools/ToolCatalog.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <set>

namespace {

using namespace interactionends;

// Captures the state in one value, so a test can take it, act, and compare. It has to be called
// again after each action, because an earlier result does not follow the session.
Seen seen(EditingSession &session)
{
    return seenOf(session.document(), session.selection().rect(), session.selection().polygon(),
        session.commandManager().undoHistory());
}

// The ways a running drag is cut short in endedMidDrag. OtherToolDabUndo begins exactly like
// OtherTool and then adds an edit by another tool and an undo.
enum class Ending { OtherTool, Undo, Finished, NewDocument, OtherToolDabUndo };

} // namespace

// Lets Ending travel through a QVariant, which is how QTest carries a row's values to QFETCH. The
// macro specialises a Qt template, so it has to stand outside the unnamed namespace.
Q_DECLARE_METATYPE(Ending)

// The pointer interactions driven through the editing session alone, without a widget or a
// display: what each does from press to release, and every way one can be cut short.
class TestSessionInteractions final : public QObject
{
    Q_OBJECT

private:
    // The session is given a raw pointer to the view, so the view has to outlive it. Plain member
    // destruction would run in reverse order and take the view first, which is why cleanup()
    // resets both by hand.
    std::unique_ptr<EditingSession> m_session;
    std::unique_ptr<StandInView> m_viewHolder;
    // The tool that send() hands over with its events. Changing it tells the session nothing by
    // itself; the session learns of the switch with the next event sent.
    ToolType m_tool = ToolType::Brush;
    // Counts how often the session asked for text, so a test can tell a refusal before the
    // question from a cancelled answer.
    int m_textRequests = 0;
    QString m_textAnswer = QStringLiteral("Hi");

    EditingSession &session() { return *m_session; }
    StandInView &view() { return *m_viewHolder; }

    void send(InputEventKind kind, const QPointF &at, Qt::MouseButtons buttons,
        PointerKind device = PointerKind::Mouse, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        session().handleInput(pointer(kind, at, buttons, device, modifiers), m_tool);
    }
    void press(const QPointF &at, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        send(InputEventKind::Press, at, Qt::LeftButton, PointerKind::Mouse, modifiers);
    }
    void move(const QPointF &at) { send(InputEventKind::Move, at, Qt::LeftButton); }
    // Passes no button, since Qt reports the buttons still held after the event, and a released
    // left button is no longer among them.
    void release(const QPointF &at) { send(InputEventKind::Release, at, Qt::NoButton); }
    // Sends two moves, one at the midpoint and one at the end, so an interaction sees an
    // intermediate position as well: from (40, 40) to (80, 80) it passes (60, 60). With equal end
    // points it is a click with two moves on the spot.
    void drag(
        const QPointF &from, const QPointF &to, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        press(from, modifiers);
        move((from + to) / 2.0);
        move(to);
        release(to);
    }
    // Moves with no button held, to provoke a reaction from anything a finished interaction left
    // behind. The points fall inside and outside the fixture's first rectangle, and (180, 140)
    // lies beyond the edge of the smaller documents some tests open.
    void hoverEverywhere()
    {
        for (const QPointF &p : { QPointF(5, 5), QPointF(60, 60), QPointF(100, 75),
                 QPointF(180, 140), QPointF(70, 45) })
            send(InputEventKind::Move, p, Qt::NoButton);
    }

    // Two filled rectangles drawn with the Shape tool, so that undo has something to take
    // back, a selection around the first, and the document saved as it stands.
    void drawFixture()
    {
        session().setShapeSettings(4, true);
        // The rectangles are filled with the background colour, and gesture() expects this same
        // red when it picks at (60, 60), so the two values have to change together.
        session().setBackgroundColor(QColor(220, 20, 20));
        m_tool = ToolType::Shape;
        drag(QPointF(40, 40), QPointF(80, 80));
        drag(QPointF(120, 60), QPointF(140, 80));
        // Later tests count steps from here, and endedMidDrag needs at least one earlier step that
        // an undo can take back.
        QCOMPARE(session().commandManager().undoHistory(), QStringList({ "Shape", "Shape" }));
        // The numbers are the first and last pixel, both included, so this covers 40 by 40 pixels,
        // just as the drag from 40 to 80 did.
        session().setSelectionRect(pixels(40, 40, 79, 79));
        // Comes after the last change of the fixture, so that a modified flag seen later was
        // raised by the test and not by the set-up.
        session().commandManager().setClean();
        QVERIFY(!session().document().isModified());
    }

private slots:
    // QTest runs this before each test function and again for each data row, so no row inherits a
    // document, a tool setting or a locked layer from the one before.
    void init()
    {
        m_session = std::make_unique<EditingSession>();
        m_viewHolder = std::make_unique<StandInView>();
        // The view is attached before the document is created, because the check on starts below
        // expects it to have heard of exactly one new document.
        session().setView(m_viewHolder.get());
        m_textRequests = 0;
        m_textAnswer = QStringLiteral("Hi");
        session().setTextRequest([this](TextSettings *settings, QString *text) {
            ++m_textRequests;
            // This size comes back in the expected status "Inserted text at 20 pt", so the rows of
            // textTool depend on it.
            settings->font.setPointSize(20);
            *text = m_textAnswer;
            // The return value tells the session whether the text was confirmed; false stands for
            // a cancelled dialog.
            return !m_textAnswer.isEmpty();
        });
        NewDocumentSettings settings;
        settings.size = QSize(200, 150);
        session().newDocument(settings);
        QCOMPARE(view().starts, 1);
        drawFixture();
    }

    void cleanup()
    {
        // The session goes first, while the view it points to still exists.
        m_session.reset();
        m_viewHolder.reset();
    }

    // Checks that the interaction table and the tool table match one to one, so a tool added to
    // one and forgotten in the other fails here.
    void everyToolHasOneInteractionEntry()
    {
        std::set<ToolType> seenTools;
        for (const ToolInteraction &entry : toolInteractions()) {
            QVERIFY(entry.create);
            // insert() reports false in second when the type is already in the set, which catches
            // a tool listed twice.
            QVERIFY2(seenTools.insert(entry.type).second, qPrintable(toolTypeName(entry.type)));
        }
        for (const ToolEntry &tool : toolEntries()) {
            const ToolInteraction *entry = toolInteraction(tool.type);
            QVERIFY2(entry, tool.name);
            QCOMPARE(entry->type, tool.type);
        }
        // The loop above shows that no tool lacks an entry; with no duplicates, equal sizes then
        // show that no entry is left over without a tool.
        QCOMPARE(seenTools.size(), toolEntries().size());
        // One past the last tool must give null and not a neighbouring entry.
        QVERIFY(!toolInteraction(static_cast<ToolType>(kToolCount)));
    }

    // An empty step means the gesture records nothing and leaves the layers alone. The selection
    // column holds what is expected after the release, and changedPixel is a point of the active
    // layer that must differ, or (-1, -1) for no such check.
    void gesture_data()
    {
        QTest::addColumn<ToolType>("tool");
        QTest::addColumn<bool>("ctrl");
        QTest::addColumn<QPointF>("from");
        QTest::addColumn<QPointF>("to");
        QTest::addColumn<QString>("step");
        QTest::addColumn<QRect>("selection");
        QTest::addColumn<QPoint>("changedPixel");
        const QRect fixtureSelection = pixels(40, 40, 79, 79);
        const QPoint none(-1, -1);
        // The checked pixel (90, 110) lies on the stroke but outside the selection, so this row
        // also shows that a brush stroke is not confined to the selection.
        QTest::newRow("brush stroke")
            << ToolType::Brush << false << QPointF(30, 110) << QPointF(150, 110) << "Brush Stroke"
            << fixtureSelection << QPoint(90, 110);
        QTest::newRow("eraser stroke")
            << ToolType::Eraser << false << QPointF(50, 60) << QPointF(70, 60) << "Erase Stroke"
            << fixtureSelection << QPoint(60, 60);
        // Presses near the top left and checks a pixel near the bottom left, so the fill has to
        // spread through the connected background and not just colour the spot clicked.
        QTest::newRow("fill") << ToolType::Fill << false << QPointF(10, 10) << QPointF(10, 10)
                              << "Fill" << fixtureSelection << QPoint(5, 140);
        QTest::newRow("shape") << ToolType::Shape << false << QPointF(150, 100) << QPointF(190, 140)
                               << "Shape" << fixtureSelection << QPoint(170, 120);
        // The drag moves the layer by (30, 15). The first rectangle goes from 40 to 80 across to
        // 70 to 110, and from 40 to 80 down to 55 to 95, so (100, 60) turns from background to red
        // while the selection stays where it was.
        QTest::newRow("layer move") << ToolType::Move << false << QPointF(60, 60) << QPointF(90, 75)
                                    << "Move Layer Pixels" << fixtureSelection << QPoint(100, 60);
        // The press falls inside the selection, so its pixels move with it: an offset of (40, 35)
        // takes the corners (40, 40) and (79, 79) to (80, 75) and (119, 114).
        QTest::newRow("selection transform")
            << ToolType::Transform << false << QPointF(60, 60) << QPointF(100, 95)
            << "Transform Selection" << pixels(80, 75, 119, 114) << QPoint(110, 110);
        // The release point is an edge and not a pixel: ending at (110, 120) makes (109, 119) the
        // last pixel selected.
        QTest::newRow("selection drag")
            << ToolType::Selection << false << QPointF(10, 10) << QPointF(110, 120) << QString()
            << pixels(10, 10, 109, 119) << none;
        // With the same tool, a press outside the selection draws a new one and records no step,
        // unlike the row above that presses inside it.
        QTest::newRow("transform tool rectangle")
            << ToolType::Transform << false << QPointF(150, 20) << QPointF(190, 140) << QString()
            << pixels(150, 20, 189, 139) << none;
        // Starts on red and ends away from it, so a colour taken from the moves or the release
        // would show up as a wrong foreground.
        QTest::newRow("color picker") << ToolType::ColorPicker << false << QPointF(60, 60)
                                      << QPointF(150, 110) << QString() << fixtureSelection << none;
        QTest::newRow("ctrl pick with the brush")
            << ToolType::Brush << true << QPointF(60, 60) << QPointF(150, 110) << QString()
            << fixtureSelection << none;
        QTest::newRow("ctrl pick with fill")
            << ToolType::Fill << true << QPointF(60, 60) << QPointF(10, 10) << QString()
            << fixtureSelection << none;
        QTest::newRow("zoom") << ToolType::Zoom << false << QPointF(60, 60) << QPointF(150, 110)
                              << QString() << fixtureSelection << none;
        QTest::newRow("hand") << ToolType::Hand << false << QPointF(60, 60) << QPointF(150, 110)
                              << QString() << fixtureSelection << none;
    }

    // Press, move and release reach the document, the history, the modified flag and the
    // selection as the tool says; nothing is left running after the release.
    void gesture()
    {
        QFETCH(ToolType, tool);
        QFETCH(bool, ctrl);
        QFETCH(QPointF, from);
        QFETCH(QPointF, to);
        QFETCH(QString, step);
        QFETCH(QRect, selection);
        QFETCH(QPoint, changedPixel);
        // The fill row presses at (10, 10), outside the fixture's selection, so the selection is
        // dropped first. This has to precede the snapshot, or the undo at the end would be
        // compared with a state that still had it.
        if (tool == ToolType::Fill && !ctrl)
            session().clearSelection();
        const Seen before = seen(session());
        const QColor foreground = session().settings().foreground;
        QSignalSpy picked(&session(), &EditingSession::colorPicked);

        m_tool = tool;
        drag(from, to, ctrl ? Qt::ControlModifier : Qt::NoModifier);
        QVERIFY(!session().interactionInProgress());

        const Seen after = seen(session());
        QStringList expectedHistory = before.history;
        if (!step.isEmpty())
            expectedHistory << step;
        QCOMPARE(after.history, expectedHistory);
        // Works because the fixture was marked clean: the flag rises exactly when a step was
        // recorded.
        QCOMPARE(after.modified, !step.isEmpty());
        if (tool != ToolType::Fill || ctrl)
            QCOMPARE(after.selection, selection);
        // Ties pixels to history in both directions: a change without a step fails, and so does a
        // step that changed nothing.
        QCOMPARE(after.layers == before.layers, step.isEmpty());
        if (changedPixel != QPoint(-1, -1)) {
            const int active = after.activeLayer;
            QVERIFY(after.layers.at(active).pixel(changedPixel)
                != before.layers.at(active).pixel(changedPixel));
        }

        const bool picks = tool == ToolType::ColorPicker || ctrl;
        // One signal for the whole drag, although it also sends two moves and a release.
        QCOMPARE(picked.count(), picks ? 1 : 0);
        if (picks) {
            // The pick is the composite's colour under the press: the fixture's red fill.
            QCOMPARE(session().settings().foreground, QColor(220, 20, 20));
        } else {
            QCOMPARE(session().settings().foreground, foreground);
        }
        QCOMPARE(
            view().zoomFactors, tool == ToolType::Zoom ? QList<double>({ 1.2 }) : QList<double>());
        // Holds for the Hand row too: a left drag sent as tool input does not pan the view here.
        // Panning goes through startPan and handlePan, which panMovesTheViewOnly covers.
        QCOMPARE(view().panned, QPointF());

        if (!step.isEmpty()) {
            session().undo();
            QVERIFY(sameDocument(seen(session()), before));
        }
    }

    // The menu edits the session hands out end an open stroke first, so the stroke is a step
    // of its own, and work on the session's selection.
    void editsEndTheStrokeAndKeepToTheSelection()
    {
        const Seen before = seen(session());
        QCOMPARE(session().editArea(), pixels(40, 40, 79, 79));
        m_tool = ToolType::Brush;
        // The stroke runs from x 20 to 100 through a selection that spans 40 to 79, so there is
        // paint both inside and outside for the clear to treat differently.
        press(QPointF(20, 60));
        move(QPointF(60, 60));
        move(QPointF(100, 60));
        QVERIFY(session().interactionInProgress());

        const EditOutcome outcome = session().edits().clear(session().editArea());
        QVERIFY(!session().interactionInProgress());
        QCOMPARE(outcome.message, QStringLiteral("Selection cleared"));
        // The order matters: the stroke has to be recorded before the clear, or undoing the clear
        // would not leave the finished stroke in place.
        QCOMPARE(session().commandManager().undoHistory(),
            before.history + QStringList({ "Brush Stroke", "Clear" }));
        const QImage &layer = session().document().activeLayer()->image;
        QCOMPARE(qAlpha(layer.pixel(60, 60)), 0); // inside the selection
        QCOMPARE(qAlpha(layer.pixel(100, 60)), 255); // the stroke beyond it stays
        QVERIFY(session().document().isModified());

        // The release after the edit starts nothing and records nothing.
        release(QPointF(100, 60));
        QCOMPARE(session().commandManager().undoHistory().size(), before.history.size() + 2);
        // Takes back the clear alone, so the pixel inside the selection is opaque again.
        session().undo();
        QCOMPARE(qAlpha(session().document().activeLayer()->image.pixel(60, 60)), 255);

        session().clearSelection();
        // Without a selection the area is a null rectangle, and the same value is passed to
        // clear() below to show that the lock is what refuses it.
        QCOMPARE(session().editArea(), QRect());
        session().layerManager()->setActiveLayerLocked(true);
        // Read afresh, since the undo above has already shortened the history.
        const QStringList lockedHistory = session().commandManager().undoHistory();
        QCOMPARE(session().edits().clear(session().editArea()).message,
            QStringLiteral("Layer is locked"));
        QCOMPARE(session().commandManager().undoHistory(), lockedHistory);
        QCOMPARE(session().activeLayerRefusal(), QStringLiteral("Layer is locked"));
    }

    // The view's pan runs beside the tool's interaction and moves the view only.
    void panMovesTheViewOnly()
    {
        const Seen before = seen(session());
        session().startPan(pointer(InputEventKind::Press, QPointF(10, 10), Qt::RightButton));
        QVERIFY(session().panning());
        session().handlePan(pointer(InputEventKind::Move, QPointF(30, 25), Qt::RightButton));
        session().handlePan(pointer(InputEventKind::Move, QPointF(35, 20), Qt::RightButton));
        // The view receives the sum of the steps: (20, 15) from the first move and (5, -5) from
        // the second make (25, 10), the whole way from the press.
        QCOMPARE(view().panned, QPointF(25, 10));
        session().handlePan(pointer(InputEventKind::Release, QPointF(35, 20), Qt::NoButton));
        QVERIFY(!session().panning());

        // Cut short, it pans no further.
        session().startPan(pointer(InputEventKind::Press, QPointF(0, 0), Qt::MiddleButton));
        // Finishing the interaction ends a pan as well, so the move that follows has no pan to
        // continue and the total stays at (25, 10).
        session().finishInteraction();
        QVERIFY(!session().panning());
        session().handlePan(pointer(InputEventKind::Move, QPointF(50, 50), Qt::MiddleButton));
        QCOMPARE(view().panned, QPointF(25, 10));
        QVERIFY(sameDocument(seen(session()), before));
        QCOMPARE(seen(session()).history, before.history);
    }

    void textTool_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<bool>("locked");
        QTest::addColumn<QString>("taps"); // c: click, d: double click, t: pen tap, f: far tap
        QTest::addColumn<int>("requests");
        QTest::addColumn<QString>("status");
        QTest::newRow("single click hints") << "Hi" << false << "c" << 0
                                            << "Double-click the canvas to insert text with "
                                               "font, size, and color settings";
        QTest::newRow("double click inserts")
            << "Hi" << false << "cd" << 1 << "Inserted text at 20 pt";
        // One request and no insertion: the question was asked and declined, and the status stays
        // empty.
        QTest::newRow("double click cancelled") << "" << false << "d" << 1 << "";
        // No request at all, so the lock is checked before the user is asked to type something
        // that could not be inserted.
        QTest::newRow("locked layer refuses") << "Hi" << true << "cd" << 0 << "Layer is locked";
        QTest::newRow("pen tap hints")
            << "Hi" << false << "t" << 0
            << "Double-tap the canvas to insert text with font, size, and color settings";
        // Pen events here carry no repeated-click mark, so the session has to recognise the pair
        // of taps itself. The next row moves the second tap by (60, 60), which is too far to count
        // as a pair.
        QTest::newRow("pen double tap inserts")
            << "Hi" << false << "tt" << 1 << "Inserted text at 20 pt";
        QTest::newRow("pen taps far apart")
            << "Hi" << false << "tf" << 0
            << "Double-tap the canvas to insert text with font, size, and color settings";
    }

    // The Text tool asks for the text on the second press of a double click or on a pen's
    // double tap, and inserts it as one "Text" at the selection's corner.
    void textTool()
    {
        QFETCH(QString, answer);
        QFETCH(bool, locked);
        QFETCH(QString, taps);
        QFETCH(int, requests);
        QFETCH(QString, status);
        m_textAnswer = answer;
        if (locked)
            session().layerManager()->setActiveLayerLocked(true);
        const Seen before = seen(session());
        QSignalSpy messages(&session(), &EditingSession::statusMessage);
        m_tool = ToolType::Text;
        // Lies outside the selection, so finding the text at the selection's corner shows that the
        // corner decides the place and not the click.
        const QPointF at(120, 20);
        for (const QChar tap : taps) {
            TabletInputEvent event = pointer(InputEventKind::Press, at, Qt::LeftButton,
                tap == 't' || tap == 'f' ? PointerKind::Pen : PointerKind::Mouse);
            if (tap == 'f')
                event.position = event.canvasPosition = at + QPointF(60, 60);
            // The mark Qt would give the second press of a double click. Pen taps leave it false.
            event.repeatedClick = tap == 'd';
            session().routeToInteraction(event, ToolType::Text);
            session().routeToInteraction(
                pointer(InputEventKind::Release, event.position, Qt::NoButton), ToolType::Text);
        }
        QCOMPARE(m_textRequests, requests);
        QVERIFY(!session().interactionInProgress());
        const QString last = messages.isEmpty() ? QString() : messages.last().at(0).toString();
        QCOMPARE(last, status);
        const Seen after = seen(session());
        const bool inserted = status.startsWith(QStringLiteral("Inserted"));
        QCOMPARE(
            after.history, inserted ? before.history + QStringList { "Text" } : before.history);
        QCOMPARE(after.layers == before.layers, !inserted);
        // Compared with the earlier flag and not with false, since the locked row changes the
        // layer before the snapshot is taken.
        QCOMPARE(after.modified, before.modified || inserted);
        if (inserted) {
            // Placed at the selection's corner, and the selection is gone.
            QVERIFY(after.selection.isNull());
            const QImage &layer = after.layers.at(after.activeLayer);
            const QImage &was = before.layers.at(before.activeLayer);
            bool changedNearCorner = false;
            // Looks through 40 by 30 pixels from the corner (40, 40) and stops at the first
            // difference. It asks for some change and no particular glyph shape, so the test does
            // not depend on the font installed.
            for (int y = 40; y < 70 && !changedNearCorner; ++y)
                for (int x = 40; x < 80 && !changedNearCorner; ++x)
                    changedNearCorner = layer.pixel(x, y) != was.pixel(x, y);
            QVERIFY(changedNearCorner);
        }
    }

    void numericTransform_data()
    {
        QTest::addColumn<bool>("selected");
        QTest::addColumn<bool>("locked");
        QTest::addColumn<double>("degrees");
        QTest::addColumn<int>("scalePercent");
        QTest::addColumn<QSize>("size"); // the selection's size afterwards; empty when refused
        QTest::addColumn<QString>("status");
        QTest::newRow("resized") << true << false << 0.0 << 100 << QSize(80, 50)
                                 << "Selection transformed: 80 x 50, 0.0 deg";
        // The scale applies to the requested size of 80 by 50: 40 % gives 32 by 20.
        QTest::newRow("scaled to 40 %") << true << false << 0.0 << 40 << QSize(32, 20)
                                        << "Selection transformed: 32 x 20, 0.0 deg";
        // An angle that is not a number counts as 0 degrees, while the resize still goes ahead.
        QTest::newRow("not a number turns nothing")
            << true << false << qQNaN() << 100 << QSize(80, 50)
            << "Selection transformed: 80 x 50, 0.0 deg";
        QTest::newRow("no selection") << false << false << 30.0 << 100 << QSize()
                                      << "Create a selection before transforming it";
        QTest::newRow("locked layer")
            << true << true << 30.0 << 100 << QSize() << "Layer is locked";
    }

    // The transform by numbers is one "Transform Selection" whose undo gives the pixels and
    // the selection back; refused, it says why and changes nothing.
    void numericTransform()
    {
        QFETCH(bool, selected);
        QFETCH(bool, locked);
        QFETCH(double, degrees);
        QFETCH(int, scalePercent);
        QFETCH(QSize, size);
        QFETCH(QString, status);
        if (!selected)
            session().clearSelection();
        if (locked)
            session().layerManager()->setActiveLayerLocked(true);
        const Seen before = seen(session());
        QSignalSpy messages(&session(), &EditingSession::statusMessage);
        session().transformSelection(degrees, 80, 50, scalePercent);
        QVERIFY(!messages.isEmpty());
        QCOMPARE(messages.last().at(0).toString(), status);
        const Seen after = seen(session());
        // A default QSize is empty, which marks the refused rows; these end here, as there is no
        // step to undo.
        if (size.isEmpty()) {
            QVERIFY(sameDocument(after, before));
            QCOMPARE(after.history, before.history);
            return;
        }
        QCOMPARE(after.history, before.history + QStringList { "Transform Selection" });
        QCOMPARE(after.selection.size(), size);
        // Turned about the selection's centre.
        QCOMPARE(QRectF(after.selection).center(), QRectF(before.selection).center());
        QVERIFY(after.layers != before.layers);
        QVERIFY(after.modified);
        session().undo();
        QVERIFY(sameDocument(seen(session()), before));
    }

    void openingABadFileKeepsTheDocument_data()
    {
        QTest::addColumn<QByteArray>("bytes"); // empty: no file at all
        QTest::newRow("missing file") << QByteArray();
        QTest::newRow("not an image") << QByteArray("this is no picture");
        // The length is passed because the literal contains zero bytes; without it the array would
        // end at the first of them. The data breaks off before the image header's contents.
        QTest::newRow("cut-off PNG") << QByteArray("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16);
    }

    void openingABadFileKeepsTheDocument()
    {
        QFETCH(QByteArray, bytes);
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        const QString path = folder.filePath(QStringLiteral("picture.png"));
        if (!bytes.isEmpty())
            QVERIFY(drivers::writeFile(path, bytes));
        const Seen before = seen(session());
        // The view must not hear of a new document when opening fails, so its count is compared at
        // the end along with the document.
        const int starts = view().starts;
        QString error;
        QVERIFY(!session().openImage(path, &error));
        QVERIFY(!error.isEmpty());
        const Seen after = seen(session());
        QVERIFY(sameDocument(after, before));
        QCOMPARE(after.history, before.history);
        QCOMPARE(view().starts, starts);
    }

    void signalOrder_data()
    {
        QTest::addColumn<ToolType>("tool");
        QTest::addColumn<QPointF>("at");
        QTest::addColumn<QStringList>("heard");
        // The single documentChanged here comes without a recorded step, whereas fill and text
        // below hear it twice.
        QTest::newRow("colour pick")
            << ToolType::ColorPicker << QPointF(60, 60)
            << QStringList { "documentChanged", "colorPicked", "statusMessage" };
        QTest::newRow("fill") << ToolType::Fill << QPointF(100, 20)
                              << QStringList { "documentChanged", "documentChanged",
                                     "foregroundColorUsed", "statusMessage" };
        QTest::newRow("text") << ToolType::Text << QPointF(100, 20)
                              << QStringList { "colorPicked", "documentChanged", "documentChanged",
                                     "selectionChanged", "statusMessage" };
    }

    // The window hears a click's signals in this order, through the canvas that passes them on.
    // A recorded step is heard twice: the layers were reset, and the history changed.
    void signalOrder()
    {
        QFETCH(ToolType, tool);
        QFETCH(QPointF, at);
        QFETCH(QStringList, heard);
        // The selection is cleared before the connections are made, so its own signals do not
        // enter the list.
        if (tool == ToolType::Fill)
            session().clearSelection();
        QStringList order;
        EditingSession *s = &session();
        connect(s, &EditingSession::documentChanged, this, [&] { order << "documentChanged"; });
        connect(s, &EditingSession::colorPicked, this, [&] { order << "colorPicked"; });
        connect(s, &EditingSession::selectionChanged, this, [&] { order << "selectionChanged"; });
        connect(
            s, &EditingSession::foregroundColorUsed, this, [&] { order << "foregroundColorUsed"; });
        connect(s, &EditingSession::statusMessage, this, [&] { order << "statusMessage"; });
        TabletInputEvent event = pointer(InputEventKind::Press, at, Qt::LeftButton);
        // The Text tool inserts on a repeated press, so this one event is enough and no release is
        // sent.
        event.repeatedClick = tool == ToolType::Text;
        session().handleInput(event, tool);
        // The handlers hold a reference to the local list, so they are cut before it goes out of
        // scope. This comes ahead of the comparison because a failing QCOMPARE returns at once and
        // would skip it.
        disconnect(s, nullptr, this, nullptr);
        QCOMPARE(order, heard);
    }

    // A file opened while the Text tool waits for its answer takes the document away from
    // under the click that asked; the click still ends cleanly, in the document now open.
    void documentReplacedWhileAskingForText()
    {
        // Replaces the answer set in init() with one that swaps the document in the middle of the
        // press, so the session returns from the question to a different document than the one it
        // asked for.
        session().setTextRequest([this](TextSettings *, QString *text) {
            ++m_textRequests;
            DocumentState opened = drivers::documentOf(QSize(90, 60), 1).snapshot();
            session().restoreDocument(opened);
            *text = QStringLiteral("Hi");
            return true;
        });
        // The point (20, 20) lies within both the old 200 by 150 document and the new 90 by 60
        // one.
        TabletInputEvent event = pointer(InputEventKind::Press, QPointF(20, 20), Qt::LeftButton);
        event.repeatedClick = true;
        session().routeToInteraction(event, ToolType::Text);
        QCOMPARE(m_textRequests, 1);
        QVERIFY(!session().interactionInProgress());
        QCOMPARE(session().document().size(), QSize(90, 60));
        // The fixture's two "Shape" steps are gone with the old document, so the inserted text is
        // the sole entry.
        QCOMPARE(session().commandManager().undoHistory(), QStringList { "Text" });
        hoverEverywhere();
        QCOMPARE(session().commandManager().undoHistory(), QStringList { "Text" });
    }

    void toolsNeedADocument()
    {
        // A second session, without document, view or text request: the press has to be turned
        // down with a message before any of these is needed.
        EditingSession empty;
        QSignalSpy messages(&empty, &EditingSession::statusMessage);
        empty.handleInput(
            pointer(InputEventKind::Press, QPointF(5, 5), Qt::LeftButton), ToolType::Brush);
        QCOMPARE(messages.count(), 1);
        QCOMPARE(messages.at(0).at(0).toString(),
            QStringLiteral("Create or open a document before using tools"));
        QVERIFY(!empty.interactionInProgress());
        QVERIFY(empty.commandManager().undoHistory().isEmpty());
    }

    void endedMidDrag_data()
    {
        addEndedMidDragRows<Ending>({
            { Ending::OtherTool, "another tool" },
            { Ending::Undo, "undo" },
            { Ending::Finished, "finish" },
            { Ending::NewDocument, "new document" },
            { Ending::OtherToolDabUndo, "another tool, dab, hover, undo" },
        });
    }

    // Whatever happens in the middle of a drag ends it cleanly: the document is either as it
    // was at the press with nothing new in the history, or finished with exactly one new
    // command whose undo gives the press state back; and nothing left behind reacts to the
    // pointer afterwards.
    void endedMidDrag()
    {
        QFETCH(Interaction, interaction);
        QFETCH(Ending, ending);
        m_tool = toolOf(interaction);
        // This local hides the press() method, hence the this-> in the call below.
        const Seen press = seen(session());
        const auto path = dragOf(interaction);
        this->press(path.first);
        move((path.first + path.second) / 2.0);
        move(path.second);
        // Without this check a drag that never started would pass as one that ended cleanly.
        QVERIFY(session().interactionInProgress());

        switch (ending) {
        case Ending::OtherTool:
        case Ending::OtherToolDabUndo:
            // Picks a tool other than the interrupted one. Assigning it ends nothing; the
            // buttonless move that follows brings the new tool to the session, and that ends the
            // drag.
            m_tool = interaction == Interaction::Stroke ? ToolType::Eraser : ToolType::Brush;
            send(InputEventKind::Move, path.second, Qt::NoButton);
            break;
        case Ending::Undo:
            session().undo();
            break;
        case Ending::Finished:
            session().finishInteraction();
            break;
        case Ending::NewDocument: {
            NewDocumentSettings settings;
            settings.size = QSize(120, 90);
            session().newDocument(settings);
            break;
        }
        }
        QVERIFY(!session().interactionInProgress());
        // The real button is still let go after the interruption, and this late release must not
        // start or record anything.
        release(path.second);
        QVERIFY(!session().interactionInProgress());

        if (ending == Ending::NewDocument) {
            QCOMPARE(session().document().size(), QSize(120, 90));
            QVERIFY(session().commandManager().undoHistory().isEmpty());
            QVERIFY(!session().selection().isValid());
            hoverEverywhere();
            QVERIFY(session().commandManager().undoHistory().isEmpty());
            return;
        }
        if (ending == Ending::OtherToolDabUndo) {
            // Another tool edits in between, where a Transform preview would have put the
            // pixels, the first tool comes back and only hovers, and the edit in between is
            // undone: nothing of the cut-short drag may come back with it.
            m_tool = ToolType::Brush;
            // The dab is the newest step, so the undo below takes back the dab and leaves the step
            // of the cut-short drag, if it recorded one.
            drag(QPointF(100, 95), QPointF(104, 97));
            m_tool = toolOf(interaction);
            hoverEverywhere();
            session().undo();
        }

        Seen after = seen(session());
        const QString recorded = recordedBy(interaction);
        if (ending == Ending::Undo && recorded.isEmpty()) {
            // With nothing recorded, the undo took back the step before the press.
            QCOMPARE(after.history, press.history.mid(0, press.history.size() - 1));
            // Brings the fixture's last step back, so the comparisons below can use the press
            // state for this case too. For instance, two "Shape" steps become one after the undo
            // and two again after the redo.
            session().redo();
            after = seen(session());
        }
        // At most one step is added. After Undo none is expected even for a recording interaction,
        // since the undo leaves the history as it was at the press.
        QStringList expectedHistory = press.history;
        if (!recorded.isEmpty() && ending != Ending::Undo)
            expectedHistory << recorded;
        QCOMPARE(after.history, expectedHistory);
        // The document may differ from the press state exactly when a step accounts for it, so a
        // leftover preview without a step fails here.
        QCOMPARE(sameDocument(after, press), expectedHistory == press.history);

        // Hovers with the tools in turn, the interrupted one among them, since leftover state
        // might stir only when its own tool returns or another takes over.
        for (ToolType tool : { ToolType::Brush, ToolType::Eraser, ToolType::Fill,
                 ToolType::ColorPicker, ToolType::Move, ToolType::Selection, ToolType::Transform,
                 ToolType::Shape, ToolType::Text, ToolType::Zoom, ToolType::Hand }) {
            m_tool = tool;
            hoverEverywhere();
        }
        const Seen hovered = seen(session());
        QVERIFY(sameDocument(hovered, after));
        QCOMPARE(hovered.history, after.history);

        if (expectedHistory != press.history) {
            session().undo();
            QVERIFY(sameDocument(seen(session()), press));
        }
    }
};

// The include below must follow the class: the class with Q_OBJECT is defined in this source file,
// so its generated code has to be compiled here, where the definition is known.
QTEST_MAIN(TestSessionInteractions)
#include "tst_sessioninteractions.moc"
