#pragma once

#include <QHash>
#include <QImage>
#include <QPainter>
#include <QRect>
#include <QSet>
#include <QSize>
#include <QString>

#include <functional>
#include <optional>
#include <utility>
#include <vector>

// One layer as it takes part in a composite: a layer that is hidden, left out or known to be
// fully transparent has no entry.
struct CompositeEntry
{
    QString layerId;
    QImage image;
    double opacity = 1.0; // already clamped
    QPainter::CompositionMode mode = QPainter::CompositionMode_SourceOver;
};

// The composite of a layer stack, kept in tiles that are brought up to date only where asked,
// across the global thread pool. Besides the composite it keeps, per tile, the composite of
// the layers under the active one, so a change of the active layer's properties blends that
// layer and the ones above it instead of the whole stack. Which tiles are stale is found by
// comparing the stack with the one last composited (layer pixels by their cache keys), plus
// the areas callers declare when they change part of a layer's pixels.
class LayerCompositor final
{
public:
    static constexpr int kTileSize = 128;

    // Without the composite of the lower layers, for a composite made once and given back:
    // that shortcut only pays on the next update.
    explicit LayerCompositor(bool keepsLowerLayers = true)
        : m_keepsLower(keepsLowerLayers)
    {
    }

    // Forgets every composited pixel and frees the memory.
    void clear();
    // Every tile is stale, nothing kept is trusted; the memory stays for the next pass.
    void invalidate();

    // A layer's pixels, now `key`, are about to change inside `rect` only; the change ends
    // with the next layerPixelsChanged of the layer, or else at the next update.
    void layerPixelsChanging(const QString &layerId, qint64 key, const QRect &rect);
    // The change begun by layerPixelsChanging is done and has left the pixels at `key`.
    void layerPixelsChanged(const QString &layerId, qint64 key, const QRect &rect);
    // The pixels went from `from` to `to` by a change inside `rect` only.
    void layerPixelsReplaced(const QString &layerId, qint64 from, qint64 to, const QRect &rect);
    // A change begun and not ended is no longer trusted to stay inside its area.
    void closePendingChanges();

    // Brings every tile meeting `area` in line with `stack`, whose first `below` entries are
    // the layers under the active one; `emptyLayers` names the layers left out of it for
    // being fully transparent, with the cache keys of their pixels. Returns the area
    // recomposited.
    QRect update(const QSize &size, const std::vector<CompositeEntry> &stack, int below,
        const QHash<QString, qint64> &emptyLayers, const QRect &area);
    bool isComplete() const;
    qint64 stalePixels() const;
    bool isEmpty() const { return m_image.isNull(); }
    const QImage &image() const { return m_image; }
    // The pixels held: the composite and the kept composite of the lower layers.
    qint64 bytes() const { return qint64(m_image.sizeInBytes()) + qint64(m_lower.sizeInBytes()); }

private:
    struct Key
    {
        QString layerId;
        qint64 pixels = 0;
        double opacity = 1.0;
        QPainter::CompositionMode mode = QPainter::CompositionMode_SourceOver;
    };
    struct Tile
    {
        QRect rect;
        QRect stale; // part of the composite to redo
        int prefix = -1; // entries the kept lower composite holds, -1 for none
    };
    struct StaleArea
    {
        QString layerId;
        QRect rect;
    };
    using Step = std::pair<qint64, qint64>;

    static std::vector<Key> keysOf(const std::vector<CompositeEntry> &stack);
    QSet<QString> layersChangedOnlyInAreas(const std::vector<Key> &next) const;
    bool reaches(const QString &layerId, qint64 from, qint64 to) const;
    static bool sameKey(const Key &a, const Key &b, const QSet<QString> &trusted);
    bool sameStack(const std::vector<Key> &next, const QSet<QString> &trusted) const;
    static int commonPrefix(const std::vector<Key> &previous, const std::vector<Key> &next,
        const QSet<QString> &trusted);
    void resize(const QSize &size);
    void applyStaleAreas(const std::vector<Key> &next);
    void compositeTile(const std::function<QPainter &()> &painter, Tile &tile,
        const std::vector<CompositeEntry> &stack, int below) const;
    void compositeTiles(
        const std::vector<Tile *> &jobs, const std::vector<CompositeEntry> &stack, int below);

    QImage m_image;
    QImage m_lower; // per tile, the composite of the first `Tile::prefix` entries
    std::vector<Tile> m_tiles;
    std::vector<Key> m_composited; // the stack the up-to-date tiles show
    QHash<QString, qint64> m_emptyLayers; // left out as transparent from that stack
    std::vector<StaleArea> m_staleAreas;
    QHash<QString, std::vector<Step>> m_steps; // declared changes of pixels since then
    QHash<QString, qint64> m_pending; // changes begun and not yet ended, from these keys
    bool m_keepsLower = true;
    uchar *m_imageBits = nullptr; // both set while tiles are composited
    uchar *m_lowerBits = nullptr;
};
