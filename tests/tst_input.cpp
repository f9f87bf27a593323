/*
 * Pins down how Qt mouse and tablet events become TabletInputEvent samples and how their
 * timestamps are counted. The mapping tests build an event for each data row, pass it through
 * TabletInputMapper and compare the result field by field. The clock is tested in two ways:
 * through the mapper, where real time passes and just a minimum and whole milliseconds can be
 * asserted, and as an InputClock fed by playedBackMs(), where results are exact. The mapper's
 * clock is shared by the whole process, so the test that expects zero depends on running first.
 */
#include "input/InputClock.h"
#include "input/TabletInputEvent.h"

#include <QMouseEvent>
#include <QPointingDevice>
#include <QTabletEvent>
#include <QTest>

#include <limits>

// QTest carries column values as metatypes, so types used in the data tables below are declared as
// such.
Q_DECLARE_METATYPE(InputEventKind)
Q_DECLARE_METATYPE(PointerKind)
Q_DECLARE_METATYPE(QEvent::Type)
Q_DECLARE_METATYPE(QPointingDevice::PointerType)

namespace {

// A millisecond source that plays back fixed readings, one per call.
QList<qint64> g_readings;
// Position in g_readings, which also counts calls made past its end. Both globals outlive a data
// row and have to be set anew before a clock is used.
qsizetype g_nextReading = 0;

// Takes no argument, so the readings to play back sit in globals. Past the end it repeats the last
// reading, and with no readings it gives 0: { 42, 43 } called three times yields 42, 43, 43.
qint64 playedBackMs()
{
    return g_readings.value(g_nextReading++, g_readings.isEmpty() ? 0 : g_readings.last());
}

} // namespace

// Qt Test runs the slots in the order they are declared here, which is what keeps the first one
// first.
class TestInput final : public QObject
{
    Q_OBJECT

private slots:
    void clockStartsAtZeroInWholeMilliseconds();
    void clockCountsWholeMillisecondsFromItsFirstReading_data();
    void clockCountsWholeMillisecondsFromItsFirstReading();
    void eventKindFollowsEventType_data();
    void eventKindFollowsEventType();
    void mouseEventsMapToMouseSamples_data();
    void mouseEventsMapToMouseSamples();
    void tabletEventsMapToPenSamples_data();
    void tabletEventsMapToPenSamples();
    void eventsInOneMillisecondShareATimestamp();
};

// Must stay the first test: the clock counts from its first use in the process.
void TestInput::clockStartsAtZeroInWholeMilliseconds()
{
    QCOMPARE(TabletInputMapper::nowNs(), 0);
    QTest::qSleep(5);
    const qint64 later = TabletInputMapper::nowNs();
    // Five milliseconds are slept but four suffice, which leaves one for the rounding to whole
    // milliseconds or an early wake-up.
    QVERIFY2(later >= 4'000'000, qPrintable(QString::number(later)));
    QCOMPARE(later % 1'000'000, 0);
}

// Played-back readings decide every millisecond boundary, so the first reading is 0 even
// when each reading of the source is a millisecond after the one before.
void TestInput::clockCountsWholeMillisecondsFromItsFirstReading_data()
{
    QTest::addColumn<QList<qint64>>("readingsMs");
    QTest::addColumn<QList<qint64>>("expectedNs");
    QTest::newRow("a millisecond passes at every reading") << QList<qint64> { 7000, 7001, 7002,
        7010 } << QList<qint64> { 0, 1'000'000, 2'000'000, 10'000'000 };
    QTest::newRow("all in one millisecond")
        << QList<qint64> { 42, 42, 42 } << QList<qint64> { 0, 0, 0 };
    // Held at the start: 499 - 500 = -1 gives 0, not a negative time. The start itself stays at
    // 500, as 503 - 500 = 3 ms shows.
    QTest::newRow("a reading from before the start")
        << QList<qint64> { 500, 499, 503 } << QList<qint64> { 0, 0, 3'000'000 };
}

void TestInput::clockCountsWholeMillisecondsFromItsFirstReading()
{
    QFETCH(QList<qint64>, readingsMs);
    QFETCH(QList<qint64>, expectedNs);
    g_readings = readingsMs;
    g_nextReading = 0;
    InputClock clock(playedBackMs);
    QList<qint64> times;
    for (qsizetype i = 0; i < expectedNs.size(); ++i)
        times.append(clock.nowNs());
    QCOMPARE(times, expectedNs);
    // One reading per call and none on the side. A clock that read its source once for the start
    // and again for the time would use five readings for the four calls of the first row and begin
    // at 1 ms.
    QCOMPARE(g_nextReading, readingsMs.size());
}

void TestInput::eventKindFollowsEventType_data()
{
    QTest::addColumn<QEvent::Type>("type");
    QTest::addColumn<InputEventKind>("kind");
    QTest::newRow("mouse press") << QEvent::MouseButtonPress << InputEventKind::Press;
    QTest::newRow("tablet press") << QEvent::TabletPress << InputEventKind::Press;
    QTest::newRow("mouse move") << QEvent::MouseMove << InputEventKind::Move;
    QTest::newRow("tablet move") << QEvent::TabletMove << InputEventKind::Move;
    QTest::newRow("mouse release") << QEvent::MouseButtonRelease << InputEventKind::Release;
    QTest::newRow("tablet release") << QEvent::TabletRelease << InputEventKind::Release;
    // A double click does not count as a press, though its mouse sample still carries the button
    // and full pressure.
    QTest::newRow("double click") << QEvent::MouseButtonDblClick << InputEventKind::Other;
    QTest::newRow("key press") << QEvent::KeyPress << InputEventKind::Other;
    QTest::newRow("touch begin") << QEvent::TouchBegin << InputEventKind::Other;
}

void TestInput::eventKindFollowsEventType()
{
    QFETCH(QEvent::Type, type);
    QFETCH(InputEventKind, kind);
    QCOMPARE(TabletInputMapper::eventKind(type), kind);
}

void TestInput::mouseEventsMapToMouseSamples_data()
{
    QTest::addColumn<QEvent::Type>("type");
    QTest::addColumn<Qt::MouseButton>("button");
    QTest::addColumn<Qt::MouseButtons>("buttons");
    QTest::addColumn<Qt::MouseButtons>("expectedButtons");
    QTest::addColumn<double>("pressure");
    QTest::addColumn<InputEventKind>("kind");

    // Typed as button sets because a value streamed into a row has to have exactly its column's
    // type; a bare Qt::LeftButton fits the button column alone.
    const Qt::MouseButtons none = Qt::NoButton;
    const Qt::MouseButtons left = Qt::LeftButton;
    const Qt::MouseButtons right = Qt::RightButton;
    // The pressed button is missing from buttons and has to be added from button: none plus left
    // gives left. Pressure follows the left button, so the right press below gets 0.0 and the move
    // with left held 1.0.
    QTest::newRow("left press without the pressed button in buttons")
        << QEvent::MouseButtonPress << Qt::LeftButton << none << left << 1.0
        << InputEventKind::Press;
    QTest::newRow("left press") << QEvent::MouseButtonPress << Qt::LeftButton << left << left << 1.0
                                << InputEventKind::Press;
    QTest::newRow("right press") << QEvent::MouseButtonPress << Qt::RightButton << none << right
                                 << 0.0 << InputEventKind::Press;
    QTest::newRow("move with left held")
        << QEvent::MouseMove << Qt::NoButton << left << left << 1.0 << InputEventKind::Move;
    QTest::newRow("hover move") << QEvent::MouseMove << Qt::NoButton << none << none << 0.0
                                << InputEventKind::Move;
    // On release the button is the one let go; it is not added back, so pressure drops to 0.
    QTest::newRow("left release") << QEvent::MouseButtonRelease << Qt::LeftButton << none << none
                                  << 0.0 << InputEventKind::Release;
    QTest::newRow("double click") << QEvent::MouseButtonDblClick << Qt::LeftButton << left << left
                                  << 1.0 << InputEventKind::Other;
}

void TestInput::mouseEventsMapToMouseSamples()
{
    QFETCH(QEvent::Type, type);
    QFETCH(Qt::MouseButton, button);
    QFETCH(Qt::MouseButtons, buttons);
    QFETCH(Qt::MouseButtons, expectedButtons);
    QFETCH(double, pressure);
    QFETCH(InputEventKind, kind);

    const QPointF local(12.5, 40.25);
    // Handed in by the caller and expected back as it is, negative values included.
    const QPointF canvas(3.0, -7.5);
    // The global position is 100 off in both directions, so a mapping that took it for the local
    // one would be noticed.
    const QMouseEvent event(
        type, local, local + QPointF(100, 100), button, buttons, Qt::ShiftModifier);
    const TabletInputEvent mapped = TabletInputMapper::fromMouseEvent(event, canvas);

    QCOMPARE(mapped.position, local);
    QCOMPARE(mapped.canvasPosition, canvas);
    QCOMPARE(mapped.buttons, expectedButtons);
    QCOMPARE(mapped.pressure, pressure);
    QCOMPARE(mapped.kind, kind);
    QCOMPARE(mapped.pointerKind, PointerKind::Mouse);
    QCOMPARE(mapped.modifiers, Qt::KeyboardModifiers(Qt::ShiftModifier));
    QCOMPARE(mapped.xTilt, 0.0);
    QCOMPARE(mapped.yTilt, 0.0);
    QCOMPARE(mapped.timestampNs % 1'000'000, 0);
}

void TestInput::tabletEventsMapToPenSamples_data()
{
    QTest::addColumn<QPointingDevice::PointerType>("pointerType");
    QTest::addColumn<QEvent::Type>("type");
    QTest::addColumn<double>("pressure");
    QTest::addColumn<double>("expectedPressure");
    QTest::addColumn<PointerKind>("pointerKind");
    QTest::addColumn<InputEventKind>("kind");

    const double inf = std::numeric_limits<double>::infinity();
    const auto pen = QPointingDevice::PointerType::Pen;
    const auto eraser = QPointingDevice::PointerType::Eraser;
    QTest::newRow("pen press") << pen << QEvent::TabletPress << 0.4 << 0.4 << PointerKind::Pen
                               << InputEventKind::Press;
    QTest::newRow("pen move over full pressure")
        << pen << QEvent::TabletMove << 1.3 << 1.0 << PointerKind::Pen << InputEventKind::Move;
    QTest::newRow("pen release below zero") << pen << QEvent::TabletRelease << -0.2 << 0.0
                                            << PointerKind::Pen << InputEventKind::Release;
    QTest::newRow("eraser end") << eraser << QEvent::TabletMove << 0.7 << 0.7 << PointerKind::Eraser
                                << InputEventKind::Move;
    // The puck, PointerType::Cursor, has no kind of its own in the samples and falls back to Pen.
    QTest::newRow("puck reads as pen")
        << QPointingDevice::PointerType::Cursor << QEvent::TabletPress << 0.5 << 0.5
        << PointerKind::Pen << InputEventKind::Press;
    // NaN has to be caught apart from the limits: it compares false with 0 and 1 alike, so plain
    // comparisons would let it through, while 1.3 and infinity end at 1.0 and -0.2 at 0.0.
    QTest::newRow("NaN pressure is no pressure")
        << pen << QEvent::TabletMove << std::numeric_limits<double>::quiet_NaN() << 0.0
        << PointerKind::Pen << InputEventKind::Move;
    QTest::newRow("infinite pressure is full")
        << pen << QEvent::TabletMove << inf << 1.0 << PointerKind::Pen << InputEventKind::Move;
    QTest::newRow("negative infinite pressure is none")
        << pen << QEvent::TabletMove << -inf << 0.0 << PointerKind::Pen << InputEventKind::Move;
    QTest::newRow("proximity is other") << pen << QEvent::TabletEnterProximity << 0.0 << 0.0
                                        << PointerKind::Pen << InputEventKind::Other;
}

void TestInput::tabletEventsMapToPenSamples()
{
    QFETCH(QPointingDevice::PointerType, pointerType);
    QFETCH(QEvent::Type, type);
    QFETCH(double, pressure);
    QFETCH(double, expectedPressure);
    QFETCH(PointerKind, pointerKind);
    QFETCH(InputEventKind, kind);

    // The row's pointer type goes in here because a QTabletEvent takes it from its device. The
    // event keeps a pointer to the device, which therefore has to stay alive until the mapping is
    // done.
    const QPointingDevice device(QStringLiteral("stylus"), 42, QInputDevice::DeviceType::Stylus,
        pointerType,
        QInputDevice::Capability::Position | QInputDevice::Capability::Pressure
            | QInputDevice::Capability::XTilt | QInputDevice::Capability::YTilt,
        1, 3);
    const QPointF local(20.0, 30.5);
    const QPointF canvas(41.0, 61.0);
    // The tilts 12.5 and -30 are exact as floats, so they can be compared with doubles below.
    const QTabletEvent event(type, &device, local, local + QPointF(5, 5), pressure, 12.5f, -30.0f,
        0, 0, 0, Qt::ControlModifier, Qt::LeftButton, Qt::LeftButton);
    const TabletInputEvent mapped = TabletInputMapper::fromTabletEvent(event, canvas);

    QCOMPARE(mapped.position, local);
    QCOMPARE(mapped.canvasPosition, canvas);
    QCOMPARE(mapped.pressure, expectedPressure);
    QCOMPARE(mapped.xTilt, 12.5);
    QCOMPARE(mapped.yTilt, -30.0);
    QCOMPARE(mapped.buttons, Qt::MouseButtons(Qt::LeftButton));
    QCOMPARE(mapped.modifiers, Qt::KeyboardModifiers(Qt::ControlModifier));
    QCOMPARE(mapped.pointerKind, pointerKind);
    QCOMPARE(mapped.kind, kind);
    QCOMPARE(mapped.timestampNs % 1'000'000, 0);
}

void TestInput::eventsInOneMillisecondShareATimestamp()
{
    const QPointF point(1, 1);
    const QMouseEvent event(
        QEvent::MouseMove, point, point, Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    // Mapping two events takes far less than a millisecond; retry in case one call straddles
    // a millisecond boundary.
    bool sameMillisecond = false;
    // Ends at the first pair with equal times. It takes a hundred straddled boundaries in a row to
    // fail, while time running backwards fails at once through the check inside.
    for (int attempt = 0; attempt < 100 && !sameMillisecond; ++attempt) {
        const qint64 first = TabletInputMapper::fromMouseEvent(event, point).timestampNs;
        const qint64 second = TabletInputMapper::fromMouseEvent(event, point).timestampNs;
        QVERIFY(second >= first);
        sameMillisecond = first == second;
    }
    QVERIFY(sameMillisecond);
}

QTEST_MAIN(TestInput)
#include "tst_input.moc"
