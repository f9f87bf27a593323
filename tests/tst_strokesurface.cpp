/*
 * Drives the brush and eraser engines over in-memory images and checks how they use the
 * StrokeSurface interface. The engines paint through paintStep, which runs a callback of dabs, and
 * each dab asks aboutToChange for the image. One surface compares the pixels before and after a
 * step with the rectangles declared in it; the other keeps copies of the image from between dabs,
 * to be compared once the stroke is over. Both surfaces work on an image owned by the test, which
 * must outlive them.
 */
#include "engines/BrushEngine.h"
#include "engines/EraserEngine.h"
#include "engines/StrokeSurface.h"

#include <QTest>

#include <vector>

namespace {

// A surface over a plain image that checks what the engines declare: each dab's rectangle
// lies inside the reach of its step, and every pixel a step changes lies inside the
// rectangles its dabs declared before painting.
class RecordingSurface final : public StrokeSurface
{
public:
    explicit RecordingSurface(QImage &image)
        : m_image(image)
    {
    }

    QSize size() const override { return m_image.size(); }

    StrokeResult paintStep(const QRect &reach, const std::function<StrokeResult()> &dabs) override
    {
        if (m_inStep)
            fail(QStringLiteral("a step inside a step"));
        m_inStep = true;
        m_reach = reach;
        // Rectangles are kept for one step only, so one declared in an earlier step cannot excuse
        // a change made in this one.
        m_declared.clear();
        // A deep copy of the whole image, taken before the callback runs, since painting goes
        // straight into m_image.
        const QImage before = m_image.copy();
        const StrokeResult result = dabs();
        m_inStep = false;
        ++m_steps;
        checkChanges(before, result);
        return result;
    }

    // A failed check is only recorded and the image is still returned, so the stroke runs on and
    // later faults are collected as well. QRect::contains is false for a null rectangle, so
    // declaring one counts as a failure.
    QImage *aboutToChange(const QRect &rect) override
    {
        if (!m_inStep)
            fail(QStringLiteral("a dab outside a step"));
        if (!m_reach.contains(rect))
            fail(QStringLiteral("dab %1 outside the step's reach %2").arg(str(rect), str(m_reach)));
        m_declared.push_back(rect);
        ++m_dabs;
        return &m_image;
    }

    int steps() const { return m_steps; }
    int dabs() const { return m_dabs; }
    const QStringList &failures() const { return m_failures; }

private:
    static QString str(const QRect &r)
    {
        return QStringLiteral("(%1,%2 %3x%4)").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
    }

    void fail(const QString &why)
    {
        // A single bad step could report two faults for each pixel, 9600 on an 80 by 60 image, so
        // only the first five messages are kept. Callers need only test whether the list is empty.
        if (m_failures.size() < 5)
            m_failures << why;
    }

    bool declared(int x, int y) const
    {
        for (const QRect &rect : m_declared) {
            if (rect.contains(x, y))
                return true;
        }
        return false;
    }

    // Reads pixels as 32-bit QRgb values, so the image must have a 32-bit format. A pixel
    // repainted with the value it already had counts as unchanged and needs no declaration. A
    // changed one must lie both in a declared rectangle and in the result's dirtyRect.
    void checkChanges(const QImage &before, const StrokeResult &result)
    {
        for (int y = 0; y < m_image.height(); ++y) {
            const auto *was = reinterpret_cast<const QRgb *>(before.constScanLine(y));
            const auto *now = reinterpret_cast<const QRgb *>(m_image.constScanLine(y));
            for (int x = 0; x < m_image.width(); ++x) {
                if (was[x] == now[x])
                    continue;
                if (!declared(x, y))
                    fail(QStringLiteral("pixel %1,%2 changed undeclared").arg(x).arg(y));
                if (!result.dirtyRect.contains(x, y))
                    fail(QStringLiteral("pixel %1,%2 changed outside the result").arg(x).arg(y));
            }
        }
    }

    QImage &m_image;
    bool m_inStep = false;
    QRect m_reach;
    std::vector<QRect> m_declared;
    int m_steps = 0;
    int m_dabs = 0;
    QStringList m_failures;
};

// An aggregate, so the test rows can list points as { x, y, pressure }; reordering the fields
// would silently change the meaning of those rows.
struct Point
{
    double x;
    double y;
    double pressure;
};

StrokeSample sampleAt(const Point &point)
{
    StrokeSample sample;
    sample.position = QPointF(point.x, point.y);
    sample.pressure = point.pressure;
    return sample;
}

// A surface that keeps a shallow copy of the image before every dab, the way a caller may
// share the layer mid-stroke, and a deep copy beside it to tell what the copy should show.
class SharingSurface final : public StrokeSurface
{
public:
    explicit SharingSurface(QImage &image)
        : m_image(image)
    {
    }

    QSize size() const override { return m_image.size(); }
    StrokeResult paintStep(const QRect &, const std::function<StrokeResult()> &dabs) override
    {
        return dabs();
    }
    QImage *aboutToChange(const QRect &) override
    {
        // This copy shares its pixel data with m_image, so the next write has to detach first or
        // it would show up here too. The copy() below has its own memory and cannot be affected.
        shared.push_back(m_image);
        expected.push_back(m_image.copy());
        return &m_image;
    }

    // Entries with the same index come from the same aboutToChange call.
    std::vector<QImage> shared;
    std::vector<QImage> expected;

private:
    QImage &m_image;
};

} // namespace

// Lets QTest carry the vector through its data table, for addColumn, the row streaming and QFETCH.
Q_DECLARE_METATYPE(std::vector<Point>)

class TestStrokeSurface final : public QObject
{
    Q_OBJECT

private slots:
    void declaredRectsCoverEveryChange_data();
    void declaredRectsCoverEveryChange();
    void copiesTakenMidStepKeepTheirPixels_data();
    void copiesTakenMidStepKeepTheirPixels();
};

void TestStrokeSurface::declaredRectsCoverEveryChange_data()
{
    QTest::addColumn<bool>("eraser");
    QTest::addColumn<double>("radius");
    QTest::addColumn<std::vector<Point>>("points");

    const std::vector<Point> line { { 10, 10, 1 }, { 40, 12, 1 }, { 70, 50, 1 } };
    // Pressure falling along a segment: the wide end is the one left behind.
    const std::vector<Point> falling { { 20, 40, 1 }, { 60, 42, 0 }, { 65, 70, 1 }, { 66, 20, 0 } };
    // Starts outside the 80 by 60 page and ends on its last pixel, (79, 59).
    const std::vector<Point> entering { { -40, -30, 1 }, { 20, 15, 1 }, { 79, 59, 0.5 } };
    const std::vector<Point> wild { { 30, 30, 1 }, { 1e9, -1e9, 1 }, { 50, 20, 1 } };
    // The second sample repeats the first, giving a segment of zero length at a fractional
    // position.
    const std::vector<Point> dwell { { 33.3, 21.7, 0.4 }, { 33.3, 21.7, 0.4 }, { 34, 22, 0.9 } };

    QTest::newRow("brush line") << false << 12.0 << line;
    QTest::newRow("brush pressure falls") << false << 24.0 << falling;
    QTest::newRow("brush enters from outside") << false << 9.0 << entering;
    QTest::newRow("brush wild sample") << false << 6.0 << wild;
    QTest::newRow("brush smallest dab") << false << 0.3 << dwell;
    QTest::newRow("brush wider than the page") << false << 200.0 << line;
    QTest::newRow("eraser line") << true << 12.0 << line;
    QTest::newRow("eraser pressure falls") << true << 24.0 << falling;
    QTest::newRow("eraser enters from outside") << true << 9.0 << entering;
    QTest::newRow("eraser smallest dab") << true << 0.3 << dwell;
}

void TestStrokeSurface::declaredRectsCoverEveryChange()
{
    QFETCH(bool, eraser);
    QFETCH(double, radius);
    QFETCH(std::vector<Point>, points);

    QImage image(80, 60, QImage::Format_ARGB32_Premultiplied);
    // The eraser needs opaque pixels to remove, as erasing a transparent page would change
    // nothing; the brush starts on a transparent one.
    image.fill(eraser ? qRgba(40, 90, 160, 255) : qRgba(0, 0, 0, 0));
    const QImage start = image.copy();
    RecordingSurface surface(image);

    BrushSettings brush;
    brush.radius = radius;
    brush.color = QColor(200, 30, 60);
    EraserSettings erase;
    erase.radius = radius;
    BrushEngine brushEngine;
    EraserEngine eraserEngine;
    int stamps = 0;
    // The first point begins the stroke and the others continue it on the same engine object, so a
    // row of three points makes one begin call and two continue calls.
    for (size_t i = 0; i < points.size(); ++i) {
        const StrokeSample sample = sampleAt(points[i]);
        StrokeResult result;
        if (eraser) {
            result = i == 0 ? eraserEngine.beginStroke(surface, sample, erase)
                            : eraserEngine.continueStroke(surface, sample, erase);
        } else {
            result = i == 0 ? brushEngine.beginStroke(surface, sample, brush)
                            : brushEngine.continueStroke(surface, sample, brush);
        }
        stamps += result.stamps;
    }

    QVERIFY2(surface.failures().isEmpty(), qPrintable(surface.failures().join(QLatin1Char('\n'))));
    // The stroke did paint, so the checks above had changes to look at.
    QVERIFY(stamps > 0);
    QVERIFY(image != start);
    QVERIFY(surface.steps() > 0);
    // A lower bound, because one stamp may declare more than one rectangle.
    QVERIFY(surface.dabs() >= stamps);
}

void TestStrokeSurface::copiesTakenMidStepKeepTheirPixels_data()
{
    QTest::addColumn<bool>("eraser");
    QTest::addColumn<double>("radius");

    QTest::newRow("brush") << false << 6.0;
    QTest::newRow("brush in bands") << false << 120.0;
    QTest::newRow("eraser") << true << 6.0;
    QTest::newRow("eraser in bands") << true << 120.0;
}

// The dabs of a step share one painter; a copy of the layer taken between two of them must
// still show the layer as it was then.
void TestStrokeSurface::copiesTakenMidStepKeepTheirPixels()
{
    QFETCH(bool, eraser);
    QFETCH(double, radius);

    QImage image(300, 300, QImage::Format_ARGB32_Premultiplied);
    image.fill(qRgba(40, 90, 160, 255));
    SharingSurface surface(image);
    const StrokeSample from = sampleAt({ 20, 150, 1 });
    const StrokeSample to = sampleAt({ 280, 160, 1 });
    StrokeResult result;
    if (eraser) {
        EraserSettings settings;
        settings.radius = radius;
        settings.opacity = 0.3;
        EraserEngine engine;
        engine.beginStroke(surface, from, settings);
        result = engine.continueStroke(surface, to, settings);
    } else {
        BrushSettings settings;
        settings.radius = radius;
        settings.color = QColor(200, 30, 60, 90);
        BrushEngine engine;
        engine.beginStroke(surface, from, settings);
        // Replaces nothing from beginStroke, whose result is dropped, so the stamp count checked
        // below comes from this segment alone. Copies taken during beginStroke are still in the
        // surface's lists.
        result = engine.continueStroke(surface, to, settings);
    }

    QVERIFY(result.stamps > 1);
    QCOMPARE(surface.shared.size(), surface.expected.size());
    // Compared only after the stroke has ended, so a write by any later dab that leaked into an
    // earlier copy is seen. The message gives the index of the copy that differs.
    for (size_t i = 0; i < surface.shared.size(); ++i)
        QVERIFY2(surface.shared[i] == surface.expected[i], qPrintable(QString::number(i)));
    // The last copy predates the last dab, so the layer itself moved on from it.
    QVERIFY(surface.shared.back() != image);
}

// The class with Q_OBJECT is defined in a .cpp file, so its generated moc code has to be included
// after it.
QTEST_MAIN(TestStrokeSurface)
#include "tst_strokesurface.moc"
