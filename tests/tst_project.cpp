/*
 * Checks that QLR projects survive a save and load, and that a refused save or load changes
 * nothing. Projects for the load tests are built as JSON, bent in one place by small helpers,
 * written into a temporary folder and loaded into a document that already holds other work. Its
 * snapshot before and after shows whether a refusal touched it. The save tests compare the
 * previous file's bytes and the folder listing instead, while guard objects from the test support
 * simulate failed conversions, scarce memory, a file size limit or a lack of file handles. Those
 * guards act for the length of their scope, so where a block is placed decides what runs under the
 * failure.
 */
#include "IoTestSupport.h"
#include "TestSupport.h"
#include "document/MemoryProbe.h"
#include "io/PngCodec.h"
#include "io/ProjectSerializer.h"

#include <QBuffer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

using namespace iotest;

namespace {

// Builds a minimal project: each layer carries just a name and an image, so a successful load also
// has to fill in the remaining fields. Layer i gets pattern i and the name L(i+1). A default
// QSize() is invalid and means "as large as the canvas"; passing a real layerSize makes layers
// that disagree with the canvas, as the mismatch and memory tests need.
QJsonObject projectObject(QSize canvas, int layerCount, QSize layerSize = QSize())
{
    QJsonArray layers;
    for (int i = 0; i < layerCount; ++i) {
        QJsonObject layer;
        layer.insert("name", QStringLiteral("L%1").arg(i + 1));
        layer.insert("image",
            ProjectSerializer::imageToBase64Png(
                patternImage(layerSize.isValid() ? layerSize : canvas, i)));
        layers.append(layer);
    }
    QJsonObject root;
    root.insert("version", 1);
    root.insert("width", canvas.width());
    root.insert("height", canvas.height());
    root.insert("layers", layers);
    return root;
}

// Compact output has no whitespace between tokens, so cutting the last byte of a project removes
// its closing brace. The truncation rows depend on that.
QByteArray compact(const QJsonObject &object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// Takes the root by value, so the caller's base project stays intact and can be reused for the
// next row. An undefined value removes the key, which is how rows express a missing field. The
// index must name an existing layer.
QJsonObject withLayerValue(QJsonObject root, int index, const QString &key, const QJsonValue &value)
{
    // toArray() and toObject() hand out copies, so the changed layer has to be put back into the
    // array and the array into the root, or the edit would be lost.
    QJsonArray layers = root.value("layers").toArray();
    QJsonObject layer = layers.at(index).toObject();
    if (value.isUndefined())
        layer.remove(key);
    else
        layer.insert(key, value);
    layers.replace(index, layer);
    root.insert("layers", layers);
    return root;
}

// Top-level counterpart of withLayerValue(), with the same rule that undefined removes the key.
// Calls can be nested to bend two fields at once, as the row with a bad width and no layers does.
QJsonObject withValue(QJsonObject root, const QString &key, const QJsonValue &value)
{
    if (value.isUndefined())
        root.remove(key);
    else
        root.insert(key, value);
    return root;
}

// Runs the same Qt parser over the same bytes to get the expected offset and reason, so the tests
// fix the wording around them without hard-coding Qt's own error texts.
QString jsonErrorMessage(const QByteArray &bytes)
{
    QJsonParseError error;
    QJsonDocument::fromJson(bytes, &error);
    return QStringLiteral("Invalid QLR project JSON at offset %1: %2")
        .arg(error.offset)
        .arg(error.errorString());
}

// A document that is clearly not the one any fixture file holds.
CanvasDocument previousDocument()
{
    // The size, colour, extra layer and path differ from the fixtures', so a load that overwrote
    // even part of the document before failing shows up in the snapshot. The edits also leave it
    // marked as modified, which rejectedFileLeavesDocumentUntouched() relies on.
    CanvasDocument doc;
    doc.reset(QSize(3, 2), Qt::blue);
    doc.addLayer(QStringLiteral("Open work"));
    doc.setFilePath(QStringLiteral("/projects/previous.qlr"));
    return doc;
}

} // namespace

// Qt Test runs the private slots in declaration order, with initTestCase() once before the others.
// A slot whose name ends in _data fills the table for the slot of the same name, which then runs
// once per row. A new test has to be declared under the private slots to be found.
class TestProject final : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void roundTripRestoresEveryField();
    void savedFileIsCompactWithSortedKeys();
    void readsFieldsWithDefaults_data();
    void readsFieldsWithDefaults();
    void rejectedFileLeavesDocumentUntouched_data();
    void rejectedFileLeavesDocumentUntouched();
    void layerWithoutMemoryIsRefused();
    void layersBeyondMemoryAreRefusedBeforeDecoding_data();
    void layersBeyondMemoryAreRefusedBeforeDecoding();
    void unreadablePathReportsFileError_data();
    void unreadablePathReportsFileError();
    void forgedImageHeaderIsNotDecoded();
    void base64Helpers();
    void refusedSaveWritesNothing_data();
    void refusedSaveWritesNothing();
    void unwritablePathFailsCleanly_data();
    void unwritablePathFailsCleanly();
    void deviceTargetIsNotReplaced();
    void fullDiskKeepsPreviousFile_data();
    void fullDiskKeepsPreviousFile();
    void unwritableTemporaryFileKeepsPreviousFile_data();
    void unwritableTemporaryFileKeepsPreviousFile();

private:
    // Shared by the tests that don't inspect the folder itself; rows of one test overwrite the
    // same file name in turn. Tests that compare folder listings make their own QTemporaryDir,
    // because files left here by other tests would spoil the comparison.
    QTemporaryDir m_dir;
};

// A failure here makes Qt Test skip the remaining tests, so none of them runs with paths into a
// folder that was never created.
void TestProject::initTestCase()
{
    QVERIFY(m_dir.isValid());
}

void TestProject::roundTripRestoresEveryField()
{
    const CanvasDocument original = variedDocument();
    const QString path = m_dir.filePath("roundtrip.qlr");
    // A success must leave the error string alone, so it starts with a marker that would be lost
    // if save() or load() cleared it or wrote to it.
    QString error = QStringLiteral("untouched");
    QVERIFY(ProjectSerializer::save(original, path, &error));
    QCOMPARE(error, QStringLiteral("untouched"));

    // Loading over a different, modified document shows that the old contents are replaced rather
    // than merged: a field that load() forgot would still hold the previous value.
    CanvasDocument loaded = previousDocument();
    loaded.setModified(true);
    QVERIFY2(ProjectSerializer::load(loaded, path, &error), qPrintable(error));
    QCOMPARE(error, QStringLiteral("untouched"));

    // The path and the modified flag describe the open document and not its contents. After a load
    // they must be the path just read and false, whatever the original had, so they are set by
    // hand before the comparison.
    DocumentState expected = original.snapshot();
    expected.filePath = path;
    expected.modified = false;
    compareStates(loaded.snapshot(), expected);
    QCOMPARE(loaded.compositedImage(true), original.compositedImage(true));

    // Saving the loaded document again gives the same bytes: nothing drifts between runs.
    const QString again = m_dir.filePath("roundtrip-again.qlr");
    QVERIFY(ProjectSerializer::save(loaded, again, &error));
    QCOMPARE(readBytes(again), readBytes(path));
}

void TestProject::savedFileIsCompactWithSortedKeys()
{
    CanvasDocument doc;
    // An alpha of 128 is 0x80, and the colour is written with alpha first, so the expected text
    // below is #80ff0000. An opaque colour would not show whether alpha is kept.
    doc.reset(QSize(2, 2), QColor(255, 0, 0, 128));
    const QString path = m_dir.filePath("compact.qlr");
    QVERIFY(ProjectSerializer::save(doc, path));
    const QByteArray bytes = readBytes(path);

    // The expected prefix stops at the opening quote of the layer id because the id differs from
    // document to document; it is compared with the document's own value further down. Keys come
    // out sorted since QJsonObject keeps them in order, so a new key changes this text wherever it
    // sorts in.
    QVERIFY(
        bytes.startsWith("{\"activeLayerIndex\":1,\"backgroundColor\":\"#80ff0000\","
                         "\"bitDepth\":8,\"colorSpace\":\"sRGB\",\"dpi\":300,\"height\":2,"
                         "\"layers\":[{\"alphaLock\":false,\"blendMode\":\"Normal\",\"id\":\""));
    QVERIFY(bytes.endsWith("],\"transparentBackground\":false,\"version\":1,\"width\":2}"));
    QVERIFY(!bytes.contains('\n'));
    QVERIFY(!bytes.contains(": "));

    const QJsonObject layer
        = QJsonDocument::fromJson(bytes).object().value("layers").toArray().at(0).toObject();
    QCOMPARE(layer.keys(),
        QStringList(
            { "alphaLock", "blendMode", "id", "image", "locked", "name", "opacity", "visible" }));
    QCOMPARE(layer.value("id").toString(), doc.layers().at(0).id);
    QVERIFY(!layer.value("id").toString().contains('{'));
    // With this option a stray character makes the result empty instead of being skipped, so the
    // PNG check below fails if the stored text is not strict base64.
    const QByteArray png = QByteArray::fromBase64(
        layer.value("image").toString().toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    QImage decoded;
    QVERIFY(decoded.loadFromData(png, "PNG"));
    QVERIFY(decoded.hasAlphaChannel());
    QCOMPARE(decoded.size(), QSize(2, 2));
}

// Each row changes one field of an otherwise valid project, which must still load. The rule the
// rows pin down is that a value of the wrong type counts as missing and gets the default, without
// being converted: the text "96" for dpi gives 300 and not 96.
void TestProject::readsFieldsWithDefaults_data()
{
    QTest::addColumn<int>("layerIndex"); // -1 for the top-level object
    QTest::addColumn<QString>("key");
    QTest::addColumn<QJsonValue>("value"); // undefined removes the key
    QTest::addColumn<QVariant>("expected");

    const QJsonValue missing(QJsonValue::Undefined);
    // An integer outside the layer range selects the top layer, index 2 of 3, while a missing,
    // fractional or text value falls back to index 0. The two cases are easy to merge by mistake.
    QTest::newRow("active 7 of 3 is top")
        << -1 << "activeLayerIndex" << QJsonValue(7) << QVariant(2);
    QTest::newRow("active -1 is top") << -1 << "activeLayerIndex" << QJsonValue(-1) << QVariant(2);
    QTest::newRow("active 1 kept") << -1 << "activeLayerIndex" << QJsonValue(1) << QVariant(1);
    QTest::newRow("active missing") << -1 << "activeLayerIndex" << missing << QVariant(0);
    QTest::newRow("active fractional")
        << -1 << "activeLayerIndex" << QJsonValue(1.5) << QVariant(0);
    QTest::newRow("active as text") << -1 << "activeLayerIndex" << QJsonValue("1") << QVariant(0);
    QTest::newRow("dpi 72") << -1 << "dpi" << QJsonValue(72.0) << QVariant(72);
    QTest::newRow("dpi missing") << -1 << "dpi" << missing << QVariant(300);
    QTest::newRow("dpi fractional") << -1 << "dpi" << QJsonValue(72.5) << QVariant(300);
    // 1e12 is a whole number but exceeds the largest 32-bit int, 2147483647. It must give the
    // default and not a wrapped or clamped value.
    QTest::newRow("dpi beyond int") << -1 << "dpi" << QJsonValue(1e12) << QVariant(300);
    QTest::newRow("dpi as text") << -1 << "dpi" << QJsonValue("96") << QVariant(300);
    QTest::newRow("colour argb") << -1 << "backgroundColor" << QJsonValue("#80ff0000")
                                 << QVariant(QColor(255, 0, 0, 128));
    // Each digit of the short form is doubled, so #abc means aa, bb, cc.
    QTest::newRow("colour short hex")
        << -1 << "backgroundColor" << QJsonValue("#abc") << QVariant(QColor(0xaa, 0xbb, 0xcc));
    QTest::newRow("colour svg name")
        << -1 << "backgroundColor" << QJsonValue("teal") << QVariant(QColor(0, 128, 128));
    QTest::newRow("colour nonsense")
        << -1 << "backgroundColor" << QJsonValue("sunsetish") << QVariant(QColor(Qt::white));
    QTest::newRow("colour number")
        << -1 << "backgroundColor" << QJsonValue(255) << QVariant(QColor(Qt::white));
    QTest::newRow("colour missing")
        << -1 << "backgroundColor" << missing << QVariant(QColor(Qt::white));
    QTest::newRow("transparent true")
        << -1 << "transparentBackground" << QJsonValue(true) << QVariant(true);
    QTest::newRow("transparent as text")
        << -1 << "transparentBackground" << QJsonValue("true") << QVariant(false);
    QTest::newRow("colour space") << -1 << "colorSpace" << QJsonValue("Adobe RGB")
                                  << QVariant("Adobe RGB");
    QTest::newRow("colour space number") << -1 << "colorSpace" << QJsonValue(3) << QVariant("sRGB");
    QTest::newRow("bit depth 16") << -1 << "bitDepth" << QJsonValue(16) << QVariant(16);
    QTest::newRow("bit depth fractional") << -1 << "bitDepth" << QJsonValue(16.5) << QVariant(8);
    // An invalid QVariant as the expected value means that the row checks nothing but a successful
    // load; the version has no entry in the table of actual values.
    QTest::newRow("version text") << -1 << "version" << QJsonValue("two") << QVariant();
    QTest::newRow("version missing") << -1 << "version" << missing << QVariant();

    // A missing id stays empty and does not stop the load, whereas a missing name becomes "Layer".
    QTest::newRow("id missing") << 0 << "id" << missing << QVariant(QString());
    QTest::newRow("id kept") << 0 << "id" << QJsonValue("abc-123") << QVariant("abc-123");
    QTest::newRow("name missing") << 0 << "name" << missing << QVariant("Layer");
    QTest::newRow("name number") << 0 << "name" << QJsonValue(5) << QVariant("Layer");
    QTest::newRow("visible missing") << 0 << "visible" << missing << QVariant(true);
    QTest::newRow("visible false") << 0 << "visible" << QJsonValue(false) << QVariant(false);
    // The default for visible is true, so the text "no" leaves the layer shown. For locked the
    // default is false, so the number 1 does not lock it.
    QTest::newRow("visible as text") << 0 << "visible" << QJsonValue("no") << QVariant(true);
    QTest::newRow("locked as number") << 0 << "locked" << QJsonValue(1) << QVariant(false);
    QTest::newRow("locked true") << 0 << "locked" << QJsonValue(true) << QVariant(true);
    QTest::newRow("alpha lock true") << 0 << "alphaLock" << QJsonValue(true) << QVariant(true);
    // Numbers outside 0 to 1 are clamped to the nearer end, 2.5 to 1.0 and -0.5 to 0.0. Text is
    // not a number at all and gets the default 1.0.
    QTest::newRow("opacity 2.5") << 0 << "opacity" << QJsonValue(2.5) << QVariant(1.0);
    QTest::newRow("opacity -0.5") << 0 << "opacity" << QJsonValue(-0.5) << QVariant(0.0);
    QTest::newRow("opacity 0.25") << 0 << "opacity" << QJsonValue(0.25) << QVariant(0.25);
    QTest::newRow("opacity as text") << 0 << "opacity" << QJsonValue("0.5") << QVariant(1.0);
    QTest::newRow("blend missing") << 0 << "blendMode" << missing << QVariant("Normal");
    // Blend mode names are not checked on load: an unknown one is kept as written, including its
    // lower case.
    QTest::newRow("blend unknown kept")
        << 0 << "blendMode" << QJsonValue("multiply") << QVariant("multiply");
}

void TestProject::readsFieldsWithDefaults()
{
    QFETCH(int, layerIndex);
    QFETCH(QString, key);
    QFETCH(QJsonValue, value);
    QFETCH(QVariant, expected);

    const QJsonObject base = projectObject(QSize(2, 2), 3);
    const QJsonObject root = layerIndex < 0 ? withValue(base, key, value)
                                            : withLayerValue(base, layerIndex, key, value);
    const QString path = m_dir.filePath("fields.qlr");
    QVERIFY(writeBytes(path, compact(root)));

    CanvasDocument doc;
    QString error;
    QVERIFY2(ProjectSerializer::load(doc, path, &error), qPrintable(error));
    QCOMPARE(doc.filePath(), path);
    QVERIFY(!doc.isModified());
    QCOMPARE(doc.layers().size(), 3);

    const DocumentState state = doc.snapshot();
    // Top-level rows use layerIndex -1, which qMax turns into 0 so that the lookup stays in range.
    // Their keys read nothing from the layer.
    const Layer &layer = state.layers.at(qMax(layerIndex, 0));
    // The values are keyed by their JSON names, so one comparison serves all rows. A new row with
    // an expected value needs its key here, otherwise the lookup yields an invalid QVariant and
    // the row fails.
    const QHash<QString, QVariant> actual = {
        { "activeLayerIndex", state.activeLayerIndex },
        { "dpi", state.dpi },
        { "backgroundColor", state.backgroundColor },
        { "transparentBackground", state.transparentBackground },
        { "colorSpace", state.colorSpace },
        { "bitDepth", state.bitDepth },
        { "id", layer.id },
        { "name", layer.name },
        { "visible", layer.visible },
        { "locked", layer.locked },
        { "alphaLock", layer.alphaLock },
        { "opacity", layer.opacity },
        { "blendMode", layer.blendMode },
    };
    if (expected.isValid())
        QCOMPARE(actual.value(key), expected);
    // An odd value in one field must not cost pixels or reorder layers, and the pattern number
    // tells the layers apart.
    for (int i = 0; i < 3; ++i)
        QCOMPARE(state.layers.at(i).image, patternImage(QSize(2, 2), i));
}

// Each row pairs the bytes of a bad project with the exact message load() must give. The rows
// follow the stages of loading: JSON syntax, canvas size, layer array, then the single layers.
// Layer numbers in messages count from 1.
void TestProject::rejectedFileLeavesDocumentUntouched_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("message");

    const QJsonObject valid = projectObject(QSize(2, 2), 2);
    const QJsonValue missing(QJsonValue::Undefined);
    const QByteArray saved = compact(valid);
    const QString noArray = QStringLiteral("Project has no layer array.");
    const QString badSize = QStringLiteral("Project canvas size is invalid.");

    QTest::newRow("only a brace") << QByteArray("{") << jsonErrorMessage("{");
    QTest::newRow("empty file") << QByteArray() << jsonErrorMessage(QByteArray());
    QTest::newRow("blanks") << QByteArray("  \n ") << jsonErrorMessage("  \n ");
    const QByteArray half = saved.left(saved.size() / 2);
    QTest::newRow("truncated in half") << half << jsonErrorMessage(half);
    const QByteArray lastByteCut = saved.chopped(1);
    QTest::newRow("last brace cut") << lastByteCut << jsonErrorMessage(lastByteCut);
    const QByteArray binary = QByteArray::fromHex("89504e470d0a1a0a0000");
    QTest::newRow("binary") << binary << jsonErrorMessage(binary);
    // Well-formed JSON, but with an array at the top level, so it passes the parser and is refused
    // by the check that follows, with a different message.
    QTest::newRow("array") << QByteArray("[1,2]") << "Invalid QLR project file.";

    QTest::newRow("width 0") << compact(withValue(valid, "width", 0)) << badSize;
    QTest::newRow("width missing") << compact(withValue(valid, "width", missing)) << badSize;
    QTest::newRow("height negative") << compact(withValue(valid, "height", -3)) << badSize;
    QTest::newRow("width fractional") << compact(withValue(valid, "width", 2.5)) << badSize;
    QTest::newRow("width as text") << compact(withValue(valid, "width", "2")) << badSize;
    // Both the width and the layer array are wrong here, and the size message must win. This fixes
    // the order of the two checks.
    QTest::newRow("size checked before layers")
        << compact(withValue(withValue(valid, "layers", missing), "width", 0)) << badSize;
    // The area is tiny, 40000 x 2, so the length of the side alone must be enough for a refusal.
    // The next row has shorter sides but 900 million pixels.
    QTest::newRow("side too long")
        << compact(withValue(valid, "width", 40000)) << "Project canvas size 40000x2 is too large.";
    QTest::newRow("area too large")
        << compact(withValue(withValue(valid, "width", 30000), "height", 30000))
        << "Project canvas size 30000x30000 is too large.";

    QTest::newRow("layers missing") << compact(withValue(valid, "layers", missing)) << noArray;
    QTest::newRow("layers object") << compact(withValue(valid, "layers", QJsonObject())) << noArray;
    QTest::newRow("layers text") << compact(withValue(valid, "layers", "none")) << noArray;
    QTest::newRow("layers empty") << compact(withValue(valid, "layers", QJsonArray()))
                                  << "Project has no layers.";

    QJsonArray withNumber = valid.value("layers").toArray();
    // Replaces index 1, which the message calls layer 2. Layer 1 stays valid, so the row also
    // shows that the number points at the layer that is really broken.
    withNumber.replace(1, 42);
    QTest::newRow("layer 2 a number")
        << compact(withValue(valid, "layers", withNumber)) << "Layer 2 is not an object.";

    const QString badImage = QStringLiteral("Layer 2 image is missing or invalid.");
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    patternImage(QSize(2, 2), 1).save(&buffer, "PNG");
    QByteArray jpeg;
    QBuffer jpegBuffer(&jpeg);
    jpegBuffer.open(QIODevice::WriteOnly);
    patternImage(QSize(2, 2), 1).save(&jpegBuffer, "JPG");
    // The images fail at different depths, yet share one message. Cutting 16 bytes removes the
    // 12-byte IEND chunk that closes a PNG and four bytes before it. Forty base64 characters
    // decode without error to 30 bytes, which is less than the 33 that the PNG signature and
    // header chunk take. The JPEG is a sound picture of the right size, refused for its format.
    const QList<QPair<const char *, QJsonValue>> images = {
        { "image missing", missing },
        { "image a number", 7 },
        { "image empty", "" },
        { "image not base64", "!!!*** not base64 ***!!!" },
        { "image base64 of text", QString::fromLatin1(QByteArray("hello world").toBase64()) },
        { "image truncated png", QString::fromLatin1(png.left(png.size() - 16).toBase64()) },
        { "image truncated base64", QString::fromLatin1(png.toBase64().left(40)) },
        { "image is a jpeg", QString::fromLatin1(jpeg.toBase64()) },
    };
    for (const auto &[name, value] : images)
        QTest::newRow(name) << compact(withLayerValue(valid, 1, "image", value)) << badImage;

    QTest::newRow("layer smaller than canvas")
        << compact(projectObject(QSize(20, 20), 1, QSize(10, 10)))
        << "Layer 1 size 10x10 does not match canvas 20x20.";
    // The image itself is a good PNG, so the refusal rests on 3x2 against 2x2 alone. Together with
    // the row above it shows that layers are neither padded nor cropped to fit.
    QTest::newRow("layer larger than canvas") << compact(withLayerValue(
        valid, 1, "image", ProjectSerializer::imageToBase64Png(patternImage(QSize(3, 2), 0))))
                                              << "Layer 2 size 3x2 does not match canvas 2x2.";
}

void TestProject::rejectedFileLeavesDocumentUntouched()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, message);

    const QString path = m_dir.filePath("rejected.qlr");
    QVERIFY(writeBytes(path, bytes));
    CanvasDocument doc = previousDocument();
    const DocumentState before = doc.snapshot();
    QVERIFY(before.modified);

    // A failure must replace whatever text the caller's string held, unlike a success, which
    // leaves it alone.
    QString error = QStringLiteral("stale text");
    QVERIFY(!ProjectSerializer::load(doc, path, &error));
    QCOMPARE(error, message);
    compareStates(doc.snapshot(), before);
    // The error pointer is optional, so the same refusal has to work without one.
    QVERIFY(!ProjectSerializer::load(doc, path, nullptr));
}

// A layer whose pixels cannot be converted for lack of memory fails the load with a message
// rather than coming in without pixels.
void TestProject::layerWithoutMemoryIsRefused()
{
    const QString path = m_dir.filePath("large.qlr");
    QVERIFY(writeBytes(path, compact(projectObject(QSize(4, 3), 2))));
    CanvasDocument doc = previousDocument();
    const DocumentState before = doc.snapshot();
    {
        // The guard lives until the end of this block. The same file loads right after it, which
        // proves that the refusal came from the simulated failure and not from the fixture.
        const FailedLayerConversions noMemory;
        QString error;
        QVERIFY(!ProjectSerializer::load(doc, path, &error));
        QCOMPARE(error, QStringLiteral("Not enough memory to load layer 1."));
        compareStates(doc.snapshot(), before);
    }
    QVERIFY(ProjectSerializer::load(doc, path));
    QCOMPARE(doc.layers().size(), 2);
    QCOMPARE(doc.layers().at(1).image.size(), QSize(4, 3));
    // Layers must be held as premultiplied ARGB after loading, whatever format the PNG decoder
    // returns.
    QCOMPARE(doc.layers().at(1).image.format(), QImage::Format_ARGB32_Premultiplied);
}

// A small file may declare more layers of the largest canvas than the machine holds; it is
// refused before anything is decoded. As many as fit go on to the layers' own checks.
void TestProject::layersBeyondMemoryAreRefusedBeforeDecoding_data()
{
    QTest::addColumn<int>("extraLayers");
    QTest::newRow("one layer more than memory holds") << 1;
    QTest::newRow("as many as memory holds") << 0;
}

void TestProject::layersBeyondMemoryAreRefusedBeforeDecoding()
{
    QFETCH(int, extraLayers);
    // The decoding threads need a buffer of filtered rows each besides the layers
    // themselves. The simulated machine holds those buffers and four more layers than there
    // are threads, whatever the core count, so the thread count is never cut to the layers'.
    const QSize canvas(16384, 16384);
    // 16384 x 16384 pixels at 4 bytes are exactly 1 GiB per layer. The cast comes first because
    // the product would overflow a 32-bit int.
    const qint64 layerBytes = qint64(canvas.width()) * canvas.height() * 4;
    const qint64 rowBytes = PngCodec::decodeBufferBytes(canvas);
    const qint64 threads = std::max(1, QThread::idealThreadCount());
    MemoryProbe::Facts facts;
    // The extra half layer keeps the limit clear of rounding. With 8 threads there is room for
    // 12.5 layers beside the row buffers, so 12 fit and 13 exceed it by half a layer.
    facts.available = threads * rowBytes + (threads + 4) * layerBytes + layerBytes / 2;
    facts.physical = facts.available + (qint64(8) << 30);
    // The simulated figures stay in force until the function returns, so they cover the load
    // below.
    const SimulatedMachine machine(facts);
    // Integer division drops the half layer and gives threads + 4, the most that fits. The row
    // then adds 1 or 0.
    const int layers = int((facts.available - threads * rowBytes) / layerBytes) + extraLayers;
    QVERIFY(layers > threads);
    const QString path = m_dir.filePath("many-layers.qlr");
    // The canvas claims 16384 x 16384 while the stored images are 4x3. That keeps the file small
    // and gives the row that fits a cheap way to end: it passes the memory check and then stops at
    // the size of layer 1, without a gigabyte being decoded.
    QVERIFY(writeBytes(path, compact(projectObject(canvas, layers, QSize(4, 3)))));
    CanvasDocument doc = previousDocument();
    const DocumentState before = doc.snapshot();

    QString error;
    QVERIFY(!ProjectSerializer::load(doc, path, &error));
    if (extraLayers > 0) {
        // The amount in the message includes the row buffers of the decoding threads as well as
        // the layers, so it has to be computed the same way here.
        QCOMPARE(error,
            QStringLiteral("Not enough memory to load the project: its %1 layers need %2 GiB.")
                .arg(layers)
                .arg(MemoryProbe::gibText(layers * layerBytes + threads * rowBytes)));
    } else {
        QCOMPARE(error, QStringLiteral("Layer 1 size 4x3 does not match canvas 16384x16384."));
    }
    compareStates(doc.snapshot(), before);
}

void TestProject::unreadablePathReportsFileError_data()
{
    QTest::addColumn<QString>("path");
    QTest::newRow("missing file") << m_dir.filePath("no-such-project.qlr");
    QTest::newRow("missing folder") << m_dir.filePath("gone/project.qlr");
    QTest::newRow("a folder") << m_dir.path();
    QTest::newRow("empty path") << QString();
}

void TestProject::unreadablePathReportsFileError()
{
    QFETCH(QString, path);
    // Opening the same path directly gives the system's reason in the wording of this platform and
    // language, and load() must pass on exactly that text. It also confirms that the path really
    // is unreadable.
    QFile probe(path);
    QVERIFY(!probe.open(QIODevice::ReadOnly));

    CanvasDocument doc = previousDocument();
    const DocumentState before = doc.snapshot();
    QString error;
    QVERIFY(!ProjectSerializer::load(doc, path, &error));
    QCOMPARE(error, probe.errorString());
    QVERIFY(!error.isEmpty());
    compareStates(doc.snapshot(), before);
}

void TestProject::forgedImageHeaderIsNotDecoded()
{
    // 40000 x 40000 would be 6.4 GB of pixels: the bounded decoder refuses it outright.
    const QString forged = QString::fromLatin1(forgedPng(40000, 40000).toBase64());
    QVERIFY(ProjectSerializer::imageFromBase64Png(forged).isNull());

    // Inside a small canvas the header alone rules the layer out.
    const QString huge = QString::fromLatin1(forgedPng(16000, 16000).toBase64());
    const QString path = m_dir.filePath("forged.qlr");
    QVERIFY(writeBytes(
        path, compact(withLayerValue(projectObject(QSize(20, 20), 1), 0, "image", huge))));
    CanvasDocument doc = previousDocument();
    const DocumentState before = doc.snapshot();
    QString error;
    QVERIFY(!ProjectSerializer::load(doc, path, &error));
    QCOMPARE(error, QStringLiteral("Layer 1 size 16000x16000 does not match canvas 20x20."));
    compareStates(doc.snapshot(), before);
}

void TestProject::base64Helpers()
{
    // Failure is signalled by empty values in both directions: a null image gives an empty string,
    // and empty or undecodable text gives a null image.
    QCOMPARE(ProjectSerializer::imageToBase64Png(QImage()), QString());
    QVERIFY(ProjectSerializer::imageFromBase64Png(QString()).isNull());
    QVERIFY(ProjectSerializer::imageFromBase64Png(QStringLiteral("@@@@")).isNull());

    const QImage image = patternImage(QSize(5, 3), 4);
    const QString text = ProjectSerializer::imageToBase64Png(image);
    QVERIFY(!text.contains('\n'));
    // Base64 padded with "=" comes in groups of four characters, so a remainder would mean that
    // the padding was left out.
    QCOMPARE(text.size() % 4, 0);
    const QImage back = ProjectSerializer::imageFromBase64Png(text);
    // The decoder may return another pixel format than the pattern uses, and QImage treats images
    // of different formats as unequal, so the result is converted before comparing.
    QCOMPARE(back.convertToFormat(QImage::Format_ARGB32_Premultiplied), image);
}

void TestProject::refusedSaveWritesNothing_data()
{
    QTest::addColumn<QString>("fixture");
    QTest::addColumn<QString>("message");
    QTest::newRow("invalid document") << "invalid"
                                      << "No document to save.";
    QTest::newRow("blank path") << "blank"
                                << "Save path is empty.";
    QTest::newRow("unencodable layer") << "nullimage"
                                       << "Could not encode layer image: Broken";
}

void TestProject::refusedSaveWritesNothing()
{
    QFETCH(QString, fixture);
    QFETCH(QString, message);

    QTemporaryDir dir;
    const QString previous = dir.filePath("work.qlr");
    const CanvasDocument good = variedDocument();
    QVERIFY(ProjectSerializer::save(good, previous));
    const QByteArray previousBytes = readBytes(previous);

    // For the "invalid" row neither branch below applies: the default-constructed document itself
    // is the fixture, saved to a usable path.
    CanvasDocument doc;
    QString path = previous;
    if (fixture == "blank") {
        doc = variedDocument();
        path = QStringLiteral("  \t ");
    } else if (fixture == "nullimage") {
        doc = variedDocument();
        // The name appears in the expected message, which shows that the error names the layer at
        // fault. It is the third layer, so the earlier ones have encoded successfully by then and
        // still nothing may reach the disk.
        doc.layers()[2].name = QStringLiteral("Broken");
        doc.layers()[2].image = QImage();
    }
    const DocumentState before = doc.snapshot();

    QString error;
    QVERIFY(!ProjectSerializer::save(doc, path, &error));
    QCOMPARE(error, message);
    QCOMPARE(readBytes(previous), previousBytes);
    QCOMPARE(folderEntries(dir.path()), QStringList({ "work.qlr" }));
    // A name made of blanks is a legal relative path on some systems, so this makes sure no such
    // file appeared in the working directory.
    if (fixture == "blank")
        QVERIFY(!QFileInfo::exists(path));
    compareStates(doc.snapshot(), before);
}

void TestProject::unwritablePathFailsCleanly_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("missing folder") << "missing";
    QTest::newRow("below a file") << "belowfile";
    QTest::newRow("a folder") << "folder";
    QTest::newRow("read-only folder") << "readonly";
}

void TestProject::unwritablePathFailsCleanly()
{
    QFETCH(QString, kind);
    QTemporaryDir dir;
    QString path;
    if (kind == "missing") {
        path = dir.filePath("not/there/out.qlr");
    } else if (kind == "belowfile") {
        QVERIFY(writeBytes(dir.filePath("plain.txt"), "text"));
        path = dir.filePath("plain.txt/out.qlr");
    } else if (kind == "folder") {
        QVERIFY(QDir(dir.path()).mkdir("out.qlr"));
        path = dir.filePath("out.qlr");
    } else {
        QVERIFY(QDir(dir.path()).mkdir("locked"));
        QFile::setPermissions(
            dir.filePath("locked"), QFileDevice::ReadOwner | QFileDevice::ExeOwner);
        // Root ignores the permission bits, so the save would succeed and the row would prove
        // nothing.
        if (canWriteIntoReadOnlyFolder(dir.filePath("locked")))
            QSKIP("This account writes into read-only folders (root)");
        path = dir.filePath("locked/out.qlr");
    }
    // Taken after the fixture is set up, so a difference later on can come from save() alone, such
    // as a created parent folder or a temporary file left behind.
    const QStringList entriesBefore = folderEntries(dir.path());

    QString error;
    QVERIFY(!ProjectSerializer::save(variedDocument(), path, &error));
    QVERIFY2(!error.isEmpty(), qPrintable(kind));
    QCOMPARE(folderEntries(dir.path()), entriesBefore);
    // In the "folder" row the path does exist, as a folder, so the check is that it is not a file
    // rather than that it is absent.
    QCOMPARE(QFileInfo(path).isFile(), false);
    // Gives write permission back so that QTemporaryDir can remove the folder at the end. In the
    // other rows there is no such entry and the call changes nothing.
    QFile::setPermissions(dir.filePath("locked"),
        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

void TestProject::deviceTargetIsNotReplaced()
{
#ifdef Q_OS_LINUX
    if (!isCharacterDevice("/dev/full"))
        QSKIP("/dev/full is not a character device here");
    QString error;
    // /dev/full is a Linux device on which writes fail for lack of space. A save that moves a
    // finished temporary file over its target would replace the device with an ordinary file if
    // the account allows it, so the target's type has to be checked first and must be unchanged
    // afterwards.
    QVERIFY(!ProjectSerializer::save(variedDocument(), QStringLiteral("/dev/full"), &error));
    QCOMPARE(error, QStringLiteral("/dev/full is not a regular file."));
    QVERIFY(isCharacterDevice("/dev/full"));
#else
    QSKIP("Needs /dev/full");
#endif
}

void TestProject::fullDiskKeepsPreviousFile_data()
{
    QTest::addColumn<int>("limitBytes");
    QTest::addColumn<QString>("message");
    // The first project is larger than the write buffer, the second fits in it, so its
    // failure only shows when the buffered tail is flushed.
    QTest::newRow("large write") << 32 * 1024 << "Could not write complete project file: ";
    QTest::newRow("buffered tail") << 1024 << "Could not write complete project file: ";
}

void TestProject::fullDiskKeepsPreviousFile()
{
#ifdef Q_OS_LINUX
    QFETCH(int, limitBytes);
    QFETCH(QString, message);

    QTemporaryDir dir;
    const QString path = dir.filePath("work.qlr");
    CanvasDocument small;
    small.reset(QSize(1, 1), Qt::white);
    QVERIFY(ProjectSerializer::save(small, path));
    const QByteArray previous = readBytes(path);
    QVERIFY(previous.size() < limitBytes);

    // The limit chooses the fixture. Above 4096 it is a 96x96 layer of noise, which PNG can hardly
    // compress and base64 enlarges by a third; below, a 24x24 document that must end up between 1
    // KiB and 16 KiB.
    CanvasDocument doc = limitBytes > 4096 ? CanvasDocument() : variedDocument(QSize(24, 24));
    if (limitBytes > 4096) {
        doc.reset(QSize(96, 96), Qt::white);
        doc.layers()[1].image = noiseImage(QSize(96, 96), 3);
    }
    // The fixture must really exceed the limit, or the row would test nothing.
    QVERIFY(ProjectSerializer::save(doc, dir.filePath("unlimited.qlr")));
    const qint64 fullSize = QFileInfo(dir.filePath("unlimited.qlr")).size();
    QVERIFY(QFile::remove(dir.filePath("unlimited.qlr")));
    QVERIFY(fullSize > limitBytes);
    if (limitBytes < 4096)
        QVERIFY2(fullSize < 16 * 1024, "must fit the write buffer");

    QString error;
    // Starts as true so that the check below cannot pass unless save() really returned false.
    bool saved = true;
    {
        // The block confines the limit to this one save. The checks wait until after it, because a
        // failing check returns from the function and the later reads and the reload should run
        // under normal conditions.
        const FileSizeLimit limit { rlim_t(limitBytes) };
        QVERIFY(limit.isActive());
        saved = ProjectSerializer::save(doc, path, &error);
    }
    QVERIFY(!saved);
    QVERIFY2(error.startsWith(message), qPrintable(error));
    QCOMPARE(readBytes(path), previous);
    QCOMPARE(folderEntries(dir.path()), QStringList({ "work.qlr" }));
    // Beyond equal bytes, the old project must still open: 1x1 is the size of the small document
    // and not of the one that failed to save.
    CanvasDocument reloaded;
    QVERIFY(ProjectSerializer::load(reloaded, path));
    QCOMPARE(reloaded.size(), QSize(1, 1));
#else
    QSKIP("Needs a per-process file size limit");
#endif
}

void TestProject::unwritableTemporaryFileKeepsPreviousFile_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("read-only folder") << "readonly";
    QTest::newRow("no file handles left") << "handles";
}

// The save file cannot even be created beside an existing project: the project must stay
// as it was, nothing may be left behind, and the message must carry the system's reason.
void TestProject::unwritableTemporaryFileKeepsPreviousFile()
{
    QFETCH(QString, kind);
    QTemporaryDir dir;
    const QString folder = dir.filePath("work");
    QVERIFY(QDir(dir.path()).mkdir("work"));
    const QString path = folder + QStringLiteral("/work.qlr");
    QVERIFY(ProjectSerializer::save(variedDocument(), path));
    const QByteArray previous = readBytes(path);
    CanvasDocument changed = variedDocument();
    // Makes the new contents differ from the saved ones, so an overwrite would show in the bytes
    // and in the reloaded first layer.
    changed.layers()[0].image.fill(Qt::red);

    QString error;
    bool saved = true;
    if (kind == "readonly") {
        QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
        if (canWriteIntoReadOnlyFolder(folder)) {
            QFile::setPermissions(
                folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
            QSKIP("This account writes into read-only folders (root)");
        }
        // The result is stored and checked later, since a failing check here would return before
        // the permissions are restored and leave a folder that the temporary directory cannot
        // clean up.
        saved = ProjectSerializer::save(changed, path, &error);
        QFile::setPermissions(
            folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    } else {
#ifdef Q_OS_LINUX
        // The limit ends with this branch. The checks below open files themselves and would fail
        // for want of handles if it were still active.
        const OpenFileLimit limit;
        QVERIFY(limit.isActive());
        saved = ProjectSerializer::save(changed, path, &error);
#else
        QSKIP("Needs a per-process limit on open files");
#endif
    }
    QVERIFY(!saved);
    // "Unknown error" is the text Qt gives when no reason was recorded, so a message that is
    // merely not empty would not be enough.
    QVERIFY2(!error.isEmpty() && error != QStringLiteral("Unknown error"), qPrintable(error));
    QCOMPARE(readBytes(path), previous);
    QCOMPARE(folderEntries(folder), QStringList({ "work.qlr" }));
    CanvasDocument reloaded;
    QVERIFY(ProjectSerializer::load(reloaded, path));
    QCOMPARE(reloaded.layers().at(0).image, variedDocument().layers().at(0).image);
}

// Generates main() with an application object. The moc include has to stay last, after the class,
// because a Q_OBJECT class defined in a .cpp file needs its generated code compiled in the same
// file.
QTEST_MAIN(TestProject)
#include "tst_project.moc"
