#include "document/CanvasDocument.h"

#include "document/FileChecks.h"
#include "document/LayerFormat.h"
#include "document/MemoryRule.h"

#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QPainter>

namespace {

// 1 GiB of decoded pixels: a 16000x16000 canvas still opens, a forged header asking
// for more is refused before any memory is taken.
constexpr int kImageAllocationLimitMb = 1024;

} // namespace

QImage CanvasDocument::readImageFile(const QString &filePath, QString *error)
{
    QFile file(filePath);
    QString reason;
    if (!FileChecks::openForReading(file, &reason)) {
        // Only this reason is worth more than the callers' own "could not load" wording.
        if (error && reason == FileChecks::notRegularFileMessage(filePath))
            *error = reason;
        return QImage();
    }
    QImageReader reader(&file);
    reader.setAllocationLimit(kImageAllocationLimitMb);
    return reader.read();
}

// The pixels are converted before anything is replaced, so an image there is no memory
// for leaves the open document as it was.
bool CanvasDocument::loadImageAsDocument(const QString &filePath, QString *error)
{
    QString reason;
    const QImage image = readImageFile(filePath, &reason);
    if (image.isNull()) {
        if (error)
            *error = reason.isEmpty() ? QStringLiteral("Failed to load image: %1").arg(filePath)
                                      : reason;
        return false;
    }
    if (const QString refusal = MemoryRule::refusal(image.size(), 1); !refusal.isEmpty()) {
        if (error)
            *error = refusal;
        return false;
    }
    const QImage pixels = LayerFormat::convert(image);
    if (pixels.isNull()) {
        if (error)
            *error = QStringLiteral("Not enough memory to open image: %1").arg(filePath);
        return false;
    }

    invalidateCompositeCache();
    m_state = DocumentState();
    m_state.size = image.size();
    m_state.transparentBackground = true;
    Layer layer = makeLayer(QSize(1, 1), QFileInfo(filePath).completeBaseName(), Qt::transparent);
    layer.image = pixels;
    m_state.layers.append(layer);
    m_state.activeLayerIndex = 0;
    m_state.modified = true;
    return true;
}

bool CanvasDocument::addImageLayer(
    const QImage &image, const QString &name, QString *error, bool center)
{
    if (!isValid()) {
        if (error)
            *error = QStringLiteral("No document is open.");
        return false;
    }
    if (image.isNull()) {
        if (error)
            *error = QStringLiteral("Image is empty.");
        return false;
    }
    if (const QString refusal = MemoryRule::growthRefusal(*this, 1, 0); !refusal.isEmpty()) {
        if (error)
            *error = refusal;
        return false;
    }
    const QString trimmed = name.trimmed();
    const QPoint origin = center ? QPoint((m_state.size.width() - image.width()) / 2,
                              (m_state.size.height() - image.height()) / 2)
                                 : QPoint(0, 0);
    // Only the part that lands on the canvas is converted: a huge image would otherwise be
    // copied whole only to be clipped away.
    const QRect visible
        = QRect(origin, image.size()).intersected(QRect(QPoint(0, 0), m_state.size));
    const QImage part = visible.isEmpty() || visible.size() == image.size()
        ? image
        : image.copy(visible.translated(-origin));
    const QImage pixels = part.isNull() ? QImage() : LayerFormat::convert(part);
    Layer layer = makeLayer(m_state.size,
        trimmed.isEmpty() ? QStringLiteral("Imported Image") : trimmed, Qt::transparent);
    // Either copy may be refused; a layer without pixels must not join the document.
    if (pixels.isNull() || layer.image.isNull()) {
        if (error)
            *error = QStringLiteral("Not enough memory to add the image as a layer.");
        return false;
    }
    QPainter painter(&layer.image);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    painter.drawImage(visible.isEmpty() ? origin : visible.topLeft(), pixels);
    painter.end();

    m_state.layers.append(layer);
    m_state.activeLayerIndex = m_state.layers.size() - 1;
    markChanged();
    return true;
}

bool CanvasDocument::importImageAsLayer(const QString &filePath, QString *error)
{
    if (!isValid()) {
        if (error)
            *error = QStringLiteral("No document is open.");
        return false;
    }
    QString reason;
    const QImage image = readImageFile(filePath, &reason);
    if (image.isNull()) {
        if (error)
            *error = reason.isEmpty() ? QStringLiteral("Failed to load image: %1").arg(filePath)
                                      : reason;
        return false;
    }
    return addImageLayer(image, QFileInfo(filePath).completeBaseName(), error, true);
}
