#include "io/LayerCodec.h"

#include "document/LayerFormat.h"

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

QByteArray encodeOne(const QImage &image, int quality)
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

LayerCodec::DecodedLayer decodeOne(const QByteArray &png, int allocationLimitMb)
{
    QBuffer buffer;
    buffer.setData(png);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, "PNG");
    reader.setAllocationLimit(allocationLimitMb);
    const QImage image = reader.read();
    LayerCodec::DecodedLayer layer;
    if (image.isNull())
        return layer;
    layer.image = LayerFormat::convert(image);
    layer.outOfMemory = layer.image.isNull();
    return layer;
}

// Runs job(i) for every index on helper threads of its own, the calling thread taking part,
// and returns when all are done. Jobs write only their own result slot. Plain threads need no
// event dispatcher, so a process short of file handles can still save; when a helper cannot
// be started the calling thread simply does its share.
void runEach(int count, const std::function<void(int)> &job)
{
    std::atomic<int> next(0);
    auto worker = [&next, &job, count] {
        for (int i = next.fetch_add(1); i < count; i = next.fetch_add(1))
            job(i);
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
    runEach(int(images.size()), [&](int i) { out[i] = encodeOne(images.at(i), quality); });
    return pngs;
}

QList<QByteArray> encodeBase64Png(const QList<QImage> &images, int quality)
{
    QList<QByteArray> texts(images.size());
    QByteArray *out = texts.data();
    runEach(int(images.size()),
            [&](int i) { out[i] = encodeOne(images.at(i), quality).toBase64(); });
    return texts;
}

QList<DecodedLayer> decodePng(const QList<QByteArray> &pngs, int allocationLimitMb)
{
    QList<DecodedLayer> layers(pngs.size());
    DecodedLayer *out = layers.data();
    runEach(int(pngs.size()), [&](int i) { out[i] = decodeOne(pngs.at(i), allocationLimitMb); });
    return layers;
}

} // namespace LayerCodec
