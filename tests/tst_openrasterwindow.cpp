/*
 * Drives a real main window through its menus and file dialogs to check OpenRaster export and
 * opening. A painted document is exported, opened again and compared layer by layer, and
 * hand-built archives cover content that cannot be kept and files that must be refused. Answers
 * for dialogs and message boxes are set up before the action that raises them, because the checks
 * follow as soon as that action returns. The window is rebuilt around each test, while the
 * temporary folder lasts for the whole run, so the tests write under different file names.
 */
#include "IoTestSupport.h"
#include "MainWindowTestSupport.h"
#include "OpenRasterTestSupport.h"
#include "commands/LayerManager.h"
#include "io/OpenRasterSerializer.h"

#include <QMenuBar>

namespace {

using drivers::answerFileDialog;

QMenu *fileMenu(MainWindow &window)
{
    // The comparison includes the mnemonic ampersand, so a changed or translated title ends in
    // nullptr.
    for (QAction *action : window.menuBar()->actions()) {
        if (action->text() == QLatin1String("&File"))
            return action->menu();
    }
    return nullptr;
}

} // namespace

class TestOpenRasterWindow final : public MainWindowSuite
{
    Q_OBJECT

private:
    QTemporaryDir m_files;
    QString path(const QString &name) const { return m_files.filePath(name); }

    // Looked up by object name on each call, because init() and cleanup() replace the window
    // between tests and a stored pointer would dangle.
    QAction *exportOpenRasterAction() const
    {
        return m_window->findChild<QAction *>(QStringLiteral("exportOpenRasterAction"));
    }

    // Leaves a modified document with a half transparent active layer, so a round trip has more
    // than default values to lose. A failed check in here returns only from this helper; the
    // calling test runs on, already marked as failed.
    void paintedDocument()
    {
        NewDocumentSettings settings;
        settings.size = QSize(64, 48);
        canvas()->newDocument(settings);
        canvas()->setForegroundColor(QColor(200, 30, 40));
        paintLine(canvas(), QPointF(8, 8), QPointF(50, 30));
        canvas()->layerManager()->setActiveLayerOpacity(0.5);
        QVERIFY(canvas()->document().isModified());
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_files.isValid());
        QVERIFY(redirectSettings());
    }

    void init() { QVERIFY(showWindow()); }

    void cleanup()
    {
        // The flag is cleared before the window goes, so no unsaved changes are left to ask about.
        if (m_window)
            m_window->canvas()->document().setModified(false);
        m_window.reset();
    }

    void exportEntrySitsAfterExportAndFollowsIt()
    {
        QUELLORA_REQUIRE_CANVAS_DISPLAY();
        QAction *action = exportOpenRasterAction();
        QVERIFY(action);
        QCOMPARE(action->text(), QStringLiteral("Export Open&Raster..."));
        // The action is not a descendant of the object that actions() returns, so its enabled
        // state has to be kept in step with exportAction across two owners.
        QVERIFY(!actions().findChildren<QAction *>().contains(action));
        const QList<QAction *> entries = fileMenu(*m_window)->actions();
        // With exportAction at index 5, the OpenRaster entry must be at 6.
        QCOMPARE(entries.indexOf(action), entries.indexOf(actions().exportAction) + 1);

        QVERIFY(!actions().exportAction->isEnabled());
        QVERIFY(!action->isEnabled());
        canvas()->newDocument(QSize(16, 16));
        // Only the first check waits for the event loop. The second is immediate, so both entries
        // must have changed by the same moment.
        QTRY_VERIFY(actions().exportAction->isEnabled());
        QVERIFY(action->isEnabled());
        actions().closeAction->trigger();
        QVERIFY(!actions().exportAction->isEnabled());
        QVERIFY(!action->isEnabled());
    }

    void exportThenOpenThroughTheMenus()
    {
        QUELLORA_REQUIRE_CANVAS_DISPLAY();
        paintedDocument();
        // Taken before the export, since opening the file later replaces the document it is
        // compared with.
        const DocumentState painted = canvas()->document().snapshot();
        const QString exported = path("exported.ora");

        // The suffix is added to the name typed.
        auto dialog = answerFileDialog(path("exported"));
        exportOpenRasterAction()->trigger();
        QVERIFY(dialog->handled());
        QCOMPARE(dialog->title(), QStringLiteral("Export OpenRaster"));
        QVERIFY(QFileInfo(exported).isFile());
        QCOMPARE(currentMessage(*m_window), QStringLiteral("Exported %1").arg(exported));
        // Exporting does not count as saving. The next step relies on this: without the modified
        // flag, opening would raise no question to discard.
        QVERIFY(canvas()->document().isModified());

        MessageBoxScript boxes({ QMessageBox::Discard });
        auto open = answerFileDialog(exported);
        actions().openAction->trigger();
        QVERIFY(open->handled());
        QCOMPARE(boxes.title(), QStringLiteral("Unsaved Changes"));
        const CanvasDocument &document = canvas()->document();
        // A mismatch returns here, which keeps the at(i) calls in the loop inside the list.
        QCOMPARE(document.layers().size(), painted.layers.size());
        for (int i = 0; i < painted.layers.size(); ++i) {
            QCOMPARE(document.layers().at(i).image, painted.layers.at(i).image);
            QCOMPARE(document.layers().at(i).opacity, painted.layers.at(i).opacity);
        }
        QCOMPARE(currentMessage(*m_window), QStringLiteral("Opened %1").arg(exported));
        QVERIFY(document.filePath().isEmpty());
        QVERIFY(canvas()->commandManager()->undoHistory().isEmpty());

        // Not a project yet: Save asks where to put one.
        auto save = answerFileDialog(QString());
        actions().saveAction->trigger();
        QVERIFY(save->handled());
        QCOMPARE(save->title(), QStringLiteral("Save Project As"));
    }

    void openingNamesWhatWasNotKept()
    {
        QUELLORA_REQUIRE_CANVAS_DISPLAY();
        const QString file = path("foreign.ora");
        // One nested stack and one unsupported blend mode in the same file, so both notes have to
        // appear in a single message.
        const QByteArray ora = oratest::oraFile(
            oratest::stackXml(QStringLiteral("<stack><layer src=\"data/a.png\" "
                                             "composite-op=\"svg:color-dodge\"/></stack>")),
            { { QStringLiteral("data/a.png"),
                oratest::pngOf(oratest::solid(QSize(4, 4), Qt::red)) } });
        QVERIFY(iotest::writeBytes(file, ora));
        m_window->openFile(file);
        QCOMPARE(canvas()->document().size(), QSize(4, 4));
        QCOMPARE(currentMessage(*m_window),
            QStringLiteral("Opened %1 (layer groups were flattened into their layers; blend "
                           "modes shown as Normal: svg:color-dodge)")
                .arg(file));
    }

    void refusalsWarnAndKeepTheDocument_data()
    {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("message");
        QTest::newRow("open a broken file")
            << "open"
            << "Open OpenRaster"
            << "This is not an OpenRaster file: it has no mimetype entry.";
        QTest::newRow("export into a missing folder") << "export"
                                                      << "Export OpenRaster" << QString();
    }

    void refusalsWarnAndKeepTheDocument()
    {
        QUELLORA_REQUIRE_CANVAS_DISPLAY();
        QFETCH(QString, operation);
        QFETCH(QString, title);
        QFETCH(QString, message);
        paintedDocument();
        const DocumentState before = canvas()->document().snapshot();
        MessageBoxScript boxes({ QMessageBox::Ok });
        if (operation == QLatin1String("open")) {
            const QString file = path("broken.ora");
            // The archive has a stack.xml but no mimetype entry, which is the reason the expected
            // message names.
            QVERIFY(iotest::writeBytes(file, oratest::archive({ { "stack.xml", "<image/>" } })));
            m_window->openFile(file);
        } else {
            auto dialog = answerFileDialog(path("missing-folder/out.ora"));
            exportOpenRasterAction()->trigger();
            QVERIFY(dialog->handled());
        }
        // The box may appear after the call returns, hence the wait. The document has unsaved
        // changes, yet a count of 1 leaves no room for the question about them: the refusal is the
        // only box.
        QTRY_COMPARE(boxes.count(), 1);
        QCOMPARE(boxes.title(), title);
        if (!message.isEmpty())
            QCOMPARE(boxes.text(), message);
        QVERIFY(!boxes.text().isEmpty());
        QVERIFY(canvas()->document().holdsExactly(before));
        // A failed export must not create the folder that was missing.
        QVERIFY(!QFileInfo::exists(path("missing-folder")));
    }
};

QTEST_MAIN(TestOpenRasterWindow)
#include "tst_openrasterwindow.moc"
