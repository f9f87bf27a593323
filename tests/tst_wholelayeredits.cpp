// Merge down and the colour filters blend and filter in row bands across threads, and the
// history keeps a layer they replace whole instead of in tiles. The pixels must be exactly
// those of one pass over the whole image, and undo and redo must bring back exact states.
#include "TestSupport.h"
#include "commands/Command.h"
#include "commands/CommandManager.h"
#include "commands/LayerManager.h"
#include "document/CanvasDocument.h"
#include "document/Compositing.h"
#include "engines/ImageFilters.h"

#include <QPainter>
#include <QRandomGenerator>
#include <QtTest>

#include <algorithm>

namespace {

// Every pixel different and a third of them partly transparent, so a stray band, a lost row
// or a re-quantised colour shows.
QImage noise(const QSize &size, quint32 seed)
{
    QRandomGenerator random(seed);
    QImage image(size, QImage::Format_ARGB32);
    for (int y = 0; y < size.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < size.width(); ++x) {
            const int alpha = random.bounded(3) == 0 ? random.bounded(256) : 255;
            line[x] = qRgba(random.bounded(256), random.bounded(256), random.bounded(256), alpha);
        }
    }
    return image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

// The merge's blend as one painter pass over the whole lower image.
QImage mergedInOnePass(
    const QImage &lower, const QImage &upper, const QString &mode, double opacity)
{
    QImage merged = lower.copy();
    QPainter painter(&merged);
    painter.setCompositionMode(compositionModeForBlend(mode));
    painter.setOpacity(std::clamp(opacity, 0.0, 1.0));
    painter.drawImage(0, 0, upper);
    return merged;
}

// The filter as one pass: the area in straight alpha, filtered, premultiplied again.
QImage filteredInOnePass(const QImage &image, const QRect &area, ImageFilter filter)
{
    const QRect clipped = area.intersected(image.rect());
    QImage work = image.copy(clipped).convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < work.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(work.scanLine(y));
        for (int x = 0; x < work.width(); ++x)
            line[x] = filteredPixel(line[x], filter);
    }
    QImage result = image.copy();
    QPainter painter(&result);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.drawImage(clipped.topLeft(), work.convertToFormat(QImage::Format_ARGB32_Premultiplied));
    return result;
}

CanvasDocument noisyDocument(const QSize &size, int layers)
{
    CanvasDocument doc = drivers::documentOf(size, layers);
    for (int i = 0; i < layers; ++i)
        doc.layers()[i].image = noise(size, quint32(11 + i));
    doc.setModified(false);
    return doc;
}

// Private pixels, so later edits of the document cannot reach them.
DocumentState deepCopy(const DocumentState &state)
{
    DocumentState copy = state;
    for (Layer &layer : copy.layers)
        layer.image = layer.image.copy();
    return copy;
}

bool samePixels(const DocumentState &a, const DocumentState &b)
{
    if (a.layers.size() != b.layers.size() || a.activeLayerIndex != b.activeLayerIndex)
        return false;
    for (qsizetype i = 0; i < a.layers.size(); ++i) {
        const Layer &x = a.layers.at(i);
        const Layer &y = b.layers.at(i);
        if (x.id != y.id || x.name != y.name || x.image != y.image || x.visible != y.visible
            || x.opacity != y.opacity || x.blendMode != y.blendMode || x.locked != y.locked)
            return false;
    }
    return true;
}

} // namespace

class TestWholeLayerEdits final : public QObject
{
    Q_OBJECT

private slots:
    void mergeMatchesOnePass_data();
    void mergeMatchesOnePass();
    void mergeOfOddLayerSizes_data();
    void mergeOfOddLayerSizes();
    void filterMatchesOnePass_data();
    void filterMatchesOnePass();
    void filterDeclaresOnlyItsArea();
    void undoRedoOfWholeLayerEditsIsExact_data();
    void undoRedoOfWholeLayerEditsIsExact();
    void removedLayerIsKeptNotCopied_data();
    void removedLayerIsKeptNotCopied();
};

void TestWholeLayerEdits::mergeMatchesOnePass_data()
{
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QString>("mode");
    QTest::addColumn<double>("opacity");
    QTest::addColumn<bool>("visible");
    QTest::addColumn<bool>("lowerLocked");

    // 150 rows make two full bands and a short one; 1 and 2 pixel images stay one band.
    for (const QString &mode : blendModeNames())
        QTest::newRow(qPrintable(mode)) << QSize(97, 150) << mode << 1.0 << true << false;
    QTest::newRow("multiply at 0.37") << QSize(97, 150) << "Multiply" << 0.37 << true << false;
    QTest::newRow("overlay at 0.004") << QSize(33, 140) << "Overlay" << 0.004 << true << false;
    QTest::newRow("stored opacity above one") << QSize(40, 70) << "Screen" << 1.7 << true << false;
    QTest::newRow("unknown mode as Normal") << QSize(40, 70) << "Darken" << 0.6 << true << false;
    QTest::newRow("hidden upper") << QSize(40, 70) << "Multiply" << 1.0 << false << false;
    QTest::newRow("opacity zero") << QSize(40, 70) << "Normal" << 0.0 << true << false;
    QTest::newRow("onto a locked layer") << QSize(40, 70) << "Normal" << 0.8 << true << true;
    QTest::newRow("one pixel") << QSize(1, 1) << "Multiply" << 0.5 << true << false;
    QTest::newRow("one column") << QSize(1, 200) << "Screen" << 0.5 << true << false;
    QTest::newRow("one row") << QSize(300, 1) << "Overlay" << 0.5 << true << false;
}

void TestWholeLayerEdits::mergeMatchesOnePass()
{
    QFETCH(QSize, size);
    QFETCH(QString, mode);
    QFETCH(double, opacity);
    QFETCH(bool, visible);
    QFETCH(bool, lowerLocked);

    CanvasDocument doc = noisyDocument(size, 3);
    Layer &upper = doc.layers()[2];
    upper.blendMode = mode;
    upper.opacity = opacity;
    upper.visible = visible;
    doc.layers()[1].locked = lowerLocked;
    doc.layers()[1].opacity = 0.5; // the lower layer's own opacity is not applied
    doc.layers()[1].blendMode = QStringLiteral("Screen");
    const Layer lowerBefore = doc.layers().at(1);
    const QImage expected = visible && opacity > 0.0
        ? mergedInOnePass(lowerBefore.image, upper.image, mode, opacity)
        : lowerBefore.image;

    QVERIFY(doc.mergeLayerDown(2));
    QCOMPARE(doc.layers().size(), 2);
    const Layer &merged = doc.layers().at(1);
    QCOMPARE(merged.image, expected);
    QCOMPARE(merged.image.format(), QImage::Format_ARGB32_Premultiplied);
    QCOMPARE(merged.id, lowerBefore.id);
    QCOMPARE(merged.locked, lowerLocked);
    QCOMPARE(merged.opacity, 0.5);
    QCOMPARE(merged.blendMode, QStringLiteral("Screen"));
    QCOMPARE(doc.activeLayerIndex(), 1);
    QVERIFY(doc.isModified());
}

void TestWholeLayerEdits::mergeOfOddLayerSizes_data()
{
    QTest::addColumn<QSize>("lowerSize");
    QTest::addColumn<QSize>("upperSize");
    QTest::newRow("upper shorter") << QSize(60, 150) << QSize(60, 70);
    QTest::newRow("upper taller and wider") << QSize(60, 90) << QSize(80, 200);
    QTest::newRow("upper narrower") << QSize(60, 130) << QSize(7, 130);
}

// Layers normally match the canvas; ones that do not blend where they overlap, as before.
void TestWholeLayerEdits::mergeOfOddLayerSizes()
{
    QFETCH(QSize, lowerSize);
    QFETCH(QSize, upperSize);
    CanvasDocument doc = noisyDocument(QSize(60, 90), 2);
    doc.layers()[0].image = noise(lowerSize, 5);
    doc.layers()[1].image = noise(upperSize, 6);
    doc.layers()[1].blendMode = QStringLiteral("Multiply");
    doc.layers()[1].opacity = 0.8;
    const QImage expected
        = mergedInOnePass(doc.layers().at(0).image, doc.layers().at(1).image, "Multiply", 0.8);
    QVERIFY(doc.mergeLayerDown(1));
    QCOMPARE(doc.layers().at(0).image, expected);
}

void TestWholeLayerEdits::filterMatchesOnePass_data()
{
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QRect>("area");
    QTest::addColumn<int>("filter");

    for (const int filter : { int(ImageFilter::InvertColors), int(ImageFilter::Grayscale) }) {
        const QString name = filter == int(ImageFilter::InvertColors) ? "invert" : "grayscale";
        QTest::newRow(qPrintable(name + ", whole layer"))
            << QSize(97, 150) << QRect(0, 0, 97, 150) << filter;
        QTest::newRow(qPrintable(name + ", selection across bands"))
            << QSize(97, 150) << QRect(13, 50, 40, 80) << filter;
        QTest::newRow(qPrintable(name + ", selection past the edges"))
            << QSize(97, 150) << QRect(-5, 120, 300, 90) << filter;
        QTest::newRow(qPrintable(name + ", one pixel"))
            << QSize(97, 150) << QRect(96, 149, 1, 1) << filter;
        QTest::newRow(qPrintable(name + ", one column"))
            << QSize(1, 200) << QRect(0, 0, 1, 200) << filter;
    }
}

void TestWholeLayerEdits::filterMatchesOnePass()
{
    QFETCH(QSize, size);
    QFETCH(QRect, area);
    QFETCH(int, filter);

    const QImage image = noise(size, 7);
    const QImage untouched = image.copy();
    QImage filtered;
    QVERIFY(applyImageFilter(image, area, ImageFilter(filter), &filtered));
    QCOMPARE(filtered, filteredInOnePass(image, area, ImageFilter(filter)));
    QCOMPARE(filtered.format(), QImage::Format_ARGB32_Premultiplied);
    QCOMPARE(image, untouched);
    QVERIFY(filtered.constBits() != image.constBits());

    QImage unchanged;
    QVERIFY(
        !applyImageFilter(image, QRect(size.width(), 0, 5, 5), ImageFilter(filter), &unchanged));
    QVERIFY(unchanged.isNull());
    const FailedLayerConversions failing;
    QVERIFY(!applyImageFilter(image, area, ImageFilter(filter), &unchanged));
    QVERIFY(unchanged.isNull());
}

// A filter on a selection declares its area: the composite is redone there only and stays
// the full composite of the new pixels.
void TestWholeLayerEdits::filterDeclaresOnlyItsArea()
{
    CanvasDocument doc = noisyDocument(QSize(300, 200), 3);
    doc.setLayerBlendMode(2, QStringLiteral("Multiply"));
    doc.setActiveLayerIndex(1);
    doc.setModified(false);
    doc.compositedImage(true);
    doc.takeCompositeDamage();
    const QRect area(140, 20, 30, 40);
    QVERIFY(filterActiveLayer(doc, area, ImageFilter::InvertColors));
    QVERIFY(doc.isModified());
    const QImage composite = doc.compositedImage(true);
    const QRect damage = doc.takeCompositeDamage();
    QVERIFY2(damage.contains(area) && damage.width() * damage.height() < 300 * 200 / 4,
        qPrintable(QStringLiteral("recomposited %1x%2").arg(damage.width()).arg(damage.height())));
    CanvasDocument fresh;
    fresh.restore(doc.snapshot());
    QCOMPARE(composite, fresh.compositedImage(true));

    QVERIFY(!filterActiveLayer(doc, QRect(400, 0, 5, 5), ImageFilter::Grayscale));
}

void TestWholeLayerEdits::undoRedoOfWholeLayerEditsIsExact_data()
{
    QTest::addColumn<QString>("edit");
    QTest::newRow("merge down") << "merge";
    QTest::newRow("merge of a hidden layer") << "merge hidden";
    QTest::newRow("filter of the whole layer") << "filter";
    QTest::newRow("filter of a small area") << "filter area";
    QTest::newRow("delete") << "delete";
}

// Each edit, then undo, redo, undo, redo, then a stroke over it: every state is exactly the
// one recorded, and the modified flag follows the history.
void TestWholeLayerEdits::undoRedoOfWholeLayerEditsIsExact()
{
    QFETCH(QString, edit);
    CanvasDocument doc = noisyDocument(QSize(150, 130), 3);
    doc.setActiveLayerIndex(2);
    doc.layers()[2].visible = edit != QLatin1String("merge hidden");
    doc.layers()[2].blendMode = QStringLiteral("Overlay");
    CommandManager history;
    history.setDocument(&doc);
    LayerManager layers(&doc);
    layers.setCommandManager(&history);
    const DocumentState before = deepCopy(doc.snapshot());
    if (edit.startsWith(QLatin1String("merge"))) {
        layers.mergeActiveLayerDown();
    } else if (edit == QLatin1String("delete")) {
        layers.deleteActiveLayer();
    } else {
        const QRect area = edit == QLatin1String("filter") ? doc.layers().at(2).image.rect()
                                                           : QRect(5, 70, 20, 30);
        const DocumentState start = doc.snapshot();
        QVERIFY(filterActiveLayer(doc, area, ImageFilter::Grayscale));
        QVERIFY(history.recordEdit(QStringLiteral("Filter: Grayscale"), start));
    }
    QCOMPARE(history.undoHistory().size(), 1);
    const DocumentState after = deepCopy(doc.snapshot());
    QVERIFY(!samePixels(after, before));
    QVERIFY(doc.isModified());
    for (int round = 0; round < 2; ++round) {
        history.undo();
        QVERIFY(!doc.isModified());
        QVERIFY(samePixels(doc.snapshot(), before));
        history.redo();
        QVERIFY(doc.isModified());
        QVERIFY(samePixels(doc.snapshot(), after));
    }
    // A stroke recorded after the edit, undone, leaves the edit's own undo exact.
    const DocumentState strokeStart = doc.snapshot();
    QPainter(doc.activeImage()).fillRect(QRect(10, 10, 90, 60), Qt::green);
    QVERIFY(history.recordEdit(QStringLiteral("Brush Stroke"), strokeStart));
    history.undo();
    QVERIFY(samePixels(doc.snapshot(), after));
    history.undo();
    QVERIFY(samePixels(doc.snapshot(), before));
}

// A merge or a deletion removes a layer, and a merge replaces the one below: the history keeps
// those very images, shared and not copied into tiles, and undo brings them back as they
// were. The pixels the edit left in the document are shared with nothing, so painting after
// the edit or its redo copies nothing.
void TestWholeLayerEdits::removedLayerIsKeptNotCopied_data()
{
    QTest::addColumn<bool>("merge");
    QTest::newRow("merge down") << true;
    QTest::newRow("delete") << false;
}

void TestWholeLayerEdits::removedLayerIsKeptNotCopied()
{
    QFETCH(bool, merge);
    CanvasDocument doc = noisyDocument(QSize(256, 192), 3);
    doc.setActiveLayerIndex(2);
    CommandManager history;
    history.setDocument(&doc);
    LayerManager layers(&doc);
    layers.setCommandManager(&history);
    const qint64 removedKey = doc.layers().at(2).image.cacheKey();
    const qint64 lowerKey = doc.layers().at(1).image.cacheKey();
    if (merge)
        layers.mergeActiveLayerDown();
    else
        layers.deleteActiveLayer();
    QCOMPARE(doc.layers().size(), 2);
    QVERIFY(doc.layers()[1].image.isDetached());
    history.undo();
    QCOMPARE(doc.layers().size(), 3);
    QCOMPARE(doc.layers().at(2).image.cacheKey(), removedKey);
    QCOMPARE(doc.layers().at(1).image.cacheKey(), lowerKey);
    history.redo();
    QVERIFY(doc.layers()[1].image.isDetached());
}

QTEST_MAIN(TestWholeLayerEdits)
#include "tst_wholelayeredits.moc"
