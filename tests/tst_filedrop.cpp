/*
 * Sends complete drags to a real main window and checks what becomes of the open document:
 * projects replace it, images open on their own or bring up a menu, and other drops leave it
 * untouched with a message. The dropped files are written once into a shared temporary folder,
 * while the window is made anew around every test. Helpers that answer the menu and the message
 * boxes have to exist before the drop, so that they are already waiting when one opens. Results
 * that may arrive after the drop event returns are polled for with the QTRY macros.
 */
#include "IoTestSupport.h"
#include "MainWindowTestSupport.h"
#include "OpenRasterTestSupport.h"
#include "PipeWatchdog.h"
#include "commands/CommandManager.h"
#include "io/OpenRasterSerializer.h"
#include "io/ProjectSerializer.h"

#include <QDropEvent>
#include <QMenu>
#include <QMimeData>
#include <QUrl>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#endif

namespace {

// Sends a whole drag (enter, move, drop) to the window as the windowing system does, at a
// point over the canvas; returns whether the window accepted the drag when it entered.
bool dragAndDrop(MainWindow &window, const QStringList &paths, const QString &text = QString())
{
    QMimeData data;
    QList<QUrl> urls;
    for (const QString &path : paths)
        urls << QUrl::fromLocalFile(path);
    // With no paths the URL format is left out altogether, so the drag carries text alone.
    if (!urls.isEmpty())
        data.setUrls(urls);
    if (!text.isEmpty())
        data.setText(text);
    // The events go to the native window rather than to a widget, so Qt itself finds the widget
    // under the point. The handle is null until the window has been created, so the window must be
    // shown first.
    QWindow *handle = window.windowHandle();
    const QPointF at = window.canvas()->mapTo(&window, window.canvas()->rect().center());
    QDragEnterEvent enter(at.toPoint(), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(handle, &enter);
    // A refused enter ends the drag here, without a move or a drop.
    if (!enter.isAccepted())
        return false;
    QDragMoveEvent move(at.toPoint(), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(handle, &move);
    QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(handle, &drop);
    // True therefore needs both the enter and the drop to be accepted.
    return drop.isAccepted();
}

// Chooses `text` in the next pop-up menu and keeps what the menu offered and where.
class MenuChoice final : public QObject
{
public:
    explicit MenuChoice(const QString &text)
    {
        // A timer still fires inside the event loop of an open menu, when the test function itself
        // may be blocked. The lambda holds its own copy of `text` because it runs after the
        // constructor has returned.
        m_timer.setInterval(20);
        connect(&m_timer, &QTimer::timeout, this, [this, text] {
            auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
            // Gives up after 250 ticks of 20 ms, about 5 seconds; `offered()` then stays empty and
            // the comparison in the test fails.
            if (++m_ticks > 250) {
                m_timer.stop();
                return;
            }
            if (!menu || !menu->isVisible())
                return;
            // Stopped before the click, which can process events, so that a further tick can't
            // record or click a second time.
            m_timer.stop();
            m_position = menu->pos();
            for (QAction *action : menu->actions())
                m_offered << action->text();
            for (QAction *action : menu->actions()) {
                if (action->text() == text) {
                    QTest::mouseClick(menu, Qt::LeftButton, Qt::NoModifier,
                        menu->actionGeometry(action).center());
                    return;
                }
            }
            // Without a matching entry the menu is closed, so it can't stay open and hold up the
            // test; what it offered is already recorded.
            menu->close();
        });
        m_timer.start();
    }
    QStringList offered() const { return m_offered; }
    QPoint position() const { return m_position; }

private:
    QTimer m_timer;
    int m_ticks = 0;
    QStringList m_offered;
    QPoint m_position;
};

// The unequal sides, 20 by 10, make a swapped width and height show up in the size checks.
QImage greenSquare()
{
    QImage image(20, 10, QImage::Format_ARGB32);
    image.fill(QColor(0, 200, 0));
    return image;
}

} // namespace

class TestFileDrop final : public MainWindowSuite
{
    Q_OBJECT

private:
    QTemporaryDir m_files;
    QString path(const QString &name) const { return m_files.filePath(name); }

    // A modified 64x48 document with two layers, the one the drops should replace or extend.
    void openDocument()
    {
        NewDocumentSettings settings;
        settings.size = QSize(64, 48);
        canvas()->newDocument(settings);
        // Set after the document is created; this flag is what makes a replacing drop ask the
        // unsaved question.
        canvas()->document().setModified(true);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_files.isValid());
        QVERIFY(redirectSettings());
        QVERIFY(greenSquare().save(path("square.png")));
        QVERIFY(greenSquare().save(path("second.png")));
        QVERIFY(iotest::writeBytes(path("notes.txt"), "not a picture"));
        CanvasDocument project;
        project.reset(QSize(30, 20), Qt::white);
        // Layer 1 gets a colour of its own, which the project test reads back to prove that the
        // contents were loaded and not just the size.
        project.layers()[1].image.fill(QColor(10, 20, 250));
        QVERIFY(ProjectSerializer::save(project, path("painting.qlr")));
        QVERIFY(OpenRasterSerializer::save(project, path("painting.ora")));
#ifdef Q_OS_UNIX
        // The name ends like a picture, but opening this pipe the ordinary way for reading would
        // block, since nothing here ever writes to it.
        QCOMPARE(::mkfifo(QFile::encodeName(path("pipe.png")).constData(), 0600), 0);
#endif
    }

    void init()
    {
        QVERIFY(showWindow());
    }

    void cleanup()
    {
        // The window may be missing if `init()` failed. Clearing the flag first leaves nothing
        // unsaved to ask about when the window goes.
        if (m_window)
            m_window->canvas()->document().setModified(false);
        m_window.reset();
    }

    void projectsOpenAfterTheUnsavedQuestion_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QMessageBox::StandardButton>("answer");
        QTest::addColumn<bool>("opened");
        QTest::newRow("project, discard") << "painting.qlr" << QMessageBox::Discard << true;
        QTest::newRow("OpenRaster, discard") << "painting.ora" << QMessageBox::Discard << true;
        QTest::newRow("project, cancel") << "painting.qlr" << QMessageBox::Cancel << false;
    }

    void projectsOpenAfterTheUnsavedQuestion()
    {
        QUELLORA_REQUIRE_CANVAS_DISPLAY();
        QFETCH(QString, file);
        QFETCH(QMessageBox::StandardButton, answer);
        QFETCH(bool, opened);
        openDocument();
        MessageBoxScript boxes({ answer });
        // The drop counts as accepted even in the cancel row: acceptance concerns the drag, not
        // the answer given afterwards.
        QVERIFY(dragAndDrop(*m_window, { path(file) }));
        QTRY_COMPARE(boxes.count(), 1);
        QCOMPARE(boxes.title(), QStringLiteral("Unsaved Changes"));
        if (opened) {
            QTRY_COMPARE(canvas()->document().size(), QSize(30, 20));
            QCOMPARE(layerPixel(*canvas(), 1, 5, 5), qRgb(10, 20, 250));
            QCOMPARE(currentMessage(*m_window), QStringLiteral("Opened %1").arg(path(file)));
        } else {
            // Something that must not happen can't be polled for, so a short wait gives a late
            // opening the chance to show itself.
            QTest::qWait(100);
            QCOMPARE(canvas()->document().size(), QSize(64, 48));
            QVERIFY(canvas()->document().isModified());
        }
    }

    void imageWithoutDocumentOpensAsDocument()
    {
        QUELLORA_REQUIRE_CANVAS_DISPLAY();
        QVERIFY(!canvas()->hasDocument());
        QVERIFY(dragAndDrop(*m_window, { path("square.png") }));
        QTRY_VERIFY(canvas()->hasDocument());
        QCOMPARE(canvas()->document().size(), QSize(20, 10));
        QCOMPARE(canvas()->document().layers().size(), 1);
        // The new document isn't tied to the dropped picture: its own path stays empty.
        QVERIFY(canvas()->document().filePath().isEmpty());
    }

    void imageOverDocumentAsksWhatToDo_data()
    {
        QTest::addColumn<QString>("choice");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<int>("layers");
        QTest::addColumn<QStringList>("history");
        // The layer counts tell the outcomes apart: 1 is the image alone, 3 is the two existing
        // layers plus the new one, 2 is the document unchanged. Only inserting leaves an undo
        // step.
        QTest::newRow("open as new document")
            << "Open as New Document" << QSize(20, 10) << 1 << QStringList();
        QTest::newRow("insert as new layer")
            << "Insert as New Layer" << QSize(64, 48) << 3 << QStringList { "Import Image" };
        QTest::newRow("cancel") << "Cancel" << QSize(64, 48) << 2 << QStringList();
    }

    void imageOverDocumentAsksWhatToDo()
    {
        QUELLORA_REQUIRE_CANVAS_DISPLAY();
        QFETCH(QString, choice);
        QFETCH(QSize, size);
        QFETCH(int, layers);
        QFETCH(QStringList, history);
        openDocument();
        MenuChoice menu(choice);
        MessageBoxScript boxes({ QMessageBox::Discard });
        // The same canvas centre that `dragAndDrop()` uses, in screen coordinates, since the
        // menu's position is global too.
        const QPoint dropAt = canvas()->mapToGlobal(canvas()->rect().center());
        QVERIFY(dragAndDrop(*m_window, { path("square.png") }));
        QTRY_COMPARE(menu.offered(),
            (QStringList { "Open as New Document", "Insert as New Layer", "Cancel" }));
        QCOMPARE(menu.position(), dropAt);
        QTRY_COMPARE(canvas()->document().size(), size);
        QTRY_COMPARE(canvas()->document().layers().size(), layers);
        QCOMPARE(canvas()->commandManager()->undoHistory(), history);
        if (layers == 3) {
            // Centred like Import as Layer: the 20x10 square sits at (22, 19).
            QCOMPARE(layerPixel(*canvas(), 2, 22, 19), qRgb(0, 200, 0));
            // Column 21 lies just left of the square, as (64 - 20) / 2 = 22, and must stay
            // transparent.
            QCOMPARE(qAlpha(layerPixel(*canvas(), 2, 21, 19)), 0);
            QCOMPARE(canvas()->document().activeLayerIndex(), 2);
        }
        // Only replacing the document asks about the unsaved one.
        QCOMPARE(boxes.count(), choice == QLatin1String("Open as New Document") ? 1 : 0);
    }

    void severalFilesUseTheFirstAndSaySo()
    {
        QUELLORA_REQUIRE_CANVAS_DISPLAY();
        QVERIFY(
            dragAndDrop(*m_window, { path("square.png"), path("second.png"), path("notes.txt") }));
        QTRY_VERIFY(canvas()->hasDocument());
        // Both pictures have identical pixels, so the layer name is what shows which file was
        // used.
        QCOMPARE(canvas()->document().layers().at(0).name, QStringLiteral("square"));
        QCOMPARE(currentMessage(*m_window),
            QStringLiteral("3 files were dropped; only the first, square.png, was used."));
    }

    void otherDropsAreRefusedWithAMessage_data()
    {
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<QString>("message");
        // A dragged file is accepted and then refused by message, while text without a file is not
        // accepted at all.
        QTest::newRow("text file")
            << QStringList { "notes.txt" } << QString() << true
            << "notes.txt is neither an image nor a project; it was not opened.";
        QTest::newRow("plain text, no file")
            << QStringList() << "some words" << false << "Only files can be dropped here.";
#ifdef Q_OS_UNIX
        // Looked at without waiting for a writer that never comes.
        QTest::newRow("a pipe named as a picture")
            << QStringList { "pipe.png" } << QString() << true
            << "pipe.png is neither an image nor a project; it was not opened.";
#endif
    }

    void otherDropsAreRefusedWithAMessage()
    {
        QUELLORA_REQUIRE_CANVAS_DISPLAY();
        QFETCH(QStringList, files);
        QFETCH(QString, text);
        QFETCH(bool, accepted);
        QFETCH(QString, message);
        openDocument();
        const DocumentState before = canvas()->document().snapshot();
        QStringList paths;
        for (const QString &file : files)
            paths << path(file);
#ifdef Q_OS_UNIX
        // Has to exist before the drop, because a blocking open would keep the test from getting
        // any further.
        const PipeWatchdog watchdog(path("pipe.png"));
#endif
        QCOMPARE(dragAndDrop(*m_window, paths, text), accepted);
        QTRY_COMPARE(currentMessage(*m_window), message);
#ifdef Q_OS_UNIX
        QVERIFY2(!watchdog.fired(), "the drop waited on the pipe");
#endif
        // Comparing with the snapshot catches any change to the document, beyond its size or layer
        // count.
        QVERIFY(canvas()->document().holdsExactly(before));
    }
};

// Supplies `main()`. The moc file is included after it because the Q_OBJECT class is declared in
// this source file and not in a header.
QTEST_MAIN(TestFileDrop)
#include "tst_filedrop.moc"
