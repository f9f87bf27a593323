/*
 * Drives a brush engine and an eraser engine over small in-memory images and checks both the
 * values they return and the pixels they leave behind. The static functions work without stroke
 * state: one computes a radius or opacity from settings and pressure, the other stamps a single
 * dab and returns the rectangle it changed, null when nothing changed. Strokes go through an
 * engine object, which remembers the last good sample between calls to begin, continue and end.
 * The stroke tests therefore paint twice, once as separate stamps at calculated positions and once
 * through the engine, and require identical images, dab counts and dirty rectangles. The remaining
 * tests feed in extreme or unusable input and expect bounded work or an untouched image.
 */
#include "engines/BrushEngine.h"
#include "engines/EraserEngine.h"

#include <QRegularExpression>
#include <QTest>

#include <cmath>
#include <limits>

namespace {

// Ordered comparisons with NaN are false, so a clamp built on them can let it through unchanged.
// The rows that use it pin down which end of the range it must land on.
const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

// Builds the canvas for the tests. The premultiplied default stores colour already scaled by
// alpha, so colours read back from translucent pixels carry rounding errors, and checks on them
// need a small tolerance.
QImage filledImage(int width, int height, const QColor &color,
    QImage::Format format = QImage::Format_ARGB32_Premultiplied)
{
    QImage image(width, height, format);
    // A newly created QImage has uninitialised pixels, so without the fill the comparisons of
    // whole images would be unreliable.
    image.fill(color);
    return image;
}

// Full pressure is the default, so a test that does not mention pressure gets the whole radius
// from the settings.
StrokeSample sampleAt(double x, double y, double pressure = 1.0)
{
    StrokeSample sample;
    sample.position = QPointF(x, y);
    sample.pressure = pressure;
    return sample;
}

// Overlapping dabs of this colour build up, so a missing, extra or misplaced dab shows when a
// stroke is compared with separate stamps. Settings not assigned here keep their defaults.
BrushSettings translucentBrush(double radius, double spacing)
{
    // A faint colour so that every dab of a stroke still changes some pixel.
    BrushSettings settings;
    settings.color = QColor(200, 30, 10, 40);
    settings.radius = radius;
    settings.spacing = spacing;
    return settings;
}

using Samples = QList<StrokeSample>;

} // namespace

// Qt Test stores column values as meta types, so these declarations let samples and settings
// travel through addColumn and QFETCH. The list of samples needs no declaration of its own,
// because Qt handles a QList of a declared type.
Q_DECLARE_METATYPE(StrokeSample)
Q_DECLARE_METATYPE(BrushSettings)

class TestEngines final : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test finds the tests as private slots. A slot ending in _data is not a test itself: it
    // fills the table for the slot of the same name, which then runs once per row.
    void brushEffectiveRadius_data();
    void brushEffectiveRadius();
    void brushEffectiveOpacity_data();
    void brushEffectiveOpacity();
    void brushDabPaintsInsideItsRectangle();
    void brushAlphaShowsInThePixels_data();
    void brushAlphaShowsInThePixels();
    void brushHardnessShapesTheEdge_data();
    void brushHardnessShapesTheEdge();
    void smallestDabIsOnePixel();
    void brushRejectsBadInput_data();
    void brushRejectsBadInput();
    void nanPressureReadsAsNoPressure();
    void strokePlacesEvenlySpacedDabs_data();
    void strokePlacesEvenlySpacedDabs();
    void continueWithoutBeginStampsOnce();
    void wildSamplesStayBoundedAndHarmless();
    void paintingOneLayerLeavesItsCopyAlone();

    void eraserEffectiveRadius_data();
    void eraserEffectiveRadius();
    void eraserLowersAlphaAndKeepsColour_data();
    void eraserLowersAlphaAndKeepsColour();
    void eraserOnTransparentChangesNothing();
    void eraserStrokeMatchesItsDabs();
    void eraserRejectsBadInput();
};

// The rows describe radius * (0.25 + 0.75 * pressure), with pressure first limited to 0 to 1. For
// radius 12 and pressure 0.5 that is 12 * 0.625 = 7.5. NaN counts as zero pressure, which leaves a
// quarter, 3.
void TestEngines::brushEffectiveRadius_data()
{
    QTest::addColumn<bool>("pressureControlsRadius");
    QTest::addColumn<double>("pressure");
    QTest::addColumn<double>("radius");
    QTest::newRow("no pressure keeps a quarter") << true << 0.0 << 3.0;
    QTest::newRow("full pressure") << true << 1.0 << 12.0;
    QTest::newRow("half pressure") << true << 0.5 << 7.5;
    QTest::newRow("pressure above one") << true << 4.0 << 12.0;
    QTest::newRow("pressure below zero") << true << -1.0 << 3.0;
    QTest::newRow("NaN pressure") << true << kNaN << 3.0;
    QTest::newRow("pressure ignored") << false << 0.1 << 12.0;
}

void TestEngines::brushEffectiveRadius()
{
    QFETCH(bool, pressureControlsRadius);
    QFETCH(double, pressure);
    QFETCH(double, radius);
    BrushSettings settings;
    settings.radius = 12;
    settings.pressureControlsRadius = pressureControlsRadius;
    QCOMPARE(BrushEngine::effectiveRadius(settings, pressure), radius);
}

// The expected value is the product of opacity limited to 0 to 1, flow limited to 0.01 to 1 and,
// only when pressure controls opacity, a pressure of at least 0.05. For example 0.8 * 0.5 = 0.4,
// with the pressure of 0.2 ignored. Flow and pressure have a floor, so only opacity can bring the
// result to zero.
void TestEngines::brushEffectiveOpacity_data()
{
    QTest::addColumn<double>("opacity");
    QTest::addColumn<double>("flow");
    QTest::addColumn<bool>("pressureControlsOpacity");
    QTest::addColumn<double>("pressure");
    QTest::addColumn<double>("expected");
    QTest::newRow("flow zero keeps one percent") << 1.0 << 0.0 << false << 1.0 << 0.01;
    QTest::newRow("flow above one") << 1.0 << 5.0 << false << 1.0 << 1.0;
    QTest::newRow("plain factors") << 0.8 << 0.5 << false << 0.2 << 0.4;
    QTest::newRow("light pressure keeps five percent") << 1.0 << 1.0 << true << 0.01 << 0.05;
    QTest::newRow("pressure scales") << 0.5 << 1.0 << true << 0.5 << 0.25;
    QTest::newRow("opacity above one") << 1.5 << 1.0 << false << 1.0 << 1.0;
    QTest::newRow("negative opacity") << -1.0 << 1.0 << false << 1.0 << 0.0;
    QTest::newRow("NaN opacity paints nothing") << kNaN << 1.0 << false << 1.0 << 0.0;
    QTest::newRow("NaN pressure is the lightest") << 1.0 << 1.0 << true << kNaN << 0.05;
}

void TestEngines::brushEffectiveOpacity()
{
    QFETCH(double, opacity);
    QFETCH(double, flow);
    QFETCH(bool, pressureControlsOpacity);
    QFETCH(double, pressure);
    QFETCH(double, expected);
    BrushSettings settings;
    settings.opacity = opacity;
    settings.flow = flow;
    settings.pressureControlsOpacity = pressureControlsOpacity;
    // QCOMPARE on doubles allows a tiny relative error, so rounding in products such as 0.8 * 0.5
    // does not fail a row. Rows that expect 0.0 get no such slack, since the allowance shrinks
    // with the value.
    QCOMPARE(BrushEngine::effectiveOpacity(settings, pressure), expected);
}

void TestEngines::brushDabPaintsInsideItsRectangle()
{
    QImage image = filledImage(64, 64, Qt::transparent);
    BrushSettings settings;
    settings.color = QColor(255, 0, 0);
    const QRect changed = BrushEngine::stamp(image, sampleAt(32, 32), settings);

    // The rectangle covers pixels 19 to 44 on both axes, 13 to each side of the centre at 32. That
    // is what a radius of 12 plus a margin of one pixel gives.
    QCOMPARE(changed, QRect(19, 19, 26, 26));
    QCOMPARE(image.pixel(32, 32), qRgba(255, 0, 0, 255));
    // Code that refreshes only the returned rectangle would miss paint outside it, so every pixel
    // beyond it must still be fully transparent.
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (!changed.contains(x, y))
                QCOMPARE(qAlpha(image.pixel(x, y)), 0);
        }
    }
}

// The expected alpha is colour alpha * opacity * flow * pressure, the last only when pressure
// controls opacity. For example 255 * 0.8 * 0.5 = 102, and 128 * 0.5 = 64.
void TestEngines::brushAlphaShowsInThePixels_data()
{
    QTest::addColumn<double>("opacity");
    QTest::addColumn<double>("flow");
    QTest::addColumn<bool>("pressureControlsOpacity");
    QTest::addColumn<double>("pressure");
    QTest::addColumn<int>("colourAlpha");
    QTest::addColumn<int>("alpha");
    QTest::newRow("full") << 1.0 << 1.0 << false << 1.0 << 255 << 255;
    QTest::newRow("half opacity") << 0.5 << 1.0 << false << 1.0 << 255 << 128;
    QTest::newRow("half flow") << 1.0 << 0.5 << false << 1.0 << 255 << 128;
    QTest::newRow("opacity times flow") << 0.8 << 0.5 << false << 1.0 << 255 << 102;
    QTest::newRow("pressure controls opacity") << 1.0 << 1.0 << true << 0.4 << 255 << 102;
    QTest::newRow("pressure ignored when not asked") << 1.0 << 1.0 << false << 0.4 << 255 << 255;
    QTest::newRow("colour alpha multiplies") << 0.5 << 1.0 << false << 1.0 << 128 << 64;
}

// The factors must reach the painted pixels, not only the value the formula returns.
void TestEngines::brushAlphaShowsInThePixels()
{
    QFETCH(double, opacity);
    QFETCH(double, flow);
    QFETCH(bool, pressureControlsOpacity);
    QFETCH(double, pressure);
    QFETCH(int, colourAlpha);
    QFETCH(int, alpha);
    QImage image = filledImage(64, 64, Qt::transparent);
    BrushSettings settings;
    settings.color = QColor(0, 0, 255, colourAlpha);
    settings.radius = 10;
    settings.hardness = 1.0;
    // Pressure must not shrink the dab here, so that the row with pressure 0.4 tests opacity
    // alone.
    settings.pressureControlsRadius = false;
    settings.opacity = opacity;
    settings.flow = flow;
    settings.pressureControlsOpacity = pressureControlsOpacity;
    // The centre of pixel 32 lies at 32.5, so the pixel read below sits exactly in the middle of
    // the dab.
    QVERIFY(!BrushEngine::stamp(image, sampleAt(32.5, 32.5, pressure), settings).isNull());
    const int painted = qAlpha(image.pixel(32, 32));
    // A tolerance of one covers rounding to whole alpha steps, such as 127.5 for half opacity.
    QVERIFY2(qAbs(painted - alpha) <= 1, qPrintable(QString::number(painted)));
    // One dab is even across its solid core.
    QCOMPARE(qAlpha(image.pixel(36, 32)), painted);
}

// Alpha stays full up to hardness * radius and then falls to zero at the radius. With radius 20
// and hardness 0.5 the core ends at 10, so offset 8 is solid and offset 15 is half way down, near
// 128. With hardness 0 the fade starts at the centre, which puts the half way point at offset 10.
// The band of 110 to 145 leaves room for the exact shape of the fade.
void TestEngines::brushHardnessShapesTheEdge_data()
{
    QTest::addColumn<double>("hardness");
    QTest::addColumn<int>("offset");
    QTest::addColumn<int>("minAlpha");
    QTest::addColumn<int>("maxAlpha");
    // Radius 20 dab centred on a pixel centre; the sampled pixel lies `offset` pixels right.
    QTest::newRow("hard core") << 0.5 << 8 << 255 << 255;
    QTest::newRow("half way down the fade") << 0.5 << 15 << 110 << 145;
    QTest::newRow("soft brush fades from the centre") << 0.0 << 10 << 110 << 145;
    QTest::newRow("full hardness is solid to the rim") << 1.0 << 18 << 255 << 255;
    QTest::newRow("hardness above one as full") << 3.0 << 18 << 255 << 255;
}

void TestEngines::brushHardnessShapesTheEdge()
{
    QFETCH(double, hardness);
    QFETCH(int, offset);
    QFETCH(int, minAlpha);
    QFETCH(int, maxAlpha);
    QImage image = filledImage(64, 64, Qt::transparent);
    BrushSettings settings;
    settings.color = QColor(0, 0, 255);
    settings.radius = 20;
    settings.hardness = hardness;
    QVERIFY(!BrushEngine::stamp(image, sampleAt(32.5, 32.5), settings).isNull());
    // The dab is centred on pixel 32, so the offset is the true distance from its centre.
    const int alpha = qAlpha(image.pixel(32 + offset, 32));
    QVERIFY2(alpha >= minAlpha && alpha <= maxAlpha, qPrintable(QString::number(alpha)));
}

void TestEngines::smallestDabIsOnePixel()
{
    QImage image = filledImage(20, 20, Qt::transparent);
    BrushSettings settings;
    settings.radius = 0.3;
    settings.color = QColor(0, 0, 0);
    const QRect changed = BrushEngine::stamp(image, sampleAt(10.5, 10.5), settings);
    // The dab lies within pixel 10, and the margin of one pixel on each side makes the rectangle 3
    // by 3. Paint must still stay in the middle pixel, which the loop over the four neighbours
    // confirms.
    QCOMPARE(changed, QRect(9, 9, 3, 3));
    QVERIFY(qAlpha(image.pixel(10, 10)) > 0);
    for (const QPoint &neighbour : { QPoint(9, 10), QPoint(11, 10), QPoint(10, 9), QPoint(10, 11) })
        QCOMPARE(qAlpha(image.pixel(neighbour)), 0);
}

// Each row spoils one input and leaves the others usable, so a failing row points at the check
// concerned. With radius 4, a sample at x = -10 reaches only to -6 and misses the image entirely.
void TestEngines::brushRejectsBadInput_data()
{
    QTest::addColumn<QImage>("image");
    QTest::addColumn<StrokeSample>("sample");
    QTest::addColumn<double>("radius");
    QTest::addColumn<QColor>("color");
    const QImage blank = filledImage(32, 32, Qt::transparent);
    const QColor red(255, 0, 0);
    QTest::newRow("null image") << QImage() << sampleAt(5, 5) << 4.0 << red;
    QTest::newRow("ten pixels outside") << blank << sampleAt(-10, 16) << 4.0 << red;
    QTest::newRow("far below") << blank << sampleAt(16, 1e12) << 4.0 << red;
    QTest::newRow("NaN x") << blank << sampleAt(kNaN, 16) << 4.0 << red;
    QTest::newRow("infinite y") << blank << sampleAt(16, kInf) << 4.0 << red;
    QTest::newRow("zero radius") << blank << sampleAt(16, 16) << 0.0 << red;
    QTest::newRow("negative radius") << blank << sampleAt(16, 16) << -5.0 << red;
    QTest::newRow("NaN radius") << blank << sampleAt(16, 16) << kNaN << red;
    QTest::newRow("infinite radius") << blank << sampleAt(16, 16) << kInf << red;
    QTest::newRow("transparent colour") << blank << sampleAt(16, 16) << 4.0 << QColor(0, 0, 0, 0);
    QTest::newRow("invalid colour") << blank << sampleAt(16, 16) << 4.0 << QColor();
    // QPainter cannot paint on an indexed image, so this row passes valid settings and fails only
    // when painting is attempted.
    QImage indexed(32, 32, QImage::Format_Indexed8);
    indexed.setColorTable({ qRgb(255, 255, 255) });
    indexed.fill(0);
    QTest::newRow("unpaintable format") << indexed << sampleAt(16, 16) << 4.0 << red;
}

void TestEngines::brushRejectsBadInput()
{
    QFETCH(QImage, image);
    QFETCH(StrokeSample, sample);
    QFETCH(double, radius);
    QFETCH(QColor, color);
    BrushSettings settings;
    settings.radius = radius;
    settings.color = color;
    // The deep copy is taken before the first call, so the last comparison covers all three calls
    // together.
    const QImage original = image.copy();
    // Each ignoreMessage absorbs one matching warning, and the test fails if an announced warning
    // does not arrive. The three match the three painting calls below, so adding or removing such
    // a call means changing this count.
    if (image.format() == QImage::Format_Indexed8) {
        for (int call = 0; call < 3; ++call)
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression("QPainter::begin"));
    }

    QVERIFY(BrushEngine::stamp(image, sample, settings).isNull());
    BrushEngine engine;
    const StrokeResult begun = engine.beginStroke(image, sample, settings);
    QVERIFY(begun.dirtyRect.isNull());
    QCOMPARE(begun.stamps, 0);
    // Beginning with a rejected sample must not leave the engine in a state where continuing
    // paints something.
    const StrokeResult continued = engine.continueStroke(image, sample, settings);
    QVERIFY(continued.dirtyRect.isNull());
    QCOMPARE(continued.stamps, 0);
    QCOMPARE(image, original);
}

// Comparing with a stamp at pressure zero, instead of fixed numbers, keeps this test valid if the
// default settings change, as long as they still paint something.
void TestEngines::nanPressureReadsAsNoPressure()
{
    BrushSettings settings;
    settings.color = QColor(0, 120, 0);
    QImage withNan = filledImage(40, 40, Qt::transparent);
    QImage withZero = withNan.copy();
    const QRect nanRect = BrushEngine::stamp(withNan, sampleAt(20, 20, kNaN), settings);
    const QRect zeroRect = BrushEngine::stamp(withZero, sampleAt(20, 20, 0.0), settings);
    QVERIFY(!nanRect.isNull());
    QCOMPARE(nanRect, zeroRect);
    QCOMPARE(withNan, withZero);
}

// The step is radius * spacing, but at least one pixel and at most one radius. The distance
// divided by the step, rounded up, gives the number of dabs, which are then spread evenly so that
// the last one lands on the new sample. The first sample is not repeated, so each list starts one
// step after it.
void TestEngines::strokePlacesEvenlySpacedDabs_data()
{
    QTest::addColumn<BrushSettings>("settings");
    QTest::addColumn<StrokeSample>("from");
    QTest::addColumn<StrokeSample>("to");
    QTest::addColumn<Samples>("dabs");

    // The step is 10 * 0.22 = 2.2 and 30 / 2.2 = 13.6, so 14 dabs are placed about 2.14 pixels
    // apart.
    Samples example;
    for (int i = 1; i <= 14; ++i)
        example.append(sampleAt(30.0 * i / 14, 0));
    QTest::newRow("radius 10 spacing 0.22 gives 14 dabs")
        << translucentBrush(10, 0.22) << sampleAt(0, 0) << sampleAt(30, 0) << example;

    // The step of 1 * 0.22 is raised to one pixel, so 7 pixels take 7 dabs.
    Samples perPixel;
    for (int i = 1; i <= 7; ++i)
        perPixel.append(sampleAt(5 + i, 12));
    QTest::newRow("radius 1 gives one dab per pixel")
        << translucentBrush(1, 0.22) << sampleAt(5, 12) << sampleAt(12, 12) << perPixel;

    // The distance is zero, yet continuing still places one dab on the spot, on top of the one
    // from beginning the stroke.
    QTest::newRow("dwelling in place dabs once")
        << translucentBrush(6, 0.22) << sampleAt(20, 12) << sampleAt(20, 12)
        << Samples { sampleAt(20, 12) };

    Samples fine;
    for (int i = 1; i <= 30; ++i)
        fine.append(sampleAt(5 + i, 12));
    // A step below one pixel falls back to one dab per pixel, the finest spacing allowed.
    QTest::newRow("zero spacing as the smallest")
        << translucentBrush(10, 0.0) << sampleAt(5, 12) << sampleAt(35, 12) << fine;
    QTest::newRow("negative spacing as the smallest")
        << translucentBrush(10, -3.0) << sampleAt(5, 12) << sampleAt(35, 12) << fine;
    QTest::newRow("NaN spacing as the smallest")
        << translucentBrush(10, kNaN) << sampleAt(5, 12) << sampleAt(35, 12) << fine;
    // Spacing 5.0 is limited to 1, so the step equals the radius of 10 and 30 pixels take 3 dabs.
    QTest::newRow("huge spacing as one radius")
        << translucentBrush(10, 5.0) << sampleAt(5, 12) << sampleAt(35, 12)
        << Samples { sampleAt(15, 12), sampleAt(25, 12), sampleAt(35, 12) };

    // At the new sample's full pressure the step is 8 * 0.22 = 1.76, and 30 / 1.76 = 17.05 gives
    // 18 dabs. The radius at the old sample's zero pressure would give a much finer step and more
    // dabs. Dab number i gets pressure i / 18.
    Samples pressureRamp;
    for (int i = 1; i <= 18; ++i)
        pressureRamp.append(sampleAt(2 + 30.0 * i / 18, 12, i / 18.0));
    QTest::newRow("pressure is interpolated, spacing from the new sample") << translucentBrush(
        8, 0.22) << sampleAt(2, 12, 0.0) << sampleAt(32, 12, 1.0) << pressureRamp;

    // The step is 6 * 0.5 = 3, so 90 pixels take 30 dabs. Those near both ends miss the 48 pixel
    // wide image, which must not shift the positions of the others.
    Samples entering;
    for (int i = 1; i <= 30; ++i)
        entering.append(sampleAt(-20 + 3.0 * i, 12));
    QTest::newRow("stroke entering and leaving the image")
        << translucentBrush(6, 0.5) << sampleAt(-20, 12) << sampleAt(70, 12) << entering;
}

void TestEngines::strokePlacesEvenlySpacedDabs()
{
    QFETCH(BrushSettings, settings);
    QFETCH(StrokeSample, from);
    QFETCH(StrokeSample, to);
    QFETCH(Samples, dabs);

    QImage expected = filledImage(48, 24, Qt::transparent);
    QImage stroked = expected.copy();
    // The starting dab goes into the expected image but not into the expected rectangle or count,
    // because the result checked below comes from continuing the stroke and covers only its own
    // dabs.
    BrushEngine::stamp(expected, from, settings);
    QRect expectedRect;
    int expectedStamps = 0;
    for (const StrokeSample &dab : dabs) {
        const QRect changed = BrushEngine::stamp(expected, dab, settings);
        // Uniting with a null rectangle leaves the other one unchanged, so dabs that miss the
        // image do not stretch the expected area.
        expectedRect |= changed;
        // A dab that changes nothing returns a null rectangle and is not counted, and the engine's
        // own count must follow the same rule.
        expectedStamps += changed.isNull() ? 0 : 1;
    }
    // Guards against a row whose dabs all miss the image, which would pass without testing
    // anything.
    QVERIFY(expectedStamps > 0);

    BrushEngine engine;
    engine.beginStroke(stroked, from, settings);
    const StrokeResult result = engine.continueStroke(stroked, to, settings);
    QCOMPARE(result.stamps, expectedStamps);
    QCOMPARE(result.dirtyRect, expectedRect);
    QCOMPARE(stroked, expected);
}

// A stroke that was never begun must treat its first continued sample as a start and place a
// single dab there.
void TestEngines::continueWithoutBeginStampsOnce()
{
    const BrushSettings settings = translucentBrush(4, 0.22);
    QImage expected = filledImage(32, 32, Qt::transparent);
    QImage stroked = expected.copy();
    const QRect single = BrushEngine::stamp(expected, sampleAt(10, 10), settings);

    BrushEngine engine;
    StrokeResult result = engine.continueStroke(stroked, sampleAt(10, 10), settings);
    QCOMPARE(result.stamps, 1);
    QCOMPARE(result.dirtyRect, single);
    QCOMPARE(stroked, expected);

    // After the stroke ends, the next sample starts afresh instead of joining the old one.
    engine.endStroke();
    BrushEngine::stamp(expected, sampleAt(25, 25), settings);
    // If the engine still remembered (10, 10), the distance of about 21.2 at a step of one pixel
    // would give 22 dabs instead of one.
    result = engine.continueStroke(stroked, sampleAt(25, 25), settings);
    QCOMPARE(result.stamps, 1);
    QCOMPARE(stroked, expected);
}

// The steps share one engine and one image, so their order matters: each jump starts from the
// sample the previous step left behind.
void TestEngines::wildSamplesStayBoundedAndHarmless()
{
    const BrushSettings settings = translucentBrush(4, 0.22);
    QImage image = filledImage(48, 24, Qt::transparent);
    BrushEngine engine;
    engine.beginStroke(image, sampleAt(10, 12), settings);

    // Non-finite samples are dropped and the stroke carries on from the last good one.
    for (const StrokeSample &bad :
        { sampleAt(kInf, 12), sampleAt(kNaN, kNaN), sampleAt(5, -kInf) }) {
        const QImage before = image.copy();
        const StrokeResult ignored = engine.continueStroke(image, bad, settings);
        QVERIFY(ignored.dirtyRect.isNull());
        QCOMPARE(ignored.stamps, 0);
        QCOMPARE(image, before);
    }
    // The reference stroke never sees the bad samples. Had one of them replaced or cleared the
    // last position, the next segment would place different dabs and the images would differ.
    QImage expected = filledImage(48, 24, Qt::transparent);
    BrushEngine reference;
    reference.beginStroke(expected, sampleAt(10, 12), settings);
    reference.continueStroke(expected, sampleAt(20, 12), settings);
    engine.continueStroke(image, sampleAt(20, 12), settings);
    QCOMPARE(image, expected);

    // A finite but enormous jump paints only what crosses the image: one dab per pixel across
    // it and its dab margin, not 10^15 dabs.
    StrokeResult across = engine.continueStroke(image, sampleAt(1e15, 12), settings);
    // With radius 4 and spacing 0.22 the step is one pixel, so the bound is the 48 columns of the
    // image plus 8 on each side for dabs centred outside that still reach in.
    QVERIFY(across.stamps > 0 && across.stamps <= 48 + 2 * 8);
    // Earlier dabs ended at x = 20 with radius 4, so only the long jump can have painted the last
    // column. The check of column 0 after the jump back works the same way.
    QVERIFY(qAlpha(image.pixel(47, 12)) > 0);
    across = engine.continueStroke(image, sampleAt(-1e15, 12), settings);
    QVERIFY(across.stamps > 0 && across.stamps <= 48 + 2 * 8);
    QVERIFY(qAlpha(image.pixel(0, 12)) > 0);
    // Too far apart to step through (or the distance overflows): only the end sample counts,
    // and it lies off the image.
    for (const double x : { 1e300, -1.7e308, 1.7e308 }) {
        const QImage before = image.copy();
        across = engine.continueStroke(image, sampleAt(x, 12), settings);
        QCOMPARE(across.stamps, 0);
        QCOMPARE(image, before);
    }
    // The stroke still follows the pen once it is back.
    across = engine.continueStroke(image, sampleAt(30, 3), settings);
    QCOMPARE(across.stamps, 1);
    QVERIFY(qAlpha(image.pixel(30, 3)) > 0);
}

// Assigning a QImage shares its pixel data until one side is written to. Both engines must
// therefore detach before painting, or the change would show up in the other image.
void TestEngines::paintingOneLayerLeavesItsCopyAlone()
{
    QImage layer = filledImage(32, 32, QColor(0, 0, 255));
    const QImage other = layer;
    // A deep copy that shares nothing with the layer, so it stays a valid reference even if
    // painting were to reach the shared data.
    const QImage original = layer.copy();
    BrushSettings brush;
    brush.color = QColor(255, 255, 0);
    QVERIFY(!BrushEngine::stamp(layer, sampleAt(16, 16), brush).isNull());
    EraserSettings eraser;
    QVERIFY(!EraserEngine::stamp(layer, sampleAt(8, 8), eraser).isNull());
    QCOMPARE(other, original);
}

// The rows follow the same rule as the brush, applied to the default eraser radius of 24: 24 *
// (0.25 + 0.75 * 0.2) = 9.6. Changing that default means changing this table.
void TestEngines::eraserEffectiveRadius_data()
{
    QTest::addColumn<bool>("pressureControlsRadius");
    QTest::addColumn<double>("pressure");
    QTest::addColumn<double>("radius");
    QTest::newRow("light pressure") << true << 0.2 << 9.6;
    QTest::newRow("below zero") << true << -1.0 << 6.0;
    QTest::newRow("above one") << true << 2.0 << 24.0;
    QTest::newRow("NaN pressure") << true << kNaN << 6.0;
    QTest::newRow("pressure ignored") << false << 0.5 << 24.0;
}

void TestEngines::eraserEffectiveRadius()
{
    QFETCH(bool, pressureControlsRadius);
    QFETCH(double, pressure);
    QFETCH(double, radius);
    EraserSettings settings;
    settings.pressureControlsRadius = pressureControlsRadius;
    // The comparison is relative and unsuited to an expected zero, which does not occur here
    // because a quarter of the radius always remains.
    QVERIFY(qFuzzyCompare(EraserEngine::effectiveRadius(settings, pressure), radius));
}

// The remaining alpha is 255 * (1 - opacity) with opacity limited to 1, so half opacity leaves
// 127.5, rounded to 128.
void TestEngines::eraserLowersAlphaAndKeepsColour_data()
{
    QTest::addColumn<double>("opacity");
    QTest::addColumn<int>("centreAlpha");
    QTest::newRow("full") << 1.0 << 0;
    QTest::newRow("half keeps half") << 0.5 << 128;
    QTest::newRow("above one as full") << 1.5 << 0;
}

void TestEngines::eraserLowersAlphaAndKeepsColour()
{
    QFETCH(double, opacity);
    QFETCH(int, centreAlpha);
    const QColor colour(40, 160, 220);
    QImage image = filledImage(64, 64, colour);
    EraserSettings settings;
    settings.radius = 20;
    settings.opacity = opacity;
    const QRect changed = EraserEngine::stamp(image, sampleAt(32.5, 32.5), settings);
    // The dab spans 12.5 to 52.5. Rounded outwards to whole pixels that is 12 to 53, and the
    // margin of one pixel makes it 11 to 54, a width of 43.
    QCOMPARE(changed, QRect(11, 11, 43, 43));
    QVERIFY(qAbs(qAlpha(image.pixel(32, 32)) - centreAlpha) <= 2);
    // This pixel is 19 from the centre of a dab with radius 20, so the fade must have removed very
    // little there.
    QVERIFY(qAlpha(image.pixel(32 + 19, 32)) > 200);
    // Half way to the rim the pixel is only partly erased, the case where a mistake would darken
    // or tint the colour. The tolerance of two absorbs the rounding of premultiplied storage.
    const QColor partly = image.pixelColor(32 + 10, 32);
    QVERIFY(partly.alpha() > 0 && partly.alpha() < 255);
    QVERIFY(qAbs(partly.red() - colour.red()) <= 2);
    QVERIFY(qAbs(partly.green() - colour.green()) <= 2);
    QVERIFY(qAbs(partly.blue() - colour.blue()) <= 2);
    // Pixel (5, 5) lies outside the returned rectangle and must keep its exact value.
    QCOMPARE(image.pixel(5, 5), colour.rgba());
}

// Counts and rectangles report real changes, so erasing where nothing is left gives the same empty
// result as erasing with no strength.
void TestEngines::eraserOnTransparentChangesNothing()
{
    QImage image = filledImage(32, 32, Qt::transparent);
    EraserEngine engine;
    const StrokeResult result = engine.beginStroke(image, sampleAt(16, 16), EraserSettings());
    QVERIFY(result.dirtyRect.isNull());
    QCOMPARE(result.stamps, 0);

    QImage opaque = filledImage(32, 32, Qt::black);
    EraserSettings none;
    none.opacity = 0.0;
    QVERIFY(EraserEngine::stamp(opaque, sampleAt(16, 16), none).isNull());
    none.opacity = -1.0;
    QVERIFY(EraserEngine::stamp(opaque, sampleAt(16, 16), none).isNull());
    QCOMPARE(opaque, filledImage(32, 32, Qt::black));
}

// At opacity 0.2 a dab's centre keeps about four fifths of its alpha, so overlapping dabs go on
// changing pixels and each one counts.
void TestEngines::eraserStrokeMatchesItsDabs()
{
    EraserSettings settings;
    settings.opacity = 0.2;
    QImage expected = filledImage(64, 32, QColor(90, 90, 90));
    QImage stroked = expected.copy();
    // Radius 24 at full pressure, spacing 0.18: a step of 4.32 over 40 pixels gives 10 dabs.
    EraserEngine::stamp(expected, sampleAt(0, 16), settings);
    for (int i = 1; i <= 10; ++i)
        EraserEngine::stamp(expected, sampleAt(4.0 * i, 16), settings);

    EraserEngine engine;
    QCOMPARE(engine.beginStroke(stroked, sampleAt(0, 16), settings).stamps, 1);
    const StrokeResult result = engine.continueStroke(stroked, sampleAt(40, 16), settings);
    QCOMPARE(result.stamps, 10);
    // The dabs reach from 4 - 24 = -20 to 40 + 24 = 64 across and beyond both edges vertically, so
    // the rectangle clipped to the image is the whole image.
    QCOMPARE(result.dirtyRect, QRect(0, 0, 64, 32));
    QCOMPARE(stroked, expected);
}

void TestEngines::eraserRejectsBadInput()
{
    QImage image = filledImage(32, 32, Qt::black);
    const QImage original = image.copy();
    EraserSettings settings;
    QImage null;
    QVERIFY(EraserEngine::stamp(null, sampleAt(1, 1), settings).isNull());
    QVERIFY(EraserEngine::stamp(image, sampleAt(kNaN, 1), settings).isNull());
    // With the default radius of 24 this dab ends at x = -16, wholly outside the image.
    QVERIFY(EraserEngine::stamp(image, sampleAt(-40, 10), settings).isNull());
    for (const double radius : { 0.0, -3.0, kNaN, kInf }) {
        settings.radius = radius;
        QVERIFY(EraserEngine::stamp(image, sampleAt(16, 16), settings).isNull());
        // A new engine for each radius keeps stroke state from one case out of the next.
        EraserEngine engine;
        QCOMPARE(engine.beginStroke(image, sampleAt(16, 16), settings).stamps, 0);
        QCOMPARE(engine.continueStroke(image, sampleAt(30, 16), settings).stamps, 0);
    }
    // Compared once at the end, so a change made by any of the calls above fails the test.
    QCOMPARE(image, original);
}

// Generates the main function that runs the slots. The moc include after it is needed because the
// Q_OBJECT class is declared in a source file rather than a header.
QTEST_MAIN(TestEngines)
#include "tst_engines.moc"
