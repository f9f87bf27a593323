/*
 * Writes a StateDelta field by field to a QDataStream and rebuilds one from it, checking the
 * values on the way in. The stream carries no tags or field names, so write() and read() must
 * visit the same fields in the same order with the same integer widths. The document header comes
 * first, then the layer count, then for each layer its properties, image data and tiles. read()
 * knows the canvas size but not the base layers, so it can only cap a source index; fits() checks
 * it against the real layers and belongs before apply().
 */
#include "commands/StateDelta.h"

#include "document/LayerFormat.h"

#include <QDataStream>

#include <algorithm>
#include <cstring>

namespace {

constexpr int kTile = StateDelta::kTileSize;
// Tile rows are written and read as width times this, which holds only while the layer format uses
// four bytes per pixel.
constexpr int kBytesPerPixel = 4;
// Far beyond any real document, small enough that a forged count cannot make us allocate.
constexpr quint32 kMaxLayers = 4096;
// Counted in UTF-16 units, as QString::size() counts.
constexpr quint32 kMaxTextLength = 1 << 16;
constexpr quint32 kMaxTextKeys = 64;
constexpr quint32 kMaxProfileBytes = 1 << 20;

void setError(QString *error, const QString &text)
{
    if (error)
        *error = text;
}

// Rounds up so a partial tile at the edge counts: a length of 130 gives (130 + 63) / 64 = 3 tiles.
int tilesAlong(int length)
{
    return (length + kTile - 1) / kTile;
}

void writeText(QDataStream &out, const QString &text)
{
    out << text;
}

bool readText(QDataStream &in, QString *text)
{
    in >> *text;
    return in.status() == QDataStream::Ok && quint32(text->size()) <= kMaxTextLength;
}

// The casts fix the width of each number in the stream; readHeader() reads into locals of the same
// widths, so change both together.
void writeHeader(QDataStream &out, const DocumentState &state)
{
    out << qint32(state.size.width()) << qint32(state.size.height()) << qint32(state.dpi)
        << quint32(state.backgroundColor.rgba()) << state.transparentBackground;
    writeText(out, state.colorSpace);
    out << qint32(state.bitDepth) << qint32(state.activeLayerIndex);
    writeText(out, state.filePath);
    out << state.modified;
}

// The size comes back as read, and read() compares it with the canvas. On failure the state may be
// partly filled and must be dropped.
bool readHeader(QDataStream &in, DocumentState *state)
{
    qint32 width = 0, height = 0, dpi = 0, bitDepth = 0, active = 0;
    quint32 background = 0;
    in >> width >> height >> dpi >> background >> state->transparentBackground;
    if (!readText(in, &state->colorSpace))
        return false;
    in >> bitDepth >> active;
    if (!readText(in, &state->filePath))
        return false;
    in >> state->modified;
    state->size = QSize(width, height);
    state->dpi = dpi;
    state->backgroundColor = QColor::fromRgba(background);
    state->bitDepth = bitDepth;
    state->activeLayerIndex = active;
    // QDataStream keeps its first error until the status is reset, so this one check covers the
    // plain reads above.
    return in.status() == QDataStream::Ok;
}

void writeLayerHeader(QDataStream &out, const Layer &layer)
{
    writeText(out, layer.id);
    writeText(out, layer.name);
    out << layer.visible << layer.locked << layer.alphaLock << layer.opacity;
    writeText(out, layer.blendMode);
}

// NaN fails both opacity comparisons, so the range test needs no separate case for it.
bool readLayerHeader(QDataStream &in, Layer *layer)
{
    if (!readText(in, &layer->id) || !readText(in, &layer->name))
        return false;
    in >> layer->visible >> layer->locked >> layer->alphaLock >> layer->opacity;
    if (!readText(in, &layer->blendMode))
        return false;
    // A forged opacity must not reach the compositor as NaN or out of range.
    return in.status() == QDataStream::Ok && layer->opacity >= 0.0 && layer->opacity <= 1.0;
}

// Clips a tile to the image: at width 130, the tile at x = 128 is min(64, 2) = 2 pixels wide. The
// origin must lie inside the size, or the result is empty.
QRect tileRectAt(const QSize &size, const QPoint &origin)
{
    return QRect(origin,
        QSize(std::min(kTile, size.width() - origin.x()),
            std::min(kTile, size.height() - origin.y())));
}

} // namespace

bool StateDelta::write(QDataStream &out) const
{
    // Looks at all layers before the first byte goes out, so a refusal leaves the stream
    // untouched.
    for (const LayerPlan &plan : m_layers) {
        if (!plan.whole.isNull())
            return false;
    }
    writeHeader(out, m_header);
    out << quint32(m_layers.size());
    for (const LayerPlan &plan : m_layers) {
        writeLayerHeader(out, plan.header);
        out << plan.nullImage << plan.supplied << qint32(plan.source) << qint32(plan.size.width())
            << qint32(plan.size.height()) << qint32(plan.format);
        const ImageExtras &extras = plan.extras;
        out << qint32(extras.dotsPerMeterX) << qint32(extras.dotsPerMeterY)
            << qint32(extras.offset.x()) << qint32(extras.offset.y());
        out << quint32(extras.text.size());
        for (auto it = extras.text.cbegin(); it != extras.text.cend(); ++it) {
            writeText(out, it.key());
            writeText(out, it.value());
        }
        // An invalid colour space is stored as an empty array, which read() takes as leaving the
        // default one in place.
        out << (extras.colorSpace.isValid() ? extras.colorSpace.iccProfile() : QByteArray());
        out << quint32(plan.tiles.size());
        for (const Tile &tile : plan.tiles) {
            out << qint32(tile.origin.x()) << qint32(tile.origin.y());
            // Null pixels are what marks a uniform tile; the flag tells the reader whether one
            // value or raw rows follow.
            const bool uniform = tile.pixels.isNull();
            out << uniform;
            if (uniform) {
                out << quint32(tile.uniform);
                continue;
            }
            // Rows go out one at a time, without any scan line padding and with the bytes as they
            // lie in memory. No tile size is stored, as the reader works it out from the origin
            // and the canvas.
            const int rowBytes = tile.pixels.width() * kBytesPerPixel;
            for (int y = 0; y < tile.pixels.height(); ++y)
                out.writeRawData(
                    reinterpret_cast<const char *>(tile.pixels.constScanLine(y)), rowBytes);
        }
    }
    return out.status() == QDataStream::Ok;
}

bool StateDelta::read(QDataStream &in, const QSize &canvas, StateDelta *delta, QString *error)
{
    const QString broken = QStringLiteral("A step of the history is damaged.");
    // Filled locally and moved to the caller only at the end, so a failed read leaves *delta as it
    // was.
    StateDelta result;
    if (!readHeader(in, &result.m_header) || result.m_header.size != canvas) {
        setError(error, broken);
        return false;
    }
    quint32 layerCount = 0;
    in >> layerCount;
    // With three layers, an active index from -1 to 2 passes. The count is checked before it is
    // used to reserve memory.
    if (in.status() != QDataStream::Ok || layerCount > kMaxLayers
        || result.m_header.activeLayerIndex < -1
        || result.m_header.activeLayerIndex >= qint64(layerCount)) {
        setError(error, broken);
        return false;
    }
    // Upper bound for the tiles of one layer: a 130 by 100 canvas has 3 * 2 = 6.
    const qint64 canvasTiles = qint64(tilesAlong(canvas.width())) * tilesAlong(canvas.height());
    result.m_layers.reserve(layerCount);
    for (quint32 i = 0; i < layerCount; ++i) {
        LayerPlan plan;
        qint32 source = -1, width = 0, height = 0, format = 0;
        if (!readLayerHeader(in, &plan.header)) {
            setError(error, broken);
            return false;
        }
        in >> plan.nullImage >> plan.supplied >> source >> width >> height >> format;
        qint32 dpmX = 0, dpmY = 0, offsetX = 0, offsetY = 0;
        quint32 textKeys = 0;
        in >> dpmX >> dpmY >> offsetX >> offsetY >> textKeys;
        if (in.status() != QDataStream::Ok || textKeys > kMaxTextKeys) {
            setError(error, broken);
            return false;
        }
        for (quint32 k = 0; k < textKeys; ++k) {
            QString key, value;
            if (!readText(in, &key) || !readText(in, &value)) {
                setError(error, broken);
                return false;
            }
            plan.extras.text.insert(key, value);
        }
        QByteArray profile;
        in >> profile;
        if (in.status() != QDataStream::Ok || quint32(profile.size()) > kMaxProfileBytes) {
            setError(error, broken);
            return false;
        }
        plan.extras.dotsPerMeterX = dpmX;
        plan.extras.dotsPerMeterY = dpmY;
        plan.extras.offset = QPoint(offsetX, offsetY);
        if (!profile.isEmpty())
            plan.extras.colorSpace = QColorSpace::fromIccProfile(profile);
        plan.source = source;
        // A layer of a document always has its pixels; only a forged step lacks them.
        if (plan.nullImage) {
            setError(error, broken);
            return false;
        }
        // Every layer of a document covers the canvas in the one layer format, compared as a
        // number: a value the enumeration lacks must not become one.
        plan.size = QSize(width, height);
        // A source of -1 means starting from zero pixels. The upper limit is only the general
        // layer cap, since the number of base layers isn't known here.
        if (plan.size != canvas || format != qint32(LayerFormat::kFormat) || source < -1
            || source >= qint32(kMaxLayers)) {
            setError(error, broken);
            return false;
        }
        plan.format = LayerFormat::kFormat;
        quint32 tileCount = 0;
        in >> tileCount;
        // A supplied layer gets its image whole, so it may carry no tiles. The count is bounded
        // before the reserve below.
        if (in.status() != QDataStream::Ok || qint64(tileCount) > canvasTiles
            || (tileCount > 0 && plan.supplied)) {
            setError(error, broken);
            return false;
        }
        plan.tiles.reserve(tileCount);
        for (quint32 t = 0; t < tileCount; ++t) {
            Tile tile;
            qint32 x = 0, y = 0;
            bool uniform = false;
            in >> x >> y >> uniform;
            // Origins must sit on the tile grid and inside the canvas, which guarantees that
            // tileRectAt() below returns a non-empty rectangle.
            if (in.status() != QDataStream::Ok || x < 0 || y < 0 || x % kTile || y % kTile
                || x >= canvas.width() || y >= canvas.height()) {
                setError(error, broken);
                return false;
            }
            tile.origin = QPoint(x, y);
            if (uniform) {
                quint32 value = 0;
                in >> value;
                tile.uniform = value;
            } else {
                const QRect rect = tileRectAt(canvas, tile.origin);
                tile.pixels = QImage(rect.size(), plan.format);
                if (tile.pixels.isNull()) {
                    setError(error, QStringLiteral("Not enough memory to read the history."));
                    return false;
                }
                const int rowBytes = rect.width() * kBytesPerPixel;
                for (int row = 0; row < rect.height(); ++row) {
                    // readRawData() returns fewer bytes than asked when the stream ends early, so
                    // a short row is caught here.
                    if (in.readRawData(
                            reinterpret_cast<char *>(tile.pixels.scanLine(row)), rowBytes)
                        != rowBytes) {
                        setError(error, broken);
                        return false;
                    }
                }
            }
            // Catches a failed read of the uniform value, which has no check of its own.
            if (in.status() != QDataStream::Ok) {
                setError(error, broken);
                return false;
            }
            plan.tiles.push_back(std::move(tile));
        }
        result.m_layers.push_back(std::move(plan));
    }
    *delta = std::move(result);
    return true;
}

// Mirrors the ways a layer can get its pixels. A null image or a source of -1 needs nothing from
// outside; a supplied layer is looked up by id; any other needs a base layer of the same size and
// format.
bool StateDelta::fits(const QList<Layer> &baseLayers, const QHash<QString, QImage> &supplied) const
{
    for (const LayerPlan &plan : m_layers) {
        if (plan.nullImage)
            continue;
        if (plan.supplied) {
            // An id that is not in the hash yields a null image, which the next test rejects.
            const QImage image = supplied.value(plan.header.id);
            if (image.isNull() || image.size() != plan.size || image.format() != plan.format)
                return false;
            continue;
        }
        if (plan.source < 0)
            continue;
        // Must come before at(), which requires an index within the list.
        if (plan.source >= baseLayers.size())
            return false;
        const QImage &base = baseLayers.at(plan.source).image;
        if (base.size() != plan.size || base.format() != plan.format)
            return false;
    }
    return true;
}

void StateDelta::setFilePath(const QString &filePath)
{
    m_header.filePath = filePath;
}
