/*
 * Keeps a small picture of a large composite and repaints just the parts that changed. reset fixes
 * the layout, fits tells whether it still holds, and update averages the canvas blocks that meet a
 * changed area. The stored source and box sizes are set only along with a usable image, so fits is
 * false after clear or a failed reset.
 */
#include "ui/NavigatorPreview.h"

#include <algorithm>

namespace {

// The first source column or row of preview position `at`; 64-bit so a huge page cannot wrap.
int blockStart(int at, int source, int preview)
{
    // For 1000 columns shown in 300, positions 1, 2 and 3 start at columns 3, 6 and 10, so blocks
    // differ in width by at most one.
    return int(qint64(at) * source / preview);
}

// Averages of premultiplied channels stay premultiplied.
QRgb meanOf(const QImage &composite, const QRect &block)
{
    quint64 sum[4] = { 0, 0, 0, 0 };
    for (int y = block.top(); y <= block.bottom(); ++y) {
        const auto *row = reinterpret_cast<const QRgb *>(composite.constScanLine(y));
        for (int x = block.left(); x <= block.right(); ++x) {
            const QRgb pixel = row[x];
            sum[0] += qAlpha(pixel);
            sum[1] += qRed(pixel);
            sum[2] += qGreen(pixel);
            sum[3] += qBlue(pixel);
        }
    }
    const quint64 count = quint64(block.width()) * quint64(block.height());
    // Adding half the count rounds to nearest: a total of 7 over 2 pixels gives 4, not 3.
    const auto mean = [count](quint64 total) { return int((total + count / 2) / count); };
    return qRgba(mean(sum[1]), mean(sum[2]), mean(sum[3]), mean(sum[0]));
}

} // namespace

void NavigatorPreview::clear()
{
    m_source = QSize();
    m_box = QSize();
    m_image = QImage();
}

bool NavigatorPreview::fits(const QSize &source, const QSize &box) const
{
    return !m_image.isNull() && source == m_source && box == m_box;
}

void NavigatorPreview::reset(const QSize &source, const QSize &box)
{
    clear();
    if (source.isEmpty() || box.isEmpty())
        return;
    QSize size = source.scaled(box, Qt::KeepAspectRatio);
    // A very long page can scale to nothing on one side: 10000 by 10 in a 100 by 100 box gives a
    // height of 0, raised here to 1.
    size = size.expandedTo(QSize(1, 1));
    m_image = QImage(size, QImage::Format_ARGB32_Premultiplied);
    if (m_image.isNull())
        return;
    m_image.fill(Qt::transparent);
    m_source = source;
    m_box = box;
}

// A block is never empty: a preview larger than the page repeats the nearest pixel.
QRect NavigatorPreview::blockOf(int x, int y) const
{
    const int left = blockStart(x, m_source.width(), m_image.width());
    const int top = blockStart(y, m_source.height(), m_image.height());
    // When shrinking, a block ends where the next begins, leaving no gap or overlap. When
    // enlarging, 2 columns over 5 positions put both ends of position 0 at column 0, and the
    // minimum widens the block to one column.
    const int right = std::max(left + 1, blockStart(x + 1, m_source.width(), m_image.width()));
    const int bottom = std::max(top + 1, blockStart(y + 1, m_source.height(), m_image.height()));
    // QRect's corner points are inclusive, hence the minus one.
    return QRect(QPoint(left, top), QPoint(right - 1, bottom - 1));
}

void NavigatorPreview::update(const QImage &composite, const QRect &area)
{
    const QRect changed = area & QRect(QPoint(0, 0), m_source);
    // The rows are read as 32-bit pixels laid out for m_source, so a composite of another size or
    // format is ignored and the picture stays as it was.
    if (m_image.isNull() || changed.isEmpty() || composite.size() != m_source
        || composite.format() != QImage::Format_ARGB32_Premultiplied)
        return;
    const int width = m_image.width();
    const int height = m_image.height();
    // Every preview pixel a changed canvas pixel reaches, one of margin either side; each
    // block is then checked exactly.
    const int firstX = std::max(0, blockStart(changed.left(), width, m_source.width()) - 1);
    // Here blockStart runs backwards, from canvas to preview. On a page 1000 wide shown in 300,
    // changed columns 500 to 509 give positions 149 to 154, margin included.
    const int lastX
        = std::min(width - 1, blockStart(changed.right() + 1, width, m_source.width()) + 1);
    const int firstY = std::max(0, blockStart(changed.top(), height, m_source.height()) - 1);
    const int lastY
        = std::min(height - 1, blockStart(changed.bottom() + 1, height, m_source.height()) + 1);
    for (int y = firstY; y <= lastY; ++y) {
        auto *row = reinterpret_cast<QRgb *>(m_image.scanLine(y));
        for (int x = firstX; x <= lastX; ++x) {
            const QRect block = blockOf(x, y);
            // In that example position 149 covers columns 496 to 499 and position 153 starts at
            // 510, so only 150 to 152 are averaged again.
            if (block.intersects(changed))
                row[x] = meanOf(composite, block);
        }
    }
}
