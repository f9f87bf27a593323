#include "io/ProjectSerializer.h"

#include "document/CanvasDocument.h"
#include "document/FileChecks.h"
#include "document/MemoryProbe.h"
#include "document/MemoryRule.h"
#include "document/ParallelRows.h"
#include "document/SafeFileWrite.h"
#include "io/Base64.h"
#include "io/LayerCodec.h"
#include "io/PngCodec.h"
#include "io/PngCompression.h"
#include "io/ProjectJsonBlobs.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QImageWriter>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSaveFile>
#include <QThread>

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>

namespace {

// Every saved project starts so: the writer sorts the keys.
const QByteArray kProjectStart = QByteArrayLiteral("{\"activeLayerIndex\":");

// 1 GiB of decoded pixels per layer, the same bound as image import: a 16384x16384 layer
// still decodes, a forged PNG header cannot demand more.
constexpr int kLayerAllocationLimitMb = 1024;

void setError(QString *error, const QString &message)
{
    if (error)
        *error = message;
}

// Integral numbers within int range only; anything else counts as missing.
int readInt(const QJsonObject &object, const QString &key, int fallback)
{
    const QJsonValue value = object.value(key);
    if (!value.isDouble())
        return fallback;
    const double number = value.toDouble();
    if (!std::isfinite(number) || std::floor(number) != number
        || number < double(std::numeric_limits<int>::min())
        || number > double(std::numeric_limits<int>::max()))
        return fallback;
    return int(number);
}

QString readString(const QJsonObject &object, const QString &key, const QString &fallback)
{
    const QJsonValue value = object.value(key);
    return value.isString() ? value.toString() : fallback;
}

bool readBool(const QJsonObject &object, const QString &key, bool fallback)
{
    const QJsonValue value = object.value(key);
    return value.isBool() ? value.toBool() : fallback;
}

QColor readColor(const QJsonObject &object)
{
    const QColor color(
        readString(object, QStringLiteral("backgroundColor"), QStringLiteral("#ffffffff")));
    return color.isValid() ? color : QColor(Qt::white);
}

QJsonObject layerHeader(const Layer &layer)
{
    QJsonObject object;
    object.insert(QStringLiteral("id"), layer.id);
    object.insert(QStringLiteral("name"), layer.name);
    object.insert(QStringLiteral("visible"), layer.visible);
    object.insert(QStringLiteral("locked"), layer.locked);
    object.insert(QStringLiteral("alphaLock"), layer.alphaLock);
    object.insert(QStringLiteral("opacity"), layer.opacity);
    object.insert(QStringLiteral("blendMode"), layer.blendMode);
    return object;
}

// Where the file system has no unnamed temporary files, a save that was killed leaves its
// temporary "<name>.XXXXXX" beside the target. Only a cut-off project of our own making is
// removed: it starts as every saved project starts and lacks the closing brace, so a user's
// complete copy such as "<name>.backup" is never touched.
void removeAbandonedSaves(const QString &filePath)
{
    const QFileInfo target(filePath);
    const QRegularExpression leftover(
        QStringLiteral("^%1\\.[A-Za-z0-9]{6}$").arg(QRegularExpression::escape(target.fileName())));
    const QDir folder = target.absoluteDir();
    const QStringList names = folder.entryList(QDir::Files | QDir::Hidden);
    for (const QString &name : names) {
        if (!leftover.match(name).hasMatch())
            continue;
        const QString path = folder.filePath(name);
        QFile file(path);
        if (!FileChecks::openForReading(file, nullptr))
            continue;
        const QByteArray head = file.read(kProjectStart.size());
        const bool cutOff = head == kProjectStart && file.seek(file.size() - 1)
            && file.read(1) != QByteArrayLiteral("}");
        file.close();
        if (cutOff)
            QFile::remove(path);
    }
}

QString notEnoughMemoryToSave()
{
    return QStringLiteral("Not enough memory to save the project.");
}

bool buildProjectObject(const CanvasDocument &document, QJsonObject *root,
    QList<QByteArray> *layerImages, QString *error, const ProgressCallback &progress)
{
    const DocumentState state = document.snapshot();
    root->insert(QStringLiteral("version"), 1);
    root->insert(QStringLiteral("width"), document.size().width());
    root->insert(QStringLiteral("height"), document.size().height());
    root->insert(QStringLiteral("activeLayerIndex"), document.activeLayerIndex());
    root->insert(QStringLiteral("dpi"), state.dpi);
    root->insert(QStringLiteral("backgroundColor"), state.backgroundColor.name(QColor::HexArgb));
    root->insert(QStringLiteral("transparentBackground"), state.transparentBackground);
    root->insert(QStringLiteral("colorSpace"), state.colorSpace);
    root->insert(QStringLiteral("bitDepth"), state.bitDepth);

    QList<QImage> images;
    for (const Layer &layer : state.layers)
        images.append(layer.image);
    bool outOfMemory = false;
    *layerImages = LayerCodec::encodeBase64Png(images, kProjectPngQuality, &outOfMemory, progress);
    if (outOfMemory) {
        setError(error, notEnoughMemoryToSave());
        return false;
    }

    QJsonArray layers;
    for (qsizetype i = 0; i < state.layers.size(); ++i) {
        const Layer &layer = state.layers.at(i);
        if (layerImages->at(i).isEmpty()) {
            setError(error, QStringLiteral("Could not encode layer image: %1").arg(layer.name));
            return false;
        }
        QJsonObject object = layerHeader(layer);
        object.insert(QStringLiteral("image"), QString()); // filled in by projectJson
        layers.append(object);
    }
    root->insert(QStringLiteral("layers"), layers);
    return true;
}

// The JSON writer would copy each layer's megabytes of Base64 several times over, so the
// layers are written with empty images and the text goes straight into those slots. Base64
// needs no escaping, and an unescaped "image":" can only be a key (a quote inside a value
// is escaped), so the slots are found in layer order.
QByteArray projectJson(const QJsonObject &root, const QList<QByteArray> &layerImages)
{
    const QByteArray frame = QJsonDocument(root).toJson(QJsonDocument::Compact);
    static const QByteArray slot = QByteArrayLiteral("\"image\":\"\"");
    qsizetype total = frame.size();
    for (const QByteArray &text : layerImages)
        total += text.size();
    QByteArray json;
    json.reserve(total);
    qsizetype from = 0;
    for (const QByteArray &text : layerImages) {
        const qsizetype at = frame.indexOf(slot, from);
        if (at < 0)
            break;
        const qsizetype valueStart = at + slot.size() - 1;
        json.append(frame.constData() + from, valueStart - from);
        json.append(text);
        from = valueStart;
    }
    json.append(frame.constData() + from, frame.size() - from);
    return json;
}

QByteArray pngBytes(const QString &base64)
{
    return QByteArray::fromBase64(base64.toLatin1());
}

QImage decodePng(const QByteArray &png)
{
    QBuffer buffer;
    buffer.setData(png);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, "PNG");
    reader.setAllocationLimit(kLayerAllocationLimitMb);
    return reader.read();
}

QString sizeMismatch(int number, QSize image, QSize canvas)
{
    return QStringLiteral("Layer %1 size %2x%3 does not match canvas %4x%5.")
        .arg(number)
        .arg(image.width())
        .arg(image.height())
        .arg(canvas.width())
        .arg(canvas.height());
}

// A header that claims another size rules the layer out before its pixels are inflated.
bool checkLayerImage(
    const LayerCodec::DecodedLayer &decoded, int number, QSize canvas, QString *error)
{
    if (decoded.declaredSize.isValid()) {
        setError(error, sizeMismatch(number, decoded.declaredSize, canvas));
        return false;
    }
    if (decoded.outOfMemory) {
        setError(error, QStringLiteral("Not enough memory to load layer %1.").arg(number));
        return false;
    }
    if (decoded.image.isNull()) {
        setError(error, QStringLiteral("Layer %1 image is missing or invalid.").arg(number));
        return false;
    }
    if (decoded.image.size() != canvas) {
        setError(error, sizeMismatch(number, decoded.image.size(), canvas));
        return false;
    }
    return true;
}

Layer layerProperties(const QJsonObject &object)
{
    Layer layer;
    layer.id = readString(object, QStringLiteral("id"), QString());
    layer.name = readString(object, QStringLiteral("name"), QStringLiteral("Layer"));
    layer.visible = readBool(object, QStringLiteral("visible"), true);
    layer.locked = readBool(object, QStringLiteral("locked"), false);
    layer.alphaLock = readBool(object, QStringLiteral("alphaLock"), false);
    const QJsonValue opacity = object.value(QStringLiteral("opacity"));
    layer.opacity = opacity.isDouble() ? qBound(0.0, opacity.toDouble(), 1.0) : 1.0;
    layer.blendMode = readString(object, QStringLiteral("blendMode"), QStringLiteral("Normal"));
    return layer;
}

QString fileTooLarge(qint64 size)
{
    return QStringLiteral("Not enough memory to open the project: the file is %1 GiB.")
        .arg(MemoryProbe::gibText(size));
}

// Layers that cannot all be held are refused before any is decoded: a small file can
// declare many layers of the largest canvas, and decoding them would end with the system
// killing the program and every unsaved picture open in it. Besides the layers, each decoding
// thread holds a buffer of filtered rows: the whole canvas's up to a limit, bands beyond it.
//
// Layers hold memory only where they are painted, so when the whole layers would not fit, the
// pixels are inflated once without being kept to find the pages each layer will really hold:
// a page with a few strokes on big layers opens whatever its layers would take painted full.
bool checkLayerMemory(const QList<LayerCodec::Base64Source> &sources, QSize canvas, QString *error)
{
    const qsizetype layers = sources.size();
    const qint64 layerBytes = qint64(canvas.width()) * canvas.height() * 4;
    const qint64 rowBytes = PngCodec::decodeBufferBytes(canvas);
    const qint64 threads = std::clamp(
        qint64(QThread::idealThreadCount()), qint64(1), std::max(qint64(1), qint64(layers)));
    // The same bound every operation that makes pixels is held to, so a document that could
    // be made opens without the scan below.
    qint64 bytes = MemoryRule::openBytes(canvas, layers);
    if (MemoryRule::fits(bytes))
        return true;
    const qint64 obtainable = MemoryRule::limitBytes();
    std::vector<qint64> written(size_t(layers), layerBytes);
    forEachRowBand(int(layers), 1, [&](int first, int end) {
        for (int i = first; i < end; ++i) {
            const LayerCodec::Base64Source &source = sources.at(i);
            const QByteArray png = source.bytes.isNull() ? Base64::decode(source.text.toLatin1())
                                                         : Base64::decode(source.bytes);
            const qint64 found = PngCodec::writtenBytes(png, canvas);
            if (found >= 0)
                written[size_t(i)] = std::min(found, layerBytes);
        }
    });
    bytes = threads * rowBytes;
    for (const qint64 layer : written)
        bytes += layer;
    if (bytes <= obtainable)
        return true;
    setError(error,
        QStringLiteral("Not enough memory to load the project: its %1 layers need %2 GiB.")
            .arg(layers)
            .arg(MemoryProbe::gibText(bytes)));
    return false;
}

// Layers up to the first element that is not an object are decoded in parallel (Base64,
// header and pixels); then, in file order, the first layer that fails is the one reported.
bool readLayers(const QJsonArray &array, const ProjectJsonBlobs::Cut &blobs, DocumentState *state,
    QString *error, const ProgressCallback &progress)
{
    QList<LayerCodec::Base64Source> sources;
    qsizetype objects = 0;
    while (objects < array.size() && array.at(objects).isObject()) {
        const QJsonObject object = array.at(objects).toObject();
        state->layers.append(layerProperties(object));
        LayerCodec::Base64Source source;
        source.text = readString(object, QStringLiteral("image"), QString());
        source.bytes = ProjectJsonBlobs::blobFor(blobs, source.text);
        sources.append(source);
        ++objects;
    }
    if (!checkLayerMemory(sources, state->size, error))
        return false;
    const QList<LayerCodec::DecodedLayer> decoded
        = LayerCodec::decodeBase64Layers(sources, state->size, kLayerAllocationLimitMb, progress);
    for (qsizetype i = 0; i < decoded.size(); ++i) {
        if (!checkLayerImage(decoded.at(i), int(i) + 1, state->size, error))
            return false;
        state->layers[i].image = decoded.at(i).image;
    }
    if (objects < array.size()) {
        setError(error, QStringLiteral("Layer %1 is not an object.").arg(objects + 1));
        return false;
    }
    return true;
}

bool readCanvasSize(const QJsonObject &root, DocumentState *state, QString *error)
{
    const int width = readInt(root, QStringLiteral("width"), 0);
    const int height = readInt(root, QStringLiteral("height"), 0);
    if (width < 1 || height < 1) {
        setError(error, QStringLiteral("Project canvas size is invalid."));
        return false;
    }
    if (width > ProjectSerializer::kMaxCanvasSide || height > ProjectSerializer::kMaxCanvasSide
        || qint64(width) * height > ProjectSerializer::kMaxCanvasPixels) {
        setError(error,
            QStringLiteral("Project canvas size %1x%2 is too large.").arg(width).arg(height));
        return false;
    }
    state->size = QSize(width, height);
    return true;
}

bool parseProject(const QByteArray &bytes, QJsonObject *root, QString *error)
{
    QJsonParseError parseError;
    const QJsonDocument json = QJsonDocument::fromJson(bytes, &parseError);
    if (json.isObject()) {
        *root = json.object();
        return true;
    }
    if (parseError.error != QJsonParseError::NoError)
        setError(error,
            QStringLiteral("Invalid QLR project JSON at offset %1: %2")
                .arg(parseError.offset)
                .arg(parseError.errorString()));
    else
        setError(error, QStringLiteral("Invalid QLR project file."));
    return false;
}

bool readProject(const QJsonObject &root, const ProjectJsonBlobs::Cut &blobs,
    const QString &filePath, DocumentState *state, QString *error, const ProgressCallback &progress)
{
    if (!readCanvasSize(root, state, error))
        return false;
    state->activeLayerIndex = readInt(root, QStringLiteral("activeLayerIndex"), 0);
    state->dpi = readInt(root, QStringLiteral("dpi"), 300);
    state->backgroundColor = readColor(root);
    state->transparentBackground = readBool(root, QStringLiteral("transparentBackground"), false);
    state->colorSpace = readString(root, QStringLiteral("colorSpace"), QStringLiteral("sRGB"));
    state->bitDepth = readInt(root, QStringLiteral("bitDepth"), 8);
    state->filePath = filePath;
    state->modified = false;

    const QJsonValue layers = root.value(QStringLiteral("layers"));
    if (!layers.isArray()) {
        setError(error, QStringLiteral("Project has no layer array."));
        return false;
    }
    if (!readLayers(layers.toArray(), blobs, state, error, progress))
        return false;
    if (state->layers.isEmpty()) {
        setError(error, QStringLiteral("Project has no layers."));
        return false;
    }
    if (state->activeLayerIndex < 0 || state->activeLayerIndex >= state->layers.size())
        state->activeLayerIndex = state->layers.size() - 1;
    return true;
}

} // namespace

QString ProjectSerializer::imageToBase64Png(const QImage &image)
{
    if (image.isNull())
        return QString();
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "PNG");
    writer.setQuality(kPngWriterQuality);
    if (!writer.write(image))
        return QString();
    return QString::fromLatin1(png.toBase64());
}

QImage ProjectSerializer::imageFromBase64Png(const QString &base64)
{
    return decodePng(pngBytes(base64));
}

bool ProjectSerializer::save(const CanvasDocument &document, const QString &filePath,
    QString *error, const ProgressCallback &progress)
{
    if (!document.isValid()) {
        setError(error, QStringLiteral("No document to save."));
        return false;
    }
    if (filePath.trimmed().isEmpty()) {
        setError(error, QStringLiteral("Save path is empty."));
        return false;
    }
    // Everything that grows with the canvas is built before the target is touched; running
    // out of memory on the way refuses the save and leaves the previous file as it was.
    QByteArray json;
    try {
        QJsonObject root;
        QList<QByteArray> layerImages;
        if (!buildProjectObject(
                document, &root, &layerImages, error, progressPart(progress, 0.0, 0.9)))
            return false;
        json = projectJson(root, layerImages);
    } catch (const std::bad_alloc &) {
        setError(error, notEnoughMemoryToSave());
        return false;
    }

    // Written beside the target and renamed over it only once complete, so a failed save
    // never costs the user the previous version of the file.
    QSaveFile file(filePath);
    if (!SafeFileWrite::open(file, error))
        return false;
    QString reason;
    if (!SafeFileWrite::writeAll(file, json, &reason)) {
        setError(error, QStringLiteral("Could not write complete project file: %1").arg(reason));
        file.cancelWriting();
        return false;
    }
    if (!file.commit()) {
        setError(
            error, QStringLiteral("Could not commit project file: %1").arg(file.errorString()));
        return false;
    }
    removeAbandonedSaves(filePath);
    reportProgress(progress, 1.0);
    return true;
}

bool ProjectSerializer::load(CanvasDocument &document, const QString &filePath, QString *error,
    const ProgressCallback &progress)
{
    QFile file(filePath);
    if (!FileChecks::openForReading(file, error))
        return false;
    // The whole file is held while its layers are decoded, so one larger than the memory the
    // process can get could never open; reading it first would only take that memory away.
    const qint64 size = file.size();
    const qint64 obtainable = MemoryProbe::obtainableBytes(MemoryProbe::currentFacts());
    if (obtainable > 0 && size > obtainable) {
        setError(error, fileTooLarge(size));
        return false;
    }
    QByteArray bytes;
    try {
        bytes = file.read(size);
    } catch (const std::bad_alloc &) {
        setError(error, fileTooLarge(size));
        return false;
    }
    file.close();
    return loadFromBytes(document, bytes, filePath, error, progress);
}

bool ProjectSerializer::loadFromBytes(CanvasDocument &document, const QByteArray &bytes,
    const QString &filePath, QString *error, const ProgressCallback &progress)
{
    // The placeholders leave the structure alone, so only a broken file fails to parse after
    // the cut; it is parsed again whole for the parser's own message and offset.
    ProjectJsonBlobs::Cut blobs = ProjectJsonBlobs::cut(bytes);
    QJsonObject root;
    if (blobs.json.isEmpty() || !parseProject(blobs.json, &root, nullptr)) {
        blobs = ProjectJsonBlobs::Cut();
        if (!parseProject(bytes, &root, error))
            return false;
    }

    DocumentState state;
    if (!readProject(root, blobs, filePath, &state, error, progressPart(progress, 0.0, 0.95)))
        return false;
    document.restore(state);
    reportProgress(progress, 1.0);
    return true;
}
