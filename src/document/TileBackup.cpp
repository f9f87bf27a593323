/*
 * Copies tiles of an image just before they are overwritten, then uses them to rebuild the earlier
 * image or to list what differs. begin() fixes the size and format that later images must match;
 * preserve() fills a map of tiles and a list of their indices, which restored() and changedTiles()
 * walk. A tile first preserved after its pixels changed would hold the wrong content, so
 * preserve() must run ahead of the painting.
 */
#include "document/TileBackup.h"

#include <QColorSpace>

#include <cstring>

void TileBackup::begin(const QImage &image)
{
    clear();
    m_active = true;
    m_size = image.size();
    m_format = image.format();
    // Rounds up so that a partial tile at the edge counts: a width of 130 gives (130 + 63) / 64 =
    // 3 columns.
    m_columns = (m_size.width() + kTileSize - 1) / kTileSize;
    m_rows = (m_size.height() + kTileSize - 1) / kTileSize;
}

void TileBackup::clear()
{
    m_active = false;
    m_size = QSize();
    m_format = QImage::Format_Invalid;
    m_columns = 0;
    m_rows = 0;
    m_tiles.clear();
    m_kept.clear();
    m_kept.shrink_to_fit();
}

QRect TileBackup::tileRect(int column, int row) const
{
    // Edge tiles are cut to the image: at width 130, column 2 starts at 128 and is 2 pixels wide.
    return QRect(column * kTileSize, row * kTileSize, kTileSize, kTileSize)
        & QRect(QPoint(0, 0), m_size);
}

void TileBackup::preserve(const QImage &image, const QRect &rect)
{
    const QRect area = rect & QRect(QPoint(0, 0), m_size);
    if (!m_active || area.isEmpty() || image.size() != m_size || image.format() != m_format)
        return;
    for (int row = area.top() / kTileSize; row <= area.bottom() / kTileSize; ++row) {
        for (int column = area.left() / kTileSize; column <= area.right() / kTileSize; ++column) {
            const size_t index = size_t(row) * size_t(m_columns) + size_t(column);
            // Looking up a new index inserts a null image, which marks the tile as not yet kept; a
            // later touch finds it filled and leaves the earlier pixels alone.
            QImage &tile = m_tiles[index];
            if (tile.isNull()) {
                tile = image.copy(tileRect(column, row));
                m_kept.push_back(index);
            }
        }
    }
}

bool TileBackup::covers(const QRect &rect) const
{
    const QRect area = rect & QRect(QPoint(0, 0), m_size);
    // No pixel of the image is involved, so this holds even when no backup is active.
    if (area.isEmpty())
        return true;
    if (!m_active)
        return false;
    for (int row = area.top() / kTileSize; row <= area.bottom() / kTileSize; ++row) {
        for (int column = area.left() / kTileSize; column <= area.right() / kTileSize; ++column) {
            if (m_tiles.count(size_t(row) * size_t(m_columns) + size_t(column)) == 0)
                return false;
        }
    }
    return true;
}

QImage TileBackup::restored(const QImage &current) const
{
    if (!m_active || current.size() != m_size || current.format() != m_format
        || current.depth() % 8 != 0)
        return QImage();
    QImage result = current.copy();
    if (result.isNull())
        return result;
    const qsizetype pixelBytes = result.depth() / 8;
    for (const size_t index : m_kept) {
        const QImage &tile = m_tiles.at(index);
        // Undoes the row-major index: with 3 columns, index 7 is column 1, row 2.
        const QRect rect = tileRect(int(index % size_t(m_columns)), int(index / size_t(m_columns)));
        for (int y = 0; y < rect.height(); ++y)
            std::memcpy(result.scanLine(rect.top() + y) + rect.left() * pixelBytes,
                tile.constScanLine(y), size_t(rect.width() * pixelBytes));
    }
    return result;
}

std::vector<TileChange> TileBackup::changedTiles(const QImage &current) const
{
    std::vector<TileChange> changed;
    if (!m_active || current.size() != m_size || current.format() != m_format
        || current.depth() % 8 != 0)
        return changed;
    const qsizetype pixelBytes = current.depth() / 8;
    for (const size_t index : m_kept) {
        const QImage &tile = m_tiles.at(index);
        const QRect rect = tileRect(int(index % size_t(m_columns)), int(index / size_t(m_columns)));
        const size_t rowBytes = size_t(rect.width() * pixelBytes);
        bool same = true;
        for (int y = 0; y < rect.height() && same; ++y)
            same = std::memcmp(current.constScanLine(rect.top() + y) + rect.left() * pixelBytes,
                       tile.constScanLine(y), rowBytes)
                == 0;
        if (!same)
            changed.push_back({ rect, tile });
    }
    return changed;
}
