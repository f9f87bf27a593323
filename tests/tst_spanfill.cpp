// The bucket fill finds its region a row span at a time; it must leave exactly the pixels the
// pixel-by-pixel search and fill leave, region, fringe and all.
#include "TestSupport.h"
#include "engines/FillEngine.h"

#include <QRandomGenerator>
#include <QtTest>

#include <algorithm>
#include <utility>
#include <vector>

namespace {

// Patches of a few colours, some of them soft, so regions have ragged edges, holes, corner
// contacts and semi-transparent fringes.
QImage patchwork(const QSize &size, quint32 seed)
{
    // Colours are written with straight alpha. Entries 1 and 2 differ by only 5, 10 and 15 in red,
    // green and blue, so the tolerance decides whether they belong together, and alphas of 64, 128
    // and 250 supply pixels for the fringe.
    static const QRgb palette[] = { qRgba(0, 0, 0, 0), qRgba(255, 255, 255, 255),
        qRgba(250, 245, 240, 255), qRgba(20, 30, 200, 255), qRgba(0, 0, 0, 128),
        qRgba(200, 40, 40, 64), qRgba(10, 10, 10, 250) };
    QRandomGenerator random(seed);
    // The seed decides the cell size, from 1 to 4 pixels. At 1 the patches shrink to single-pixel
    // noise.
    const int cell = 1 + random.bounded(4);
    QImage image(size, QImage::Format_ARGB32);
    for (int y = 0; y < size.height(); ++y) {
        for (int x = 0; x < size.width(); ++x) {
            // Pixels of one cell share x / cell and y / cell and therefore the hash. The products
            // are unsigned, so their overflow wraps and is well defined.
            const quint32 hash = quint32((x / cell) * 73856093u) ^ quint32((y / cell) * 19349663u)
                ^ seed * 83492791u;
            // Cells with index 0 to 2 come out in one colour. In the others each pixel draws for
            // itself: about one in three keeps the cell's colour and the rest take colour 0 or 1,
            // which leaves them speckled.
            int index = int((hash >> 7) % 7u);
            // Mostly the first two colours, so regions are large.
            if (index > 2 && random.bounded(3) != 0)
                index = int(hash % 2u);
            image.setPixel(x, y, palette[index]);
        }
    }
    // Premultiplying scales the colours by their alpha: (200, 40, 40, 64) is stored as about (50,
    // 10, 10, 64).
    return image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

// The fill step by step as the bucket fill is described: region pixels in the order found,
// then the fringe queue from the region pixels in that order. Slow, plain, independent of the
// engine's own fill, whose row bands and skipped runs it checks.
FillResult literalFill(
    QImage &image, const FillRegion &region, const QColor &color, const FillSettings &settings)
{
    FillResult result;
    if (region.pixels.isEmpty())
        return result;
    // The fill colour is a straight-alpha value, so comparing and writing happen in that format.
    // The deep copy below keeps the unpainted pixels for the fringe to blend from.
    QImage work = image.convertToFormat(QImage::Format_ARGB32);
    const QImage before = work.copy();
    const int width = work.width();
    const int count = width * work.height();
    QColor value = color;
    // Opacity scales the colour's own alpha and is held to 0 to 1 first. An opaque colour at
    // opacity 0.5 gives a fill alpha of 128.
    value.setAlphaF(color.alphaF() * std::clamp(settings.opacity, 0.0, 1.0));
    const QRgb fill = value.rgba();
    // Pixels are addressed by y * width + x, as in the region list. At width 150, index 310 is row
    // 2, column 10. Going through scanLine respects the image's row stride.
    auto at = [&](QImage &target, int index) -> QRgb & {
        return reinterpret_cast<QRgb *>(target.scanLine(index / width))[index % width];
    };
    // Pixel, dirty rectangle and count change together here, so the result cannot disagree with
    // the image.
    auto change = [&](int index, QRgb pixel) {
        at(work, index) = pixel;
        result.dirtyRect |= QRect(index % width, index / width, 1, 1);
        ++result.changedPixels;
    };
    std::vector<uchar> inRegion(size_t(count), 0);
    std::vector<uchar> visited(size_t(count), 0);
    std::vector<std::pair<int, int>> queue;
    for (const int index : region.pixels) {
        inRegion[size_t(index)] = 1;
        visited[size_t(index)] = 1;
        queue.push_back({ index, 0 });
        // A region pixel that already has the fill colour is not counted as changed, but it is in
        // the queue all the same and can still start a fringe.
        if (at(work, index) != fill)
            change(index, fill);
    }
    // The queue grows while it is read. An index stays valid when push_back reallocates, and the
    // entry is taken as a copy for the same reason.
    for (size_t head = 0; head < queue.size(); ++head) {
        const auto [index, depth] = queue[head];
        // Region pixels have depth 0 and fringe pixels 1 or 2. Pixels at depth 2 are blended but
        // spread no further, so the fringe is at most two pixels wide.
        if (depth >= 2)
            continue;
        const int x = index % width;
        const int y = index / width;
        for (int ny = y - 1; ny <= y + 1; ++ny) {
            for (int nx = x - 1; nx <= x + 1; ++nx) {
                if (nx < 0 || ny < 0 || nx >= width || ny >= work.height())
                    continue;
                const int next = ny * width + nx;
                if (inRegion[size_t(next)] || visited[size_t(next)])
                    continue;
                // Marked before the tests below, so a neighbour that is turned down is not tried
                // again from another side.
                visited[size_t(next)] = 1;
                const QRgb old = reinterpret_cast<const QRgb *>(before.constScanLine(ny))[nx];
                // Only alpha 1 to 254 counts as fringe. Fully transparent and fully opaque pixels
                // stay as they are and stop the spread.
                if (qAlpha(old) < 1 || qAlpha(old) > 254)
                    continue;
                const QRgb under = FillEngine::destinationOver(old, fill);
                // A pixel the blend leaves equal is neither counted nor queued, so the fringe does
                // not continue through it.
                if (under != at(work, next)) {
                    change(next, under);
                    queue.push_back({ next, depth + 1 });
                }
            }
        }
    }
    // Without a change the caller's image is not replaced, which spares it the rounding of a trip
    // through straight alpha and back.
    if (result.changedPixels > 0)
        image = work.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    return result;
}

} // namespace

// Checks FillEngine::floodFill against two references on the same input: matchedRegion followed by
// fillRegion, and the literalFill above. Count, dirty rectangle and pixels must agree exactly,
// with no tolerance.
class TestSpanFill final : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test pairs a slot with the one of the same name ending in _data, which supplies its rows,
    // so both must be renamed together.
    void sameResultAsThePixelSearch_data();
    void sameResultAsThePixelSearch();
    void refusesWhatThePixelSearchRefuses();
    void sameResultAsTheLiteralFill_data();
    void sameResultAsTheLiteralFill();
    void layerPixelsAreReadAsTheirConversion_data();
    void layerPixelsAreReadAsTheirConversion();
};

void TestSpanFill::sameResultAsThePixelSearch_data()
{
    QTest::addColumn<QSize>("size");
    QTest::addColumn<quint32>("seed");
    QTest::addColumn<int>("tolerance");
    QTest::addColumn<bool>("contiguous");
    QTest::addColumn<double>("opacity");

    // The values must have the column types exactly, hence 1u for the quint32 seed and 1.0 for the
    // double opacity.
    QTest::newRow("exact colour") << QSize(40, 30) << 1u << 0 << true << 1.0;
    QTest::newRow("default tolerance") << QSize(61, 47) << 2u << 24 << true << 1.0;
    QTest::newRow("wide tolerance") << QSize(61, 47) << 3u << 120 << true << 1.0;
    QTest::newRow("everything") << QSize(33, 21) << 4u << 255 << true << 1.0;
    QTest::newRow("half opacity") << QSize(50, 50) << 5u << 24 << true << 0.5;
    QTest::newRow("not contiguous") << QSize(61, 47) << 6u << 24 << false << 1.0;
    QTest::newRow("not contiguous, soft") << QSize(61, 47) << 7u << 60 << false << 0.3;
    QTest::newRow("one row") << QSize(90, 1) << 8u << 24 << true << 1.0;
    QTest::newRow("one column") << QSize(1, 90) << 9u << 24 << true << 1.0;
    // Seed 20 gives 90 x 56, tolerance 0, contiguous; seed 21 gives 91 x 50, tolerance 30, not
    // contiguous. Tolerance cycles through 0, 30, 60 and 90.
    for (quint32 seed = 20; seed < 32; ++seed)
        QTest::newRow(qPrintable(QStringLiteral("patchwork %1").arg(seed)))
            << QSize(70 + int(seed), 50 + int(seed) % 7) << seed << int(seed % 4) * 30
            << (seed % 3 != 0) << 1.0;
}

void TestSpanFill::sameResultAsThePixelSearch()
{
    QFETCH(QSize, size);
    QFETCH(quint32, seed);
    QFETCH(int, tolerance);
    QFETCH(bool, contiguous);
    QFETCH(double, opacity);

    const QImage original = patchwork(size, seed);
    FillSettings settings;
    settings.tolerance = tolerance;
    settings.contiguous = contiguous;
    settings.opacity = opacity;
    QRandomGenerator random(seed);
    for (int click = 0; click < 6; ++click) {
        const QPoint at(random.bounded(size.width()), random.bounded(size.height()));
        // The click colour is opaque, so a translucent fill comes from the opacity setting alone.
        const QColor color = QColor::fromRgb(random.generate() | 0xff000000u);

        QImage bySearch = original;
        const FillResult expected = FillEngine::fillRegion(
            bySearch, FillEngine::matchedRegion(bySearch, at, settings), color, settings);
        QImage bySpans = original;
        const FillResult result = FillEngine::floodFill(bySpans, at, color, settings);

        QCOMPARE(result.changedPixels, expected.changedPixels);
        QCOMPARE(result.dirtyRect, expected.dirtyRect);
        QCOMPARE(result.outOfMemory, expected.outOfMemory);
        QCOMPARE(bySpans.format(), bySearch.format());
        QCOMPARE(bySpans, bySearch);
    }
}

void TestSpanFill::refusesWhatThePixelSearchRefuses()
{
    QImage image = patchwork(QSize(20, 20), 3);
    const QImage original = image;
    // Columns run from 0 to 19, so x = 20 is the first one outside.
    QCOMPARE(FillEngine::floodFill(image, QPoint(20, 0), Qt::red, FillSettings()).changedPixels, 0);
    QCOMPARE(FillEngine::floodFill(image, QPoint(0, 0), QColor(), FillSettings()).changedPixels, 0);
    QCOMPARE(image, original);
    QImage none;
    QCOMPARE(FillEngine::floodFill(none, QPoint(0, 0), Qt::red, FillSettings()).dirtyRect, QRect());

    // Created after the calls above so that they run without it. While it is in scope the fill has
    // to report outOfMemory and leave the image as it was.
    const FailedLayerConversions failing;
    const FillResult refused = FillEngine::floodFill(image, QPoint(0, 0), Qt::red, FillSettings());
    QVERIFY(refused.outOfMemory);
    QCOMPARE(image, original);
}

void TestSpanFill::sameResultAsTheLiteralFill_data()
{
    QTest::addColumn<QSize>("size");
    QTest::addColumn<quint32>("seed");
    QTest::addColumn<int>("tolerance");
    QTest::addColumn<bool>("contiguous");
    QTest::addColumn<double>("opacity");

    // Over 64 rows the rows are matched and filled in bands; widths not a multiple of eight
    // leave a tail after the runs of eight mask bytes.
    QTest::newRow("bands, exact colour") << QSize(150, 140) << 41u << 0 << true << 1.0;
    // 157 is 19 runs of eight and a tail of 5, and 131 is two times 64 rows and 3 more.
    QTest::newRow("bands, default tolerance") << QSize(157, 131) << 42u << 24 << true << 1.0;
    QTest::newRow("bands, wide tolerance") << QSize(157, 131) << 43u << 120 << true << 0.6;
    QTest::newRow("bands, not contiguous") << QSize(150, 140) << 44u << 24 << false << 1.0;
    QTest::newRow("bands, not contiguous, soft") << QSize(97, 200) << 45u << 60 << false << 0.3;
    // Nine columns are one run and a single tail pixel; the seven of the next row never fill a
    // run.
    QTest::newRow("narrow") << QSize(9, 200) << 46u << 24 << true << 1.0;
    QTest::newRow("narrower than a run") << QSize(7, 130) << 47u << 30 << false << 1.0;
    QTest::newRow("wide and short") << QSize(300, 3) << 48u << 24 << true << 1.0;
    QTest::newRow("small") << QSize(20, 20) << 49u << 24 << true << 1.0;
}

void TestSpanFill::sameResultAsTheLiteralFill()
{
    QFETCH(QSize, size);
    QFETCH(quint32, seed);
    QFETCH(int, tolerance);
    QFETCH(bool, contiguous);
    QFETCH(double, opacity);

    const QImage original = patchwork(size, seed);
    FillSettings settings;
    settings.tolerance = tolerance;
    settings.contiguous = contiguous;
    settings.opacity = opacity;
    QRandomGenerator random(seed);
    for (int click = 0; click < 6; ++click) {
        const QPoint at(random.bounded(size.width()), random.bounded(size.height()));
        const QColor color = QColor::fromRgb(random.generate() | 0xff000000u);

        QImage literal = original;
        // The literal fill takes its region from matchedRegion, so it checks the filling, while
        // floodFill is also held to that region.
        const FillResult expected = literalFill(
            literal, FillEngine::matchedRegion(literal, at, settings), color, settings);
        QImage engine = original;
        const FillResult result = FillEngine::floodFill(engine, at, color, settings);
        QImage byRegion = original;
        const FillResult regionResult = FillEngine::fillRegion(
            byRegion, FillEngine::matchedRegion(byRegion, at, settings), color, settings);

        QCOMPARE(result.changedPixels, expected.changedPixels);
        QCOMPARE(result.dirtyRect, expected.dirtyRect);
        QCOMPARE(engine, literal);
        QCOMPARE(regionResult.changedPixels, expected.changedPixels);
        QCOMPARE(regionResult.dirtyRect, expected.dirtyRect);
        QCOMPARE(byRegion, literal);
    }
}

void TestSpanFill::layerPixelsAreReadAsTheirConversion_data()
{
    QTest::addColumn<int>("tolerance");
    QTest::addColumn<bool>("contiguous");
    QTest::newRow("not contiguous, tight") << 6 << false;
    QTest::newRow("not contiguous, loose") << 40 << false;
    QTest::newRow("contiguous, loose") << 90 << true;
}

// A layer image is matched without converting it; every alpha and colour must be read as the
// conversion to straight alpha reads it, which in places rounds unlike qUnpremultiply.
void TestSpanFill::layerPixelsAreReadAsTheirConversion()
{
    QFETCH(int, tolerance);
    QFETCH(bool, contiguous);
    QRandomGenerator random(77);
    QImage noise(256, 96, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < noise.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(noise.scanLine(y));
        for (int x = 0; x < noise.width(); ++x) {
            // A row is 256 pixels wide, so it passes through each alpha once; the step of 7 per
            // row shifts where they fall.
            const int alpha = (x + y * 7) % 256;
            // A premultiplied channel may not exceed its alpha, and bounded(alpha + 1) yields 0 to
            // alpha. Alpha 0 therefore gives an all-zero pixel.
            line[x] = qRgba(random.bounded(alpha + 1), random.bounded(alpha + 1),
                random.bounded(alpha + 1), alpha);
        }
    }
    FillSettings settings;
    settings.tolerance = tolerance;
    settings.contiguous = contiguous;
    for (int click = 0; click < 8; ++click) {
        const QPoint at(random.bounded(noise.width()), random.bounded(noise.height()));
        QImage literal = noise;
        const FillResult expected = literalFill(
            literal, FillEngine::matchedRegion(literal, at, settings), Qt::darkCyan, settings);
        QImage engine = noise;
        const FillResult result = FillEngine::floodFill(engine, at, Qt::darkCyan, settings);
        QCOMPARE(result.changedPixels, expected.changedPixels);
        QCOMPARE(result.dirtyRect, expected.dirtyRect);
        QCOMPARE(engine, literal);
    }
}

// The class with Q_OBJECT is defined in a .cpp file, so the generated moc code has to be included
// after it.
QTEST_MAIN(TestSpanFill)
#include "tst_spanfill.moc"
