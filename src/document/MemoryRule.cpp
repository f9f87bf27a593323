/*
 * Estimates a document's memory from its canvas size and layer count, and compares it with what
 * the process can still get. The refusal functions return an empty string when the request may go
 * ahead. Layers without written pixels are charged in full at first, and their pixels are left out
 * only when that total exceeds the limit.
 */
#include "document/MemoryRule.h"

#include "document/CanvasDocument.h"
#include "document/LayerFormat.h"
#include "document/MemoryProbe.h"
#include "io/PngCodec.h"

#include <QThread>

#include <algorithm>

namespace MemoryRule {

qint64 openBytes(QSize canvas, qsizetype layers)
{
    if (canvas.isEmpty() || layers <= 0)
        return 0;
    // Widening first keeps the product out of int: 30000 x 30000 x 4 is 3,600,000,000.
    const qint64 layerBytes = qint64(canvas.width()) * canvas.height() * 4;
    // One decode buffer per thread, but no more than layers: 3 layers on 8 threads count 3.
    const qint64 threads = std::clamp(
        qint64(QThread::idealThreadCount()), qint64(1), std::max(qint64(1), qint64(layers)));
    return qint64(layers) * layerBytes + threads * PngCodec::decodeBufferBytes(canvas);
}

qint64 limitBytes()
{
    return MemoryProbe::obtainableBytes(MemoryProbe::currentFacts());
}

bool fits(qint64 bytes)
{
    const qint64 limit = limitBytes();
    // A limit of 0 means unknown, so every size passes.
    return limit <= 0 || bytes <= limit;
}

QString refusal(QSize canvas, qsizetype layers)
{
    const qint64 bytes = openBytes(canvas, layers);
    return fits(bytes) ? QString() : needText(bytes);
}

namespace {

    bool fitsUnder(qint64 limit, qint64 bytes)
    {
        return limit <= 0 || bytes <= limit;
    }

    qint64 needUnder(qint64 limit, QSize canvas, qsizetype written, qsizetype empty)
    {
        const qint64 bytes = openBytes(canvas, written + empty);
        if (fitsUnder(limit, bytes))
            return bytes;
        // Only pixels come off, not decode buffers: two empty layers at 1000 x 1000 save 8,000,000
        // bytes.
        return bytes - qint64(empty) * canvas.width() * canvas.height() * 4;
    }

} // namespace

qint64 needBytes(QSize canvas, qsizetype written, qsizetype empty)
{
    return needUnder(limitBytes(), canvas, written, empty);
}

QString growthRefusal(const CanvasDocument &document, int written, int unwritten)
{
    const QSize canvas = document.size();
    const qsizetype layers = document.layers().size() + written + unwritten;
    // Read once, so both checks use the same figure even if free memory changes in between.
    const qint64 limit = limitBytes();
    // Which layers were never written is asked of the system only when it matters.
    if (fitsUnder(limit, openBytes(canvas, layers)))
        return QString();
    qsizetype empty = unwritten;
    // Where the system cannot tell, neverWritten gives false and the layer keeps its full cost.
    for (const Layer &layer : document.layers())
        empty += LayerFormat::neverWritten(layer.image) ? 1 : 0;
    const qint64 bytes = needUnder(limit, canvas, layers - empty, empty);
    return fitsUnder(limit, bytes) ? QString() : needText(bytes);
}

QString needText(qint64 bytes)
{
    return QStringLiteral("Not enough memory: the document would need %1 GiB.")
        .arg(MemoryProbe::gibText(bytes));
}

} // namespace MemoryRule
