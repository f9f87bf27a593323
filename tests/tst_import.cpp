/*
 * Checks how a CanvasDocument takes in pictures, as a new document or as an extra layer, from
 * files in a temporary directory and from images built in memory. initTestCase() writes one good
 * PNG and several bad files before the other tests run, and they look these up by name. The usual
 * starting point is sampleDocument(), whose state verifyUnchanged() compares after an import that
 * has to fail. The rest pins down where a layer lands, what it is called and which message a
 * refusal gives.
 */
#include "TestSupport.h"
#include "document/CanvasDocument.h"
#include "testing/PixelFixtures.h"

#include <QBuffer>
#include <QTemporaryDir>
#include <QtTest>

namespace {

QByteArray pngBytes(const QImage &image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// Red covers x 50 to 299 and y 100 to 199 and the rest is transparent, which is why
// openImageAsDocument() probes (60, 150) for red and (0, 0) for nothing.
QImage transparentSample()
{
    QImage image(640, 480, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    for (int y = 100; y < 200; ++y)
        for (int x = 50; x < 300; ++x)
            image.setPixel(x, y, qRgba(255, 0, 0, 255));
    return image;
}

// A document with a recognisable state to prove that failures leave it alone.
CanvasDocument sampleDocument()
{
    CanvasDocument doc;
    doc.reset(QSize(100, 100), Qt::white);
    doc.renameLayer(1, "Ink");
    doc.activeImage()->fill(qRgba(0, 0, 255, 255));
    doc.setFilePath("/tmp/sample.qlr");
    // Comes after the edits above, so that an import which sets the flag and then fails is caught
    // by verifyUnchanged().
    doc.setModified(false);
    return doc;
}

// A failing QCOMPARE returns from this helper alone: the failure is recorded, but the calling test
// runs on. New values in sampleDocument() have to be repeated here.
void verifyUnchanged(const CanvasDocument &doc)
{
    QCOMPARE(doc.size(), QSize(100, 100));
    QCOMPARE(doc.layers().size(), 2);
    QCOMPARE(doc.layers().at(1).name, QString("Ink"));
    QCOMPARE(doc.layers().at(1).image.pixel(5, 5), qRgb(0, 0, 255));
    QCOMPARE(doc.activeLayerIndex(), 1);
    QCOMPARE(doc.filePath(), QString("/tmp/sample.qlr"));
    QVERIFY(!doc.isModified());
}

} // namespace

class TestImport final : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void openImageAsDocument();
    void badFilesLeaveDocumentUntouched_data();
    void badFilesLeaveDocumentUntouched();
    void placement_data();
    void placement();
    void layerNames_data();
    void layerNames();
    void refusalsWithoutDocument();
    void outOfMemoryLeavesDocumentUntouched();

private:
    // Deleted with its contents along with the test object. Its files are written once and shared,
    // so a test must not alter them.
    QTemporaryDir m_dir;
};

void TestImport::initTestCase()
{
    QVERIFY(m_dir.isValid());
    // The two dots in the name show that only the last suffix is dropped: the layer is called
    // "holiday.2024".
    QVERIFY(drivers::writeFile(m_dir.filePath("holiday.2024.png"), pngBytes(transparentSample())));
    const QByteArray good = pngBytes(transparentSample());
    // A third of a valid file still begins like a PNG, so it has to be refused for the data it
    // lacks.
    QVERIFY(drivers::writeFile(m_dir.filePath("truncated.png"), good.left(good.size() / 3)));
    QVERIFY(drivers::writeFile(m_dir.filePath("empty.png"), QByteArray()));
    QVERIFY(drivers::writeFile(m_dir.filePath("notes.png"), "this is not a picture\n"));
    // A bitmap header announcing 30000 x 30000 pixels (3.6 GB decoded) with almost no data.
    QByteArray bmp(54, '\0');
    QDataStream stream(&bmp, QIODevice::WriteOnly);
    // Bitmap files are little-endian, while QDataStream defaults to big-endian. The fields come to
    // 54 bytes, 14 of file header and 40 of picture header, and the size field of 54 + 64 = 118
    // agrees with the file written.
    stream.setByteOrder(QDataStream::LittleEndian);
    stream.writeRawData("BM", 2);
    stream << quint32(54 + 64) << quint32(0) << quint32(54) << quint32(40) << qint32(30000)
           << qint32(30000) << quint16(1) << quint16(32) << quint32(0) << quint32(0) << qint32(2835)
           << qint32(2835) << quint32(0) << quint32(0);
    QVERIFY(drivers::writeFile(m_dir.filePath("huge.bmp"), bmp + QByteArray(64, '\x7f')));
}

// The sample has a path, two layers and a clean flag, so the checks fail if loading merely keeps
// them. An opened picture counts as an unsaved document: modified and without a path.
void TestImport::openImageAsDocument()
{
    CanvasDocument doc = sampleDocument();
    QVERIFY(doc.loadImageAsDocument(m_dir.filePath("holiday.2024.png")));
    QCOMPARE(doc.size(), QSize(640, 480));
    QCOMPARE(doc.layers().size(), 1);
    QCOMPARE(doc.layers().at(0).name, QString("holiday.2024"));
    QCOMPARE(doc.layers().at(0).image.format(), QImage::Format_ARGB32_Premultiplied);
    QCOMPARE(doc.layers().at(0).image.pixel(0, 0), qRgba(0, 0, 0, 0));
    QCOMPARE(doc.layers().at(0).image.pixel(60, 150), qRgb(255, 0, 0));
    QVERIFY(doc.transparentBackground());
    QVERIFY(doc.isModified());
    QVERIFY(doc.filePath().isEmpty());
    QCOMPARE(doc.activeLayerIndex(), 0);
    QCOMPARE(doc.dpi(), 300);
}

void TestImport::badFilesLeaveDocumentUntouched_data()
{
    QTest::addColumn<QString>("fileName");
    QTest::newRow("missing") << "nowhere.png";
    QTest::newRow("empty") << "empty.png";
    QTest::newRow("truncated") << "truncated.png";
    QTest::newRow("not an image") << "notes.png";
    QTest::newRow("absurd size") << "huge.bmp";
}

void TestImport::badFilesLeaveDocumentUntouched()
{
    QFETCH(QString, fileName);
    const QString path = m_dir.filePath(fileName);

    CanvasDocument doc = sampleDocument();
    QString error;
    QVERIFY(!doc.loadImageAsDocument(path, &error));
    QCOMPARE(error, QStringLiteral("Failed to load image: %1").arg(path));
    verifyUnchanged(doc);

    // Emptied so that the message checked next cannot be left over from the load.
    error.clear();
    QVERIFY(!doc.importImageAsLayer(path, &error));
    QCOMPARE(error, QStringLiteral("Failed to load image: %1").arg(path));
    verifyUnchanged(doc);
}

void TestImport::placement_data()
{
    QTest::addColumn<QSize>("imageSize");
    QTest::addColumn<bool>("center");
    QTest::addColumn<QPoint>("expectedTopLeft");

    // Half of what is left over: (100 - 50) / 2 = 25 and (100 - 30) / 2 = 35. A larger image gives
    // a negative offset, (100 - 120) / 2 = -10, and integer division turns (100 - 101) / 2 into 0,
    // not -1.
    QTest::newRow("smaller centred") << QSize(50, 30) << true << QPoint(25, 35);
    QTest::newRow("one larger truncates to 0") << QSize(101, 101) << true << QPoint(0, 0);
    QTest::newRow("larger cropped both sides") << QSize(120, 104) << true << QPoint(-10, -2);
    QTest::newRow("not centred") << QSize(50, 30) << false << QPoint(0, 0);
}

void TestImport::placement()
{
    QFETCH(QSize, imageSize);
    QFETCH(bool, center);
    QFETCH(QPoint, expectedTopLeft);

    QImage image(imageSize, QImage::Format_RGB32);
    image.fill(qRgb(0, 200, 0));
    // A single red pixel marks the image's top-left corner, so its place in the layer reveals the
    // offset used.
    image.setPixel(0, 0, qRgb(255, 0, 0));
    CanvasDocument doc = sampleDocument();
    // Success must leave the caller's string alone; an empty start could not tell untouched from
    // cleared.
    QString error = "untouched";
    QVERIFY(doc.addImageLayer(image, "Photo", &error, center));
    QCOMPARE(error, QString("untouched"));
    QCOMPARE(doc.layers().size(), 3);
    QCOMPARE(doc.activeLayerIndex(), 2);
    QVERIFY(doc.isModified());

    const QImage &layer = doc.layers().at(2).image;
    QCOMPARE(layer.size(), QSize(100, 100));
    // The part of the image that falls on the layer. At (25, 35) the 50 x 30 image ends at (74,
    // 64), as QRect's right and bottom are inclusive. The 120 x 104 image fills the layer, so its
    // red corner is cut off and no pixel outside is left to test.
    const QRect placed = QRect(expectedTopLeft, imageSize).intersected(layer.rect());
    if (layer.rect().contains(expectedTopLeft))
        QCOMPARE(layer.pixel(expectedTopLeft), qRgb(255, 0, 0));
    QCOMPARE(layer.pixel(placed.bottomRight()), qRgb(0, 200, 0));
    if (placed != layer.rect()) {
        const QPoint outside = placed.right() < 99 ? QPoint(99, 99) : QPoint(0, 99);
        QCOMPARE(layer.pixel(outside), qRgba(0, 0, 0, 0));
    }
}

void TestImport::layerNames_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("expected");
    QTest::newRow("trimmed") << "  Photo "
                             << "Photo";
    QTest::newRow("blank") << "   "
                           << "Imported Image";
    QTest::newRow("empty") << ""
                           << "Imported Image";
}

void TestImport::layerNames()
{
    QFETCH(QString, name);
    QFETCH(QString, expected);
    QImage image(4, 4, QImage::Format_ARGB32);
    image.fill(Qt::red);
    CanvasDocument doc = sampleDocument();
    QVERIFY(doc.addImageLayer(image, name));
    QCOMPARE(doc.layers().last().name, expected);

    QVERIFY(doc.importImageAsLayer(m_dir.filePath("holiday.2024.png")));
    QCOMPARE(doc.layers().last().name, QString("holiday.2024"));
}

void TestImport::refusalsWithoutDocument()
{
    CanvasDocument doc;
    QString error;
    QVERIFY(!doc.importImageAsLayer(m_dir.filePath("holiday.2024.png"), &error));
    QCOMPARE(error, QString("No document is open."));
    QVERIFY(!doc.addImageLayer(QImage(2, 2, QImage::Format_RGB32), "x", &error));
    QCOMPARE(error, QString("No document is open."));
    QVERIFY(!doc.isValid());

    CanvasDocument open = sampleDocument();
    // With a page open it is the null image that gets refused, and the different message shows
    // which check answered.
    QVERIFY(!open.addImageLayer(QImage(), "x", &error));
    QCOMPARE(error, QString("Image is empty."));
    verifyUnchanged(open);
}

// The pixels of a good image that cannot be converted for lack of memory are refused with a
// message instead of becoming a layer without pixels.
void TestImport::outOfMemoryLeavesDocumentUntouched()
{
    const QString path = m_dir.filePath("holiday.2024.png");
    QImage straight(8, 8, QImage::Format_ARGB32);
    straight.fill(Qt::red);
    CanvasDocument doc = sampleDocument();
    {
        // Conversions fail for as long as this object lives. It needs a name: an unnamed temporary
        // would be destroyed at the end of its own statement, and the calls below would succeed.
        const FailedLayerConversions noMemory;
        QString error;
        QVERIFY(!doc.loadImageAsDocument(path, &error));
        QCOMPARE(error, QStringLiteral("Not enough memory to open image: %1").arg(path));
        verifyUnchanged(doc);

        const QString layerRefused
            = QStringLiteral("Not enough memory to add the image as a layer.");
        error.clear();
        QVERIFY(!doc.importImageAsLayer(path, &error));
        QCOMPARE(error, layerRefused);
        verifyUnchanged(doc);
        error.clear();
        QVERIFY(!doc.addImageLayer(straight, "Photo", &error));
        QCOMPARE(error, layerRefused);
        verifyUnchanged(doc);
    }
    // The same calls succeed once the memory is there.
    QVERIFY(doc.addImageLayer(straight, "Photo"));
    QCOMPARE(doc.layers().size(), 3);
    QVERIFY(doc.loadImageAsDocument(path));
    QCOMPARE(doc.size(), QSize(640, 480));
}

QTEST_MAIN(TestImport)
#include "tst_import.moc"
