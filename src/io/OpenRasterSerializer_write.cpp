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

QImage thumbnailOf(const QImage &merged)
{
    const int side = OpenRasterSerializer::kThumbnailSide;
    if (merged.width() <= side && merged.height() <= side)
        return merged;
    return merged.scaled(side, side, Qt::KeepAspectRatio, Qt::SmoothTransformation);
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
    const QList<QByteArray> pngs = LayerCodec::encodeFastPng(
        images, PngCodec::projectSettings(), kProjectPngQuality, progressPart(progress, 0.1, 0.9));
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
