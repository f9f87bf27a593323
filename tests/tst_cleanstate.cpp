/*
 * Runs short scripts of edits, undo, redo and save against a document, its history and its layer
 * operations, and checks after each step that the modified flag and the history's clean state are
 * opposites. A table row supplies the script, the flag expected after each word and the number of
 * steps left to undo. Door turns the words into calls on parts that share one document, so a step
 * sees what earlier steps left behind. The last test drives a history that was never given a
 * document.
 */
#include "commands/Command.h"
#include "commands/CommandManager.h"
#include "commands/LayerManager.h"
#include "document/CanvasDocument.h"

#include <QRandomGenerator>
#include <QtTest>

#include <memory>

namespace {

// Big enough that one layer of noise outweighs a history budget of 1 MiB.
constexpr int kSide = 640;

// Sets the history budget for the managers made while it lives.
class BudgetOverride final
{
public:
    // Zero leaves the environment alone. A positive value has to be in place before the managers
    // are built, which is why the test declares this object ahead of its Door.
    explicit BudgetOverride(int megabytes)
        : m_active(megabytes > 0)
    {
        if (m_active)
            qputenv("QUELLORA_HISTORY_BUDGET_MB", QByteArray::number(megabytes));
    }
    ~BudgetOverride()
    {
        if (m_active)
            qunsetenv("QUELLORA_HISTORY_BUDGET_MB");
    }
    // A copy would unset the variable in its own destructor while the first object still relies on
    // it.
    BudgetOverride(const BudgetOverride &) = delete;
    BudgetOverride &operator=(const BudgetOverride &) = delete;

private:
    bool m_active = false;
};

// A document with its history and layer operations wired as the canvas wires them, driven
// by the edits each part of the program makes.
struct Door
{
    CanvasDocument document;
    CommandManager history;
    LayerManager layers { &document };
    // Stands outside the document; only the callbacks made in transformSelection change it.
    QRect selection;
    // Counts the edits and feeds pixel positions, colours and seeds, so that repeated edits differ
    // and are not taken for no-ops.
    int painted = 0;

    explicit Door(bool startsModified)
    {
        NewDocumentSettings settings;
        settings.size = QSize(kSide, kSide);
        document.reset(settings);
        // As an image opened as a document or a recovered copy arrive: unsaved from the start.
        if (startsModified)
            document.setModified(true);
        // Bound once the flag has its starting value: a document that starts modified must still
        // be modified when undo returns to this point.
        history.setDocument(&document);
        layers.setCommandManager(&history);
    }

    // A stroke or a window edit: the document is changed in place, then recorded.
    void paint()
    {
        const DocumentState before = document.snapshot();
        // Walks along the top row: the first stroke hits (0, 0), the second (1, 0), wrapping at
        // kSide.
        const QRect pixel(painted++ % kSide, 0, 1, 1);
        document.activeImageForRect(pixel)->setPixelColor(pixel.topLeft(), Qt::red);
        document.markRectChanged(pixel);
        history.recordEdit(QStringLiteral("Paint"), before);
    }

    // Writing a pixel's own value back marks the document as changed without changing it.
    void repaint()
    {
        const DocumentState before = document.snapshot();
        QImage *image = document.activeImageForRect(QRect(0, 0, 1, 1));
        image->setPixel(0, 0, image->pixel(0, 0));
        document.markRectChanged(QRect(0, 0, 1, 1));
        history.recordEdit(QStringLiteral("Paint"), before);
    }

    // Fills the active layer with opaque noise. At 4 bytes a pixel, 640 x 640 gives 1,638,400
    // bytes, above the 1,048,576 of a 1 MiB budget, and random data hardly compresses.
    void noise()
    {
        const DocumentState before = document.snapshot();
        QImage *image = document.activeImage();
        QRandomGenerator random(quint32(painted++));
        for (int y = 0; y < image->height(); ++y) {
            auto *line = reinterpret_cast<quint32 *>(image->scanLine(y));
            for (int x = 0; x < image->width(); ++x)
                line[x] = random.generate() | 0xff000000u;
        }
        document.markRectChanged(image->rect());
        history.recordEdit(QStringLiteral("Noise"), before);
    }

    // How fill and text record: both whole states handed over, the after-state restored.
    void fill()
    {
        const DocumentState before = document.snapshot();
        // Only the copy is altered; the document stays as it is until execute applies the
        // after-state.
        DocumentState after = before;
        after.layers[after.activeLayerIndex].image.fill(QColor(painted++ % 256, 20, 30));
        history.execute(std::make_unique<DocumentSnapshotCommand>(
            QStringLiteral("Fill"), &document, before, after));
    }

    // How a selection transform records: pixels plus state the document does not hold.
    void transformSelection()
    {
        const DocumentState before = document.snapshot();
        DocumentState after = before;
        after.layers[after.activeLayerIndex].image.fill(QColor(10, painted++ % 256, 30));
        const QRect from = selection;
        // Built after painted was raised, so a first step gives (1, 1, 8, 8), which differs from
        // the empty starting selection. Both rectangles are captured by value because the
        // callbacks outlive this call.
        const QRect to(painted, painted, 8, 8);
        history.execute(std::make_unique<DocumentEditCommand>(
            std::make_unique<DocumentSnapshotCommand>(
                QStringLiteral("Transform Selection"), &document, before, after),
            [this, from] { selection = from; }, [this, to] { selection = to; }));
    }

    // Maps one script word to one edit. The opacity step of 0.125 is exact in binary, so no
    // rounding blurs the comparison of states. QFAIL leaves only this method, but the test is then
    // already marked as failed.
    void run(const QString &step)
    {
        if (step == QLatin1String("paint"))
            paint();
        else if (step == QLatin1String("repaint"))
            repaint();
        else if (step == QLatin1String("noise"))
            noise();
        else if (step == QLatin1String("fill"))
            fill();
        else if (step == QLatin1String("select"))
            transformSelection();
        else if (step == QLatin1String("layer"))
            layers.setActiveLayerOpacity(document.activeLayer()->opacity - 0.125);
        else if (step == QLatin1String("refuse"))
            layers.moveActiveLayerUp(); // the top layer is active: nowhere to go
        else if (step == QLatin1String("undo"))
            history.undo();
        else if (step == QLatin1String("redo"))
            history.redo();
        else if (step == QLatin1String("save"))
            history.setClean();
        else if (step == QLatin1String("recover"))
            history.resetClean();
        else
            QFAIL(qPrintable(QStringLiteral("unknown step %1").arg(step)));
    }
};

} // namespace

class TestCleanState final : public QObject
{
    Q_OBJECT

private slots:
    void modifiedFollowsTheHistory_data();
    void modifiedFollowsTheHistory();
    void unboundHistoryLeavesTheFlagToTheCommands();
};

// steps and modifiedAfterEach are parallel lists split at single spaces, where 1 means modified. A
// budget of 0 means no override, and stepsLeft counts what undo could still take back at the end.
void TestCleanState::modifiedFollowsTheHistory_data()
{
    QTest::addColumn<bool>("startsModified");
    QTest::addColumn<int>("budgetMegabytes");
    QTest::addColumn<QString>("steps");
    QTest::addColumn<QString>("modifiedAfterEach");
    QTest::addColumn<int>("stepsLeft");

    QTest::newRow("in-place edit") << false << 0 << "paint"
                                   << "1" << 1;
    QTest::newRow("undo back to the saved state, redo")
        << false << 0 << "paint save paint undo redo"
        << "1 0 1 0 1" << 2;
    // Undo leaves the saved state, so an empty history does not mean an unmodified document.
    QTest::newRow("save then undo") << false << 0 << "paint save undo"
                                    << "1 0 1" << 0;
    QTest::newRow("save, undo, redo back to it") << false << 0 << "paint save undo redo"
                                                 << "1 0 1 0" << 1;
    QTest::newRow("layer operation") << false << 0 << "layer save layer undo undo redo"
                                     << "1 0 1 0 1 0" << 1;
    QTest::newRow("whole-state command") << false << 0 << "fill save undo redo"
                                         << "1 0 1 0" << 1;
    QTest::newRow("edit with selection") << false << 0 << "select save undo redo"
                                         << "1 0 1 0" << 1;
    QTest::newRow("no-op in place") << false << 0 << "repaint"
                                    << "0" << 0;
    QTest::newRow("no-op after a save") << false << 0 << "paint save repaint"
                                        << "1 0 0" << 1;
    QTest::newRow("no-op while modified") << false << 0 << "paint repaint"
                                          << "1 1" << 1;
    QTest::newRow("refused layer operation") << false << 0 << "paint save refuse"
                                             << "1 0 0" << 1;
    // The save belongs to the undone stroke. The second paint discards that redo step, so no
    // position left in the history matches the save and even the start counts as modified.
    QTest::newRow("new step abandons a saved redo state")
        << false << 0 << "paint save undo paint undo"
        << "1 0 1 1 1" << 0;
    QTest::newRow("opened unsaved") << true << 0 << "paint undo save paint undo"
                                    << "1 1 0 1 0" << 0;
    // resetClean forgets the saved position, so neither undo nor redo can reach a clean state.
    QTest::newRow("recovered copy") << false << 0 << "paint save recover undo redo"
                                    << "1 0 1 1 1" << 1;
    // Each noise step exceeds the budget alone, so just the newest is kept. The save came before
    // the first one; undo reaches the state after that first one, with nothing left to undo.
    QTest::newRow("budget drops the saved state") << false << 1 << "save noise noise undo"
                                                  << "0 1 1 1" << 0;
    // The save falls right before the last noise step, the one that is kept, so undo lands on it
    // although older steps are gone.
    QTest::newRow("budget keeps a later saved state") << false << 1 << "noise noise save noise undo"
                                                      << "1 1 0 1 0" << 0;
}

void TestCleanState::modifiedFollowsTheHistory()
{
    QFETCH(bool, startsModified);
    QFETCH(int, budgetMegabytes);
    QFETCH(QString, steps);
    QFETCH(QString, modifiedAfterEach);
    QFETCH(int, stepsLeft);

    const BudgetOverride budget(budgetMegabytes);
    Door door(startsModified);
    const QStringList script = steps.split(QLatin1Char(' '));
    const QStringList expected = modifiedAfterEach.split(QLatin1Char(' '));
    // Guards the indexing below, where a word without its expected value would read past the list.
    QCOMPARE(script.size(), expected.size());
    for (qsizetype i = 0; i < script.size(); ++i) {
        door.run(script.at(i));
        const bool modified = expected.at(i) == QLatin1String("1");
        QVERIFY2(door.document.isModified() == modified,
            qPrintable(QStringLiteral("after step %1 (%2)").arg(i + 1).arg(script.at(i))));
        QCOMPARE(door.history.isClean(), !modified);
    }
    QCOMPARE(door.history.undoHistory().size(), stepsLeft);
}

// Only the history that was given its document keeps the flag; a bare one leaves it to
// the states its commands restore.
void TestCleanState::unboundHistoryLeavesTheFlagToTheCommands()
{
    CanvasDocument document;
    document.reset(QSize(4, 4), Qt::white);
    const DocumentState before = document.snapshot();
    document.renameLayer(0, QStringLiteral("Paper"));
    CommandManager history;
    QVERIFY(!history.recordEdit(QStringLiteral("Rename Layer"), before));
    QVERIFY(!history.canUndo());
    // This command carries its own document pointer, so it works in a bare history. The
    // after-state is taken once the rename has set the flag, so it holds modified as true.
    QVERIFY(history.execute(std::make_unique<DocumentSnapshotCommand>(
        QStringLiteral("Rename Layer"), &document, before, document.snapshot())));
    // Marks only the history as clean; the document keeps its flag until undo restores the
    // before-state, whose flag is false.
    history.setClean();
    QVERIFY(document.isModified());
    history.undo();
    QVERIFY(!document.isModified());
}

QTEST_GUILESS_MAIN(TestCleanState)
#include "tst_cleanstate.moc"
