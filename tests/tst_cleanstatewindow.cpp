/*
 * Drives a real main window through short scripts of edits, saves, undos and redos, and checks the
 * document's modified flag after each step. A data row gives the steps and the flags expected
 * after them. The test opens a prepared project, hands each word to run, which triggers a window
 * action, paints on the canvas or changes the document, and compares the flag. It then compares
 * the undo history and closes the document to see whether the question about unsaved changes
 * appears. The rows share one temporary directory, while the window is rebuilt for each.
 */
#include "MainWindowTestSupport.h"
#include "tools/ToolManager.h"

#include <QClipboard>
#include <QDialogButtonBox>
#include <QInputDialog>

namespace {

QImage filled(const QSize &size, const QColor &color)
{
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(color);
    return image;
}

// Neighbouring pixels differ, so moving, inverting or clearing the layer really changes its
// content. Pixel (10, 5), for example, gets red 370 % 256 = 114, green 265 % 256 = 9 and blue 50.
QImage patterned(const QSize &size)
{
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < size.height(); ++y) {
        for (int x = 0; x < size.width(); ++x)
            image.setPixelColor(x, y, QColor((x * 37) % 256, (y * 53) % 256, (x * y) % 256));
    }
    return image;
}

} // namespace

// The modified flag through the real window: every edit the window and the canvas record,
// saving, undo and redo, and the edits that are refused or change nothing.
class TestCleanStateWindow final : public MainWindowSuite
{
    Q_OBJECT

private:
    QTemporaryDir m_files;

    CanvasDocument &document() const { return canvas()->document(); }
    QString path(const QString &name) const { return m_files.filePath(name); }

    // A 40x30 project already on disk and unmodified: white below, a pattern of `topSize` on
    // top and active, no history.
    void openProject(const QSize &topSize)
    {
        const QSize size(40, 30);
        canvas()->newDocument(size);
        // Editing a snapshot and restoring it swaps the layers without recording commands, so a
        // script starts with an empty history and a cleared flag.
        DocumentState state = document().snapshot();
        state.layers.clear();
        Layer paper;
        paper.name = QStringLiteral("Paper");
        paper.image = filled(size, Qt::white);
        Layer ink;
        ink.name = QStringLiteral("Ink");
        ink.image = patterned(topSize);
        state.layers << paper << ink;
        state.activeLayerIndex = 1;
        state.filePath = path(QStringLiteral("project.qlr"));
        state.modified = false;
        canvas()->restoreDocument(state);
    }

    void useTool(ToolType tool) { m_window->toolManager()->setActiveTool(tool); }

    void applyInvert()
    {
        // The handler must be in place before the trigger, since the dialog is answered while it
        // is open. A failing QVERIFY inside the lambda leaves only the lambda, so the OK click is
        // then skipped.
        ModalHandler dialog("QInputDialog", [](QWidget *modal) {
            auto *combo = modal->findChild<QComboBox *>();
            QVERIFY(combo && chooseComboText(combo, QStringLiteral("Invert Colors")));
            auto *buttons = modal->findChild<QDialogButtonBox *>();
            QTest::mouseClick(buttons->button(QDialogButtonBox::Ok), Qt::LeftButton);
        });
        actions().filterGalleryAction->trigger();
        QVERIFY(dialog.handled());
    }

    void importReference()
    {
        const QString file = path(QStringLiteral("reference.png"));
        QVERIFY(filled(QSize(12, 8), Qt::darkGreen).save(file));
        QVERIFY(::importReferenceThroughHub(actions(), file));
    }

    // Turns one word of a script into an action. An unknown word fails through QFAIL, so a typing
    // error in a row cannot pass as a step that changed nothing.
    void run(const QString &step)
    {
        if (step == QLatin1String("clear")) {
            actions().clearAction->trigger();
        } else if (step == QLatin1String("cut")) {
            actions().cutAction->trigger();
        } else if (step == QLatin1String("paste")) {
            QGuiApplication::clipboard()->setImage(filled(QSize(6, 6), Qt::blue));
            actions().pasteAction->trigger();
        } else if (step == QLatin1String("filter")) {
            applyInvert();
        } else if (step == QLatin1String("reference")) {
            importReference();
        } else if (step == QLatin1String("stroke")) {
            useTool(ToolType::Brush);
            paintLine(canvas(), QPointF(4, 4), QPointF(30, 20));
        } else if (step == QLatin1String("shape")) {
            useTool(ToolType::Shape);
            paintLine(canvas(), QPointF(5, 5), QPointF(25, 20));
        } else if (step == QLatin1String("move")) {
            useTool(ToolType::Move);
            paintLine(canvas(), QPointF(10, 10), QPointF(16, 13));
        } else if (step == QLatin1String("click")) {
            useTool(ToolType::Move);
            // Press and release fall on the same point, so the layer is not displaced and no
            // command is expected.
            paintLine(canvas(), QPointF(10, 10), QPointF(10, 10));
        } else if (step == QLatin1String("lock")) {
            // Written straight into the live document, past the history, so the lock itself
            // records no command and leaves the flag alone.
            document().activeLayer()->locked = true; // as a project may store it
        } else if (step == QLatin1String("select-off")) {
            // Covers x 25 to 34 and y 15 to 24, outside the 20x10 pattern of the row that uses
            // this step, so the cut has no pixels to take.
            canvas()->setSelectionRect(QRect(25, 15, 10, 10));
        } else if (step == QLatin1String("save")) {
            actions().saveAction->trigger();
        } else if (step == QLatin1String("undo")) {
            actions().undoAction->trigger();
        } else if (step == QLatin1String("redo")) {
            actions().redoAction->trigger();
        } else {
            QFAIL(qPrintable(QStringLiteral("unknown step %1").arg(step)));
        }
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_files.isValid());
        QVERIFY(redirectSettings());
    }

    void init() { QVERIFY(showWindow()); }

    // Rows that end modified still have their document open after the cancelled close, so it is
    // marked as saved before the window goes. Rows that end unmodified have already closed it and
    // skip that part.
    void cleanup()
    {
        // Nothing here may stop the window from closing.
        if (m_window && canvas()->hasDocument())
            canvas()->commandManager()->setClean();
        m_window.reset();
    }

    void modifiedFollowsTheHistory_data()
    {
        QTest::addColumn<QSize>("topSize");
        QTest::addColumn<QString>("steps");
        // One digit for each word in steps, 1 for modified and 0 for unmodified. Both strings are
        // split at single spaces, so a doubled space would add an empty entry.
        QTest::addColumn<QString>("modifiedAfterEach");
        QTest::addColumn<QStringList>("history");

        const QSize whole(40, 30);
        const QStringList none;
        QTest::newRow("clear, undo, redo") << whole << "clear undo redo"
                                           << "1 0 1" << QStringList { "Clear" };
        // Saving moves the unmodified point past the clear: undo now steps away from the saved
        // state and gives 1, redo returns to it and gives 0.
        QTest::newRow("clear saved, undo, redo") << whole << "clear save undo redo"
                                                 << "1 0 1 0" << QStringList { "Clear" };
        // The history ends empty while the flag is 1, so an empty undo list alone does not mean
        // unmodified.
        QTest::newRow("cut saved, undo") << whole << "cut save undo"
                                         << "1 0 1" << none;
        QTest::newRow("paste saved, undo, redo") << whole << "paste save undo redo"
                                                 << "1 0 1 0" << QStringList { "Paste Image" };
        QTest::newRow("filter saved, undo") << whole << "filter save undo"
                                            << "1 0 1" << none;
        QTest::newRow("reference saved, undo, redo")
            << whole << "reference save undo redo"
            << "1 0 1 0" << QStringList { "Import Reference Image" };
        QTest::newRow("stroke saved, undo, redo") << whole << "stroke save undo redo"
                                                  << "1 0 1 0" << QStringList { "Brush Stroke" };
        QTest::newRow("shape saved, undo") << whole << "shape save undo"
                                           << "1 0 1" << none;
        QTest::newRow("layer move saved, undo, redo")
            << whole << "move save undo redo"
            << "1 0 1 0" << QStringList { "Move Layer Pixels" };
        QTest::newRow("move click") << whole << "click"
                                    << "0" << none;
        QTest::newRow("move click after a save") << whole << "stroke save click"
                                                 << "1 0 0" << QStringList { "Brush Stroke" };
        QTest::newRow("locked layer refuses clear and cut") << whole << "lock clear cut"
                                                            << "0 0 0" << none;
        QTest::newRow("locked layer after a save") << whole << "paste save lock cut"
                                                   << "1 0 0 0" << QStringList { "Paste Image" };
        QTest::newRow("nothing selected to cut") << QSize(20, 10) << "select-off cut"
                                                 << "0 0" << none;
        // The second clear finds nothing left to remove and records nothing, so a single Clear
        // stays in the history.
        QTest::newRow("clearing a cleared layer") << whole << "clear clear"
                                                  << "1 1" << QStringList { "Clear" };
        QTest::newRow("clearing a cleared layer after a save")
            << whole << "clear save clear"
            << "1 0 0" << QStringList { "Clear" };
    }

    void modifiedFollowsTheHistory()
    {
        QUELLORA_REQUIRE_CANVAS_DISPLAY();
        QFETCH(QSize, topSize);
        QFETCH(QString, steps);
        QFETCH(QString, modifiedAfterEach);
        QFETCH(QStringList, history);
        openProject(topSize);
        QVERIFY(!document().isModified());

        const QStringList script = steps.split(QLatin1Char(' '));
        const QStringList expected = modifiedAfterEach.split(QLatin1Char(' '));
        // Guards the loop below, which reads both lists with the same index.
        QCOMPARE(script.size(), expected.size());
        for (qsizetype i = 0; i < script.size(); ++i) {
            run(script.at(i));
            const bool modified = expected.at(i) == QLatin1String("1");
            QVERIFY2(document().isModified() == modified,
                qPrintable(QStringLiteral("after step %1 (%2)").arg(i + 1).arg(script.at(i))));
        }
        QCOMPARE(canvas()->commandManager()->undoHistory(), history);

        // Closing asks about unsaved changes exactly when the flag says there are some.
        const bool modifiedAtEnd = expected.constLast() == QLatin1String("1");
        // Cancel keeps a modified document open, so shown and hasDocument are both true. For an
        // unmodified one no question comes, the document closes and both are false. That is why
        // one expected value serves both comparisons.
        MessageBoxScript answers({ QMessageBox::Cancel });
        actions().closeAction->trigger();
        QCOMPARE(answers.shown(), modifiedAtEnd);
        QCOMPARE(canvas()->hasDocument(), modifiedAtEnd);
    }
};

QTEST_MAIN(TestCleanStateWindow)
#include "tst_cleanstatewindow.moc"
