#include "io/LayerCodec.h"

#include <QBuffer>
#include <QImageReader>
#include <QImageWriter>
#include <QThread>
#include <QThreadPool>

#include <functional>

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

QImage decodeOne(const QByteArray &png, int allocationLimitMb)
{
    QBuffer buffer;
    buffer.setData(png);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, "PNG");
    reader.setAllocationLimit(allocationLimitMb);
    const QImage image = reader.read();
    return image.isNull() ? image : image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

// Runs job(i) for every index on a pool of its own, the calling thread taking part, and
// returns when all are done. Jobs write only their own result slot. A private pool keeps
// the wait from depending on unrelated work queued elsewhere.
void runEach(int count, const std::function<void(int)> &job)
{
    QAtomicInt next(0);
    auto worker = [&next, &job, count] {
        for (int i = next.fetchAndAddOrdered(1); i < count; i = next.fetchAndAddOrdered(1))
            job(i);
    };
    QThreadPool pool;
    const int helpers = qMin(count, QThread::idealThreadCount()) - 1;
    for (int i = 0; i < helpers; ++i)
        pool.start(worker);
    worker();
    pool.waitForDone();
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

QList<QImage> decodePng(const QList<QByteArray> &pngs, int allocationLimitMb)
{
    QList<QImage> images(pngs.size());
    QImage *out = images.data();
    runEach(int(pngs.size()), [&](int i) { out[i] = decodeOne(pngs.at(i), allocationLimitMb); });
    return images;
}

} // namespace LayerCodec
