/*
 * Builds small documents in memory, combines their layers and compares pixels or whole images with
 * results obtained another way: from double-precision formulas, from a plain QPainter run, or from
 * the composite taken before a merge. Further tests cover the cached composite and the files an
 * export writes or leaves alone. Two tests that change stored fields through layers() call
 * invalidateCompositeCache() before reading the picture, while a fill through activeImage() or a
 * change of visibility is followed by a read without that call.
 */
#include "TestSupport.h"
#include "document/BlendRows.h"
#include "document/CanvasDocument.h"

#include <QImageReader>
#include <QPainter>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>

namespace {

// Blend formulas written out here, independent of the painter: the separable W3C
// blend functions on unpremultiplied channels in [0, 1].
double multiply(double b, double s)
{
    return b * s;
}
double screen(double b, double s)
{
    return b + s - b * s;
}
// The backdrop picks the branch, so swapping the arguments changes the result. Backdrop 200 and
// source 50 give b = 0.784, hence screen(0.196, 0.569) = 0.653, which is channel value 167.
double overlay(double b, double s)
{
    return b <= 0.5 ? multiply(s, 2 * b) : screen(s, 2 * b - 1);
}

// Source with alpha `as` blended over an opaque backdrop: the result stays opaque and
// each channel is backdrop*(1 - as) + as*B(backdrop, source).
int expectedChannel(const QString &mode, int backdrop, int source, double as)
{
    const double b = backdrop / 255.0;
    const double s = source / 255.0;
    // Starting from the plain source makes Normal, and a name not listed below, come out as
    // ordinary alpha blending.
    double blended = s;
    if (mode == "Multiply")
        blended = multiply(b, s);
    else if (mode == "Screen")
        blended = screen(b, s);
    else if (mode == "Overlay")
        blended = overlay(b, s);
    // Rounds once, at the very end. Backdrop 200 and source 50 in Multiply give 39.2, so 39 at
    // full opacity; at opacity 0.5 the sum is 100 + 19.6 = 119.6, so 120.
    return int(std::lround((b * (1 - as) + as * blended) * 255.0));
}

// Relies on reset() leaving two layers, with `bottom` in layer 0. Layer 1 is filled directly,
// which is fine here because no composite has been requested from this document yet.
CanvasDocument twoLayerDocument(
    const QColor &bottom, const QColor &top, const QString &mode, double opacity)
{
    CanvasDocument doc;
    doc.reset(QSize(2, 2), bottom);
    doc.layers()[1].image.fill(top);
    doc.setLayerBlendMode(1, mode);
    doc.setLayerOpacity(1, opacity);
    return doc;
}

// The tolerance covers the colour channels only; alpha has to be exactly 255, so a result that is
// slightly see-through fails even when its colours fit.
bool channelsClose(QRgb actual, int r, int g, int b, int tolerance = 1)
{
    return std::abs(qRed(actual) - r) <= tolerance && std::abs(qGreen(actual) - g) <= tolerance
        && std::abs(qBlue(actual) - b) <= tolerance && qAlpha(actual) == 255;
}

} // namespace

// Qt Test runs the private slots in the order declared. A slot ending in _data fills a table, and
// the slot of the same name then runs once per row, reading its row with QFETCH.
class TestCompositing final : public QObject
{
    Q_OBJECT

private slots:
    void blendModesMatchFormulas_data();
    void blendModesMatchFormulas();
    void rowBlendsGiveThePaintersPixels_data();
    void rowBlendsGiveThePaintersPixels();
    void unknownBlendNamesCompositeAsNormal_data();
    void unknownBlendNamesCompositeAsNormal();
    void hiddenBackgroundLeavesTransparency();
    void backgroundRule_data();
    void backgroundRule();
    void storedOpacityOutsideRangeIsClamped();
    void cacheIsReusedUntilInvalidated();
    void mergeDownMatchesComposite();
    void mergeDownRefusalsAndHiddenLayer();
    void exportFlattensJpegAndKeepsPngAlpha();
    void failedExportKeepsExistingFile();
};

void TestCompositing::blendModesMatchFormulas_data()
{
    QTest::addColumn<QString>("mode");
    QTest::addColumn<QColor>("backdrop");
    QTest::addColumn<QColor>("source");
    QTest::addColumn<double>("opacity");

    // The channels straddle the middle, so Overlay takes both branches: backdrop 200 uses screen,
    // while 100 and 30 use multiply. The swapped rows use 50, 180 and 240 as backdrops instead.
    const QColor b(200, 100, 30);
    const QColor s(50, 180, 240);
    for (const char *mode : { "Normal", "Multiply", "Screen", "Overlay" }) {
        QTest::addRow("%s opaque", mode) << QString(mode) << b << s << 1.0;
        QTest::addRow("%s half", mode) << QString(mode) << b << s << 0.5;
        QTest::addRow("%s swapped", mode) << QString(mode) << s << b << 1.0;
    }
}

void TestCompositing::blendModesMatchFormulas()
{
    QFETCH(QString, mode);
    QFETCH(QColor, backdrop);
    QFETCH(QColor, source);
    QFETCH(double, opacity);

    const CanvasDocument doc = twoLayerDocument(backdrop, source, mode, opacity);
    const QRgb pixel = doc.compositedImage(true).pixel(1, 1);
    const int r = expectedChannel(mode, backdrop.red(), source.red(), opacity);
    const int g = expectedChannel(mode, backdrop.green(), source.green(), opacity);
    const int bl = expectedChannel(mode, backdrop.blue(), source.blue(), opacity);
    // Allows 2 steps per channel, because the composite is worked out in 8-bit values while the
    // expectation is rounded only once from doubles.
    QVERIFY2(channelsClose(pixel, r, g, bl, 2),
        qPrintable(QStringLiteral("got %1,%2,%3 want %4,%5,%6")
                       .arg(qRed(pixel))
                       .arg(qGreen(pixel))
                       .arg(qBlue(pixel))
                       .arg(r)
                       .arg(g)
                       .arg(bl)));
}

// Gives nine rows per mode: seven opacities with ordinary pixels and two with raw ones. The mode
// is stored as an int and cast back in the test.
void TestCompositing::rowBlendsGiveThePaintersPixels_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<double>("opacity");
    QTest::addColumn<bool>("premultipliedOnly");

    const std::pair<const char *, QPainter::CompositionMode> modes[] = {
        { "Multiply", QPainter::CompositionMode_Multiply },
        { "Screen", QPainter::CompositionMode_Screen },
        { "Overlay", QPainter::CompositionMode_Overlay },
    };
    // Opacities whose coverage the painter truncates (0.3, 0.999, 0.01) beside exact ones.
    for (const auto &[name, mode] : modes) {
        for (const double opacity : { 1.0, 0.999, 0.77, 0.5, 0.3, 0.01, 0.0 })
            QTest::addRow("%s %.3f", name, opacity) << int(mode) << opacity << true;
        // Pixels whose colour exceeds their alpha must come out as the painter leaves them too.
        QTest::addRow("%s 0.300 raw", name) << int(mode) << 0.3 << false;
        QTest::addRow("%s 1.000 raw", name) << int(mode) << 1.0 << false;
    }
}

// Blends the same two images twice, once through QPainter and once row by row through BlendRows,
// then demands identical results. Fixed seeds make a failing row repeatable.
void TestCompositing::rowBlendsGiveThePaintersPixels()
{
    QFETCH(int, mode);
    QFETCH(double, opacity);
    QFETCH(bool, premultipliedOnly);

    const auto composition = QPainter::CompositionMode(mode);
    QVERIFY(BlendRows::handles(composition));
    // A width of 257 is one more than 256, so code that handles pixels in groups of two, four or
    // eight is left with a single pixel at the end of the row.
    const QSize size(257, 64);
    QImage backdrop = randomImage(size, 41);
    QImage source = randomImage(size, 42);
    if (!premultipliedOnly) {
        // One generator fills both images in turn, so they hold different values. Writing whole
        // random words ignores the premultiplied rule that no colour channel may exceed alpha.
        QRandomGenerator random(43);
        for (QImage *image : { &backdrop, &source }) {
            for (int y = 0; y < size.height(); ++y) {
                auto *row = reinterpret_cast<quint32 *>(image->scanLine(y));
                for (int x = 0; x < size.width(); ++x)
                    row[x] = random.generate();
            }
        }
    }
    QImage expected = backdrop.copy();
    {
        // The inner block ends the painter before `expected` is read. `expected` is a copy, so
        // `backdrop` stays untouched for the second run.
        QPainter painter(&expected);
        painter.setCompositionMode(composition);
        painter.setOpacity(opacity);
        painter.drawImage(0, 0, source);
    }
    QImage blended = backdrop.copy();
    const int constAlpha = BlendRows::constAlphaFor(opacity);
    for (int y = 0; y < size.height(); ++y)
        BlendRows::blendRow(composition, reinterpret_cast<quint32 *>(blended.scanLine(y)),
            reinterpret_cast<const quint32 *>(source.constScanLine(y)), size.width(), constAlpha);
    // No tolerance here, unlike the formula test: a difference of one step in one pixel fails.
    QCOMPARE(blended, expected);
}

void TestCompositing::unknownBlendNamesCompositeAsNormal_data()
{
    QTest::addColumn<QString>("mode");
    QTest::newRow("lower case") << "multiply";
    QTest::newRow("other mode") << "Darken";
    QTest::newRow("empty") << "";
}

// Names are matched with exact case, so "multiply" must give the source's 50 in red and not the 39
// that Multiply would give. The unknown name also has to stay in the layer as it was set.
void TestCompositing::unknownBlendNamesCompositeAsNormal()
{
    QFETCH(QString, mode);
    const CanvasDocument doc
        = twoLayerDocument(QColor(200, 100, 30), QColor(50, 180, 240), mode, 1.0);
    QCOMPARE(doc.compositedImage().pixel(0, 0), qRgb(50, 180, 240));
    QCOMPARE(doc.layers().at(1).blendMode, mode);
}

// With layer 0 hidden, the untouched layer above it contributes nothing, so the result keeps the
// document's size but is fully transparent instead of white.
void TestCompositing::hiddenBackgroundLeavesTransparency()
{
    CanvasDocument doc;
    doc.reset(QSize(2, 2), Qt::white);
    doc.setLayerVisible(0, false);
    const QImage composite = doc.compositedImage(true);
    QCOMPARE(composite.size(), QSize(2, 2));
    QCOMPARE(composite.format(), QImage::Format_ARGB32_Premultiplied);
    QCOMPARE(composite.pixel(1, 1), qRgba(0, 0, 0, 0));
}

// Passing false to compositedImage() drops the bottom layer only if the document is opaque and
// that layer is called "Background" in upper or lower case. Otherwise the layer counts as ordinary
// artwork and stays.
void TestCompositing::backgroundRule_data()
{
    QTest::addColumn<bool>("transparentBackground");
    QTest::addColumn<QString>("bottomName");
    QTest::addColumn<bool>("includedWithoutBackground");

    QTest::newRow("opaque document, Background") << false << "Background" << false;
    QTest::newRow("opaque document, lower case") << false << "background" << false;
    QTest::newRow("opaque document, other name") << false << "Paper" << true;
    QTest::newRow("transparent document") << true << "Background" << true;
}

void TestCompositing::backgroundRule()
{
    QFETCH(bool, transparentBackground);
    QFETCH(QString, bottomName);
    QFETCH(bool, includedWithoutBackground);

    NewDocumentSettings settings;
    settings.size = QSize(2, 2);
    settings.transparentBackground = transparentBackground;
    CanvasDocument doc;
    doc.reset(settings);
    doc.layers()[0].image.fill(QColor(0, 128, 0));
    doc.layers()[0].name = bottomName;
    doc.invalidateCompositeCache();

    QCOMPARE(doc.compositedImage(true).pixel(0, 0), qRgb(0, 128, 0));
    const QRgb without = doc.compositedImage(false).pixel(0, 0);
    QCOMPARE(without, includedWithoutBackground ? qRgb(0, 128, 0) : qRgba(0, 0, 0, 0));
}

// Writes the field directly to get values outside 0 to 1 into the layer. 3.0 must act as 1 and
// show black, -1.0 must act as 0 and show white. The closing 0.5 gives 127.5, hence 128 with a
// tolerance of 1.
void TestCompositing::storedOpacityOutsideRangeIsClamped()
{
    CanvasDocument doc = twoLayerDocument(Qt::white, Qt::black, "Normal", 1.0);
    doc.layers()[1].opacity = 3.0;
    doc.invalidateCompositeCache();
    QCOMPARE(doc.compositedImage().pixel(0, 0), qRgb(0, 0, 0));
    doc.layers()[1].opacity = -1.0;
    doc.invalidateCompositeCache();
    QCOMPARE(doc.compositedImage().pixel(0, 0), qRgb(255, 255, 255));
    doc.setLayerOpacity(1, 0.5);
    QVERIFY(channelsClose(doc.compositedImage().pixel(0, 0), 128, 128, 128));
}

// Equal cacheKey() values mean that the very same image was handed out again. Locks and the active
// layer don't affect the picture, so changing them must not cost a new composite.
void TestCompositing::cacheIsReusedUntilInvalidated()
{
    CanvasDocument doc = twoLayerDocument(Qt::white, Qt::red, "Normal", 1.0);
    const qint64 first = doc.compositedImage(true).cacheKey();
    QCOMPARE(doc.compositedImage(true).cacheKey(), first);
    doc.setLayerLocked(1, true);
    doc.setLayerAlphaLock(1, true);
    doc.setActiveLayerIndex(0);
    QCOMPARE(doc.compositedImage(true).cacheKey(), first);

    // Index 0 was made active above, so this paints the bottom layer. Asking for the writable
    // image is enough to drop the cache, even though the visible result stays red.
    doc.activeImage()->fill(Qt::blue);
    // The top layer still covers everything, but the cache had to be rebuilt.
    QVERIFY(doc.compositedImage(true).cacheKey() != first);
    doc.setLayerVisible(1, false);
    QCOMPARE(doc.compositedImage(true).pixel(0, 0), qRgb(0, 0, 255));
}

// Red times blue is black in Multiply, so the merged layer can't be mistaken for either original.
// The lower layer survives with its own name and id and takes over the combined pixels; the second
// document repeats this at partial opacity.
void TestCompositing::mergeDownMatchesComposite()
{
    CanvasDocument doc = twoLayerDocument(QColor(255, 0, 0), QColor(0, 0, 255), "Multiply", 1.0);
    const QImage before = doc.compositedImage(true);
    QCOMPARE(before.pixel(0, 0), qRgb(0, 0, 0));
    const QString lowerId = doc.layers().at(0).id;
    QVERIFY(doc.mergeLayerDown(1));
    QCOMPARE(doc.layers().size(), 1);
    QCOMPARE(doc.layers().at(0).image, before);
    QCOMPARE(doc.layers().at(0).name, QString("Background"));
    QCOMPARE(doc.layers().at(0).id, lowerId);
    QCOMPARE(doc.activeLayerIndex(), 0);
    QVERIFY(doc.isModified());

    CanvasDocument screenDoc
        = twoLayerDocument(QColor(60, 90, 120), QColor(100, 30, 200), "Screen", 0.7);
    const QImage screenBefore = screenDoc.compositedImage(true);
    QVERIFY(screenDoc.mergeLayerDown(1));
    QCOMPARE(screenDoc.layers().at(0).image.pixel(1, 0), screenBefore.pixel(1, 0));
}

// Index 0 has nothing beneath it and index 2 is past the end. Clearing the modified flag first
// shows that the refused calls leave it alone. A hidden upper layer is removed by the merge
// without adding its pixels.
void TestCompositing::mergeDownRefusalsAndHiddenLayer()
{
    CanvasDocument doc = twoLayerDocument(QColor(255, 0, 0), QColor(0, 0, 255), "Normal", 1.0);
    doc.setModified(false);
    QVERIFY(!doc.mergeLayerDown(0));
    QVERIFY(!doc.mergeLayerDown(2));
    QVERIFY(!doc.isModified());

    doc.setLayerVisible(1, false);
    QVERIFY(doc.mergeLayerDown(1));
    QCOMPARE(doc.layers().size(), 1);
    QCOMPARE(doc.layers().at(0).image.pixel(0, 0), qRgb(255, 0, 0));
}

// JPEG has no alpha, so the given colour fills the transparent parts; PNG keeps its alpha although
// white is passed. The upper-case suffix must still select JPEG.
void TestCompositing::exportFlattensJpegAndKeepsPngAlpha()
{
    QTemporaryDir dir;
    CanvasDocument doc;
    doc.reset(QSize(16, 16), Qt::transparent);
    doc.layers()[1].image.fill(QColor(0, 0, 0, 0));
    doc.layers()[1].image.setPixelColor(0, 0, QColor(0, 0, 255));

    const QString jpeg = dir.filePath("flat.JPEG");
    QVERIFY(doc.exportCompositedImage(jpeg, QColor(255, 0, 0)));
    QImageReader reader(jpeg);
    QCOMPARE(reader.format(), QByteArray("jpeg"));
    const QImage flat = reader.read();
    // JPEG is lossy, so the check uses wide limits and the corner farthest from the blue pixel.
    QVERIFY(flat.pixelColor(15, 15).red() > 240 && flat.pixelColor(15, 15).green() < 20);

    const QString png = dir.filePath("flat.png");
    QVERIFY(doc.exportCompositedImage(png, Qt::white));
    const QImage kept(png);
    QCOMPARE(qAlpha(kept.pixel(15, 15)), 0);
    QCOMPARE(kept.pixelColor(0, 0), QColor(0, 0, 255));

    // A document that was never reset and a file type that can't be written both return false, and
    // neither may leave a file behind.
    QVERIFY(!CanvasDocument().exportCompositedImage(dir.filePath("none.png")));
    QVERIFY(!QFile::exists(dir.filePath("none.png")));
    QVERIFY(!doc.exportCompositedImage(dir.filePath("unknown.xyz")));
    QVERIFY(!QFile::exists(dir.filePath("unknown.xyz")));
}

// A failed export must leave the earlier file byte for byte as it was, and no partial or temporary
// file beside it.
void TestCompositing::failedExportKeepsExistingFile()
{
    QTemporaryDir dir;
    CanvasDocument doc;
    doc.reset(QSize(8, 8), Qt::white);
    const QString path = dir.filePath("keep.png");
    QVERIFY(doc.exportCompositedImage(path));
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray original = file.readAll();
    file.close();

    // A disk that fills up while the new, much larger picture is written.
    QImage noise(512, 512, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < noise.height(); ++y)
        for (int x = 0; x < noise.width(); ++x)
            noise.setPixel(x, y, qRgb((x * 7919 + y * 104729) % 251, (x * y) % 253, (x ^ y) & 255));
    CanvasDocument big;
    big.reset(noise.size(), Qt::white);
    big.activeImage()->fill(Qt::transparent);
    QVERIFY(big.addImageLayer(noise, "noise"));
    {
        // Allows only 64 bytes more than the old file, far too little for 512 x 512 pixels of
        // noise. The limit ends with this block, before the file is read back.
        FileSizeLimit full(quint64(original.size()) + 64);
        if (!full.isActive())
            QSKIP("cannot limit file sizes here");
        QVERIFY(!big.exportCompositedImage(path));
    }
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), original);
    file.close();
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList { "keep.png" });

    QVERIFY(!doc.exportCompositedImage(dir.filePath("missing/folder/out.png")));
}

QTEST_MAIN(TestCompositing)
#include "tst_compositing.moc"
