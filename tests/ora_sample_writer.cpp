// Writes a known document as OpenRaster for ora_crosscheck.py, which reads it back with
// Python's own ZIP, XML and PNG readers. The pixels follow formulas the script repeats.

#include "document/CanvasDocument.h"
#include "io/OpenRasterSerializer.h"

#include <QGuiApplication>

#include <cstdio>

namespace {

// Opaque or fully transparent pixels only, so no premultiplication rounding blurs the
// comparison: layer n paints (x*7+n*40, y*11+n*20, x+y+n*60) where (x + y + n) % 5 != 0.
QImage layerPixels(QSize size, int n)
{
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x)
            image.setPixel(x, y,
                (x + y + n) % 5 == 0 ? 0u
                                     : qRgba((x * 7 + n * 40) % 256, (y * 11 + n * 20) % 256,
                                         (x + y + n * 60) % 256, 255));
    return image;
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: ora_sample_writer <out.ora>\n");
        return 2;
    }
    NewDocumentSettings settings;
    settings.size = QSize(300, 200);
    settings.dpi = 150;
    settings.transparentBackground = true;
    settings.defaultLayers = 3;
    CanvasDocument doc;
    doc.reset(settings);
    QList<Layer> &layers = doc.layers();
    const char *names[] = { "Paper", "Sketch & \"notes\"", "Shade" };
    for (int n = 0; n < 3; ++n) {
        layers[n].name = QString::fromUtf8(names[n]);
        layers[n].image = layerPixels(settings.size, n);
    }
    layers[1].opacity = 0.25;
    layers[1].blendMode = QStringLiteral("Multiply");
    layers[1].locked = true;
    layers[2].visible = false;
    layers[2].blendMode = QStringLiteral("Screen");
    layers[2].alphaLock = true;
    doc.setActiveLayerIndex(1);
    doc.invalidateCompositeCache();
    QString error;
    if (!OpenRasterSerializer::save(doc, QString::fromLocal8Bit(argv[1]), &error)) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }
    return 0;
}
