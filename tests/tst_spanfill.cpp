// The bucket fill finds its region a row span at a time; it must leave exactly the pixels the
// pixel-by-pixel search and fill leave, region, fringe and all.
#include "TestSupport.h"
#include "engines/FillEngine.h"

#include <QRandomGenerator>
#include <QtTest>

namespace {

// Patches of a few colours, some of them soft, so regions have ragged edges, holes, corner
// contacts and semi-transparent fringes.
QImage patchwork(const QSize &size, quint32 seed)
{
    // Alpha runs from 0 through 64, 128 and 250 to 255. White and the colour after it differ by
    // only 5, 10 and 15 per channel, which gives the tolerance a close match to decide.
    static const QRgb palette[] = { qRgba(0, 0, 0, 0), qRgba(255, 255, 255, 255),
        qRgba(250, 245, 240, 255), qRgba(20, 30, 200, 255), qRgba(0, 0, 0, 128),
        qRgba(200, 40, 40, 64), qRgba(10, 10, 10, 250) };
    // The seed fixes the whole picture, so a failing row fails the same way again.
    QRandomGenerator random(seed);
    const int cell = 1 + random.bounded(4);
    QImage image(size, QImage::Format_ARGB32);
    for (int y = 0; y < size.height(); ++y) {
        for (int x = 0; x < size.width(); ++x) {
            // Unsigned arithmetic wraps without harm here. Pixels of one cell share the hash: with
            // cell 3, x from 0 to 2 gives the same value.
            const quint32 hash = quint32((x / cell) * 73856093u) ^ quint32((y / cell) * 19349663u)
                ^ seed * 83492791u;
            // An index from 0 to 6. Those above 2 are replaced two times in three, drawn for each
            // pixel, so a soft patch comes out speckled and not as a solid square.
            int index = int((hash >> 7) % 7u);
            // Mostly the first two colours, so regions are large.
            if (index > 2 && random.bounded(3) != 0)
                index = int(hash % 2u);
            image.setPixel(x, y, palette[index]);
        }
    }
    // The palette holds plain colours, so they are set first and multiplied by alpha at the end:
    // (200, 40, 40, 64) becomes about (50, 10, 10, 64).
    return image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

} // namespace

// matchedRegion() followed by fillRegion() is the reference, floodFill() is what is tested. Both
// get the same picture, click and settings.
class TestSpanFill final : public QObject
{
    Q_OBJECT

private slots:
    void sameResultAsThePixelSearch_data();
    void sameResultAsThePixelSearch();
    void refusesWhatThePixelSearchRefuses();
};

void TestSpanFill::sameResultAsThePixelSearch_data()
{
    QTest::addColumn<QSize>("size");
    QTest::addColumn<quint32>("seed");
    QTest::addColumn<int>("tolerance");
    QTest::addColumn<bool>("contiguous");
    QTest::addColumn<double>("opacity");

    QTest::newRow("exact colour") << QSize(40, 30) << 1u << 0 << true << 1.0;
    QTest::newRow("default tolerance") << QSize(61, 47) << 2u << 24 << true << 1.0;
    QTest::newRow("wide tolerance") << QSize(61, 47) << 3u << 120 << true << 1.0;
    QTest::newRow("everything") << QSize(33, 21) << 4u << 255 << true << 1.0;
    QTest::newRow("half opacity") << QSize(50, 50) << 5u << 24 << true << 0.5;
    QTest::newRow("not contiguous") << QSize(61, 47) << 6u << 24 << false << 1.0;
    QTest::newRow("not contiguous, soft") << QSize(61, 47) << 7u << 60 << false << 0.3;
    // In one row a span has no row above or below to continue into; in one column each span is a
    // single pixel.
    QTest::newRow("one row") << QSize(90, 1) << 8u << 24 << true << 1.0;
    QTest::newRow("one column") << QSize(1, 90) << 9u << 24 << true << 1.0;
    // Seed 20 gives 90 x 56, tolerance 0, contiguous; seed 21 gives 91 x 50, tolerance 30, not
    // contiguous.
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
    // Each click starts from the original again, so a difference can't come from an earlier fill.
    for (int click = 0; click < 6; ++click) {
        const QPoint at(random.bounded(size.width()), random.bounded(size.height()));
        // The colour is opaque; partial cover comes from settings.opacity alone.
        const QColor color = QColor::fromRgb(random.generate() | 0xff000000u);

        QImage bySearch = original;
        const FillResult expected = FillEngine::fillRegion(
            bySearch, FillEngine::matchedRegion(bySearch, at, settings), color, settings);
        QImage bySpans = original;
        const FillResult result = FillEngine::floodFill(bySpans, at, color, settings);

        QCOMPARE(result.changedPixels, expected.changedPixels);
        QCOMPARE(result.dirtyRect, expected.dirtyRect);
        QCOMPARE(result.outOfMemory, expected.outOfMemory);
        // Compared first so that a changed format is named as such and not reported as differing
        // pixels.
        QCOMPARE(bySpans.format(), bySearch.format());
        QCOMPARE(bySpans, bySearch);
    }
}

void TestSpanFill::refusesWhatThePixelSearchRefuses()
{
    QImage image = patchwork(QSize(20, 20), 3);
    const QImage original = image;
    // Valid columns are 0 to 19, so 20 is the first one outside.
    QCOMPARE(FillEngine::floodFill(image, QPoint(20, 0), Qt::red, FillSettings()).changedPixels, 0);
    QCOMPARE(FillEngine::floodFill(image, QPoint(0, 0), QColor(), FillSettings()).changedPixels, 0);
    QCOMPARE(image, original);
    QImage none;
    QCOMPARE(FillEngine::floodFill(none, QPoint(0, 0), Qt::red, FillSettings()).dirtyRect, QRect());

    // Stays in force until the function ends, so the checks that need a working fill come before
    // it.
    const FailedLayerConversions failing;
    const FillResult refused = FillEngine::floodFill(image, QPoint(0, 0), Qt::red, FillSettings());
    QVERIFY(refused.outOfMemory);
    // A refused fill must leave the picture whole, not half painted.
    QCOMPARE(image, original);
}

QTEST_MAIN(TestSpanFill)
#include "tst_spanfill.moc"
