#pragma once

// Hostile and outsized OpenRaster inputs for tst_openraster, and a disk that fills up.

#include "IoTestSupport.h"
#include "OpenRasterTestSupport.h"

#include <QFile>
#include <QtEndian>

#ifdef Q_OS_LINUX
#include <sys/mount.h>
#include <unistd.h>
#endif

namespace oratest {

inline QByteArray layerPng(QSize size = QSize(4, 4))
{
    return pngOf(solid(size, QColor(255, 0, 0)));
}

// A 1x1 PNG header followed by megabytes of zeros: tiny once deflated, huge inflated.
inline QByteArray inflatingBomb()
{
    QByteArray png = pngOf(solid(QSize(1, 1), Qt::red));
    png.append(QByteArray(8 * 1024 * 1024, '\0'));
    return png;
}

inline QByteArray pngChunk(const char *type, const QByteArray &data)
{
    QByteArray chunk(4, '\0');
    qToBigEndian<quint32>(quint32(data.size()), chunk.data());
    const QByteArray body = QByteArray(type) + data;
    QByteArray crc(4, '\0');
    qToBigEndian<quint32>(iotest::crc32(body), crc.data());
    return chunk + body + crc;
}

// A sound 1-bit grey PNG of the given size: a few kilobytes per million pixels, each of
// which becomes four bytes once decoded.
inline QByteArray packedPng(int side)
{
    QByteArray header(13, '\0');
    qToBigEndian<quint32>(quint32(side), header.data());
    qToBigEndian<quint32>(quint32(side), header.data() + 4);
    header[8] = 1;
    const QByteArray rows(qsizetype(side) * (1 + (side + 7) / 8), '\0');
    const QByteArray zlib = qCompress(rows, 9).mid(4);
    return QByteArrayLiteral("\x89PNG\r\n\x1a\n") + pngChunk("IHDR", header)
        + pngChunk("IDAT", zlib) + pngChunk("IEND", QByteArray());
}

// Four layers of the given PNG on a 16x16 canvas.
inline QByteArray fourLayersOf(const QByteArray &png)
{
    QString layers;
    Entries entries;
    for (int i = 0; i < 4; ++i) {
        const QString entry = QStringLiteral("data/layer%1.png").arg(i);
        layers += QStringLiteral("<layer src=\"%1\"/>").arg(entry);
        entries.append({ entry, png });
    }
    return oraFile(stackXml(layers, QSize(16, 16)), entries);
}

// 30 GB of apparent size, far more than this machine could read into memory.
constexpr qint64 kHugeFile = qint64(30) << 30;

// A file of the given apparent size that takes no disk: holes, with `head` at its start and
// `tail` at its end.
inline bool writeSparse(
    const QString &path, qint64 size, const QByteArray &head, const QByteArray &tail)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(head) != head.size()
        || !file.resize(size - tail.size()) || !file.seek(size - tail.size())
        || file.write(tail) != tail.size())
        return false;
    file.close();
    return file.size() == size;
}

// The end records of a ZIP64 archive of `size` bytes whose table of contents, just before
// them, claims `bytes`.
inline QByteArray endRecordsClaiming(qint64 size, qint64 bytes)
{
    QByteArray end64("PK\x06\x06", 4);
    end64.append(QByteArray(52, '\0'));
    qToLittleEndian<quint64>(44, end64.data() + 4);
    qToLittleEndian<quint64>(quint64(bytes / 46), end64.data() + 24);
    qToLittleEndian<quint64>(quint64(bytes / 46), end64.data() + 32);
    qToLittleEndian<quint64>(quint64(bytes), end64.data() + 40);
    const qint64 end64At = size - 56 - 20 - 22;
    qToLittleEndian<quint64>(quint64(end64At - bytes), end64.data() + 48);
    QByteArray locator("PK\x06\x07", 4);
    locator.append(QByteArray(16, '\0'));
    qToLittleEndian<quint64>(quint64(end64At), locator.data() + 8);
    qToLittleEndian<quint32>(1, locator.data() + 16);
    QByteArray end("PK\x05\x06", 4);
    end.append(QByteArray(4, '\0'));
    end.append(QByteArray(12, '\xff'));
    end.append(QByteArray(2, '\0'));
    return end64 + locator + end;
}

inline const QString kBillionLaughs = QStringLiteral(
    "<?xml version=\"1.0\"?><!DOCTYPE image [<!ENTITY a \"aaaaaaaaaa\">"
    "<!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\"><!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;\">]>"
    "<image w=\"4\" h=\"4\"><stack><layer name=\"&c;\" src=\"data/a.png\"/></stack></image>");

inline QImage pixelsOf16Bit()
{
    QImage image(3, 2, QImage::Format_RGBA64);
    image.fill(QColor(0, 255, 0, 255));
    image.setPixelColor(0, 0, QColor(0, 0, 255, 255));
    return image;
}

inline QImage palettePixels()
{
    QImage image(3, 2, QImage::Format_Indexed8);
    image.setColorTable({ qRgb(255, 255, 0), qRgb(0, 0, 255) });
    image.fill(0);
    image.setPixel(2, 1, 1);
    return image;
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
