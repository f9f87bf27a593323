/*
 * Checks CanvasDocument without a window: resetting, layer edits, the modified flag, and the
 * snapshot and restore pair. Tests build their own documents, mostly through namedDocument, so no
 * state passes between them. A _data function supplies rows, and Qt Test runs the function of the
 * matching name once per row. The later tests rest on Qt's implicit sharing: a DocumentState
 * shares pixel buffers with the live document until one side is written, so they change the
 * document after a snapshot and then look at both sides.
 */
#include "document/CanvasDocument.h"

#include <QPainter>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Names come in index order, bottom layer first, so one comparison covers the layer count, the
// names and the stacking.
QStringList layerNames(const CanvasDocument &doc)
{
    QStringList names;
    for (const Layer &layer : doc.layers())
        names << layer.name;
    return names;
}

// A small document whose layers are named A, B, C ... bottom to top, all transparent.
CanvasDocument namedDocument(const QStringList &names, QSize size = QSize(4, 4))
{
    // reset() gives the layers its own names, so the wanted ones are written afterwards. Writing
    // through layers() leaves the modified flag clear, which lets tests check that flag right
    // after calling this helper. The top layer is active: index 2 for three names.
    NewDocumentSettings settings;
    settings.size = size;
    settings.transparentBackground = true;
    settings.defaultLayers = names.size();
    CanvasDocument doc;
    doc.reset(settings);
    for (int i = 0; i < names.size(); ++i)
        doc.layers()[i].name = names.at(i);
    return doc;
}

// Fills the whole active layer. The painter is destroyed on return, so painting has ended before
// the caller reads the image. A failed QVERIFY leaves this helper and not the calling test.
void paintActive(CanvasDocument &doc, const QColor &color)
{
    QImage *image = doc.activeImage();
    QVERIFY(image);
    QPainter painter(image);
    painter.fillRect(image->rect(), color);
}

} // namespace

// Qt Test runs the private slots in the order they are declared here. A slot ending in _data is
// not a test by itself; it is tied to its test by name, so both must be renamed together.
class TestDocument final : public QObject
{
    Q_OBJECT

private slots:
    void defaultSettingsGiveBackgroundAndLayer2();
    void resetFromSettings_data();
    void resetFromSettings();
    void resetFromSizeAndColour();
    void invalidDocumentRefusesLayers();
    void deleteKeepsLogicalActiveLayer_data();
    void deleteKeepsLogicalActiveLayer();
    void duplicateInsertsCopyAbove();
    void moveLayer_data();
    void moveLayer();
    void renameRefusals_data();
    void renameRefusals();
    void opacityClampsAndIgnoresTinyChanges();
    void flagSettersReportChangesOnly();
    void clearLayerArea_data();
    void clearLayerArea();
    void snapshotIsNotAlteredByLaterPainting();
    void restoreLeavesStoredStateUntouched();
    void snapshotSharesUnchangedPixels();
    void pointersTakenBeforeSnapshotCannotReachIt();
    void holdsExactly_data();
    void holdsExactly();
    void thumbnailKeepsAspect();
};

void TestDocument::defaultSettingsGiveBackgroundAndLayer2()
{
    CanvasDocument doc;
    doc.reset(NewDocumentSettings());
    QCOMPARE(doc.size(), QSize(1920, 1080));
    QCOMPARE(layerNames(doc), (QStringList { "Background", "Layer 2" }));
    // The bottom layer is opaque white and the one above it fully transparent, so a new document
    // looks white while strokes land on an empty layer.
    QCOMPARE(doc.layers().at(0).image.pixel(10, 10), qRgba(255, 255, 255, 255));
    QCOMPARE(doc.layers().at(1).image.pixel(10, 10), qRgba(0, 0, 0, 0));
    QCOMPARE(doc.layers().at(0).image.format(), QImage::Format_ARGB32_Premultiplied);
    QCOMPARE(doc.activeLayerIndex(), 1);
    QVERIFY(!doc.isModified());
    QVERIFY(doc.isValid());
    QVERIFY(doc.layers().at(0).id != doc.layers().at(1).id);
    QVERIFY(!doc.layers().at(0).id.contains('{'));
}

void TestDocument::resetFromSettings_data()
{
    QTest::addColumn<QSize>("size");
    QTest::addColumn<bool>("transparent");
    QTest::addColumn<int>("defaultLayers");
    QTest::addColumn<QSize>("expectedSize");
    QTest::addColumn<QStringList>("expectedNames");

    // The bottom layer is called "Background" for an opaque document and "Layer 1" for a
    // transparent one. Layers above are numbered by position, so the second is "Layer 2" in both
    // cases.
    QTest::newRow("transparent, three layers") << QSize(8, 8) << true << 3 << QSize(8, 8)
                                               << QStringList { "Layer 1", "Layer 2", "Layer 3" };
    // The layer count is raised to at least one: 0 and -4 both end up as a single layer.
    QTest::newRow("zero layers still one")
        << QSize(8, 8) << false << 0 << QSize(8, 8) << QStringList { "Background" };
    QTest::newRow("negative layers still one")
        << QSize(8, 8) << true << -4 << QSize(8, 8) << QStringList { "Layer 1" };
    QTest::newRow("zero size becomes one pixel")
        << QSize(0, 0) << false << 2 << QSize(1, 1) << QStringList { "Background", "Layer 2" };
    // Width and height are raised to one separately, so (-5, 3) becomes (1, 3) and the valid
    // height survives.
    QTest::newRow("negative width")
        << QSize(-5, 3) << false << 1 << QSize(1, 3) << QStringList { "Background" };
}

void TestDocument::resetFromSettings()
{
    QFETCH(QSize, size);
    QFETCH(bool, transparent);
    QFETCH(int, defaultLayers);
    QFETCH(QSize, expectedSize);
    QFETCH(QStringList, expectedNames);

    NewDocumentSettings settings;
    settings.size = size;
    settings.transparentBackground = transparent;
    settings.defaultLayers = defaultLayers;
    // Set for transparent rows too, where it must have no effect on the pixels. The three channels
    // differ so that swapped channels would show.
    settings.backgroundColor = QColor(10, 20, 30);
    settings.dpi = 72;
    CanvasDocument doc;
    doc.addLayer("stale"); // refused: never reset
    doc.reset(settings);
    QCOMPARE(doc.size(), expectedSize);
    QCOMPARE(layerNames(doc), expectedNames);
    // The topmost layer is active after a reset: three names give index 2, one name gives index 0.
    QCOMPARE(doc.activeLayerIndex(), expectedNames.size() - 1);
    QCOMPARE(doc.dpi(), 72);
    for (const Layer &layer : doc.layers())
        QCOMPARE(layer.image.size(), expectedSize);
    const QRgb bottom = doc.layers().at(0).image.pixel(0, 0);
    QCOMPARE(bottom, transparent ? qRgba(0, 0, 0, 0) : qRgb(10, 20, 30));
}

void TestDocument::resetFromSizeAndColour()
{
    CanvasDocument doc;
    // This overload takes no transparency flag; the colour decides it. Qt::transparent turns the
    // bottom layer into "Layer 1", an opaque red keeps "Background". Two layers are made either
    // way.
    doc.reset(QSize(3, 2), Qt::transparent);
    QVERIFY(doc.transparentBackground());
    QCOMPARE(layerNames(doc), (QStringList { "Layer 1", "Layer 2" }));

    doc.reset(QSize(3, 2), QColor(200, 0, 0));
    QVERIFY(!doc.transparentBackground());
    QCOMPARE(layerNames(doc), (QStringList { "Background", "Layer 2" }));
    // (2, 1) is the last pixel of a 3 by 2 image, so the fill has to reach the far corner.
    QCOMPARE(doc.layers().at(0).image.pixel(2, 1), qRgb(200, 0, 0));
}

void TestDocument::invalidDocumentRefusesLayers()
{
    CanvasDocument doc;
    QVERIFY(!doc.isValid());
    QCOMPARE(doc.addLayer(), -1);
    QVERIFY(doc.activeLayer() == nullptr);
    QVERIFY(doc.activeImage() == nullptr);
    QVERIFY(doc.compositedImage().isNull());
    // A refused addLayer() must leave the modified flag alone.
    QVERIFY(!doc.isModified());

    doc.reset(QSize(4, 4), Qt::white);
    // Two layers exist after the reset, so the new one gets index 2 and the generated name "Layer
    // 3".
    QCOMPARE(doc.addLayer(), 2);
    QCOMPARE(doc.layers().last().name, QString("Layer 3"));
    // A name passed to addLayer() is kept with its blanks, whereas renameLayer() trims.
    QCOMPARE(doc.addLayer("  spaced  "), 3);
    QCOMPARE(doc.layers().last().name, QString("  spaced  "));
    QVERIFY(doc.isModified());
}

void TestDocument::deleteKeepsLogicalActiveLayer_data()
{
    QTest::addColumn<int>("active");
    QTest::addColumn<int>("deleted");
    QTest::addColumn<QString>("expectedActiveName");

    // Deleting index 0 moves C from index 2 to 1, and the active index has to follow it down.
    QTest::newRow("below active") << 2 << 0 << "C";
    QTest::newRow("above active") << 0 << 2 << "A";
    // When the active layer itself goes, the one that drops into its index takes over: B leaves
    // index 1 and C arrives there.
    QTest::newRow("active middle") << 1 << 1 << "C";
    // Nothing lies above the deleted top layer, so the active index falls from 2 to 1, which is B.
    QTest::newRow("active top") << 2 << 2 << "B";
}

void TestDocument::deleteKeepsLogicalActiveLayer()
{
    QFETCH(int, active);
    QFETCH(int, deleted);
    QFETCH(QString, expectedActiveName);

    CanvasDocument doc = namedDocument({ "A", "B", "C" });
    doc.setActiveLayerIndex(active);
    QVERIFY(doc.deleteLayer(deleted));
    QCOMPARE(doc.layers().size(), 2);
    // Compared by name because the index of the same layer can change with the deletion.
    QCOMPARE(doc.activeLayer()->name, expectedActiveName);
    QVERIFY(doc.isModified());
}

void TestDocument::duplicateInsertsCopyAbove()
{
    CanvasDocument doc = namedDocument({ "Sky", "Ground" });
    // Blue pixels and an opacity of 0.4 differ from what a new layer has, so a copy that lost them
    // would be noticed.
    doc.layers()[0].image.fill(qRgba(0, 0, 255, 255));
    doc.layers()[0].opacity = 0.4;
    QCOMPARE(doc.duplicateLayer(0), 1);
    // The copy goes directly above its source, not on top of the stack, and becomes active. It
    // needs an id of its own although the content is equal.
    QCOMPARE(layerNames(doc), (QStringList { "Sky", "Sky Copy", "Ground" }));
    QVERIFY(doc.layers().at(1).id != doc.layers().at(0).id);
    QCOMPARE(doc.layers().at(1).image, doc.layers().at(0).image);
    QCOMPARE(doc.layers().at(1).opacity, 0.4);
    QCOMPARE(doc.activeLayerIndex(), 1);
    QCOMPARE(doc.duplicateLayer(7), -1);

    CanvasDocument single = namedDocument({ "Only" });
    // A document keeps at least one layer, so deleting the last one is refused, and a refusal does
    // not mark the document as modified.
    QVERIFY(!single.deleteLayer(0));
    QVERIFY(!single.deleteLayer(-1));
    QVERIFY(!single.isModified());
}

void TestDocument::moveLayer_data()
{
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("to");
    QTest::addColumn<bool>("changed");
    QTest::addColumn<QStringList>("expected");
    QTest::addColumn<int>("expectedActive");

    // The target is the index the layer has after the move: A taken from 0 and put at 2 gives B,
    // C, A. The moved layer becomes active, hence 2 here and 0 in the next row.
    QTest::newRow("bottom to top") << 0 << 2 << true << QStringList { "B", "C", "A" } << 2;
    QTest::newRow("top to bottom") << 2 << 0 << true << QStringList { "C", "A", "B" } << 0;
    // Refused moves leave the active index at 2, where namedDocument put it. With three layers, 3
    // is already out of range.
    QTest::newRow("same place") << 1 << 1 << false << QStringList { "A", "B", "C" } << 2;
    QTest::newRow("out of range") << 0 << 3 << false << QStringList { "A", "B", "C" } << 2;
}

void TestDocument::moveLayer()
{
    QFETCH(int, from);
    QFETCH(int, to);
    QFETCH(bool, changed);
    QFETCH(QStringList, expected);
    QFETCH(int, expectedActive);

    CanvasDocument doc = namedDocument({ "A", "B", "C" });
    QCOMPARE(doc.moveLayer(from, to), changed);
    QCOMPARE(layerNames(doc), expected);
    QCOMPARE(doc.activeLayerIndex(), expectedActive);
    QCOMPARE(doc.isModified(), changed);
}

void TestDocument::renameRefusals_data()
{
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("changed");
    QTest::addColumn<QString>("expected");

    // Trimming comes before the checks: "   " becomes empty and is refused, and " A " becomes "A",
    // which equals the current name and counts as no change.
    QTest::newRow("trimmed") << 0 << "  Sky  " << true << "Sky";
    QTest::newRow("blanks only") << 0 << "   " << false << "A";
    QTest::newRow("same name padded") << 0 << " A " << false << "A";
    QTest::newRow("bad index") << 5 << "X" << false << "A";
}

void TestDocument::renameRefusals()
{
    QFETCH(int, index);
    QFETCH(QString, name);
    QFETCH(bool, changed);
    QFETCH(QString, expected);

    CanvasDocument doc = namedDocument({ "A", "B" });
    QCOMPARE(doc.renameLayer(index, name), changed);
    // Layer 0 is read in the bad index row as well, to see that the name did not land on another
    // layer.
    QCOMPARE(doc.layers().at(0).name, expected);
    QCOMPARE(doc.isModified(), changed);
}

void TestDocument::opacityClampsAndIgnoresTinyChanges()
{
    CanvasDocument doc = namedDocument({ "A" });
    QVERIFY(doc.setLayerOpacity(0, 1.5) == false); // already 1.0 after clamping
    // -2 is clamped to 0.0, a real change from 1.0, so the setter reports true.
    QVERIFY(doc.setLayerOpacity(0, -2));
    QCOMPARE(doc.layers().at(0).opacity, 0.0);
    QVERIFY(doc.setLayerOpacity(0, 0.5));
    // A difference of 0.0000005 is treated as equal, while the 0.00001 in the next call counts.
    // The ignored value is not stored, so that next call still compares against 0.5.
    QVERIFY(!doc.setLayerOpacity(0, 0.5000005));
    QVERIFY(doc.setLayerOpacity(0, 0.50001));
    // NaN compares false with every number, so range checks alone may let it through. It has to be
    // refused and the stored 0.50001 kept.
    QVERIFY(!doc.setLayerOpacity(0, std::numeric_limits<double>::quiet_NaN()));
    QCOMPARE(doc.layers().at(0).opacity, 0.50001);
    QVERIFY(!doc.setLayerOpacity(1, 0.2));
}

void TestDocument::flagSettersReportChangesOnly()
{
    CanvasDocument doc = namedDocument({ "A", "B" });
    // New layers start visible, in "Normal" mode and unlocked, so setting those values again
    // reports no change.
    QVERIFY(!doc.setLayerVisible(0, true));
    QVERIFY(doc.setLayerVisible(0, false));
    QVERIFY(!doc.setLayerBlendMode(0, "Normal"));
    QVERIFY(doc.setLayerBlendMode(0, "multiply"));
    QCOMPARE(doc.layers().at(0).blendMode, QString("multiply"));

    // A second document is needed because the setters above have already changed the first, and
    // the lock checks start from a clear modified flag.
    CanvasDocument locks = namedDocument({ "A" });
    QVERIFY(!locks.setLayerLocked(0, false));
    QVERIFY(!locks.isModified());
    QVERIFY(locks.setLayerLocked(0, true));
    QVERIFY(locks.isModified());
    QVERIFY(locks.setLayerAlphaLock(0, true));
    QVERIFY(!locks.setLayerAlphaLock(0, true));
    QVERIFY(!locks.setLayerAlphaLock(3, false));
}

void TestDocument::clearLayerArea_data()
{
    QTest::addColumn<QRect>("rect");
    QTest::addColumn<bool>("changed");
    QTest::addColumn<int>("clearedPixels");

    // QRect() is invalid and stands for the whole layer: 4 by 4 gives 16 pixels. A valid rectangle
    // that misses the image clears nothing, so the two must not be mixed up after clipping.
    QTest::newRow("invalid rect clears all") << QRect() << true << 16;
    QTest::newRow("inside") << QRect(1, 1, 2, 2) << true << 4;
    // Of the 10 by 10 area starting at (3, 3), just the corner pixel (3, 3) lies inside the 4 by 4
    // image.
    QTest::newRow("clipped to image") << QRect(3, 3, 10, 10) << true << 1;
    QTest::newRow("entirely outside") << QRect(10, 10, 3, 3) << false << 0;
}

void TestDocument::clearLayerArea()
{
    QFETCH(QRect, rect);
    QFETCH(bool, changed);
    QFETCH(int, clearedPixels);

    CanvasDocument doc;
    // The fill has a non-zero alpha, so a pixel value of 0, transparent black, can come from
    // clearing alone.
    doc.reset(QSize(4, 4), QColor(255, 0, 0, 128));
    QCOMPARE(doc.clearLayer(0, rect), changed);
    QCOMPARE(doc.isModified(), changed);
    int cleared = 0;
    const QImage &image = doc.layers().at(0).image;
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            cleared += image.pixel(x, y) == 0 ? 1 : 0;
    QCOMPARE(cleared, clearedPixels);
    QVERIFY(!doc.clearLayer(9, rect));
}

void TestDocument::snapshotIsNotAlteredByLaterPainting()
{
    CanvasDocument doc;
    doc.reset(QSize(8, 8), Qt::white);
    doc.setFilePath("/tmp/a.qlr");
    const DocumentState before = doc.snapshot();
    // The stroke goes to the top layer and setPixel to the bottom one, so the snapshot is tested
    // for both.
    paintActive(doc, Qt::red);
    doc.layers()[0].image.setPixel(0, 0, qRgb(1, 2, 3));
    QCOMPARE(before.layers.at(1).image.pixel(3, 3), qRgba(0, 0, 0, 0));
    QCOMPARE(before.layers.at(0).image.pixel(0, 0), qRgb(255, 255, 255));
    QVERIFY(!before.modified);
    QCOMPARE(before.filePath, QString("/tmp/a.qlr"));
}

// Only the very state the document holds counts: equal pixels written again do not.
void TestDocument::holdsExactly_data()
{
    // The number selects a case in holdsExactly(); 0 matches none and leaves the document as it
    // was.
    QTest::addColumn<int>("change");
    QTest::addColumn<bool>("held");
    QTest::newRow("nothing") << 0 << true;
    QTest::newRow("restored from the state") << 1 << true;
    // setPixel() detaches the image from the buffer it shares with the state. The values stay
    // equal, but the document no longer holds that very buffer.
    QTest::newRow("pixel written back unchanged") << 2 << false;
    QTest::newRow("layer opacity") << 3 << false;
    QTest::newRow("modified flag") << 4 << false;
    QTest::newRow("active layer") << 5 << false;
    QTest::newRow("layers reordered") << 6 << false;
    QTest::newRow("file path") << 7 << false;
    QTest::newRow("background colour") << 8 << false;
}

void TestDocument::holdsExactly()
{
    QFETCH(int, change);
    QFETCH(bool, held);
    CanvasDocument doc = namedDocument({ "A", "B", "C" });
    const DocumentState state = doc.snapshot();
    switch (change) {
    case 1:
        doc.restore(state);
        break;
    case 2: {
        QImage &image = doc.layers()[1].image;
        image.setPixel(1, 1, image.pixel(1, 1));
        break;
    }
    case 3:
        doc.layers()[2].opacity = 0.5;
        break;
    case 4:
        doc.setModified(true);
        break;
    case 5:
        doc.setActiveLayerIndex(0);
        break;
    case 6:
        QVERIFY(doc.moveLayer(0, 2));
        break;
    case 7:
        doc.setFilePath("/tmp/elsewhere.qlr");
        break;
    case 8: {
        // Just the background colour differs; the copied state still shares its layers with the
        // original, so nothing else can cause the mismatch.
        DocumentState other = state;
        other.backgroundColor = Qt::black;
        doc.restore(other);
        break;
    }
    }
    QCOMPARE(doc.holdsExactly(state), held);
}

void TestDocument::restoreLeavesStoredStateUntouched()
{
    CanvasDocument doc = namedDocument({ "A", "B", "C" });
    doc.setActiveLayerIndex(1);
    doc.setFilePath("/tmp/state.qlr");
    const DocumentState stored = doc.snapshot();

    // Four things change before the restore: pixels of B, the active index, the path and the layer
    // count. Deleting A also shifts the indexes and sets the modified flag, which the restore has
    // to clear again.
    paintActive(doc, Qt::green);
    doc.setActiveLayerIndex(2);
    doc.setFilePath("/tmp/other.qlr");
    doc.deleteLayer(0);

    doc.restore(stored);
    QCOMPARE(layerNames(doc), (QStringList { "A", "B", "C" }));
    QCOMPARE(doc.activeLayerIndex(), 1);
    QCOMPARE(doc.filePath(), QString("/tmp/state.qlr"));
    QVERIFY(!doc.isModified());
    QCOMPARE(doc.activeImage()->pixel(0, 0), qRgba(0, 0, 0, 0));

    // Painting after the restore must not reach the stored state either.
    paintActive(doc, Qt::blue);
    QCOMPARE(stored.layers.at(1).image.pixel(0, 0), qRgba(0, 0, 0, 0));
    doc.restore(stored);
    QCOMPARE(doc.activeImage()->pixel(2, 2), qRgba(0, 0, 0, 0));
}

void TestDocument::snapshotSharesUnchangedPixels()
{
    CanvasDocument doc;
    doc.reset(QSize(64, 64), Qt::white);
    // constBits() serves for the comparison because bits() would detach the image and so copy the
    // very buffer under test.
    const DocumentState stored = doc.snapshot();
    // Unchanged layers share their pixel buffers with the snapshot: no copy was made.
    QCOMPARE(stored.layers.at(0).image.constBits(), doc.layers().at(0).image.constBits());
    paintActive(doc, Qt::red);
    QVERIFY(stored.layers.at(1).image.constBits() != doc.layers().at(1).image.constBits());
    QCOMPARE(stored.layers.at(0).image.constBits(), doc.layers().at(0).image.constBits());
}

void TestDocument::pointersTakenBeforeSnapshotCannotReachIt()
{
    CanvasDocument doc;
    doc.reset(QSize(8, 8), Qt::white);
    // A raw pointer bypasses the detach check of Qt's containers. If the snapshot merely shared
    // the layer list, a write through a pointer taken earlier would show up in the stored state
    // too.
    QImage *image = doc.activeImage();
    Layer *layer = doc.activeLayer();
    const DocumentState stored = doc.snapshot();
    image->fill(Qt::red);
    layer->name = "Renamed";
    QCOMPARE(stored.layers.at(1).image.pixel(0, 0), qRgba(0, 0, 0, 0));
    QCOMPARE(stored.layers.at(1).name, QString("Layer 2"));

    doc.restore(stored);
    // Pointers are fetched anew, since restore() replaces the layers the earlier ones referred to.
    QImage *restoredImage = doc.activeImage();
    restoredImage->fill(Qt::blue);
    QCOMPARE(stored.layers.at(1).image.pixel(0, 0), qRgba(0, 0, 0, 0));
}

void TestDocument::thumbnailKeepsAspect()
{
    Layer layer = CanvasDocument::makeLayer(QSize(200, 100), "T", Qt::red);
    // The longer side is scaled to 48 and the other follows: 200 by 100 becomes 48 by 24. A layer
    // without an image gives a null thumbnail.
    QCOMPARE(layer.thumbnail(48).size(), QSize(48, 24));
    QVERIFY(Layer().thumbnail(48).isNull());
}

QTEST_MAIN(TestDocument)
#include "tst_document.moc"
