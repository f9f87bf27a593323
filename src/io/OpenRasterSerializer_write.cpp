#include "io/OpenRasterSerializer.h"

#include "document/CanvasDocument.h"
#include "document/SafeFileWrite.h"
#include "io/LayerCodec.h"
#include "io/OpenRasterStack.h"
#include "io/PngCodec.h"
#include "io/PngCompression.h"
#include "io/ZipArchive.h"

#include <QLocale>
#include <QSaveFile>
#include <QXmlStreamWriter>

namespace {

void setError(QString *error, const QString &message)
{
    if (error)
        *error = message;
}

// Pads to at least three digits: 7 gives "data/layer007.png" and 1000 gives "data/layer1000.png".
// Both the XML and the archive take names from here, so a layer's src matches its entry.
QString layerEntry(int index)
{
    return QStringLiteral("data/layer%1.png").arg(index, 3, 10, QLatin1Char('0'));
}

QString flag(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

bool isXmlChar(char32_t c)
{
    return c == 0x9 || c == 0xa || c == 0xd || (c >= 0x20 && c <= 0xd7ff)
        || (c >= 0xe000 && c <= 0xfffd) || (c >= 0x10000 && c <= 0x10ffff);
}

// Text as XML 1.0 can hold it: a lone surrogate (which a project can carry) or a character
// the format forbids becomes U+FFFD, as the writer would otherwise emit a file nobody reads.
QString xmlText(const QString &text)
{
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            out.append(c);
            out.append(text.at(++i));
        } else if (!c.isSurrogate() && isXmlChar(c.unicode())) {
            out.append(c);
        } else {
            out.append(QChar::ReplacementCharacter);
        }
    }
    return out;
}

void writeLayer(QXmlStreamWriter &xml, const Layer &layer, int index, bool active)
{
    xml.writeEmptyElement(QStringLiteral("layer"));
    xml.writeAttribute(QStringLiteral("name"), xmlText(layer.name));
    xml.writeAttribute(QStringLiteral("src"), layerEntry(index));
    xml.writeAttribute(QStringLiteral("x"), QStringLiteral("0"));
    xml.writeAttribute(QStringLiteral("y"), QStringLiteral("0"));
    // Shortest form that reads back as the same double.
    xml.writeAttribute(QStringLiteral("opacity"),
        QString::number(qBound(0.0, layer.opacity, 1.0), 'g', QLocale::FloatingPointShortest));
    xml.writeAttribute(QStringLiteral("visibility"),
        layer.visible ? QStringLiteral("visible") : QStringLiteral("hidden"));
    xml.writeAttribute(
        QStringLiteral("composite-op"), OpenRasterStack::compositeOpForBlendMode(layer.blendMode));
    xml.writeAttribute(QStringLiteral("edit-locked"), flag(layer.locked));
    xml.writeAttribute(QStringLiteral("alpha-preserve"), flag(layer.alphaLock));
    if (active)
        xml.writeAttribute(QStringLiteral("selected"), QStringLiteral("true"));
}

// The format has no background colour or colour metadata; ours ride along in attributes of our own,
// which other programs ignore (they see the layers, and the merged image shows the background).
bool stackXml(const DocumentState &state, QByteArray *out, QString *error)
{
    QByteArray bytes;
    QXmlStreamWriter xml(&bytes);
    xml.setAutoFormatting(true);
    xml.writeStartDocument();
    const QString vendor = OpenRasterStack::vendorNamespace();
    xml.writeNamespace(vendor, QStringLiteral("quellora"));
    xml.writeStartElement(QStringLiteral("image"));
    xml.writeAttribute(QStringLiteral("version"), QStringLiteral("0.0.5"));
    xml.writeAttribute(QStringLiteral("w"), QString::number(state.size.width()));
    xml.writeAttribute(QStringLiteral("h"), QString::number(state.size.height()));
    xml.writeAttribute(QStringLiteral("xres"), QString::number(state.dpi));
    xml.writeAttribute(QStringLiteral("yres"), QString::number(state.dpi));
    xml.writeAttribute(
        vendor, QStringLiteral("background"), state.backgroundColor.name(QColor::HexArgb));
    xml.writeAttribute(
        vendor, QStringLiteral("transparent-background"), flag(state.transparentBackground));
    xml.writeAttribute(vendor, QStringLiteral("color-space"), xmlText(state.colorSpace));
    xml.writeAttribute(vendor, QStringLiteral("bit-depth"), QString::number(state.bitDepth));
    xml.writeStartElement(QStringLiteral("stack"));
    for (int i = int(state.layers.size()) - 1; i >= 0; --i)
        writeLayer(xml, state.layers.at(i), i, i == state.activeLayerIndex);
    xml.writeEndElement();
    xml.writeEndElement();
    xml.writeEndDocument();
    if (xml.hasError()) {
        setError(error, QStringLiteral("Could not write the layer stack of the OpenRaster file."));
        return false;
    }
    *out = bytes;
    return true;
}

// Each thumbnail pixel is the average of the merged pixels it covers. The toolkit's smooth
// scaling would share its rows out to the global pool and wait for them, forever once the
// pool has failed to start a thread (short of memory). Null when it cannot be allocated.
QImage thumbnailOf(const QImage &merged)
{
    const int side = OpenRasterSerializer::kThumbnailSide;
    if (merged.width() <= side && merged.height() <= side)
        return merged;
    const QSize size = merged.size().scaled(side, side, Qt::KeepAspectRatio).expandedTo({ 1, 1 });
    const QImage source = merged.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QImage thumbnail(size, QImage::Format_ARGB32_Premultiplied);
    if (source.isNull() || thumbnail.isNull())
        return QImage();
    const auto edge = [](int at, int from, int to) { return int(qint64(at) * from / to); };
    for (int y = 0; y < size.height(); ++y) {
        const int top = edge(y, source.height(), size.height());
        const int bottom = qMax(top + 1, edge(y + 1, source.height(), size.height()));
        auto *out = reinterpret_cast<QRgb *>(thumbnail.scanLine(y));
        for (int x = 0; x < size.width(); ++x) {
            const int left = edge(x, source.width(), size.width());
            const int right = qMax(left + 1, edge(x + 1, source.width(), size.width()));
            quint64 sum[4] = { 0, 0, 0, 0 };
            for (int row = top; row < bottom; ++row) {
                const auto *in = reinterpret_cast<const QRgb *>(source.constScanLine(row));
                for (int column = left; column < right; ++column) {
                    sum[0] += quint64(qAlpha(in[column]));
                    sum[1] += quint64(qRed(in[column]));
                    sum[2] += quint64(qGreen(in[column]));
                    sum[3] += quint64(qBlue(in[column]));
                }
            }
            const quint64 count = quint64(bottom - top) * quint64(right - left);
            const auto mean = [count](quint64 total) { return int((total + count / 2) / count); };
            out[x] = qRgba(mean(sum[1]), mean(sum[2]), mean(sum[3]), mean(sum[0]));
        }
    }
    return thumbnail;
}

// Layers, merged image and thumbnail coded in parallel; PNGs are already compressed, so the
// archive stores them as they are.
QByteArray buildArchive(
    const CanvasDocument &document, QString *error, const ProgressCallback &progress)
{
    const DocumentState state = document.snapshot();
    QByteArray stack;
    if (!stackXml(state, &stack, error))
        return QByteArray();
    QList<QImage> images;
    for (const Layer &layer : state.layers)
        images.append(layer.image);
    const QImage merged = document.compositedImage(true);
    images.append(merged);
    images.append(thumbnailOf(merged));
    reportProgress(progress, 0.1);
    // A composite or thumbnail that could not be allocated comes back null.
    bool outOfMemory = merged.isNull() || images.constLast().isNull();
    QList<QByteArray> pngs;
    if (!outOfMemory)
        pngs = LayerCodec::encodeFastPng(images, PngCodec::projectSettings(), kProjectPngQuality,
            &outOfMemory, progressPart(progress, 0.1, 0.9));
    if (outOfMemory) {
        setError(error, QStringLiteral("Not enough memory to export the file."));
        return QByteArray();
    }
    for (qsizetype i = 0; i < pngs.size(); ++i) {
        if (pngs.at(i).isEmpty()) {
            setError(error,
                i < state.layers.size() ? QStringLiteral("Could not encode layer image: %1")
                                              .arg(state.layers.at(i).name)
                                        : QStringLiteral("Could not encode the merged image."));
            return QByteArray();
        }
    }

    ZipWriter zip;
    // The mimetype goes first and uncompressed, so the type can be read at a fixed offset.
    zip.add(QStringLiteral("mimetype"), QByteArrayLiteral("image/openraster"), true);
    zip.add(QStringLiteral("stack.xml"), stack, false);
    const int layers = int(state.layers.size());
    for (int i = 0; i < layers; ++i)
        zip.add(layerEntry(i), pngs.at(i), true);
    zip.add(QStringLiteral("mergedimage.png"), pngs.at(layers), true);
    zip.add(QStringLiteral("Thumbnails/thumbnail.png"), pngs.at(layers + 1), true);
    QString reason;
    const QByteArray archive = zip.finish(&reason);
    if (archive.isEmpty())
        setError(error, QStringLiteral("Could not build the OpenRaster archive: %1").arg(reason));
    return archive;
}

} // namespace

bool OpenRasterSerializer::save(const CanvasDocument &document, const QString &filePath,
    QString *error, const ProgressCallback &progress)
{
    if (!document.isValid()) {
        setError(error, QStringLiteral("No document to export."));
        return false;
    }
    if (filePath.trimmed().isEmpty()) {
        setError(error, QStringLiteral("Export path is empty."));
        return false;
    }
    const QByteArray archive = buildArchive(document, error, progress);
    if (archive.isEmpty())
        return false;

    // Written beside the target and renamed over it only once complete.
    QSaveFile file(filePath);
    if (!SafeFileWrite::open(file, error))
        return false;
    QString reason;
    if (!SafeFileWrite::writeAll(file, archive, &reason)) {
        setError(error, QStringLiteral("Could not write complete OpenRaster file: %1").arg(reason));
        file.cancelWriting();
        return false;
    }
    if (!file.commit()) {
        setError(
            error, QStringLiteral("Could not commit OpenRaster file: %1").arg(file.errorString()));
        return false;
    }
    reportProgress(progress, 1.0);
    return true;
}
