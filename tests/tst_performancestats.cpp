/*
 * Feeds PerformanceStats known timings and compares its public fields and its snapshot with values
 * worked out by hand. Each test builds its own object, so the tests don't depend on one another,
 * but inside a test the order of the record calls matters, because a smoothed value depends on the
 * one before it. The table test fixes the smoothing arithmetic that the other tests rely on.
 */
#include "session/PerformanceStats.h"

#include <QtTest>

#include <cmath>
#include <limits>

namespace {

TabletInputEvent inputAt(qint64 timestampNs, double pressure = 0.5)
{
    TabletInputEvent event;
    event.timestampNs = timestampNs;
    event.pressure = pressure;
    return event;
}

} // namespace

class TestPerformanceStats final : public QObject
{
    Q_OBJECT

private slots:
    void smoothTakesFirstSampleThenWeights_data();
    void smoothTakesFirstSampleThenWeights();
    void frameTimesAreSmoothedIntoFps();
    void tinyFrameKeepsPreviousFps();
    void strokeStepsAccumulateStamps();
    void inputRateFollowsTimestamps();
    void inputRateIgnoresOutOfOrderTimestamps();
    void resetClearsEverything();
    void nonFiniteTimingsAreIgnored();
};

void TestPerformanceStats::smoothTakesFirstSampleThenWeights_data()
{
    // The expected value is previous * (1 - weight) + sample * weight, so 10 and 20 at 0.2 give 8
    // + 4 = 12. A previous value of zero or below counts as no history, and the sample is taken
    // whole.
    QTest::addColumn<double>("previous");
    QTest::addColumn<double>("sample");
    QTest::addColumn<double>("weight");
    QTest::addColumn<double>("expected");
    QTest::newRow("no history") << 0.0 << 7.0 << 0.2 << 7.0;
    QTest::newRow("negative history") << -3.0 << 7.0 << 0.2 << 7.0;
    QTest::newRow("frame weight") << 10.0 << 20.0 << 0.2 << 12.0;
    QTest::newRow("stroke weight") << 10.0 << 20.0 << 0.35 << 13.5;
    QTest::newRow("input weight") << 100.0 << 200.0 << 0.25 << 125.0;
}

void TestPerformanceStats::smoothTakesFirstSampleThenWeights()
{
    QFETCH(double, previous);
    QFETCH(double, sample);
    QFETCH(double, weight);
    QFETCH(double, expected);
    QCOMPARE(PerformanceStats::smooth(previous, sample, weight), expected);
}

void TestPerformanceStats::frameTimesAreSmoothedIntoFps()
{
    PerformanceStats stats;
    stats.recordFrame(10.0);
    QCOMPARE(stats.frameMs, 10.0);
    QCOMPARE(stats.fps, 100.0);
    stats.recordFrame(20.0);
    QCOMPARE(stats.frameMs, 12.0);
    // The rate comes from the smoothed time, 1000 / 12 or about 83.3; smoothing the rates 100 and
    // 50 instead would give 90.
    QVERIFY(std::abs(stats.fps - 1000.0 / 12.0) < 1e-9);
    QCOMPARE(stats.snapshot().fps, stats.fps);
}

void TestPerformanceStats::tinyFrameKeepsPreviousFps()
{
    PerformanceStats stats;
    // 1000 / 0.0005 would be two million frames per second. The time is stored, but fps keeps its
    // earlier value, here the initial 0.
    stats.recordFrame(0.0005);
    QCOMPARE(stats.frameMs, 0.0005);
    QCOMPARE(stats.fps, 0.0);
}

void TestPerformanceStats::strokeStepsAccumulateStamps()
{
    PerformanceStats stats;
    stats.recordStroke(4.0, QRect(1, 2, 3, 4), 5);
    // A negative stamp count adds nothing, so the total stays at 5. The rectangle replaces the
    // earlier one instead of being united with it.
    stats.recordStroke(8.0, QRect(10, 10, 2, 2), -3);
    QCOMPARE(stats.strokeMs, 4.0 * 0.65 + 8.0 * 0.35);
    QCOMPARE(stats.strokeSamples, 5);
    QCOMPARE(stats.lastDirtyRect, QRect(10, 10, 2, 2));
    const PerformanceSnapshot snap = stats.snapshot();
    QCOMPARE(snap.strokeSamples, 5);
    QCOMPARE(snap.lastDirtyRect, QRect(10, 10, 2, 2));
}

void TestPerformanceStats::inputRateFollowsTimestamps()
{
    PerformanceStats stats;
    // The first event has no predecessor and the clock's zero counts as "none" too.
    stats.recordInput(inputAt(0, 0.3));
    QCOMPARE(stats.inputHz, 0.0);
    stats.recordInput(inputAt(1'000'000'000));
    QCOMPARE(stats.inputHz, 0.0);
    stats.recordInput(inputAt(1'010'000'000, 0.9)); // 10 ms later: 100 Hz
    QCOMPARE(stats.inputHz, 100.0);
    stats.recordInput(inputAt(1'015'000'000)); // 5 ms later: 200 Hz
    // 100 * 0.75 + 200 * 0.25 = 125.
    QCOMPARE(stats.inputHz, 125.0);
    QCOMPARE(stats.inputEvents, 4);
    QCOMPARE(stats.lastPressure, 0.5);
    QCOMPARE(stats.lastInputTimestampNs, qint64(1'015'000'000));
}

void TestPerformanceStats::inputRateIgnoresOutOfOrderTimestamps()
{
    PerformanceStats stats;
    stats.recordInput(inputAt(2'000'000'000));
    stats.recordInput(inputAt(2'000'000'000));
    // An equal timestamp gives an interval of zero and an earlier one a negative interval; neither
    // yields a rate. The events still count, and the earlier time becomes the stored one.
    stats.recordInput(inputAt(1'000'000'000));
    QCOMPARE(stats.inputHz, 0.0);
    QCOMPARE(stats.inputEvents, 3);
    QCOMPARE(stats.lastInputTimestampNs, qint64(1'000'000'000));
}

void TestPerformanceStats::resetClearsEverything()
{
    PerformanceStats stats;
    stats.recordFrame(5.0);
    stats.recordStroke(2.0, QRect(0, 0, 5, 5), 3);
    stats.recordInput(inputAt(5));
    stats.reset();
    const PerformanceSnapshot snap = stats.snapshot();
    QCOMPARE(snap.fps, 0.0);
    QCOMPARE(snap.frameMs, 0.0);
    QCOMPARE(snap.strokeMs, 0.0);
    QCOMPARE(snap.inputHz, 0.0);
    QCOMPARE(snap.lastPressure, 0.0);
    QCOMPARE(snap.inputEvents, 0);
    QCOMPARE(snap.strokeSamples, 0);
    QVERIFY(snap.lastDirtyRect.isNull());
    // If the old time were kept, the first event after a reset would be measured against one from
    // before it.
    QCOMPARE(stats.lastInputTimestampNs, qint64(0));
}

void TestPerformanceStats::nonFiniteTimingsAreIgnored()
{
    PerformanceStats stats;
    stats.recordFrame(10.0);
    // Smoothing with NaN gives NaN, which would then stay in the average, so such a sample has to
    // be dropped before it is smoothed.
    stats.recordFrame(std::numeric_limits<double>::quiet_NaN());
    stats.recordFrame(std::numeric_limits<double>::infinity());
    QCOMPARE(stats.frameMs, 10.0);
    QCOMPARE(stats.fps, 100.0);
    stats.recordStroke(std::numeric_limits<double>::quiet_NaN(), QRect(0, 0, 1, 1), 2);
    QCOMPARE(stats.strokeMs, 0.0);
    // The time is refused, but the 2 stamps of the same call still count.
    QCOMPARE(stats.strokeSamples, 2);
}

QTEST_GUILESS_MAIN(TestPerformanceStats)
#include "tst_performancestats.moc"
