/*
 * Keeps square tiles of an image as they were before an edit, so that the earlier image can be
 * rebuilt from the edited one. begin lays out an empty grid, preserve fills slots and has to run
 * before the pixels change, and restored lays the filled slots over a copy of the edited image. A
 * slot is filled once and then left alone, so repeated strokes over one place still give back the
 * oldest pixels.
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
    // Rounded up so that a partial tile at the edge gets its own slot: a width of 130 gives (130 +
    // 63) / 64 = 3 columns.
    m_columns = (m_size.width() + kTileSize - 1) / kTileSize;
    m_rows = (m_size.height() + kTileSize - 1) / kTileSize;
    m_tiles.resize(size_t(m_columns) * size_t(m_rows));
}

void TileBackup::clear()
{
    m_active = false;
    m_size = QSize();
    m_format = QImage::Format_Invalid;
    m_columns = 0;
    m_rows = 0;
    m_tiles.clear();
    m_tiles.shrink_to_fit();
}

QRect TileBackup::tileRect(int column, int row) const
{
    // Edge tiles are cut to the image: with a width of 130, column 2 starts at 128 and is 2 pixels
    // wide.
    return QRect(column * kTileSize, row * kTileSize, kTileSize, kTileSize)
        & QRect(QPoint(0, 0), m_size);
}

void TileBackup::preserve(const QImage &image, const QRect &rect)
{
    const QRect area = rect & QRect(QPoint(0, 0), m_size);
    if (!m_active || area.isEmpty() || image.size() != m_size || image.format() != m_format)
        return;
    // QRect's bottom and right are inclusive, hence <=. An area from x 60 to x 70 touches columns
    // 0 and 1.
    for (int row = area.top() / kTileSize; row <= area.bottom() / kTileSize; ++row) {
        for (int column = area.left() / kTileSize; column <= area.right() / kTileSize; ++column) {
            QImage &tile = m_tiles[size_t(row) * size_t(m_columns) + size_t(column)];
            if (tile.isNull())
                tile = image.copy(tileRect(column, row));
        }
    }
}

bool TileBackup::covers(const QRect &rect) const
{
    const QRect area = rect & QRect(QPoint(0, 0), m_size);
    // Nothing to put back counts as covered, even when no backup is active.
    if (area.isEmpty())
        return true;
    if (!m_active)
        return false;
    for (int row = area.top() / kTileSize; row <= area.bottom() / kTileSize; ++row) {
        for (int column = area.left() / kTileSize; column <= area.right() / kTileSize; ++column) {
            if (m_tiles[size_t(row) * size_t(m_columns) + size_t(column)].isNull())
                return false;
        }
    }
    return true;
}

void TileBackup::fillSpare(const QImage &current) const
{
    // The old buffer may be overwritten only while no other QImage shares it. The copy below moves
    // raw bytes, padding included, so the row stride must match, and so must the metadata, which
    // those bytes do not carry.
    const bool reusable = m_spare.isDetached() && m_spare.size() == current.size()
        && m_spare.format() == current.format() && m_spare.bytesPerLine() == current.bytesPerLine()
        && m_spare.dotsPerMeterX() == current.dotsPerMeterX()
        && m_spare.dotsPerMeterY() == current.dotsPerMeterY()
        && m_spare.offset() == current.offset() && m_spare.colorSpace() == current.colorSpace()
        && m_spare.textKeys().isEmpty() && current.textKeys().isEmpty();
    if (reusable)
        std::memcpy(m_spare.bits(), current.constBits(), size_t(current.sizeInBytes()));
    else
        m_spare = current.copy();
}

QImage TileBackup::restored(const QImage &current) const
{
    if (!m_active || current.size() != m_size || current.format() != m_format
        || current.depth() % 8 != 0)
        return QImage();
    // Patched while the spare is the only holder, so writing into it copies nothing.
    fillSpare(current);
    QImage &result = m_spare;
    const qsizetype pixelBytes = result.depth() / 8;
    for (int row = 0; row < m_rows; ++row) {
        for (int column = 0; column < m_columns; ++column) {
            const QImage &tile = m_tiles[size_t(row) * size_t(m_columns) + size_t(column)];
            if (tile.isNull())
                continue;
            const QRect rect = tileRect(column, row);
            // Row by row, because a tile's rows are shorter than the layer's.
            for (int y = 0; y < rect.height(); ++y)
                std::memcpy(result.scanLine(rect.top() + y) + rect.left() * pixelBytes,
                    tile.constScanLine(y), size_t(rect.width() * pixelBytes));
        }
    }
    // The returned image shares the spare's buffer; while a caller holds it, the next fillSpare
    // allocates a new one.
    return result;
}
