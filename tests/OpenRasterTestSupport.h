#pragma once

// Hand-made OpenRaster files for the suites that read them.

#include "io/ZipArchive.h"

#include <QBuffer>
#include <QByteArray>
#include <QFile>
#include <QImage>
#include <QList>
#include <QPair>
#include <QString>

#ifdef Q_OS_LINUX
#include <sys/mount.h>
#include <unistd.h>
#endif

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

#ifdef Q_OS_LINUX
// A small tmpfs mounted over a folder while alive (root only): a disk that really fills up.
class SmallDisk final
{
public:
    SmallDisk(const QString &folder, qint64 bytes)
        : m_folder(QFile::encodeName(folder))
    {
        const QByteArray options = "size=" + QByteArray::number(bytes);
        m_mounted = ::geteuid() == 0
            && ::mount("tmpfs", m_folder.constData(), "tmpfs", 0, options.constData()) == 0;
    }
    ~SmallDisk()
    {
        if (m_mounted)
            ::umount2(m_folder.constData(), MNT_DETACH);
    }
    SmallDisk(const SmallDisk &) = delete;
    SmallDisk &operator=(const SmallDisk &) = delete;

    bool isMounted() const { return m_mounted; }

private:
    QByteArray m_folder;
    bool m_mounted = false;
};
#endif

} // namespace oratest
