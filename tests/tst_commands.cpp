/*
 * Checks that edits wrapped as commands can be undone and redone with exact results, and that the
 * manager reports them correctly. A typical document test takes a snapshot, changes the
 * CanvasDocument directly, takes a second snapshot and hands both to a CommandManager in a
 * DocumentSnapshotCommand. Undo then puts back the first state and redo the second, while the
 * command moves between the undo and redo stacks and signals go out. Tests about stack order,
 * callbacks and command lifetime use FunctionalCommand, which needs no document. Each test builds
 * its own manager, so no history passes from one to the next.
 */
#include "commands/Command.h"
#include "commands/CommandManager.h"
#include "document/CanvasDocument.h"

#include <QSignalSpy>
#include <QStandardPaths>
#include <QtTest>

#include <memory>

namespace {

CanvasDocument smallDocument()
{
    NewDocumentSettings settings;
    settings.size = QSize(4, 4);
    CanvasDocument doc;
    doc.reset(settings);
    return doc;
}

// Paints through the pointer from activeImage(), so nothing is recorded as a command. QVERIFY
// returns from this helper alone: a missing active layer marks the test as failed, but the caller
// carries on.
void setPixel(CanvasDocument &doc, QPoint at, QColor color)
{
    QImage *image = doc.activeImage();
    QVERIFY(image);
    image->setPixelColor(at, color);
}

// Records the signals of a manager as one ordered list of readable lines; the list must
// outlive the manager.
void recordSignals(CommandManager &manager, QStringList &events)
{
    QObject::connect(&manager, &CommandManager::commandApplied,
        [&events](const QString &name) { events.append(QStringLiteral("applied:") + name); });
    QObject::connect(&manager, &CommandManager::stackChanged,
        [&events] { events.append(QStringLiteral("stack")); });
}

// Both callbacks are null, which the manager must accept: the command still enters the history and
// causes signals, so stack tests need nothing but a name.
std::unique_ptr<Command> named(const QString &name)
{
    return std::make_unique<FunctionalCommand>(name, nullptr, nullptr);
}

// Applies one kind of change to a copy of a state, for the no-op table.
DocumentState changed(const DocumentState &state, const QString &what)
{
    // The edits go to a copy, so the caller can still use the original as the before-state. The
    // fixed values below, such as 72 dpi or 16 bits, work as changes only while they differ from
    // the defaults of smallDocument(). Appending a layer may move the list's storage, so top must
    // not be used after that branch. Pixel (3, 3) is the last one of a 4 by 4 image, so a
    // comparison that stops early would miss it. An unknown name aborts the run, because a
    // misspelt row would otherwise pass as an unchanged state.
    DocumentState s = state;
    Layer &top = s.layers.last();
    if (what == "modified")
        s.modified = !s.modified;
    else if (what == "opacity half tolerance")
        top.opacity -= 0.0000005;
    else if (what == "opacity ten tolerances")
        top.opacity -= 0.00001;
    else if (what == "same pixels, own copy")
        top.image = top.image.copy();
    else if (what == "size")
        s.size = QSize(4, 5);
    else if (what == "dpi")
        s.dpi = 72;
    else if (what == "background colour")
        s.backgroundColor = Qt::black;
    else if (what == "transparent background")
        s.transparentBackground = !s.transparentBackground;
    else if (what == "colour space")
        s.colorSpace = QStringLiteral("srgb");
    else if (what == "bit depth")
        s.bitDepth = 16;
    else if (what == "active layer")
        s.activeLayerIndex = 0;
    else if (what == "file path")
        s.filePath = QStringLiteral("/tmp/a.qlr");
    else if (what == "layer count")
        s.layers.append(CanvasDocument::makeLayer(s.size, QStringLiteral("X"), Qt::transparent));
    else if (what == "layer id")
        top.id = Layer::newLayerId();
    else if (what == "layer name")
        top.name += QLatin1Char(' ');
    else if (what == "one pixel")
        top.image.setPixelColor(3, 3, QColor(0, 0, 0, 1));
    else if (what == "visible")
        top.visible = !top.visible;
    else if (what == "locked")
        top.locked = !top.locked;
    else if (what == "alpha lock")
        top.alphaLock = !top.alphaLock;
    else if (what == "blend mode")
        top.blendMode = QStringLiteral("normal");
    else
        qFatal("unknown change %s", qPrintable(what));
    return s;
}

} // namespace

// Qt Test runs the private slots as test functions. A slot whose name ends in _data fills the
// table for the slot of the same name without the suffix, which then runs once per row.
class TestCommands final : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void noOpIsDropped_data();
    void noOpIsDropped();
    void nullCommandIsDropped();
    void undoRedoRestorePixelsExactly();
    void laterPaintingCannotReachStoredStates_data();
    void laterPaintingCannotReachStoredStates();
    void undoBringsBackPathAndModifiedFlag();
    void signalsComeInDocumentedOrder();
    void emptyStacksAreSilent();
    void newEditDiscardsRedoBranch();
    void functionalCommandWithoutUndo();
    void historyHasNoLimit();
    void clearAndDestructionDestroyCommands();
    void nullDocumentIsHarmless();
};

void TestCommands::initTestCase()
{
    // Runs once before the first test and redirects the standard paths to test locations, so the
    // user's own settings and data stay untouched.
    QStandardPaths::setTestModeEnabled(true);
}

// The rows with false fix what counts as no change: the modified flag, an opacity shift of
// 0.0000005 and equal pixels in a separate buffer. An opacity shift of 0.00001 is already an edit.
// A new field in DocumentState needs a branch in changed() and a row here to be covered.
void TestCommands::noOpIsDropped_data()
{
    QTest::addColumn<QString>("change");
    QTest::addColumn<bool>("recorded");

    QTest::newRow("nothing") << QString() << false;
    QTest::newRow("modified only") << "modified" << false;
    QTest::newRow("opacity within tolerance") << "opacity half tolerance" << false;
    QTest::newRow("equal pixels in another buffer") << "same pixels, own copy" << false;
    const char *differences[]
        = { "opacity ten tolerances", "size", "dpi", "background colour", "transparent background",
              "colour space", "bit depth", "active layer", "file path", "layer count", "layer id",
              "layer name", "one pixel", "visible", "locked", "alpha lock", "blend mode" };
    for (const char *what : differences)
        QTest::newRow(what) << QString::fromLatin1(what) << true;
}

void TestCommands::noOpIsDropped()
{
    QFETCH(QString, change);
    QFETCH(bool, recorded);

    CanvasDocument doc = smallDocument();
    const DocumentState before = doc.snapshot();
    const DocumentState after = change.isEmpty() ? before : changed(before, change);
    CommandManager manager;
    QSignalSpy stack(&manager, &CommandManager::stackChanged);
    QSignalSpy applied(&manager, &CommandManager::commandApplied);

    auto command
        = std::make_unique<DocumentSnapshotCommand>(QStringLiteral("Edit"), &doc, before, after);
    // isNoOp() has to be asked before the move below, which leaves the pointer empty.
    QCOMPARE(command->isNoOp(), !recorded);
    manager.execute(std::move(command));

    // A dropped command must leave no trace at all: no history entry and neither of the two
    // signals. A recorded one gives exactly one of each.
    QCOMPARE(manager.canUndo(), recorded);
    QCOMPARE(stack.count(), recorded ? 1 : 0);
    QCOMPARE(applied.count(), recorded ? 1 : 0);
    QCOMPARE(manager.undoHistory(), recorded ? QStringList { "Edit" } : QStringList());
}

void TestCommands::nullCommandIsDropped()
{
    CommandManager manager;
    QSignalSpy stack(&manager, &CommandManager::stackChanged);
    manager.execute(nullptr);
    QVERIFY(!manager.canUndo());
    QCOMPARE(stack.count(), 0);
}

void TestCommands::undoRedoRestorePixelsExactly()
{
    CanvasDocument doc = smallDocument();
    // The first colour is partly transparent and the second opaque, so undo has to bring back
    // alpha as well as colour.
    setPixel(doc, QPoint(1, 2), QColor(10, 20, 30, 40));
    // copy() makes a deep copy, so the reference pixels share no buffer with the document whose
    // restoring is being tested.
    const QImage original = doc.activeImage()->copy();
    const DocumentState before = doc.snapshot();
    setPixel(doc, QPoint(1, 2), QColor(200, 100, 50));
    const QImage painted = doc.activeImage()->copy();

    CommandManager manager;
    // The document already holds the painted state when the command is executed, so execute() must
    // leave the picture as it is.
    manager.execute(std::make_unique<DocumentSnapshotCommand>(
        QStringLiteral("Brush Stroke"), &doc, before, doc.snapshot()));
    QCOMPARE(*doc.activeImage(), painted);

    manager.undo();
    QCOMPARE(*doc.activeImage(), original);
    QVERIFY(manager.canRedo());
    QVERIFY(!manager.canUndo());

    manager.redo();
    QCOMPARE(*doc.activeImage(), painted);
    QVERIFY(manager.canUndo());
    QVERIFY(!manager.canRedo());
}

// The larger case assumes tiles of 64 pixels. In a 200 by 150 image the columns start at 0, 64,
// 128 and 192 and the rows at 0, 64 and 128, so the corner tile is just 8 by 22 pixels and holds
// (199, 149). The rectangle at x 64 fills the second tile of the top row, and (10, 10) lies in the
// first. Both later paint lists stay within these three tiles; paint elsewhere would not be undone
// by the command.
void TestCommands::laterPaintingCannotReachStoredStates_data()
{
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QList<QRect>>("recorded");
    QTest::addColumn<QList<QRect>>("later");
    QTest::addColumn<QList<QRect>>("afterUndo");
    const auto pixel = [](int x, int y) { return QRect(x, y, 1, 1); };
    QTest::newRow("one tile") << QSize(4, 4) << QList<QRect> { pixel(0, 0) }
                              << QList<QRect> { pixel(3, 3) } << QList<QRect> { pixel(2, 2) };
    // History keeps only the tiles a change touched: a whole tile of one colour, a single
    // pixel and a cut-off tile at the corner; the later paint lands in those same tiles.
    // (Tiles a command never touched come from the live layer: every change is recorded.)
    QTest::newRow("several tiles")
        << QSize(200, 150) << QList<QRect> { QRect(64, 0, 64, 64), pixel(10, 10), pixel(199, 149) }
        << QList<QRect> { pixel(70, 5), pixel(11, 10), QRect(195, 130, 4, 10) }
        << QList<QRect> { pixel(199, 149), QRect(0, 0, 64, 2), pixel(100, 30) };
}

void TestCommands::laterPaintingCannotReachStoredStates()
{
    QFETCH(QSize, size);
    QFETCH(QList<QRect>, recorded);
    QFETCH(QList<QRect>, later);
    QFETCH(QList<QRect>, afterUndo);
    NewDocumentSettings settings;
    settings.size = size;
    CanvasDocument doc;
    doc.reset(settings);
    // The image is fetched again on each call, so no pointer is kept across an undo or redo.
    // QRect::bottom() and right() are the last row and column inside the rectangle, hence the <=
    // in the loops: a 1 by 1 rectangle paints one pixel.
    const auto paint = [&doc](const QList<QRect> &rects, const QColor &color) {
        QImage *image = doc.activeImage();
        for (const QRect &rect : rects) {
            for (int y = rect.top(); y <= rect.bottom(); ++y) {
                for (int x = rect.left(); x <= rect.right(); ++x)
                    image->setPixelColor(x, y, color);
            }
        }
    };
    // Both snapshots are taken around the red paint, and the blue and green paint come after them.
    // If a snapshot shared writable pixels with the live layer, one of the comparisons below would
    // show blue or green.
    const DocumentState before = doc.snapshot();
    const QImage blank = doc.activeImage()->copy();
    paint(recorded, Qt::red);
    const QImage afterFirst = doc.activeImage()->copy();
    CommandManager manager;
    manager.execute(std::make_unique<DocumentSnapshotCommand>(
        QStringLiteral("Brush Stroke"), &doc, before, doc.snapshot()));

    // Paint again without recording: the stored after-state must not see it.
    paint(later, Qt::blue);
    manager.undo();
    QCOMPARE(*doc.activeImage(), blank);
    // And painting after an undo must not reach the before-state.
    paint(afterUndo, Qt::green);
    // Redo has to write over the green pixels too, although they were painted after the command
    // was undone.
    manager.redo();
    QCOMPARE(*doc.activeImage(), afterFirst);
    manager.undo();
    QCOMPARE(*doc.activeImage(), blank);
}

// The modified flag alone does not make an edit, yet undo restores it along with the rest of the
// before-state. Here the new layer name is what gets the command recorded. The path is equal in
// both states, so its check shows that undo does not lose it.
void TestCommands::undoBringsBackPathAndModifiedFlag()
{
    CanvasDocument doc = smallDocument();
    doc.setFilePath(QStringLiteral("/tmp/saved.qlr"));
    const DocumentState saved = doc.snapshot();
    doc.renameLayer(0, QStringLiteral("Paper"));
    QVERIFY(doc.isModified());
    CommandManager manager;
    manager.execute(std::make_unique<DocumentSnapshotCommand>(
        QStringLiteral("Rename Layer"), &doc, saved, doc.snapshot()));
    manager.undo();
    QVERIFY(!doc.isModified());
    QCOMPARE(doc.filePath(), QStringLiteral("/tmp/saved.qlr"));
    QCOMPARE(doc.layers().at(0).name, QStringLiteral("Background"));
}

void TestCommands::signalsComeInDocumentedOrder()
{
    // Declared before the manager so that it is destroyed after it, as recordSignals() requires.
    QStringList events;
    CommandManager manager;
    recordSignals(manager, events);

    manager.execute(named(QStringLiteral("Add Layer")));
    manager.undo();
    manager.redo();
    manager.clear();

    // The name is announced before the stack change, so a listener gets commandApplied first. Undo
    // and redo add a prefix to the name, while clear() applies nothing and sends just the last
    // "stack".
    const QStringList expected { "applied:Add Layer", "stack", "applied:Undo: Add Layer", "stack",
        "applied:Redo: Add Layer", "stack", "stack" };
    QCOMPARE(events, expected);
    QVERIFY(!manager.canUndo());
    QVERIFY(!manager.canRedo());
}

void TestCommands::emptyStacksAreSilent()
{
    CommandManager manager;
    QSignalSpy stack(&manager, &CommandManager::stackChanged);
    QSignalSpy applied(&manager, &CommandManager::commandApplied);
    manager.undo();
    manager.redo();
    QCOMPARE(stack.count(), 0);
    QCOMPARE(applied.count(), 0);
}

void TestCommands::newEditDiscardsRedoBranch()
{
    CommandManager manager;
    manager.execute(named(QStringLiteral("A")));
    manager.execute(named(QStringLiteral("B")));
    manager.undo();
    QVERIFY(manager.canRedo());
    QCOMPARE(manager.undoHistory(), QStringList { "A" });

    // At this point A can be undone and B redone. Executing C throws B away, so the redo() further
    // down finds an empty stack and changes nothing.
    manager.execute(named(QStringLiteral("C")));
    QVERIFY(!manager.canRedo());
    QCOMPARE(manager.undoHistory(), (QStringList { "A", "C" }));
    manager.redo();
    QCOMPARE(manager.undoHistory(), (QStringList { "A", "C" }));
}

// The second constructor argument is the undo callback and the third the one run by both execute()
// and redo(). A null callback is skipped, but the command still changes stacks. The counter shows
// this: 1 after execute, still 1 after undo, 2 after redo.
void TestCommands::functionalCommandWithoutUndo()
{
    int applied = 0;
    CommandManager manager;
    manager.execute(std::make_unique<FunctionalCommand>(
        QStringLiteral("Transform"), nullptr, [&applied] { ++applied; }));
    QCOMPARE(applied, 1);

    manager.undo();
    QCOMPARE(applied, 1);
    QVERIFY(manager.canRedo());
    QVERIFY(!manager.canUndo());

    manager.redo();
    QCOMPARE(applied, 2);

    int undone = 0;
    manager.execute(std::make_unique<FunctionalCommand>(
        QStringLiteral("Move"), [&undone] { ++undone; }, nullptr));
    manager.undo();
    QCOMPARE(undone, 1);
    QCOMPARE(applied, 2);
}

// undoHistory() lists the oldest command first, so comparing the whole list catches a dropped step
// as well as a changed order.
void TestCommands::historyHasNoLimit()
{
    CommandManager manager;
    QStringList expected;
    for (int i = 1; i <= 31; ++i) {
        expected << QStringLiteral("Step %1").arg(i);
        manager.execute(named(expected.last()));
    }
    QCOMPARE(manager.undoHistory(), expected);
}

void TestCommands::clearAndDestructionDestroyCommands()
{
    auto token = std::make_shared<int>(0);
    // The lambda does nothing but hold a copy of the token, so use_count() tells how many
    // callbacks are still alive.
    auto holding = [token] {};
    {
        CommandManager manager;
        manager.execute(std::make_unique<FunctionalCommand>(QStringLiteral("A"), holding, holding));
        manager.execute(std::make_unique<FunctionalCommand>(QStringLiteral("B"), holding, holding));
        // Leaves A on the undo stack and B on the redo stack, so clear() has to empty both for the
        // count to fall from 6 to 2.
        manager.undo();
        QCOMPARE(token.use_count(), 6); // token, holding, two per command
        QSignalSpy stack(&manager, &CommandManager::stackChanged);
        manager.clear();
        QCOMPARE(stack.count(), 1);
        QCOMPARE(token.use_count(), 2);
        QVERIFY(manager.undoHistory().isEmpty());

        manager.execute(std::make_unique<FunctionalCommand>(QStringLiteral("C"), holding, holding));
        QCOMPARE(token.use_count(), 4);
    }
    // The manager went out of scope with C still in its history; the count drops from 4 to 2 only
    // if its destructor frees the command.
    QCOMPARE(token.use_count(), 2);
}

// The two states differ, so the command is recorded even without a document. Undo and redo then
// have nothing to restore into and must return without a crash, leaving the unrelated doc as it
// was.
void TestCommands::nullDocumentIsHarmless()
{
    CanvasDocument doc = smallDocument();
    const DocumentState before = doc.snapshot();
    const DocumentState after = changed(before, QStringLiteral("layer name"));
    CommandManager manager;
    manager.execute(
        std::make_unique<DocumentSnapshotCommand>(QStringLiteral("Edit"), nullptr, before, after));
    QVERIFY(manager.canUndo());
    manager.undo();
    manager.redo();
    QCOMPARE(doc.layers().last().name, before.layers.last().name);
}

// A QCoreApplication is enough here, since QImage and QColor work without a window system. The moc
// include has to follow because a class with Q_OBJECT is defined in this source file.
QTEST_GUILESS_MAIN(TestCommands)
#include "tst_commands.moc"
