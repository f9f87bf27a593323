#include "document/LayerCompositor.h"

#include "document/BlendRows.h"
#include "document/ParallelRows.h"

#include <QThreadPool>

#include <algorithm>
#include <cstring>

namespace {

constexpr QImage::Format kFormat = QImage::Format_ARGB32_Premultiplied;
constexpr int kBytesPerPixel = 4;
// The painter draws a single-pixel source as a colour fill, which rounds differently from
// the image blend, so no tile is made narrower than this.
constexpr int kSmallestTile = 8;
// Up to this many stale pixels a pass composites on the calling thread.
constexpr qint64 kInlinePixels = 128 * 128;

// Tile starts along one side; a remainder too thin to stand alone joins the last tile.
std::vector<int> tileStarts(int length)
{
    std::vector<int> starts;
    for (int at = 0; at < length; at += LayerCompositor::kTileSize)
        starts.push_back(at);
    if (starts.size() > 1 && length - starts.back() < kSmallestTile)
        starts.pop_back();
    return starts;
}

// The painter runs these modes pixel by pixel through its generic code; the row blends give
// the same pixels several times faster.
bool blendsByRows(const CompositeEntry &entry)
{
    return BlendRows::handles(entry.mode) && entry.image.format() == kFormat;
}

void blendRows(uchar *to, qsizetype stride, const CompositeEntry &entry, const QRect &rect)
{
    const int constAlpha = BlendRows::constAlphaFor(entry.opacity);
    if (constAlpha <= 0)
        return;
    for (int row = rect.top(); row <= rect.bottom(); ++row) {
        auto *dest = reinterpret_cast<quint32 *>(to + row * stride) + rect.x();
        const auto *src
            = reinterpret_cast<const quint32 *>(entry.image.constScanLine(row)) + rect.x();
        BlendRows::blendRow(entry.mode, dest, src, rect.width(), constAlpha);
    }
}

void copyRows(uchar *to, const uchar *from, qsizetype stride, const QRect &rect)
{
    const qsizetype offset = rect.y() * stride + qsizetype(rect.x()) * kBytesPerPixel;
    const size_t bytes = size_t(rect.width()) * kBytesPerPixel;
    for (int row = 0; row < rect.height(); ++row)
        std::memcpy(to + offset + row * stride, from + offset + row * stride, bytes);
}

} // namespace

void LayerCompositor::clear()
{
    m_image = QImage();
    m_lower = QImage();
    m_tiles.clear();
    m_composited.clear();
    m_emptyLayers.clear();
    m_staleAreas.clear();
    m_steps.clear();
    m_pending.clear();
}

void LayerCompositor::invalidate()
{
    for (Tile &tile : m_tiles) {
        tile.stale = tile.rect;
        tile.prefix = -1;
    }
    m_staleAreas.clear();
    m_steps.clear();
    m_pending.clear();
}

void LayerCompositor::layerPixelsChanging(const QString &layerId, qint64 key, const QRect &rect)
{
    if (m_image.isNull() || rect.isEmpty())
        return;
    m_staleAreas.push_back({ layerId, rect });
    if (!m_pending.contains(layerId))
        m_pending.insert(layerId, key);
}

void LayerCompositor::layerPixelsChanged(const QString &layerId, qint64 key, const QRect &rect)
{
    if (m_image.isNull() || rect.isEmpty())
        return;
    m_staleAreas.push_back({ layerId, rect });
    // Without a begun change the earlier pixels are unknown: the key then matches no step.
    const auto pending = m_pending.constFind(layerId);
    if (pending == m_pending.constEnd())
        return;
    m_steps[layerId].push_back({ pending.value(), key });
    m_pending.remove(layerId);
}

void LayerCompositor::layerPixelsReplaced(
    const QString &layerId, qint64 from, qint64 to, const QRect &rect)
{
    if (m_image.isNull() || rect.isEmpty())
        return;
    m_staleAreas.push_back({ layerId, rect });
    m_steps[layerId].push_back({ from, to });
}

void LayerCompositor::closePendingChanges()
{
    m_pending.clear();
}

bool LayerCompositor::isComplete() const
{
    return !m_image.isNull()
        && std::none_of(m_tiles.cbegin(), m_tiles.cend(),
            [](const Tile &tile) { return !tile.stale.isEmpty(); });
}

qint64 LayerCompositor::stalePixels() const
{
    if (m_image.isNull())
        return 0;
    qint64 pixels = 0;
    for (const Tile &tile : m_tiles)
        pixels += qint64(tile.stale.width()) * tile.stale.height();
    return pixels;
}

std::vector<LayerCompositor::Key> LayerCompositor::keysOf(const std::vector<CompositeEntry> &stack)
{
    std::vector<Key> keys;
    keys.reserve(stack.size());
    for (const CompositeEntry &entry : stack)
        keys.push_back({ entry.layerId, entry.image.cacheKey(), entry.opacity, entry.mode });
    return keys;
}

// Whether declared changes lead from the pixels last composited to the present ones. Any
// write not declared in between gives a key no step starts from, since keys never repeat.
bool LayerCompositor::reaches(const QString &layerId, qint64 from, qint64 to) const
{
    const std::vector<Step> steps = m_steps.value(layerId);
    qint64 at = from;
    for (size_t taken = 0; taken <= steps.size() && at != to; ++taken) {
        const auto step = std::find_if(
            steps.cbegin(), steps.cend(), [at](const Step &s) { return s.first == at; });
        if (step != steps.cend()) {
            at = step->second;
            continue;
        }
        const auto pending = m_pending.constFind(layerId);
        if (pending == m_pending.constEnd() || pending.value() != at)
            return false;
        at = to; // a change begun and not ended has led to whatever is there now
    }
    return at == to;
}

// The layers whose pixels differ from the ones last composited only in declared areas.
QSet<QString> LayerCompositor::layersChangedOnlyInAreas(const std::vector<Key> &next) const
{
    QHash<QString, qint64> before = m_emptyLayers;
    for (const Key &key : m_composited)
        before.insert(key.layerId, key.pixels);
    QSet<QString> trusted;
    for (const Key &key : next) {
        const auto previous = before.constFind(key.layerId);
        if (previous != before.constEnd() && previous.value() != key.pixels
            && reaches(key.layerId, previous.value(), key.pixels))
            trusted.insert(key.layerId);
    }
    return trusted;
}

bool LayerCompositor::sameKey(const Key &a, const Key &b, const QSet<QString> &trusted)
{
    return a.layerId == b.layerId && a.opacity == b.opacity && a.mode == b.mode
        && (a.pixels == b.pixels || trusted.contains(a.layerId));
}

// A layer that was left out as transparent and has since been painted only in declared
// areas shows nowhere else, so its first appearance changes nothing outside them.
bool LayerCompositor::sameStack(const std::vector<Key> &next, const QSet<QString> &trusted) const
{
    size_t at = 0;
    for (const Key &key : next) {
        if (at < m_composited.size() && sameKey(m_composited[at], key, trusted)) {
            ++at;
            continue;
        }
        if (!trusted.contains(key.layerId) || !m_emptyLayers.contains(key.layerId))
            return false;
    }
    return at == m_composited.size();
}

int LayerCompositor::commonPrefix(
    const std::vector<Key> &previous, const std::vector<Key> &next, const QSet<QString> &trusted)
{
    const size_t limit = std::min(previous.size(), next.size());
    size_t at = 0;
    while (at < limit && sameKey(previous[at], next[at], trusted))
        ++at;
    return int(at);
}

void LayerCompositor::resize(const QSize &size)
{
    clear();
    m_image = QImage(size, kFormat);
    if (m_image.isNull()) {
        clear();
        return;
    }
    // Only a shortcut: without memory for it every tile is composited from the bottom.
    if (m_keepsLower)
        m_lower = QImage(size, kFormat);
    const std::vector<int> columns = tileStarts(size.width());
    const std::vector<int> rows = tileStarts(size.height());
    for (size_t row = 0; row < rows.size(); ++row) {
        const int bottom = row + 1 < rows.size() ? rows[row + 1] : size.height();
        for (size_t column = 0; column < columns.size(); ++column) {
            const int right = column + 1 < columns.size() ? columns[column + 1] : size.width();
            Tile tile;
            tile.rect = QRect(QPoint(columns[column], rows[row]), QPoint(right - 1, bottom - 1));
            tile.stale = tile.rect;
            m_tiles.push_back(tile);
        }
    }
}

// A kept lower composite that holds the changed layer is no longer of use in that tile.
void LayerCompositor::applyStaleAreas(const std::vector<Key> &next)
{
    for (const StaleArea &change : m_staleAreas) {
        const auto found = std::find_if(next.cbegin(), next.cend(),
            [&change](const Key &key) { return key.layerId == change.layerId; });
        const int index = found == next.cend() ? -1 : int(found - next.cbegin());
        for (Tile &tile : m_tiles) {
            const QRect part = tile.rect & change.rect;
            if (part.isEmpty())
                continue;
            tile.stale |= part;
            if (index < 0 || index < tile.prefix)
                tile.prefix = -1;
        }
    }
    m_staleAreas.clear();
}

QRect LayerCompositor::update(const QSize &size, const std::vector<CompositeEntry> &stack,
    int below, const QHash<QString, qint64> &emptyLayers, const QRect &area)
{
    if (size.isEmpty())
        return QRect();
    if (m_image.size() != size) {
        resize(size);
        if (m_image.isNull())
            return QRect();
    }
    const std::vector<Key> next = keysOf(stack);
    const QSet<QString> trusted = layersChangedOnlyInAreas(next);
    if (!sameStack(next, trusted)) {
        for (Tile &tile : m_tiles)
            tile.stale = tile.rect;
    }
    const int kept = commonPrefix(m_composited, next, trusted);
    for (Tile &tile : m_tiles) {
        if (tile.prefix > kept)
            tile.prefix = -1;
    }
    applyStaleAreas(next);
    m_steps.clear();
    m_pending.clear();
    m_composited = next;
    m_emptyLayers = emptyLayers;

    std::vector<Tile *> jobs;
    QRect done;
    for (Tile &tile : m_tiles) {
        if (!tile.stale.isEmpty() && tile.rect.intersects(area)) {
            jobs.push_back(&tile);
            done |= tile.stale;
        }
    }
    if (jobs.empty())
        return QRect();
    compositeTiles(jobs, stack, std::clamp(below, 0, int(stack.size())));
    return done;
}

// Run on the GUI thread, the raster engine hands each blend to the global thread pool and
// waits, which costs more than a tile's blend itself; run inside pool tasks it blends in place.
// The GUI thread waits for them, or does the work itself when no pool task gets going.
void LayerCompositor::compositeTiles(
    const std::vector<Tile *> &jobs, const std::vector<CompositeEntry> &stack, int below)
{
    m_imageBits = m_image.bits();
    m_lowerBits = m_lower.isNull() ? nullptr : m_lower.bits();
    // Each worker paints through a view of its own over the whole composite, so the painters
    // share no state and set up once for all their tiles; the tiles they write never overlap.
    // The painter is only begun for a tile that needs it: a dab's tiles over a kept lower
    // composite are blended by rows alone. A tile left unfinished by an exception stays stale.
    const ParallelWork::Worker work = [&](const ParallelWork::Take &take) {
        QImage view;
        std::optional<QPainter> painter;
        const std::function<QPainter &()> paint = [&]() -> QPainter & {
            if (!painter) {
                view = QImage(m_imageBits, m_image.width(), m_image.height(),
                    m_image.bytesPerLine(), kFormat);
                painter.emplace(&view);
            }
            return *painter;
        };
        for (int job = take(); job >= 0; job = take())
            compositeTile(paint, *jobs[size_t(job)], stack, below);
    };
    // A dab's few small parts blend in less time than waking a pool thread takes, and the
    // raster engine splits no blend that small: they are done right here.
    qint64 pixels = 0;
    for (const Tile *tile : jobs)
        pixels += qint64(tile->stale.width()) * tile->stale.height();
    const int workers = pixels <= kInlinePixels
        ? 0
        : int(std::min<size_t>(
            size_t(std::max(1, QThreadPool::globalInstance()->maxThreadCount())), jobs.size()));
    struct ClearBits
    {
        LayerCompositor *compositor;
        ~ClearBits()
        {
            compositor->m_imageBits = nullptr;
            compositor->m_lowerBits = nullptr;
        }
    } clearBits { this };
    ParallelWork::run(int(jobs.size()), workers, ParallelWork::Caller::Stands, work);
}

// Every blend works pixel by pixel, so a part composited here holds exactly what a pass over
// the whole image would put there, whether it starts from nothing or from the kept composite
// of the lower layers.
void LayerCompositor::compositeTile(const std::function<QPainter &()> &paint, Tile &tile,
    const std::vector<CompositeEntry> &stack, int below) const
{
    const QRect area = tile.stale;
    const bool whole = area == tile.rect;
    const qsizetype stride = m_image.bytesPerLine();
    int first = 0;
    if (m_lowerBits && tile.prefix >= 0 && tile.prefix <= below) {
        copyRows(m_imageBits, m_lowerBits, stride, area);
        first = tile.prefix;
    } else {
        QPainter &painter = paint();
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        painter.setOpacity(1.0);
        painter.fillRect(area, Qt::transparent);
    }
    const int count = int(stack.size());
    for (int i = first; i <= count; ++i) {
        // The raster engine writes straight into the pixels, so they can be kept mid-way.
        if (m_lowerBits && i == below && whole && tile.prefix != below) {
            copyRows(m_lowerBits, m_imageBits, stride, area);
            tile.prefix = below;
        }
        if (i == count)
            break;
        const CompositeEntry &entry = stack[size_t(i)];
        if (blendsByRows(entry)) {
            blendRows(m_imageBits, stride, entry, area);
            continue;
        }
        QPainter &painter = paint();
        painter.setCompositionMode(entry.mode);
        painter.setOpacity(entry.opacity);
        painter.drawImage(area.topLeft(), entry.image, area);
    }
    tile.stale = QRect();
}
