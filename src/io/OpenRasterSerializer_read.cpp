/*
 * Opens an OpenRaster archive and turns it into a document state, stopping at the first entry or
 * value it refuses. The bytes pass through the name and mimetype checks, the stack description,
 * the layer PNGs and the decoder in that order, so cheap checks come before large allocations. A
 * layer's PNG header is read ahead of its pixels and sets how many bytes the entry may inflate to.
 * The result gathers in a local state, and one restore at the very end hands it to the document.
 * The checking helpers return false and leave a message in the optional error string.
 */
#include "io/OpenRasterSerializer.h"

#include "document/CanvasDocument.h"
#include "document/FileChecks.h"
#include "document/LayerFormat.h"
#include "document/MemoryProbe.h"
#include "io/LayerCodec.h"
#include "io/OpenRasterStack.h"
#include "io/ProjectSerializer.h"
#include "io/ZipArchive.h"

#include <QFile>
#include <QPainter>
#include <QtEndian>

namespace {

using OpenRasterStack::Stack;
using OpenRasterStack::StackLayer;

// Same bound per layer as project loading: a forged header cannot demand more.
constexpr int kLayerAllocationLimitMb = 1024;
// The expected text is 16 bytes long; the slack leaves room for surrounding whitespace, which
// checkMimetype trims.
constexpr qint64 kMaxMimetypeBytes = 256;
// Reaches just to the end of the height field: 8 signature bytes, 4 of chunk length, 4 of chunk
// type, 4 of width and 4 of height.
constexpr qint64 kPngHeaderBytes = 24;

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

// The size a PNG declares in its header, read before anything is inflated past it.
bool pngHeaderSize(const QByteArray &head, QSize *size)
{
    static const QByteArray signature = QByteArrayLiteral("\x89PNG\r\n\x1a\n");
    // The length test comes first, since the reads at offsets 16 and 20 below need all 24 bytes.
    if (head.size() < kPngHeaderBytes || !head.startsWith(signature) || head.mid(12, 4) != "IHDR")
        return false;
    // PNG stores its numbers big-endian. Both sides are capped at 2^30 before becoming int:
    // 0xFFFFFFFF would otherwise turn into -1 and slip under the upper limits tested in
    // readLayerPng.
    const quint32 width = qFromBigEndian<quint32>(head.constData() + 16);
    const quint32 height = qFromBigEndian<quint32>(head.constData() + 20);
    *size = QSize(int(qMin<quint32>(width, 1u << 30)), int(qMin<quint32>(height, 1u << 30)));
    return width > 0 && height > 0;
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

// Reads the entry twice: first the header alone, to learn the image size, then the whole PNG
// within the budget that size allows. The entry name comes from stack.xml, not from the archive's
// own list, so it is checked again here.
bool readLayerPng(const ZipReader &zip, const QString &entry, QByteArray *png, QString *error)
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
    if (headResult != ZipReader::ReadResult::Ok || !pngHeaderSize(head, &size)) {
        setError(error, QStringLiteral("%1 does not decode as a PNG image.").arg(entry));
        return false;
    }
    // A layer may be larger than its canvas, since placeOnCanvas crops it, but not larger than the
    // biggest canvas allowed.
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
    const qint64 budget = pngBudget(size);
    const QString tooLarge
        = QStringLiteral("%1 inflates to far more than its image needs.").arg(entry);
    // The declared size gives an early refusal without inflating anything. It is only a claim, so
    // the read below is still held to the same budget.
    if (zip.declaredSize(entry) > budget) {
        setError(error, tooLarge);
        return false;
    }
    switch (zip.read(entry, budget, png)) {
    case ZipReader::ReadResult::Ok:
        return true;
    case ZipReader::ReadResult::TooLarge:
        setError(error, tooLarge);
        return false;
    default:
        setError(error, QStringLiteral("%1 could not be read from the archive.").arg(entry));
        return false;
    }
}

// Layers that could never all be held in memory are refused before any is decoded.
bool checkMemory(const Stack &stack, QString *error)
{
    const qint64 obtainable = MemoryProbe::obtainableBytes(MemoryProbe::currentFacts());
    // Counts four bytes a pixel at full canvas size, because placeOnCanvas brings the layers to
    // that size however small their PNGs are. Ten layers of 4000x3000 come to 480000000 bytes.
    const qint64 bytes = qint64(stack.layers.size()) * stack.size.width() * stack.size.height() * 4;
    // A figure of zero or less gives nothing to compare with, so loading goes ahead.
    if (obtainable <= 0 || bytes <= obtainable)
        return true;
    setError(error,
        QStringLiteral("Not enough memory to open the file: its %1 layers need %2 GiB.")
            .arg(stack.layers.size())
            .arg(MemoryProbe::gibText(bytes)));
    return false;
}

// The decoded image placed at its offset on a transparent canvas-sized layer; parts outside
// the canvas are cut off.
QImage placeOnCanvas(const QImage &image, QPoint offset, QSize canvas)
{
    // An image that already covers the canvas exactly is handed on without a second allocation or
    // a repaint.
    if (offset.isNull() && image.size() == canvas)
        return image;
    QImage layer = LayerFormat::allocate(canvas.width(), canvas.height());
    if (layer.isNull())
        return layer;
    // Whatever the image does not cover has to read as transparent.
    layer.fill(Qt::transparent);
    QPainter painter(&layer);
    // Source mode copies colour and alpha as they are instead of blending them. With an offset of
    // (-10, 5) the ten leftmost columns fall outside and the top five rows stay transparent.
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

bool readLayers(const ZipReader &zip, const Stack &stack, DocumentState *state, QString *error,
    const ProgressCallback &progress)
{
    if (!checkMemory(stack, error))
        return false;
    // Each entry is bounded by its own image, but many entries near their bounds could still
    // exhaust memory together before any is decoded.
    const qint64 obtainable = MemoryProbe::obtainableBytes(MemoryProbe::currentFacts());
    // Counts the PNG bytes held so far. They stay in memory while the images are decoded from
    // them, so they may take only half of what is obtainable: with 8 GiB, loading stops once they
    // pass 4 GiB.
    qint64 inflated = 0;
    QList<QByteArray> pngs;
    for (const StackLayer &layer : stack.layers) {
        QByteArray png;
        if (!readLayerPng(zip, layer.source, &png, error))
            return false;
        inflated += png.size();
        if (obtainable > 0 && inflated > obtainable / 2) {
            setError(error, QStringLiteral("Not enough memory to open the file."));
            return false;
        }
        pngs.append(png);
        // Reading fills the first 30 percent, so with four layers each one adds 0.075; decoding
        // then runs from 0.3 to 0.95.
        reportProgress(progress, 0.3 * double(pngs.size()) / double(stack.layers.size()));
    }
    const QList<QImage> images
        = LayerCodec::decodePng(pngs, kLayerAllocationLimitMb, progressPart(progress, 0.3, 0.95));
    // Images come back in the order of the PNGs, so one index serves both the image and its stack
    // entry.
    for (qsizetype i = 0; i < images.size(); ++i) {
        const StackLayer &source = stack.layers.at(i);
        // A valid header does not prove the pixel data is sound. One undecodable layer fails the
        // whole load rather than opening the file with a gap.
        if (images.at(i).isNull()) {
            setError(
                error, QStringLiteral("%1 does not decode as a PNG image.").arg(source.source));
            return false;
        }
        Layer layer = makeLayer(source, int(i) + 1);
        layer.image = placeOnCanvas(images.at(i), QPoint(source.x, source.y), stack.size);
        if (layer.image.isNull()) {
            setError(error, QStringLiteral("Not enough memory to open the file."));
            return false;
        }
        // If several layers are marked as selected, the last one in the list wins.
        if (source.selected)
            state->activeLayerIndex = int(i);
        state->layers.append(layer);
    }
    return true;
}

} // namespace

bool OpenRasterSerializer::load(CanvasDocument &document, const QString &filePath, QString *error,
    OpenRasterLoadNotes *notes, const ProgressCallback &progress)
{
    if (!FileChecks::checkRegularFileOrMissing(filePath, error))
        return false;
    QFile file(filePath);
    if (!file.open(QIODevice::ReadOnly)) {
        setError(error, file.errorString());
        return false;
    }
    const QByteArray bytes = file.readAll();
    file.close();
    return loadFromBytes(document, bytes, error, notes, progress);
}

// Any return before the restore leaves both the document and the caller's notes untouched.
bool OpenRasterSerializer::loadFromBytes(CanvasDocument &document, const QByteArray &bytes,
    QString *error, OpenRasterLoadNotes *notes, const ProgressCallback &progress)
{
    ZipReader zip;
    QString reason;
    if (!zip.open(bytes, &reason)) {
        setError(error, QStringLiteral("This is not an OpenRaster file: %1").arg(reason));
        return false;
    }
    Stack stack;
    // The order matters: stack.xml is parsed only after the names and the mimetype have passed.
    if (!checkEntryNames(zip, error) || !checkMimetype(zip, error)
        || !readStack(zip, &stack, error))
        return false;

    // Not a project yet: no path, so saving asks for one, and closing asks first.
    DocumentState state;
    state.size = stack.size;
    // A resolution of zero or less keeps the default of DocumentState.
    if (stack.dpi > 0)
        state.dpi = stack.dpi;
    state.backgroundColor = stack.backgroundColor;
    state.transparentBackground = stack.transparentBackground;
    state.colorSpace = stack.colorSpace;
    state.bitDepth = stack.bitDepth;
    state.modified = true;
    if (!readLayers(zip, stack, &state, error, progress))
        return false;
    // With no selected layer the last in the list becomes active, index 2 of three, which is the
    // topmost in the order the writer uses.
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
