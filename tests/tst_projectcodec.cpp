/*
 * Holds the project writer and reader to their format. Saved bytes must equal Qt's own compact
 * JSON, a file built by hand as one JSON document must load to the same content as a saved one,
 * and a load that fails must name the first bad layer and keep the open document. Documents and
 * layer objects come from small builders that touch no disk; each test writes them into a
 * QTemporaryDir of its own and reads them back, so the tests share no state and can run in any
 * order.
 */
#include "document/CanvasDocument.h"
#include "io/ProjectSerializer.h"
#include "testing/PixelFixtures.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Layers with distinct content and names that look like the JSON the writer splices into.
CanvasDocument paintedDocument()
{
    NewDocumentSettings settings;
    settings.size = QSize(90, 70);
    settings.defaultLayers = 4;
    CanvasDocument doc;
    doc.reset(settings);
    // JSON escapes the quotes in this name, and the next name equals the key that holds the
    // pixels, so neither may be mistaken for a place where image text belongs.
    doc.renameLayer(1, QStringLiteral("\"image\":\"\" trap"));
    doc.renameLayer(2, QStringLiteral("image"));
    for (int i = 1; i < 4; ++i) {
        QPainter painter(&doc.layers()[i].image);
        // Layer 1 gets its rectangle at (10, 7) with alpha 60, layer 3 at (30, 21) with alpha 180,
        // so swapped layers or lost transparency show up when images are compared. With i = 5 the
        // alpha would be 300, outside the range QColor accepts.
        painter.fillRect(QRect(i * 10, i * 7, 30, 20), QColor(40 * i, 200 - 30 * i, 90, 60 * i));
    }
    doc.setLayerOpacity(3, 0.25);
    doc.invalidateCompositeCache();
    return doc;
}

// A project written the way earlier versions wrote it: one JSON document, layers encoded
// one after another with the writer's default settings.
QByteArray earlierProject(const CanvasDocument &doc)
{
    // QJsonObject keeps its keys sorted, so the order of these inserts does not affect the bytes
    // written.
    QJsonObject root;
    root.insert("version", 1);
    root.insert("width", doc.size().width());
    root.insert("height", doc.size().height());
    root.insert("activeLayerIndex", doc.activeLayerIndex());
    root.insert("dpi", doc.dpi());
    root.insert("backgroundColor", doc.backgroundColor().name(QColor::HexArgb));
    root.insert("transparentBackground", doc.transparentBackground());
    root.insert("colorSpace", doc.colorSpace());
    root.insert("bitDepth", doc.bitDepth());
    QJsonArray layers;
    for (const Layer &layer : doc.layers()) {
        QJsonObject object;
        object.insert("id", layer.id);
        object.insert("name", layer.name);
        object.insert("visible", layer.visible);
        object.insert("locked", layer.locked);
        object.insert("alphaLock", layer.alphaLock);
        object.insert("opacity", layer.opacity);
        object.insert("blendMode", layer.blendMode);
        object.insert("image", ProjectSerializer::imageToBase64Png(layer.image));
        layers.append(object);
    }
    root.insert("layers", layers);
    return QJsonDocument(root).toJson(QJsonDocument::Compact);
}

// A failed QCOMPARE returns from this helper only: the test is marked as failed, but the caller
// goes on to its next file.
void compareDocuments(const CanvasDocument &actual, const CanvasDocument &expected)
{
    QCOMPARE(actual.size(), expected.size());
    QCOMPARE(actual.activeLayerIndex(), expected.activeLayerIndex());
    // Equal counts are settled first, so the index below stays in range for both documents.
    QCOMPARE(actual.layers().size(), expected.layers().size());
    for (qsizetype i = 0; i < actual.layers().size(); ++i) {
        const Layer &a = actual.layers().at(i);
        const Layer &e = expected.layers().at(i);
        QCOMPARE(a.id, e.id);
        QCOMPARE(a.name, e.name);
        QCOMPARE(a.opacity, e.opacity);
        QCOMPARE(a.image.format(), QImage::Format_ARGB32_Premultiplied);
        QCOMPARE(a.image, e.image);
    }
}

// Name and image are enough for a layer to load: the last failure row gets past two such objects
// before the third is reported.
QJsonObject layerObject(const QString &image)
{
    QJsonObject object;
    object.insert("name", "L");
    object.insert("image", image);
    return object;
}

QString pngOfSize(const QSize &size)
{
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::red);
    return ProjectSerializer::imageToBase64Png(image);
}

} // namespace

class TestProjectCodec final : public QObject
{
    Q_OBJECT

private slots:
    void savedFileIsCanonicalCompactJson();
    void filesOfEitherWriterOpenAlike();
    // Qt Test runs the slot with the _data suffix first, then calls the slot of the same name once
    // for each row.
    void firstFailingLayerInFileOrderIsReported_data();
    void firstFailingLayerInFileOrderIsReported();
};

// The writer splices layer text into the JSON frame; the result must be exactly what a JSON
// writer gives for the same content.
void TestProjectCodec::savedFileIsCanonicalCompactJson()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("a.qlr");
    const CanvasDocument doc = paintedDocument();
    QVERIFY(ProjectSerializer::save(doc, path));
    const QByteArray bytes = drivers::readFile(path);
    QJsonParseError parseError;
    const QJsonDocument json = QJsonDocument::fromJson(bytes, &parseError);
    QCOMPARE(parseError.error, QJsonParseError::NoError);
    // Parsing and writing again yields sorted keys, no white space and Qt's own escapes and number
    // format, so equality pins all of these in the saved file.
    QCOMPARE(json.toJson(QJsonDocument::Compact), bytes);
    const QJsonArray layers = json.object().value("layers").toArray();
    QCOMPARE(layers.size(), 4);
    QCOMPARE(layers.at(1).toObject().value("name").toString(), doc.layers().at(1).name);
    for (const QJsonValue &layer : layers)
        QVERIFY(!ProjectSerializer::imageFromBase64Png(layer.toObject().value("image").toString())
                     .isNull());
}

void TestProjectCodec::filesOfEitherWriterOpenAlike()
{
    QTemporaryDir dir;
    const CanvasDocument doc = paintedDocument();
    const QString earlier = dir.filePath("earlier.qlr");
    QVERIFY(drivers::writeFile(earlier, earlierProject(doc)));
    const QString current = dir.filePath("current.qlr");
    QVERIFY(ProjectSerializer::save(doc, current));

    for (const QString &path : { earlier, current }) {
        CanvasDocument loaded;
        QString error;
        QVERIFY2(ProjectSerializer::load(loaded, path, &error), qPrintable(error));
        compareDocuments(loaded, doc);
    }
}

void TestProjectCodec::firstFailingLayerInFileOrderIsReported_data()
{
    QTest::addColumn<QJsonArray>("layers");
    QTest::addColumn<QString>("message");
    const QString good = pngOfSize(QSize(8, 6));
    const QString wrongSize = pngOfSize(QSize(5, 5));
    // "@" is outside the base64 alphabet, so layer 2 has no PNG to decode. The number 3 behind it
    // is also wrong and quicker to detect, yet must not be the one reported. Messages count layers
    // from 1.
    QTest::newRow("broken pixels before a non-object")
        << QJsonArray { layerObject(good), layerObject("@@@@"), QJsonValue(3) }
        << QStringLiteral("Layer 2 image is missing or invalid.");
    QTest::newRow("declared size before broken pixels")
        << QJsonArray { layerObject(good), layerObject(wrongSize), layerObject("@@@@") }
        << QStringLiteral("Layer 2 size 5x5 does not match canvas 8x6.");
    QTest::newRow("non-object after good layers") << QJsonArray { layerObject(good),
        layerObject(good), QJsonValue("x") } << QStringLiteral("Layer 3 is not an object.");
}

// Layers decode in parallel; the message still names the first bad layer as the file lists
// them, and the open document is left alone.
void TestProjectCodec::firstFailingLayerInFileOrderIsReported()
{
    QFETCH(QJsonArray, layers);
    QFETCH(QString, message);
    QTemporaryDir dir;
    const QString path = dir.filePath("bad.qlr");
    QJsonObject root;
    root.insert("width", 8);
    root.insert("height", 6);
    root.insert("layers", layers);
    QVERIFY(drivers::writeFile(path, QJsonDocument(root).toJson(QJsonDocument::Compact)));

    CanvasDocument doc = paintedDocument();
    QString error;
    QVERIFY(!ProjectSerializer::load(doc, path, &error));
    QCOMPARE(error, message);
    // The file describes an 8x6 canvas with three layers, so a document changed even partly by the
    // failed load would differ from 90x70 with four.
    QCOMPARE(doc.size(), QSize(90, 70));
    QCOMPARE(doc.layers().size(), 4);
}

// QImage and plain fills work without a GUI application; drawing text in these tests would need
// one.
QTEST_GUILESS_MAIN(TestProjectCodec)
#include "tst_projectcodec.moc"
