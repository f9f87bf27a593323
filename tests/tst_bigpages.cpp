// Work on a big page must cost what it touches: a stroke is recorded from the tiles the paint
// surface kept, yet undoes and redoes exactly and still records nothing when it changed
// nothing.
#include "TestSupport.h"
#include "commands/CommandManager.h"
#include "commands/LayerManager.h"
#include "document/CanvasDocument.h"
#include "document/Compositing.h"
#include "document/LayerFormat.h"
#include "document/MemoryProbe.h"
#include "io/ExportManager.h"
#include "io/PngCodec.h"
#include "io/ProjectSerializer.h"
#include "session/PaintSurface.h"

#include <QPainter>
#include <QTemporaryDir>
#include <QThread>
#include <QtEndian>
#include <QtTest>

#include <cstring>

#ifdef QUELLORA_TEST_HAVE_ZLIB
#include <zlib.h>
#endif

namespace {

constexpr int kTile = TileBackup::kTileSize;

// Writes `pixels` (the same size as `rect`) into the painted layer through the surface, the
// way a dab does.
StrokeResult writeThrough(PaintSurface &surface, const QRect &rect, const QImage &pixels)
{
    return surface.paintStep(rect, [&] {
        QImage *image = surface.aboutToChange(rect);
        for (int y = 0; y < rect.height(); ++y)
            std::memcpy(image->scanLine(rect.top() + y) + rect.left() * 4, pixels.constScanLine(y),
                size_t(rect.width()) * 4);
        return StrokeResult { rect, 1 };
    });
}

CanvasDocument paintedPage()
{
    CanvasDocument document;
    document.reset(QSize(5 * kTile + 17, 3 * kTile + 5), Qt::white);
    document.layers()[1].image
        = randomImage(document.size(), 11).convertToFormat(QImage::Format_ARGB32_Premultiplied);
    document.setActiveLayerIndex(1);
    document.setModified(false);
    return document;
}

QImage premultiplied(const QImage &image)
{
    return image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

// A page whose rows are one memory page each (1024 pixels of 4 bytes), so what a layer holds
// reads as the rows it wrote.
constexpr int kSide = 1024;
constexpr qint64 kRow = kSide * 4;

CanvasDocument transparentPage(int layers)
{
    NewDocumentSettings settings;
    settings.size = QSize(kSide, kSide);
    settings.transparentBackground = true;
    settings.defaultLayers = layers;
    CanvasDocument document;
    document.reset(settings);
    return document;
}

void fillRect(QImage &image, const QRect &rect, QRgb colour)
{
    for (int y = rect.top(); y <= rect.bottom(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        std::fill(line + rect.left(), line + rect.right() + 1, colour);
    }
}

qint64 held(const CanvasDocument &document, int layer)
{
    return LayerFormat::residentBytes(document.layers().at(layer).image);
}

} // namespace

class TestBigPages final : public QObject
{
    Q_OBJECT

private slots:
    void strokeIsRecordedFromItsTiles_data();
    void strokeIsRecordedFromItsTiles();
    void strokeAcrossALayerChangeUndoesToThePress();
    void alphaLockedStrokeUndoesExactly();

    void openedLayerHoldsOnlyItsPaintedRows();
    void clearedLayerGivesItsMemoryBack();
    void undoneStrokeGivesItsMemoryBack();
    void duplicateThenPaintCopiesOnlyWhatIsPainted();
    void mergeOfSparseLayersStaysSparse_data();
    void mergeOfSparseLayersStaysSparse();

    void bandedEncodingKeepsEveryPixel_data();
    void bandedEncodingKeepsEveryPixel();
#ifdef QUELLORA_TEST_HAVE_ZLIB
    void streamReferringBackAcrossRepeatedRowsDecodes_data();
    void streamReferringBackAcrossRepeatedRowsDecodes();
#endif

    void openNeedsWhatTheLayersHold_data();
    void openNeedsWhatTheLayersHold();

    void exportKeepsNoSecondComposite_data();
    void exportKeepsNoSecondComposite();

private:
    bool accountingAvailable();
};

// The accounting asks the system which pages are in memory; where it cannot tell, there is
// nothing to show.
bool TestBigPages::accountingAvailable()
{
    const QImage probe = LayerFormat::allocateTransparent(kSide, kSide);
    return LayerFormat::residentBytes(probe) == 0;
}

void TestBigPages::strokeIsRecordedFromItsTiles_data()
{
    QTest::addColumn<QList<QRect>>("writes");
    QTest::addColumn<QList<bool>>("sameValues");
    QTest::addColumn<bool>("noOp");
    QTest::addColumn<int>("changedTiles");

    QTest::newRow("inside one tile")
        << QList<QRect> { QRect(70, 70, 20, 20) } << QList<bool> { false } << false << 1;
    QTest::newRow("across four tiles and the ragged edge")
        << QList<QRect> { QRect(60, 60, 10, 10), QRect(5 * kTile + 10, 3 * kTile, 7, 5) }
        << QList<bool> { false, false } << false << 5;
    QTest::newRow("same values everywhere")
        << QList<QRect> { QRect(0, 0, 200, 100) } << QList<bool> { true } << true << 0;
    QTest::newRow("one write changes, one does not")
        << QList<QRect> { QRect(2 * kTile + 3, 2, 4, 4), QRect(3, 2 * kTile + 3, 30, 30) }
        << QList<bool> { true, false } << false << 1;
}

void TestBigPages::strokeIsRecordedFromItsTiles()
{
    QFETCH(QList<QRect>, writes);
    QFETCH(QList<bool>, sameValues);
    QFETCH(bool, noOp);
    QFETCH(int, changedTiles);

    CanvasDocument document = paintedPage();
    const DocumentState press = document.snapshot();
    const QImage original = press.layers.at(1).image.copy();
    CommandManager history;
    history.setDocument(&document);
    PaintSurface surface(document);
    surface.begin();
    quint32 seed = 40;
    for (qsizetype i = 0; i < writes.size(); ++i) {
        const QRect rect = writes.at(i);
        const QImage pixels = sameValues.at(i) ? document.layers().at(1).image.copy(rect)
                                               : premultiplied(randomImage(rect.size(), ++seed));
        const StrokeResult result = writeThrough(surface, rect, pixels);
        QCOMPARE(result.stamps, 1);
    }
    const QImage painted = document.layers().at(1).image.copy();
    QCOMPARE(painted == original, noOp);

    std::unique_ptr<DocumentSnapshotCommand> command
        = surface.takeCommand(QStringLiteral("Brush Stroke"));
    QVERIFY(command);
    QCOMPARE(command->isNoOp(), noOp);
    // The record holds the changed tiles twice (before and after) and next to nothing else.
    const qint64 tileBytes = qint64(kTile) * kTile * 4;
    QVERIFY2(command->byteCost() <= 2 * changedTiles * tileBytes + 8192,
        qPrintable(QString::number(command->byteCost())));
    QCOMPARE(history.execute(std::move(command)), !noOp);
    surface.clear();
    QCOMPARE(document.layers().at(1).image, painted);
    if (noOp) {
        QVERIFY(!history.canUndo());
        return;
    }
    QVERIFY(document.isModified());

    history.undo();
    QCOMPARE(document.layers().at(1).image, original);
    QCOMPARE(document.layers().at(0).image, press.layers.at(0).image);
    QVERIFY(!document.isModified());
    history.redo();
    QCOMPARE(document.layers().at(1).image, painted);
    QVERIFY(document.isModified());
    history.undo();
    QCOMPARE(document.layers().at(1).image, original);
}

// A stroke whose document gained a layer before it ended cannot be told by its tiles alone:
// it is recorded from the whole states, and undo still brings back the press.
void TestBigPages::strokeAcrossALayerChangeUndoesToThePress()
{
    CanvasDocument document = paintedPage();
    const QImage original = document.layers().at(1).image.copy();
    CommandManager history;
    history.setDocument(&document);
    PaintSurface surface(document);
    surface.begin();
    const QRect rect(10, 10, 90, 40);
    writeThrough(surface, rect, premultiplied(randomImage(rect.size(), 5)));
    const QImage painted = document.layers().at(1).image.copy();
    document.addLayer();
    document.setActiveLayerIndex(1);

    QVERIFY(history.execute(surface.takeCommand(QStringLiteral("Brush Stroke"))));
    surface.clear();
    QCOMPARE(document.layers().size(), 3);
    history.undo();
    QCOMPARE(document.layers().size(), 2);
    QCOMPARE(document.layers().at(1).image, original);
    history.redo();
    QCOMPARE(document.layers().size(), 3);
    QCOMPARE(document.layers().at(1).image, painted);
}

// An alpha-locked layer keeps its whole press image instead of tiles.
void TestBigPages::alphaLockedStrokeUndoesExactly()
{
    CanvasDocument document = paintedPage();
    QVERIFY(document.setLayerAlphaLock(1, true));
    document.setModified(false);
    const QImage original = document.layers().at(1).image.copy();
    CommandManager history;
    history.setDocument(&document);
    PaintSurface surface(document);
    surface.begin();
    const QRect rect(kTile - 5, 3, 30, 90);
    writeThrough(surface, rect, premultiplied(randomImage(rect.size(), 9)));
    const QImage painted = document.layers().at(1).image.copy();
    QVERIFY(painted != original);

    QVERIFY(history.execute(surface.takeCommand(QStringLiteral("Brush Stroke"))));
    surface.clear();
    history.undo();
    QCOMPARE(document.layers().at(1).image, original);
    history.redo();
    QCOMPARE(document.layers().at(1).image, painted);
}

// Reading a project writes only the rows that are not fully transparent; an empty layer takes
// no memory at all.
void TestBigPages::openedLayerHoldsOnlyItsPaintedRows()
{
    if (!accountingAvailable())
        QSKIP("the system does not tell which pages are in memory");
    CanvasDocument saved = transparentPage(3);
    const QRect corner(kSide - 40, kSide - 30, 40, 30);
    fillRect(saved.layers()[1].image, corner, qRgba(200, 30, 10, 255));
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("corner.qlr"));
    QString error;
    QVERIFY2(ProjectSerializer::save(saved, path, &error), qPrintable(error));

    CanvasDocument opened;
    QVERIFY2(ProjectSerializer::load(opened, path, &error), qPrintable(error));
    QCOMPARE(held(opened, 0), 0);
    QCOMPARE(held(opened, 2), 0);
    QVERIFY2(
        held(opened, 1) <= corner.height() * kRow, qPrintable(QString::number(held(opened, 1))));
    QVERIFY(held(opened, 1) > 0);
    QVERIFY(LayerFormat::knownTransparent(opened.layers().at(0).image));
    for (int i = 0; i < 3; ++i)
        QCOMPARE(opened.layers().at(i).image, saved.layers().at(i).image);
}

// Clearing a whole layer gives it fresh storage; undo brings the pixels back and redo clears
// it the same way again.
void TestBigPages::clearedLayerGivesItsMemoryBack()
{
    if (!accountingAvailable())
        QSKIP("the system does not tell which pages are in memory");
    CanvasDocument document = transparentPage(2);
    const QImage painted = premultiplied(randomImage(document.size(), 3));
    document.layers()[1].image = painted;
    document.setModified(false);
    CommandManager history;
    history.setDocument(&document);
    const DocumentState before = document.snapshot();
    QVERIFY(document.clearLayer(1));
    QVERIFY(history.recordEdit(QStringLiteral("Clear"), before));
    QCOMPARE(held(document, 1), 0);
    history.undo();
    QCOMPARE(document.layers().at(1).image, painted);
    history.redo();
    QCOMPARE(held(document, 1), 0);
    QImage blank(document.size(), LayerFormat::kFormat);
    blank.fill(0u);
    QCOMPARE(document.layers().at(1).image, blank);
    QVERIFY(document.isModified());
}

// A stroke on an empty layer holds the rows it painted; its undo hands the layer fresh
// storage instead of writing zeros back.
void TestBigPages::undoneStrokeGivesItsMemoryBack()
{
    if (!accountingAvailable())
        QSKIP("the system does not tell which pages are in memory");
    CanvasDocument document = transparentPage(2);
    CommandManager history;
    history.setDocument(&document);
    PaintSurface surface(document);
    surface.begin();
    const QRect rect(300, 500, 120, 50);
    writeThrough(surface, rect, premultiplied(randomImage(rect.size(), 21)));
    QVERIFY(history.execute(surface.takeCommand(QStringLiteral("Brush Stroke"))));
    surface.clear();
    QVERIFY(held(document, 1) <= rect.height() * kRow);
    const QImage painted = document.layers().at(1).image.copy();

    history.undo();
    QCOMPARE(held(document, 1), 0);
    QVERIFY(LayerFormat::knownTransparent(document.layers().at(1).image));
    history.redo();
    QVERIFY(held(document, 1) <= rect.height() * kRow);
    QCOMPARE(document.layers().at(1).image, painted);
}

// A duplicate shares its pixels until painted; the first stroke on it copies the painted rows,
// not the transparent ones.
void TestBigPages::duplicateThenPaintCopiesOnlyWhatIsPainted()
{
    if (!accountingAvailable())
        QSKIP("the system does not tell which pages are in memory");
    CanvasDocument document = transparentPage(1);
    const QRect corner(0, 0, 64, 64);
    fillRect(document.layers()[0].image, corner, qRgba(0, 0, 255, 255));
    const QImage original = document.layers().at(0).image;
    CommandManager history;
    history.setDocument(&document);
    LayerManager layers(&document);
    layers.setCommandManager(&history);
    layers.duplicateActiveLayer();
    QCOMPARE(document.layers().size(), 2);
    QCOMPARE(document.layers().at(1).image.cacheKey(), original.cacheKey());

    PaintSurface surface(document);
    surface.begin();
    const QRect rect(500, 900, 30, 20);
    writeThrough(surface, rect, premultiplied(randomImage(rect.size(), 8)));
    QVERIFY(history.execute(surface.takeCommand(QStringLiteral("Brush Stroke"))));
    surface.clear();
    QVERIFY(document.layers().at(1).image.cacheKey() != original.cacheKey());
    QVERIFY2(held(document, 1) <= (corner.height() + rect.height()) * kRow,
        qPrintable(QString::number(held(document, 1))));
    QCOMPARE(document.layers().at(0).image.copy(corner), original.copy(corner));
    QCOMPARE(document.layers().at(1).image.copy(corner), original.copy(corner));
}

void TestBigPages::mergeOfSparseLayersStaysSparse_data()
{
    QTest::addColumn<QString>("blendMode");
    QTest::addColumn<double>("opacity");
    for (const QString &mode : blendModeNames())
        QTest::newRow(qPrintable(mode)) << mode << 0.7;
    QTest::newRow("Normal, opaque") << QStringLiteral("Normal") << 1.0;
}

// Two layers painted in different corners merge into one that holds both corners' rows and
// the pixels a plain blend of the whole layers gives.
void TestBigPages::mergeOfSparseLayersStaysSparse()
{
    QFETCH(QString, blendMode);
    QFETCH(double, opacity);
    CanvasDocument document = transparentPage(2);
    const QRect lowerArea(0, 0, 50, 40);
    const QRect upperArea(kSide - 70, kSide - 33, 70, 33);
    const QImage lowerPatch = premultiplied(randomImage(lowerArea.size(), 2));
    const QImage upperPatch = premultiplied(randomImage(upperArea.size(), 4));
    QPainter(&document.layers()[0].image).drawImage(lowerArea.topLeft(), lowerPatch);
    QPainter(&document.layers()[1].image).drawImage(upperArea.topLeft(), upperPatch);
    // Where the two meet too: a strip of the upper layer over the lower corner.
    const QRect overlap(10, 20, 60, 10);
    QPainter(&document.layers()[1].image)
        .drawImage(overlap.topLeft(), premultiplied(randomImage(overlap.size(), 6)));
    document.setLayerBlendMode(1, blendMode);
    document.setLayerOpacity(1, opacity);
    QImage expected = document.layers().at(0).image.copy();
    {
        QPainter painter(&expected);
        painter.setCompositionMode(compositionModeForBlend(blendMode));
        painter.setOpacity(opacity);
        painter.drawImage(0, 0, document.layers().at(1).image);
    }

    QVERIFY(document.mergeLayerDown(1));
    QCOMPARE(document.layers().size(), 1);
    if (accountingAvailable()) {
        const qint64 rows = lowerArea.height() + upperArea.height();
        QVERIFY2(held(document, 0) <= rows * kRow, qPrintable(QString::number(held(document, 0))));
    }
    QCOMPARE(document.layers().at(0).image, expected);
}

void TestBigPages::bandedEncodingKeepsEveryPixel_data()
{
    QTest::addColumn<QSize>("size");
    QTest::addColumn<int>("bandRows");
    QTest::addColumn<int>("filter");
    QTest::addColumn<bool>("transparent");
    QTest::addColumn<bool>("flat");
    QTest::addColumn<bool>("strokes");
    const int up = int(PngCodec::RowFilter::Up);
    QTest::newRow("one pixel") << QSize(1, 1) << 1 << up << false << false << false;
    QTest::newRow("bands of three rows, ragged last")
        << QSize(37, 301) << 3 << up << false << false << false;
    QTest::newRow("one row a band, Paeth")
        << QSize(40, 9) << 1 << int(PngCodec::RowFilter::Paeth) << false << false << false;
    QTest::newRow("adaptive") << QSize(64, 70) << 16 << int(PngCodec::RowFilter::Adaptive) << false
                              << false << false;
    // Big enough for pages mapped on first touch: what a smaller layer's pages show is the
    // allocator's business (a sanitizer's allocator touches some of them).
    QTest::newRow("all transparent") << QSize(1024, 260) << 7 << up << true << false << false;
    QTest::newRow("flat white around a patch")
        << QSize(90, 210) << 8 << up << false << true << false;
    QTest::newRow("flat white around a patch, Sub")
        << QSize(90, 210) << 8 << int(PngCodec::RowFilter::Sub) << false << true << false;
    QTest::newRow("one band") << QSize(20, 20) << 100 << up << false << false << false;
    QTest::newRow("noise over two image data chunks")
        << QSize(600, 600) << 50 << up << false << false << false;
    QTest::newRow("noise, bands deflating to over a megabyte")
        << QSize(600, 1200) << 600 << up << false << false << false;
    QTest::newRow("one pixel wide, transparent")
        << QSize(1, 40000) << 997 << up << true << false << false;
    QTest::newRow("one pixel tall, transparent")
        << QSize(20000, 1) << 1 << up << true << false << false;
    QTest::newRow("strokes on a lazily zeroed page")
        << QSize(1024, 613) << 50 << up << true << false << true;
    QTest::newRow("strokes on a lazily zeroed page, one band")
        << QSize(1024, 613) << 1000 << up << true << false << true;
    QTest::newRow("strokes on a lazily zeroed page, Paeth")
        << QSize(1024, 613) << 50 << int(PngCodec::RowFilter::Paeth) << true << false << true;
    QTest::newRow("strokes on white, rows longer than a page")
        << QSize(1500, 700) << 64 << up << false << true << true;
}

// The stream joined from bands decodes, with our reader and with the toolkit's, to the pixels
// encoded, whatever the cut and the row filter.
void TestBigPages::bandedEncodingKeepsEveryPixel()
{
    QFETCH(QSize, size);
    QFETCH(int, bandRows);
    QFETCH(int, filter);
    QFETCH(bool, transparent);
    QFETCH(bool, flat);
    QFETCH(bool, strokes);
    if (!PngCodec::isAvailable())
        QSKIP("built without the fast coder");
    QImage image = transparent ? LayerFormat::allocateTransparent(size.width(), size.height())
                               : premultiplied(randomImage(size, 77));
    // Flat areas above and below a patch of noise: bands that repeat the row above them.
    if (flat) {
        const QImage noise = image.copy(0, 0, size.width(), 9);
        image.fill(Qt::white);
        QPainter painter(&image);
        painter.drawImage(0, size.height() / 2, noise);
        // A single odd row opening a band, the rest of the band flat again.
        painter.drawImage(QPoint(0, 2 * bandRows), noise, QRect(0, 0, size.width(), 1));
    }
    // Strokes of edge values (the faintest alpha, colour at alpha, full alpha) in a few rows,
    // partly transparent rows, one reaching the last pixel, one the last row.
    if (strokes) {
        fillRect(image, QRect(3, 40, 200, 30), qRgba(1, 1, 0, 1));
        fillRect(image, QRect(700, 41, 324, 3), qRgba(254, 0, 254, 254));
        fillRect(image, QRect(500, 300, 17, 250), qRgba(12, 200, 90, 255));
        fillRect(image, QRect(0, size.height() - 1, 5, 1), qRgba(0, 0, 0, 128));
    }
    image.setDotsPerMeterX(5906);
    image.setDotsPerMeterY(5906);
    const std::vector<char> unwritten = LayerFormat::unwrittenRows(image);
    PngCodec::EncodeSettings settings;
    settings.filter = PngCodec::RowFilter(filter);
    settings.wholeRowsLimit = 0;
    settings.bandBytes = qint64(bandRows) * (size.width() * 4 + 1);
    PngCodec::Scratch scratch;
    const QByteArray png = PngCodec::encode(image, settings, scratch);
    QVERIFY(!png.isEmpty());
    // Rows the system never wrote were not even read.
    QCOMPARE(LayerFormat::unwrittenRows(image), unwritten);
    const QImage ours = PngCodec::decode(png, qint64(1) << 30, scratch);
    QCOMPARE(ours, image);
    QCOMPARE(ours.dotsPerMeterX(), 5906);
    // Read back in bands as well (one row each, then a few): the same image.
    const QImage banded = PngCodec::decode(png, qint64(1) << 30, scratch, 0);
    QCOMPARE(banded, image);
    QCOMPARE(
        PngCodec::decode(png, qint64(1) << 30, scratch, 32 * 5 * (size.width() * 4 + 1)), image);
    const QImage toolkit = QImage::fromData(png, "PNG").convertToFormat(LayerFormat::kFormat);
    QCOMPARE(toolkit, image);
    // What the banded read wrote is what the memory check counts before reading.
    if (strokes && accountingAvailable())
        QCOMPARE(PngCodec::writtenBytes(png, size), LayerFormat::residentBytes(banded));

    // The same image in one piece gives the same pixels.
    settings.wholeRowsLimit = qint64(1) << 30;
    QCOMPARE(PngCodec::decode(PngCodec::encode(image, settings, scratch), qint64(1) << 30, scratch),
        image);
}

#ifdef QUELLORA_TEST_HAVE_ZLIB
// A stream of another writer may begin with the very bytes of a run of repeated rows and go on
// from there referring back into them: the reader that takes that run without inflating it
// still decodes the rest exactly.
void TestBigPages::streamReferringBackAcrossRepeatedRowsDecodes_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("repeated");
    QTest::newRow("narrow rows, window of many rows") << 300 << 55;
    QTest::newRow("narrow rows, a run the piece does not make") << 300 << 60;
    QTest::newRow("rows of a few pages") << 5000 << 4;
}

void TestBigPages::streamReferringBackAcrossRepeatedRowsDecodes()
{
    QFETCH(int, width);
    QFETCH(int, repeated);
    if (!PngCodec::isAvailable())
        QSKIP("built without the fast coder");
    const int height = repeated + 40;
    const int stride = width * 4 + 1;
    QByteArray rows(qsizetype(stride) * height, '\0');
    for (int y = 0; y < height; ++y)
        rows[qsizetype(y) * stride] = 2; // Up: each row repeats the one above it
    // Below the repeated rows, rows of colour that the deflater finds again and again.
    for (int y = repeated; y < height; ++y) {
        for (int x = 0; x < 40; ++x)
            rows[qsizetype(y) * stride + 1 + qsizetype((y * 7 + x) % width) * 4 + 3]
                = char(y == repeated ? 200 : 0);
    }
    z_stream z = {};
    QCOMPARE(deflateInit(&z, PngCodec::projectSettings().level), Z_OK);
    QByteArray deflated(int(compressBound(uLong(rows.size()))) + 64, '\0');
    z.next_out = reinterpret_cast<Bytef *>(deflated.data());
    z.avail_out = uInt(deflated.size());
    z.next_in = reinterpret_cast<Bytef *>(rows.data());
    z.avail_in = uInt(qsizetype(stride) * repeated);
    QCOMPARE(deflate(&z, Z_SYNC_FLUSH), Z_OK);
    z.avail_in = uInt(rows.size() - qsizetype(stride) * repeated);
    QCOMPARE(deflate(&z, Z_FINISH), Z_STREAM_END);
    deflated.resize(qsizetype(z.total_out));
    deflateEnd(&z);

    QByteArray png("\x89PNG\r\n\x1a\n", 8);
    const auto chunk = [&png](const char *type, const QByteArray &data) {
        QByteArray length(4, '\0');
        qToBigEndian(quint32(data.size()), length.data());
        const QByteArray body = QByteArray(type) + data;
        QByteArray crc(4, '\0');
        qToBigEndian(
            quint32(crc32(0, reinterpret_cast<const Bytef *>(body.constData()), uInt(body.size()))),
            crc.data());
        png += length + body + crc;
    };
    QByteArray header(13, '\0');
    qToBigEndian(quint32(width), header.data());
    qToBigEndian(quint32(height), header.data() + 4);
    header[8] = 8;
    header[9] = 6;
    chunk("IHDR", header);
    chunk("IDAT", deflated.left(deflated.size() / 3));
    chunk("IDAT", deflated.mid(deflated.size() / 3));
    chunk("IEND", QByteArray());

    const QImage expected = QImage::fromData(png, "PNG").convertToFormat(LayerFormat::kFormat);
    QVERIFY(!expected.isNull());
    PngCodec::Scratch scratch;
    QCOMPARE(PngCodec::decode(png, qint64(1) << 30, scratch), expected);
    QCOMPARE(PngCodec::decode(png, qint64(1) << 30, scratch, 0), expected);
    QCOMPARE(PngCodec::decode(png, qint64(1) << 30, scratch, qint64(stride) * 32 * 7), expected);
}
#endif

void TestBigPages::openNeedsWhatTheLayersHold_data()
{
    QTest::addColumn<bool>("dense");
    QTest::addColumn<qint64>("spare"); // bytes the machine has beyond what the page needs
    QTest::newRow("strokes, machine holds them") << false << (qint64(1) << 20);
    QTest::newRow("strokes, machine a page short") << false << qint64(-4096);
    QTest::newRow("painted full, machine holds it") << true << (qint64(1) << 20);
    QTest::newRow("painted full, machine a page short") << true << qint64(-4096);
}

// A page is refused on open exactly when the layers it would hold, plus the decoding buffers,
// do not fit the machine, and the message names that need: a page of strokes on layers that
// would not fit painted full still opens.
void TestBigPages::openNeedsWhatTheLayersHold()
{
    QFETCH(bool, dense);
    QFETCH(qint64, spare);
    if (!accountingAvailable() || !PngCodec::isAvailable())
        QSKIP("the system does not tell which pages are in memory");
    const QSize canvas(2048, 2048);
    const int layerCount = 6;
    NewDocumentSettings settings;
    settings.size = canvas;
    settings.transparentBackground = true;
    settings.defaultLayers = layerCount;
    CanvasDocument saved;
    saved.reset(settings);
    for (int i = 0; i < layerCount; ++i) {
        const QRect area = dense ? QRect(QPoint(0, 0), canvas) : QRect(100, 300 * i, 900, 70);
        fillRect(saved.layers()[i].image, area, qRgba(20 * i, 90, 200, 255));
    }
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("page.qlr"));
    QVERIFY(ProjectSerializer::save(saved, path));

    // What the opened layers hold, by the document's own accounting.
    CanvasDocument probe;
    QVERIFY(ProjectSerializer::load(probe, path));
    qint64 held = 0;
    for (const Layer &layer : probe.layers())
        held += LayerFormat::residentBytes(layer.image);
    const qint64 layerBytes = qint64(canvas.width()) * canvas.height() * 4;
    QCOMPARE(held == layerCount * layerBytes, dense);
    const qint64 threads = std::clamp(QThread::idealThreadCount(), 1, layerCount);
    const qint64 need = held + threads * PngCodec::decodeBufferBytes(canvas);

    MemoryProbe::Facts facts;
    facts.available = need + spare;
    facts.physical = facts.available + (qint64(8) << 30);
    const SimulatedMachine machine(facts);
    CanvasDocument opened;
    QString error;
    QCOMPARE(ProjectSerializer::load(opened, path, &error), spare > 0);
    if (spare > 0) {
        QCOMPARE(opened.layers().size(), layerCount);
        QCOMPARE(opened.layers().at(layerCount - 1).image, saved.layers().at(layerCount - 1).image);
    } else {
        QCOMPARE(error,
            QStringLiteral("Not enough memory to load the project: its %1 layers need %2 GiB.")
                .arg(layerCount)
                .arg(MemoryProbe::gibText(need)));
        QVERIFY(!opened.isValid());
    }
}

void TestBigPages::exportKeepsNoSecondComposite_data()
{
    QTest::addColumn<bool>("includeBackground");
    QTest::addColumn<bool>("mergeLayers");

    QTest::newRow("merged, without background") << false << true;
    QTest::newRow("merged, with background") << true << true;
    QTest::newRow("active layer") << false << false;
}

// The view keeps the composite with the background; an export of any kind leaves the
// document holding just that, and writes what a document that never composited writes.
void TestBigPages::exportKeepsNoSecondComposite()
{
    QFETCH(bool, includeBackground);
    QFETCH(bool, mergeLayers);

    CanvasDocument document = paintedPage();
    document.layers()[1].opacity = 0.7;
    QVERIFY(!document.compositedImage(true).isNull());
    const qint64 viewComposite = document.compositeBytes();
    QVERIFY(viewComposite >= qint64(document.size().width()) * document.size().height() * 4);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    ExportOptions options;
    options.includeBackground = includeBackground;
    options.mergeLayers = mergeLayers;
    QString error;
    for (const QString &name : { QStringLiteral("first.png"), QStringLiteral("second.png") }) {
        options.path = dir.filePath(name);
        QVERIFY2(ExportManager::exportDocument(document, options, &error), qPrintable(error));
        QCOMPARE(document.compositeBytes(), viewComposite);
    }

    CanvasDocument fresh = paintedPage();
    fresh.layers()[1].opacity = 0.7;
    options.path = dir.filePath(QStringLiteral("fresh.png"));
    QVERIFY2(ExportManager::exportDocument(fresh, options, &error), qPrintable(error));
    const QImage expected(options.path);
    QVERIFY(!expected.isNull());
    QCOMPARE(QImage(dir.filePath(QStringLiteral("first.png"))), expected);
    QCOMPARE(QImage(dir.filePath(QStringLiteral("second.png"))), expected);
}

QTEST_MAIN(TestBigPages)
#include "tst_bigpages.moc"
