#pragma once

#include <QImage>
#include <QRect>
#include <QSize>

#include <unordered_map>
#include <vector>

// A tile an edit changed, with the pixels it held before the edit.
struct TileChange
{
    QRect rect;
    QImage before;
};

// The pixels of a layer as they were before an edit, kept as the tiles the edit is about to
// touch. Taking them on first touch spares a stroke the copy of the whole layer at the press,
// yet the layer as it was can still be rebuilt exactly at the end.
class TileBackup final
{
public:
    static constexpr int kTileSize = 64;

    // Starts over for `image`; nothing is copied yet.
    void begin(const QImage &image);
    // Forgets the tiles.
    void clear();
    bool isActive() const { return m_active; }

    // Call before anything inside `rect` of `image` changes; copies each tile of the rectangle
    // that has not been kept yet.
    void preserve(const QImage &image, const QRect &rect);
    bool covers(const QRect &rect) const;

    // `current` with every kept tile put back: the layer as it was at begin(). Null when
    // `current` is no longer the image begun with (another size or pixel format) or its
    // pixels are narrower than a byte.
    QImage restored(const QImage &current) const;

    // The kept tiles whose pixels `current` no longer holds, in the order they were kept,
    // with their earlier pixels (shared with the backup); only those tiles are read. Empty
    // when `current` is not the image begun with.
    std::vector<TileChange> changedTiles(const QImage &current) const;

private:
    QRect tileRect(int column, int row) const;

    bool m_active = false;
    QSize m_size;
    QImage::Format m_format = QImage::Format_Invalid;
    int m_columns = 0;
    int m_rows = 0;
    // Kept tiles by row-major index: a map, so a stroke on a big layer does not set up and
    // tear down a slot for each of its tiles.
    std::unordered_map<size_t, QImage> m_tiles;
    std::vector<size_t> m_kept; // indices of the kept tiles, in the order they were kept
};
