#pragma once

#include "document/CanvasDocument.h"
#include "document/TileBackup.h"

#include <QColorSpace>
#include <QHash>
#include <QMap>
#include <QPoint>
#include <QSet>

#include <map>
#include <utility>
#include <vector>

class QDataStream;

// What it takes to rebuild one document state from a neighbouring one in the history: every
// field but the pixels, and for each layer the base layer its pixels start from plus the
// tiles that differ. A stroke thus costs the tiles it touched, not whole layers.
//
// A layer that the state after an edit lacks (merged down, deleted) or whose pixels the edit
// replaced in large part (a merge, a filter, a big fill) is not copied tile by tile into the
// undo delta: its image is "supplied", handed over whole by the caller, who keeps the image
// itself, shared copy-on-write. The document does not show it while the edit stands.
class StateDelta final
{
public:
    static constexpr int kTileSize = 64;

    // Fills `undo` (rebuilds `before` from `after`) and `redo` (rebuilds `after` from
    // `before`), comparing each pair of layer images only once.
    static void build(const DocumentState &before, const DocumentState &after, StateDelta *undo,
        StateDelta *redo);

    // The same for an edit that changed only the `changed` tiles of the layer at
    // `layerIndex`, from those tiles alone: `after` is the document as it is now, `before`
    // the state the edit began from, sharing every other layer's pixels with `after`, its
    // edited layer's image left null. False, with nothing filled, when the two states differ
    // in more than that layer's pixels and properties.
    // `wasTransparent` says the edited layer was fully transparent before: undoing then gives
    // it fresh, untouched storage instead of writing zeros back.
    static bool buildFromTiles(const DocumentState &before, const DocumentState &after,
        int layerIndex, std::vector<TileChange> changed, bool wasTransparent, StateDelta *undo,
        StateDelta *redo);

    // Whether the pixels of the layer with this id are supplied by the caller of apply().
    bool supplies(const QString &layerId) const;

    // Rebuilds the target state from the layers of the base state. The base layers are taken
    // by value so images used once can be patched in place instead of copied whole. When
    // `patched` is given, it receives the areas of the layers rebuilt from their own earlier
    // pixels; a layer rebuilt any other way is not listed.
    // `supplied` holds, by layer id, the images of the layers this delta supplies.
    DocumentState apply(QList<Layer> baseLayers, QList<LayerArea> *patched = nullptr,
        const QHash<QString, QImage> &supplied = {}) const;

    // Approximate heap bytes held, for the history's memory budget.
    qint64 byteCost() const;

    // The delta as bytes for the history journal (StateDelta_journal.cpp). write() declines
    // a delta holding a layer the tiles cannot express; read() takes only what write() makes,
    // for layers of the given canvas size, and says why not.
    bool write(QDataStream &out) const;
    static bool read(QDataStream &in, const QSize &canvas, StateDelta *delta, QString *error);
    // Whether apply() on these base layers rebuilds every layer from pixels of its own size:
    // a delta read back must not fall back on blank pixels for a base it does not fit.
    bool fits(const QList<Layer> &baseLayers, const QHash<QString, QImage> &supplied) const;
    // A recovered document lives at the path it was recovered to, not at the one a step saw.
    void setFilePath(const QString &filePath);
    // Layers of the state the delta rebuilds, each as large as the canvas.
    qsizetype layerCount() const { return qsizetype(m_layers.size()); }

private:
    // A tile is either its pixels or, when every pixel is the same, just that value.
    struct Tile
    {
        QPoint origin;
        QImage pixels;
        QRgb uniform = 0;
    };

    // The properties of a QImage beyond its pixels, kept so a rebuilt image equals the
    // original in every respect.
    struct ImageExtras
    {
        int dotsPerMeterX = 0;
        int dotsPerMeterY = 0;
        QPoint offset;
        QMap<QString, QString> text;
        QColorSpace colorSpace;
    };

    struct LayerPlan
    {
        Layer header; // image left null
        bool nullImage = false;
        QImage whole; // kept whole only for pixel formats the tiles cannot express
        int source = -1; // base layer the pixels start from; -1 starts from all-zero pixels
        bool supplied = false; // the image is handed to apply() whole
        // The target is fully transparent: rebuilt as fresh storage the system zeroes, the
        // tiles only telling where it changed.
        bool freshZeros = false;
        QSize size;
        QImage::Format format = QImage::Format_Invalid;
        ImageExtras extras;
        std::vector<Tile> tiles;
    };

    // Which tiles differ between two images, keyed by their cache keys, so the undo and the
    // redo direction share one comparison.
    using TileMasks = std::map<std::pair<qint64, qint64>, std::vector<bool>>;

    // `keptWhole`, given towards the state before an edit, names the layers whose ids are
    // unique on both sides: those the base lacks or that differ from it in half their tiles
    // or more are supplied rather than copied in tiles.
    static StateDelta towards(const DocumentState &base, const DocumentState &target,
        TileMasks &masks, const QSet<QString> *keptWhole);
    static LayerPlan planLayer(const Layer &target, const QList<Layer> &base, TileMasks &masks,
        const QSet<QString> *keptWhole);
    static Tile makeTile(const QImage &image, const QRect &rect);
    // A tile from pixels already copied out, kept as they are unless one value stands for all.
    static Tile keptTile(QImage pixels, const QPoint &origin);
    static LayerPlan editedPlan(const Layer &header, const QImage &image, int source);
    static QImage rebuildImage(const LayerPlan &plan, QList<Layer> &baseLayers, bool takeBase);
    static QRect patchedArea(const LayerPlan &plan);
    static QImage suppliedImage(const LayerPlan &plan, const QHash<QString, QImage> &supplied);

    DocumentState m_header; // every field of the target, layers left empty
    std::vector<LayerPlan> m_layers;
};
