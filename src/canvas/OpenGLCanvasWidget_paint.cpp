#include "canvas/OpenGLCanvasWidget.h"

#include "canvas/CanvasGeometry.h"
#include "document/ParallelRows.h"
#include "tools/ToolManager.h"

#include <QPainter>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace {

constexpr int kCheckerSize = 16;
// Side of the pieces the composite is drawn in. A dab re-uploads the tiles it touched, a
// quarter of a megabyte each; a frame repainted whole after a view change draws every tile in
// view, 144 quads for a 3000x3000 canvas, which costs less than the smaller uploads save
// now that stroke steps repaint only their own area.
constexpr int kDisplayTileSize = 256;
// Below half size the tiles are drawn from the composite reduced by a power of two, the
// largest that still has a pixel for every screen pixel: a zoomed-out frame uploads and
// samples a fraction of the pixels. 16 is the reduction at the smallest zoom.
constexpr int kMaxDisplayLevel = 4;
constexpr int kTilesMadeInline = 4;
// Tile images kept, in views' worth of tiles: enough to pan a view's width back and forth
// without copying, while a pan over a whole big page keeps no second copy of it.
constexpr int kDisplayTileViews = 4;
const QColor kWorkspaceColor(34, 36, 40);
const QColor kHintColor(230, 232, 236);
const QColor kSelectionColor(77, 156, 255);
const QColor kHandleOutline(23, 32, 44);
const QColor kHandleFill(245, 248, 252);
const QColor kCheckerDark(196, 198, 202);
const QColor kCheckerLight(218, 220, 224);

// Two by two squares, `first` at the top left and bottom right.
QImage makeCheckerTile(const QColor &first, const QColor &second)
{
    QImage tile(2 * kCheckerSize, 2 * kCheckerSize, QImage::Format_RGB32);
    tile.fill(first);
    QPainter painter(&tile);
    painter.fillRect(kCheckerSize, 0, kCheckerSize, kCheckerSize, second);
    painter.fillRect(0, kCheckerSize, kCheckerSize, kCheckerSize, second);
    return tile;
}

const QImage &checkerTile(bool startOdd)
{
    static const QImage evenFirst = makeCheckerTile(kCheckerLight, kCheckerDark);
    static const QImage oddFirst = makeCheckerTile(kCheckerDark, kCheckerLight);
    return startOdd ? oddFirst : evenFirst;
}

// Width 0 is one device pixel at every zoom, so overlays stay crisp when zoomed in.
QPen overlayPen(const QColor &color, Qt::PenStyle style)
{
    QPen pen(color, 0, style, Qt::SquareCap, Qt::BevelJoin);
    pen.setCosmetic(true);
    return pen;
}

// The rounded mean of four premultiplied pixels, two channels at a time.
inline quint32 mean4(quint32 a, quint32 b, quint32 c, quint32 d)
{
    const quint32 redBlue
        = (a & 0xff00ffu) + (b & 0xff00ffu) + (c & 0xff00ffu) + (d & 0xff00ffu) + 0x20002u;
    const quint32 alphaGreen = ((a >> 8) & 0xff00ffu) + ((b >> 8) & 0xff00ffu)
        + ((c >> 8) & 0xff00ffu) + ((d >> 8) & 0xff00ffu) + 0x20002u;
    return ((redBlue >> 2) & 0xff00ffu) | (((alphaGreen >> 2) & 0xff00ffu) << 8);
}

// One row of a half-size image from two rows of `width` pixels; an odd last pixel pairs with
// itself, as an odd last row does (the caller passes it twice).
void halveRow(const quint32 *top, const quint32 *bottom, int width, quint32 *out)
{
    const int pairs = width / 2;
    for (int x = 0; x < pairs; ++x)
        out[x] = mean4(top[2 * x], top[2 * x + 1], bottom[2 * x], bottom[2 * x + 1]);
    if (width % 2 != 0)
        out[pairs] = mean4(top[width - 1], top[width - 1], bottom[width - 1], bottom[width - 1]);
}

// Whether every pixel of the row is opaque: the pixels ANDed together and the alpha tested
// once, without a branch per pixel.
bool rowOpaque(const quint32 *row, int width)
{
    quint32 all = 0xffffffffu;
    for (int x = 0; x < width; ++x)
        all &= row[x];
    return qAlpha(all) == 255;
}

} // namespace

bool OpenGLCanvasWidget::FrameState::operator==(const FrameState &other) const
{
    return widgetSize == other.widgetSize && devicePixelRatio == other.devicePixelRatio
        && documentSize == other.documentSize && view == other.view
        && selectionRect == other.selectionRect && selectionOutline == other.selectionOutline
        && selectionAntiAlias == other.selectionAntiAlias
        && transformHandles == other.transformHandles && shapePreview == other.shapePreview
        && shapeColor == other.shapeColor && outline == other.outline;
}

OpenGLCanvasWidget::FrameState OpenGLCanvasWidget::currentFrameState() const
{
    FrameState state;
    state.widgetSize = size();
    state.devicePixelRatio = devicePixelRatioF();
    if (document().isValid())
        state.documentSize = document().size();
    state.view = canvasTransform();
    if (selection().isValid()) {
        state.selectionRect = selection().rect();
        state.selectionOutline = selection().polygon();
        state.selectionAntiAlias = selection().antiAlias();
        state.transformHandles
            = m_toolManager && m_toolManager->activeToolType() == ToolType::Transform;
    }
    const QRect shape = shapePreview();
    if (shape.isValid()) {
        state.shapePreview = shape;
        state.shapeColor = settings().foreground;
    }
    state.outline = outlineArea();
    return state;
}

// The part of the widget this frame must paint: all of it when anything but the composite's
// pixels changed, otherwise where the changed composite pixels show. A canvas pixel reaches
// its neighbours through smooth scaling, and the GL rounds the clip to device pixels, hence
// the margins.
QRect OpenGLCanvasWidget::frameRepaintRect(const FrameState &state, const QRect &damage) const
{
    const QRect whole = rect();
    // The outline follows the pointer: where it was and where it is now are all it repaints.
    FrameState withoutOutline = state;
    withoutOutline.outline = m_paintedFrame.outline;
    if (!m_framebufferCurrent || withoutOutline != m_paintedFrame || state.documentSize.isEmpty())
        return whole;
    QRect repaint;
    if (state.outline != m_paintedFrame.outline) {
        for (const QRectF &area : { state.outline, m_paintedFrame.outline }) {
            if (!area.isNull())
                repaint |= area.toAlignedRect().adjusted(-2, -2, 2, 2);
        }
    }
    if (!damage.isEmpty()) {
        // A reduced tile's pixel is never wider than a screen pixel, so the margins hold for it.
        const QRectF grown = QRectF(damage).adjusted(-1.0, -1.0, 1.0, 1.0);
        repaint |= state.view.mapRect(grown).toAlignedRect().adjusted(-2, -2, 2, 2);
    }
    return repaint & whole;
}

void OpenGLCanvasWidget::paintGL()
{
    QElapsedTimer frameTimer;
    frameTimer.start();
    const FrameState state = currentFrameState();
    QImage composite;
    QRect damage;
    if (document().isValid()) {
        layOutCompositeTiles(document().size(), displayLevel());
        composite = document().compositedImage(true, compositeAreaInView());
        damage = document().takeCompositeDamage();
        refreshCompositeTiles(damage);
        scheduleCompositeCompletion();
    }
    const QRect repaint = frameRepaintRect(state, damage);
    m_paintedFrame = state;
    m_framebufferCurrent = true;
    if (repaint.isEmpty()) {
        m_session.stats().recordFrame(frameTimer.nsecsElapsed() / 1000000.0);
        return;
    }

    QPainter painter(this);
    if (repaint != rect())
        painter.setClipRect(repaint);
    if (!document().isValid() || !canvasCovers(repaint))
        painter.fillRect(repaint, kWorkspaceColor);

    if (!document().isValid()) {
        painter.setPen(kHintColor);
        painter.drawText(
            rect(), Qt::AlignCenter, QStringLiteral("Create or open a document to start painting"));
    } else {
        painter.save();
        painter.setTransform(canvasTransform(), true);
        const QSize size = document().size();
        const std::vector<CompositeTile *> tiles = compositeTilesToDraw(composite, repaint);
        drawCheckerboardUnder(painter, tiles, size);
        painter.setRenderHint(QPainter::SmoothPixmapTransform, m_zoom < 3.0 && !mapsPixelToPixel());
        const double reduction = double(1 << m_compositeTilesLevel);
        for (const CompositeTile *tile : tiles) {
            const QPointF from = QPointF(tile->rect.topLeft() - tile->source.topLeft()) / reduction;
            painter.drawImage(QRectF(tile->rect), tile->image,
                QRectF(from, QSizeF(tile->rect.size()) / reduction));
        }

        painter.setPen(overlayPen(QColor(0, 0, 0, 160), Qt::SolidLine));
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(QRect(0, 0, size.width() - 1, size.height() - 1));
        drawSelectionOverlay(painter);
        drawShapePreview(painter);
        drawBrushOutline(painter);
        painter.restore();
    }
    painter.end();
    m_session.stats().recordFrame(frameTimer.nsecsElapsed() / 1000000.0);
}

// The composite goes to the screen as tiles; the painter's texture cache keeps each tile
// image's texture until the image is replaced, so a frame after a dab uploads only the tiles
// it touched. Each tile carries a one-pixel border of its neighbours so smooth scaling samples
// across tile edges exactly as across the whole image; at a reduction the border is one
// reduced pixel wide, and every tile's blocks of pixels lie on one grid over the page, so
// neighbouring tiles agree on the pixels they share.
void OpenGLCanvasWidget::layOutCompositeTiles(const QSize &size, int level)
{
    if (size == m_compositeTilesSize && level == m_compositeTilesLevel)
        return;
    const QRect whole(QPoint(0, 0), size);
    const int border = 1 << level;
    m_compositeTiles.clear();
    m_compositeTilesSize = size;
    m_compositeTilesLevel = level;
    for (int y = 0; y < whole.height(); y += kDisplayTileSize) {
        for (int x = 0; x < whole.width(); x += kDisplayTileSize) {
            CompositeTile tile;
            tile.rect = QRect(x, y, kDisplayTileSize, kDisplayTileSize) & whole;
            tile.source = tile.rect.adjusted(-border, -border, border, border) & whole;
            m_compositeTiles.push_back(tile);
        }
    }
}

// How many times the composite is halved for the screen at this zoom.
int OpenGLCanvasWidget::displayLevel() const
{
    const double scale = m_zoom * devicePixelRatioF();
    int level = 0;
    while (level < kMaxDisplayLevel && scale * double(2 << level) <= 1.0)
        ++level;
    return level;
}

// Only the part of the composite the screen shows is brought up to date before the frame
// (at 100 % zoom a tenth of a large page), with a margin for smooth scaling; the rest follows
// when idle or when it comes into view. A display tile copied while part of it lies stale out
// of view is marked again by the damage of that part's recomposite, before it can show.
QRect OpenGLCanvasWidget::compositeAreaInView() const
{
    const QRectF shown = canvasTransform().inverted().mapRect(QRectF(rect()));
    return shown.toAlignedRect().adjusted(-2, -2, 2, 2) & QRect(QPoint(0, 0), document().size());
}

// A changed tile is only marked here and copied when a frame draws it, so changes out of view
// cost nothing until they come into view.
void OpenGLCanvasWidget::refreshCompositeTiles(const QRect &damage)
{
    if (damage.isEmpty())
        return;
    for (CompositeTile &tile : m_compositeTiles) {
        if (tile.source.intersects(damage))
            tile.image = QImage();
    }
}

// One band of the page a turn of the event loop, so input between the bands is not kept
// waiting; the frame after is only needed where a band reaches into view.
void OpenGLCanvasWidget::scheduleCompositeCompletion()
{
    if (m_completionScheduled || !document().isValid() || document().compositeComplete(true))
        return;
    m_completionScheduled = true;
    QTimer::singleShot(0, this, &OpenGLCanvasWidget::completeCompositeStep);
}

void OpenGLCanvasWidget::completeCompositeStep()
{
    m_completionScheduled = false;
    if (!document().isValid() || document().compositeComplete(true))
        return;
    const QSize size = document().size();
    if (m_completionRow >= size.height())
        m_completionRow = 0;
    const QRect band(0, m_completionRow, size.width(), kDisplayTileSize);
    m_completionRow += kDisplayTileSize;
    document().compositedImage(true, band);
    scheduleCompositeCompletion();
    if (compositeAreaInView().intersects(band))
        update();
}

// Tiles that cannot reach the repainted part of the widget are left out: the GL would clip
// away all their pixels, but only after the painter had set each of them up.
std::vector<OpenGLCanvasWidget::CompositeTile *> OpenGLCanvasWidget::compositeTilesToDraw(
    const QImage &composite, const QRect &repaint)
{
    const QTransform view = canvasTransform();
    const QRect reach = repaint.adjusted(-1, -1, 1, 1);
    std::vector<CompositeTile *> tiles;
    std::vector<CompositeTile *> stale;
    for (CompositeTile &tile : m_compositeTiles) {
        if (!view.mapRect(QRectF(tile.rect)).toAlignedRect().intersects(reach))
            continue;
        if (tile.image.isNull())
            stale.push_back(&tile);
        tiles.push_back(&tile);
    }
    const int level = m_compositeTilesLevel;
    const auto make = [&](int first, int end) {
        for (int i = first; i < end; ++i) {
            CompositeTile &tile = *stale[size_t(i)];
            tile.image = level == 0 ? copyTile(composite, tile.source, &tile.opaque)
                                    : reducedTile(composite, tile.source, level, &tile.opaque);
            // Without an alpha channel the GL draws the tile without blending.
            if (tile.opaque)
                tile.image.reinterpretAsFormat(QImage::Format_RGB32);
        }
    };
    // A frame after a layer change makes every tile in view anew, across the pool; a dab's
    // few tiles are made here, in less time than waking a pool thread takes.
    const int count = int(stale.size());
    if (count <= kTilesMadeInline)
        make(0, count);
    else
        forEachRowBand(count, 1, make);
    if (count > 0)
        dropFarDisplayTiles();
    return tiles;
}

int OpenGLCanvasWidget::displayTilesHeld() const
{
    return int(std::count_if(m_compositeTiles.cbegin(), m_compositeTiles.cend(),
        [](const CompositeTile &tile) { return !tile.image.isNull(); }));
}

// The tiles a view of this size and zoom can meet wherever it lies, by its bounds on the page
// (so a turned view counts what it reaches), one more each way for a view between tile edges.
int OpenGLCanvasWidget::displayTileBudget() const
{
    const QRectF shown = canvasTransform().inverted().mapRect(QRectF(rect()));
    const auto across = [](double length) {
        return qint64(std::ceil(std::min(length, 1e6) / kDisplayTileSize)) + 1;
    };
    const qint64 inView = across(shown.width()) * across(shown.height());
    return int(std::min<qint64>(kDisplayTileViews * inView, std::numeric_limits<int>::max()));
}

// Past the budget the tiles farthest from the view give their images back, the farthest by
// their gap to the view's bounds; a tile the view meets has no gap and the budget holds more
// than those, so no tile this frame draws is dropped.
void OpenGLCanvasWidget::dropFarDisplayTiles()
{
    const std::size_t budget = std::size_t(displayTileBudget());
    std::vector<CompositeTile *> held;
    for (CompositeTile &tile : m_compositeTiles) {
        if (!tile.image.isNull())
            held.push_back(&tile);
    }
    if (held.size() <= budget)
        return;
    const QRectF shown = canvasTransform().inverted().mapRect(QRectF(rect()));
    const auto gap = [&shown](const CompositeTile *tile) {
        const QRectF area(tile->rect);
        const double dx
            = std::max({ 0.0, shown.left() - area.right(), area.left() - shown.right() });
        const double dy
            = std::max({ 0.0, shown.top() - area.bottom(), area.top() - shown.bottom() });
        return std::max(dx, dy);
    };
    const auto kept = held.begin() + std::ptrdiff_t(budget);
    std::nth_element(held.begin(), kept, held.end(),
        [&gap](const CompositeTile *a, const CompositeTile *b) { return gap(a) < gap(b); });
    for (auto it = kept; it != held.end(); ++it)
        (*it)->image = QImage();
}

// At 100 % on whole device pixels every canvas pixel lands on one screen pixel, where smooth
// sampling gives the texel itself at four times the rasteriser's work.
bool OpenGLCanvasWidget::mapsPixelToPixel() const
{
    const QTransform view = canvasTransform();
    return view.type() <= QTransform::TxTranslate && devicePixelRatioF() == 1.0
        && view.dx() == std::round(view.dx()) && view.dy() == std::round(view.dy());
}

// A part of the composite, and whether every pixel of it is opaque (so smooth scaling of it
// gives opaque pixels only and nothing under it shows), found in the same pass as the copy.
QImage OpenGLCanvasWidget::copyTile(const QImage &composite, const QRect &source, bool *opaque)
{
    *opaque = false;
    if (composite.format() != QImage::Format_ARGB32_Premultiplied)
        return composite.copy(source);
    QImage tile(source.size(), composite.format());
    if (tile.isNull())
        return tile;
    const size_t bytes = size_t(source.width()) * sizeof(quint32);
    // Rows are tested until one lets anything show through, which on a transparent page is
    // the first.
    bool opaqueSoFar = true;
    for (int y = 0; y < source.height(); ++y) {
        const auto *from
            = reinterpret_cast<const quint32 *>(composite.constScanLine(source.y() + y))
            + source.x();
        auto *to = reinterpret_cast<quint32 *>(tile.scanLine(y));
        std::memcpy(to, from, bytes);
        opaqueSoFar = opaqueSoFar && rowOpaque(to, source.width());
    }
    *opaque = opaqueSoFar;
    return tile;
}

// The part of the composite halved `level` times; premultiplied pixels average exactly, so
// the reduced tile shows the picture as the screen would if it had the pixels.
QImage OpenGLCanvasWidget::reducedTile(
    const QImage &composite, const QRect &source, int level, bool *opaque)
{
    *opaque = false;
    QImage from = composite;
    QRect area = source;
    if (from.format() != QImage::Format_ARGB32_Premultiplied) {
        from = composite.copy(source).convertToFormat(QImage::Format_ARGB32_Premultiplied);
        area = from.rect();
    }
    for (int step = 0; step < level && !from.isNull(); ++step) {
        const int width = (area.width() + 1) / 2;
        const int height = (area.height() + 1) / 2;
        QImage half(width, height, QImage::Format_ARGB32_Premultiplied);
        if (half.isNull())
            return QImage();
        for (int y = 0; y < height; ++y) {
            const int first = area.y() + 2 * y;
            const int second = std::min(first + 1, area.y() + area.height() - 1);
            const auto *top
                = reinterpret_cast<const quint32 *>(from.constScanLine(first)) + area.x();
            const auto *bottom
                = reinterpret_cast<const quint32 *>(from.constScanLine(second)) + area.x();
            halveRow(top, bottom, area.width(), reinterpret_cast<quint32 *>(half.scanLine(y)));
        }
        from = half;
        area = half.rect();
    }
    if (from.isNull())
        return QImage();
    bool opaqueSoFar = true;
    for (int y = 0; y < from.height() && opaqueSoFar; ++y)
        opaqueSoFar
            = rowOpaque(reinterpret_cast<const quint32 *>(from.constScanLine(y)), from.width());
    *opaque = opaqueSoFar;
    return from;
}

// With the GL a software rasteriser, every layer drawn over the whole view costs about as
// much as the picture itself: the workspace is drawn only where the canvas leaves it visible,
// the checkerboard only under tiles that let it show through.
bool OpenGLCanvasWidget::canvasCovers(const QRect &area) const
{
    const QTransform view = canvasTransform();
    if (view.type() > QTransform::TxScale)
        return false;
    return view.mapRect(QRectF(QPointF(0, 0), QSizeF(document().size()))).contains(QRectF(area));
}

void OpenGLCanvasWidget::drawCheckerboardUnder(
    QPainter &painter, const std::vector<CompositeTile *> &tiles, const QSize &size) const
{
    const bool anyOpaque = std::any_of(
        tiles.cbegin(), tiles.cend(), [](const CompositeTile *t) { return t->opaque; });
    if (!anyOpaque) {
        drawCheckerboard(painter, QRectF(0, 0, size.width(), size.height()));
        return;
    }
    // Tile corners lie on the squares' grid, so the pattern runs on across tiles unbroken.
    for (const CompositeTile *tile : tiles) {
        if (!tile->opaque)
            drawCheckerboard(painter, QRectF(tile->rect));
    }
}

void OpenGLCanvasWidget::drawCheckerboard(QPainter &painter, const QRectF &area) const
{
    painter.save();
    // Within a partial frame's clip; a full frame has none, so this is the canvas rectangle.
    painter.setClipRect(area, painter.hasClipping() ? Qt::IntersectClip : Qt::ReplaceClip);
    const int top = int(area.top());
    const int bottom = int(area.top() + area.height());
    const int left = int(area.left());
    const int right = int(area.left() + area.width());
    if (left >= 0 && top >= 0) {
        // One textured fill instead of a rectangle per square: a large canvas has tens of
        // thousands of squares. Squares start at (left, top) and their parity continues from
        // there, which for non-negative corners is what the square-by-square loop gives.
        const bool startOdd = ((left / kCheckerSize + top / kCheckerSize) % 2) != 0;
        QBrush tile(checkerTile(startOdd));
        tile.setTransform(QTransform::fromTranslate(left, top));
        painter.fillRect(QRect(left, top, right - left, bottom - top), tile);
    } else {
        for (int y = top; y < bottom; y += kCheckerSize) {
            for (int x = left; x < right; x += kCheckerSize) {
                const bool odd = ((x / kCheckerSize + y / kCheckerSize) % 2) != 0;
                painter.fillRect(
                    QRect(x, y, kCheckerSize, kCheckerSize), odd ? kCheckerDark : kCheckerLight);
            }
        }
    }
    painter.restore();
}

void OpenGLCanvasWidget::drawSelectionOverlay(QPainter &painter) const
{
    if (!selection().isValid())
        return;
    painter.setRenderHint(QPainter::Antialiasing, selection().antiAlias());
    painter.setPen(overlayPen(kSelectionColor, Qt::DashLine));
    QColor fill = kSelectionColor;
    fill.setAlpha(24);
    painter.setBrush(fill);
    const QPolygonF outline = selection().outline();
    if (outline.size() < 4)
        painter.drawRect(selection().rect());
    else
        painter.drawPolygon(outline, Qt::OddEvenFill);

    if (m_toolManager && m_toolManager->activeToolType() == ToolType::Transform
        && outline.size() >= 4)
        drawTransformHandles(painter, outline);
}

void OpenGLCanvasWidget::drawTransformHandles(QPainter &painter, const QPolygonF &outline) const
{
    // Handles keep a constant size on screen down to the smallest zoom.
    const double side = m_zoom < 0.05 ? 280.0 : std::max(14.0 / m_zoom, 7.0);
    painter.setPen(overlayPen(kHandleOutline, Qt::SolidLine));
    painter.setBrush(kHandleFill);
    for (const QPointF &handle : transformHandlesForPolygon(outline))
        painter.drawRect(QRectF(handle.x() - side / 2.0, handle.y() - side / 2.0, side, side));

    const QPointF p0 = outline.at(0);
    const QPointF p1 = outline.at(1);
    const QPointF middle = (p0 + p1) / 2.0;
    const QPointF d = p1 - p0;
    const double length = std::hypot(d.x(), d.y());
    QPointF normal(d.y(), -d.x());
    if (length > 1.0)
        normal /= length;
    const QPointF knob = middle + normal * side * 2.75;
    painter.drawLine(middle, knob);
    painter.setBrush(kSelectionColor);
    painter.drawEllipse(knob, 0.55 * side, 0.55 * side);
}

QRect OpenGLCanvasWidget::shapePreview() const
{
    return m_session.shapePreview();
}

void OpenGLCanvasWidget::drawShapePreview(QPainter &painter) const
{
    const QRect shape = shapePreview();
    if (!shape.isValid())
        return;
    painter.setPen(overlayPen(settings().foreground, Qt::DashLine));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(shape);
}
