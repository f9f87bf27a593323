#pragma once

// Fixtures shared by the project and export suites.

#include "TestSupport.h"
#include "document/CanvasDocument.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QPainter>
#include <QtTest>

#ifdef Q_OS_LINUX
#include <sys/resource.h>
#include <sys/stat.h>
#endif

namespace iotest {

inline QByteArray readBytes(const QString &path)
{
    return drivers::readFile(path);
}

inline bool writeBytes(const QString &path, const QByteArray &bytes)
{
    return drivers::writeFile(path, bytes);
}

inline QStringList folderEntries(const QString &folder)
{
    return QDir(folder).entryList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

// Pixels that differ per position and per layer, with partial alpha, so a swapped row,
// layer or premultiplication slip shows.
inline QImage patternImage(QSize size, int seed)
{
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x) {
            const int alpha = (x * 37 + y * 11 + seed * 53) % 256;
            image.setPixelColor(x, y,
                QColor((x * 29 + seed) % 256, (y * 31) % 256, (x + y + seed * 7) % 256, alpha));
        }
    return image;
}

// Noise does not compress, which makes a large file from a small canvas.
inline QImage noiseImage(QSize size, quint32 seed)
{
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    quint32 state = seed * 2654435761u + 1;
    for (int y = 0; y < size.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < size.width(); ++x) {
            state = state * 1664525u + 1013904223u;
            line[x] = qPremultiply(state | 0xff000000u);
        }
    }
    return image;
}

// Four layers with every property away from its default, a translucent background colour
// and non-default metadata.
inline CanvasDocument variedDocument(QSize size = QSize(7, 5))
{
    NewDocumentSettings settings;
    settings.size = size;
    settings.dpi = 144;
    settings.backgroundColor = QColor(10, 200, 30, 128);
    settings.colorSpace = QStringLiteral("Display P3");
    settings.bitDepth = 16;
    settings.transparentBackground = true;
    settings.defaultLayers = 4;
    CanvasDocument doc;
    doc.reset(settings);
    QList<Layer> &layers = doc.layers();
    layers[0].name = QStringLiteral("Background");
    layers[1].name = QStringLiteral("Sky \"blue\" / ünïcode ✓");
    layers[1].visible = false;
    layers[1].opacity = 0.37;
    layers[1].blendMode = QStringLiteral("Multiply");
    layers[2].name = QStringLiteral("Ink");
    layers[2].locked = true;
    layers[2].alphaLock = true;
    layers[2].blendMode = QStringLiteral("Screen");
    layers[3].name = QString();
    layers[3].opacity = 0.0;
    layers[3].blendMode = QStringLiteral("Darken");
    for (int i = 0; i < layers.size(); ++i)
        layers[i].image = patternImage(size, i);
    doc.setActiveLayerIndex(1);
    doc.invalidateCompositeCache();
    return doc;
}

// Compares two states field by field and pixel by pixel.
inline void compareStates(const DocumentState &actual, const DocumentState &expected)
{
    QCOMPARE(actual.size, expected.size);
    QCOMPARE(actual.dpi, expected.dpi);
    QCOMPARE(actual.backgroundColor.rgba(), expected.backgroundColor.rgba());
    QCOMPARE(actual.transparentBackground, expected.transparentBackground);
    QCOMPARE(actual.colorSpace, expected.colorSpace);
    QCOMPARE(actual.bitDepth, expected.bitDepth);
    QCOMPARE(actual.activeLayerIndex, expected.activeLayerIndex);
    QCOMPARE(actual.filePath, expected.filePath);
    QCOMPARE(actual.modified, expected.modified);
    QCOMPARE(actual.layers.size(), expected.layers.size());
    for (int i = 0; i < actual.layers.size(); ++i) {
        const Layer &a = actual.layers.at(i);
        const Layer &e = expected.layers.at(i);
        QCOMPARE(a.id, e.id);
        QCOMPARE(a.name, e.name);
        QCOMPARE(a.visible, e.visible);
        QCOMPARE(a.locked, e.locked);
        QCOMPARE(a.alphaLock, e.alphaLock);
        QCOMPARE(a.opacity, e.opacity);
        QCOMPARE(a.blendMode, e.blendMode);
        QCOMPARE(a.image.isNull(), e.image.isNull());
        if (!e.image.isNull()) {
            QCOMPARE(a.image.format(), QImage::Format_ARGB32_Premultiplied);
            QCOMPARE(a.image, e.image.convertToFormat(QImage::Format_ARGB32_Premultiplied));
        }
    }
}

inline quint32 crc32(const QByteArray &bytes)
{
    quint32 crc = 0xffffffffu;
    for (const char byte : bytes) {
        crc ^= quint8(byte);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// A real 1x1 PNG whose header is rewritten to claim another size, as a hostile file would.
inline QByteArray forgedPng(quint32 width, quint32 height)
{
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    QImage(1, 1, QImage::Format_ARGB32).save(&buffer, "PNG");
    auto putBigEndian = [&png](int offset, quint32 value) {
        for (int i = 0; i < 4; ++i)
            png[offset + i] = char((value >> (24 - 8 * i)) & 0xff);
    };
    putBigEndian(16, width);
    putBigEndian(20, height);
    putBigEndian(29, crc32(png.mid(12, 17)));
    return png;
}

#ifdef Q_OS_LINUX
// Leaves this process no file handles to open while alive, so creating any file fails
// even for root. Nothing else may need a new file meanwhile: keep the scope to one call.
class OpenFileLimit final
{
public:
    OpenFileLimit()
    {
        getrlimit(RLIMIT_NOFILE, &m_old);
        rlimit limit = m_old;
        // Handles 0 to 2 belong to the standard streams, so no new one fits below 3.
        limit.rlim_cur = 3;
        m_active = setrlimit(RLIMIT_NOFILE, &limit) == 0;
    }
    ~OpenFileLimit() { setrlimit(RLIMIT_NOFILE, &m_old); }
    OpenFileLimit(const OpenFileLimit &) = delete;
    OpenFileLimit &operator=(const OpenFileLimit &) = delete;
    bool isActive() const { return m_active; }

private:
    rlimit m_old {};
    bool m_active = false;
};

inline bool isCharacterDevice(const char *path)
{
    struct stat info
    {
    };
    return ::stat(path, &info) == 0 && S_ISCHR(info.st_mode);
}
#endif

// True when this process can create files in a folder whose write bits are cleared
// (running as root), which makes a read-only folder useless as a fixture.
inline bool canWriteIntoReadOnlyFolder(const QString &folder)
{
    QFile probe(folder + QStringLiteral("/probe"));
    const bool written = probe.open(QIODevice::WriteOnly);
    if (written)
        probe.remove();
    return written;
}

} // namespace iotest
