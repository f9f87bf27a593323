/*
 * Builds the images, documents and files a check starts from and reads them back for comparison.
 * The noise comes from a generator seeded by the caller, so the same size and seed give the same
 * pixels on another run. Painting clips to the image first, and the file helpers report failure
 * through their return value.
 */
#include "testing/PixelFixtures.h"

#include "io/ProjectSerializer.h"

#include <QDebug>
#include <QFile>
#include <QPainter>
#include <QRandomGenerator>

#include <cstring>

namespace drivers {

QImage randomImage(const QSize &size, quint32 seed)
{
    QRandomGenerator random(seed);
    QImage image(size, QImage::Format_ARGB32);
    for (int y = 0; y < size.height(); ++y) {
        auto *row = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < size.width(); ++x)
            row[x] = random.generate();
    }
    // Any 32-bit value is a valid ARGB32 pixel, but a premultiplied one may not have a colour
    // above its alpha. The conversion scales the colours to fit: alpha 128 with red 255 becomes
    // red 128.
    return image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

void paintNoise(QImage &image, const QRect &rect, quint32 seed)
{
    const QRect area = rect & image.rect();
    if (area.isEmpty())
        return;
    // The noise is made for the clipped area, so its first pixel lands on the clipped corner: a
    // rectangle 30 wide starting at x = -10 gets a patch 20 wide placed at x = 0.
    const QImage patch = randomImage(area.size(), seed);
    if (image.format() != patch.format()) {
        QPainter painter(&image);
        // Source replaces the old pixels; the default mode would blend the half-transparent noise
        // with them.
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        painter.drawImage(area.topLeft(), patch);
        return;
    }
    for (int y = 0; y < area.height(); ++y)
        std::memcpy(image.scanLine(area.top() + y) + area.left() * 4, patch.constScanLine(y),
            size_t(area.width()) * 4);
}

void paintOpaqueNoise(QImage &image, const QRect &rect, quint32 seed)
{
    const QRect area = rect & image.rect();
    QRandomGenerator random { seed };
    for (int y = area.top(); y <= area.bottom(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        // Full alpha leaves the colours unchanged by premultiplying. The row is written as 32-bit
        // values, so the image needs a 32-bit format.
        for (int x = area.left(); x <= area.right(); ++x)
            line[x] = qPremultiply(random.generate() | 0xff000000u);
    }
}

CanvasDocument documentOf(const QSize &size, int layers)
{
    NewDocumentSettings settings;
    settings.size = size;
    settings.defaultLayers = layers;
    CanvasDocument doc;
    doc.reset(settings);
    return doc;
}

QList<QImage> layerImages(const CanvasDocument &document)
{
    QList<QImage> images;
    // The copies share their pixels with the document until one side is written to, so the list
    // keeps the old content when the document is painted on later.
    for (const Layer &layer : document.layers())
        images << layer.image;
    return images;
}

QList<QImage> layerImages(const CanvasDocument &document, QImage::Format format)
{
    QList<QImage> images;
    for (const Layer &layer : document.layers())
        images << layer.image.convertToFormat(format);
    return images;
}

bool loadProject(const QString &path, CanvasDocument *document)
{
    QString error;
    const bool ok = ProjectSerializer::load(*document, path, &error);
    if (!ok)
        qWarning() << "could not load" << path << error;
    return ok;
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate)
        && file.write(bytes) == bytes.size();
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace drivers
