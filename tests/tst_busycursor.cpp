/*
 * Checks that slow window operations put up the wait cursor while they work and take it down
 * afterwards. A data table pairs each operation with the one progress message or command name it
 * should produce. For each row a fresh window gets a new document, a witness starts listening, and
 * the operation is driven through the real actions, dialogs or mouse events. The witness's notes
 * are then compared with the expected text plus cursor shape. Fixture files written once at the
 * start are shared by the rows that open files.
 */
#include "MainWindowTestSupport.h"
#include "commands/CommandManager.h"
#include "io/OpenRasterSerializer.h"
#include "io/ProjectSerializer.h"
#include "tools/ToolManager.h"

#include <QInputDialog>
#include <QLineEdit>

namespace {

// The order matters: the first six values, 0 to 5, index the file list in the test, and those from
// Fill (6) on have no file.
enum class Operation {
    Save,
    OpenProject,
    OpenImage,
    OpenOpenRaster,
    ExportImage,
    ExportOpenRaster,
    Fill,
    MergeDown,
    Filter
};

// Notes the override cursor each time the window reports progress ("...") or the history
// takes a command: both happen in the middle of the operation, never after it.
class CursorWitness final : public QObject
{
public:
    CursorWitness(MainWindow &window)
    {
        connect(window.statusBar(), &QStatusBar::messageChanged, this, [this](const QString &text) {
            if (text.endsWith(QLatin1String("...")))
                note(text);
        });
        connect(window.canvas()->commandManager(), &CommandManager::commandApplied, this,
            [this](const QString &name) { note(name); });
    }
    QStringList seen() const { return m_seen; }

private:
    void note(const QString &what)
    {
        // With no override cursor this is null and is noted as -1, so a missing wait cursor shows
        // up as "Fill: -1" instead of "Fill: 3".
        const QCursor *cursor = QGuiApplication::overrideCursor();
        m_seen << QStringLiteral("%1: %2").arg(what).arg(cursor ? int(cursor->shape()) : -1);
    }
    QStringList m_seen;
};

using drivers::answerFileDialog;

} // namespace

// Lets the test data table carry the enum; the macro has to stand at global scope.
Q_DECLARE_METATYPE(Operation)

class TestBusyCursor final : public MainWindowSuite
{
    Q_OBJECT

private:
    QTemporaryDir m_files;
    QString path(const QString &name) const { return m_files.filePath(name); }

    void run(Operation operation)
    {
        switch (operation) {
        case Operation::Save:
            canvas()->document().setFilePath(path("saved.qlr"));
            actions().saveAction->trigger();
            break;
        case Operation::OpenProject:
            m_window->openFile(path("fixture.qlr"));
            break;
        case Operation::OpenImage:
            m_window->openFile(path("fixture.png"));
            break;
        case Operation::OpenOpenRaster:
            m_window->openFile(path("fixture.ora"));
            break;
        case Operation::ExportImage: {
            // The handler must exist before the action is triggered, and handled() afterwards
            // fails the row if the dialog never came up.
            ModalHandler exporter("ExportDialog", [this](QWidget *modal) {
                // Looking at direct children only skips line edits nested inside other widgets,
                // such as a spin box's editor.
                modal->findChild<QLineEdit *>(QString(), Qt::FindDirectChildrenOnly)
                    ->setText(path("exported.png"));
                static_cast<QDialog *>(modal)->accept();
            });
            actions().exportAction->trigger();
            QVERIFY(exporter.handled());
            break;
        }
        case Operation::ExportOpenRaster: {
            auto dialog = answerFileDialog(path("exported.ora"));
            m_window->exportOpenRaster();
            QVERIFY(dialog->handled());
            break;
        }
        case Operation::Fill:
            m_window->toolManager()->setActiveTool(ToolType::Fill);
            sendCanvasMouse(
                canvas(), QEvent::MouseButtonPress, QPointF(5, 5), Qt::LeftButton, Qt::LeftButton);
            sendCanvasMouse(
                canvas(), QEvent::MouseButtonRelease, QPointF(5, 5), Qt::LeftButton, Qt::NoButton);
            break;
        case Operation::MergeDown:
            actions().mergeDownAction->trigger();
            break;
        case Operation::Filter: {
            // An empty layer has nothing to filter.
            canvas()->document().activeImage()->fill(QColor(200, 0, 0));
            // Accepts the dialog's initial choice unchanged, so the expected "Filter: Invert
            // Colors" depends on that filter being preselected.
            ModalHandler filter("QInputDialog",
                [](QWidget *modal) { static_cast<QInputDialog *>(modal)->accept(); });
            actions().filterGalleryAction->trigger();
            QVERIFY(filter.handled());
            break;
        }
        }
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_files.isValid());
        QVERIFY(redirectSettings());
        CanvasDocument fixture;
        fixture.reset(QSize(40, 30), Qt::white);
        QVERIFY(ProjectSerializer::save(fixture, path("fixture.qlr")));
        QVERIFY(OpenRasterSerializer::save(fixture, path("fixture.ora")));
        QVERIFY(fixture.compositedImage().save(path("fixture.png")));
    }

    void init() { QVERIFY(showWindow()); }

    void cleanup()
    {
        // Operations such as a fill change the document, so the flag is cleared while the window
        // still exists, before it is destroyed.
        if (m_window)
            m_window->canvas()->document().setModified(false);
        m_window.reset();
    }

    void longOperationsShowTheWaitCursor_data()
    {
        // A step with %1 is a status message completed with a file path; one without is the name
        // of the applied command.
        QTest::addColumn<Operation>("operation");
        QTest::addColumn<QString>("step");
        QTest::newRow("save") << Operation::Save << "Saving %1...";
        QTest::newRow("open project") << Operation::OpenProject << "Opening %1...";
        QTest::newRow("open image") << Operation::OpenImage << "Opening %1...";
        QTest::newRow("open OpenRaster") << Operation::OpenOpenRaster << "Opening %1...";
        QTest::newRow("export image") << Operation::ExportImage << "Exporting %1...";
        QTest::newRow("export OpenRaster") << Operation::ExportOpenRaster << "Exporting %1...";
        QTest::newRow("fill") << Operation::Fill << "Fill";
        QTest::newRow("merge down") << Operation::MergeDown << "Merge Layer";
        QTest::newRow("filter") << Operation::Filter << "Filter: Invert Colors";
    }

    void longOperationsShowTheWaitCursor()
    {
        QUELLORA_REQUIRE_CANVAS_DISPLAY();
        QFETCH(Operation, operation);
        QFETCH(QString, step);
        NewDocumentSettings settings;
        settings.size = QSize(40, 30);
        canvas()->newDocument(settings);
        // Must follow the enum order. OpenImage is 2, so it picks fixture.png and expects "Opening
        // <path>..."; Fill is 6 and keeps its step as it is.
        const QString files[] = { path("saved.qlr"), path("fixture.qlr"), path("fixture.png"),
            path("fixture.ora"), path("exported.png"), path("exported.ora") };
        const int index = int(operation);
        const QString expected = index < 6 ? step.arg(files[index]) : step;

        // Created after newDocument() so that nothing reported during setup gets into the notes.
        CursorWitness witness(*m_window);
        run(operation);
        // Compares the whole list, so a missing note, an extra one or a wrong shape fails the row.
        QCOMPARE(witness.seen(),
            QStringList { QStringLiteral("%1: %2").arg(expected).arg(int(Qt::WaitCursor)) });
        // The override must be gone once the operation returns.
        QCOMPARE(QGuiApplication::overrideCursor(), nullptr);
    }
};

QTEST_MAIN(TestBusyCursor)
#include "tst_busycursor.moc"
