#include "io/LayerCodec.h"

#include "document/LayerFormat.h"
#include "io/Base64.h"

#include <QBuffer>
#include <QImageReader>
#include <QImageWriter>
#include <QThread>

#include <atomic>
#include <functional>
#include <system_error>
#include <thread>
#include <vector>

namespace {

QByteArray encodeWithToolkit(const QImage &image, int quality)
{
    if (image.isNull())
        return QByteArray();
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "PNG");
    writer.setQuality(quality);
    return writer.write(image) ? png : QByteArray();
}

QByteArray encodeFast(const QImage &image, const PngCodec::EncodeSettings &settings,
    int fallbackQuality, PngCodec::Scratch &scratch)
{
    const QByteArray png = PngCodec::encode(image, settings, scratch);
    return png.isEmpty() ? encodeWithToolkit(image, fallbackQuality) : png;
}

LayerCodec::DecodedLayer decodeOne(
    const QByteArray &png, int allocationLimitMb, PngCodec::Scratch &scratch)
{
    LayerCodec::DecodedLayer layer;
    layer.image = PngCodec::decode(png, qint64(allocationLimitMb) << 20, scratch);
    if (!layer.image.isNull())
        return layer;
    QBuffer buffer;
    buffer.setData(png);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, "PNG");
    reader.setAllocationLimit(allocationLimitMb);
    const QImage image = reader.read();
    if (image.isNull())
        return layer;
    layer.image = LayerFormat::convert(image);
    layer.outOfMemory = layer.image.isNull();
    return layer;
}

QSize declaredPngSize(const QByteArray &png)
{
    QBuffer buffer;
    buffer.setData(png);
    buffer.open(QIODevice::ReadOnly);
    return QImageReader(&buffer, "PNG").size();
}

LayerCodec::DecodedLayer decodeLayer(const LayerCodec::Base64Source &source, QSize canvas,
    int allocationLimitMb, PngCodec::Scratch &scratch)
{
    const QByteArray png = source.bytes.isNull() ? Base64::decode(source.text.toLatin1())
                                                 : Base64::decode(source.bytes);
    const QSize declared = declaredPngSize(png);
    if (declared.isValid() && declared != canvas) {
        LayerCodec::DecodedLayer layer;
        layer.declaredSize = declared;
        return layer;
    }
    return decodeOne(png, allocationLimitMb, scratch);
}

// Runs job(i, scratch) for every index on helper threads of its own, the calling thread
// taking part, and returns when all are done. Jobs write only their own result slot; each
// thread reuses one scratch for all its jobs. Plain threads need no event dispatcher, so a
// process short of file handles can still save; when a helper cannot be started the calling
// thread simply does its share.
void runEach(int count, const std::function<void(int, PngCodec::Scratch &)> &job)
{
    std::atomic<int> next(0);
    auto worker = [&next, &job, count] {
        PngCodec::Scratch scratch;
        for (int i = next.fetch_add(1); i < count; i = next.fetch_add(1))
            job(i, scratch);
    };
    std::vector<std::thread> helpers;
    const int wanted = qMin(count, QThread::idealThreadCount()) - 1;
    for (int i = 0; i < wanted; ++i) {
        try {
            helpers.emplace_back(worker);
        } catch (const std::system_error &) {
            break;
        }
    }
    worker();
    for (std::thread &helper : helpers)
        helper.join();
}

} // namespace

namespace LayerCodec {

QList<QByteArray> encodePng(const QList<QImage> &images, int quality)
{
    QList<QByteArray> pngs(images.size());
    QByteArray *out = pngs.data();
    runEach(int(images.size()),
        [&](int i, PngCodec::Scratch &) { out[i] = encodeWithToolkit(images.at(i), quality); });
    return pngs;
}

QList<QByteArray> encodeFastPng(
    const QList<QImage> &images, const PngCodec::EncodeSettings &settings, int fallbackQuality)
{
    QList<QByteArray> pngs(images.size());
    QByteArray *out = pngs.data();
    runEach(int(images.size()), [&](int i, PngCodec::Scratch &scratch) {
        out[i] = encodeFast(images.at(i), settings, fallbackQuality, scratch);
    });
    return pngs;
}

QList<QByteArray> encodeBase64Png(const QList<QImage> &images, int fallbackQuality)
{
    const PngCodec::EncodeSettings settings = PngCodec::projectSettings();
    QList<QByteArray> texts(images.size());
    QByteArray *out = texts.data();
    runEach(int(images.size()), [&](int i, PngCodec::Scratch &scratch) {
        out[i] = encodeFast(images.at(i), settings, fallbackQuality, scratch).toBase64();
    });
    return texts;
}

QList<QImage> decodePng(const QList<QByteArray> &pngs, int allocationLimitMb)
{
    QList<QImage> images(pngs.size());
    QImage *out = images.data();
    runEach(int(pngs.size()), [&](int i, PngCodec::Scratch &scratch) {
        out[i] = decodeOne(pngs.at(i), allocationLimitMb, scratch).image;
    });
    return images;
}

QList<DecodedLayer> decodeBase64Layers(
    const QList<Base64Source> &sources, QSize canvas, int allocationLimitMb)
{
    QList<DecodedLayer> layers(sources.size());
    DecodedLayer *out = layers.data();
    runEach(int(sources.size()), [&](int i, PngCodec::Scratch &scratch) {
        out[i] = decodeLayer(sources.at(i), canvas, allocationLimitMb, scratch);
    });
    return layers;
}

} // namespace LayerCodec
