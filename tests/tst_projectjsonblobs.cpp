/*
 * Checks ProjectJsonBlobs::cut(), which takes long image strings out of project JSON and leaves
 * short placeholders, against the plain Qt parser as the reference. Each row gives file bytes and
 * the number of blobs expected: a positive count means the cut text must parse and, with the blobs
 * put back by restored(), equal the original. Zero means the cut must decline by returning empty
 * JSON, and -1 marks input that is broken before and after.
 */
#include "IoTestSupport.h"
#include "io/ProjectJsonBlobs.h"
#include "io/ProjectSerializer.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtTest>

using namespace iotest;

namespace {

// 1506 characters, long enough to be cut, ending in the Base64 characters that are not letters or
// digits.
const QByteArray kBlob = QByteArray(1500, 'Q') + "AB+/==";

// The parsed cut with every placeholder put back: must equal the parsed file.
QJsonValue restored(const QJsonValue &value, const ProjectJsonBlobs::Cut &cut)
{
    // blobFor() gives a null view for a string that is no placeholder, and such strings pass
    // through unchanged. Arrays and objects are rebuilt by recursion.
    if (value.isString()) {
        const QByteArrayView blob = ProjectJsonBlobs::blobFor(cut, value.toString());
        return blob.isNull() ? value : QJsonValue(QString::fromLatin1(blob));
    }
    if (value.isArray()) {
        QJsonArray array;
        for (const QJsonValue &item : value.toArray())
            array.append(restored(item, cut));
        return array;
    }
    if (value.isObject()) {
        QJsonObject object;
        const QJsonObject source = value.toObject();
        for (auto it = source.begin(); it != source.end(); ++it)
            object.insert(it.key(), restored(it.value(), cut));
        return object;
    }
    return value;
}

// Returns an empty array if saving fails; the "saved project" row then fails its parse check.
QByteArray savedProject()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("p.qlr");
    CanvasDocument doc = variedDocument(QSize(64, 48));
    for (int i = 0; i < doc.layers().size(); ++i) // noise keeps every image long
        doc.layers()[i].image = noiseImage(QSize(64, 48), quint32(i));
    return ProjectSerializer::save(doc, path) ? readBytes(path) : QByteArray();
}

} // namespace

class TestProjectJsonBlobs final : public QObject
{
    Q_OBJECT

private slots:
    void cutParsesAsTheFile_data();
    void cutParsesAsTheFile();
};

void TestProjectJsonBlobs::cutParsesAsTheFile_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("blobs");
    const QByteArray saved = savedProject();
    QTest::newRow("saved project") << saved << 4;
    QTest::newRow("layer object") << "{\"layers\":[{\"image\":\"" + kBlob + "\",\"name\":\"a\"}]}"
                                  << 1;
    // The four-character image stays in the text, so three images give two blobs. The second long
    // one ends in an extra x, so mixed-up placeholders would be noticed.
    QTest::newRow("two layers, one short") << "{\"layers\":[{\"image\":\"" + kBlob
            + "\"},{\"image\":\"QUJD\"},{\"image\":\"" + kBlob
            + "x\"}]}" << 2;
    // Both values are cut although the parsed object can hold only one. The extra AAAA shows
    // whether the surviving placeholder leads to the same value the parser keeps from the
    // original.
    QTest::newRow("image key twice")
        << "{\"layers\":[{\"image\":\"" + kBlob + "\",\"image\":\"" + kBlob + "AAAA\"}]}" << 2;
    QTest::newRow("top-level image") << "{\"image\":\"" + kBlob + "\"}" << 1;
    QTest::newRow("spaced key") << "{\"layers\":[{\"image\" : \"" + kBlob + "\"}]}" << 0;
    // The escape is outside the image, yet the expected count is 0: this file is left whole.
    QTest::newRow("unicode escape elsewhere")
        << "{\"name\":\"caf\\u00e9\",\"layers\":[{\"image\":\"" + kBlob + "\"}]}" << 0;
    QTest::newRow("escape inside value") << "{\"layers\":[{\"image\":\"" + kBlob + "\\/\"}]}" << 0;
    QTest::newRow("non-ascii inside value")
        << "{\"layers\":[{\"image\":\"" + kBlob + "\xc3\xa9\"}]}" << 0;
    QTest::newRow("control byte inside value")
        << "{\"layers\":[{\"image\":\"" + kBlob + "\t\"}]}" << 0;
    QTest::newRow("key spelled inside a name")
        << "{\"name\":\"\\\"image\\\":\\\"" + kBlob + "\",\"layers\":[]}" << 0;
    // The name ends in an escaped backslash, so the quote after it does close the string. Looking
    // back just one byte would take that quote for an escaped one and lose track of where strings
    // begin.
    QTest::newRow("escaped backslash ends a name")
        << "{\"name\":\"a\\\\\",\"layers\":[{\"image\":\"" + kBlob + "\"}]}" << 1;
    // Here "image" is followed by a comma, not a colon, so the long string belongs to x and must
    // stay.
    QTest::newRow("image as a value") << "{\"name\":\"image\",\"x\":\"" + kBlob + "\"}" << 0;
    QTest::newRow("truncated in a value") << saved.left(saved.size() / 2) << -1;
    QTest::newRow("cut after a value") << saved.left(saved.size() - 3) << -1;
    QTest::newRow("unterminated value") << "{\"layers\":[{\"image\":\"" + kBlob << -1;
}

// The cut keeps the structure, so the parser accepts what it accepted and reads the same
// values once the placeholders are put back; a broken file stays broken.
void TestProjectJsonBlobs::cutParsesAsTheFile()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, blobs);
    const ProjectJsonBlobs::Cut cut = ProjectJsonBlobs::cut(bytes);
    QJsonParseError originalError;
    const QJsonDocument original = QJsonDocument::fromJson(bytes, &originalError);
    if (blobs < 0) {
        QVERIFY(originalError.error != QJsonParseError::NoError);
        // Either answer is fine for broken input: declining to cut, or a cut text that the parser
        // rejects as well.
        QVERIFY(cut.json.isEmpty() || QJsonDocument::fromJson(cut.json).isNull());
        return;
    }
    QCOMPARE(originalError.error, QJsonParseError::NoError);
    QCOMPARE(cut.blobs.size(), blobs);
    // Empty JSON is the sign that nothing was cut, so it must go together with a count of zero.
    QCOMPARE(cut.json.isEmpty(), blobs == 0);
    if (blobs == 0)
        return;
    QVERIFY(cut.json.size() < bytes.size());
    QJsonParseError cutError;
    const QJsonDocument parsed = QJsonDocument::fromJson(cut.json, &cutError);
    QCOMPARE(cutError.error, QJsonParseError::NoError);
    // Compares the whole tree, so a change outside the image members would fail too.
    QCOMPARE(restored(parsed.object(), cut), QJsonValue(original.object()));
}

QTEST_GUILESS_MAIN(TestProjectJsonBlobs)
#include "tst_projectjsonblobs.moc"
