/*
 * Exports small documents through ExportManager::exportDocument() and examines the files it
 * writes: format, pixels, size, text entries, resolution and error text. Each data row fills an
 * ExportOptions, runs one export and reads the result back with QImage, QImageReader or as raw
 * bytes. Tests that list a folder's contents create a temporary folder of their own, so the
 * listing holds nothing from other tests; the rest share m_dir and may overwrite earlier output.
 * The failure test also checks that an export that goes wrong leaves existing files as they were,
 * and some of its rows run on Linux only.
 */
#include "IoTestSupport.h"
#include "io/ExportManager.h"

#include <QImageReader>
#include <QTemporaryDir>
#include <QtEndian>
#include <QtTest>

using namespace iotest;

namespace {

// 2x2: an opaque white "Background" under the active "Ink" layer, which paints only (1,1) red.
CanvasDocument inkDocument()
{
    CanvasDocument doc;
    doc.reset(QSize(2, 2), Qt::white);
    doc.layers()[1].name = QStringLiteral("Ink");
    doc.layers()[1].image.setPixelColor(1, 1, Qt::red);
    // The pixel was written directly into the layer image, so the document cannot know that its
    // cached composite is out of date. Without this call an export could still show the picture
    // without the red pixel.
    doc.invalidateCompositeCache();
    return doc;
}

// Uses the settings form of reset(), since the transparent background is requested through a field
// of NewDocumentSettings.
CanvasDocument transparentDocument(QSize size)
{
    NewDocumentSettings settings;
    settings.size = size;
    settings.transparentBackground = true;
    CanvasDocument doc;
    doc.reset(settings);
    return doc;
}

// Compares channel by channel, alpha included. Tolerance 0 asks for an exact match; JPEG output
// and half opacity need some room.
bool near(QRgb actual, QRgb expected, int tolerance)
{
    return qAbs(qRed(actual) - qRed(expected)) <= tolerance
        && qAbs(qGreen(actual) - qGreen(expected)) <= tolerance
        && qAbs(qBlue(actual) - qBlue(expected)) <= tolerance
        && qAbs(qAlpha(actual) - qAlpha(expected)) <= tolerance;
}

// Gives alpha, red, green and blue as one hex number for failure messages. Leading zeros are
// dropped, so a fully transparent black pixel prints as "0".
QString hex(QRgb value)
{
    return QString::number(value, 16);
}

} // namespace

class TestExport final : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void formatChoice_data();
    void formatChoice();
    void pngIsCompressedWhateverTheQuality_data();
    void pngIsCompressedWhateverTheQuality();
    void sourceSelection_data();
    void sourceSelection();
    void flattening_data();
    void flattening();
    void resizing_data();
    void resizing();
    void metadata_data();
    void metadata();
    void writesTheDocumentResolution_data();
    void writesTheDocumentResolution();
    void refusals();
    void failedExportKeepsExistingFile_data();
    void failedExportKeepsExistingFile();

private:
    // Shared by the tests that only look at their own file. Rows reuse the same names, so each
    // export replaces the file of the row before.
    QTemporaryDir m_dir;
};

void TestExport::initTestCase()
{
    QVERIFY(m_dir.isValid());
}

void TestExport::formatChoice_data()
{
    QTest::addColumn<QString>("format");
    QTest::addColumn<QString>("fileName");
    // The format expected in the file itself. A given format decides, an empty one falls back to
    // the file suffix, and without a suffix the result is PNG.
    QTest::addColumn<QByteArray>("written");

    QTest::newRow("format wins over png suffix") << "JPG"
                                                 << "a.png" << QByteArray("jpeg");
    QTest::newRow("jpeg counts as jpg") << "jpeg"
                                        << "b.png" << QByteArray("jpeg");
    // Spaces and letter case in the format are ignored, and the .jpg suffix must not win over it.
    QTest::newRow("trimmed and any case") << " Png "
                                          << "c.jpg" << QByteArray("png");
    QTest::newRow("empty format, jpeg suffix") << ""
                                               << "d.JPEG" << QByteArray("jpeg");
    QTest::newRow("empty format, no suffix") << ""
                                             << "e" << QByteArray("png");
    // Formats other than PNG and JPEG go to Qt's image writer by name, even when the suffix says
    // nothing useful.
    QTest::newRow("other writer passed through") << "bmp"
                                                 << "f.img" << QByteArray("bmp");
}

void TestExport::formatChoice()
{
    QFETCH(QString, format);
    QFETCH(QString, fileName);
    QFETCH(QByteArray, written);

    QTemporaryDir dir;
    ExportOptions options;
    options.path = dir.filePath(fileName);
    options.format = format;
    // A known text instead of an empty string, to show that a successful export does not write to
    // the error at all.
    QString error = QStringLiteral("untouched");
    QVERIFY(ExportManager::exportDocument(inkDocument(), options, &error));
    QCOMPARE(error, QStringLiteral("untouched"));

    QImageReader reader(options.path);
    // Several rows give the file a misleading name, such as JPEG data in a.png, so the reader must
    // judge by the content and not by the suffix.
    reader.setDecideFormatFromContent(true);
    QCOMPARE(reader.format(), written);
    QCOMPARE(reader.read().size(), QSize(2, 2));
    // The exported file must be the only entry, so nothing temporary stays behind, and the file
    // name is used without an added suffix.
    QCOMPARE(folderEntries(dir.path()), QStringList({ fileName }));
}

void TestExport::pngIsCompressedWhateverTheQuality_data()
{
    QTest::addColumn<int>("quality");
    // In Qt's PNG writer a high quality means little or no compression. Quality values meant for
    // JPEG would therefore produce very large PNG files if they were passed straight on.
    QTest::newRow("export default 92") << 92;
    QTest::newRow("100") << 100;
    QTest::newRow("1") << 1;
}

void TestExport::pngIsCompressedWhateverTheQuality()
{
    QFETCH(int, quality);
    CanvasDocument doc;
    doc.reset(QSize(200, 200), Qt::white);
    ExportOptions options;
    options.path = m_dir.filePath("plain.png");
    options.quality = quality;
    QVERIFY(ExportManager::exportDocument(doc, options));
    // 200 x 200 pixels of 4 bytes are 160000 bytes, so the file must stay below 8000. A plain
    // white picture compresses far better than that, while uncompressed data would miss the limit
    // by a wide margin.
    const qint64 raw = 200 * 200 * 4;
    QVERIFY2(QFileInfo(options.path).size() < raw / 20,
        qPrintable(QString::number(QFileInfo(options.path).size())));
    // The quality must not cost any detail either: the pixels read back equal the composite
    // exactly.
    QCOMPARE(QImage(options.path).convertToFormat(QImage::Format_ARGB32_Premultiplied),
        doc.compositedImage(true));
}

void TestExport::sourceSelection_data()
{
    QTest::addColumn<bool>("merge");
    QTest::addColumn<bool>("background");
    QTest::addColumn<bool>("visible");
    QTest::addColumn<double>("opacity");
    QTest::addColumn<QString>("blend");
    // `corner` is pixel (0,0), which the Ink layer leaves transparent, so it shows what lies
    // behind. `ink` is (1,1), the only pixel painted on that layer.
    QTest::addColumn<QRgb>("corner");
    QTest::addColumn<QRgb>("ink");

    const QRgb white = qRgba(255, 255, 255, 255);
    const QRgb red = qRgba(255, 0, 0, 255);
    const QRgb clear = qRgba(0, 0, 0, 0);
    QTest::newRow("composite with background")
        << true << true << true << 1.0 << "Normal" << white << red;
    QTest::newRow("composite without background")
        << true << false << true << 1.0 << "Normal" << clear << red;
    // Ink is transparent at the corner, so the white there has to come from the background option
    // and not from the layer.
    QTest::newRow("active layer on matte")
        << false << true << true << 1.0 << "Normal" << white << red;
    QTest::newRow("active layer alone")
        << false << false << true << 1.0 << "Normal" << clear << red;
    // A hidden active layer is not refused; the export succeeds and gives an empty picture.
    QTest::newRow("hidden active layer")
        << false << false << false << 1.0 << "Normal" << clear << clear;
    QTest::newRow("hidden active on matte")
        << false << true << false << 1.0 << "Normal" << white << white;
    // The layer's opacity goes into the file: 0.5 * 255 is 127.5, hence alpha 128 with the red
    // itself unchanged.
    QTest::newRow("active at half opacity")
        << false << false << true << 0.5 << "Normal" << clear << qRgba(255, 0, 0, 128);
    // Multiply over white would still be red, so test against the transparent canvas.
    QTest::newRow("active blend not applied")
        << false << false << true << 1.0 << "Screen" << clear << red;
    QTest::newRow("composite hides hidden layer")
        << true << true << false << 1.0 << "Normal" << white << white;
}

void TestExport::sourceSelection()
{
    QFETCH(bool, merge);
    QFETCH(bool, background);
    QFETCH(bool, visible);
    QFETCH(double, opacity);
    QFETCH(QString, blend);
    QFETCH(QRgb, corner);
    QFETCH(QRgb, ink);

    CanvasDocument doc = inkDocument();
    doc.setLayerVisible(1, visible);
    doc.setLayerOpacity(1, opacity);
    doc.setLayerBlendMode(1, blend);
    doc.setModified(false);
    // Taken after all the setup, so the comparison at the end shows that exporting leaves the
    // document as it was.
    const DocumentState before = doc.snapshot();

    ExportOptions options;
    options.path = m_dir.filePath("source.png");
    options.mergeLayers = merge;
    options.includeBackground = background;
    QVERIFY(ExportManager::exportDocument(doc, options));

    const QImage written = QImage(options.path).convertToFormat(QImage::Format_ARGB32);
    QCOMPARE(written.size(), QSize(2, 2));
    const QRgb actualCorner = written.pixel(0, 0);
    const QRgb actualInk = written.pixel(1, 1);
    // The corner must match exactly. The ink pixel may be off by 1, because half opacity falls
    // between 127 and 128.
    QVERIFY2(near(actualCorner, corner, 0), qPrintable(hex(actualCorner)));
    QVERIFY2(near(actualInk, ink, 1), qPrintable(hex(actualInk)));
    compareStates(doc.snapshot(), before);
}

void TestExport::flattening_data()
{
    QTest::addColumn<QString>("format");
    QTest::addColumn<bool>("preserve");
    QTest::addColumn<QColor>("matte");
    QTest::addColumn<QRgb>("expected");
    // JPEG is lossy, so its rows get some room, and the saturated green needs more than white. PNG
    // must hit the matte colour exactly.
    QTest::addColumn<int>("tolerance");

    QTest::newRow("jpg on white") << "JPG" << true << QColor(Qt::white) << qRgb(255, 255, 255) << 2;
    // JPEG cannot store transparency, so the picture is laid on the matte even though `preserve`
    // is true.
    QTest::newRow("jpg on green") << "JPG" << true << QColor(0, 160, 0) << qRgb(0, 160, 0) << 6;
    QTest::newRow("png flattened")
        << "PNG" << false << QColor(20, 40, 200) << qRgb(20, 40, 200) << 0;
    // With transparency kept in a PNG, the matte colour has no effect.
    QTest::newRow("png kept") << "PNG" << true << QColor(20, 40, 200) << qRgba(0, 0, 0, 0) << 0;
}

void TestExport::flattening()
{
    QFETCH(QString, format);
    QFETCH(bool, preserve);
    QFETCH(QColor, matte);
    QFETCH(QRgb, expected);
    QFETCH(int, tolerance);

    ExportOptions options;
    // The name has no suffix, so only the format option can decide what is written.
    options.path = m_dir.filePath("flat");
    options.format = format;
    options.preserveTransparency = preserve;
    options.matteColor = matte;
    QVERIFY(ExportManager::exportDocument(transparentDocument(QSize(16, 16)), options));

    const QImage written(options.path);
    // Flattening must also remove the alpha channel from the file, not just fill it with opaque
    // values.
    QCOMPARE(written.hasAlphaChannel(), preserve && format == "PNG");
    const QImage pixels = written.convertToFormat(QImage::Format_ARGB32);
    // Both far corners and a point near the middle, so a matte that covers only part of the
    // picture is noticed.
    for (const QPoint point : { QPoint(0, 0), QPoint(8, 8), QPoint(15, 15) })
        QVERIFY2(
            near(pixels.pixel(point), expected, tolerance), qPrintable(hex(pixels.pixel(point))));
}

void TestExport::resizing_data()
{
    QTest::addColumn<QString>("format");
    QTest::addColumn<bool>("resize");
    QTest::addColumn<QSize>("target");
    QTest::addColumn<QSize>("written");
    QTest::addColumn<QString>("message");

    // The document is square, so 40x20 shows that both sides are taken as given and the
    // proportions are not kept.
    QTest::newRow("40x20") << "PNG" << true << QSize(40, 20) << QSize(40, 20) << "";
    QTest::newRow("jpg 40x20") << "JPG" << true << QSize(40, 20) << QSize(40, 20) << "";
    QTest::newRow("-1x-1 keeps size") << "PNG" << true << QSize(-1, -1) << QSize(100, 100) << "";
    // One negative side is enough to switch resizing off; the valid 20 is not used by itself.
    QTest::newRow("one side negative") << "PNG" << true << QSize(-1, 20) << QSize(100, 100) << "";
    QTest::newRow("resize off") << "PNG" << false << QSize(40, 20) << QSize(100, 100) << "";
    // Zero differs from a negative side: it is taken as a real size, which leaves no image to
    // write, so the export fails. The error text depends on the format.
    QTest::newRow("empty png") << "PNG" << true << QSize(0, 20) << QSize()
                               << "Failed to export image.";
    QTest::newRow("empty jpg") << "JPG" << true << QSize(0, 0) << QSize()
                               << "Failed to export JPG.";
}

void TestExport::resizing()
{
    QFETCH(QString, format);
    QFETCH(bool, resize);
    QFETCH(QSize, target);
    QFETCH(QSize, written);
    QFETCH(QString, message);

    QTemporaryDir dir;
    CanvasDocument doc;
    doc.reset(QSize(100, 100), Qt::white);
    ExportOptions options;
    options.path = dir.filePath("resized");
    options.format = format;
    options.resize = resize;
    options.width = target.width();
    options.height = target.height();
    QString error;
    const bool exported = ExportManager::exportDocument(doc, options, &error);
    // An empty expected message stands for success, so the message column also decides whether the
    // export has to work.
    QCOMPARE(exported, message.isEmpty());
    QCOMPARE(error, message);
    if (exported)
        QCOMPARE(QImageReader(options.path).size(), written);
    else
        QCOMPARE(folderEntries(dir.path()), QStringList());
}

void TestExport::metadata_data()
{
    QTest::addColumn<QString>("format");
    QTest::addColumn<bool>("include");
    QTest::addColumn<bool>("preserve");
    // Listed in alphabetical order, because the keys read from the file are sorted before they are
    // compared.
    QTest::addColumn<QStringList>("keys");

    QTest::newRow("png") << "PNG" << true << true << QStringList({ "CanvasSize", "Software" });
    QTest::newRow("flattened png")
        << "PNG" << true << false << QStringList({ "CanvasSize", "Software" });
    // JPEG files carry the software entry but not the canvas size.
    QTest::newRow("jpg") << "JPG" << true << false << QStringList({ "Software" });
    QTest::newRow("png without") << "PNG" << false << true << QStringList();
    QTest::newRow("jpg without") << "JPG" << false << false << QStringList();
}

void TestExport::metadata()
{
    QFETCH(QString, format);
    QFETCH(bool, include);
    QFETCH(bool, preserve);
    QFETCH(QStringList, keys);

    CanvasDocument doc;
    doc.reset(QSize(30, 20), Qt::white);
    ExportOptions options;
    options.path = m_dir.filePath("tagged");
    options.format = format;
    options.includeMetadata = include;
    options.preserveTransparency = preserve;
    // The picture is written as 10x10 while the "CanvasSize" entry must still say 30x20: it
    // records the size of the document, not of the file.
    options.resize = true;
    options.width = 10;
    options.height = 10;
    QVERIFY(ExportManager::exportDocument(doc, options));

    const QImage written(options.path);
    // The order in which a reader returns the keys is not part of the test, so they are sorted
    // first.
    QStringList actual = written.textKeys();
    actual.sort();
    QCOMPARE(actual, keys);
    if (keys.contains("Software"))
        QCOMPARE(written.text("Software"), QStringLiteral("Quellora"));
    if (keys.contains("CanvasSize"))
        QCOMPARE(written.text("CanvasSize"), QStringLiteral("30x20"));
}

void TestExport::writesTheDocumentResolution_data()
{
    QTest::addColumn<QString>("format");
    QTest::addColumn<bool>("preserve");
    QTest::addColumn<bool>("resize");
    QTest::addColumn<int>("dpi");

    QTest::newRow("png at 72") << "PNG" << true << false << 72;
    QTest::newRow("png at 300") << "PNG" << true << false << 300;
    QTest::newRow("flattened png at 150") << "PNG" << false << false << 150;
    // Resizing changes the number of pixels but not the resolution, which stays that of the
    // document.
    QTest::newRow("resized png at 600") << "PNG" << true << true << 600;
    QTest::newRow("jpg at 72") << "JPG" << false << false << 72;
    QTest::newRow("jpg at 300") << "JPG" << false << false << 300;
    QTest::newRow("resized jpg at 1200") << "JPG" << false << true << 1200;
}

void TestExport::writesTheDocumentResolution()
{
    QFETCH(QString, format);
    QFETCH(bool, preserve);
    QFETCH(bool, resize);
    QFETCH(int, dpi);

    NewDocumentSettings settings;
    settings.size = QSize(8, 6);
    settings.dpi = dpi;
    CanvasDocument doc;
    doc.reset(settings);
    ExportOptions options;
    options.path = m_dir.filePath(QStringLiteral("resolution.%1").arg(format.toLower()));
    options.format = format;
    options.preserveTransparency = preserve;
    options.resize = resize;
    // These two values take effect only in the rows that switch resizing on.
    options.width = 4;
    options.height = 3;
    QString error;
    QVERIFY2(ExportManager::exportDocument(doc, options, &error), qPrintable(error));

    // The raw bytes are checked as well as Qt's own reading further down, so the stored fields are
    // tested without relying on the image reader.
    const QByteArray bytes = readBytes(options.path);
    if (format == QLatin1String("PNG")) {
        // pHYs: pixels per metre on both axes, unit 1 (metre).
        const qsizetype at = bytes.indexOf("pHYs");
        QVERIFY(at > 0);
        // PNG stores whole pixels per metre, and an inch is 0.0254 m: 72 dpi gives 2834.6, stored
        // as 2835, and 300 dpi gives 11811.
        const quint32 perMetre = qRound(dpi / 0.0254);
        // `at` points to the four letters of the chunk type. The horizontal value follows at +4,
        // the vertical at +8, each four bytes with the highest first, and the unit byte at +12.
        QCOMPARE(qFromBigEndian<quint32>(bytes.constData() + at + 4), perMetre);
        QCOMPARE(qFromBigEndian<quint32>(bytes.constData() + at + 8), perMetre);
        QCOMPARE(int(bytes.at(at + 12)), 1);
    } else {
        // JFIF: density unit 1 (dots per inch), then the horizontal and vertical densities.
        QVERIFY(bytes.startsWith("\xff\xd8\xff\xe0"));
        // The start marker, the segment marker and the segment length take two bytes each, so the
        // identifier begins at byte 6. Its length is given as 5 to include the closing zero byte.
        QCOMPARE(bytes.mid(6, 5), QByteArray("JFIF", 5));
        // Bytes 11 and 12 hold the JFIF version, so the unit is at 13 and the two 16-bit densities
        // are at 14 and 16.
        QCOMPARE(int(bytes.at(13)), 1);
        QCOMPARE(int(qFromBigEndian<quint16>(bytes.constData() + 14)), dpi);
        QCOMPARE(int(qFromBigEndian<quint16>(bytes.constData() + 16)), dpi);
    }
    const QImage written(options.path);
    QCOMPARE(written.size(), resize ? QSize(4, 3) : QSize(8, 6));
    // Rounded, because the whole number per metre is not exact: 2835 * 0.0254 is 72.009, which
    // must count as 72.
    QCOMPARE(qRound(written.dotsPerMeterX() * 0.0254), dpi);
    QCOMPARE(qRound(written.dotsPerMeterY() * 0.0254), dpi);
}

void TestExport::refusals()
{
    ExportOptions options;
    options.path = m_dir.filePath("refused.png");
    QString error;
    // A default-constructed document has no canvas, so the export is refused before any option
    // matters.
    QVERIFY(!ExportManager::exportDocument(CanvasDocument(), options, &error));
    QCOMPARE(error, QStringLiteral("No document to export."));

    // A state whose active index points nowhere: the composite still exports.
    CanvasDocument doc = inkDocument();
    // The invalid index is set through a snapshot and restore(), which keeps the layers themselves
    // intact.
    DocumentState state = doc.snapshot();
    state.activeLayerIndex = -1;
    doc.restore(state);
    // Exporting the active layer alone needs a valid index, so this must fail and leave no file.
    // With merging on, the index is not needed and the same document exports.
    options.mergeLayers = false;
    QVERIFY(!ExportManager::exportDocument(doc, options, &error));
    QCOMPARE(error, QStringLiteral("Failed to prepare export image."));
    QVERIFY(!QFileInfo::exists(options.path));
    options.mergeLayers = true;
    QVERIFY(ExportManager::exportDocument(doc, options, &error));
}

void TestExport::failedExportKeepsExistingFile_data()
{
    QTest::addColumn<QString>("failure");
    QTest::addColumn<QString>("format");
    QTest::addColumn<QString>("message");

    // The messages have two parts: a start that depends on the format, and the reason given by the
    // image writer or the file system. The empty size has no second part, since there is no image
    // to hand to a writer.
    QTest::newRow("unknown format") << "format"
                                    << "xyz"
                                    << "Failed to export image: Unsupported image format";
    QTest::newRow("empty size") << "emptysize"
                                << "PNG"
                                << "Failed to export image.";
    // The full disk is imitated by a limit on the file size, which is why the system's reason
    // reads "File too large".
    QTest::newRow("full disk png") << "fulldisk"
                                   << "PNG"
                                   << "Failed to export image: File too large";
    QTest::newRow("full disk jpg") << "fulldisk"
                                   << "JPG"
                                   << "Failed to export JPG: File too large";
    QTest::newRow("full disk buffered tail") << "fulltail"
                                             << "PNG"
                                             << "Failed to export image: File too large";
    QTest::newRow("folder at the path") << "folder"
                                        << "PNG"
                                        << "Failed to export image: Filename refers to a directory";
    QTest::newRow("missing folder") << "missingfolder"
                                    << "JPG"
                                    << "Failed to export JPG: No such file or directory";
    QTest::newRow("device at the path")
        << "device"
        << "PNG"
        << "Failed to export image: /dev/full is not a regular file.";
}

void TestExport::failedExportKeepsExistingFile()
{
    QFETCH(QString, failure);
    QFETCH(QString, format);
    QFETCH(QString, message);

    QTemporaryDir dir;
    QString path = dir.filePath("picture.img");
    // Written to picture.img in every row, including those that export to another path, so the
    // check at the end applies to all of them.
    const QByteArray previous("an earlier export the user wants to keep");
    QVERIFY(writeBytes(path, previous));

    CanvasDocument doc;
    doc.reset(QSize(96, 96), Qt::white);
    // Noise hardly compresses, so the 96x96 picture is sure to grow past the 1024-byte limit used
    // below.
    doc.layers()[1].image = noiseImage(QSize(96, 96), 9);
    ExportOptions options;
    options.format = format;
    // The zero width and height count only in the "emptysize" row; the other rows export at the
    // document's size.
    options.resize = failure == "emptysize";
    options.width = 0;
    options.height = 0;
    if (failure == "folder") {
        // Created before the folder is listed, so it belongs to the expected entries and must
        // still be there afterwards.
        QVERIFY(QDir(dir.path()).mkdir("folder.png"));
        path = dir.filePath("folder.png");
    } else if (failure == "missingfolder") {
        // The parent folder does not exist, and the unchanged listing shows that the export does
        // not create it.
        path = dir.filePath("missing/picture.jpg");
    } else if (failure == "device") {
#ifdef Q_OS_LINUX
        if (!isCharacterDevice("/dev/full"))
            QSKIP("/dev/full is not a character device here");
        path = QStringLiteral("/dev/full");
#else
        QSKIP("Needs /dev/full");
#endif
    } else if (failure == "fulltail") {
        // Small enough for the write buffer, so only the final flush can fail.
        doc.reset(QSize(24, 24), Qt::white);
        doc.layers()[1].image = noiseImage(QSize(24, 24), 2);
    }
    options.path = path;
    // Listed after the setup of the row, so any difference later comes from the export, such as a
    // temporary file left behind.
    const QStringList entriesBefore = folderEntries(dir.path());

    QString error;
    bool exported = true;
    if (failure.startsWith("full")) {
#ifdef Q_OS_LINUX
        // The limit lasts only as long as this object. It ends with the block, so the checks and
        // the second export below run without it.
        const FileSizeLimit limit { 1024 };
        QVERIFY(limit.isActive());
        exported = ExportManager::exportDocument(doc, options, &error);
#else
        QSKIP("Needs a per-process file size limit");
#endif
    } else {
        exported = ExportManager::exportDocument(doc, options, &error);
    }
    QVERIFY(!exported);
    QCOMPARE(error, message);
    // The earlier file must keep every byte, so a failed export may not have opened it for writing
    // or emptied it.
    QCOMPARE(readBytes(dir.filePath("picture.img")), previous);
    QCOMPARE(folderEntries(dir.path()), entriesBefore);
#ifdef Q_OS_LINUX
    // The device node must still be a device and not have been replaced by an ordinary file.
    if (failure == "device")
        QVERIFY(isCharacterDevice("/dev/full"));
#endif
    if (failure == "fulltail") {
        // Without the limit the same export succeeds and stays within the write buffer.
        QVERIFY(ExportManager::exportDocument(doc, options, &error));
        const qint64 size = QFileInfo(path).size();
        // Above 1024 bytes means the limit was bound to stop the file. Below 16 KiB means it
        // fitted into the write buffer, so the failure came up only when the buffer was flushed.
        QVERIFY2(size > 1024 && size < 16 * 1024, qPrintable(QString::number(size)));
    }
}

QTEST_MAIN(TestExport)
#include "tst_export.moc"
