#include "io/ExportManager.h"

#include "document/CanvasDocument.h"
#include "document/MemoryRule.h"
#include "document/SafeFileWrite.h"
#include "io/PngCompression.h"

#include <QFileInfo>
#include <QPainter>
#include <QSaveFile>

#include <algorithm>

namespace {

void setError(QString *error, const QString &message)
{
    if (error)
        *error = message;
}

QImage activeLayerImage(const CanvasDocument &document, const ExportOptions &options)
{
    const Layer *layer = document.activeLayer();
    if (!layer)
        return QImage();
    QImage image(document.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(options.includeBackground ? options.matteColor : QColor(Qt::transparent));
    if (layer->visible && !layer->image.isNull()) {
        QPainter painter(&image);
        painter.setOpacity(qBound(0.0, layer->opacity, 1.0));
        painter.drawImage(0, 0, layer->image);
    }
    return image;
}

QImage sourceImage(const CanvasDocument &document, const ExportOptions &options)
{
    if (options.mergeLayers)
        return document.compositedImage(options.includeBackground);
    return activeLayerImage(document, options);
}

QString notEnoughMemory(const QSize &size)
{
    return QStringLiteral("Not enough memory to export a %1x%2 image.")
        .arg(size.width())
        .arg(size.height());
}

// An export holds the canvas-sized source, the output image, its flattened copy and the
// encoded bytes at once; asking for more than the process can get would end with the system
// killing the program, so such an export is refused before anything is allocated.
bool checkExportMemory(const QSize &canvas, const QSize &output, QString *error)
{
    const qint64 sourceBytes = qint64(canvas.width()) * canvas.height() * 4;
    const qint64 outputBytes = qint64(output.width()) * output.height() * 4;
    // The image written must also be one that opens again here as a document of one layer.
    const qint64 needed = std::max(sourceBytes + 3 * outputBytes, MemoryRule::openBytes(output, 1));
    if (MemoryRule::fits(needed))
        return true;
    setError(error, notEnoughMemory(output));
    return false;
}

QString exportFormat(const ExportOptions &options)
{
    QString format = options.format.trimmed().toLower();
    if (format == QLatin1String("jpeg"))
        format = QStringLiteral("jpg");
    if (format.isEmpty())
        format = QFileInfo(options.path).suffix().toLower();
    if (format.isEmpty())
        format = QStringLiteral("png");
    return format;
}

// The writers store an image's resolution (PNG pHYs, JPEG JFIF density); left alone it
// would say the toolkit's 96 dpi whatever the document's is.
void setResolution(QImage &image, int dpi)
{
    const int dotsPerMeter = qRound(dpi / 0.0254);
    image.setDotsPerMeterX(dotsPerMeter);
    image.setDotsPerMeterY(dotsPerMeter);
}

QImage flattened(const QImage &image, const QColor &matte)
{
    QImage flat(image.size(), QImage::Format_RGB32);
    if (flat.isNull())
        return flat;
    flat.setDotsPerMeterX(image.dotsPerMeterX());
    flat.setDotsPerMeterY(image.dotsPerMeterY());
    flat.fill(matte);
    QPainter painter(&flat);
    painter.drawImage(0, 0, image);
    return flat;
}

// The image goes to a temporary file beside the target that replaces it only once the
// writer has finished, so a failed export neither leaves a broken file behind nor
// destroys a file that was already there.
bool writeAtomically(const QImage &image, const QString &path, const QByteArray &format,
    int quality, QString *reason)
{
    if (image.isNull())
        return false;
    QSaveFile file(path);
    if (!SafeFileWrite::open(file, reason))
        return false;
    if (!SafeFileWrite::writeImage(file, image, format, quality, reason)) {
        file.cancelWriting();
        return false;
    }
    if (!file.commit()) {
        if (reason)
            *reason = file.errorString();
        return false;
    }
    return true;
}

// The failure with the system's reason after it, as a failed save names it.
QString writeFailure(const QString &failure, const QString &reason)
{
    if (reason.isEmpty())
        return failure + QLatin1Char('.');
    return QStringLiteral("%1: %2").arg(failure, reason);
}

} // namespace

bool ExportManager::exportDocument(const CanvasDocument &document, const ExportOptions &options,
    QString *error, const ProgressCallback &progress)
{
    if (!document.isValid()) {
        setError(error, QStringLiteral("No document to export."));
        return false;
    }
    const bool resize = options.resize && options.width >= 0 && options.height >= 0;
    const QSize outputSize = resize ? QSize(options.width, options.height) : document.size();
    if (!checkExportMemory(document.size(), outputSize, error))
        return false;
    QImage image = sourceImage(document, options);
    if (image.isNull()) {
        setError(error, QStringLiteral("Failed to prepare export image."));
        return false;
    }
    // Composing is a small part of the time; the writer's compression takes most of the rest.
    reportProgress(progress, 0.3);
    const QString format = exportFormat(options);
    if (resize) {
        image = image.scaled(outputSize, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        if (image.isNull() && !outputSize.isEmpty()) {
            setError(error, notEnoughMemory(outputSize));
            return false;
        }
    }

    setResolution(image, document.dpi());
    const QString software = QStringLiteral("Quellora");
    if (options.includeMetadata) {
        image.setText(QStringLiteral("Software"), software);
        image.setText(QStringLiteral("CanvasSize"),
            QStringLiteral("%1x%2").arg(document.size().width()).arg(document.size().height()));
    }

    if (format == QLatin1String("jpg") || format == QLatin1String("jpeg")) {
        QImage flat = flattened(image, options.matteColor);
        if (options.includeMetadata && !flat.isNull())
            flat.setText(QStringLiteral("Software"), software);
        QString reason;
        if (!writeAtomically(flat, options.path, "JPG", options.quality, &reason)) {
            setError(error, writeFailure(QStringLiteral("Failed to export JPG"), reason));
            return false;
        }
        reportProgress(progress, 1.0);
        return true;
    }

    if (!options.preserveTransparency) {
        // The flattened copy keeps the texts the user asked to store.
        QImage flat = flattened(image, options.matteColor);
        if (!flat.isNull()) {
            const QStringList keys = image.textKeys();
            for (const QString &key : keys)
                flat.setText(key, image.text(key));
        }
        image = flat;
    }
    // Quality is a lossy setting; handed to the PNG writer it would pick the compression
    // level instead, and the default 92 would mean none at all.
    const int quality = format == QLatin1String("png") ? kPngWriterQuality : options.quality;
    QString reason;
    if (!writeAtomically(image, options.path, format.toUpper().toLatin1(), quality, &reason)) {
        setError(error, writeFailure(QStringLiteral("Failed to export image"), reason));
        return false;
    }
    reportProgress(progress, 1.0);
    return true;
}
