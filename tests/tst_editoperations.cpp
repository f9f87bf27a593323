/*
 * Drives the main window's edit actions (filter, copy, cut, clear, paste, reference import) and
 * checks layer pixels, undo history, status message and modified flag afterwards. A test usually
 * puts a known document in place with openLayers(), sets a selection or layer flags, prepares an
 * answer for the dialog it expects, and only then triggers the action. The answer has to exist
 * before the trigger, because its results are read as soon as trigger() returns. init() and
 * cleanup() run around every test function and data row, so the window is replaced each time,
 * while the clipboard and the temporary folder are shared between tests.
 */
#include "MainWindowTestSupport.h"

#include <QClipboard>
#include <QDialogButtonBox>
#include <QFile>
#include <QInputDialog>

namespace {

QImage filled(const QSize &size, const QColor &color)
{
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(color);
    return image;
}

// Every pixel different, some of them half transparent, so a filter or a clear that strays
// outside its area shows.
QImage patterned(const QSize &size)
{
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < size.height(); ++y) {
        for (int x = 0; x < size.width(); ++x) {
            // One diagonal in three is half transparent: (0,0) and (2,1) get alpha 128 because
            // their sums 0 and 3 divide by 3, while (1,0) gets 255.
            const int alpha = (x + y) % 3 == 0 ? 128 : 255;
            // 37 and 53 are odd, so the red ramp does not repeat within 256 columns nor the green
            // one within 256 rows. setPixelColor() premultiplies, so a pixel with alpha 128 is
            // stored with its channels roughly halved.
            image.setPixelColor(x, y, QColor((x * 37) % 256, (y * 53) % 256, (x * y) % 256, alpha));
        }
    }
    return image;
}

QClipboard *clipboard()
{
    return QGuiApplication::clipboard();
}

// Chooses `choice` in the filter item dialog like a user: open the list, pick, press OK.
class FilterDialogAnswer final
{
public:
    // The lambda runs while the dialog is open, inside the action's trigger(), and copies what the
    // dialog shows into the members for later checks. It captures `this`, so the object must stay
    // in place and alive until the trigger has returned.
    explicit FilterDialogAnswer(const QString &choice, bool accept = true)
        : m_handler("QInputDialog", [this, choice, accept](QWidget *modal) {
            auto *dialog = qobject_cast<QInputDialog *>(modal);
            // Everything is read before the dialog is answered, since the preselected text would
            // be gone once a choice is made.
            m_label = dialog->labelText();
            m_items = dialog->comboBoxItems();
            m_editable = dialog->isComboBoxEditable();
            auto *combo = dialog->findChild<QComboBox *>();
            m_preselected = combo ? combo->currentText() : QString();
            // Cancelling leaves m_chosen false, so chosen() only makes sense for an accepted
            // dialog.
            if (!accept) {
                dialog->reject();
                return;
            }
            // A missing combo box leaves m_chosen false, yet OK is still pressed below. The dialog
            // closes either way, and the test fails at its chosen() check instead of hanging in
            // the modal loop.
            m_chosen = combo && chooseComboText(combo, choice);
            auto *buttons = dialog->findChild<QDialogButtonBox *>();
            QTest::mouseClick(buttons->button(QDialogButtonBox::Ok), Qt::LeftButton);
        })
    {
    }

    bool shown() const { return m_handler.handled(); }
    bool chosen() const { return m_chosen; }
    QString title() const { return m_handler.title(); }
    QString label() const { return m_label; }
    QStringList items() const { return m_items; }
    bool editable() const { return m_editable; }
    QString preselected() const { return m_preselected; }

private:
    QString m_label;
    QStringList m_items;
    QString m_preselected;
    // Starts as true, so a check for a non-editable list cannot pass when the dialog never
    // appeared.
    bool m_editable = true;
    bool m_chosen = false;
    // Declared last because members are initialised in declaration order: the fields the callback
    // writes already have their start values when the handler is built, and the handler is
    // destroyed before them.
    ModalHandler m_handler;
};

} // namespace

class TestEditOperations final : public MainWindowSuite
{
    Q_OBJECT

private:
    // One folder for the whole suite. Files written by one data row are still there for the next,
    // so a test that needs a file to be absent must remove it first.
    QTemporaryDir m_files;

    CanvasDocument &document() const { return canvas()->document(); }
    QStringList history() const { return canvas()->commandManager()->undoHistory(); }
    QString message() const { return currentMessage(*m_window); }
    // Returns the image by value. QImage shares its pixels until one side is written to, so the
    // result keeps its contents even if the document is edited afterwards.
    QImage layerImage(int index) const { return document().layers().at(index).image; }
    QImage topImage() const { return document().layers().constLast().image; }
    QString path(const QString &name) const { return m_files.filePath(name); }

    // A fresh, unmodified document of `canvasSize` whose layers hold `images`, bottom to top,
    // the top one active and no history.
    void openLayers(const QSize &canvasSize, const QList<QImage> &images)
    {
        canvas()->newDocument(canvasSize);
        // The snapshot keeps the canvas settings from newDocument() while its layers are swapped
        // for the given images. Layer images go in as they are, which lets a test hold an image
        // smaller than the canvas.
        DocumentState state = document().snapshot();
        state.layers.clear();
        for (const QImage &image : images) {
            Layer layer;
            // The size is read before the layer is appended, so the names run from "Layer 1"
            // upwards.
            layer.name = QStringLiteral("Layer %1").arg(state.layers.size() + 1);
            layer.image = image;
            state.layers << layer;
        }
        // Two images give index 1, the top layer. An empty list would give -1, so callers pass at
        // least one image.
        state.activeLayerIndex = int(state.layers.size()) - 1;
        state.modified = false;
        canvas()->restoreDocument(state);
        // Removes any text the setup left in the status bar. The cancelled-dialog row expects an
        // empty message and depends on this.
        m_window->statusBar()->clearMessage();
    }

    void openLayer(const QImage &image) { openLayers(image.size(), { image }); }

    // Writes the flags straight into the layer instead of through a command, so the history stays
    // empty and the document unmodified. It needs an active layer, so openLayers() comes first.
    void setActiveFlags(bool locked, bool alphaLock)
    {
        document().activeLayer()->locked = locked;
        document().activeLayer()->alphaLock = alphaLock;
    }

    // Runs one filter through the dialog from start to finish. A failed QVERIFY returns from this
    // helper only: the test is marked as failed, but the calling function continues with its next
    // line.
    void applyFilter(const QString &name)
    {
        FilterDialogAnswer answer(name);
        actions().filterGalleryAction->trigger();
        QVERIFY(answer.shown());
        QVERIFY(answer.chosen());
    }

    void importThroughHub(const QString &file)
    {
        // The leading :: is needed. This class has a test slot called importReferenceThroughHub()
        // without parameters, and an unqualified call would find that slot and hide the free
        // function.
        QVERIFY(::importReferenceThroughHub(actions(), file));
    }

    // Returns an empty string when the image could not be saved, which callers check before they
    // import it.
    QString writeSketch(const QSize &size, const QColor &color)
    {
        // The base name matters: the import test expects the new layer to be called "Reference -
        // sketch" and the message to name sketch.png.
        const QString file = path(QStringLiteral("sketch.png"));
        if (!filled(size, color).save(file))
            return QString();
        return file;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_files.isValid());
        // Happens once, before the first init() creates a window, so no window of this suite
        // starts with the settings not yet redirected. A failure here stops the whole suite.
        QVERIFY(redirectSettings());
    }

    void init()
    {
        QVERIFY(showWindow());
        if (!m_window)
            return;
        // The clipboard outlives the window, so text replaces any image left by an earlier test.
        // lockedLayerRefusesEdits() and nothingToCopyOrCut() rely on this when they check that the
        // clipboard holds no image afterwards.
        clipboard()->setText(QStringLiteral("not an image"), QClipboard::Clipboard);
    }

    void cleanup()
    {
        // Takes the modified mark off before the window goes, so teardown meets a document without
        // unsaved changes. The hasDocument() check matters because a test may end early, before it
        // has opened a document.
        if (m_window && canvas()->hasDocument())
            document().setModified(false);
        m_window.reset();
    }

    void grayscaleAndInvertPixels_data()
    {
        QTest::addColumn<QString>("filter");
        QTest::addColumn<QColor>("input");
        QTest::addColumn<QColor>("expected");
        const QString gray = QStringLiteral("Grayscale");
        const QString invert = QStringLiteral("Invert Colors");
        // The expected grays follow Qt's qGray(), (11 * r + 16 * g + 5 * b) / 32 in whole numbers.
        // Red gives 2805 / 32 = 87, green 4080 / 32 = 127 and blue 1275 / 32 = 39. The weights add
        // up to 32, so white stays 255.
        QTest::newRow("gray red") << gray << QColor(255, 0, 0) << QColor(87, 87, 87);
        QTest::newRow("gray green") << gray << QColor(0, 255, 0) << QColor(127, 127, 127);
        QTest::newRow("gray blue") << gray << QColor(0, 0, 255) << QColor(39, 39, 39);
        QTest::newRow("gray white") << gray << QColor(255, 255, 255) << QColor(255, 255, 255);
        // Each colour channel becomes 255 minus itself: 10 to 245, 200 to 55 and 30 to 225.
        QTest::newRow("invert") << invert << QColor(10, 200, 30) << QColor(245, 55, 225);
        // Alpha is left out of the inversion. If it were inverted too, opaque black would turn
        // into a fully transparent pixel.
        QTest::newRow("invert keeps alpha")
            << invert << QColor(0, 0, 0, 255) << QColor(255, 255, 255, 255);
    }

    void grayscaleAndInvertPixels()
    {
        QUELLORA_REQUIRE_CANVAS_DISPLAY();
        QFETCH(QString, filter);
        QFETCH(QColor, input);
        QFETCH(QColor, expected);
        openLayer(filled(QSize(4, 4), input));

        FilterDialogAnswer answer(filter);
        actions().filterGalleryAction->trigger();
        QVERIFY(answer.shown());
        QCOMPARE(answer.title(), QStringLiteral("Filter Gallery"));
        QCOMPARE(answer.label(), QStringLiteral("Filter"));
        QCOMPARE(answer.items(), QStringList({ "Invert Colors", "Grayscale" }));
        // The list opens on "Invert Colors", so the Grayscale rows also prove that the picked
        // entry is used and not the default one.
        QCOMPARE(answer.preselected(), QStringLiteral("Invert Colors"));
        QVERIFY(!answer.editable());
        QVERIFY(answer.chosen());

        QCOMPARE(layerImage(0).pixelColor(2, 3), expected);
        // The filter must hand back the layer's own storage format, whatever format it works in.
        QCOMPARE(layerImage(0).format(), QImage::Format_ARGB32_Premultiplied);
        // The message appears even when no pixel changed: the "gray white" row expects it together
        // with an empty history.
        QCOMPARE(message(), QStringLiteral("Applied %1").arg(filter));
        // White stays white: the history refuses a step that changed nothing.
        const bool changed = input != expected;
        QCOMPARE(history(),
            changed ? QStringList { QStringLiteral("Filter: %1").arg(filter) } : QStringList());
        QCOMPARE(document().isModified(), changed);
    }

    void invertTwiceRestoresOpaquePixels()
    {
        QUELLORA_REQUIRE_CANVAS_DISPLAY();
        // The detour through RGB32 drops the alpha, so every pixel becomes opaque. Opaque colours
        // are stored without premultiplication rounding, so two inversions must return the exact
        // bytes, for example 10 to 245 and back to 10.
        QImage opaque = patterned(QSize(16, 8)).convertToFormat(QImage::Format_RGB32);
        opaque = opaque.convertToFormat(QImage::Format_ARGB32_Premultiplied);
        openLayer(opaque);
        applyFilter(QStringLiteral("Invert Colors"));
        // Guards against a filter that does nothing, which would pass the comparison after the
        // second run.
        QVERIFY(layerImage(0) != opaque);
        applyFilter(QStringLiteral("Invert Colors"));
        QCOMPARE(layerImage(0), opaque);
        // Two runs of the same filter stay two separate steps; the history does not merge them.
        QCOMPARE(history(), QStringList({ "Filter: Invert Colors", "Filter: Invert Colors" }));
    }

    // Half-transparent pixels outside the selection must keep their exact bytes.
    void filterChangesOnlyTheSelection()
    {
        QUELLORA_REQUIRE_CANVAS_DISPLAY();
        const QImage original = patterned(QSize(12, 10));
        openLayer(original);
        // Covers columns 3 to 7 and rows 2 to 5, which leaves a border of untouched pixels on all
        // four sides.
        const QRect selected(3, 2, 5, 4);
        canvas()->setSelectionRect(selected);
        applyFilter(QStringLiteral("Grayscale"));

        const QImage result = layerImage(0);
        for (int y = 0; y < original.height(); ++y) {
            for (int x = 0; x < original.width(); ++x) {
                const QRgb before = original.pixel(x, y);
                const QRgb after = result.pixel(x, y);
                if (!selected.contains(x, y)) {
                    QCOMPARE(after, before);
                    continue;
                }
                // Inside the selection the test asks for equal red, green and blue and an
                // unchanged alpha. The exact gray values are covered by
                // grayscaleAndInvertPixels().
                QCOMPARE(qAlpha(after), qAlpha(before));
                QCOMPARE(qRed(after), qGreen(after));
                QCOMPARE(qGreen(after), qBlue(after));
            }
        }
        QCOMPARE(history(), QStringList { "Filter: Grayscale" });
        // Undo must bring back the selected pixels as well, so the whole image is compared this
        // time.
        actions().undoAction->trigger();
        QCOMPARE(layerImage(0), original);
    }

    // Layer images normally match the canvas; one that does not is filtered where it exists.
    void filterOnLayerSmallerThanCanvas()
    {
        QUELLORA_REQUIRE_CANVAS_DISPLAY();
        openLayers(QSize(20, 20), { filled(QSize(6, 4), QColor(255, 0, 0)) });
        applyFilter(QStringLiteral("Grayscale"));
        // Filtering must not enlarge the image to the size of the canvas.
        QCOMPARE(layerImage(0).size(), QSize(6, 4));
        // (5,3) is the last pixel of the 6x4 image, so the filter has to reach its far corner.
        QCOMPARE(layerImage(0).pixelColor(5, 3), QColor(87, 87, 87));
        QCOMPARE(history(), QStringList { "Filter: Grayscale" });
    }

    void filterRefusals_data()
    {
        QTest::addColumn<bool>("locked");
        QTest::addColumn<bool>("accept");
        QTest::addColumn<QRect>("selection");
        // Separates the refusals by when they happen: a locked layer is refused before the dialog
        // opens, while a selection that misses the image is noticed only after the user has picked
        // a filter.
        QTest::addColumn<bool>("dialogShown");
        QTest::addColumn<QString>("expectedMessage");
        // The accept value has no effect in this row, as no dialog appears to be answered.
        QTest::newRow("locked layer") << true << true << QRect() << false << "Layer is locked";
        // Cancelling is not reported as an error, so the status bar stays empty.
        QTest::newRow("dialog cancelled") << false << false << QRect() << true << "";
        // The 6x4 layer image lies in the top-left corner of a 20x20 canvas.
        QTest::newRow("selection off the layer image")
            << false << true << QRect(10, 10, 5, 5) << true << "Nothing to filter";
    }

    void filterRefusals()
    {
        QUELLORA_REQUIRE_CANVAS_DISPLAY();
        QFETCH(bool, locked);
        QFETCH(bool, accept);
        QFETCH(QRect, selection);
        QFETCH(bool, dialogShown);
        QFETCH(QString, expectedMessage);
        const QImage original = patterned(QSize(6, 4));
        openLayers(QSize(20, 20), { original });
        setActiveFlags(locked, false);
        // A default QRect is invalid and stands for "no selection" in the data rows, so the
        // selection is left alone for them.
        if (selection.isValid())
            canvas()->setSelectionRect(selection);

        FilterDialogAnswer answer(QStringLiteral("Grayscale"), accept);
        actions().filterGalleryAction->trigger();
        // Compares with the expected value instead of requiring a dialog, because the locked row
        // must not show one.
        QCOMPARE(answer.shown(), dialogShown);
        QCOMPARE(message(), expectedMessage);
        QCOMPARE(layerImage(0), original);
        QVERIFY(history().isEmpty());
        QVERIFY(!document().isModified());
    }

    void copyPutsTheAreaOnTheClipboard_data()
    {
        QTest::addColumn<QRect>("selection");
        QTest::addColumn<QRect>("copied");
        // Without a selection the whole layer is copied.
        QTest::newRow("no selection") << QRect() << QRect(0, 0, 200, 100);
        QTest::newRow("selection inside") << QRect(10, 20, 30, 40) << QRect(10, 20, 30, 40);
        // The selection spans columns 150 to 249 of an image 200 wide. Only 150 to 199 exist, so
        // the copy is 50 wide rather than 100.
        QTest::newRow("selection past the right edge")
            << QRect(150, 10, 100, 20) << QRect(150, 10, 50, 20);
    }

    void copyPutsTheAreaOnTheClipboard()
    {
        QUELLORA_REQUIRE_CANVAS_DISPLAY();
        QFETCH(QRect, selection);
        QFETCH(QRect, copied);
        const QImage original = patterned(QSize(200, 100));
        openLayer(original);
        if (selection.isValid())
            canvas()->setSelectionRect(selection);

        actions().copyAction->trigger();
        const QImage onClipboard = clipboard()->image(QClipboard::Clipboard);
        QCOMPARE(onClipboard.size(), copied.size());
        // The message gives the size really copied: "Copied 50 x 20" for the selection that runs
        // past the edge.
        QCOMPARE(
            message(), QStringLiteral("Copied %1 x %2").arg(copied.width()).arg(copied.height()));
        // Straight alpha on the clipboard: compare colours, not premultiplied bytes.
        const QImage expected = original.copy(copied).convertToFormat(QImage::Format_ARGB32);
        QCOMPARE(onClipboard.convertToFormat(QImage::Format_ARGB32), expected);
        // Copying only reads the document, so it leaves neither a history step nor a modified
        // mark.
        QVERIFY(history().isEmpty());
        QVERIFY(!document().isModified());
        QCOMPARE(layerImage(0), original);
    }

    void cutWithSelectionThenUndo()
    {
        QUELLORA_REQUIRE_CANVAS_DISPLAY();
        const QImage original = filled(QSize(200, 100), QColor(220, 20, 20));
        openLayer(original);
        // Covers columns 20 to 49 and rows 10 to 49. The checks below take its first and last
        // pixel, (20,10) and (49,49), and then the neighbours just outside, (50,49) and (19,10).
        const QRect selected(20, 10, 30, 40);
        canvas()->setSelectionRect(selected);

        actions().cutAction->trigger();
        QCOMPARE(message(), QStringLiteral("Cut to clipboard"));
        // Cutting is a copy plus a clear, yet it must appear as a single step that one undo takes
        // back.
        QCOMPARE(history(), QStringList { "Cut" });
        QCOMPARE(qAlpha(layerPixel(*canvas(), 0, 20, 10)), 0);
        QCOMPARE(qAlpha(layerPixel(*canvas(), 0, 49, 49)), 0);
        QCOMPARE(layerPixel(*canvas(), 0, 50, 49), original.pixel(50, 49));
        QCOMPARE(layerPixel(*canvas(), 0, 19, 10), original.pixel(19, 10));

        actions().undoAction->trigger();
        QCOMPARE(layerImage(0), original);
        // Undo restores the layer but leaves the clipboard alone, so the cut piece can still be
        // pasted.
        const QImage kept = clipboard()->image(QClipboard::Clipboard);
        QCOMPARE(kept.size(), selected.size());
        QCOMPARE(kept.pixelColor(0, 0), QColor(220, 20, 20));
    }

    void clear_data()
    {
        QTest::addColumn<QSize>("layerSize");
        QTest::addColumn<QColor>("fill");
        QTest::addColumn<bool>("alphaLock");
        QTest::addColumn<QRect>("selection");
        // The pixels expected to be emptied, which is the selection after it has been limited to
        // the layer image. An empty rectangle means that nothing may change.
        QTest::addColumn<QRect>("cleared");
        QTest::addColumn<QString>("expectedMessage");
        // Kept apart from the message, since clearing a layer that is already transparent reports
        // success but records no step.
        QTest::addColumn<bool>("recorded");
        const QColor red(200, 0, 0);
        QTest::newRow("whole layer") << QSize(40, 30) << red << false << QRect()
                                     << QRect(0, 0, 40, 30) << "Layer cleared" << true;
        QTest::newRow("selection") << QSize(40, 30) << red << false << QRect(5, 6, 10, 8)
                                   << QRect(5, 6, 10, 8) << "Selection cleared" << true;
        // Clearing is governed by the lock only; the alpha lock does not hold it back.
        QTest::newRow("alpha-locked layer") << QSize(40, 30) << red << true << QRect()
                                            << QRect(0, 0, 40, 30) << "Layer cleared" << true;
        // The clear runs and reports "Layer cleared", but the pixels are the same before and
        // after, so the history takes no step and the document stays unmodified.
        QTest::newRow("already transparent") << QSize(40, 30) << QColor(Qt::transparent) << false
                                             << QRect() << QRect() << "Layer cleared" << false;
        // A 20x10 layer image in a 40x30 canvas: the selection is cut at the image's edge.
        QTest::newRow("selection partly off the layer image")
            << QSize(20, 10) << red << false << QRect(15, 5, 20, 20) << QRect(15, 5, 5, 5)
            << "Selection cleared" << true;
        // The selection starts at (25,15), inside the 40x30 canvas but beyond the 20x10 image.
        // This counts as a refusal with its own message, unlike the transparent layer above.
        QTest::newRow("selection wholly off the layer image")
            << QSize(20, 10) << red << false << QRect(25, 15, 10, 10) << QRect()
            << "Nothing to clear" << false;
    }

    void clear()
    {
        QUELLORA_REQUIRE_CANVAS_DISPLAY();
        QFETCH(QSize, layerSize);
        QFETCH(QColor, fill);
        QFETCH(bool, alphaLock);
        QFETCH(QRect, selection);
        QFETCH(QRect, cleared);
        QFETCH(QString, expectedMessage);
        QFETCH(bool, recorded);
        const QImage original = filled(layerSize, fill);
        // The canvas keeps its 40x30 size in every row and only the layer image varies, which is
        // how the rows with a selection off the image come about.
        openLayers(QSize(40, 30), { original });
        setActiveFlags(false, alphaLock);
        if (selection.isValid())
            canvas()->setSelectionRect(selection);

        actions().clearAction->trigger();
        QCOMPARE(message(), expectedMessage);
        QCOMPARE(history(), recorded ? QStringList { "Clear" } : QStringList());
        // A step the history refused leaves the document as unmodified as it found it.
        QCOMPARE(document().isModified(), recorded);
        const QImage result = layerImage(0);
        for (int y = 0; y < layerSize.height(); ++y) {
            for (int x = 0; x < layerSize.width(); ++x) {
                // A cleared pixel must be 0 in all four channels, not merely have alpha 0. An
                // empty `cleared` rectangle contains no point, so every pixel is then compared
                // with the original.
                const QRgb expected = cleared.contains(x, y) ? 0u : original.pixel(x, y);
                QCOMPARE(result.pixel(x, y), expected);
            }
        }
    }

    void lockedLayerRefusesEdits_data()
    {
        QTest::addColumn<QString>("action");
        QTest::newRow("cut") << "cut";
        QTest::newRow("clear") << "clear";
        QTest::newRow("filter") << "filter";
    }

    void lockedLayerRefusesEdits()
    {
        QUELLORA_REQUIRE_CANVAS_DISPLAY();
        QFETCH(QString, action);
        const QImage original = patterned(QSize(30, 20));
        openLayer(original);
        setActiveFlags(true, false);
        // The selection lies inside the layer image, so the lock is the only reason left for an
        // action to be refused.
        canvas()->setSelectionRect(QRect(2, 2, 10, 10));
        // Any name other than "cut" and "clear" ends up at the filter action, so a new data row
        // needs its own branch here.
        QAction *trigger = action == "cut" ? actions().cutAction
            : action == "clear"            ? actions().clearAction
                                           : actions().filterGalleryAction;
        // Prepared for cut and clear too. No dialog may appear, and if one did, it would be
        // answered and the test would fail at shown() instead of waiting for input.
        FilterDialogAnswer dialog(QStringLiteral("Grayscale"));
        trigger->trigger();
        QVERIFY(!dialog.shown());
        QCOMPARE(message(), QStringLiteral("Layer is locked"));
        QCOMPARE(layerImage(0), original);
        QVERIFY(history().isEmpty());
        QVERIFY(!document().isModified());
        // Nothing was copied either.
        QVERIFY(clipboard()->image(QClipboard::Clipboard).isNull());
    }

    void nothingToCopyOrCut()
    {
        QUELLORA_REQUIRE_CANVAS_DISPLAY();
        const QImage original = patterned(QSize(20, 10));
        openLayers(QSize(40, 30), { original });
        // Inside the 40x30 canvas, but past the 20x10 layer image in both directions, so no pixel
        // is left to copy.
        canvas()->setSelectionRect(QRect(25, 15, 10, 10));
        actions().copyAction->trigger();
        QCOMPARE(message(), QStringLiteral("Nothing to copy"));
        // Cut reports the same text as copy. Without this, the second check could pass on the
        // message left by the first action.
        m_window->statusBar()->clearMessage();
        actions().cutAction->trigger();
        QCOMPARE(message(), QStringLiteral("Nothing to copy"));
        // init() put text on the clipboard, so an image here could only come from the copy or the
        // cut.
        QVERIFY(clipboard()->image(QClipboard::Clipboard).isNull());
        QCOMPARE(layerImage(0), original);
        QVERIFY(history().isEmpty());
        QVERIFY(!document().isModified());
    }

    void pasteAddsOneLayerAndUndoRemovesIt()
    {
        QUELLORA_REQUIRE_CANVAS_DISPLAY();
        openLayers(QSize(40, 30), { filled(QSize(40, 30), Qt::white) });
        // Set only to show that pasting ignores it.
        canvas()->setSelectionRect(QRect(0, 0, 5, 5));
        clipboard()->setImage(filled(QSize(10, 6), QColor(0, 0, 255)), QClipboard::Clipboard);

        actions().pasteAction->trigger();
        QCOMPARE(message(), QStringLiteral("Pasted image as new layer"));
        QCOMPARE(history(), QStringList { "Paste Image" });
        // One new layer on top, which also becomes the active one.
        QCOMPARE(document().layers().size(), 2);
        QCOMPARE(document().activeLayerIndex(), 1);
        QCOMPARE(document().layers().at(1).name, QStringLiteral("Pasted Image"));
        // Centred on the canvas, not at the selection.
        QCOMPARE(topImage().size(), QSize(40, 30));
        // The 10x6 image is centred in 40x30: (40 - 10) / 2 = 15 and (30 - 6) / 2 = 12. It covers
        // columns 15 to 24 and rows 12 to 17, so these two checks hit opposite corners and (14,12)
        // lies just outside.
        QCOMPARE(topImage().pixelColor(15, 12), QColor(0, 0, 255));
        QCOMPARE(topImage().pixelColor(24, 17), QColor(0, 0, 255));
        QCOMPARE(qAlpha(topImage().pixel(14, 12)), 0);
        QCOMPARE(qAlpha(topImage().pixel(0, 0)), 0);

        actions().undoAction->trigger();
        QCOMPARE(document().layers().size(), 1);
        QVERIFY(history().isEmpty());
    }

    // An image larger than the canvas lands exactly as if it were centred whole.
    void pasteLargerThanCanvasIsCentred_data()
    {
        QTest::addColumn<QSize>("imageSize");
        QTest::newRow("wider and taller") << QSize(301, 250);
        // 76 - 41 = 35 cannot be halved evenly, so the row fixes which way the half pixel is
        // rounded.
        QTest::newRow("wider, odd difference") << QSize(76, 10);
        QTest::newRow("taller only") << QSize(8, 99);
        QTest::newRow("smaller") << QSize(7, 5);
    }

    void pasteLargerThanCanvasIsCentred()
    {
        QUELLORA_REQUIRE_CANVAS_DISPLAY();
        QFETCH(QSize, imageSize);
        openLayers(QSize(41, 30), { filled(QSize(41, 30), Qt::white) });
        const QImage image = patterned(imageSize);
        clipboard()->setImage(image, QClipboard::Clipboard);
        // Read back from the clipboard, because the image may come out in another format than it
        // went in. The reference then starts from the same pixels as the paste action.
        const QImage sent = clipboard()->image(QClipboard::Clipboard);

        CanvasDocument reference;
        reference.reset(QSize(41, 30), Qt::white);
        // Builds the expected layer by handing the whole image to a separate document. The action
        // may trim a large image beforehand, but the resulting layer must match this one pixel for
        // pixel.
        QVERIFY(reference.addImageLayer(sent, QStringLiteral("Pasted Image"), nullptr, true));

        actions().pasteAction->trigger();
        QCOMPARE(history(), QStringList { "Paste Image" });
        QCOMPARE(topImage(), reference.layers().constLast().image);
    }

    void pasteWithoutImage()
    {
        QUELLORA_REQUIRE_CANVAS_DISPLAY();
        openLayer(filled(QSize(20, 10), Qt::white));
        clipboard()->setText(QStringLiteral("words only"), QClipboard::Clipboard);
        // Ready to answer a message box that should never come: a clipboard without an image is
        // reported in the status bar only.
        MessageBoxScript boxes({ QMessageBox::Ok });
        actions().pasteAction->trigger();
        QCOMPARE(message(), QStringLiteral("Clipboard has no image"));
        QVERIFY(!boxes.shown());
        QCOMPARE(document().layers().size(), 1);
        QVERIFY(history().isEmpty());
        QVERIFY(!document().isModified());
    }

    // An edit made while the pen is still down comes after the stroke in the history, and the
    // later release records nothing more.
    void runningStrokeIsRecordedFirst_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("command");
        QTest::newRow("cut") << "cut"
                             << "Cut";
        QTest::newRow("clear") << "clear"
                               << "Clear";
        QTest::newRow("paste") << "paste"
                               << "Paste Image";
        QTest::newRow("filter") << "filter"
                                << "Filter: Invert Colors";
    }

    void runningStrokeIsRecordedFirst()
    {
        QUELLORA_REQUIRE_CANVAS_DISPLAY();
        QFETCH(QString, action);
        QFETCH(QString, command);
        openLayer(filled(QSize(64, 48), Qt::white));
        // Needed by the paste row alone; the cut row overwrites it, and the others ignore the
        // clipboard.
        clipboard()->setImage(filled(QSize(4, 4), Qt::blue), QClipboard::Clipboard);
        canvas()->setForegroundColor(QColor(200, 30, 40));
        // Presses and moves without releasing, so the stroke is still running and the history must
        // be empty at this point.
        beginDrag(canvas(), QPointF(8, 8), QPointF(50, 30));
        QVERIFY(history().isEmpty());

        // Answers the dialog of the filter row; in the other rows it is never used.
        FilterDialogAnswer dialog(QStringLiteral("Invert Colors"));
        QAction *trigger = action == "cut" ? actions().cutAction
            : action == "clear"            ? actions().clearAction
            : action == "paste"            ? actions().pasteAction
                                           : actions().filterGalleryAction;
        trigger->trigger();
        QCOMPARE(history(), QStringList({ "Brush Stroke", command }));
        // The stroke was already closed by the action, so the release must not add a second "Brush
        // Stroke".
        endDrag(canvas(), QPointF(50, 30));
        QCOMPARE(history(), QStringList({ "Brush Stroke", command }));
        // The first undo takes back the edit and the second the stroke. A pure white layer at the
        // end shows that each step stored the right earlier pixels.
        actions().undoAction->trigger();
        actions().undoAction->trigger();
        QCOMPARE(layerImage(0), filled(QSize(64, 48), Qt::white));
    }

    void importReferenceThroughHub()
    {
        QUELLORA_REQUIRE_CANVAS_DISPLAY();
        const QString file = writeSketch(QSize(10, 6), QColor(0, 160, 0));
        QVERIFY(!file.isEmpty());
        openLayers(QSize(40, 30), { filled(QSize(40, 30), Qt::white) });

        importThroughHub(file);
        QCOMPARE(document().layers().size(), 2);
        QCOMPARE(document().activeLayerIndex(), 1);
        const Layer &reference = document().layers().at(1);
        QCOMPARE(reference.name, QStringLiteral("Reference - sketch"));
        QVERIFY(reference.locked);
        QCOMPARE(reference.opacity, 0.6);
        // Centred in the same way as a pasted image: 10x6 in 40x30 starts at (15,12), so (14,12)
        // stays transparent.
        QCOMPARE(reference.image.pixelColor(15, 12), QColor(0, 160, 0));
        QCOMPARE(qAlpha(reference.image.pixel(14, 12)), 0);
        QCOMPARE(history(), QStringList { "Import Reference Image" });
        QCOMPARE(message(), QStringLiteral("Imported reference sketch.png"));
        // The composite shows the reference at 60 %.
        const QColor mixed = document().compositedImage(true).pixelColor(15, 12);
        // Over white at 60 % opacity, red is 0.4 * 255 = 102 and green is 0.6 * 160 + 0.4 * 255 =
        // 198. The margin of 2 allows for rounding in the compositing.
        QVERIFY(qAbs(mixed.red() - 102) <= 2 && qAbs(mixed.green() - 198) <= 2);

        // Locked, so it refuses clearing until the user unlocks it.
        actions().clearAction->trigger();
        QCOMPARE(message(), QStringLiteral("Layer is locked"));
        QCOMPARE(history(), QStringList { "Import Reference Image" });

        // The lock stops edits to the layer but not undo, which removes the layer again.
        actions().undoAction->trigger();
        QCOMPARE(document().layers().size(), 1);
    }

    void importReferenceWithoutDocumentOpensIt()
    {
        QUELLORA_REQUIRE_CANVAS_DISPLAY();
        const QString file = writeSketch(QSize(10, 6), QColor(0, 160, 0));
        QVERIFY(!file.isEmpty());
        // A new window starts without a document, and the test depends on that, so openLayers()
        // must not be called before this.
        QVERIFY(!canvas()->hasDocument());
        importThroughHub(file);
        QVERIFY(canvas()->hasDocument());
        // With no canvas to centre on, the image itself becomes the document. It has the size of
        // the file and one ordinary layer, unlocked and fully opaque, and no history step to undo.
        QCOMPARE(document().size(), QSize(10, 6));
        QCOMPARE(document().layers().size(), 1);
        QVERIFY(!document().layers().at(0).locked);
        QCOMPARE(document().layers().at(0).opacity, 1.0);
        QVERIFY(history().isEmpty());
    }

    void importUnreadableReference_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("exists");
        // Has the same empty content as the last row, so only `exists` tells a missing file from
        // an empty one.
        QTest::newRow("missing file") << QByteArray() << false;
        // A valid 8-byte PNG signature followed by 10 bytes that are no PNG chunk. The file looks
        // like a PNG and fails only when it is decoded.
        QTest::newRow("corrupt png") << QByteArray("\x89PNG\r\n\x1a\nnot really", 18) << true;
        QTest::newRow("empty file") << QByteArray() << true;
    }

    void importUnreadableReference()
    {
        QUELLORA_REQUIRE_CANVAS_DISPLAY();
        QFETCH(QByteArray, content);
        QFETCH(bool, exists);
        const QString file = path(QStringLiteral("broken.png"));
        // The folder is shared by all rows, so a file left by another row must go before "missing
        // file" can be true.
        QFile::remove(file);
        if (exists) {
            // The block ends before the import starts, so the file is closed and its bytes are
            // written out by the time it is read.
            QFile out(file);
            QVERIFY(out.open(QIODevice::WriteOnly));
            out.write(content);
        }
        const QImage original = patterned(QSize(40, 30));
        openLayer(original);

        // Unlike a paste without an image, a failed import is reported in a message box. It would
        // block the import until answered, so the answer is prepared first.
        MessageBoxScript boxes({ QMessageBox::Ok });
        importThroughHub(file);
        QCOMPARE(boxes.count(), 1);
        QCOMPARE(boxes.title(), QStringLiteral("Import Reference"));
        QCOMPARE(boxes.text(), QStringLiteral("Failed to load image."));
        QCOMPARE(boxes.box().buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
        QCOMPARE(document().layers().size(), 1);
        QCOMPARE(layerImage(0), original);
        QVERIFY(history().isEmpty());
        QVERIFY(!document().isModified());
    }
};

// The class with Q_OBJECT is defined in this source file, so the generated moc code is included
// below, after the full definition.
QTEST_MAIN(TestEditOperations)
#include "tst_editoperations.moc"
