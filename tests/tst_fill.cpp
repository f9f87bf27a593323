/*
 * Checks the fill engine on images of a few pixels, small enough to work out each expected value
 * by hand. A fill has two stages: the pixels that match the seed are collected as a region, then
 * the region is overwritten and the soft pixels beside it get the fill colour painted underneath.
 * The tests take the colour arithmetic, the matching and the region fill separately, and
 * floodFill() for the whole path. Regions list pixels as y * width + x, so the expected numbers
 * depend on each image's width.
 */
#include "engines/FillEngine.h"

#include <QTest>

#include <limits>

namespace {

// A new QImage holds undefined pixels until it is filled. Tests that go on to write raw values
// with setPixel() ask for ARGB32, where colour is not multiplied by alpha.
QImage filledImage(int width, int height, const QColor &color,
    QImage::Format format = QImage::Format_ARGB32_Premultiplied)
{
    QImage image(width, height, format);
    image.fill(color);
    return image;
}

} // namespace

class TestFill final : public QObject
{
    Q_OBJECT

private slots:
    void toleranceIsPerChannel_data();
    void toleranceIsPerChannel();
    void destinationOverComposites_data();
    void destinationOverComposites();
    void nonContiguousMatchUsesTolerance();
    void contiguousMatchIsFourConnected();
    void contiguousMatchIsBreadthFirst();
    void fillReplacesRegionPixels();
    void fillOpacityScalesAlpha_data();
    void fillOpacityScalesAlpha();
    void fringeIsUnderpainted();
    void underpaintStopsAfterTwoPixels();
    void underpaintReachesDiagonalNeighbours();
    void unchangedFillKeepsImageAndFormat();
    void fillRejectsBadInput_data();
    void fillRejectsBadInput();
    void outOfRangeRegionIndicesAreSkipped();
};

void TestFill::toleranceIsPerChannel_data()
{
    // QRgb is a plain unsigned int, so uint serves as the column type for colours.
    QTest::addColumn<uint>("a");
    QTest::addColumn<uint>("b");
    QTest::addColumn<int>("tolerance");
    QTest::addColumn<bool>("within");
    QTest::newRow("identical at zero") << qRgba(1, 2, 3, 4) << qRgba(1, 2, 3, 4) << 0 << true;
    QTest::newRow("one step at zero") << qRgba(1, 2, 3, 4) << qRgba(1, 2, 4, 4) << 0 << false;
    // The limit is inclusive and holds for each channel by itself: all four differ by exactly 10,
    // which would fail if the differences were added up to 40.
    QTest::newRow("each channel at the limit")
        << qRgba(100, 100, 100, 100) << qRgba(110, 90, 110, 90) << 10 << true;
    // The colours are equal and alpha alone differs, by 11, one more than allowed.
    QTest::newRow("alpha counts") << qRgba(0, 0, 0, 0) << qRgba(0, 0, 0, 11) << 10 << false;
    QTest::newRow("255 matches all")
        << qRgba(0, 0, 0, 0) << qRgba(255, 255, 255, 255) << 255 << true;
    QTest::newRow("above 255 as 255")
        << qRgba(0, 0, 0, 0) << qRgba(255, 255, 255, 255) << 999 << true;
    QTest::newRow("negative as zero") << qRgba(5, 5, 5, 5) << qRgba(5, 5, 6, 5) << -20 << false;
}

void TestFill::toleranceIsPerChannel()
{
    QFETCH(uint, a);
    QFETCH(uint, b);
    QFETCH(int, tolerance);
    QFETCH(bool, within);
    QCOMPARE(FillEngine::withinTolerance(a, b, tolerance), within);
    // Swapping the colours must not matter, so a difference counts the same upwards and downwards.
    QCOMPARE(FillEngine::withinTolerance(b, a, tolerance), within);
}

void TestFill::destinationOverComposites_data()
{
    QTest::addColumn<uint>("top");
    QTest::addColumn<uint>("bottom");
    QTest::addColumn<uint>("result");
    // The top covers 64 of 255, which leaves 255 - 64 = 191 of the opaque red; the black adds
    // nothing.
    QTest::newRow("black fringe over red")
        << qRgba(0, 0, 0, 64) << qRgba(255, 0, 0, 255) << qRgba(191, 0, 0, 255);
    QTest::newRow("opaque top wins")
        << qRgba(10, 20, 30, 255) << qRgba(255, 0, 0, 255) << qRgba(10, 20, 30, 255);
    QTest::newRow("transparent top")
        << qRgba(9, 9, 9, 0) << qRgba(40, 50, 60, 200) << qRgba(40, 50, 60, 200);
    QTest::newRow("over nothing") << qRgba(40, 50, 60, 200) << qRgba(0, 0, 0, 0)
                                  << qRgba(40, 50, 60, 200);
    // With no alpha on either side there is nothing to divide the colour by, so the result is
    // plain zero and the hidden colours are dropped.
    QTest::newRow("both transparent") << qRgba(255, 255, 255, 0) << qRgba(255, 0, 0, 0) << 0u;
    // Alpha is 128 + 128 * 127 / 255, about 192. White contributes 255 * 128 of that, and divided
    // by the unrounded alpha of 191.75 this gives 170.
    QTest::newRow("two halves") << qRgba(255, 255, 255, 128) << qRgba(0, 0, 0, 128)
                                << qRgba(170, 170, 170, 192);
}

void TestFill::destinationOverComposites()
{
    QFETCH(uint, top);
    QFETCH(uint, bottom);
    QFETCH(uint, result);
    QCOMPARE(FillEngine::destinationOver(top, bottom), QRgb(result));
}

void TestFill::nonContiguousMatchUsesTolerance()
{
    QImage image(3, 1, QImage::Format_ARGB32);
    image.setPixel(0, 0, qRgb(100, 100, 100));
    // Differs from the seed by 8, 6 and 5, all within 10, while the next pixel is 20 away in red
    // alone.
    image.setPixel(1, 0, qRgb(108, 94, 105));
    image.setPixel(2, 0, qRgb(120, 100, 100));
    FillSettings settings;
    settings.tolerance = 10;
    settings.contiguous = false;
    const FillRegion region = FillEngine::matchedRegion(image, QPoint(0, 0), settings);
    QCOMPARE(region.pixels, QList<int>({ 0, 1 }));
    QCOMPARE(region.bounds, QRect(0, 0, 2, 1));
}

void TestFill::contiguousMatchIsFourConnected()
{
    // Two white areas that touch only at a corner, and a third cut off by a grey wall.
    QImage image = filledImage(5, 3, QColor(128, 128, 128), QImage::Format_ARGB32);
    // In an image five wide, the white pixels set here have the indices 0, 6, 4 and 9, in this
    // order.
    image.setPixel(0, 0, qRgb(255, 255, 255));
    image.setPixel(1, 1, qRgb(255, 255, 255));
    image.setPixel(4, 0, qRgb(255, 255, 255));
    image.setPixel(4, 1, qRgb(255, 255, 255));
    FillSettings settings;
    settings.tolerance = 0;
    // Pixel 6 touches pixel 0 at a corner only, so it stays out of the region.
    QCOMPARE(FillEngine::matchedRegion(image, QPoint(0, 0), settings).pixels, QList<int>({ 0 }));
    QCOMPARE(FillEngine::matchedRegion(image, QPoint(4, 0), settings).pixels, QList<int>({ 4, 9 }));
    // Without the contiguous rule the grey wall no longer matters. The pixels come in ascending
    // order, not starting from the seed at index 9.
    settings.contiguous = false;
    const FillRegion all = FillEngine::matchedRegion(image, QPoint(4, 1), settings);
    QCOMPARE(all.pixels, QList<int>({ 0, 4, 6, 9 }));
    QCOMPARE(all.bounds, QRect(0, 0, 5, 2));
}

void TestFill::contiguousMatchIsBreadthFirst()
{
    const QImage image = filledImage(3, 3, Qt::white, QImage::Format_ARGB32);
    // The order is checked, not just the set. Seed 4 adds 5, 3, 7 and 1; then 5 adds 8 below and 2
    // above, and 3 adds 6 and 0. A depth-first search would find the same nine pixels and still
    // fail here.
    const FillRegion region = FillEngine::matchedRegion(image, QPoint(1, 1), FillSettings());
    // Neighbours are taken right, left, below, above.
    QCOMPARE(region.pixels, QList<int>({ 4, 5, 3, 7, 1, 8, 2, 6, 0 }));
    QCOMPARE(region.bounds, QRect(0, 0, 3, 3));
}

void TestFill::fillReplacesRegionPixels()
{
    QImage image = filledImage(4, 4, Qt::transparent);
    // One opaque pixel stays outside the region, which leaves 16 - 1 = 15 to change. The dirty
    // rectangle still covers the whole image, because it is the box around the changed pixels.
    image.setPixelColor(3, 3, QColor(0, 255, 0));
    FillSettings settings;
    settings.opacity = 0.5;
    const FillResult result
        = FillEngine::floodFill(image, QPoint(0, 0), QColor(255, 0, 0), settings);
    QCOMPARE(result.changedPixels, 15);
    QCOMPARE(result.dirtyRect, QRect(0, 0, 4, 4));
    QCOMPARE(image.format(), QImage::Format_ARGB32_Premultiplied);
    // Half of 255 is 127.5 and is rounded up to 128.
    QCOMPARE(image.pixelColor(0, 0), QColor(255, 0, 0, 128));
    QCOMPARE(image.pixelColor(3, 3), QColor(0, 255, 0));

    // A region fill replaces what is there rather than blending onto it.
    const FillResult again
        = FillEngine::floodFill(image, QPoint(0, 0), QColor(0, 0, 255), settings);
    QCOMPARE(again.changedPixels, 15);
    QCOMPARE(image.pixelColor(1, 1), QColor(0, 0, 255, 128));
}

void TestFill::fillOpacityScalesAlpha_data()
{
    QTest::addColumn<double>("opacity");
    QTest::addColumn<int>("alpha");
    QTest::newRow("full") << 1.0 << 255;
    QTest::newRow("half") << 0.5 << 128;
    QTest::newRow("above one as full") << 2.0 << 255;
    // A fill with no opacity still replaces the region, so the opaque blue pixels end up clear
    // rather than untouched.
    QTest::newRow("negative as none") << -1.0 << 0;
    // NaN compares false with every number, so an ordinary clamp to a range can let it through; it
    // has to end up as zero.
    QTest::newRow("NaN as none") << std::numeric_limits<double>::quiet_NaN() << 0;
}

void TestFill::fillOpacityScalesAlpha()
{
    QFETCH(double, opacity);
    QFETCH(int, alpha);
    QImage image = filledImage(2, 2, QColor(0, 0, 255));
    FillSettings settings;
    settings.opacity = opacity;
    FillEngine::floodFill(image, QPoint(0, 0), QColor(255, 0, 0), settings);
    QCOMPARE(qAlpha(image.pixel(1, 1)), alpha);
    // At zero alpha a premultiplied pixel keeps no colour, so there is nothing further to compare.
    if (alpha > 0)
        QCOMPARE(image.pixelColor(1, 1), QColor(255, 0, 0, alpha));
}

void TestFill::fringeIsUnderpainted()
{
    QImage image = filledImage(6, 3, Qt::transparent, QImage::Format_ARGB32);
    // The middle row rises from soft to opaque black, like the edge of a drawn line.
    image.setPixel(2, 1, qRgba(0, 0, 0, 64));
    image.setPixel(3, 1, qRgba(0, 0, 0, 128));
    image.setPixel(4, 1, qRgba(0, 0, 0, 255));
    FillSettings settings;
    // Zero tolerance keeps the soft pixels out of the region, so a change to them can come from
    // the underpainting alone.
    settings.tolerance = 0;
    const FillResult result
        = FillEngine::floodFill(image, QPoint(0, 0), QColor(255, 0, 0), settings);
    // 15 transparent region pixels plus the two semi-transparent ones.
    QCOMPARE(result.changedPixels, 17);
    // Red shows through by what the black leaves free: 255 - 64 = 191 in the first pixel and 255 -
    // 128 = 127 in the second, and both end up opaque.
    for (const int x : { 2, 3 }) {
        const QColor fringe = image.pixelColor(x, 1);
        QVERIFY(fringe.alpha() > 128);
        QVERIFY(fringe.red() >= 1);
    }
    QCOMPARE(image.pixelColor(2, 1), QColor(191, 0, 0));
    QCOMPARE(image.pixelColor(4, 1), QColor(0, 0, 0));
    // The last column belongs to the region itself, which runs round the line through the rows
    // above and below.
    QCOMPARE(image.pixelColor(5, 1), QColor(255, 0, 0));
}

void TestFill::underpaintStopsAfterTwoPixels()
{
    QImage image = filledImage(7, 1, Qt::transparent, QImage::Format_ARGB32);
    // Along the row, pixels 0 and 1 are the region, 2 to 4 are soft, 5 is opaque and 6 is clear.
    image.setPixel(2, 0, qRgba(0, 0, 0, 64));
    image.setPixel(3, 0, qRgba(0, 0, 0, 128));
    image.setPixel(4, 0, qRgba(0, 0, 0, 128));
    image.setPixel(5, 0, qRgba(0, 0, 0, 255));
    FillSettings settings;
    settings.tolerance = 0;
    const FillResult result
        = FillEngine::floodFill(image, QPoint(0, 0), QColor(255, 0, 0), settings);
    // Two region pixels and two underpainted ones. Pixel 4 is as soft as pixel 3 but lies three
    // steps from the region, so distance alone keeps it unchanged.
    QCOMPARE(result.changedPixels, 4);
    QCOMPARE(result.dirtyRect, QRect(0, 0, 4, 1));
    QCOMPARE(image.pixelColor(2, 0).alpha(), 255);
    QCOMPARE(image.pixelColor(3, 0).alpha(), 255);
    QCOMPARE(image.pixelColor(4, 0), QColor(0, 0, 0, 128));
    // As clear as the seed, but the pixels between cut it off from the region.
    QCOMPARE(image.pixelColor(6, 0).alpha(), 0);
}

// The soft pixels touch the region and each other only at their corners; every other pixel
// is opaque, so only the diagonal neighbours lead the underpaint on.
void TestFill::underpaintReachesDiagonalNeighbours()
{
    QImage image = filledImage(4, 4, Qt::black, QImage::Format_ARGB32);
    image.setPixel(0, 0, qRgba(0, 0, 0, 0));
    for (const int d : { 1, 2, 3 })
        image.setPixel(d, d, qRgba(0, 0, 0, 64));
    FillSettings settings;
    settings.tolerance = 0;
    const FillResult result
        = FillEngine::floodFill(image, QPoint(0, 0), QColor(255, 0, 0), settings);
    // The region is the single corner pixel; the other two changes are the first two soft pixels
    // on the diagonal.
    QCOMPARE(result.changedPixels, 3);
    QCOMPARE(result.dirtyRect, QRect(0, 0, 3, 3));
    QCOMPARE(image.pixelColor(0, 0), QColor(255, 0, 0));
    QCOMPARE(image.pixelColor(1, 1), QColor(191, 0, 0));
    QCOMPARE(image.pixelColor(2, 2), QColor(191, 0, 0));
    // Two pixels beyond the region at most.
    QCOMPARE(image.pixelColor(3, 3), QColor(0, 0, 0, 64));
}

void TestFill::unchangedFillKeepsImageAndFormat()
{
    QImage image = filledImage(4, 4, QColor(255, 0, 0), QImage::Format_ARGB32);
    const QImage original = image.copy();
    // Red is filled with red, which changes nothing as long as the default settings fill at full
    // opacity. The image starts in ARGB32 so that a needless format conversion would show.
    FillResult result
        = FillEngine::floodFill(image, QPoint(1, 1), QColor(255, 0, 0), FillSettings());
    QCOMPARE(result.changedPixels, 0);
    QVERIFY(result.dirtyRect.isNull());
    QCOMPARE(image.format(), QImage::Format_ARGB32);
    QCOMPARE(image, original);

    // The region needs nothing, yet its soft neighbour is still underpainted.
    image.setPixel(3, 3, qRgba(0, 0, 0, 64));
    FillSettings settings;
    settings.tolerance = 0;
    result = FillEngine::floodFill(image, QPoint(0, 0), QColor(255, 0, 0), settings);
    // The count covers pixels whose value really changed, so the fifteen that were red already are
    // left out, and the dirty rectangle shrinks to the one soft pixel.
    QCOMPARE(result.changedPixels, 1);
    QCOMPARE(result.dirtyRect, QRect(3, 3, 1, 1));
    QCOMPARE(image.pixelColor(3, 3), QColor(191, 0, 0));
}

void TestFill::fillRejectsBadInput_data()
{
    QTest::addColumn<QImage>("image");
    QTest::addColumn<QPoint>("seed");
    QTest::addColumn<QColor>("color");
    const QImage blank = filledImage(4, 3, Qt::transparent);
    QTest::newRow("null image") << QImage() << QPoint(0, 0) << QColor(Qt::red);
    QTest::newRow("seed left of the image") << blank << QPoint(-1, 0) << QColor(Qt::red);
    // The image is 4x3, so x = 4 here and y = 3 in the next row are the first positions past the
    // edge.
    QTest::newRow("seed right of the image") << blank << QPoint(4, 0) << QColor(Qt::red);
    QTest::newRow("seed below the image") << blank << QPoint(0, 3) << QColor(Qt::red);
    QTest::newRow("invalid colour") << blank << QPoint(0, 0) << QColor();
}

void TestFill::fillRejectsBadInput()
{
    QFETCH(QImage, image);
    QFETCH(QPoint, seed);
    QFETCH(QColor, color);
    const QImage original = image.copy();
    const FillRegion region = FillEngine::matchedRegion(image, seed, FillSettings());
    const FillResult result = FillEngine::floodFill(image, seed, color, FillSettings());
    QVERIFY(result.dirtyRect.isNull());
    QCOMPARE(result.changedPixels, 0);
    QCOMPARE(image, original);
    // This is the row with the invalid colour: matching takes no colour, so it may well find a
    // region, and just the fill is refused. The rect of a null image contains no point, so that
    // row goes on to the checks below.
    if (image.rect().contains(seed))
        return;
    QVERIFY(region.pixels.isEmpty());
    QVERIFY(region.bounds.isNull());
}

void TestFill::outOfRangeRegionIndicesAreSkipped()
{
    QImage image = filledImage(4, 3, Qt::transparent);
    FillRegion region;
    // Twelve pixels make 0 to 11 the valid range: 12 is the first index past the end, and 1 is the
    // only usable entry.
    region.pixels = { -5, 1, 12, 1'000'000 };
    region.bounds = QRect(1, 0, 1, 1);
    const FillResult result
        = FillEngine::fillRegion(image, region, QColor(0, 0, 255), FillSettings());
    // The clear neighbours of the filled pixel stay as they are, since underpainting is for partly
    // transparent pixels.
    QCOMPARE(result.changedPixels, 1);
    QCOMPARE(result.dirtyRect, QRect(1, 0, 1, 1));
    QCOMPARE(image.pixelColor(1, 0), QColor(0, 0, 255));

    FillRegion empty;
    QCOMPARE(FillEngine::fillRegion(image, empty, Qt::red, FillSettings()).changedPixels, 0);
    FillRegion noBounds;
    // The index is valid but the bounds are left null, and that alone makes the fill do nothing;
    // whoever builds a region by hand must set both.
    noBounds.pixels = { 0 };
    QCOMPARE(FillEngine::fillRegion(image, noBounds, Qt::red, FillSettings()).changedPixels, 0);
}

QTEST_MAIN(TestFill)
#include "tst_fill.moc"
