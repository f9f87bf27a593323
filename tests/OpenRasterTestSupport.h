#pragma once

// Hand-made OpenRaster files for the suites that read them.

#include "io/ZipArchive.h"

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QList>
#include <QPair>
#include <QString>

namespace oratest {

using Entries = QList<QPair<QString, QByteArray>>;

inline QByteArray pngOf(const QImage &image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

inline QImage solid(QSize size, QColor color)
{
    QImage image(size, QImage::Format_ARGB32);
    image.fill(color);
    return image;
}

// Entries in the order given; only the mimetype is stored uncompressed.
inline QByteArray archive(const Entries &entries)
{
    ZipWriter zip;
    for (const auto &entry : entries)
        zip.add(entry.first, entry.second, entry.first == QLatin1String("mimetype"));
    return zip.finish(nullptr);
}

inline QByteArray stackXml(const QString &layers, QSize size = QSize(4, 4))
{
    return QStringLiteral("<?xml version='1.0' encoding='UTF-8'?>\n"
                          "<image version=\"0.0.3\" w=\"%1\" h=\"%2\"><stack>%3</stack></image>")
        .arg(size.width())
        .arg(size.height())
        .arg(layers)
        .toUtf8();
}

// A minimal, well-formed file: mimetype, stack and the given layer PNGs.
inline QByteArray oraFile(const QByteArray &stack, const Entries &layers)
{
    Entries entries { { QStringLiteral("mimetype"), QByteArrayLiteral("image/openraster") },
        { QStringLiteral("stack.xml"), stack } };
    entries += layers;
    return archive(entries);
}

} // namespace oratest
