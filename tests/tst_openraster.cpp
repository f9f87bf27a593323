/*
 * Checks how OpenRasterSerializer writes and reads .ora archives, from round trips to files it
 * must turn down. Most tests are driven by tables: a _data function builds archive bytes or file
 * contents with the expected result, and its partner loads them from memory with loadFromBytes()
 * or through a file in m_dir with load(). The refusal tests share one pattern: snapshot
 * sampleDocument(), let the load fail, check the message, then compare with the snapshot. The
 * export tests do the same for an earlier file on disk, which a failed save must leave as it was.
 */
#include "IoTestSupport.h"
#include "OpenRasterFixtures.h"
#include "OpenRasterTestSupport.h"
#include "document/CanvasDocument.h"
#include "document/LayerFormat.h"
#include "io/OpenRasterSerializer.h"
#include "io/ZipArchive.h"

#include <QTemporaryDir>
#include <QtTest>

#include <optional>

using namespace oratest;

namespace {

// A document with a recognisable state, to prove that refusals leave it alone.
CanvasDocument sampleDocument()
{
    // Its path and unmodified flag are the opposite of what a successful load leaves, an empty
    // path and a modified document, so even a half-finished load shows in a comparison. The flag
    // is cleared last, after the edits.
    CanvasDocument doc;
    doc.reset(QSize(10, 10), Qt::white);
    doc.renameLayer(1, QStringLiteral("Ink"));
    doc.activeImage()->fill(qRgba(0, 0, 255, 255));
    doc.setFilePath(QStringLiteral("/tmp/sample.qlr"));
    doc.setModified(false);
    return doc;
}

// The source is fixed, so an archive using this element needs an entry called data/a.png. The
// attributes go in as raw XML and must bring their own quotes.
QString layerElement(const QString &attributes = QString())
{
    return QStringLiteral("<layer src=\"data/a.png\" %1/>").arg(attributes);
}

} // namespace

// Qt Test pairs a slot with the one of the same name ending in _data. Renaming only one of the two
// leaves the test without its rows.
class OpenRasterTest final : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void roundTripKeepsEveryProperty();
    void writesTheContainerOtherProgramsExpect();
    void placesLayersOnTheCanvas_data();
    void placesLayersOnTheCanvas();
    void readsStackAttributesLeniently_data();
    void readsStackAttributesLeniently();
    void keepsTheResolution_data();
    void keepsTheResolution();
    void readsOurAttributesByNamespace_data();
    void readsOurAttributesByNamespace();
    void refusesHostileFiles_data();
    void refusesHostileFiles();
    void refusesLayersBeyondMemory_data();
    void refusesLayersBeyondMemory();
    void offsetLayerHoldsOnlyItsImage();
    void readsHugeFilesWithoutLoadingThem_data();
    void readsHugeFilesWithoutLoadingThem();
    void refusesWhatIsNotAFile_data();
    void refusesWhatIsNotAFile();
    void writesOnlyWhatXmlCanHold_data();
    void writesOnlyWhatXmlCanHold();
    void failedExportKeepsExistingFile_data();
    void failedExportKeepsExistingFile();

private:
    // Shared by all tests, whose rows write over the same file names. The folder and its contents
    // are removed when the test object is destroyed.
    QTemporaryDir m_dir;
};

void OpenRasterTest::initTestCase()
{
    // Nearly every test writes here, so a failure stops the run before any of them starts.
    QVERIFY(m_dir.isValid());
}

void OpenRasterTest::roundTripKeepsEveryProperty()
{
    CanvasDocument original = iotest::variedDocument(QSize(9, 6));
    const QString path = m_dir.filePath(QStringLiteral("round.ora"));
    QString error;
    QVERIFY2(OpenRasterSerializer::save(original, path, &error), qPrintable(error));

    // Loading over a document that already has content shows up whatever the loader fails to
    // replace.
    CanvasDocument loaded = sampleDocument();
    OpenRasterLoadNotes notes;
    QVERIFY2(OpenRasterSerializer::load(loaded, path, &error, &notes), qPrintable(error));
    // A file of our own must not cause notes: the writer uses only modes the reader knows, and no
    // nested stacks.
    QVERIFY(notes.replacedModes.isEmpty());
    QVERIFY(!notes.hadGroups);

    // Not a project: no path and unsaved. Layer ids are ours alone; a mode name we do not
    // know composites as Normal and is written so; a layer without a name gets one.
    DocumentState expected = original.snapshot();
    expected.filePath.clear();
    expected.modified = true;
    expected.layers[3].blendMode = QStringLiteral("Normal");
    // The given name comes from the position counted from the bottom, starting at 1, so index 3
    // becomes "Layer 4".
    expected.layers[3].name = QStringLiteral("Layer 4");
    DocumentState actual = loaded.snapshot();
    // value() gives a default layer past the end, so a file loaded with too many layers does not
    // crash this loop.
    for (int i = 0; i < actual.layers.size(); ++i)
        actual.layers[i].id = expected.layers.value(i).id;
    iotest::compareStates(actual, expected);
}

// The start of the file is checked as raw bytes, because a zip reader would accept the entries in
// any order and with any compression.
void OpenRasterTest::writesTheContainerOtherProgramsExpect()
{
    CanvasDocument doc = iotest::variedDocument(QSize(600, 300));
    const QString path = m_dir.filePath(QStringLiteral("container.ora"));
    QVERIFY(OpenRasterSerializer::save(doc, path));
    const QByteArray bytes = iotest::readBytes(path);
    // The first local header names "mimetype", stored, with the type at offset 38.
    QCOMPARE(bytes.mid(30, 8), QByteArray("mimetype"));
    // Bytes 8 and 9 of a zip local header hold the compression method, 0 meaning stored. The name
    // starts at 30 and is 8 bytes long, so the content starts at 30 + 8 = 38 only if the header
    // has no extra field.
    QCOMPARE(bytes.mid(8, 2), QByteArray(2, '\0'));
    QCOMPARE(bytes.mid(38, 16), QByteArray("image/openraster"));

    ZipReader zip;
    QVERIFY(zip.open(bytes, nullptr));
    QByteArray merged;
    QCOMPARE(
        zip.read(QStringLiteral("mergedimage.png"), 1 << 24, &merged), ZipReader::ReadResult::Ok);
    // QImage finds images of different formats unequal, so the decoded PNG is first brought to the
    // format of the composite.
    QCOMPARE(QImage::fromData(merged).convertToFormat(QImage::Format_ARGB32_Premultiplied),
        doc.compositedImage(true));
    QByteArray thumbnail;
    QCOMPARE(zip.read(QStringLiteral("Thumbnails/thumbnail.png"), 1 << 24, &thumbnail),
        ZipReader::ReadResult::Ok);
    // The longer side is brought down to 256 and the shape is kept: 300 * 256 / 600 = 128.
    QCOMPARE(QImage::fromData(thumbnail).size(), QSize(256, 128));
    // The number is padded to three digits, so index 2 is data/layer002.png. Each layer is written
    // at the full canvas size.
    for (int i = 0; i < 4; ++i) {
        QByteArray png;
        QCOMPARE(zip.read(QStringLiteral("data/layer%1.png").arg(i, 3, 10, QLatin1Char('0')),
                     1 << 24, &png),
            ZipReader::ReadResult::Ok);
        QCOMPARE(QImage::fromData(png).size(), doc.size());
    }
}

// The canvas is 4 by 4 in every row. The pixel at "inside" must have the given colour, and the one
// at "outside" must be transparent.
void OpenRasterTest::placesLayersOnTheCanvas_data()
{
    QTest::addColumn<QByteArray>("png");
    QTest::addColumn<QString>("attributes");
    QTest::addColumn<QPoint>("inside");
    QTest::addColumn<QRgb>("insideColor");
    QTest::addColumn<QPoint>("outside");

    // A 2x2 layer moved right and down leaves the top-left corner transparent.
    QImage small = solid(QSize(2, 2), Qt::red);
    // At (2, 1) the 2 by 2 image covers x 2 to 3 and y 1 to 2, so (3, 2) is its last pixel and (1,
    // 0) lies beside it.
    QTest::newRow("offset") << pngOf(small) << QStringLiteral("x=\"2\" y=\"1\"") << QPoint(3, 2)
                            << qRgb(255, 0, 0) << QPoint(1, 0);
    // Larger than the canvas and moved up-left: cut at every edge.
    QImage large = solid(QSize(6, 6), Qt::red);
    // The blue pixel at (1, 1), moved by (-1, -1), lands on (0, 0). The image then spans -1 to 4
    // both ways, one pixel past each edge, which leaves no transparent pixel to probe; the outside
    // point is therefore off the canvas.
    large.setPixelColor(1, 1, Qt::blue);
    QTest::newRow("larger than canvas") << pngOf(large) << QStringLiteral("x=\"-1\" y=\"-1\"")
                                        << QPoint(0, 0) << qRgb(0, 0, 255) << QPoint(-1, -1);
    // The offsets come out as 1 and 2, so the image begins exactly at (1, 2).
    QTest::newRow("fractional offset") << pngOf(small) << QStringLiteral("x=\"1.0\" y=\"2.4\"")
                                       << QPoint(1, 2) << qRgb(255, 0, 0) << QPoint(0, 0);
    // The fixtures really are of the kinds they are named for: bit depth and colour type.
    QCOMPARE(int(pngOf(pixelsOf16Bit()).at(24)), 16);
    // In a PNG, 8 bytes of signature, 8 of chunk header and 8 of width and height come first,
    // which puts the bit depth at byte 24 and the colour type at 25. Type 3 is a palette.
    QCOMPARE(int(pngOf(palettePixels()).at(25)), 3);
    QTest::newRow("16-bit") << pngOf(pixelsOf16Bit()) << QString() << QPoint(0, 0)
                            << qRgb(0, 0, 255) << QPoint(3, 3);
    QTest::newRow("palette") << pngOf(palettePixels()) << QString() << QPoint(2, 1)
                             << qRgb(0, 0, 255) << QPoint(0, 2);
}

void OpenRasterTest::placesLayersOnTheCanvas()
{
    QFETCH(QByteArray, png);
    QFETCH(QString, attributes);
    QFETCH(QPoint, inside);
    QFETCH(QRgb, insideColor);
    QFETCH(QPoint, outside);

    const QByteArray file
        = oraFile(stackXml(layerElement(attributes)), { { QStringLiteral("data/a.png"), png } });
    CanvasDocument doc;
    QString error;
    QVERIFY2(OpenRasterSerializer::loadFromBytes(doc, file, &error), qPrintable(error));
    QCOMPARE(doc.size(), QSize(4, 4));
    const QImage &image = doc.layers().at(0).image;
    QCOMPARE(image.size(), QSize(4, 4));
    // Whatever kind of PNG came in, 16-bit or palette, the layer must end up in this one format.
    QCOMPARE(image.format(), QImage::Format_ARGB32_Premultiplied);
    // qRgb() sets the alpha to 255, so this also demands a fully opaque pixel.
    QCOMPARE(image.pixel(inside), insideColor);
    // Reading a pixel outside an image is invalid, so the row whose outside point is (-1, -1)
    // skips this check.
    if (image.rect().contains(outside))
        QCOMPARE(qAlpha(image.pixel(outside)), 0);
}

// The XML lists layers from the top down while the document holds them from the bottom up, so the
// expected lists run opposite to the elements in the XML.
void OpenRasterTest::readsStackAttributesLeniently_data()
{
    QTest::addColumn<QString>("layers");
    QTest::addColumn<QStringList>("names"); // bottom first
    QTest::addColumn<QList<double>>("opacities");
    QTest::addColumn<QList<bool>>("visible");
    QTest::addColumn<QStringList>("modes");
    QTest::addColumn<QStringList>("replaced");
    QTest::addColumn<bool>("groups");

    // With only a source given, a layer is opaque, visible and Normal, and is named by its place
    // from the bottom.
    QTest::newRow("bare layers") << QStringLiteral(
        "<layer src=\"data/a.png\"/><layer src=\"data/a.png\"/>")
                                 << QStringList { "Layer 1", "Layer 2" }
                                 << QList<double> { 1.0, 1.0 } << QList<bool> { true, true }
                                 << QStringList { "Normal", "Normal" } << QStringList() << false;
    QTest::newRow("our four modes, top first")
        << QStringLiteral("<layer name=\"O\" src=\"data/a.png\" composite-op=\"svg:overlay\"/>"
                          "<layer name=\"S\" src=\"data/a.png\" composite-op=\"svg:screen\"/>"
                          "<layer name=\"M\" src=\"data/a.png\" composite-op=\"svg:multiply\"/>"
                          "<layer name=\"N\" src=\"data/a.png\" composite-op=\"svg:src-over\"/>")
        << QStringList { "N", "M", "S", "O" } << QList<double> { 1.0, 1.0, 1.0, 1.0 }
        << QList<bool> { true, true, true, true }
        << QStringList { "Normal", "Multiply", "Screen", "Overlay" } << QStringList() << false;
    // svg:darken is used by two layers but reported once.
    QTest::newRow("unknown modes become Normal and are named")
        << QStringLiteral("<layer name=\"D\" src=\"data/a.png\" composite-op=\"svg:darken\"/>"
                          "<layer name=\"H\" src=\"data/a.png\" composite-op=\"svg:hue\"/>"
                          "<layer name=\"D2\" src=\"data/a.png\" composite-op=\"svg:darken\"/>")
        << QStringList { "D2", "H", "D" } << QList<double> { 1.0, 1.0, 1.0 }
        << QList<bool> { true, true, true } << QStringList { "Normal", "Normal", "Normal" }
        << QStringList { "svg:darken", "svg:hue" } << false;
    // A has 0.5 of its own inside a group of 0.5, so 0.5 * 0.5 = 0.25. B is opaque but takes 0.5
    // from the outer group and is hidden by the inner one. C is hidden by its own attribute and
    // keeps 1.0.
    QTest::newRow("groups multiply opacity and hide")
        << QStringLiteral("<stack opacity=\"0.5\"><layer name=\"A\" src=\"data/a.png\" "
                          "opacity=\"0.5\"/><stack visibility=\"hidden\"><layer name=\"B\" "
                          "src=\"data/a.png\"/></stack></stack>"
                          "<layer name=\"C\" src=\"data/a.png\" visibility=\"hidden\"/>")
        << QStringList { "C", "B", "A" } << QList<double> { 1.0, 0.5, 0.25 }
        << QList<bool> { false, false, true } << QStringList { "Normal", "Normal", "Normal" }
        << QStringList() << true;
    // Values that make no sense fall back instead of failing the load: opacity 7 and "nan" both
    // give 1.0, visibility "maybe" counts as visible, and a name of only a space is replaced by
    // "Layer 2".
    QTest::newRow("unknown elements and attributes, odd values")
        << QStringLiteral("<text>hello</text><layer name=\" \" src=\"data/a.png\" opacity=\"7\" "
                          "visibility=\"maybe\" krita:foo=\"1\" xmlns:krita=\"urn:k\" "
                          "selected=\"true\"><annotation/></layer>"
                          "<layer name=\"Z\" src=\"data/a.png\" opacity=\"nan\"/>")
        << QStringList { "Z", "Layer 2" } << QList<double> { 1.0, 1.0 }
        << QList<bool> { true, true } << QStringList { "Normal", "Normal" } << QStringList()
        << false;
    // The foreign stack is skipped with everything in it, so F is lost although its own element
    // has no prefix. It does not count as a group either.
    QTest::newRow("elements of other namespaces are not ours")
        << QStringLiteral("<ext:layer name=\"E\" src=\"data/a.png\" xmlns:ext=\"urn:ext\"/>"
                          "<ext:stack xmlns:ext=\"urn:ext\"><layer name=\"F\" "
                          "src=\"data/a.png\"/></ext:stack><layer name=\"A\" src=\"data/a.png\"/>")
        << QStringList { "A" } << QList<double> { 1.0 } << QList<bool> { true }
        << QStringList { "Normal" } << QStringList() << false;
    // An undeclared prefix is an error to a strict namespace parser. Here it must neither stop the
    // load nor cost the layer its other attributes.
    QTest::newRow("prefixes nobody declared")
        << QStringLiteral("<mypaint:note/><layer name=\"M\" src=\"data/a.png\" mypaint:foo=\"1\" "
                          "opacity=\"0.5\"/>")
        << QStringList { "M" } << QList<double> { 0.5 } << QList<bool> { true }
        << QStringList { "Normal" } << QStringList() << false;
}

// The archive is put together entry by entry here, and its mimetype ends in a newline, which the
// reader must put up with as well.
void OpenRasterTest::readsStackAttributesLeniently()
{
    QFETCH(QString, layers);
    QFETCH(QStringList, names);
    QFETCH(QList<double>, opacities);
    QFETCH(QList<bool>, visible);
    QFETCH(QStringList, modes);
    QFETCH(QStringList, replaced);
    QFETCH(bool, groups);

    // The mimetype need not come first, and a merged image may be missing.
    const QByteArray file = archive({ { QStringLiteral("stack.xml"), stackXml(layers) },
        { QStringLiteral("data/a.png"), layerPng() },
        { QStringLiteral("mimetype"), QByteArrayLiteral("image/openraster\n") } });
    CanvasDocument doc;
    QString error;
    OpenRasterLoadNotes notes;
    QVERIFY2(OpenRasterSerializer::loadFromBytes(doc, file, &error, &notes), qPrintable(error));
    // Compared before the loop, because at() must not be given an index past the end.
    QCOMPARE(doc.layers().size(), names.size());
    for (int i = 0; i < names.size(); ++i) {
        const Layer &layer = doc.layers().at(i);
        QCOMPARE(layer.name, names.at(i));
        QCOMPARE(layer.opacity, opacities.at(i));
        QCOMPARE(layer.visible, visible.at(i));
        QCOMPARE(layer.blendMode, modes.at(i));
    }
    QCOMPARE(notes.replacedModes, replaced);
    QCOMPARE(notes.hadGroups, groups);
    // These hold for every row: the result has no path to save back to, counts as unsaved, and has
    // a transparent background, since none of the rows states one.
    QVERIFY(doc.filePath().isEmpty());
    QVERIFY(doc.isModified());
    QVERIFY(doc.transparentBackground());
    QVERIFY(doc.validLayerIndex(doc.activeLayerIndex()));
}

void OpenRasterTest::keepsTheResolution_data()
{
    QTest::addColumn<QString>("image"); // attributes of a file from elsewhere; null: our own
    QTest::addColumn<int>("dpi");

    QTest::newRow("none given: the format's 72") << QStringLiteral("") << 72;
    QTest::newRow("given") << QStringLiteral("xres=\"150\" yres=\"150\"") << 150;
    // Either attribute is enough on its own: with xres missing, yres decides.
    QTest::newRow("only yres") << QStringLiteral("yres=\"96\"") << 96;
    // Neither value is a usable number, so the result is the same 72 as when none is given.
    QTest::newRow("nonsense") << QStringLiteral("xres=\"wide\" yres=\"-3\"") << 72;
    // Rounded to the nearest whole number; cutting off the fraction would give 299.
    QTest::newRow("fractional") << QStringLiteral("xres=\"299.7\"") << 300;
    QTest::newRow("round trip at 72") << QString() << 72;
    QTest::newRow("round trip at 600") << QString() << 600;
}

void OpenRasterTest::keepsTheResolution()
{
    QFETCH(QString, image);
    QFETCH(int, dpi);
    QByteArray file;
    // A default QString() is null and picks the round trip through save(). The row with an empty
    // literal is not null, so it still takes the other branch.
    if (image.isNull()) {
        NewDocumentSettings settings;
        settings.size = QSize(3, 2);
        settings.dpi = dpi;
        CanvasDocument original;
        original.reset(settings);
        const QString path = m_dir.filePath(QStringLiteral("resolution.ora"));
        QVERIFY(OpenRasterSerializer::save(original, path));
        file = iotest::readBytes(path);
        ZipReader zip;
        QByteArray xml;
        QVERIFY(zip.open(file, nullptr));
        QCOMPARE(zip.read(QStringLiteral("stack.xml"), 1 << 16, &xml), ZipReader::ReadResult::Ok);
        // Both attributes must be in the file even at 72, the value a reader would assume without
        // them. The single arg() fills both places marked %1.
        QVERIFY2(xml.contains(QStringLiteral("xres=\"%1\" yres=\"%1\"").arg(dpi).toUtf8()),
            xml.constData());
    } else {
        const QString xml = QStringLiteral("<image w=\"4\" h=\"4\" %1><stack>%2</stack></image>")
                                .arg(image, layerElement());
        file = oraFile(xml.toUtf8(), { { QStringLiteral("data/a.png"), layerPng() } });
    }
    CanvasDocument doc = sampleDocument();
    QString error;
    QVERIFY2(OpenRasterSerializer::loadFromBytes(doc, file, &error), qPrintable(error));
    QCOMPARE(doc.dpi(), dpi);
}

// The namespace decides, not the prefix: the same attribute names count under any prefix bound to
// our URN and are ignored otherwise.
void OpenRasterTest::readsOurAttributesByNamespace_data()
{
    QTest::addColumn<QString>("image");
    QTest::addColumn<QColor>("background");
    QTest::addColumn<bool>("transparent");

    const QString ours = QStringLiteral("xmlns:quellora=\"urn:quellora:openraster\"");
    // %1 takes the prefix with its colon. The colour is written as #AARRGGBB, so ff is the alpha,
    // and hexadecimal 10, 20 and 30 are the 16, 32 and 48 expected below.
    const QString colour = QStringLiteral(
        "%1background=\"#ff102030\" %1transparent-background=\"false\" %1color-space=\"sRGB\"");
    QTest::newRow("as we write it")
        << ours + QLatin1Char(' ') + colour.arg(QStringLiteral("quellora:")) << QColor(16, 32, 48)
        << false;
    QTest::newRow("our namespace under another prefix")
        << QStringLiteral("xmlns:q=\"urn:quellora:openraster\" ") + colour.arg(QStringLiteral("q:"))
        << QColor(16, 32, 48) << false;
    // The prefix looks like ours but is bound to another URN, so the attributes are passed over
    // and the defaults remain, white and transparent.
    QTest::newRow("our names in another namespace")
        << QStringLiteral("xmlns:quellora=\"urn:other\" ") + colour.arg(QStringLiteral("quellora:"))
        << QColor(Qt::white) << true;
    QTest::newRow("our names without a namespace")
        << colour.arg(QString()) << QColor(Qt::white) << true;
    QTest::newRow("a prefix nobody declared")
        << QStringLiteral("mypaint:foo=\"1\"") << QColor(Qt::white) << true;
}

void OpenRasterTest::readsOurAttributesByNamespace()
{
    QFETCH(QString, image);
    QFETCH(QColor, background);
    QFETCH(bool, transparent);
    const QString xml = QStringLiteral("<image w=\"4\" h=\"4\" %1><stack>%2</stack></image>")
                            .arg(image, layerElement());
    const QByteArray file = oraFile(xml.toUtf8(), { { QStringLiteral("data/a.png"), layerPng() } });
    CanvasDocument doc;
    QString error;
    QVERIFY2(OpenRasterSerializer::loadFromBytes(doc, file, &error), qPrintable(error));
    QCOMPARE(doc.layers().size(), 1);
    QCOMPARE(doc.backgroundColor(), background);
    QCOMPARE(doc.transparentBackground(), transparent);
}

// Each row spoils one thing, and its message is the part of the error that names it. This shows
// that the file was refused for the intended reason and not for some other fault of the fixture.
void OpenRasterTest::refusesHostileFiles_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("message");

    const QString mimetype = QStringLiteral("mimetype");
    const QString stack = QStringLiteral("stack.xml");
    const QString layerEntry = QStringLiteral("data/a.png");
    const QByteArray ora = QByteArrayLiteral("image/openraster");
    const QByteArray goodStack = stackXml(layerElement());

    QTest::newRow("not a zip") << QByteArray("plain text") << "This is not an OpenRaster file";
    QTest::newRow("no mimetype") << archive({ { stack, goodStack }, { layerEntry, layerPng() } })
                                 << "it has no mimetype entry";
    QTest::newRow("wrong mimetype")
        << archive({ { mimetype, "image/png" }, { stack, goodStack }, { layerEntry, layerPng() } })
        << "its mimetype is \"image/png\"";
    QTest::newRow("no stack") << archive({ { mimetype, ora }, { layerEntry, layerPng() } })
                              << "has no stack.xml";
    QTest::newRow("malformed stack")
        << oraFile("<image w=\"4\" h=\"4\"><stack><layer", { { layerEntry, layerPng() } })
        << "stack.xml is malformed";
    QTest::newRow("stack without image") << oraFile("<stack/>", { { layerEntry, layerPng() } })
                                         << "stack.xml does not describe an image";
    // Declaring a document type is reason enough to refuse, whatever the entities in it would
    // expand to.
    QTest::newRow("entity expansion")
        << oraFile(kBillionLaughs.toUtf8(), { { layerEntry, layerPng() } })
        << "declares a document type";
    // This archive and the next have no data/a.png although the stack names it. The size has to be
    // checked before the layers are looked up, or the message would be about the missing entry.
    QTest::newRow("no canvas size") << oraFile(stackXml(layerElement(), QSize(0, 4)), {})
                                    << "OpenRaster canvas size is invalid.";
    // 40000 by 4 is only 160,000 pixels, fewer than the 600 by 300 document saved above, so the
    // length of a side is what is refused, not the area.
    QTest::newRow("canvas too large") << oraFile(stackXml(layerElement(), QSize(40000, 4)), {})
                                      << "OpenRaster canvas size 40000x4 is too large.";
    QTest::newRow("no layers") << oraFile(stackXml(QString()), {})
                               << "The OpenRaster file has no layers.";
    QTest::newRow("layer too large")
        << oraFile(goodStack, { { layerEntry, iotest::forgedPng(40000, 2) } })
        << "data/a.png is 40000x2 pixels, larger than a layer may be.";
    QTest::newRow("layer not a png") << oraFile(goodStack, { { layerEntry, "GIF89a..." } })
                                     << "data/a.png does not decode as a PNG image.";
    // The signature and header chunk of a PNG take 8 + 25 = 33 bytes, so the first 60 still
    // declare a valid size. The failure comes only when the pixels are decoded.
    QTest::newRow("layer truncated")
        << oraFile(goodStack, { { layerEntry, layerPng(QSize(64, 64)).left(60) } })
        << "data/a.png does not decode as a PNG image.";
    QTest::newRow("layer missing")
        << oraFile(goodStack, {}) << "data/a.png is missing from the archive.";
    QTest::newRow("zip bomb") << oraFile(goodStack, { { layerEntry, inflatingBomb() } })
                              << "data/a.png inflates to far more than its image needs.";
    // The layer and the stack are sound and nothing refers to the extra entry. Its name alone must
    // be enough to refuse the archive.
    QTest::newRow("entry climbing out")
        << oraFile(goodStack, { { layerEntry, layerPng() }, { "../../evil.png", layerPng() } })
        << "The archive holds an entry with an unsafe name: ../../evil.png";
    QTest::newRow("absolute entry")
        << oraFile(goodStack, { { layerEntry, layerPng() }, { "/tmp/evil.png", layerPng() } })
        << "The archive holds an entry with an unsafe name: /tmp/evil.png";
    // The archive does hold data/a.png, but the path is neither tidied up nor looked for; the
    // message must be about the name, not about a missing entry.
    QTest::newRow("source climbing out")
        << oraFile(stackXml("<layer src=\"data/../../a.png\"/>"), { { layerEntry, layerPng() } })
        << "A layer names no usable image entry: \"data/../../a.png\"";
}

void OpenRasterTest::refusesHostileFiles()
{
    QFETCH(QByteArray, file);
    QFETCH(QString, message);
    // Catches a fixture that could not be built, which would otherwise be refused for being empty.
    QVERIFY(!file.isEmpty());
    const QString path = m_dir.filePath(QStringLiteral("hostile.ora"));
    QVERIFY(iotest::writeBytes(path, file));

    CanvasDocument doc = sampleDocument();
    const DocumentState before = doc.snapshot();
    QString error;
    QVERIFY(!OpenRasterSerializer::load(doc, path, &error));
    // The rows give only a part of the text in many cases, so the message is searched for and not
    // compared whole.
    QVERIFY2(error.contains(message), qPrintable(error));
    iotest::compareStates(doc.snapshot(), before);
}

// Two different shortages are staged: "obtainable" is the memory a simulated machine reports,
// while "allocationLimit" makes the allocation itself fail.
void OpenRasterTest::refusesLayersBeyondMemory_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<qint64>("obtainable"); // 0: this machine as it is
    QTest::addColumn<qint64>("allocationLimit"); // -1: none
    QTest::addColumn<QString>("message");

    constexpr qint64 kMiB = 1024 * 1024;
    // 1.7 KB whose layers each declare 16384x16384: too short to hold such pixels, whatever
    // the memory.
    const QByteArray forged = fourLayersOf(iotest::forgedPng(16384, 16384));
    // Guards the fixture: the row is only about false headers as long as the file is too short to
    // hold real pixels.
    QVERIFY(forged.size() < 2048);
    QTest::newRow("headers over a few bytes")
        << forged << 512 * kMiB << qint64(-1) << "data/layer3.png does not decode as a PNG image.";
    // Sound PNGs of 32 KB each that decode to 1 GiB each, on a tiny canvas: weighed by what
    // they declare, not by the canvas they end up clipped to.
    const QByteArray packed = fourLayersOf(packedPng(16384));
    // 16384 * 16384 pixels of 4 bytes are 1 GiB. The message expects 1.0 GiB for the four layers
    // together, so their decoded sizes are not added up; even that is more than the 512 MiB on
    // offer.
    QVERIFY(packed.size() < 256 * 1024);
    QTest::newRow("layers far larger than the canvas")
        << packed << 512 * kMiB << qint64(-1)
        << "Not enough memory to open the file: its 4 layers need 1.0 GiB.";
    // Sound, small enough to be tried, but its pixels cannot be had.
    const QByteArray honest = oraFile(stackXml(layerElement("x=\"-8\" y=\"-8\""), QSize(16, 16)),
        { { QStringLiteral("data/a.png"), layerPng(QSize(64, 64)) } });
    // Decoded, the 64 by 64 layer takes 64 * 64 * 4 = 16 KiB, above the limit of 8 KiB, while the
    // 16 by 16 canvas needs only 1 KiB. So it is the decoding that runs out of memory.
    QTest::newRow("no memory for the decoded layer")
        << honest << qint64(0) << 8 * 1024LL << "Not enough memory to open the file.";
}

void OpenRasterTest::refusesLayersBeyondMemory()
{
    QFETCH(QByteArray, file);
    QFETCH(qint64, obtainable);
    QFETCH(qint64, allocationLimit);
    QFETCH(QString, message);
    const QString path = m_dir.filePath(QStringLiteral("heavy.ora"));
    QVERIFY(iotest::writeBytes(path, file));

    CanvasDocument doc = sampleDocument();
    const DocumentState before = doc.snapshot();
    MemoryProbe::Facts facts;
    // Set far above what any row needs, so that the available amount decides.
    facts.physical = qint64(64) << 30;
    facts.available = obtainable;
    // Left empty in rows with 0 so that they see the real machine. Where it is filled, the
    // simulation lasts through the load below.
    std::optional<SimulatedMachine> machine;
    if (obtainable > 0)
        machine.emplace(facts);
    LayerFormat::setAllocationLimitForTesting(allocationLimit);
    QString error;
    const bool loaded = OpenRasterSerializer::load(doc, path, &error);
    // Put back before the first check: a failing QVERIFY returns from the function at once and
    // would leave the limit in force for the tests that follow.
    LayerFormat::setAllocationLimitForTesting(-1);
    QVERIFY(!loaded);
    QCOMPARE(error, message);
    iotest::compareStates(doc.snapshot(), before);
}

// A layer placed at an offset is drawn onto lazily zeroed storage: the canvas around its
// image takes no memory, by the layer's own accounting.
void OpenRasterTest::offsetLayerHoldsOnlyItsImage()
{
    // A fresh transparent image should have nothing in memory yet. Where that does not read as 0,
    // the count at the end would mean nothing, so the test is skipped.
    const QImage probe = LayerFormat::allocateTransparent(1024, 1024);
    if (LayerFormat::residentBytes(probe) != 0)
        QSKIP("the system does not tell which pages are in memory");
    // Rows of one memory page each, the image 64 rows tall.
    const QByteArray file
        = oraFile(stackXml(layerElement("x=\"100\" y=\"300\""), QSize(1024, 1024)),
            { { QStringLiteral("data/a.png"), layerPng(QSize(64, 64)) } });
    const QString path = m_dir.filePath(QStringLiteral("offset.ora"));
    QVERIFY(iotest::writeBytes(path, file));
    CanvasDocument doc;
    QString error;
    QVERIFY2(OpenRasterSerializer::load(doc, path, &error), qPrintable(error));
    const QImage &layer = doc.layers().at(0).image;
    // Both pixels lie in row 300, which the image has touched already, so reading them adds no
    // page to the count below.
    QCOMPARE(layer.pixel(100, 300), qRgb(255, 0, 0));
    QCOMPARE(layer.pixel(99, 300), 0u);
    // A row is 1024 * 4 = 4096 bytes and a touched page counts whole, so the 64 rows of the image
    // give 262,144 bytes. The whole canvas would be 4 MiB.
    QCOMPARE(LayerFormat::residentBytes(layer), qint64(64) * 1024 * 4);
}

// Each row describes a file of kHugeFile bytes by what stands at its start and at its end, with
// holes between. Reading it whole would take far too much time and memory.
void OpenRasterTest::readsHugeFilesWithoutLoadingThem_data()
{
    QTest::addColumn<QByteArray>("head");
    QTest::addColumn<QByteArray>("tail");
    QTest::addColumn<QString>("message");

    constexpr qint64 kGiB = qint64(1) << 30;
    const QByteArray ora = oraFile(stackXml(layerElement()), { { "data/a.png", layerPng() } });
    QTest::newRow("nothing but holes")
        << QByteArray() << QByteArray() << "This is not an OpenRaster file: Not a zip archive";
    // A zip is found from the records at its end. Here they lie near the start with only holes
    // behind them, so the sound archive must not be recognised.
    QTest::newRow("a sound file followed by holes")
        << ora << QByteArray() << "This is not an OpenRaster file: Not a zip archive";
    // libzip would read such a table whole before finding it is all zeros.
    QTest::newRow("table of contents claiming a gigabyte")
        << QByteArray() << endRecordsClaiming(kHugeFile, kGiB)
        << "This is not an OpenRaster file: The archive's table of contents is too large.";
}

void OpenRasterTest::readsHugeFilesWithoutLoadingThem()
{
    QFETCH(QByteArray, head);
    QFETCH(QByteArray, tail);
    QFETCH(QString, message);
    const QString path = m_dir.filePath(QStringLiteral("sparse.ora"));
    // Without sparse files the holes would take up real disk space, so the test is skipped there.
    if (!writeSparse(path, kHugeFile, head, tail))
        QSKIP("This file system keeps no sparse files of 30 GB");

    CanvasDocument doc = sampleDocument();
    const DocumentState before = doc.snapshot();
    QString error;
    QVERIFY(!OpenRasterSerializer::load(doc, path, &error));
    QCOMPARE(error, message);
    iotest::compareStates(doc.snapshot(), before);
    // Removed right away, so that a file of this length does not stay for the next row or the rest
    // of the run.
    QVERIFY(QFile::remove(path));
}

void OpenRasterTest::refusesWhatIsNotAFile_data()
{
    QTest::addColumn<QString>("path");
    QTest::newRow("folder") << m_dir.path();
#ifdef Q_OS_LINUX
    // Reading this device never reaches an end, so the kind of file has to be checked before any
    // attempt to read it whole.
    QTest::newRow("endless device") << QStringLiteral("/dev/zero");
#endif
}

void OpenRasterTest::refusesWhatIsNotAFile()
{
    QFETCH(QString, path);
    CanvasDocument doc = sampleDocument();
    const DocumentState before = doc.snapshot();
    QString error;
    QVERIFY(!OpenRasterSerializer::load(doc, path, &error));
    // The path appears in the message exactly as it was given.
    QCOMPARE(error, QStringLiteral("%1 is not a regular file.").arg(path));
    iotest::compareStates(doc.snapshot(), before);
}

// XML cannot hold lone surrogates, most control characters or U+FFFE. Each such unit must become
// one replacement character, with the rest of the name kept.
void OpenRasterTest::writesOnlyWhatXmlCanHold_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("written");

    const QString replaced(QChar::ReplacementCharacter);
    // A project carries such names as "\\ud800" in its JSON.
    QTest::newRow("lone high surrogate")
        << QStringLiteral("Sky ") + QChar(0xd800) << QStringLiteral("Sky ") + replaced;
    QTest::newRow("lone low surrogate")
        << QChar(0xdc00) + QStringLiteral("Ink") << replaced + QStringLiteral("Ink");
    // A pair is a high surrogate followed by a low one. The other way round both stand alone, so
    // two replacements are expected and not one.
    QTest::newRow("surrogates in the wrong order")
        << QString(QChar(0xdc00)) + QChar(0xd800) << replaced + replaced;
    QTest::newRow("control character")
        << QStringLiteral("a\u0001b") << QStringLiteral("a") + replaced + QStringLiteral("b");
    QTest::newRow("noncharacter") << QStringLiteral("x\uFFFE") << QStringLiteral("x") + replaced;
    // The leaf lies above U+FFFF and takes two UTF-16 units, a valid pair that must not be split.
    // A bare tab in an attribute is read back as a space by XML's rules, so keeping it depends on
    // how it is written.
    const QString pair = QString::fromUcs4(U"Leaf \U0001F343\tTab");
    QTest::newRow("pairs and tabs are kept") << pair << pair;
}

void OpenRasterTest::writesOnlyWhatXmlCanHold()
{
    QFETCH(QString, name);
    QFETCH(QString, written);
    CanvasDocument doc = sampleDocument();
    doc.renameLayer(1, name);
    const QString path = m_dir.filePath(QStringLiteral("names.ora"));
    // An earlier file is put at the path first, so the save also has to replace existing content.
    QVERIFY(iotest::writeBytes(path, QByteArrayLiteral("the previous export")));
    QString error;
    QVERIFY2(OpenRasterSerializer::save(doc, path, &error), qPrintable(error));

    CanvasDocument loaded;
    QVERIFY2(OpenRasterSerializer::load(loaded, path, &error), qPrintable(error));
    QCOMPARE(loaded.layers().size(), 2);
    QCOMPARE(loaded.layers().at(1).name, written);
    // An odd name must not cost the layer its pixels.
    QCOMPARE(loaded.layers().at(1).image, doc.layers().at(1).image);
}

// "kind" both names the folder the row works in and picks the branch of the test.
void OpenRasterTest::failedExportKeepsExistingFile_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("message");
    QTest::newRow("full disk") << QStringLiteral(
        "full disk") << "Could not write complete OpenRaster file: No space left on device";
    QTest::newRow("file size limit") << QStringLiteral("size limit")
                                     << "Could not write complete OpenRaster file: File too large";
    // No fixed text is expected here; the test only asks for some message.
    QTest::newRow("folder in the way") << QStringLiteral("folder") << QString();
}

void OpenRasterTest::failedExportKeepsExistingFile()
{
    QFETCH(QString, kind);
    QFETCH(QString, message);
    // Uncompressed, one layer takes 200 * 200 * 4 = 160,000 bytes, well above both the 4096-byte
    // limit and the 64 KiB disk used below.
    const CanvasDocument doc = iotest::variedDocument(QSize(200, 200));
    // Each row has a folder of its own, so the search for leftovers at the end sees only what that
    // row wrote.
    QString folder = m_dir.filePath(kind);
    QVERIFY(QDir().mkpath(folder));
    const QString path = folder + QStringLiteral("/existing.ora");
    const QByteArray previous = QByteArrayLiteral("the artist's previous export");
    QString error;
    if (kind == QLatin1String("folder")) {
        // A folder already has the name of the export. The save must fail with a message and leave
        // the folder in place.
        QVERIFY(QDir(folder).mkpath(QStringLiteral("taken.ora")));
        QVERIFY(!OpenRasterSerializer::save(doc, folder + QStringLiteral("/taken.ora"), &error));
        QVERIFY(QFileInfo(folder + QStringLiteral("/taken.ora")).isDir());
        QVERIFY(!error.isEmpty());
    } else if (kind == QLatin1String("size limit")) {
        QVERIFY(iotest::writeBytes(path, previous));
        // Set only after the previous export is written, and in force until this block ends.
        FileSizeLimit limit(4096);
        if (!limit.isActive())
            QSKIP("cannot limit the file size here");
        QVERIFY(!OpenRasterSerializer::save(doc, path, &error));
        QCOMPARE(error, message);
        QCOMPARE(iotest::readBytes(path), previous);
    } else {
#ifdef Q_OS_LINUX
        // The layers are noise, so the archive cannot fit beside the previous file.
        SmallDisk disk(folder, 64 * 1024);
        if (!disk.isMounted())
            QSKIP("Mounting a small file system needs root");
        // Written only once the disk is mounted, because mounting hides whatever the folder held
        // before.
        QVERIFY(iotest::writeBytes(path, previous));
        QVERIFY(!OpenRasterSerializer::save(doc, path, &error));
        QCOMPARE(error, message);
        QCOMPARE(iotest::readBytes(path), previous);
        // The whole listing is compared here, within the life of the disk, so a part-written file
        // left beside the export would show.
        QCOMPARE(iotest::folderEntries(folder), QStringList { QStringLiteral("existing.ora") });
#else
        QSKIP("Needs a small file system");
#endif
    }
    // Finds leftovers named after the target with something added, such as existing.ora.abc. The
    // names existing.ora and taken.ora have no dot after "ora" and so do not match.
    QCOMPARE(iotest::folderEntries(folder).filter(QStringLiteral(".ora.")), QStringList());
}

// As the class with Q_OBJECT is defined in this .cpp, its moc code is included last, where the
// class is complete.
QTEST_MAIN(OpenRasterTest)
#include "tst_openraster.moc"
