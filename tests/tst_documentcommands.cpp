/*
 * Drives the main window's new, open, save, import, export and close commands as a user would, and
 * checks what they leave behind. A test first sets up the replies for the dialogs and message
 * boxes it expects, then triggers an action or calls the window, and afterwards compares pixels,
 * undo history, modified flag, status message and files on disk. The replies have to be in place
 * beforehand because the command runs to its end inside the trigger. The window is rebuilt and the
 * settings are cleared around every test row, while one temporary folder is shared by the whole
 * run, so file names carry the row's tag where rows could collide.
 */
#include "MainWindowTestSupport.h"
#include "TestSupport.h"
#include "commands/LayerManager.h"
#include "io/ProjectSerializer.h"
#include "testing/PixelFixtures.h"
#include "ui/CreateOpenHub.h"
#include "ui/ExportDialog.h"

#include <QCloseEvent>
#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QSpinBox>

#include <optional>

namespace {

using drivers::answerFileDialog;
using drivers::layerImages;

} // namespace

// Qt Test runs initTestCase() once and init() and cleanup() around every data row. A slot ending
// in _data fills the table for the slot of the same name, which then reads its row through QFETCH.
class TestDocumentCommands final : public MainWindowSuite
{
    Q_OBJECT

private:
    // Lives as long as the suite object, so a file written by one test is still there for the next
    // ones.
    QTemporaryDir m_files;
    // Canonical form of the folder's path, set in initTestCase(). Paths are compared as strings,
    // so a symbolic link in the temporary folder's path could otherwise make two names of one file
    // differ.
    QString m_base;
    QString path(const QString &name) const { return m_base + QLatin1Char('/') + name; }

    // A small two-layer document with one stroke: modified, one undo step.
    void paintedDocument()
    {
        NewDocumentSettings settings;
        settings.size = QSize(64, 48);
        canvas()->newDocument(settings);
        canvas()->setForegroundColor(QColor(200, 30, 40));
        paintLine(canvas(), QPointF(8, 8), QPointF(50, 30));
        // A failed check in a helper returns from the helper alone: the test is marked as failed,
        // but its caller carries on with the next statement.
        QVERIFY(canvas()->document().isModified());
        QCOMPARE(canvas()->commandManager()->undoHistory(), QStringList { "Brush Stroke" });
    }

    // Expects the dialog to appear. The answer is the full path as typed, without any suffix the
    // save may add.
    void saveAsThroughDialog(const QString &answer)
    {
        auto dialog = answerFileDialog(answer);
        actions().saveAsAction->trigger();
        QVERIFY(dialog->handled());
        QCOMPARE(dialog->title(), QStringLiteral("Save Project As"));
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_files.isValid());
        QVERIFY(redirectSettings());
        // Data functions such as openBySuffix_data() call path() too; that works because Qt Test
        // runs initTestCase() before any of them.
        m_base = QFileInfo(m_files.path()).canonicalFilePath();
    }

    void init()
    {
        // Tests compare the recent-project lists with exact contents, so entries left by an
        // earlier row would make them fail.
        QSettings().clear();
        QVERIFY(showWindow());
    }

    void cleanup()
    {
        // The window can be null when init() failed. Many tests end with a modified document;
        // clearing the flag leaves no unsaved changes to ask about during teardown, when no
        // scripted reply is waiting.
        if (m_window)
            m_window->canvas()->document().setModified(false);
        m_window.reset();
    }

    void newDocumentFromWebtoonTemplate()
    {
        QUELLORA_REQUIRE_CANVAS_DISPLAY();
        // The result is carried out of the handler and checked after the command, because a
        // QVERIFY inside the lambda would only return from the lambda.
        bool chosen = false;
        ModalHandler hub("CreateOpenHub", [&chosen](QWidget *modal) {
            chosen = chooseComboText(child<QComboBox>(*modal, "templateCombo"), "Webtoon");
            QTest::mouseClick(child<QPushButton>(*modal, "createButton"), Qt::LeftButton);
        });
        actions().newAction->trigger();
        QVERIFY(hub.handled());
        QVERIFY(chosen);
        // Size, layer count and resolution together show that the template was applied, not just
        // that some document was created.
        QCOMPARE(canvas()->document().size(), QSize(1600, 6000));
        QCOMPARE(canvas()->document().layers().size(), 4);
        QCOMPARE(canvas()->document().dpi(), 300);
        QCOMPARE(currentMessage(*m_window), QStringLiteral("New document created"));
        QVERIFY(actions().exportAction->isEnabled());
        // Creating a document is not an undoable step, so the history starts empty.
        QVERIFY(!actions().undoAction->isEnabled());
    }

    void paintSaveCloseReopenFromRecent()
    {
        QUELLORA_REQUIRE_CANVAS_DISPLAY();
        paintedDocument();
        // Taken before saving, so the comparison after reopening covers the whole round trip
        // through the file.
        const QList<QImage> painted = layerImages(canvas()->document());
        const QString saved = path("painting.qlr");

        // Save on an untitled document asks for a name; the extension is added.
        auto dialog = answerFileDialog(path("painting"));
        actions().saveAction->trigger();
        QVERIFY(dialog->handled());
        QVERIFY(QFileInfo(saved).isFile());
        QCOMPARE(canvas()->document().filePath(), saved);
        QVERIFY(!canvas()->document().isModified());
        QCOMPARE(currentMessage(*m_window), QStringLiteral("Saved %1").arg(saved));
        QCOMPARE(m_window->windowTitle(), QStringLiteral("Quellora"));
        // Saved and opened projects are remembered under separate keys: saving fills this one, and
        // reopening below fills recentLoadedProjects.
        QCOMPARE(QSettings().value("recentSavedProjects").toStringList(), QStringList { saved });

        actions().closeAction->trigger();
        QVERIFY(!canvas()->hasDocument());
        QCOMPARE(currentMessage(*m_window), QStringLiteral("Document closed"));
        // Closing drops the undo history together with the document, and with nothing open there
        // is nothing to save either.
        QVERIFY(!actions().undoAction->isEnabled());
        QVERIFY(!actions().saveAction->isEnabled());

        // The new action opens the hub, which also offers recent projects. The settings were empty
        // at the start of the test, so row 0 is the project saved above.
        ModalHandler hub("CreateOpenHub", [](QWidget *modal) {
            clickTab(child<QTabWidget>(*modal, "hubTabs"), "Recent Projects");
            auto *recent = child<QListWidget>(*modal, "recentProjectsList");
            doubleClickItem(recent, recent->item(0));
        });
        actions().newAction->trigger();
        QVERIFY(hub.handled());
        QVERIFY(canvas()->hasDocument());
        QCOMPARE(canvas()->document().filePath(), saved);
        QCOMPARE(layerImages(canvas()->document()), painted);
        QVERIFY(!canvas()->document().isModified());
        QCOMPARE(currentMessage(*m_window), QStringLiteral("Opened %1").arg(saved));
        QCOMPARE(QSettings().value("recentLoadedProjects").toStringList(), QStringList { saved });
    }

    // A failed save must end like a cancel: the document stays open. Buttons travel as int and are
    // turned back into StandardButton in the test.
    void closeWithUnsavedChanges_data()
    {
        QTest::addColumn<int>("answer");
        QTest::addColumn<bool>("failingDisk");
        QTest::addColumn<bool>("keepsDocument");
        QTest::newRow("cancel") << int(QMessageBox::Cancel) << false << true;
        QTest::newRow("discard") << int(QMessageBox::Discard) << false << false;
        QTest::newRow("save") << int(QMessageBox::Save) << false << false;
        QTest::newRow("save fails") << int(QMessageBox::Save) << true << true;
    }

    void closeWithUnsavedChanges()
    {
        QUELLORA_REQUIRE_CANVAS_DISPLAY();
        QFETCH(int, answer);
        QFETCH(bool, failingDisk);
        QFETCH(bool, keepsDocument);
        paintedDocument();
        // The tag keeps rows apart: the "save" row uses close-save.qlr, so a file it wrote cannot
        // be mistaken for one left by "save fails".
        const QString target = path(QStringLiteral("close-%1.qlr").arg(QTest::currentDataTag()));
        // With a path already set, answering Save writes straight to it and no file dialog is
        // needed. Nothing exists there yet, which gives the existence check further down its
        // meaning.
        canvas()->document().setFilePath(target);
        const QList<QImage> painted = layerImages(canvas()->document());
        // Emptied so that an empty message afterwards proves the command reported nothing in the
        // status bar.
        m_window->statusBar()->clearMessage();

        // The second reply is for the warning after a failed write; the other rows never get that
        // far.
        MessageBoxScript boxes({ QMessageBox::StandardButton(answer), QMessageBox::Ok });
        {
            // The optional lets one code path serve rows with and without the limit. The inner
            // block ends it right after the command, so the checks below run without it.
            std::optional<FileSizeLimit> limit;
            if (failingDisk) {
                limit.emplace(16);
                QVERIFY(limit->isActive());
            }
            actions().closeAction->trigger();
        }
        QVERIFY(boxes.shown());
        QCOMPARE(boxes.title(), QStringLiteral("Unsaved Changes"));
        QCOMPARE(boxes.text(), QStringLiteral("The current document has unsaved changes."));
        QCOMPARE(
            boxes.box().buttons, QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel);
        QCOMPARE(boxes.box().defaultButton, QMessageBox::Save);

        QCOMPARE(canvas()->hasDocument(), keepsDocument);
        // A kept document must be wholly untouched: same pixels, still modified, and the stroke
        // still on the undo stack.
        if (keepsDocument) {
            QCOMPARE(layerImages(canvas()->document()), painted);
            QVERIFY(canvas()->document().isModified());
            QCOMPARE(canvas()->commandManager()->undoHistory(), QStringList { "Brush Stroke" });
            QVERIFY(actions().undoAction->isEnabled());
            // Holds for the failed save as well: the failure is told in a message box, not in the
            // status bar.
            QVERIFY(currentMessage(*m_window).isEmpty());
        } else {
            QCOMPARE(currentMessage(*m_window), QStringLiteral("Document closed"));
            QVERIFY(!canvas()->commandManager()->canUndo());
        }
        // True for the "save" row alone. In "save fails" it also demands that no partly written
        // file stays behind.
        QCOMPARE(QFileInfo::exists(target), answer == QMessageBox::Save && !failingDisk);
        if (failingDisk) {
            // The question comes first, at index 0, and the warning about the failed write second,
            // at index 1.
            QCOMPARE(boxes.count(), 2);
            QCOMPARE(boxes.title(1), QStringLiteral("Save"));
            QVERIFY2(boxes.text(1).startsWith("Could not write complete project file"),
                qPrintable(boxes.text(1)));
        }
    }

    // The warning carries the name of the command that failed, so the expected title differs
    // between the rows.
    void failingSaveKeepsDocumentModified_data()
    {
        QTest::addColumn<bool>("saveAs");
        QTest::addColumn<QString>("title");
        QTest::newRow("save") << false << "Save";
        QTest::newRow("save as") << true << "Save As";
    }

    void failingSaveKeepsDocumentModified()
    {
        QUELLORA_REQUIRE_CANVAS_DISPLAY();
        QFETCH(bool, saveAs);
        QFETCH(QString, title);
        paintedDocument();
        const QString original = path(QStringLiteral("kept-%1.qlr").arg(QTest::currentDataTag()));
        canvas()->document().setFilePath(original);
        // A first save without the limit puts a good file on disk; its bytes are the reference for
        // what the failing save must not damage.
        QVERIFY(m_window->save());
        const QByteArray good = drivers::readFile(original);
        QVERIFY(!good.isEmpty());
        // Makes the document modified again, so the check after the failing save tests a flag that
        // was really set.
        paintLine(canvas(), QPointF(5, 40), QPointF(60, 40));

        MessageBoxScript boxes({ QMessageBox::Ok });
        // Set up in both rows, but a plain save already has a path and must not ask for one. The
        // check that handled() equals saveAs relies on this.
        auto dialog = answerFileDialog(saveAs ? path("elsewhere.qlr") : QString());
        {
            FileSizeLimit limit(16);
            QVERIFY(limit.isActive());
            if (saveAs)
                QVERIFY(!m_window->saveAs());
            else
                QVERIFY(!m_window->save());
        }
        QCOMPARE(dialog->handled(), saveAs);
        QVERIFY(boxes.shown());
        QCOMPARE(boxes.title(), title);
        QVERIFY2(boxes.text().startsWith("Could not write complete project file"),
            qPrintable(boxes.text()));
        QVERIFY(canvas()->document().isModified());
        // A failed Save As must not move the document to the new path, or the next plain save
        // would go to the wrong file.
        QCOMPARE(canvas()->document().filePath(), original);
        QFile file(original);
        QVERIFY(file.open(QIODevice::ReadOnly));
        // The earlier project must survive byte for byte, so a failing write may not truncate or
        // partly overwrite it.
        QCOMPARE(file.readAll(), good);
        QVERIFY(!QFileInfo::exists(path("elsewhere.qlr")));
    }

    // The suffix is matched without regard to case and is appended, never swapped in: SHOUT.QLR
    // stays as it is, while photo.png becomes photo.png.qlr.
    void saveAsSuffix_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QString>("written");
        QTest::newRow("bare name") << "plain"
                                   << "plain.qlr";
        QTest::newRow("upper case extension") << "SHOUT.QLR"
                                              << "SHOUT.QLR";
        QTest::newRow("other extension") << "photo.png"
                                         << "photo.png.qlr";
    }

    void saveAsSuffix()
    {
        QUELLORA_REQUIRE_CANVAS_DISPLAY();
        QFETCH(QString, answer);
        QFETCH(QString, written);
        paintedDocument();
        saveAsThroughDialog(path(answer));
        QVERIFY(QFileInfo(path(written)).isFile());
        QCOMPARE(canvas()->document().filePath(), path(written));
        QVERIFY(!canvas()->document().isModified());
    }

    void saveAsCancelledKeepsDocument()
    {
        QUELLORA_REQUIRE_CANVAS_DISPLAY();
        paintedDocument();
        // An empty answer stands for cancelling the dialog.
        auto dialog = answerFileDialog(QString());
        // Cancelling counts as not saved, so save() returns false; the document has to stay
        // modified and untitled.
        QVERIFY(!m_window->save());
        QVERIFY(dialog->handled());
        QVERIFY(canvas()->document().isModified());
        QVERIFY(canvas()->document().filePath().isEmpty());
    }

    // The dialog only confirmed the name as typed; the project the added suffix lands on
    // must not be replaced without asking.
    void saveAsAskBeforeReplacingSuffixedFile_data()
    {
        QTest::addColumn<int>("answer");
        QTest::addColumn<bool>("replaced");
        QTest::newRow("keep") << int(QMessageBox::No) << false;
        QTest::newRow("replace") << int(QMessageBox::Yes) << true;
    }

    void saveAsAskBeforeReplacingSuffixedFile()
    {
        QUELLORA_REQUIRE_CANVAS_DISPLAY();
        QFETCH(int, answer);
        QFETCH(bool, replaced);
        const QString existing
            = path(QStringLiteral("existing-%1.qlr").arg(QTest::currentDataTag()));
        QFile file(existing);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // Not a project at all, so any different content afterwards means the file was replaced.
        file.write("precious");
        file.close();
        paintedDocument();

        MessageBoxScript boxes({ QMessageBox::StandardButton(answer) });
        // Drops the four characters of ".qlr": for the "keep" row the dialog gets existing-keep, a
        // name that does not exist, and the added suffix leads to existing-keep.qlr, which does.
        saveAsThroughDialog(existing.chopped(4));
        QVERIFY(boxes.shown());
        QCOMPARE(boxes.title(), QStringLiteral("Save Project As"));
        QVERIFY(boxes.text().contains(QDir::toNativeSeparators(existing)));
        QVERIFY(file.open(QIODevice::ReadOnly));
        // Answering No keeps the old bytes and leaves the document modified; answering Yes
        // replaces the file and clears the flag.
        QCOMPARE(file.readAll() != "precious", replaced);
        QCOMPARE(canvas()->document().isModified(), !replaced);
    }

    // An empty warningTitle means the file must open. A title with an empty warningText means the
    // expected text is looked up while the test runs.
    void openBySuffix_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("warningTitle");
        QTest::addColumn<QString>("warningText");
        QTest::addColumn<bool>("noMemory");
        QTest::newRow("project") << "a.qlr" << QString() << QString() << false;
        QTest::newRow("project, upper case") << "b.QLR" << QString() << QString() << false;
        QTest::newRow("image") << "c.png" << QString() << QString() << false;
        // The serializer's own message is shown; the test asks the serializer for it.
        QTest::newRow("broken project") << "broken.qlr"
                                        << "Open Project" << QString() << false;
        QTest::newRow("broken image") << "broken.png"
                                      << "Open Image"
                                      << "Failed to open image." << false;
        QTest::newRow("image without memory for its pixels")
            << "d.png"
            << "Open Image" << path("d.png").prepend("Not enough memory to open image: ") << true;
    }

    void openBySuffix()
    {
        QUELLORA_REQUIRE_CANVAS_DISPLAY();
        QFETCH(QString, name);
        QFETCH(QString, warningTitle);
        QFETCH(QString, warningText);
        QFETCH(bool, noMemory);
        const QString file = path(name);
        // At 7 by 5 the file differs in size from the painted 64 by 48 document, so the size alone
        // tells which of the two is open at the end.
        QImage pixels(7, 5, QImage::Format_ARGB32_Premultiplied);
        pixels.fill(QColor(10, 200, 30));
        if (name.startsWith("broken")) {
            QFile broken(file);
            QVERIFY(broken.open(QIODevice::WriteOnly));
            broken.write("not what the name says");
        } else if (name.endsWith(".png")) {
            QVERIFY(pixels.save(file));
        } else {
            // Written through the serializer and not the window, so the recent lists and the
            // window's own document are not involved.
            CanvasDocument document;
            NewDocumentSettings settings;
            settings.size = QSize(7, 5);
            document.reset(settings);
            QVERIFY(ProjectSerializer::save(document, file));
        }
        paintedDocument();
        const QList<QImage> before = layerImages(canvas()->document());

        // Discard answers the question about the painted document; Ok is for the warning, which
        // comes up only when opening fails.
        MessageBoxScript boxes({ QMessageBox::Discard, QMessageBox::Ok });
        auto dialog = answerFileDialog(file);
        std::optional<FailedLayerConversions> failedConversions;
        if (noMemory)
            failedConversions.emplace();
        actions().openAction->trigger();
        // Ended before any further image work, so the layer comparison and the scratch load below
        // are not affected by it.
        failedConversions.reset();
        QVERIFY(dialog->handled());
        QCOMPARE(dialog->title(), QStringLiteral("Open"));
        QCOMPARE(boxes.title(0), QStringLiteral("Unsaved Changes"));
        // Even after Discard the old document may be given up only once the new one has loaded: on
        // failure its pixels and undo history must still be there.
        if (!warningTitle.isEmpty()) {
            QCOMPARE(boxes.title(1), warningTitle);
            if (warningText.isEmpty()) {
                // Loads the same broken file into a throwaway document to get the message, so the
                // test does not repeat the serializer's wording.
                CanvasDocument scratch;
                QVERIFY(!ProjectSerializer::load(scratch, file, &warningText));
            }
            QCOMPARE(boxes.text(1), warningText);
            QCOMPARE(layerImages(canvas()->document()), before);
            QVERIFY(canvas()->commandManager()->canUndo());
            return;
        }
        QCOMPARE(boxes.count(), 1);
        QCOMPARE(canvas()->document().size(), QSize(7, 5));
        QCOMPARE(currentMessage(*m_window), QStringLiteral("Opened %1").arg(file));
        // An opened image stays untitled and out of the recent projects, so a later save asks for
        // a project name instead of writing over the image.
        const bool project = name.endsWith(".qlr", Qt::CaseInsensitive);
        QCOMPARE(canvas()->document().filePath(), project ? file : QString());
        QCOMPARE(
            CreateOpenHub::recentProjectPaths(), project ? QStringList { file } : QStringList());
        QVERIFY(!canvas()->commandManager()->canUndo());
    }

    void importAddsLayerOrOpens()
    {
        QUELLORA_REQUIRE_CANVAS_DISPLAY();
        const QString image = path("import.png");
        QImage pixels(9, 4, QImage::Format_ARGB32_Premultiplied);
        pixels.fill(QColor(0, 0, 255));
        QVERIFY(pixels.save(image));

        // Without a document the image becomes the document.
        auto first = answerFileDialog(image);
        actions().importAction->trigger();
        QVERIFY(first->handled());
        QCOMPARE(first->title(), QStringLiteral("Import Image"));
        QCOMPARE(canvas()->document().size(), QSize(9, 4));
        // Read from the document instead of assumed, so the check below depends only on the one
        // layer that the second import adds.
        const int layers = canvas()->document().layers().size();

        // With one it is a new layer, and no question is asked about unsaved changes.
        paintLine(canvas(), QPointF(1, 1), QPointF(7, 1));
        MessageBoxScript boxes({ QMessageBox::Cancel });
        auto second = answerFileDialog(image);
        actions().importAction->trigger();
        QVERIFY(second->handled());
        QVERIFY(!boxes.shown());
        QCOMPARE(canvas()->document().layers().size(), layers + 1);
        // Importing a layer is an undo step of its own. That the list begins with the stroke shows
        // that opening the first image left no history.
        QCOMPARE(canvas()->commandManager()->undoHistory(),
            QStringList({ "Brush Stroke", "Import Image" }));
    }

    // A layer import keeps the 64 by 48 canvas and asks nothing; opening as a document takes the
    // image's 9 by 4 and asks first. The -1 marks that row as one where no layers are counted.
    void hubImportModes_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<bool>("asks");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<int>("addedLayers");
        QTest::newRow("as layer") << "Import as New Layer" << false << QSize(64, 48) << 1;
        QTest::newRow("as document") << "Open as New Document" << true << QSize(9, 4) << -1;
    }

    void hubImportModes()
    {
        QUELLORA_REQUIRE_CANVAS_DISPLAY();
        QFETCH(QString, mode);
        QFETCH(bool, asks);
        QFETCH(QSize, size);
        QFETCH(int, addedLayers);
        const QString image = path("hub-import.png");
        QImage pixels(9, 4, QImage::Format_ARGB32_Premultiplied);
        pixels.fill(QColor(0, 120, 255));
        QVERIFY(pixels.save(image));
        paintedDocument();
        const int layers = canvas()->document().layers().size();

        MessageBoxScript boxes({ QMessageBox::Discard });
        bool chosen = false;
        // The handler runs while the hub is open: it switches the tab, picks the mode and sets the
        // path before clicking, since the button acts on what the fields hold at that moment.
        ModalHandler hub("CreateOpenHub", [&](QWidget *modal) {
            clickTab(child<QTabWidget>(*modal, "hubTabs"), "Import Image");
            chosen = chooseComboText(child<QComboBox>(*modal, "importModeCombo"), mode);
            child<QLineEdit>(*modal, "importPathEdit")->setText(image);
            QTest::mouseClick(child<QPushButton>(*modal, "importButton"), Qt::LeftButton);
        });
        actions().newAction->trigger();
        QVERIFY(hub.handled());
        QVERIFY(chosen);
        QCOMPARE(boxes.shown(), asks);
        QCOMPARE(canvas()->document().size(), size);
        if (addedLayers > 0) {
            QCOMPARE(canvas()->document().layers().size(), layers + addedLayers);
            QCOMPARE(canvas()->commandManager()->undoHistory().constLast(),
                QStringLiteral("Import Image"));
        } else {
            // A replaced document starts with an empty history, so the earlier stroke can no
            // longer be undone.
            QVERIFY(!canvas()->commandManager()->canUndo());
        }
    }

    // The question comes after the create button is pressed, and Cancel at that point must leave
    // the painted document and the empty status bar as they were.
    void hubCreateAsksFirst()
    {
        QUELLORA_REQUIRE_CANVAS_DISPLAY();
        paintedDocument();
        const QList<QImage> before = layerImages(canvas()->document());
        m_window->statusBar()->clearMessage();
        MessageBoxScript boxes({ QMessageBox::Cancel });
        ModalHandler hub("CreateOpenHub", [](QWidget *modal) {
            QTest::mouseClick(child<QPushButton>(*modal, "createButton"), Qt::LeftButton);
        });
        actions().newAction->trigger();
        QVERIFY(hub.handled());
        QCOMPARE(boxes.title(), QStringLiteral("Unsaved Changes"));
        QCOMPARE(layerImages(canvas()->document()), before);
        QVERIFY(currentMessage(*m_window).isEmpty());
    }

    void windowCloseWithUnsavedChanges_data()
    {
        QTest::addColumn<int>("answer");
        QTest::addColumn<bool>("closes");
        QTest::newRow("cancel") << int(QMessageBox::Cancel) << false;
        QTest::newRow("discard") << int(QMessageBox::Discard) << true;
        // Untitled: Save shows the save dialog, which is cancelled.
        QTest::newRow("save, dialog cancelled") << int(QMessageBox::Save) << false;
    }

    void windowCloseWithUnsavedChanges()
    {
        QUELLORA_REQUIRE_CANVAS_DISPLAY();
        QFETCH(int, answer);
        QFETCH(bool, closes);
        paintedDocument();
        MessageBoxScript boxes({ QMessageBox::StandardButton(answer) });
        auto dialog = answerFileDialog(QString());
        // QWidget::close() returns false when the close event was ignored, so the return value
        // tells whether the question stopped the window from closing.
        QCOMPARE(m_window->close(), closes);
        QCOMPARE(boxes.title(), QStringLiteral("Unsaved Changes"));
        QCOMPARE(m_window->isVisible(), !closes);
        // The file dialog may appear only when Save was chosen; its empty answer then cancels the
        // save, and with it the closing.
        QCOMPARE(dialog->handled(), answer == QMessageBox::Save);
        // Closing the window hides it but does not close the document, even after Discard.
        QVERIFY(canvas()->hasDocument());
    }

    void windowCloseWithoutChangesAsksNothing()
    {
        QUELLORA_REQUIRE_CANVAS_DISPLAY();
        canvas()->newDocument(QSize(20, 20));
        // If the question did appear, Cancel would keep the window open and the close() check
        // would fail too.
        MessageBoxScript boxes({ QMessageBox::Cancel });
        QVERIFY(m_window->close());
        QVERIFY(!boxes.shown());
    }

    // The export is suggested into a folder that is there, so taking the suggestion as it is
    // exports: the project's own folder, else the pictures folder, else the home folder.
    void exportSuggestsAFolderThatExists_data()
    {
        QTest::addColumn<QString>("projectName");
        QTest::addColumn<bool>("picturesFolder");
        QTest::addColumn<QString>("expectedFolder");
        QTest::addColumn<QString>("suggestedName");
        QTest::newRow("never saved") << QString() << true << "pictures"
                                     << "Untitled.png";
        QTest::newRow("never saved, fresh account") << QString() << false << "home"
                                                    << "Untitled.png";
        QTest::newRow("saved project, two dots") << "cat.sketch.qlr" << true << "project"
                                                 << "cat.sketch.png";
        QTest::newRow("saved project, fresh account") << "cat.qlr" << false << "project"
                                                      << "cat.png";
        // The folder "gone" is never created. The suggestion then moves to another folder but
        // keeps the project's own name.
        QTest::newRow("project folder gone") << "gone/cat.qlr" << true << "pictures"
                                             << "cat.png";
        QTest::newRow("project folder gone, fresh account") << "gone/cat.qlr" << false << "home"
                                                            << "cat.png";
    }

    void exportSuggestsAFolderThatExists()
    {
        QUELLORA_REQUIRE_CANVAS_DISPLAY();
        QFETCH(QString, projectName);
        QFETCH(bool, picturesFolder);
        QFETCH(QString, expectedFolder);
        QFETCH(QString, suggestedName);
        // A home of its own, with or without the pictures folder a fresh account lacks.
        QTemporaryDir home;
        const QByteArray previousHome = qgetenv("HOME");
        qputenv("HOME", home.path().toLocal8Bit());
        // Restores HOME even when a check returns early. Being declared after home, it runs before
        // that folder is deleted.
        const auto restoreHome = qScopeGuard([&previousHome] { qputenv("HOME", previousHome); });
        if (picturesFolder)
            QVERIFY(QDir(home.path()).mkdir("Pictures"));
        const QString pictures = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
        // Confirms the premise of the row: the pictures location follows the changed HOME, and the
        // folder is there or missing as intended.
        QCOMPARE(QFileInfo(pictures).isDir(), picturesFolder);

        paintedDocument();
        // Sets the path without writing a project; the suggestion depends on the folder being
        // there, not on the file.
        if (!projectName.isEmpty())
            canvas()->document().setFilePath(path(projectName));
        QString suggestion;
        ModalHandler exporter("ExportDialog", [&](QWidget *modal) {
            // An empty name matches any line edit, and the search is limited to direct children so
            // that one nested in another widget, such as a spin box, is not picked up.
            suggestion
                = modal->findChild<QLineEdit *>(QString(), Qt::FindDirectChildrenOnly)->text();
            static_cast<QDialog *>(modal)->accept();
        });
        MessageBoxScript boxes({ QMessageBox::Ok });
        actions().exportAction->trigger();
        QVERIFY(exporter.handled());
        const QString folder = expectedFolder == "project" ? m_base
            : expectedFolder == "pictures"                 ? pictures
                                                           : home.path();
        QCOMPARE(suggestion, QDir(folder).filePath(suggestedName));
        QVERIFY(!boxes.shown());
        // Reads the exported file back, which proves it exists, decodes as an image and has the
        // document's size.
        QCOMPARE(QImage(suggestion).size(), QSize(64, 48));
        QCOMPARE(currentMessage(*m_window), QStringLiteral("Exported %1").arg(suggestion));
        // Exporting is not saving: the document stays modified and keeps its project path, or
        // stays untitled.
        QVERIFY(canvas()->document().isModified());
        QCOMPARE(
            canvas()->document().filePath(), projectName.isEmpty() ? QString() : path(projectName));
        // For the saved-project rows the image lands in the folder shared by all tests, so it is
        // taken away again.
        QFile::remove(suggestion);
    }

    void exportFailuresWarn_data()
    {
        QTest::addColumn<QString>("target");
        QTest::addColumn<QString>("text");
        QTest::newRow("empty path") << QString() << "Choose an export file path.";
        QTest::newRow("missing folder") << "missing/folder/out.png"
                                        << "Failed to export image: No such file or directory";
    }

    void exportFailuresWarn()
    {
        QUELLORA_REQUIRE_CANVAS_DISPLAY();
        QFETCH(QString, target);
        QFETCH(QString, text);
        paintedDocument();
        // path() of an empty name would give the shared folder with a trailing slash, so the empty
        // case is passed on as it is.
        const QString file = target.isEmpty() ? QString() : path(target);
        MessageBoxScript boxes({ QMessageBox::Ok });
        // Accepting goes ahead even with an unusable path; the warning is expected from the export
        // itself.
        ModalHandler exporter("ExportDialog", [&file](QWidget *modal) {
            modal->findChild<QLineEdit *>(QString(), Qt::FindDirectChildrenOnly)->setText(file);
            static_cast<QDialog *>(modal)->accept();
        });
        actions().exportAction->trigger();
        QVERIFY(exporter.handled());
        QCOMPARE(boxes.title(), QStringLiteral("Export"));
        if (!text.isEmpty())
            QCOMPARE(boxes.text(), text);
        else
            QVERIFY(!boxes.text().isEmpty());
        QVERIFY(!QFileInfo::exists(file) || file.isEmpty());
    }
};

// Supplies main(), which creates the application object and runs the suite. The moc include after
// it is needed because the Q_OBJECT class is defined in a .cpp file; without it the meta-object
// code would be missing at link time.
QTEST_MAIN(TestDocumentCommands)
#include "tst_documentcommands.moc"
