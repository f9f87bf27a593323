// The window at the edges of the machine: paths that are no ordinary file, memory that runs
// out and disks that fill. Each refusal must say why, leave the document and its history as
// they were, and leave the program running.

#include "IoTestSupport.h"
#include "MainWindowTestSupport.h"
#include "TestSupport.h"
#include "commands/CommandManager.h"
#include "document/LayerFormat.h"
#include "io/ProjectSerializer.h"
#include "testing/PixelFixtures.h"

#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QFileDialog>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#ifdef Q_OS_LINUX
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

using namespace iotest;

namespace {

using drivers::answerFileDialog;
using drivers::layerImages;

// While alive, no layer image of more bytes than given can be allocated or converted.
class LayerAllocationLimit final
{
public:
    // The limit is one setting shared by the whole program, not by an object, so it meets every
    // later layer conversion until the destructor runs. Keep the scope around the tested action
    // only.
    explicit LayerAllocationLimit(qint64 bytes)
    {
        LayerFormat::setAllocationLimitForTesting(bytes);
    }
    // Goes back to -1, not to the value found at construction, so an inner limit ending would also
    // lift an outer one: do not nest them.
    ~LayerAllocationLimit() { LayerFormat::setAllocationLimitForTesting(-1); }
    // A copy would lift the limit in its own destructor while the first object is still alive.
    LayerAllocationLimit(const LayerAllocationLimit &) = delete;
    LayerAllocationLimit &operator=(const LayerAllocationLimit &) = delete;
};

#ifdef Q_OS_LINUX

// Should the program open a named pipe, it would block until a writer comes. After a grace
// period this comes as that writer, so a faulty program fails the test instead of hanging it.
class PipeRescue final
{
public:
    // The path is encoded before the thread starts, and the ten seconds count from here, so the
    // pipe must already exist and slow preparation belongs before this object.
    explicit PipeRescue(const QString &path)
        : m_path(QFile::encodeName(path))
        , m_thread([this] { watch(); })
    {
    }
    ~PipeRescue()
    {
        {
            // The flag is set under the mutex so that it cannot change between the watcher's check
            // of it and its going to sleep; the wake-up would then be missed and the join would
            // last the full grace period.
            const std::lock_guard<std::mutex> lock(m_mutex);
            m_done = true;
        }
        m_wake.notify_all();
        // A writer still waiting for a reader is let go by a reader that never blocks.
        if (m_rescued) {
            const int fd = ::open(m_path.constData(), O_RDONLY | O_NONBLOCK);
            if (fd >= 0)
                ::close(fd);
        }
        // A std::thread destroyed while still joinable ends the whole program, and the watcher
        // uses members that are about to go.
        m_thread.join();
    }
    PipeRescue(const PipeRescue &) = delete;
    PipeRescue &operator=(const PipeRescue &) = delete;

    // Read by the test while the watcher may be writing it, hence the atomic.
    bool rescued() const { return m_rescued; }

private:
    // Runs on its own thread. It either leaves early because the destructor asked it to, or after
    // ten seconds becomes the writer a blocked reader is waiting for.
    void watch()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        // The predicate makes a spurious wake-up harmless, and also covers a destructor that set
        // the flag before this wait began: it then returns at once.
        if (m_wake.wait_for(lock, std::chrono::seconds(10), [this] { return m_done; }))
            return;
        // Opening the pipe below can block. The destructor needs this mutex before it can release
        // the watcher, so holding it here would lock both up.
        lock.unlock();
        // Set before the open, not after: the open is what frees a blocked reader, so by the time
        // the program gets on, the test can already see that it needed help.
        m_rescued = true;
        // Nothing is written. Closing the only writer gives the reader an end of file, so a
        // blocked program runs on to the test's checks.
        const int fd = ::open(m_path.constData(), O_WRONLY);
        if (fd >= 0)
            ::close(fd);
    }

    const QByteArray m_path;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    // Guarded by m_mutex, unlike m_rescued.
    bool m_done = false;
    std::atomic<bool> m_rescued { false };
    // Must stay the last member. Members are built in the order they are declared, and the thread
    // may use the mutex, the condition and both flags as soon as it exists.
    std::thread m_thread;
};

// A small tmpfs mounted over a folder while alive (root only), to fill up or make read-only.
class SmallFileSystem final
{
public:
    // The folder must exist already. A failed mount is no error here: isMounted() stays false and
    // the test skips itself, which is the normal course without root.
    SmallFileSystem(const QString &folder, qint64 bytes)
        : m_folder(QFile::encodeName(folder))
    {
        // For 256 KiB this gives "size=262144".
        const QByteArray options = "size=" + QByteArray::number(bytes);
        // The user is checked first, so without root no mount is attempted.
        m_mounted = ::geteuid() == 0
            && ::mount("tmpfs", m_folder.constData(), "tmpfs", 0, options.constData()) == 0;
    }
    ~SmallFileSystem()
    {
        // A detached unmount succeeds even while a file in the folder is still open; a plain one
        // would fail as busy and leave the mount behind for the removal of the temporary folder.
        if (m_mounted)
            ::umount2(m_folder.constData(), MNT_DETACH);
    }
    SmallFileSystem(const SmallFileSystem &) = delete;
    SmallFileSystem &operator=(const SmallFileSystem &) = delete;

    bool isMounted() const { return m_mounted; }
    bool makeReadOnly()
    {
        // A remount changes the flags of the existing file system and keeps its files, so a
        // project saved beforehand can still be read and compared. Needs a successful mount first.
        return ::mount("tmpfs", m_folder.constData(), "tmpfs", MS_REMOUNT | MS_RDONLY, nullptr)
            == 0;
    }

private:
    QByteArray m_folder;
    bool m_mounted = false;
};

#endif

} // namespace

// Each test gets a new window from init(), but the folder of files lasts for the whole suite.
// Names are therefore shared between tests and data rows, and a test must overwrite or remove what
// an earlier one may have left.
class TestResourceLimits final : public MainWindowSuite
{
    Q_OBJECT

private:
    QTemporaryDir m_files;
    // Set in initTestCase(); path() is meaningless before that.
    QString m_base;
    QString path(const QString &name) const { return m_base + QLatin1Char('/') + name; }

    // A painted two-layer document, saved once and painted again: modified, two undo steps.
    void savedAndPaintedDocument(const QString &file, const QSize &size = QSize(64, 48))
    {
        NewDocumentSettings settings;
        settings.size = size;
        canvas()->newDocument(settings);
        canvas()->setForegroundColor(QColor(200, 30, 40));
        paintLine(canvas(), QPointF(8, 8), QPointF(50, 30));
        QString error;
        // Saved through the serializer rather than the window's action, so no file dialog appears.
        // The document does not learn its file this way, which is why the path is set by hand
        // next.
        QVERIFY2(ProjectSerializer::save(canvas()->document(), file, &error), qPrintable(error));
        canvas()->document().setFilePath(file);
        paintLine(canvas(), QPointF(8, 30), QPointF(50, 8));
        // The second stroke makes memory differ from the file on disk. Without it, a save that
        // wrongly went through could leave the same bytes and go unnoticed.
        QVERIFY(canvas()->document().isModified());
        // One step for each stroke; saving in between adds none and clears none.
        QCOMPARE(canvas()->commandManager()->undoHistory().size(), 2);
    }

    // Two layers of noise on a 640x384 canvas, with no history: every edit has pixels to move.
    void noisyDocument()
    {
        NewDocumentSettings settings;
        settings.size = QSize(640, 384);
        canvas()->newDocument(settings);
        CanvasDocument &document = canvas()->document();
        // The pixels are replaced behind the command manager's back, so the composite cache has to
        // be invalidated and the history emptied by hand. Different seeds keep the two layers
        // distinct.
        document.layers()[0].image = noiseImage(settings.size, 3);
        document.layers()[1].image = noiseImage(settings.size, 4);
        document.invalidateCompositeCache();
        canvas()->commandManager()->clear();
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_files.isValid());
        // Has to come before the first init(), which clears whatever settings store is in force by
        // then.
        QVERIFY(redirectSettings());
        // Tests compare messages with paths built from this base, character by character, so links
        // in the temporary folder's own path are resolved once, here.
        m_base = QFileInfo(m_files.path()).canonicalFilePath();
    }

    void init()
    {
        QSettings().clear();
        QVERIFY(showWindow());
    }

    void cleanup()
    {
        // The clipboard outlives the window; an image left by the paste row would otherwise still
        // be there for the next test.
        QGuiApplication::clipboard()->clear();
        // QtTest calls cleanup() after a failed test too, and the history budget test drops its
        // window midway, so there may be none. The modified mark is removed so that no unsaved
        // work is left to ask about.
        if (m_window)
            m_window->canvas()->document().setModified(false);
        m_window.reset();
    }

#ifdef Q_OS_LINUX
    void specialFilesAreRefusedWithoutBlocking_data()
    {
        // The action chooses the way in, the kind what is created on disk, and the suffix of the
        // name whether the program takes it for a project or an image.
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("warningTitle"); // empty: the status bar tells
        QTest::newRow("open a pipe named as a project") << "open"
                                                        << "fifo.qlr"
                                                        << "pipe"
                                                        << "Open Project";
        QTest::newRow("open a pipe named as an image") << "open"
                                                       << "fifo.png"
                                                       << "pipe"
                                                       << "Open Image";
        QTest::newRow("import a pipe") << "import"
                                       << "fifo.png"
                                       << "pipe" << QString();
        // A pipe blocks when it is opened; /dev/zero opens at once but never ends, so reading it
        // to the end would not finish. Both have to be refused before any reading.
        QTest::newRow("open a project linked to /dev/zero") << "open"
                                                            << "zero.qlr"
                                                            << "zero"
                                                            << "Open Project";
        QTest::newRow("import an image linked to /dev/zero") << "import"
                                                             << "zero.png"
                                                             << "zero" << QString();
        QTest::newRow("import a pipe as a reference") << "reference"
                                                      << "fifo.png"
                                                      << "pipe"
                                                      << "Import Reference";
    }

    void specialFilesAreRefusedWithoutBlocking()
    {
        QUELLORA_REQUIRE_CANVAS_DISPLAY();
        QFETCH(QString, action);
        QFETCH(QString, name);
        QFETCH(QString, kind);
        QFETCH(QString, warningTitle);
        if (kind == QLatin1String("zero") && !isCharacterDevice("/dev/zero"))
            QSKIP("This system has no /dev/zero");
        const QString file = path(name);
        // Several rows use the same name, and neither mkfifo() nor QFile::link() replaces an
        // existing file. Removing a link leaves its target alone.
        QFile::remove(file);
        if (kind == QLatin1String("pipe"))
            QCOMPARE(::mkfifo(QFile::encodeName(file).constData(), 0600), 0);
        else
            QVERIFY(QFile::link(QStringLiteral("/dev/zero"), file));
        savedAndPaintedDocument(path("previous.qlr"));
        const QList<QImage> before = layerImages(canvas()->document());
        const QStringList history = canvas()->commandManager()->undoHistory();

        // Created once the pipe and the document are ready, so the grace period is spent on the
        // refusal alone.
        const PipeRescue rescue(file);
        MessageBoxScript boxes({ QMessageBox::Discard, QMessageBox::Ok });
        if (action == QLatin1String("reference")) {
            m_window->importReferenceFile(file);
        } else {
            // The answer has to be in place before the action is triggered: the dialog is expected
            // to be over when trigger() returns, as the check below shows.
            auto dialog = answerFileDialog(file);
            (action == QLatin1String("open") ? actions().openAction : actions().importAction)
                ->trigger();
            QVERIFY(dialog->handled());
        }
        // Checked before the messages, because a program that was let go by the rescuer might
        // still report the right reason afterwards.
        QVERIFY2(!rescue.rescued(), "the program waited on the pipe");

        const QString reason = QStringLiteral("%1 is not a regular file.").arg(file);
        if (warningTitle.isEmpty()) {
            QVERIFY(!boxes.shown());
            QCOMPARE(currentMessage(*m_window), reason);
        } else {
            // Opening asks about the unsaved painting first; the warning comes last.
            QCOMPARE(boxes.count(), action == QLatin1String("open") ? 2 : 1);
            if (action == QLatin1String("open"))
                QCOMPARE(boxes.title(0), QStringLiteral("Unsaved Changes"));
            QCOMPARE(boxes.title(boxes.count() - 1), warningTitle);
            QCOMPARE(boxes.text(boxes.count() - 1), reason);
        }
        QCOMPARE(layerImages(canvas()->document()), before);
        QCOMPARE(canvas()->commandManager()->undoHistory(), history);
        // The refused file must not become the document's own, or the next save would go to it.
        QCOMPARE(canvas()->document().filePath(), path("previous.qlr"));
        QFile::remove(file);
    }
#endif

    // Every operation that allocates in proportion to the document, met with no memory, is
    // refused with a message that says so; the document, its history and the file on disk
    // stay as they were, and the window goes on working.
    void operationsWithoutMemoryAreRefused_data()
    {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<QString>("warningTitle"); // empty: the status bar tells
        QTest::addColumn<QString>("message");
        QTest::newRow("save") << "save"
                              << "Save"
                              << "Not enough memory to save the project.";
        QTest::newRow("open a project") << "open"
                                        << "Open Project"
                                        << "Not enough memory to load layer 1.";
        QTest::newRow("import an image")
            << "import" << QString() << "Not enough memory to add the image as a layer.";
        // Import and paste fail with the same sentence in different places: import in the status
        // bar, paste in a warning box.
        QTest::newRow("paste an image") << "paste"
                                        << "Paste"
                                        << "Not enough memory to add the image as a layer.";
        QTest::newRow("add a layer")
            << "addLayer" << QString() << "Not enough memory to add a layer.";
        QTest::newRow("merge down")
            << "merge" << QString() << "Not enough memory to merge the layer.";
        QTest::newRow("filter") << "filter"
                                << "Filter Gallery"
                                << "Not enough memory to apply the filter.";
        QTest::newRow("fill click") << "fill" << QString() << "Not enough memory to fill.";
        QTest::newRow("transform drag")
            << "transform" << QString() << "Not enough memory to transform the selection.";
        // The preview shown while memory lasted is not kept when the end of the drag fails.
        QTest::newRow("transform drag, memory runs out mid-drag")
            << "transformMidDrag" << QString() << "Not enough memory to transform the selection.";
    }

    void operationsWithoutMemoryAreRefused()
    {
        QUELLORA_REQUIRE_CANVAS_DISPLAY();
        QFETCH(QString, operation);
        QFETCH(QString, warningTitle);
        QFETCH(QString, message);
        const QString project = path("kept.qlr");
        savedAndPaintedDocument(project);
        // Read before the operation, so the check at the end proves the file untouched byte for
        // byte, not merely loadable.
        const QByteArray saved = readBytes(project);
        const QString image = path("picture.png");
        // Plain ARGB32 with half-transparent pixels is not the premultiplied layer format, so
        // importing or pasting it needs a conversion, which is what is made to fail.
        QImage picture(16, 12, QImage::Format_ARGB32);
        picture.fill(QColor(0, 90, 200, 128));
        QVERIFY(picture.save(image));
        QGuiApplication::clipboard()->setImage(picture);
        const QList<QImage> before = layerImages(canvas()->document());
        const QStringList history = canvas()->commandManager()->undoHistory();
        if (operation.startsWith(QLatin1String("transform"))) {
            // The selection is made while memory still lasts, so that only the drag itself can
            // fail. With the transform tool the same mouse strokes select: from (4, 4) to (40, 30)
            // gives 36 by 26.
            actions().transformAction->trigger();
            paintLine(canvas(), QPointF(4, 4), QPointF(40, 30));
            QCOMPARE(canvas()->selectionRect().size(), QSize(36, 26));
        }
        if (operation == QLatin1String("transformMidDrag")) {
            // The press lands in the middle of the selection, at 4 + 36 / 2 = 22 and 4 + 26 / 2 =
            // 17. The button stays down, so the drag is finished later without memory.
            beginDrag(canvas(), QPointF(22, 17), QPointF(26, 20));
            // Proves that a preview has already changed the layer. Since "before" was taken ahead
            // of the drag, the comparison at the end holds only if that preview is undone.
            QVERIFY(layerImages(canvas()->document()) != before);
        }

        // Opening first asks about the unsaved stroke, so it needs one answer more than the
        // others.
        MessageBoxScript boxes(operation == QLatin1String("open")
                ? QList<QMessageBox::StandardButton> { QMessageBox::Discard, QMessageBox::Ok }
                : QList<QMessageBox::StandardButton> { QMessageBox::Ok });
        // Stays null for operations that show no dialog to answer; it is declared out here so that
        // it outlives the scope without memory.
        std::unique_ptr<ModalHandler> dialog;
        {
            // Conversions fail only inside this block. The checks after it, and the second try
            // with memory back, run normally.
            const FailedLayerConversions noMemory;
            if (operation == QLatin1String("save")) {
                actions().saveAction->trigger();
            } else if (operation == QLatin1String("open")) {
                // The file is the intact project saved above, so nothing but memory can stop it
                // from loading.
                dialog = answerFileDialog(project);
                actions().openAction->trigger();
            } else if (operation == QLatin1String("import")) {
                dialog = answerFileDialog(image);
                actions().importAction->trigger();
            } else if (operation == QLatin1String("paste")) {
                actions().pasteAction->trigger();
            } else if (operation == QLatin1String("merge")) {
                actions().mergeDownAction->trigger();
            } else if (operation == QLatin1String("fill")) {
                actions().fillAction->trigger();
                // A click at (2, 45) lies on the 64x48 canvas but away from both strokes, which
                // run between x 8 and 50 and y 8 and 30.
                sendCanvasMouse(canvas(), QEvent::MouseButtonPress, QPointF(2, 45), Qt::LeftButton,
                    Qt::LeftButton);
                endDrag(canvas(), QPointF(2, 45));
            } else if (operation == QLatin1String("transform")) {
                paintLine(canvas(), QPointF(22, 17), QPointF(30, 25));
            } else if (operation == QLatin1String("transformMidDrag")) {
                // Qt move events name no changed button, only those held down; hence NoButton
                // followed by LeftButton.
                sendCanvasMouse(
                    canvas(), QEvent::MouseMove, QPointF(30, 25), Qt::NoButton, Qt::LeftButton);
                endDrag(canvas(), QPointF(30, 25));
            } else if (operation == QLatin1String("filter")) {
                // Accepts the filter dialog with whatever it has preselected.
                dialog = std::make_unique<ModalHandler>("QInputDialog",
                    [](QWidget *modal) { static_cast<QDialog *>(modal)->accept(); });
                actions().filterGalleryAction->trigger();
            } else {
                actions().addLayerAction->trigger();
            }
            // Waits inside the block, so work that only runs from the event loop also meets the
            // failing conversions.
            QTRY_VERIFY(!dialog || dialog->handled());
        }
        if (warningTitle.isEmpty()) {
            QVERIFY(!boxes.shown());
            QCOMPARE(currentMessage(*m_window), message);
        } else {
            // The warning may arrive through the event loop after trigger() has returned, so it is
            // waited for. The last box counts, because opening shows the question first.
            QTRY_COMPARE(boxes.title(boxes.count() - 1), warningTitle);
            QCOMPARE(boxes.text(boxes.count() - 1), message);
        }
        QCOMPARE(layerImages(canvas()->document()), before);
        QCOMPARE(canvas()->commandManager()->undoHistory(), history);
        QVERIFY(canvas()->document().isModified());
        QCOMPARE(readBytes(project), saved);
        // filter() matches parts of names, so a temporary such as "kept.qlr.aB3xZ9" left beside
        // the project would show up here as a second entry.
        QCOMPARE(folderEntries(m_base).filter(QStringLiteral("kept.qlr")),
            QStringList { QStringLiteral("kept.qlr") });

        // With memory back the same operation goes through.
        const int layers = canvas()->document().layers().size();
        actions().addLayerAction->trigger();
        QCOMPARE(canvas()->document().layers().size(), layers + 1);
        // The size shows that the layer got real pixels; a failed allocation would leave an empty
        // image.
        QVERIFY(canvas()->document().layers().last().image.size() == QSize(64, 48));
        actions().saveAction->trigger();
        QVERIFY(!canvas()->document().isModified());
        // The file now also holds the second stroke and the added layer, so equal bytes would mean
        // that nothing was written.
        QVERIFY(readBytes(project) != saved);
    }

    // An image larger than the canvas is clipped before it is converted: with room for one
    // canvas of pixels, and none for the whole image, it still comes in, its middle showing.
    void importConvertsOnlyThePartOnTheCanvas()
    {
        QUELLORA_REQUIRE_CANVAS_DISPLAY();
        savedAndPaintedDocument(path("small.qlr"));
        const QString image = path("large.png");
        // Four times the canvas in each direction, so most of the picture falls outside it.
        QImage picture = noiseImage(QSize(256, 192), 11).convertToFormat(QImage::Format_ARGB32);
        // Half-covered pixels, so the conversion to premultiplied pixels changes them.
        for (int y = 0; y < picture.height(); y += 2)
            picture.setPixelColor(y % picture.width(), y, QColor(10, 200, 30, 128));
        QVERIFY(picture.save(image));
        const int layers = canvas()->document().layers().size();

        auto dialog = answerFileDialog(image);
        {
            // Room for 64 * 48 * 4 = 12288 bytes. The whole picture would need 256 * 192 * 4 =
            // 196608, sixteen times as much, so converting before clipping must fail.
            const LayerAllocationLimit canvasOnly(qint64(64) * 48 * 4);
            actions().importAction->trigger();
        }
        QVERIFY(dialog->handled());
        QCOMPARE(canvas()->document().layers().size(), layers + 1);
        // The picture is centred: (256 - 64) / 2 = 96 and (192 - 48) / 2 = 72 give the corner of
        // the visible part.
        QCOMPARE(canvas()->document().layers().last().image,
            picture.copy(QRect(96, 72, 64, 48)).convertToFormat(LayerFormat::kFormat));
    }

    // A save killed on a file system without unnamed temporary files leaves its cut-off
    // temporary beside the target; the next save of that file clears it, and nothing else.
    void nextSaveRemovesAbandonedTemporaries()
    {
        const QString folder = path("leftovers");
        QVERIFY(QDir().mkpath(folder));
        const QString project = folder + QStringLiteral("/x.qlr");
        CanvasDocument document;
        NewDocumentSettings settings;
        settings.size = QSize(8, 6);
        document.reset(settings);
        QVERIFY(ProjectSerializer::save(document, project));
        const QByteArray complete = readBytes(project);
        // The closing brace marks a complete project. The shortened copies below lack it, which
        // tells them from a finished file.
        QVERIFY(complete.endsWith('}'));
        // This and the next file are true leftovers: the target's name, six more characters, and
        // the beginning of a project that breaks off.
        QVERIFY(writeBytes(folder + QStringLiteral("/x.qlr.aB3xZ9"), complete.left(40)));
        QVERIFY(writeBytes(folder + QStringLiteral("/x.qlr.Qq0000"), complete.left(30)));
        // "backup" is six characters long as well, so the name alone would condemn it; being
        // complete, it has to stay.
        QVERIFY(writeBytes(folder + QStringLiteral("/x.qlr.backup"), complete));
        // Six characters again and no closing brace, but the text does not begin like a project,
        // so it is someone's own file.
        QVERIFY(writeBytes(folder + QStringLiteral("/x.qlr.notes1"), "cut off {"));
        // A cut-off project too, but beside another target: saving x.qlr must leave it alone.
        QVERIFY(writeBytes(folder + QStringLiteral("/y.qlr.aB3xZ9"), complete.left(40)));

        QVERIFY(ProjectSerializer::save(document, project));
        QCOMPARE(folderEntries(folder),
            QStringList({ QStringLiteral("x.qlr"), QStringLiteral("x.qlr.backup"),
                QStringLiteral("x.qlr.notes1"), QStringLiteral("y.qlr.aB3xZ9") }));
        QCOMPARE(readBytes(folder + QStringLiteral("/x.qlr.backup")), complete);
    }

    // Each kind of command reports what it keeps: more than nothing, and about the area it
    // touched rather than two whole documents.
    void everyCommandKindReportsWhatItKeeps_data()
    {
        QTest::addColumn<QString>("edit");
        QTest::addColumn<qint64>("least");
        // The stroke runs from (8, 8) to (100, 40), within an area of 128 by 64 pixels or 32768
        // bytes. Its row allows from one 64x64 tile, 16384 bytes, to four times that area, 131072.
        QTest::addColumn<qint64>("most");
        // The selected square: 192 * 192 * 4 = 147456 bytes.
        const qint64 square = qint64(192) * 192 * 4;
        // Undo and redo each keep the tiles the edit touched.
        QTest::newRow("brush stroke")
            << "stroke" << qint64(64 * 64 * 4) << qint64(4 * 128 * 64 * 4);
        // At most 2 * 147456 + 65536 = 360448 bytes, well below the 983040 of a single 640x384
        // layer, so keeping a whole layer would fail the row.
        QTest::newRow("transform selection") << "transform" << square << 2 * square + 65536;
        QTest::newRow("clear selection") << "clear" << square << 2 * square + 65536;
        // The new layer's pixels are shared with the document, not copied.
        QTest::newRow("add layer") << "addLayer" << qint64(1) << qint64(65536);
    }

    void everyCommandKindReportsWhatItKeeps()
    {
        QUELLORA_REQUIRE_CANVAS_DISPLAY();
        QFETCH(QString, edit);
        QFETCH(qint64, least);
        QFETCH(qint64, most);
        // Leaves the history empty, so the bytes measured below belong to the one edit.
        noisyDocument();
        CommandManager *history = canvas()->commandManager();
        canvas()->setSelectionRect(QRect(64, 64, 192, 192));
        if (edit == QLatin1String("stroke"))
            paintLine(canvas(), QPointF(8, 8), QPointF(100, 40));
        else if (edit == QLatin1String("transform"))
            canvas()->transformSelection(90, 192, 192, 100);
        else if (edit == QLatin1String("addLayer"))
            actions().addLayerAction->trigger();
        else
            actions().clearAction->trigger();
        // Also shows that setting the selection is not a step of its own.
        QCOMPARE(history->undoHistory().size(), 1);
        const qint64 cost = history->historyBytes();
        QVERIFY2(cost >= least && cost <= most, qPrintable(QString::number(cost)));
    }

    // Transforms count against the budget like every other edit: repeating one drops the
    // oldest steps instead of growing without bound, and what is kept still undoes.
    void transformsCountAgainstTheHistoryBudget()
    {
        QUELLORA_REQUIRE_CANVAS_DISPLAY();
        // The variable is set only while a window is being built, so the window from init() has to
        // go first.
        m_window.reset();
        qputenv("QUELLORA_HISTORY_BUDGET_MB", "1");
        // The result is kept and checked only after the variable is gone: a failing QVERIFY
        // returns at once and would leave the small budget in force for later tests.
        const bool shown = showWindow();
        qunsetenv("QUELLORA_HISTORY_BUDGET_MB");
        QVERIFY(shown);
        CommandManager *history = canvas()->commandManager();
        // Without this, a variable that was ignored would show only as a puzzling failure further
        // down.
        QCOMPARE(history->memoryBudget(), qint64(1024 * 1024));
        noisyDocument();
        // Entry 0 is the layer before any turn and entry n the layer after n turns. copy() gives
        // each its own pixels, independent of later edits.
        QList<QImage> states { canvas()->document().layers().at(1).image.copy() };
        for (int turn = 0; turn < 12; ++turn) {
            // A fresh square each time, so every turn moves pixels.
            canvas()->setSelectionRect(QRect(16 + turn * 32, 64, 192, 192));
            canvas()->transformSelection(90, 192, 192, 100);
            // A turn that changed nothing would make neighbouring states equal, and the comparison
            // at the end could then pass for the wrong step.
            QVERIFY(states.last() != canvas()->document().layers().at(1).image);
            states << canvas()->document().layers().at(1).image.copy();
            QVERIFY(history->historyBytes() <= history->memoryBudget());
        }
        // At 147456 bytes or more a step, twelve would need at least 1769472, above the budget of
        // 1048576, so some must have been dropped. At least one has to remain.
        const int kept = history->undoHistory().size();
        QVERIFY2(kept >= 1 && kept < 12, qPrintable(QString::number(kept)));
        // Undoing all that is kept walks back to the state before the oldest kept step.
        for (int step = 0; step < kept; ++step)
            actions().undoAction->trigger();
        QVERIFY(!history->canUndo());
        // With 5 steps kept, for example, the 7 oldest are gone and undoing ends at entry 7, the
        // layer after the seventh turn.
        QCOMPARE(canvas()->document().layers().at(1).image, states.at(12 - kept));
    }

#ifdef Q_OS_LINUX
    void fullDiskSaysSo()
    {
        QUELLORA_REQUIRE_CANVAS_DISPLAY();
        const QString folder = path("small-disk");
        QVERIFY(QDir().mkpath(folder));
        // 262144 bytes in all, less than the 307200 that the raw pixels of one 320x240 layer take.
        SmallFileSystem disk(folder, 256 * 1024);
        if (!disk.isMounted())
            QSKIP("Mounting a small file system needs root");
        const QString project = folder + QStringLiteral("/full.qlr");
        savedAndPaintedDocument(project, QSize(320, 240));
        const QByteArray saved = readBytes(project);
        // Noise does not compress: the new version cannot fit beside the old one.
        canvas()->document().layers()[1].image = noiseImage(QSize(320, 240), 7);
        // The layer was replaced without a command, so the cached composite still shows the old
        // pixels until it is dropped.
        canvas()->document().invalidateCompositeCache();

        MessageBoxScript boxes({ QMessageBox::Ok });
        actions().saveAction->trigger();
        QTRY_VERIFY(boxes.shown());
        QCOMPARE(boxes.title(), QStringLiteral("Save"));
        QCOMPARE(boxes.text(),
            QStringLiteral("Could not write complete project file: No space left on device"));
        QCOMPARE(readBytes(project), saved);
        // The unfinished temporary must be gone too, or it would go on filling the disk.
        QCOMPARE(folderEntries(folder), QStringList { QStringLiteral("full.qlr") });
        QVERIFY(canvas()->document().isModified());
    }

    void readOnlyFolderIsNamed()
    {
        QUELLORA_REQUIRE_CANVAS_DISPLAY();
        const QString folder = path("read-only");
        QVERIFY(QDir().mkpath(folder));
        SmallFileSystem disk(folder, 1024 * 1024);
        if (!disk.isMounted())
            QSKIP("Mounting a small file system needs root");
        const QString project = folder + QStringLiteral("/kept.qlr");
        savedAndPaintedDocument(project);
        const QByteArray saved = readBytes(project);
        // Only now, since the first version has to be written while the folder still takes files.
        QVERIFY(disk.makeReadOnly());

        MessageBoxScript boxes({ QMessageBox::Ok });
        actions().saveAction->trigger();
        QTRY_VERIFY(boxes.shown());
        QCOMPARE(boxes.title(), QStringLiteral("Save"));
        // Only the beginning is compared; what follows the colon is left open.
        QVERIFY2(boxes.text().startsWith(
                     QStringLiteral("Cannot create files in the folder %1: ").arg(folder)),
            qPrintable(boxes.text()));
        QCOMPARE(readBytes(project), saved);
        QVERIFY(canvas()->document().isModified());
    }
#endif
};

QTEST_MAIN(TestResourceLimits)
#include "tst_resourcelimits.moc"
