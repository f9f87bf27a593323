// The edits of the Edit and Filter menus on a document and its history, without a window:
// what each changes, what it says, the one step it records and what refuses it.
#include "TestSupport.h"
#include "commands/CommandManager.h"
#include "document/CanvasDocument.h"
#include "document/MemoryRule.h"
#include "engines/ImageFilters.h"
#include "session/DocumentEdits.h"

#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#endif

#include <memory>

namespace {

// Small enough to compare pixel by pixel and to work out positions by hand, with different sides
// so that swapped axes show.
const QSize kCanvas(8, 6);
// Covers columns 2 to 4 and rows 1 to 2, and so takes in column 3, the half transparent one of
// paintedLayer().
const QRect kSelection(2, 1, 3, 2);
// Reaches past the right and bottom edges: only the part on the canvas counts.
const QRect kPastTheEdge(6, 4, 5, 5);
// Shares no pixel with the canvas, yet is not a null rectangle. A null one stands for the whole
// layer, so the two must not be treated alike.
const QRect kOutside(20, 20, 4, 4);

// Every pixel different and some partly transparent, so a lost row, a shifted area or a
// re-quantised colour shows.
QImage paintedLayer()
{
    QImage image(kCanvas, QImage::Format_ARGB32);
    // The factors keep the channels in range on this canvas: red ends at 210, green at 200 and
    // blue goes down to 60. Pixel (3, 2), for example, is (90, 80, 140) with alpha 128. A larger
    // canvas would need other factors.
    for (int y = 0; y < kCanvas.height(); ++y)
        for (int x = 0; x < kCanvas.width(); ++x)
            image.setPixel(x, y, qRgba(30 * x, 40 * y, 200 - 20 * x, x == 3 ? 128 : 255));
    // Premultiplying rounds the colours of column 3, so expected images have to start from this
    // result and not from the formula above.
    return image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

// Brings images to one unpremultiplied format before they are compared, as QImage takes images of
// different formats for unequal.
QImage straight(const QImage &image)
{
    return image.convertToFormat(QImage::Format_ARGB32);
}

// A document and its history as the window has them: a background and one painted layer,
// active, and nothing unsaved.
struct Fixture
{
    // The image is put into the layer directly, so the composite cache has to be invalidated by
    // hand. Clearing the modified flag comes after the changes, and the history is emptied last,
    // so a test starts with no steps and nothing unsaved.
    Fixture()
    {
        document = drivers::documentOf(kCanvas, 2);
        document.layers()[1].image = paintedLayer();
        document.setActiveLayerIndex(1);
        document.invalidateCompositeCache();
        document.setModified(false);
        history.setDocument(&document);
        history.clear();
    }

    // Images in a snapshot can share pixels with the document. Deep copies make sure that a later
    // edit cannot change the state it is going to be compared with.
    DocumentState copyOfState() const
    {
        DocumentState state = document.snapshot();
        for (Layer &layer : state.layers)
            layer.image = layer.image.copy();
        return state;
    }

    // The history is given the address of this document and the edits are built on both, so a
    // Fixture has to stay where it was constructed. Replacing the document's contents by
    // assignment is fine.
    CanvasDocument document;
    CommandManager history;
    // Declared last because its initialiser uses the two members above, which must exist by then.
    // It runs before the constructor body, so the edits are built on a document that is still
    // empty.
    DocumentEdits edits { document, history };
};

// Every field and every pixel equal; unlike holdsExactly, pixels copied away compare too.
bool holdsState(const CanvasDocument &document, const DocumentState &state)
{
    const DocumentState now = document.snapshot();
    // Comparing the layer counts here also keeps the index in the loop below within both lists.
    if (now.size != state.size || now.activeLayerIndex != state.activeLayerIndex
        || now.modified != state.modified || now.layers.size() != state.layers.size())
        return false;
    for (qsizetype i = 0; i < now.layers.size(); ++i) {
        const Layer &a = now.layers.at(i);
        const Layer &b = state.layers.at(i);
        // Layers are compared by id as well as by content, so an undo that rebuilt an equal layer
        // under a new id would be noticed.
        if (a.id != b.id || a.name != b.name || a.visible != b.visible || a.locked != b.locked
            || a.alphaLock != b.alphaLock || a.opacity != b.opacity || a.blendMode != b.blendMode
            || straight(a.image) != straight(b.image))
            return false;
    }
    return true;
}

// Lets a data row name the edit it wants; run() turns the value into the call.
enum class Operation { Copy, Cut, Clear, Invert, Grayscale, Paste, Import };

} // namespace

// Needed for Operation to be a column type in the test tables. The macro must stand at global
// scope, which is why the unnamed namespace is closed and opened again around it.
Q_DECLARE_METATYPE(Operation)

namespace {

// One entry for the seven edits, so a table can mix them. The image matters to Paste alone and the
// path to Import alone; those two ignore the selection.
EditOutcome run(Fixture &fixture, Operation operation, const QRect &selection,
    const QImage &image = QImage(), const QString &path = QString())
{
    DocumentEdits &edits = fixture.edits;
    switch (operation) {
    case Operation::Copy:
        return edits.copy(selection);
    case Operation::Cut:
        return edits.cut(selection);
    case Operation::Clear:
        return edits.clear(selection);
    case Operation::Invert:
        // The name given here comes back in both texts: the step reads "Filter: Invert Colors" and
        // the message "Applied Invert Colors".
        return edits.applyFilter(
            ImageFilter::InvertColors, QStringLiteral("Invert Colors"), selection);
    case Operation::Grayscale:
        return edits.applyFilter(ImageFilter::Grayscale, QStringLiteral("Grayscale"), selection);
    case Operation::Paste:
        return edits.paste(image);
    case Operation::Import:
        return edits.importReference(path);
    }
    return {};
}

// The painted layer as the edit should leave it: the area (already cut at the image's edges)
// cleared or filtered, every other pixel as it was.
QImage expectedLayer(Operation operation, const QRect &area)
{
    QImage image = straight(paintedLayer());
    // QRect's right() and bottom() are the last column and row inside it, hence the <= in both
    // loops. For kSelection x runs from 2 to 4 and y from 1 to 2, six pixels. The area must lie
    // within the image.
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            const QRgb pixel = image.pixel(x, y);
            if (operation == Operation::Cut || operation == Operation::Clear)
                image.setPixel(x, y, qRgba(0, 0, 0, 0));
            else if (operation == Operation::Invert)
                image.setPixel(x, y, filteredPixel(pixel, ImageFilter::InvertColors));
            else if (operation == Operation::Grayscale)
                image.setPixel(x, y, filteredPixel(pixel, ImageFilter::Grayscale));
        }
    }
    // The layer keeps its pixels premultiplied, as the filter's result is stored.
    return straight(image.convertToFormat(QImage::Format_ARGB32_Premultiplied));
}

} // namespace

// Keeps no members: a test builds its own Fixture, so the order of tests and rows does not matter.
// A slot ending in _data fills the table for the test of the same name, which then runs once per
// row.
class TestSessionEdits final : public QObject
{
    Q_OBJECT

private slots:
    void editChangesTheAreaAsOneStep_data();
    void editChangesTheAreaAsOneStep();
    void copyAnswersTheAreaAndChangesNothing_data();
    void copyAnswersTheAreaAndChangesNothing();
    void pasteAddsTheVisiblePartCentred_data();
    void pasteAddsTheVisiblePartCentred();
    void referenceIsALockedLayerOnTop_data();
    void referenceIsALockedLayerOnTop();
    void refusalLeavesDocumentAndHistory_data();
    void refusalLeavesDocumentAndHistory();
    void unreadableReferenceIsWarned_data();
    void unreadableReferenceIsWarned();
    void clearingAClearLayerRecordsNothing();
    void grayscaleWeighsTheChannels();
};

void TestSessionEdits::editChangesTheAreaAsOneStep_data()
{
    QTest::addColumn<Operation>("operation");
    QTest::addColumn<QRect>("selection");
    QTest::addColumn<QString>("step");
    QTest::addColumn<QString>("message");

    // Two messages per edit because clearing words the whole layer and a selection differently;
    // for the others both are the same.
    const struct
    {
        const char *name;
        Operation operation;
        QString step;
        QString wholeMessage;
        QString selectionMessage;
    } edits[] = {
        { "cut", Operation::Cut, "Cut", "Cut to clipboard", "Cut to clipboard" },
        { "clear", Operation::Clear, "Clear", "Layer cleared", "Selection cleared" },
        { "invert", Operation::Invert, "Filter: Invert Colors", "Applied Invert Colors",
            "Applied Invert Colors" },
        { "grayscale", Operation::Grayscale, "Filter: Grayscale", "Applied Grayscale",
            "Applied Grayscale" },
    };
    // Three rows per edit, twelve in all. The null rectangle asks for the whole layer.
    for (const auto &edit : edits) {
        QTest::addRow("%s, whole layer", edit.name)
            << edit.operation << QRect() << edit.step << edit.wholeMessage;
        QTest::addRow("%s, selection", edit.name)
            << edit.operation << kSelection << edit.step << edit.selectionMessage;
        QTest::addRow("%s, selection past the edge", edit.name)
            << edit.operation << kPastTheEdge << edit.step << edit.selectionMessage;
    }
}

// Checks an edit from three sides: the pixels against expectedLayer(), the outcome's texts and
// image, and the history through one undo and one redo.
void TestSessionEdits::editChangesTheAreaAsOneStep()
{
    QFETCH(Operation, operation);
    QFETCH(QRect, selection);
    QFETCH(QString, step);
    QFETCH(QString, message);

    Fixture fixture;
    const DocumentState before = fixture.copyOfState();
    const EditOutcome outcome = run(fixture, operation, selection);

    QCOMPARE(outcome.message, message);
    QVERIFY(!outcome.isWarning());
    // The area the edit should really touch. kPastTheEdge, 5 x 5 from (6, 4), is cut to 2 x 2; a
    // null selection becomes the whole canvas.
    const QRect area = selection.isNull() ? QRect(QPoint(), kCanvas)
                                          : selection.intersected(QRect(QPoint(), kCanvas));
    QCOMPARE(straight(fixture.document.layers().at(1).image), expectedLayer(operation, area));
    // The background is not the active layer and has to come through untouched.
    QCOMPARE(straight(fixture.document.layers().at(0).image), straight(before.layers.at(0).image));
    // A cut hands back the pixels as they were before it cleared them; the other edits must not
    // offer an image for the clipboard.
    if (operation == Operation::Cut)
        QCOMPARE(outcome.copied, straight(paintedLayer()).copy(area));
    else
        QVERIFY(outcome.copied.isNull());
    QCOMPARE(fixture.history.undoHistory(), QStringList { step });
    QVERIFY(fixture.document.isModified());

    // Taken before the undo, as the state that redo must bring back, modified flag included.
    const DocumentState after = fixture.copyOfState();
    fixture.history.undo();
    QVERIFY(holdsState(fixture.document, before));
    // The fixture started out unmodified, so undoing the single step must lead back to that.
    QVERIFY(!fixture.document.isModified());
    fixture.history.redo();
    QVERIFY(holdsState(fixture.document, after));
    QVERIFY(fixture.document.isModified());
}

// The second column is the selection after cutting at the canvas: 5 x 5 from (6, 4) leaves columns
// 6 to 7 and rows 4 to 5.
void TestSessionEdits::copyAnswersTheAreaAndChangesNothing_data()
{
    QTest::addColumn<QRect>("selection");
    QTest::addColumn<QRect>("area");

    QTest::newRow("whole layer") << QRect() << QRect(QPoint(), kCanvas);
    QTest::newRow("selection") << kSelection << kSelection;
    QTest::newRow("selection past the edge") << kPastTheEdge << QRect(6, 4, 2, 2);
}

void TestSessionEdits::copyAnswersTheAreaAndChangesNothing()
{
    QFETCH(QRect, selection);
    QFETCH(QRect, area);

    Fixture fixture;
    const DocumentState before = fixture.copyOfState();
    const EditOutcome outcome = fixture.edits.copy(selection);

    // The message gives the size really copied, so the row past the edge expects "Copied 2 x 2"
    // and not 5 x 5.
    QCOMPARE(
        outcome.message, QStringLiteral("Copied %1 x %2").arg(area.width()).arg(area.height()));
    QCOMPARE(outcome.copied.format(), QImage::Format_ARGB32);
    QCOMPARE(outcome.copied, straight(paintedLayer()).copy(area));
    QVERIFY(holdsState(fixture.document, before));
    // Copying reads only, so there must be no step and no unsaved change.
    QVERIFY(fixture.history.undoHistory().isEmpty());
    QVERIFY(!fixture.document.isModified());
}

void TestSessionEdits::pasteAddsTheVisiblePartCentred_data()
{
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QRect>("placed");
    QTest::addColumn<QPoint>("firstSource");

    // Centred at (8 - 2) / 2 = 3 and (6 - 2) / 2 = 2, with the source shown from its first pixel.
    QTest::newRow("smaller than the canvas") << QSize(2, 2) << QRect(3, 2, 2, 2) << QPoint(0, 0);
    // Four columns too many: two are lost on the left, so the picture starts at source column 2
    // and fills columns 0 to 7.
    QTest::newRow("wider than the canvas") << QSize(12, 2) << QRect(0, 2, 8, 2) << QPoint(2, 0);
    // Odd differences: (8 - 13) / 2 and (6 - 11) / 2 are both -2.5 and are expected to round
    // towards zero. The source therefore starts at (2, 2) and not at (3, 3).
    QTest::newRow("bigger than the canvas")
        << QSize(13, 11) << QRect(QPoint(), kCanvas) << QPoint(2, 2);
}

void TestSessionEdits::pasteAddsTheVisiblePartCentred()
{
    QFETCH(QSize, size);
    QFETCH(QRect, placed);
    QFETCH(QPoint, firstSource);

    const QImage image = straight(drivers::randomImage(size, 7));
    Fixture fixture;
    const DocumentState before = fixture.copyOfState();
    const EditOutcome outcome = fixture.edits.paste(image);

    QCOMPARE(outcome.message, QStringLiteral("Pasted image as new layer"));
    QVERIFY(!outcome.isWarning());
    const CanvasDocument &document = fixture.document;
    // The fixture's two layers and the pasted one, which lies on top and becomes active.
    QCOMPARE(document.layers().size(), 3);
    QCOMPARE(document.activeLayerIndex(), 2);
    QCOMPARE(document.activeLayer()->name, QStringLiteral("Pasted Image"));
    QVERIFY(!document.activeLayer()->locked);
    const QImage layer = straight(document.activeLayer()->image);
    QCOMPARE(layer.size(), kCanvas);
    // Converted before it is cut out, because a layer holds premultiplied pixels and the rounding
    // of partly transparent colours has to be the same on both sides.
    const QImage expected = straight(image.convertToFormat(QImage::Format_ARGB32_Premultiplied)
                                         .copy(QRect(firstSource, placed.size())));
    QCOMPARE(layer.copy(placed), expected);
    // Around the pasted part the new layer must be fully transparent, or it would hide the layers
    // below. In the row that fills the canvas no pixel is left to check.
    for (int y = 0; y < kCanvas.height(); ++y)
        for (int x = 0; x < kCanvas.width(); ++x)
            if (!placed.contains(x, y))
                QCOMPARE(qAlpha(layer.pixel(x, y)), 0);
    QCOMPARE(fixture.history.undoHistory(), QStringList { QStringLiteral("Paste Image") });
    QVERIFY(document.isModified());

    fixture.history.undo();
    // Besides the layer itself, the undo has to restore the active index to 1, which holdsState()
    // compares.
    QVERIFY(holdsState(document, before));
    QVERIFY(!document.isModified());
}

void TestSessionEdits::referenceIsALockedLayerOnTop_data()
{
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QString>("layerName");

    QTest::newRow("plain name") << "sketch.png"
                                << "Reference - sketch";
    // A name cut at its first dot would give "pose" and lose the part that tells versions apart.
    QTest::newRow("only the last extension goes") << "pose.v2.png"
                                                  << "Reference - pose.v2";
}

void TestSessionEdits::referenceIsALockedLayerOnTop()
{
    QFETCH(QString, fileName);
    QFETCH(QString, layerName);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(fileName);
    // At 4 x 2 on the 8 x 6 canvas the picture is centred at (2, 2). That pixel must carry its
    // colour and its left neighbour (1, 2) must be transparent.
    QImage sketch(4, 2, QImage::Format_ARGB32);
    sketch.fill(QColor(10, 120, 230));
    QVERIFY(sketch.save(path, "PNG"));

    Fixture fixture;
    const DocumentState before = fixture.copyOfState();
    const EditOutcome outcome = fixture.edits.importReference(path);

    QCOMPARE(outcome.message, QStringLiteral("Imported reference %1").arg(fileName));
    QVERIFY(!outcome.isWarning());
    const CanvasDocument &document = fixture.document;
    QCOMPARE(document.layers().size(), 3);
    QCOMPARE(document.activeLayerIndex(), 2);
    const Layer &reference = document.layers().at(2);
    QCOMPARE(reference.name, layerName);
    QVERIFY(reference.locked);
    QCOMPARE(reference.opacity, 0.6);
    // The colour is expected unweakened: the opacity of 0.6 belongs to the layer and is not worked
    // into its pixels.
    QCOMPARE(straight(reference.image).pixel(2, 2), qRgb(10, 120, 230));
    QCOMPARE(qAlpha(straight(reference.image).pixel(1, 2)), 0);
    QCOMPARE(
        fixture.history.undoHistory(), QStringList { QStringLiteral("Import Reference Image") });
    QVERIFY(document.isModified());

    // Being locked, the reference takes no edits until it is unlocked.
    const DocumentState imported = fixture.copyOfState();
    QCOMPARE(fixture.edits.clear(QRect()).message, QStringLiteral("Layer is locked"));
    QVERIFY(holdsState(document, imported));

    // A single undo is enough, which also shows that the refused clear recorded nothing.
    fixture.history.undo();
    QVERIFY(holdsState(document, before));
    QVERIFY(!document.isModified());
}

// Rows with a warning title expect a warning; those with an empty title expect a plain message, or
// no text at all. The setup column names a condition the test creates before the edit runs.
void TestSessionEdits::refusalLeavesDocumentAndHistory_data()
{
    QTest::addColumn<Operation>("operation");
    QTest::addColumn<QString>("setup");
    QTest::addColumn<QRect>("selection");
    QTest::addColumn<QString>("warningTitle");
    QTest::addColumn<QString>("message");

    const QString locked = QStringLiteral("Layer is locked");
    // The lock is expected to be reported with and without a selection.
    for (const auto &[name, operation] : { std::pair { "cut", Operation::Cut },
             std::pair { "clear", Operation::Clear }, std::pair { "filter", Operation::Invert } }) {
        QTest::addRow("%s, locked layer", name)
            << operation << "locked" << QRect() << QString() << locked;
        QTest::addRow("%s, locked layer with a selection", name)
            << operation << "locked" << kSelection << QString() << locked;
    }
    QTest::newRow("copy, selection off the canvas")
        << Operation::Copy << "" << kOutside << QString() << "Nothing to copy";
    // Cut and Copy share their wording here, so "Nothing to copy" is right for both.
    QTest::newRow("cut, selection off the canvas keeps the copy's word")
        << Operation::Cut << "" << kOutside << QString() << "Nothing to copy";
    QTest::newRow("clear, selection off the canvas")
        << Operation::Clear << "" << kOutside << QString() << "Nothing to clear";
    QTest::newRow("filter, selection off the canvas")
        << Operation::Grayscale << "" << kOutside << QString() << "Nothing to filter";
    QTest::newRow("paste, no image")
        << Operation::Paste << "" << QRect() << QString() << "Clipboard has no image";
    QTest::newRow("filter, no memory for the result")
        << Operation::Invert << "no memory" << QRect() << "Filter Gallery"
        << "Not enough memory to apply the filter.";
    QTest::newRow("paste, no memory for the layer")
        << Operation::Paste << "no memory" << QRect() << "Paste"
        << "Not enough memory to add the image as a layer.";
    // "memory rule" is not the expected text but a marker: the test replaces it with what
    // MemoryRule answers for the simulated machine.
    QTest::newRow("paste, machine too small for one more layer")
        << Operation::Paste << "small machine" << QRect() << "Paste"
        << "memory rule";
    QTest::newRow("import, machine too small for one more layer")
        << Operation::Import << "small machine" << QRect() << "Import Reference"
        << "memory rule";

    const Operation all[] = { Operation::Copy, Operation::Cut, Operation::Clear, Operation::Invert,
        Operation::Paste, Operation::Import };
    // Names for the operations above, matched by position. Both arrays and the loop's bound of 6
    // have to change together.
    const char *names[] = { "copy", "cut", "clear", "filter", "paste", "import" };
    for (int i = 0; i < 6; ++i) {
        QTest::addRow("%s, no document", names[i])
            << all[i] << "no document" << kSelection << QString() << QString();
        // Paste and Import add a layer of their own and need no active one, so they have no row
        // here.
        if (all[i] != Operation::Paste && all[i] != Operation::Import)
            QTest::addRow("%s, no active layer", names[i])
                << all[i] << "no active layer" << QRect() << QString() << QString();
    }
}

// Brings the document or the machine into the named condition, runs one edit and checks that
// nothing but the outcome tells of it.
void TestSessionEdits::refusalLeavesDocumentAndHistory()
{
    QFETCH(Operation, operation);
    QFETCH(QString, setup);
    QFETCH(QRect, selection);
    QFETCH(QString, warningTitle);
    QFETCH(QString, message);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // Written for all rows, though Import alone reads it. It is a good image, so a refusal cannot
    // be blamed on the file.
    const QString reference = dir.filePath(QStringLiteral("reference.png"));
    QVERIFY(paintedLayer().save(reference, "PNG"));
    // The row without a setup tests the missing image and gets a null one. The other Paste rows
    // get a real picture, so their refusal must come from the setup.
    const QImage pasted
        = operation == Operation::Paste && setup != QLatin1String("") ? paintedLayer() : QImage();

    Fixture fixture;
    if (setup == QLatin1String("locked")) {
        QVERIFY(fixture.document.setLayerLocked(1, true));
        // Resets the flag after locking, so the row begins unmodified like the others.
        fixture.document.setModified(false);
    } else if (setup == QLatin1String("no document")) {
        // Assigned into the same object, since the history and the edits are tied to it.
        fixture.document = CanvasDocument();
    } else if (setup == QLatin1String("no active layer")) {
        DocumentState state = fixture.document.snapshot();
        state.activeLayerIndex = -1;
        fixture.document.restore(state);
        QVERIFY(!fixture.document.activeLayer());
    }
    // Taken after the setup, so the comparison is with the locked or empty document, and before
    // memory is made to fail, since copying needs some.
    const DocumentState before = fixture.copyOfState();

    std::unique_ptr<FailedLayerConversions> noMemory;
    // Conversions fail while this object lives, so it is created just before the edit.
    if (setup == QLatin1String("no memory"))
        noMemory = std::make_unique<FailedLayerConversions>();
    MemoryProbe::Facts tiny;
    // The cast comes before the shift because 64 << 30 is 2 to the 36th and does not fit a 32-bit
    // int.
    tiny.physical = qint64(64) << 30;
    // Plenty of memory installed but next to none free, so even a layer of 8 x 6 pixels is too
    // much.
    tiny.available = 1;
    std::unique_ptr<SimulatedMachine> machine;
    if (setup == QLatin1String("small machine")) {
        machine = std::make_unique<SimulatedMachine>(tiny);
        // Asked while the simulated machine is in force, for one more layer, as the edit will ask.
        // The check for an empty text makes sure that the rule really refuses; otherwise the row
        // would prove nothing.
        message = MemoryRule::growthRefusal(fixture.document, 1, 0);
        QVERIFY(!message.isEmpty());
    }

    const EditOutcome outcome = run(fixture, operation, selection, pasted, reference);
    // Both simulations end before the checks, because holdsState() converts images itself and
    // would be upset by failing conversions.
    noMemory.reset();
    machine.reset();

    QCOMPARE(outcome.warningTitle, warningTitle);
    QCOMPARE(outcome.message, message);
    QVERIFY(outcome.copied.isNull());
    QVERIFY(holdsState(fixture.document, before));
    QVERIFY(fixture.history.undoHistory().isEmpty());
    // An edit that was recorded and then taken back would leave an empty undo list but a step to
    // redo.
    QVERIFY(!fixture.history.canRedo());
}

void TestSessionEdits::unreadableReferenceIsWarned_data()
{
    QTest::addColumn<QString>("kind");

    QTest::newRow("missing file") << "missing";
    QTest::newRow("not an image") << "corrupt";
    QTest::newRow("cut short") << "truncated";
    QTest::newRow("a folder") << "folder";
#ifdef Q_OS_UNIX
    // Opening a pipe nobody writes to can block, so the import has to look at the kind of file
    // before reading it. It says so with a message of its own.
    QTest::newRow("a pipe") << "pipe";
#endif
}

void TestSessionEdits::unreadableReferenceIsWarned()
{
    QFETCH(QString, kind);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // The same .png name for all kinds, so the extension gives no hint that something is wrong.
    QString path = dir.filePath(QStringLiteral("sketch.png"));
    QString expected = QStringLiteral("Failed to load image.");
    if (kind == QLatin1String("corrupt")) {
        QVERIFY(drivers::writeFile(path, QByteArray("not a picture at all")));
    } else if (kind == QLatin1String("truncated")) {
        QVERIFY(paintedLayer().save(path, "PNG"));
        // Forty bytes hold the PNG signature (8) and the header chunk (25) but no complete pixel
        // data. The file looks like an image until its contents are decoded.
        QVERIFY(drivers::writeFile(path, drivers::readFile(path).left(40)));
    } else if (kind == QLatin1String("folder")) {
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("sketch.png")));
    } else if (kind == QLatin1String("pipe")) {
#ifdef Q_OS_UNIX
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        expected = QStringLiteral("%1 is not a regular file.").arg(path);
#endif
    }

    Fixture fixture;
    const DocumentState before = fixture.copyOfState();
    const EditOutcome outcome = fixture.edits.importReference(path);

    QCOMPARE(outcome.warningTitle, QStringLiteral("Import Reference"));
    QCOMPARE(outcome.message, expected);
    QVERIFY(holdsState(fixture.document, before));
    QVERIFY(fixture.history.undoHistory().isEmpty());
}

// A layer with nothing on it is still cleared as asked, but the history takes no step that
// changes nothing, and the document stays as saved.
void TestSessionEdits::clearingAClearLayerRecordsNothing()
{
    Fixture fixture;
    // Changes the layer behind the history's back, so the cache and the modified flag are put
    // right by hand before the state is taken.
    fixture.document.layers()[1].image.fill(Qt::transparent);
    fixture.document.invalidateCompositeCache();
    fixture.document.setModified(false);
    const DocumentState before = fixture.copyOfState();

    // The message is the same as for a layer that had something on it; the difference shows in the
    // history and the modified flag alone.
    QCOMPARE(fixture.edits.clear(QRect()).message, QStringLiteral("Layer cleared"));
    QVERIFY(fixture.history.undoHistory().isEmpty());
    QVERIFY(!fixture.document.isModified());
    QVERIFY(holdsState(fixture.document, before));
}

// Pins the gray values as numbers, which expectedLayer() cannot do because it calls the filter's
// own function.
void TestSessionEdits::grayscaleWeighsTheChannels()
{
    Fixture fixture;
    QImage primaries(kCanvas, QImage::Format_ARGB32);
    // White everywhere else, so (3, 0) can show that full white stays 255. The colours are opaque,
    // so premultiplying does not alter them.
    primaries.fill(Qt::white);
    primaries.setPixel(0, 0, qRgb(255, 0, 0));
    primaries.setPixel(1, 0, qRgb(0, 255, 0));
    primaries.setPixel(2, 0, qRgb(0, 0, 255));
    fixture.document.layers()[1].image
        = primaries.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    fixture.document.invalidateCompositeCache();

    QCOMPARE(
        run(fixture, Operation::Grayscale, QRect()).message, QStringLiteral("Applied Grayscale"));
    const QImage result = straight(fixture.document.layers().at(1).image);
    // These are the values of Qt's qGray(), (11 r + 16 g + 5 b) / 32 rounded down: 255 * 11 / 32 =
    // 87.6 gives 87, 255 * 16 / 32 = 127.5 gives 127 and 255 * 5 / 32 = 39.8 gives 39.
    QCOMPARE(result.pixel(0, 0), qRgb(87, 87, 87));
    QCOMPARE(result.pixel(1, 0), qRgb(127, 127, 127));
    QCOMPARE(result.pixel(2, 0), qRgb(39, 39, 39));
    QCOMPARE(result.pixel(3, 0), qRgb(255, 255, 255));
}

// No GUI application is started: the tests work on QImage and files, which do without one.
QTEST_GUILESS_MAIN(TestSessionEdits)
#include "tst_sessionedits.moc"
