#include "commands/StateDelta.h"

#include "document/LayerFormat.h"
#include "document/ParallelRows.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace {

constexpr int kTile = StateDelta::kTileSize;
constexpr int kBytesPerPixel = 4;
constexpr int kTilesPerJob = 32;

// Tiles are copied row by row as raw 32-bit pixels; other formats are kept whole.
bool tileable(const QImage &image)
{
    return !image.isNull() && image.depth() == 32;
}

int tilesAlong(int length)
{
    return (length + kTile - 1) / kTile;
}

// The last column and row are cut to the image: at a width of kTile + 10, column 1 is 10 pixels
// wide.
QRect tileRect(const QSize &size, int column, int row)
{
    const int x = column * kTile;
    const int y = row * kTile;
    return QRect(x, y, std::min(kTile, size.width() - x), std::min(kTile, size.height() - y));
}

// One streaming pass over both images; a tile stops being compared once it differs. Each
// band of a tile's height is compared on its own, side by side with the others.
// A null base stands for all-zero pixels (a layer the base state does not have).
std::vector<bool> differingTiles(const QImage *base, const QImage &target)
{
    const int width = target.width();
    const int columns = tilesAlong(width);
    // Bytes, not bits: bands set their flags at the same time.
    std::vector<uchar> flags(size_t(columns) * size_t(tilesAlong(target.height())), 0);
    const std::vector<uchar> zeros(base ? 0 : size_t(width) * kBytesPerPixel, 0);
    forEachRowBand(target.height(), kTile, [&](int first, int end) {
        uchar *changed = flags.data() + size_t(first / kTile) * size_t(columns);
        for (int y = first; y < end; ++y) {
            const uchar *to = target.constScanLine(y);
            const uchar *from = base ? base->constScanLine(y) : zeros.data();
            // Most rows of a painted layer are untouched: one compare settles them.
            if (std::memcmp(to, from, size_t(width) * kBytesPerPixel) == 0)
                continue;
            for (int column = 0; column < columns; ++column) {
                if (changed[column])
                    continue;
                const int x = column * kTile;
                const size_t bytes = size_t(std::min(kTile, width - x)) * kBytesPerPixel;
                const size_t at = size_t(x) * kBytesPerPixel;
                if (std::memcmp(to + at, from + at, bytes) != 0)
                    changed[column] = 1;
            }
        }
    });
    return std::vector<bool>(flags.cbegin(), flags.cend());
}

// A matching cache key means shared pixels, so it wins over the id and may name a layer with
// another id. Otherwise the layer with the same id serves if size and format agree, which the tile
// comparison depends on. Returns -1 when neither is found.
int findSource(const Layer &target, const QList<Layer> &base)
{
    const qint64 key = target.image.cacheKey();
    for (int i = 0; i < base.size(); ++i) {
        if (base.at(i).image.cacheKey() == key)
            return i;
    }
    for (int i = 0; i < base.size(); ++i) {
        const QImage &candidate = base.at(i).image;
        if (base.at(i).id == target.id && tileable(candidate)
            && candidate.size() == target.image.size()
            && candidate.format() == target.image.format())
            return i;
    }
    return -1;
}

qint64 textBytes(const QString &text)
{
    return qint64(text.size()) * qint64(sizeof(QChar));
}

qint64 headerBytes(const Layer &layer)
{
    return qint64(sizeof(Layer)) + textBytes(layer.id) + textBytes(layer.name)
        + textBytes(layer.blendMode);
}

// QImage cannot drop a text key, so an image carrying one the target lacks is rebuilt.
bool hasForeignText(const QImage &image, const QMap<QString, QString> &wanted)
{
    const QStringList keys = image.textKeys();
    return std::any_of(keys.cbegin(), keys.cend(),
        [&wanted](const QString &key) { return !wanted.contains(key); });
}

// Copies rows only, so text, resolution, offset and colour space must be set again by the caller.
// The row size assumes a 32-bit format. If the new image cannot be allocated, the original comes
// back with its text.
QImage pixelsOnly(const QImage &image)
{
    QImage plain(image.size(), image.format());
    if (plain.isNull())
        return image;
    const size_t rowBytes = size_t(image.width()) * kBytesPerPixel;
    for (int y = 0; y < image.height(); ++y)
        std::memcpy(plain.scanLine(y), image.constScanLine(y), rowBytes);
    return plain;
}

} // namespace

namespace {

// Ids that name exactly one layer in each state, so a supplied image cannot be given to the
// wrong layer.
QSet<QString> uniqueIds(const DocumentState &a, const DocumentState &b)
{
    QHash<QString, int> seen;
    for (const DocumentState *state : { &a, &b }) {
        QSet<QString> inThis;
        for (const Layer &layer : state->layers) {
            if (inThis.contains(layer.id))
                seen[layer.id] = 2;
            inThis.insert(layer.id);
        }
    }
    QSet<QString> unique;
    for (const DocumentState *state : { &a, &b }) {
        for (const Layer &layer : state->layers) {
            if (seen.value(layer.id) < 2)
                unique.insert(layer.id);
        }
    }
    return unique;
}

} // namespace

void StateDelta::build(
    const DocumentState &before, const DocumentState &after, StateDelta *undo, StateDelta *redo)
{
    TileMasks masks;
    const QSet<QString> unique = uniqueIds(before, after);
    if (undo)
        *undo = towards(after, before, masks, &unique);
    if (redo)
        *redo = towards(before, after, masks, nullptr);
}

StateDelta::LayerPlan StateDelta::editedPlan(const Layer &header, const QImage &image, int source)
{
    LayerPlan plan;
    plan.header = header;
    plan.header.image = QImage();
    plan.source = source;
    plan.size = image.size();
    plan.format = image.format();
    plan.extras
        = { image.dotsPerMeterX(), image.dotsPerMeterY(), image.offset(), {}, image.colorSpace() };
    for (const QString &key : image.textKeys())
        plan.extras.text.insert(key, image.text(key));
    return plan;
}

bool StateDelta::buildFromTiles(const DocumentState &before, const DocumentState &after,
    int layerIndex, std::vector<TileChange> changed, bool wasTransparent, StateDelta *undo,
    StateDelta *redo)
{
    if (before.layers.size() != after.layers.size() || layerIndex < 0
        || layerIndex >= after.layers.size())
        return false;
    const QImage &edited = after.layers.at(layerIndex).image;
    if (!tileable(edited) || !before.layers.at(layerIndex).image.isNull()
        || before.layers.at(layerIndex).id != after.layers.at(layerIndex).id)
        return false;
    for (qsizetype i = 0; i < after.layers.size(); ++i) {
        const Layer &a = before.layers.at(i);
        const Layer &b = after.layers.at(i);
        if (i != layerIndex && (a.id != b.id || a.image.cacheKey() != b.image.cacheKey()))
            return false;
    }
    for (const TileChange &change : changed) {
        if (change.before.size() != change.rect.size() || change.before.format() != edited.format()
            || !edited.rect().contains(change.rect))
            return false;
    }

    LayerPlan undoPlan = editedPlan(before.layers.at(layerIndex), edited, layerIndex);
    undoPlan.freshZeros = wasTransparent && edited.format() == LayerFormat::kFormat;
    LayerPlan redoPlan = editedPlan(after.layers.at(layerIndex), edited, layerIndex);
    undoPlan.tiles.resize(changed.size());
    redoPlan.tiles.resize(changed.size());
    forEachRowBand(int(changed.size()), kTilesPerJob, [&](int first, int end) {
        for (int i = first; i < end; ++i) {
            TileChange &change = changed[size_t(i)];
            undoPlan.tiles[size_t(i)] = keptTile(std::move(change.before), change.rect.topLeft());
            redoPlan.tiles[size_t(i)] = makeTile(edited, change.rect);
        }
    });

    // Every other layer is the same pixels on both sides: its plan only names its source.
    TileMasks masks;
    const auto fill = [&](StateDelta *delta, const DocumentState &base, const DocumentState &target,
                          LayerPlan &edit) {
        delta->m_header = target;
        delta->m_header.layers.clear();
        delta->m_layers.clear();
        delta->m_layers.reserve(size_t(target.layers.size()));
        for (qsizetype i = 0; i < target.layers.size(); ++i) {
            if (i == layerIndex)
                delta->m_layers.push_back(std::move(edit));
            else
                delta->m_layers.push_back(
                    planLayer(target.layers.at(i), base.layers, masks, nullptr));
        }
    };
    if (undo)
        fill(undo, after, before, undoPlan);
    if (redo)
        fill(redo, before, after, redoPlan);
    return true;
}

bool StateDelta::supplies(const QString &layerId) const
{
    return std::any_of(m_layers.cbegin(), m_layers.cend(),
        [&layerId](const LayerPlan &plan) { return plan.supplied && plan.header.id == layerId; });
}

StateDelta StateDelta::towards(const DocumentState &base, const DocumentState &target,
    TileMasks &masks, const QSet<QString> *keptWhole)
{
    StateDelta delta;
    delta.m_header = target;
    delta.m_header.layers.clear();
    delta.m_layers.reserve(size_t(target.layers.size()));
    for (const Layer &layer : target.layers)
        delta.m_layers.push_back(planLayer(layer, base.layers, masks, keptWhole));
    return delta;
}

StateDelta::LayerPlan StateDelta::planLayer(
    const Layer &target, const QList<Layer> &base, TileMasks &masks, const QSet<QString> *keptWhole)
{
    LayerPlan plan;
    plan.header = target;
    plan.header.image = QImage();
    const QImage &image = target.image;
    if (image.isNull()) {
        plan.nullImage = true;
        return plan;
    }
    if (!tileable(image)) {
        plan.whole = image;
        return plan;
    }
    plan.size = image.size();
    plan.format = image.format();
    plan.extras
        = { image.dotsPerMeterX(), image.dotsPerMeterY(), image.offset(), {}, image.colorSpace() };
    for (const QString &key : image.textKeys())
        plan.extras.text.insert(key, image.text(key));

    plan.source = findSource(target, base);
    const QImage *baseImage = plan.source >= 0 ? &base.at(plan.source).image : nullptr;
    if (baseImage && baseImage->cacheKey() == image.cacheKey())
        return plan;
    // A fresh transparent layer is rebuilt from zeros without reading a pixel of it.
    if (!baseImage && LayerFormat::knownTransparent(image))
        return plan;
    // A layer the base lacks, say one a merge or a deletion removed, would be every tile: the
    // caller keeps its image whole instead, shared and not copied.
    if (!baseImage && keptWhole && keptWhole->contains(target.id)) {
        plan.supplied = true;
        plan.source = -1;
        return plan;
    }

    // Cache keys are never negative, so -1 stands for "no base" without colliding.
    const qint64 baseKey = baseImage ? baseImage->cacheKey() : -1;
    // Copied into values at once: minmax returns references, one of them to a temporary.
    const std::pair<qint64, qint64> key = std::minmax(baseKey, image.cacheKey());
    auto found = masks.find(key);
    if (found == masks.end())
        found = masks.emplace(key, differingTiles(baseImage, image)).first;
    const std::vector<bool> &changed = found->second;
    // From half the tiles on, the tiles would hold as much as the image: the state before an
    // edit that replaced most of a layer keeps that layer's image itself. It is no longer
    // the one the document shows, so sharing it copies nothing.
    const auto changedCount = std::count(changed.cbegin(), changed.cend(), true);
    if (keptWhole && keptWhole->contains(target.id) && changedCount > 0
        && size_t(changedCount) * 2 >= changed.size()) {
        plan.supplied = true;
        plan.source = -1;
        return plan;
    }
    // A layer cleared whole is given fresh storage again rather than zeros written over it.
    plan.freshZeros
        = image.format() == LayerFormat::kFormat && LayerFormat::knownTransparent(image);
    const int columns = tilesAlong(image.width());
    std::vector<int> changedIndices;
    for (size_t i = 0; i < changed.size(); ++i) {
        if (changed[i])
            changedIndices.push_back(int(i));
    }
    // Each tile is a copy of its own, so they are taken side by side.
    plan.tiles.resize(changedIndices.size());
    forEachRowBand(int(changedIndices.size()), kTilesPerJob, [&](int first, int end) {
        for (int i = first; i < end; ++i) {
            const int index = changedIndices[size_t(i)];
            plan.tiles[size_t(i)]
                = makeTile(image, tileRect(image.size(), index % columns, index / columns));
        }
    });
    return plan;
}

StateDelta::Tile StateDelta::makeTile(const QImage &image, const QRect &rect)
{
    Tile tile;
    tile.origin = rect.topLeft();
    const QRgb first = reinterpret_cast<const QRgb *>(image.constScanLine(rect.y()))[rect.x()];
    // Rows are compared whole against a row of the first pixel, a memory compare each.
    QRgb flat[kTile];
    std::fill_n(flat, kTile, first);
    const size_t rowBytes = size_t(rect.width()) * kBytesPerPixel;
    for (int y = rect.top(); y <= rect.bottom(); ++y) {
        const uchar *line = image.constScanLine(y) + size_t(rect.x()) * kBytesPerPixel;
        if (std::memcmp(line, flat, rowBytes) != 0) {
            tile.pixels = image.copy(rect);
            // A null copy would read back as a flat tile of the wrong colour.
            if (tile.pixels.isNull())
                throw std::bad_alloc();
            return tile;
        }
    }
    // Fills, clears and fresh layers are flat: one value stands for the whole tile.
    tile.uniform = first;
    return tile;
}

StateDelta::Tile StateDelta::keptTile(QImage pixels, const QPoint &origin)
{
    Tile tile;
    tile.origin = origin;
    const QRgb first = reinterpret_cast<const QRgb *>(pixels.constScanLine(0))[0];
    QRgb flat[kTile];
    std::fill_n(flat, kTile, first);
    const size_t rowBytes = size_t(pixels.width()) * kBytesPerPixel;
    for (int y = 0; y < pixels.height(); ++y) {
        if (std::memcmp(pixels.constScanLine(y), flat, rowBytes) != 0) {
            tile.pixels = std::move(pixels);
            return tile;
        }
    }
    tile.uniform = first;
    return tile;
}

DocumentState StateDelta::apply(QList<Layer> baseLayers, QList<LayerArea> *patched,
    const QHash<QString, QImage> &supplied) const
{
    std::vector<size_t> lastUse(size_t(baseLayers.size()), m_layers.size());
    for (size_t i = 0; i < m_layers.size(); ++i) {
        const int source = m_layers[i].source;
        if (source >= 0 && source < baseLayers.size())
            lastUse[size_t(source)] = i;
    }
    DocumentState state = m_header;
    state.layers.reserve(qsizetype(m_layers.size()));
    for (size_t i = 0; i < m_layers.size(); ++i) {
        const LayerPlan &plan = m_layers[i];
        Layer layer = plan.header;
        if (plan.supplied) {
            layer.image = suppliedImage(plan, supplied);
            state.layers.append(layer);
            continue;
        }
        const bool take = plan.source >= 0 && plan.source < baseLayers.size()
            && lastUse[size_t(plan.source)] == i;
        const bool ownBase = plan.whole.isNull() && !plan.nullImage && plan.source >= 0
            && plan.source < baseLayers.size() && baseLayers.at(plan.source).id == layer.id
            && baseLayers.at(plan.source).image.size() == plan.size
            && baseLayers.at(plan.source).image.format() == plan.format;
        const qint64 basePixels = ownBase ? baseLayers.at(plan.source).image.cacheKey() : 0;
        layer.image = rebuildImage(plan, baseLayers, take);
        if (patched && ownBase && !plan.tiles.empty())
            patched->append({ layer.id, patchedArea(plan), basePixels });
        state.layers.append(layer);
    }
    return state;
}

// The image handed over; one that is missing or does not fit (the history was bypassed) is
// replaced by transparent pixels of the right size rather than a wrong image.
QImage StateDelta::suppliedImage(const LayerPlan &plan, const QHash<QString, QImage> &supplied)
{
    const QImage image = supplied.value(plan.header.id);
    if (!image.isNull() && image.size() == plan.size && image.format() == plan.format)
        return image;
    if (plan.format == LayerFormat::kFormat)
        return LayerFormat::allocateTransparent(plan.size.width(), plan.size.height());
    QImage blank(plan.size, plan.format);
    if (!blank.isNull())
        blank.fill(0u);
    return blank;
}

QImage StateDelta::rebuildImage(const LayerPlan &plan, QList<Layer> &baseLayers, bool takeBase)
{
    if (plan.nullImage)
        return QImage();
    if (!plan.whole.isNull())
        return plan.whole;

    QImage image;
    if (plan.source >= 0 && plan.source < baseLayers.size()) {
        QImage &base = baseLayers[plan.source].image;
        if (base.size() == plan.size && base.format() == plan.format)
            image = takeBase ? std::move(base) : base;
    }
    // A base that does not fit (the history was bypassed) must not be read out of bounds.
    bool fromZeros = false;
    if (plan.freshZeros)
        image = QImage();
    if (image.isNull()) {
        fromZeros = true;
        if (plan.format == LayerFormat::kFormat) {
            image = LayerFormat::allocateTransparent(plan.size.width(), plan.size.height());
        } else {
            image = QImage(plan.size, plan.format);
            if (!image.isNull())
                image.fill(0u);
        }
        if (image.isNull())
            return image;
    }
    if (!plan.tiles.empty() && !plan.freshZeros) {
        // Zeros are not written over pixels known to be zero, so those pages stay untouched.
        const bool zeroBase = fromZeros || LayerFormat::knownTransparent(image);
        // Pixels another state still shares are copied here, leaving transparent pages out,
        // rather than whole by the write below.
        if (!image.isDetached() && image.format() == LayerFormat::kFormat) {
            const QImage own = LayerFormat::sparseCopy(image);
            if (!own.isNull())
                image = own;
        }
        uchar *bits = image.bits();
        const qsizetype stride = image.bytesPerLine();
        for (const Tile &tile : plan.tiles) {
            const QRect rect(tile.origin,
                QSize(std::min(kTile, plan.size.width() - tile.origin.x()),
                    std::min(kTile, plan.size.height() - tile.origin.y())));
            const size_t rowBytes = size_t(rect.width()) * kBytesPerPixel;
            if (zeroBase && tile.pixels.isNull() && tile.uniform == 0)
                continue;
            for (int row = 0; row < rect.height(); ++row) {
                auto *line = reinterpret_cast<QRgb *>(bits + (rect.y() + row) * stride) + rect.x();
                if (tile.pixels.isNull()) {
                    std::fill_n(line, rect.width(), tile.uniform);
                } else {
                    const uchar *from = tile.pixels.constScanLine(row);
                    if (!zeroBase || !LayerFormat::allZero(from, rowBytes))
                        std::memcpy(line, from, rowBytes);
                }
            }
        }
    }
    const ImageExtras &extras = plan.extras;
    if (hasForeignText(image, extras.text))
        image = pixelsOnly(image);
    if (image.dotsPerMeterX() != extras.dotsPerMeterX)
        image.setDotsPerMeterX(extras.dotsPerMeterX);
    if (image.dotsPerMeterY() != extras.dotsPerMeterY)
        image.setDotsPerMeterY(extras.dotsPerMeterY);
    if (image.offset() != extras.offset)
        image.setOffset(extras.offset);
    if (image.colorSpace() != extras.colorSpace)
        image.setColorSpace(extras.colorSpace);
    for (auto it = extras.text.cbegin(); it != extras.text.cend(); ++it) {
        if (image.text(it.key()) != it.value())
            image.setText(it.key(), it.value());
    }
    // A layer rebuilt from nothing, say the redo of an added layer, is still transparent.
    if (fromZeros && (plan.tiles.empty() || plan.freshZeros)
        && image.format() == LayerFormat::kFormat)
        LayerFormat::noteTransparent(image);
    return image;
}

// One bounding rectangle, so it can cover unchanged tiles: changes in columns 0 and 2 of a row
// include column 1. Full tiles are joined first, then the overhang is cut at the image bounds.
QRect StateDelta::patchedArea(const LayerPlan &plan)
{
    QRect area;
    for (const Tile &tile : plan.tiles)
        area |= QRect(tile.origin, QSize(kTile, kTile));
    return area & QRect(QPoint(0, 0), plan.size);
}

qint64 StateDelta::byteCost() const
{
    qint64 bytes = qint64(sizeof(StateDelta)) + textBytes(m_header.filePath)
        + textBytes(m_header.colorSpace);
    for (const LayerPlan &plan : m_layers) {
        bytes += qint64(sizeof(LayerPlan)) + headerBytes(plan.header) + plan.whole.sizeInBytes();
        // Capacity, not size, because the vector grew by push_back and its spare slots are held
        // too. A uniform tile adds nothing beyond its slot, since a null image has size 0.
        bytes += qint64(plan.tiles.capacity() * sizeof(Tile));
        for (const Tile &tile : plan.tiles)
            bytes += tile.pixels.sizeInBytes();
    }
    return bytes;
}
