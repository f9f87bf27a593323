#include "io/LayerCodec.h"

#include "document/LayerFormat.h"
#include "io/Base64.h"

#include <QBuffer>
#include <QImageReader>
#include <QImageWriter>
#include <QThread>

#include <atomic>
#include <functional>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

namespace {

QByteArray encodeWithToolkit(const QImage &image, int quality)
{
    if (image.isNull())
        return QByteArray();
    // The writer's growing buffer throws when memory runs out; tests make it do so here.
    if (LayerFormat::allocationRefusedForTesting())
        throw std::bad_alloc();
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
    if (image.isNull()) {
        // The toolkit says no more than that it failed; a sound header whose pixels cannot be
        // allocated is a memory shortage, not a broken file.
        const QSize size = reader.size();
        layer.outOfMemory = size.isValid()
            && qint64(size.width()) * size.height() * 4 <= (qint64(allocationLimitMb) << 20)
            && LayerFormat::allocate(size.width(), size.height()).isNull();
        return layer;
    }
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
// thread simply does its share. A job that runs out of memory leaves its slot as it was and
// makes the call return false: on a helper thread the exception would end the program.
bool runEach(int count, const std::function<void(int, PngCodec::Scratch &)> &job)
{
    std::atomic<int> next(0);
    std::atomic<bool> outOfMemory(false);
    auto worker = [&next, &outOfMemory, &job, count] {
        try {
            PngCodec::Scratch scratch;
            for (int i = next.fetch_add(1); i < count; i = next.fetch_add(1)) {
                try {
                    job(i, scratch);
                } catch (const std::bad_alloc &) {
                    outOfMemory = true;
                }
            }
        } catch (const std::bad_alloc &) {
            outOfMemory = true; // not even a scratch; the other threads take the jobs
        }
    };
    std::vector<std::thread> helpers;
    const int wanted = qMin(count, QThread::idealThreadCount()) - 1;
    for (int i = 0; i < wanted; ++i) {
        try {
            helpers.emplace_back(worker);
        } catch (const std::system_error &) {
            break;
        } catch (const std::bad_alloc &) {
            break;
        }
    }
    worker();
    for (std::thread &helper : helpers)
        helper.join();
    // A calling thread without a scratch would have left jobs undone.
    return !outOfMemory.load() && next.load() >= count;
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

QList<QByteArray> encodeBase64Png(
    const QList<QImage> &images, int fallbackQuality, bool *outOfMemory)
{
    const PngCodec::EncodeSettings settings = PngCodec::projectSettings();
    QList<QByteArray> texts(images.size());
    QByteArray *out = texts.data();
    const bool done = runEach(int(images.size()), [&](int i, PngCodec::Scratch &scratch) {
        out[i] = encodeFast(images.at(i), settings, fallbackQuality, scratch).toBase64();
    });
    if (outOfMemory)
        *outOfMemory = !done;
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
    const bool done = runEach(int(sources.size()), [&](int i, PngCodec::Scratch &scratch) {
        out[i] = decodeLayer(sources.at(i), canvas, allocationLimitMb, scratch);
    });
    if (!done) {
        for (DecodedLayer &layer : layers)
            layer.outOfMemory
                = layer.outOfMemory || (layer.image.isNull() && !layer.declaredSize.isValid());
    }
    return layers;
}

} // namespace LayerCodec
