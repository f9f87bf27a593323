#include "io/LayerCodec.h"

#include "document/LayerFormat.h"
#include "io/Base64.h"

#include <QBuffer>
#include <QColorSpace>
#include <QImageReader>
#include <QImageWriter>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

namespace {

// The image in straight alpha with all its metadata, converted in bands small enough that the
// toolkit converts each on this thread: a larger image it shares out to the global pool and
// waits for, forever once the pool has failed to start a thread. Null without the memory.
QImage straightCopy(const QImage &image)
{
    QImage straight(image.size(), QImage::Format_ARGB32);
    if (straight.isNull())
        return straight;
    straight.setColorSpace(image.colorSpace());
    straight.setDotsPerMeterX(image.dotsPerMeterX());
    straight.setDotsPerMeterY(image.dotsPerMeterY());
    straight.setOffset(image.offset());
    for (const QString &key : image.textKeys())
        straight.setText(key, image.text(key));
    const int width = image.width();
    const int bandRows = std::max(1, (1 << 16) / std::max(1, width));
    for (int top = 0; top < image.height(); top += bandRows) {
        const int rows = std::min(bandRows, image.height() - top);
        const QImage band(
            image.constScanLine(top), width, rows, image.bytesPerLine(), image.format());
        const QImage converted = band.convertToFormat(QImage::Format_ARGB32);
        if (converted.isNull())
            return QImage();
        for (int row = 0; row < rows; ++row)
            std::memcpy(
                straight.scanLine(top + row), converted.constScanLine(row), size_t(width) * 4);
    }
    return straight;
}

// The toolkit's writer converts layer pixels to straight alpha before it writes; left without
// memory for that copy it neither fails cleanly nor returns. The copy is made here instead,
// where a failed allocation is a refusal.
QByteArray encodeWithToolkit(const QImage &image, int quality)
{
    if (image.isNull())
        return QByteArray();
    // The writer's growing buffer throws when memory runs out; tests make it do so here.
    if (LayerFormat::allocationRefusedForTesting())
        throw std::bad_alloc();
    QImage straight = image;
    if (image.format() == QImage::Format_ARGB32_Premultiplied) {
        straight = straightCopy(image);
        if (straight.isNull())
            throw std::bad_alloc();
    }
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "PNG");
    writer.setQuality(quality);
    return writer.write(straight) ? png : QByteArray();
}

// Whether PngCodec::encode takes the image: then an empty result can only mean that its
// buffers could not be allocated.
bool codecTakes(const QImage &image)
{
    return PngCodec::isAvailable() && !image.isNull()
        && image.format() == QImage::Format_ARGB32_Premultiplied && !image.colorSpace().isValid()
        && image.textKeys().isEmpty()
        && qint64(image.width()) * (4 * qint64(image.height()) + 1) <= (qint64(1) << 30);
}

// A layer the codec takes and fails is out of memory, and the toolkit's writer would need
// more: it is refused, never handed on.
QByteArray encodeFast(const QImage &image, const PngCodec::EncodeSettings &settings,
    int fallbackQuality, PngCodec::Scratch &scratch)
{
    const QByteArray png = PngCodec::encode(image, settings, scratch);
    if (!png.isEmpty())
        return png;
    if (codecTakes(image))
        throw std::bad_alloc();
    return encodeWithToolkit(image, fallbackQuality);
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

using Job = std::function<void(int, PngCodec::Scratch &)>;

// Takes jobs until none is left; a job that runs out of memory leaves its slot as it was and
// is counted as failed: on a helper thread the exception would end the program.
class JobQueue final
{
public:
    JobQueue(int count, const Job &job)
        : m_count(count)
        , m_job(job)
    {
    }

    void work()
    {
        if (m_next.load() >= m_count)
            return; // nothing left, so no scratch is needed
        try {
            PngCodec::Scratch scratch;
            for (int i = m_next.fetch_add(1); i < m_count; i = m_next.fetch_add(1)) {
                try {
                    m_job(i, scratch);
                } catch (const std::bad_alloc &) {
                    m_outOfMemory = true;
                }
                finishedOne();
            }
        } catch (const std::bad_alloc &) {
            m_outOfMemory = true; // not even a scratch; the other threads take the jobs
        }
    }

    // Reports every finished job, one at a time and in order, on the calling thread until all
    // are done or no helper is left to do them.
    void reportUntilDone(int helpers, const std::function<void(int)> &report)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        while (true) {
            m_changed.wait(lock, [&] { return m_finished != m_reported || m_stopped == helpers; });
            if (m_finished == m_reported)
                return;
            while (m_reported < m_finished) {
                const int done = ++m_reported;
                lock.unlock();
                report(done);
                lock.lock();
            }
        }
    }

    // Whatever the calling thread finished itself, once every thread has stopped.
    void reportTheRest(const std::function<void(int)> &report)
    {
        while (m_reported < m_finished)
            report(++m_reported);
    }

    void helperStopped()
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        ++m_stopped;
        m_changed.notify_all();
    }

    // A calling thread without a scratch would have left jobs undone.
    bool allDone() const { return !m_outOfMemory.load() && m_next.load() >= m_count; }

private:
    void finishedOne()
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        ++m_finished;
        m_changed.notify_all();
    }

    const int m_count;
    const Job &m_job;
    std::atomic<int> m_next { 0 };
    std::atomic<bool> m_outOfMemory { false };
    std::mutex m_mutex;
    std::condition_variable m_changed;
    int m_finished = 0;
    int m_stopped = 0;
    int m_reported = 0; // touched by the calling thread only
};

// Runs job(i, scratch) for every index on helper threads of its own and returns when all are
// done. Jobs write only their own result slot; each thread reuses one scratch for all its
// jobs. Plain threads need no event dispatcher, so a process short of file handles can still
// save; when a helper cannot be started the calling thread simply does its share. Without a
// report the calling thread takes jobs too; with one it stays free to report every finished
// job, since whoever asked may only be told on its own thread.
bool runEach(int count, const Job &job, const std::function<void(int done)> &report = {})
{
    JobQueue queue(count, job);
    std::vector<std::thread> helpers;
    const int wanted = qMin(count, QThread::idealThreadCount()) - (report ? 0 : 1);
    for (int i = 0; i < wanted; ++i) {
        try {
            helpers.emplace_back([&queue] {
                queue.work();
                queue.helperStopped();
            });
        } catch (const std::system_error &) {
            break;
        } catch (const std::bad_alloc &) {
            break;
        }
    }
    if (report && !helpers.empty())
        queue.reportUntilDone(int(helpers.size()), report);
    queue.work();
    for (std::thread &helper : helpers)
        helper.join();
    if (report)
        queue.reportTheRest(report);
    return queue.allDone();
}

std::function<void(int)> shareOf(int count, const ProgressCallback &progress)
{
    if (!progress || count <= 0)
        return {};
    return [count, progress](int done) { progress(double(done) / count); };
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

QList<QByteArray> encodeFastPng(const QList<QImage> &images,
    const PngCodec::EncodeSettings &settings, int fallbackQuality, bool *outOfMemory,
    const ProgressCallback &progress)
{
    QList<QByteArray> pngs(images.size());
    QByteArray *out = pngs.data();
    const int count = int(images.size());
    const bool done = runEach(
        count,
        [&](int i, PngCodec::Scratch &scratch) {
            out[i] = encodeFast(images.at(i), settings, fallbackQuality, scratch);
        },
        shareOf(count, progress));
    if (outOfMemory)
        *outOfMemory = !done;
    return pngs;
}

QList<QByteArray> encodeBase64Png(const QList<QImage> &images, int fallbackQuality,
    bool *outOfMemory, const ProgressCallback &progress)
{
    const PngCodec::EncodeSettings settings = PngCodec::projectSettings();
    QList<QByteArray> texts(images.size());
    QByteArray *out = texts.data();
    const int count = int(images.size());
    const bool done = runEach(
        count,
        [&](int i, PngCodec::Scratch &scratch) {
            out[i] = encodeFast(images.at(i), settings, fallbackQuality, scratch).toBase64();
        },
        shareOf(count, progress));
    if (outOfMemory)
        *outOfMemory = !done;
    return texts;
}

QList<QImage> decodePng(
    const QList<QByteArray> &pngs, int allocationLimitMb, const ProgressCallback &progress)
{
    QList<QImage> images(pngs.size());
    QImage *out = images.data();
    const int count = int(pngs.size());
    runEach(
        count,
        [&](int i, PngCodec::Scratch &scratch) {
            out[i] = decodeOne(pngs.at(i), allocationLimitMb, scratch).image;
        },
        shareOf(count, progress));
    return images;
}

QList<DecodedLayer> decodePngLayers(
    const QList<QByteArray> &pngs, int allocationLimitMb, const ProgressCallback &progress)
{
    QList<DecodedLayer> layers(pngs.size());
    DecodedLayer *out = layers.data();
    const int count = int(pngs.size());
    const bool done = runEach(
        count,
        [&](int i, PngCodec::Scratch &scratch) {
            out[i] = decodeOne(pngs.at(i), allocationLimitMb, scratch);
        },
        shareOf(count, progress));
    // A job that ran out of memory left its slot empty.
    if (!done) {
        for (DecodedLayer &layer : layers)
            layer.outOfMemory = layer.outOfMemory || layer.image.isNull();
    }
    return layers;
}

QList<DecodedLayer> decodeBase64Layers(const QList<Base64Source> &sources, QSize canvas,
    int allocationLimitMb, const ProgressCallback &progress)
{
    QList<DecodedLayer> layers(sources.size());
    DecodedLayer *out = layers.data();
    const int count = int(sources.size());
    const bool done = runEach(
        count,
        [&](int i, PngCodec::Scratch &scratch) {
            out[i] = decodeLayer(sources.at(i), canvas, allocationLimitMb, scratch);
        },
        shareOf(count, progress));
    if (!done) {
        for (DecodedLayer &layer : layers)
            layer.outOfMemory
                = layer.outOfMemory || (layer.image.isNull() && !layer.declaredSize.isValid());
    }
    return layers;
}

} // namespace LayerCodec
