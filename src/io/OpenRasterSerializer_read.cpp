#include "io/OpenRasterSerializer.h"

#include "document/CanvasDocument.h"
#include "document/FileChecks.h"
#include "document/LayerFormat.h"
#include "document/MemoryProbe.h"
#include "document/MemoryRule.h"
#include "io/LayerCodec.h"
#include "io/OpenRasterStack.h"
#include "io/PngCodec.h"
#include "io/ProjectSerializer.h"
#include "io/ZipArchive.h"

#include <QFile>
#include <QPainter>
#include <QThread>
#include <QtEndian>

namespace {

using OpenRasterStack::Stack;
using OpenRasterStack::StackLayer;

// Same bound per layer as project loading: a forged header cannot demand more.
constexpr int kLayerAllocationLimitMb = 1024;
constexpr qint64 kMaxMimetypeBytes = 256;
constexpr qint64 kPngHeaderBytes = 26;

void setError(QString *error, const QString &message)
{
    if (error)
        *error = message;
}

// We only ever look entries up by name, but a name that climbs out of the archive or starts
// at a root is never part of an honest file, so the whole archive is refused.
bool isUnsafeEntryName(const QString &name)
{
    // The second test catches drive prefixes such as "C:"; the length must be tested first because
    // at(1) needs two characters.
    if (name.startsWith(QLatin1Char('/')) || name.startsWith(QLatin1Char('\\'))
        || (name.size() >= 2 && name.at(1) == QLatin1Char(':')))
        return true;
    // Backslashes count as separators too, so "a\..\b" splits into "a", ".." and "b" and is
    // refused. Only a whole component counts: "a..b.png" passes.
    const QStringList parts
        = QString(name).replace(QLatin1Char('\\'), QLatin1Char('/')).split(QLatin1Char('/'));
    return parts.contains(QStringLiteral(".."));
}

bool checkEntryNames(const ZipReader &zip, QString *error)
{
    for (const QString &name : zip.entryNames()) {
        if (isUnsafeEntryName(name)) {
            setError(error,
                QStringLiteral("The archive holds an entry with an unsafe name: %1").arg(name));
            return false;
        }
    }
    return true;
}

bool checkMimetype(const ZipReader &zip, QString *error)
{
    QByteArray mimetype;
    const ZipReader::ReadResult result
        = zip.read(QStringLiteral("mimetype"), kMaxMimetypeBytes, &mimetype);
    if (result == ZipReader::ReadResult::Missing) {
        setError(
            error, QStringLiteral("This is not an OpenRaster file: it has no mimetype entry."));
        return false;
    }
    const QByteArray type = mimetype.trimmed();
    // A mimetype entry that is too long or unreadable is refused just like a wrong one. The
    // message quotes at most 64 bytes of it, so odd content cannot flood the error text.
    if (result != ZipReader::ReadResult::Ok || type != "image/openraster") {
        setError(error,
            QStringLiteral("This is not an OpenRaster file: its mimetype is \"%1\".")
                .arg(QString::fromLatin1(type.left(64))));
        return false;
    }
    return true;
}

bool readStack(const ZipReader &zip, Stack *stack, QString *error)
{
    QByteArray xml;
    switch (zip.read(QStringLiteral("stack.xml"), OpenRasterSerializer::kMaxStackXmlBytes, &xml)) {
    case ZipReader::ReadResult::Ok:
        break;
    case ZipReader::ReadResult::Missing:
        setError(error, QStringLiteral("The OpenRaster file has no stack.xml."));
        return false;
    case ZipReader::ReadResult::TooLarge:
        setError(error, QStringLiteral("stack.xml is too large."));
        return false;
    case ZipReader::ReadResult::Failed:
        setError(error, QStringLiteral("stack.xml could not be read from the archive."));
        return false;
    }
    if (!OpenRasterStack::parse(xml, stack, error))
        return false;
    // The limits are applied here, before any layer is allocated at this size. The product is
    // taken in 64 bits because two int sides can overflow 32 bits.
    const QSize size = stack->size;
    if (size.width() > ProjectSerializer::kMaxCanvasSide
        || size.height() > ProjectSerializer::kMaxCanvasSide
        || qint64(size.width()) * size.height() > ProjectSerializer::kMaxCanvasPixels) {
        setError(error,
            QStringLiteral("OpenRaster canvas size %1x%2 is too large.")
                .arg(size.width())
                .arg(size.height()));
        return false;
    }
    // loadFromBytes relies on this when it falls back to the last layer as the active one.
    if (stack->layers.isEmpty()) {
        setError(error, QStringLiteral("The OpenRaster file has no layers."));
        return false;
    }
    return true;
}

// Deflate never shrinks data more than about 1032 to 1.
constexpr qint64 kMaxDeflateRatio = 1032;

// The size a PNG declares in its header, read before anything is inflated past it, and the
// bits each of its pixels takes.
bool pngHeaderSize(const QByteArray &head, QSize *size, int *bitsPerPixel)
{
    static const QByteArray signature = QByteArrayLiteral("\x89PNG\r\n\x1a\n");
    if (head.size() < kPngHeaderBytes || !head.startsWith(signature) || head.mid(12, 4) != "IHDR")
        return false;
    const quint32 width = qFromBigEndian<quint32>(head.constData() + 16);
    const quint32 height = qFromBigEndian<quint32>(head.constData() + 20);
    *size = QSize(int(qMin<quint32>(width, 1u << 30)), int(qMin<quint32>(height, 1u << 30)));
    const int depth = quint8(head.at(24));
    int channels = 0;
    switch (quint8(head.at(25))) {
    case 0: // grey
    case 3: // palette
        channels = 1;
        break;
    case 4: // grey and alpha
        channels = 2;
        break;
    case 2: // RGB
        channels = 3;
        break;
    case 6: // RGBA
        channels = 4;
        break;
    default:
        return false;
    }
    *bitsPerPixel = depth * channels;
    return width > 0 && height > 0 && depth > 0;
}

// The most a PNG of this size can honestly inflate to: 16-bit RGBA rows with their filter
// bytes, a little deflate overhead, and room for ancillary chunks.
qint64 pngBudget(QSize size)
{
    // For 100x50 pixels a row takes 1 + 800 bytes, so raw is 40050; adding 625 and 1048576 gives a
    // budget of 1089251 bytes.
    const qint64 raw = qint64(size.height()) * (1 + qint64(size.width()) * 8);
    return raw + raw / 64 + (1 << 20);
}

// What reading a layer's PNG header tells before anything is inflated: the pixels its
// decoded image will take, and the bytes of the PNG itself.
struct LayerPlan
{
    QSize declared;
    qint64 pngBytes = 0;
};

bool planLayer(const ZipReader &zip, const QString &entry, LayerPlan *plan, QString *error)
{
    if (entry.isEmpty() || isUnsafeEntryName(entry)) {
        setError(error, QStringLiteral("A layer names no usable image entry: \"%1\"").arg(entry));
        return false;
    }
    QByteArray head;
    const ZipReader::ReadResult headResult = zip.read(entry, kPngHeaderBytes, &head, true);
    if (headResult == ZipReader::ReadResult::Missing) {
        setError(error, QStringLiteral("%1 is missing from the archive.").arg(entry));
        return false;
    }
    QSize size;
    int bitsPerPixel = 0;
    const QString undecodable = QStringLiteral("%1 does not decode as a PNG image.").arg(entry);
    if (headResult != ZipReader::ReadResult::Ok || !pngHeaderSize(head, &size, &bitsPerPixel)) {
        setError(error, undecodable);
        return false;
    }
    if (size.width() > ProjectSerializer::kMaxCanvasSide
        || size.height() > ProjectSerializer::kMaxCanvasSide
        || qint64(size.width()) * size.height() > ProjectSerializer::kMaxCanvasPixels) {
        setError(error,
            QStringLiteral("%1 is %2x%3 pixels, larger than a layer may be.")
                .arg(entry)
                .arg(size.width())
                .arg(size.height()));
        return false;
    }
    const qint64 declaredBytes = zip.declaredSize(entry);
    if (declaredBytes > pngBudget(size)) {
        setError(error, QStringLiteral("%1 inflates to far more than its image needs.").arg(entry));
        return false;
    }
    // A header over a few bytes of pixels: too short to hold its rows (the fewest it can
    // have, without interlacing) however they were compressed, so it is refused before its
    // image is allocated.
    const qint64 rowsBytes
        = qint64(size.height()) * (1 + (qint64(size.width()) * bitsPerPixel + 7) / 8);
    if (declaredBytes < 0 || declaredBytes * kMaxDeflateRatio < rowsBytes) {
        setError(error, undecodable);
        return false;
    }
    plan->declared = size;
    plan->pngBytes = declaredBytes;
    return true;
}

bool readLayerPng(
    const ZipReader &zip, const QString &entry, QSize size, QByteArray *png, QString *error)
{
    switch (zip.read(entry, pngBudget(size), png)) {
    case ZipReader::ReadResult::Ok:
        return true;
    case ZipReader::ReadResult::TooLarge:
        setError(error, QStringLiteral("%1 inflates to far more than its image needs.").arg(entry));
        return false;
    default:
        setError(error, QStringLiteral("%1 could not be read from the archive.").arg(entry));
        return false;
    }
}

bool placedAsIs(const StackLayer &layer, const LayerPlan &plan, QSize canvas)
{
    return layer.x == 0 && layer.y == 0 && plan.declared == canvas;
}

// What decoding a layer holds beside the finished layers: its PNG and, unless the image
// already is the layer, the decoded image before it is cut to the canvas.
qint64 decodingBytes(const StackLayer &layer, const LayerPlan &plan, QSize canvas)
{
    const qint64 image = placedAsIs(layer, plan, canvas)
        ? 0
        : qint64(plan.declared.width()) * plan.declared.height() * 4;
    return plan.pngBytes + image;
}

QString notEnoughMemory()
{
    return QStringLiteral("Not enough memory to open the file.");
}

// The finished layers and the largest layer being decoded must fit together, under the rule
// every operation that makes pixels is held to; layers much larger than the canvas weigh what
// their headers declare, not what is left of them. Layers hold memory only where they are
// painted, so when the layers painted full would not fit, a layer that is the canvas as it
// stands is inflated once without being kept to find the pages it will hold, as a project's
// layers are: a file this program wrote opens wherever its project would.
bool checkMemory(
    const ZipReader &zip, const Stack &stack, const QList<LayerPlan> &plans, QString *error)
{
    const qsizetype count = stack.layers.size();
    const qint64 layerBytes = qint64(stack.size.width()) * stack.size.height() * 4;
    qint64 decoding = 0;
    for (qsizetype i = 0; i < plans.size(); ++i)
        decoding = qMax(decoding, decodingBytes(stack.layers.at(i), plans.at(i), stack.size));
    qint64 bytes = MemoryRule::openBytes(stack.size, count) + decoding;
    if (MemoryRule::fits(bytes))
        return true;
    for (qsizetype i = 0; i < count; ++i) {
        const StackLayer &layer = stack.layers.at(i);
        if (!placedAsIs(layer, plans.at(i), stack.size))
            continue;
        QByteArray png;
        if (!readLayerPng(zip, layer.source, plans.at(i).declared, &png, error))
            return false;
        const qint64 written = PngCodec::writtenBytes(png, stack.size);
        if (written >= 0)
            bytes -= layerBytes - std::min(written, layerBytes);
    }
    if (MemoryRule::fits(bytes))
        return true;
    setError(error,
        QStringLiteral("Not enough memory to open the file: its %1 layers need %2 GiB.")
            .arg(count)
            .arg(MemoryProbe::gibText(bytes)));
    return false;
}

// The decoded image placed at its offset on a transparent canvas-sized layer; parts outside
// the canvas are cut off.
QImage placeOnCanvas(const QImage &image, QPoint offset, QSize canvas)
{
    if (offset.isNull() && image.size() == canvas)
        return image;
    // Lazily zeroed: what the image does not cover takes no memory.
    QImage layer = LayerFormat::allocateTransparent(canvas.width(), canvas.height());
    if (layer.isNull())
        return layer;
    QPainter painter(&layer);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.drawImage(offset, image);
    return layer;
}

// The number counts from 1 and only serves layers whose name is blank; other names are kept
// untrimmed. The image is left for the caller to set.
Layer makeLayer(const StackLayer &source, int number)
{
    Layer layer;
    layer.name
        = source.name.trimmed().isEmpty() ? QStringLiteral("Layer %1").arg(number) : source.name;
    layer.visible = source.visible;
    layer.opacity = source.opacity;
    layer.blendMode = source.blendMode;
    layer.locked = source.locked;
    layer.alphaLock = source.alphaLock;
    return layer;
}

// Decoded images are cut to the canvas as soon as their batch is done, and a batch takes one
// layer per core at most. It holds no more than fits beside the finished layers, nor more
// than twice its number of canvas-sized layers (each with its PNG): honest layers, which
// are no larger than the canvas, decode side by side, while one declared far larger than
// the canvas is decoded alone.
class LayerBatches final
{
public:
    LayerBatches(const Stack &stack, const QList<LayerPlan> &plans, qint64 obtainable)
        : m_stack(stack)
        , m_plans(plans)
    {
        const qint64 layerBytes = qint64(stack.size.width()) * stack.size.height() * 4;
        m_limit = 2 * m_cores * layerBytes;
        if (obtainable > 0)
            m_limit = qMin(m_limit, obtainable - layerBytes * stack.layers.size());
    }

    // Indices [first, end) of the next batch; end == first once all are taken.
    qsizetype nextEnd(qsizetype first) const
    {
        qint64 held = 0;
        qsizetype end = first;
        while (end < m_plans.size() && end - first < m_cores) {
            held += decodingBytes(m_stack.layers.at(end), m_plans.at(end), m_stack.size);
            if (end > first && held > m_limit)
                break;
            ++end;
        }
        return end;
    }

private:
    const Stack &m_stack;
    const QList<LayerPlan> &m_plans;
    const qsizetype m_cores = qMax(1, QThread::idealThreadCount());
    qint64 m_limit = 0;
};

bool readLayers(const ZipReader &zip, const Stack &stack, DocumentState *state, QString *error,
    const ProgressCallback &progress)
{
    const qsizetype count = stack.layers.size();
    QList<LayerPlan> plans(count);
    for (qsizetype i = 0; i < count; ++i) {
        if (!planLayer(zip, stack.layers.at(i).source, &plans[i], error))
            return false;
    }
    reportProgress(progress, 0.05);
    if (!checkMemory(zip, stack, plans, error))
        return false;
    const qint64 obtainable = MemoryRule::limitBytes();

    const LayerBatches batches(stack, plans, obtainable);
    for (qsizetype first = 0; first < count;) {
        const qsizetype end = batches.nextEnd(first);
        QList<QByteArray> pngs;
        for (qsizetype i = first; i < end; ++i) {
            QByteArray png;
            if (!readLayerPng(zip, stack.layers.at(i).source, plans.at(i).declared, &png, error))
                return false;
            pngs.append(png);
        }
        const auto share = [&](qsizetype done) { return 0.05 + 0.9 * double(done) / count; };
        QList<LayerCodec::DecodedLayer> decoded = LayerCodec::decodePngLayers(
            pngs, kLayerAllocationLimitMb, progressPart(progress, share(first), share(end)));
        pngs.clear();
        for (qsizetype i = first; i < end; ++i) {
            const StackLayer &source = stack.layers.at(i);
            LayerCodec::DecodedLayer &image = decoded[i - first];
            if (image.image.isNull()) {
                setError(error,
                    image.outOfMemory
                        ? notEnoughMemory()
                        : QStringLiteral("%1 does not decode as a PNG image.").arg(source.source));
                return false;
            }
            Layer layer = makeLayer(source, int(i) + 1);
            layer.image = placeOnCanvas(image.image, QPoint(source.x, source.y), stack.size);
            image.image = QImage();
            if (layer.image.isNull()) {
                setError(error, notEnoughMemory());
                return false;
            }
            if (source.selected)
                state->activeLayerIndex = int(i);
            state->layers.append(layer);
        }
        first = end;
    }
    return true;
}

bool loadArchive(CanvasDocument &document, const ZipReader &zip, QString *error,
    OpenRasterLoadNotes *notes, const ProgressCallback &progress)
{
    Stack stack;
    if (!checkEntryNames(zip, error) || !checkMimetype(zip, error)
        || !readStack(zip, &stack, error))
        return false;

    // Not a project yet: no path, so saving asks for one, and closing asks first.
    DocumentState state;
    state.size = stack.size;
    state.dpi = stack.dpi;
    state.backgroundColor = stack.backgroundColor;
    state.transparentBackground = stack.transparentBackground;
    state.colorSpace = stack.colorSpace;
    state.bitDepth = stack.bitDepth;
    state.modified = true;
    if (!readLayers(zip, stack, &state, error, progress))
        return false;
    if (!state.layers.isEmpty() && state.activeLayerIndex < 0)
        state.activeLayerIndex = int(state.layers.size()) - 1;
    document.restore(state);
    if (notes) {
        notes->replacedModes = stack.replacedModes;
        notes->hadGroups = stack.hadGroups;
    }
    reportProgress(progress, 1.0);
    return true;
}

} // namespace

bool OpenRasterSerializer::load(CanvasDocument &document, const QString &filePath, QString *error,
    OpenRasterLoadNotes *notes, const ProgressCallback &progress)
{
    if (!FileChecks::checkRegularFileOrMissing(filePath, error))
        return false;
    QFile file(filePath);
    // The path check above keeps the wording for a folder; the open checks what it opened.
    if (!FileChecks::openForReading(file, error))
        return false;
    // Read from the file as needed: a file far larger than memory must not be loaded whole.
    ZipReader zip;
    QString reason;
    if (!zip.open(&file, &reason)) {
        setError(error, QStringLiteral("This is not an OpenRaster file: %1").arg(reason));
        return false;
    }
    return loadArchive(document, zip, error, notes, progress);
}

bool OpenRasterSerializer::loadFromBytes(CanvasDocument &document, const QByteArray &bytes,
    QString *error, OpenRasterLoadNotes *notes, const ProgressCallback &progress)
{
    ZipReader zip;
    QString reason;
    if (!zip.open(bytes, &reason)) {
        setError(error, QStringLiteral("This is not an OpenRaster file: %1").arg(reason));
        return false;
    }
    return loadArchive(document, zip, error, notes, progress);
}
