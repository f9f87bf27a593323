/*
 * Holds PngCodec against the toolkit's own PNG reader and writer, which serve as the reference.
 * Images go out through encode and are read back by both readers, and toolkit files go in through
 * decode. For files and images the codec does not take, it must return nothing, and LayerCodec
 * must then give the toolkit's result. Small helpers build PNG files chunk by chunk, so that one
 * field can be wrong while the rest still holds. The Base64 decoder is checked against the
 * toolkit's in the same way.
 */
#include "IoTestSupport.h"
#include "io/Base64.h"
#include "io/LayerCodec.h"
#include "io/PngCodec.h"
#include "io/PngCompression.h"
#include "io/ProjectSerializer.h"

#include <QBuffer>
#include <QColorSpace>
#include <QImageReader>
#include <QImageWriter>
#include <QTemporaryDir>
#include <QtEndian>
#include <QtTest>

using namespace iotest;

// Lets the enum travel in a QVariant, which is how a test table stores its columns and QFETCH
// reads them. The macro has to stand outside the namespaces.
Q_DECLARE_METATYPE(PngCodec::RowFilter)

namespace {

// 64 shifted by 20 bits is 67,108,864, the byte count of 64 MiB. toolkitRead sets its reader to 64
// too, which Qt counts in megabytes.
constexpr qint64 kLimit = qint64(64) << 20;

// Every pairing of alpha with a colour value, colour above alpha included (not a valid
// premultiplied pixel, but one a buggy brush could leave), each channel different.
QImage everyAlphaAndValue()
{
    QImage image(256, 256, QImage::Format_ARGB32_Premultiplied);
    for (int alpha = 0; alpha < 256; ++alpha) {
        // The row number is the alpha and the column is the red value. Green is value * 7 modulo
        // 256 and blue is 255 - value, so column 100 holds red 100, green 188, blue 155, and
        // swapped channels would show.
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(alpha));
        for (int value = 0; value < 256; ++value)
            line[value] = (quint32(alpha) << 24) | (quint32(value) << 16)
                | (quint32((value * 7) & 0xff) << 8) | quint32(255 - value);
    }
    return image;
}

// A quality of -1 leaves the choice to the toolkit. A failed write gives an empty array, not a
// partly written file.
QByteArray toolkitPng(const QImage &image, int quality = -1)
{
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "PNG");
    writer.setQuality(quality);
    return writer.write(image) ? png : QByteArray();
}

// What the program read before PngCodec: the toolkit's reader, then the layer format.
QImage toolkitRead(const QByteArray &png)
{
    QBuffer buffer;
    buffer.setData(png);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, "PNG");
    // Counted in megabytes: an image that needs more comes back null, which is how the oversized
    // header ends on the toolkit's side.
    reader.setAllocationLimit(64);
    const QImage image = reader.read();
    return image.isNull() ? image : image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

// Lays out a PNG chunk: a big-endian length, a four-letter type, the data and a checksum. The
// length counts the data alone, while the checksum covers type and data. An empty chunk is
// therefore 4 + 4 + 4 = 12 bytes, a size the damaged files below count on.
QByteArray chunk(const char *type, const QByteArray &data)
{
    QByteArray bytes(4, '\0');
    qToBigEndian(quint32(data.size()), bytes.data());
    const QByteArray body = QByteArray(type, 4) + data;
    QByteArray crc(4, '\0');
    qToBigEndian(crc32(body), crc.data());
    return bytes + body + crc;
}

QByteArray header(quint32 width, quint32 height, int depth, int colourType, int interlace = 0)
{
    // Width and height take bytes 0 to 7. Bytes 10 and 11, the compression and filter methods,
    // stay zero, the one value PNG defines for them.
    QByteArray data(13, '\0');
    qToBigEndian(width, data.data());
    qToBigEndian(height, data.data() + 4);
    data[8] = char(depth);
    data[9] = char(colourType);
    data[12] = char(interlace);
    return chunk("IHDR", data);
}

QByteArray twoByTwoRows()
{
    // Each row is a filter type byte followed by two RGBA pixels, 9 bytes in all. The first row is
    // unfiltered (0), the second uses the Paeth filter (4).
    return QByteArray::fromHex("00"
                               "ff000080"
                               "00ff00ff"
                               "04"
                               "0000ff40"
                               "10203040");
}

QByteArray zlibOf(const QByteArray &rows)
{
    // A PNG data chunk holds a bare zlib stream, so the four bytes qCompress puts in front would
    // make it unreadable. What remains still ends with the zlib checksum.
    return qCompress(rows).mid(4); // without the toolkit's length prefix
}

QByteArray pngWithStream(
    const QByteArray &ihdr, const QByteArray &beforeData, const QByteArray &zlib)
{
    // Extra chunks go between the header and the image data. The chunk checksums are computed
    // here, so a stream damaged beforehand still sits in a chunk whose own checksum is right.
    return QByteArray("\x89PNG\r\n\x1a\n", 8) + ihdr + beforeData + chunk("IDAT", zlib)
        + chunk("IEND", QByteArray());
}

// A hand-made RGBA PNG (2x2 unless told), its rows filtered with the given type bytes.
QByteArray craftedPng(const QByteArray &ihdr, const QByteArray &beforeData = QByteArray(),
    const QByteArray &rows = twoByTwoRows())
{
    return pngWithStream(ihdr, beforeData, zlibOf(rows));
}

QByteArray validCrafted()
{
    // 2x2 pixels, 8 bits per channel, colour type 6 (RGBA). The cases that cut or alter this file
    // count on its layout: signature at 0, header chunk at 8, data chunk at 33, end chunk in the
    // last 12 bytes.
    return craftedPng(header(2, 2, 8, 6));
}

QByteArray withByteFlipped(QByteArray bytes, int at)
{
    // XOR with a non-zero value changes the byte whatever it held before.
    bytes[at] = char(bytes.at(at) ^ 0x5a);
    return bytes;
}

} // namespace

class TestPngCodec final : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void ourFilesReadByToolkitAsItsOwn_data();
    void ourFilesReadByToolkitAsItsOwn();
    void toolkitFilesReadAsToolkitReadsThem_data();
    void toolkitFilesReadAsToolkitReadsThem();
    void projectRoundTripKeepsTodaysPixels();
    void otherPngsAreLeftToToolkit_data();
    void otherPngsAreLeftToToolkit();
    void unsuitableImagesAreLeftToToolkitWriter();
    void base64DecodesAsToolkit_data();
    void base64DecodesAsToolkit();
};

void TestPngCodec::initTestCase()
{
    // A skip in initTestCase skips the test functions as well.
    if (!PngCodec::isAvailable())
        QSKIP("built without libdeflate: the toolkit codes every layer");
}

void TestPngCodec::ourFilesReadByToolkitAsItsOwn_data()
{
    QTest::addColumn<QImage>("image");
    QTest::addColumn<PngCodec::RowFilter>("filter");
    QTest::addColumn<int>("level");
    // Images one pixel wide or high have pixels without a left or an upper neighbour, the case
    // where the row filters must take zero instead.
    const QList<QPair<const char *, QImage>> images = {
        { "every alpha and value", everyAlphaAndValue() },
        { "pattern 7x5", patternImage(QSize(7, 5), 3) },
        { "noise 33x17", noiseImage(QSize(33, 17), 9) },
        { "one pixel", patternImage(QSize(1, 1), 1) },
        { "one row", patternImage(QSize(40, 1), 2) },
        { "one column", patternImage(QSize(1, 40), 2) },
    };
    const QList<QPair<const char *, PngCodec::RowFilter>> filters = {
        { "none", PngCodec::RowFilter::None },
        { "sub", PngCodec::RowFilter::Sub },
        { "up", PngCodec::RowFilter::Up },
        { "average", PngCodec::RowFilter::Average },
        { "paeth", PngCodec::RowFilter::Paeth },
        { "adaptive", PngCodec::RowFilter::Adaptive },
    };
    // Six images times six filters give 36 rows at level 3; the levels are varied separately
    // below.
    for (const auto &[imageName, image] : images)
        for (const auto &[filterName, filter] : filters)
            QTest::addRow("%s, %s", imageName, filterName) << image << filter << 3;
    QTest::newRow("level 1") << everyAlphaAndValue() << PngCodec::RowFilter::Up << 1;
    QTest::newRow("level 12") << everyAlphaAndValue() << PngCodec::RowFilter::Up << 12;
    QTest::newRow("project settings") << everyAlphaAndValue() << PngCodec::projectSettings().filter
                                      << PngCodec::projectSettings().level;
}

// A file from the new writer opened by any PNG reader gives exactly the pixels a file from
// the toolkit's writer gives, so older versions of the program open it alike.
void TestPngCodec::ourFilesReadByToolkitAsItsOwn()
{
    QFETCH(QImage, image);
    QFETCH(PngCodec::RowFilter, filter);
    QFETCH(int, level);
    // Different values for the two axes, so that swapping them would show.
    image.setDotsPerMeterX(5905);
    image.setDotsPerMeterY(2000);
    PngCodec::Scratch scratch;
    const QByteArray ours = PngCodec::encode(image, { level, filter }, scratch);
    QVERIFY(!ours.isEmpty());

    QBuffer buffer;
    buffer.setData(ours);
    buffer.open(QIODevice::ReadOnly);
    const QImage read = QImageReader(&buffer, "PNG").read();
    // PNG stores colour not multiplied by alpha, so the toolkit hands back the straight format.
    QCOMPARE(read.format(), QImage::Format_ARGB32);
    QCOMPARE(read.dotsPerMeterX(), 5905);
    QCOMPARE(read.dotsPerMeterY(), 2000);
    // The reference is the toolkit's round trip, not the image itself: going to straight colour
    // and back loses information. A pixel with alpha 0, for example, cannot keep its colour.
    const QImage expected = toolkitRead(toolkitPng(image));
    QCOMPARE(read.convertToFormat(QImage::Format_ARGB32_Premultiplied), expected);
    // and the new reader agrees with both
    QCOMPARE(PngCodec::decode(ours, kLimit, scratch), expected);
}

void TestPngCodec::toolkitFilesReadAsToolkitReadsThem_data()
{
    QTest::addColumn<QByteArray>("png");
    QImage straight = everyAlphaAndValue();
    // Relabels the same bytes without converting them. Colour above alpha is an ordinary pixel in
    // the straight format.
    straight.reinterpretAsFormat(QImage::Format_ARGB32);
    QTest::newRow("premultiplied, default quality") << toolkitPng(everyAlphaAndValue());
    QTest::newRow("premultiplied, project quality")
        << toolkitPng(everyAlphaAndValue(), kProjectPngQuality);
    QTest::newRow("premultiplied, export quality")
        << toolkitPng(everyAlphaAndValue(), kPngWriterQuality);
    QTest::newRow("straight, every alpha and value") << toolkitPng(straight);
    // Quality 100 makes the toolkit store the rows without compressing them.
    QTest::newRow("noise, stored") << toolkitPng(noiseImage(QSize(61, 23), 4), 100);
    QTest::newRow("old project layer") << QByteArray::fromBase64(
        ProjectSerializer::imageToBase64Png(patternImage(QSize(19, 11), 2)).toLatin1());
    // Five rows of two pixels with filter types 1, 2, 3, 4 and 0, so each row after the first is
    // rebuilt from one that was itself filtered.
    QTest::newRow("crafted, all row filters") << craftedPng(header(2, 5, 8, 6), QByteArray(),
        QByteArray::fromHex("01"
                            "102030405060708f"
                            "02"
                            "0102030405060708"
                            "03"
                            "90a0b0c0d0e0f0ff"
                            "04"
                            "1122334455667788"
                            "00"
                            "8899aabbccddeeff"));
}

void TestPngCodec::toolkitFilesReadAsToolkitReadsThem()
{
    QFETCH(QByteArray, png);
    // The same scratch serves both decodes below, so the second one starts with whatever the first
    // left in it.
    PngCodec::Scratch scratch;
    const QImage expected = toolkitRead(png);
    // Two null images compare equal, so without this check a file neither reader takes would pass.
    QVERIFY(!expected.isNull());
    const QImage ours = PngCodec::decode(png, kLimit, scratch);
    QCOMPARE(ours.format(), QImage::Format_ARGB32_Premultiplied);
    QCOMPARE(ours, expected);
    QCOMPARE(ours.dotsPerMeterX(), expected.dotsPerMeterX());
    // Inflated a row at a time, as big layers are: the same image.
    const QImage banded = PngCodec::decode(png, kLimit, scratch, 0);
    QCOMPARE(banded, expected);
    QCOMPARE(banded.dotsPerMeterX(), expected.dotsPerMeterX());
}

// Partly transparent pixels come back from a project exactly as the toolkit's round trip
// brought them back before; a second save and load changes nothing more.
void TestPngCodec::projectRoundTripKeepsTodaysPixels()
{
    CanvasDocument doc;
    doc.reset(QSize(256, 256), Qt::white);
    doc.layers()[0].image = everyAlphaAndValue();
    // The image was written straight into the layer, so a composite made earlier no longer matches
    // it.
    doc.invalidateCompositeCache();
    QTemporaryDir dir;
    const QString path = dir.filePath("alpha.qlr");
    QVERIFY(ProjectSerializer::save(doc, path));
    CanvasDocument loaded;
    QVERIFY(ProjectSerializer::load(loaded, path));
    const QImage today = toolkitRead(toolkitPng(everyAlphaAndValue(), kProjectPngQuality));
    QCOMPARE(loaded.layers().at(0).image, today);

    // The loaded pixels have been through the conversion once; saving them again must give the
    // same values, or a project would drift with each save.
    QVERIFY(ProjectSerializer::save(loaded, path));
    CanvasDocument again;
    QVERIFY(ProjectSerializer::load(again, path));
    QCOMPARE(again.layers().at(0).image, today);
}

void TestPngCodec::otherPngsAreLeftToToolkit_data()
{
    QTest::addColumn<QByteArray>("png");
    const QByteArray valid = validCrafted();
    // The end chunk is 12 bytes and the checksum before it 4, so this is the first byte of the
    // data chunk's checksum.
    const int idatCrc = valid.size() - 12 - 4;
    QImage palette(5, 4, QImage::Format_Indexed8);
    palette.setColorTable({ qRgb(1, 2, 3), qRgba(200, 100, 50, 128) });
    palette.fill(1);
    QImage grey(5, 4, QImage::Format_Grayscale8);
    grey.fill(77);
    QImage tagged = patternImage(QSize(5, 4), 1);
    tagged.setColorSpace(QColorSpace::SRgb);

    QTest::newRow("palette") << toolkitPng(palette);
    QTest::newRow("grey") << toolkitPng(grey);
    // The pixels are not set, here or in the 16-bit image. Both readers are given the same file,
    // so the values don't matter.
    QTest::newRow("rgb without alpha") << toolkitPng(QImage(5, 4, QImage::Format_RGB32));
    QTest::newRow("16 bit") << toolkitPng(QImage(5, 4, QImage::Format_RGBA64));
    QTest::newRow("colour profile") << toolkitPng(tagged);
    QTest::newRow("interlaced flag") << craftedPng(header(2, 2, 8, 6, 1));
    QTest::newRow("gamma chunk") << craftedPng(
        header(2, 2, 8, 6), chunk("gAMA", QByteArray::fromHex("0000b18f")));
    QTest::newRow("transparency chunk")
        << craftedPng(header(2, 2, 8, 6), chunk("tRNS", QByteArray::fromHex("0001")));
    // The length is given because the text holds a zero byte, the separator between keyword and
    // value.
    QTest::newRow("text chunk") << craftedPng(
        header(2, 2, 8, 6), chunk("tEXt", QByteArray("Title\0x", 7)));
    QTest::newRow("zero width") << craftedPng(header(0, 2, 8, 6));
    // Three rows need 27 bytes and the stream holds 18. In the next case one row needs 9, and 9
    // are left over.
    QTest::newRow("header claims more rows") << craftedPng(header(2, 3, 8, 6));
    QTest::newRow("header claims fewer rows") << craftedPng(header(2, 1, 8, 6));
    // 60000 * 60000 * 4 is 14.4 GB, far above kLimit.
    QTest::newRow("huge header") << craftedPng(header(60000, 60000, 8, 6));
    // One row of 1000001 pixels is about 4 MB and fits the memory limit, so it is the side length
    // that has to be refused.
    QTest::newRow("side above library limit") << craftedPng(header(1000001, 1, 8, 6));
    // PNG defines the row filter types 0 to 4.
    QTest::newRow("bad filter type") << craftedPng(header(2, 2, 8, 6), QByteArray(),
        QByteArray::fromHex("05"
                            "ff000080"
                            "00ff00ff"
                            "00"
                            "0000ff40"
                            "10203040"));
    // 8 bytes of signature, 4 of length, 4 of type and 13 of data put the header's checksum at 29.
    QTest::newRow("header crc") << withByteFlipped(valid, 29);
    QTest::newRow("data crc") << withByteFlipped(valid, idatCrc);
    QByteArray badChecksum = zlibOf(twoByTwoRows());
    // Changes the zlib checksum at the end of the stream. The chunk checksum is computed
    // afterwards and so agrees with the altered bytes.
    badChecksum[badChecksum.size() - 1] = char(badChecksum.back() ^ 1);
    QTest::newRow("deflate checksum") << pngWithStream(header(2, 2, 8, 6), {}, badChecksum);
    QTest::newRow("bytes after deflate stream")
        << pngWithStream(header(2, 2, 8, 6), {}, zlibOf(twoByTwoRows()) + "xyz");
    QTest::newRow("rows too long") << craftedPng(header(2, 2, 8, 6), {}, twoByTwoRows() + "a");
    QTest::newRow("no end chunk") << valid.left(valid.size() - 12);
    // Removes the end chunk, the data chunk's checksum and the last 4 bytes of the zlib stream.
    QTest::newRow("truncated data") << valid.left(valid.size() - 20);
    QTest::newRow("signature only") << valid.left(8);
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("chunk length beyond file") << [&] {
        QByteArray bytes = valid;
        // Overwrites the data chunk's length field. The value is within PNG's own limit, but
        // adding the offset 33 to it passes the largest signed 32-bit number.
        qToBigEndian(quint32(0x7ffffff0), bytes.data() + 33);
        return bytes;
    }();
    QTest::newRow("jpeg") << [] {
        QByteArray jpeg;
        QBuffer buffer(&jpeg);
        buffer.open(QIODevice::WriteOnly);
        patternImage(QSize(4, 4), 1).save(&buffer, "JPG");
        return jpeg;
    }();
}

// The new reader takes none of these; the program then reads them exactly as before,
// whether the toolkit makes an image of them or refuses them.
void TestPngCodec::otherPngsAreLeftToToolkit()
{
    QFETCH(QByteArray, png);
    PngCodec::Scratch scratch;
    QVERIFY(PngCodec::decode(png, kLimit, scratch).isNull());
    // Row by row as well, since the two ways of inflating must refuse the same files.
    QVERIFY(PngCodec::decode(png, kLimit, scratch, 0).isNull());
    const QList<QImage> decoded = LayerCodec::decodePng({ png }, 64);
    const QImage expected = toolkitRead(png);
    QCOMPARE(decoded.at(0).isNull(), expected.isNull());
    QCOMPARE(decoded.at(0), expected);
}

// Images the new writer does not take still encode, through the toolkit's writer.
void TestPngCodec::unsuitableImagesAreLeftToToolkitWriter()
{
    // Each image differs from what the writer takes in one respect: a colour space, a text entry,
    // or straight alpha.
    QImage tagged = patternImage(QSize(6, 5), 2);
    tagged.setColorSpace(QColorSpace::SRgb);
    QImage texted = patternImage(QSize(6, 5), 3);
    texted.setText(QStringLiteral("Author"), QStringLiteral("someone"));
    const QImage straight = patternImage(QSize(6, 5), 4).convertToFormat(QImage::Format_ARGB32);
    PngCodec::Scratch scratch;
    for (const QImage &image : { tagged, texted, straight, QImage() })
        QVERIFY(PngCodec::encode(image, PngCodec::projectSettings(), scratch).isEmpty());

    const QList<QByteArray> pngs
        = LayerCodec::encodeFastPng({ tagged, texted, straight }, PngCodec::projectSettings(), 60);
    // Byte for byte equal, which also shows that the quality of 60 reaches the toolkit's writer
    // and that the results keep the order of the images.
    QCOMPARE(pngs.at(0), toolkitPng(tagged, 60));
    QCOMPARE(pngs.at(1), toolkitPng(texted, 60));
    QCOMPARE(pngs.at(2), toolkitPng(straight, 60));
    QCOMPARE(toolkitRead(pngs.at(1)), toolkitRead(toolkitPng(texted)));
}

void TestPngCodec::base64DecodesAsToolkit_data()
{
    QTest::addColumn<QByteArray>("text");
    const QByteArray bytes = QByteArray::fromHex("00ff10e0c3a55a7f80017e");
    // Lengths 0 to 11 go through the three endings Base64 has: no padding, one sign and two.
    for (int length = 0; length <= bytes.size(); ++length)
        QTest::addRow("canonical %d bytes", length) << bytes.left(length).toBase64();
    QTest::newRow("without padding") << QByteArray("QUJDRA");
    // Q and R are 16 and 17: together they give the byte 65 and leave the bits 0001 over, which
    // canonical text would have as zero.
    QTest::newRow("stray bits under padding") << QByteArray("QR==");
    QTest::newRow("padding in the middle") << QByteArray("QQ==QUJD");
    QTest::newRow("only padding") << QByteArray("====");
    QTest::newRow("three padding") << QByteArray("Q===");
    QTest::newRow("line break") << QByteArray("QUJD\nRA==");
    QTest::newRow("url alphabet") << QByteArray("-_-_");
    // The literal is split because the D would otherwise be read as a further digit of the hex
    // escape.
    QTest::newRow("high bytes") << QByteArray("QU\xc3\xa9"
                                              "D");
    QTest::newRow("text") << QByteArray("!!!*** not base64 ***!!!");
}

// The faster decoder gives what the toolkit's lenient one gives, for any text.
void TestPngCodec::base64DecodesAsToolkit()
{
    QFETCH(QByteArray, text);
    // fromBase64 skips characters outside its alphabet by default instead of failing, so malformed
    // text has a definite result to compare with.
    QCOMPARE(Base64::decode(text), QByteArray::fromBase64(text));
}

// Starts a core application without a GUI; QImage and its readers and writers work without a
// window system.
QTEST_GUILESS_MAIN(TestPngCodec)
#include "tst_pngcodec.moc"
