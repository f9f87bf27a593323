#include "document/CanvasDocument.h"
#include "document/Compositing.h"
#include "document/LayerFormat.h"
#include "document/ParallelRows.h"
#include "document/SafeFileWrite.h"

#include <QFileInfo>
#include <QImageWriter>
#include <QSaveFile>

#include <cstring>

#include <algorithm>
#include <cmath>
#include <utility>

QStringList blendModeNames()
{
    return { QStringLiteral("Normal"), QStringLiteral("Multiply"), QStringLiteral("Screen"),
        QStringLiteral("Overlay") };
}

// Names are matched case-sensitively, and anything unknown, like "Normal" itself, falls through to
// SourceOver. A mode added to blendModeNames needs a branch here, or it draws as Normal.
QPainter::CompositionMode compositionModeForBlend(const QString &blendMode)
{
    if (blendMode == QLatin1String("Multiply"))
        return QPainter::CompositionMode_Multiply;
    if (blendMode == QLatin1String("Screen"))
        return QPainter::CompositionMode_Screen;
    if (blendMode == QLatin1String("Overlay"))
        return QPainter::CompositionMode_Overlay;
    return QPainter::CompositionMode_SourceOver;
}

namespace {

// Guards the painter against opacities written directly through layers(), which bypass the checks
// of setLayerOpacity: NaN counts as opaque, -0.2 as 0.
double clampedOpacity(double opacity)
{
    return std::isnan(opacity) ? 1.0 : std::clamp(opacity, 0.0, 1.0);
}

} // namespace

void CanvasDocument::invalidateCompositeCache() const
{
    m_composite.invalidate();
    m_compositeNoBackground.invalidate();
}

// Widened to an 8-pixel grid: the painter draws a single-pixel source as a colour fill, which
// rounds differently from the image blend the full pass uses.
QRect CanvasDocument::compositeArea(const QRect &rect) const
{
    const QRect canvas(QPoint(0, 0), m_state.size);
    // Clipping first leaves no negative coordinates, so the integer divisions below round down as
    // the grid needs.
    const QRect clipped = rect & canvas;
    if (clipped.isEmpty())
        return QRect();
    constexpr int kGrid = 8;
    // Columns 10 to 20 become 8 to 23: 10 / 8 * 8 is 8, and (20 / 8 + 1) * 8 is 24, the first
    // column past the area. The final clip stops the widened area at the canvas edge.
    const int left = clipped.left() / kGrid * kGrid;
    const int top = clipped.top() / kGrid * kGrid;
    const int right = (clipped.right() / kGrid + 1) * kGrid;
    const int bottom = (clipped.bottom() / kGrid + 1) * kGrid;
    return QRect(QPoint(left, top), QPoint(right - 1, bottom - 1)) & canvas;
}

void CanvasDocument::layerPixelsReplaced(
    const QString &layerId, qint64 from, qint64 to, const QRect &rect) const
{
    const QRect area = compositeArea(rect);
    if (area.isEmpty())
        return;
    m_composite.layerPixelsReplaced(layerId, from, to, area);
    m_compositeNoBackground.layerPixelsReplaced(layerId, from, to, area);
}

// An edit of the active layer that is about to stay inside `rect`: the composites redo only
// that area.
void CanvasDocument::invalidateCompositeRect(const QRect &rect) const
{
    const Layer *layer = activeLayer();
    const QRect area = compositeArea(rect);
    if (!layer || area.isEmpty())
        return;
    // Passes the cache key from before the edit, so this has to run while the layer is still
    // unpainted.
    m_composite.layerPixelsChanging(layer->id, layer->image.cacheKey(), area);
    m_compositeNoBackground.layerPixelsChanging(layer->id, layer->image.cacheKey(), area);
}

QRect CanvasDocument::takeCompositeDamage() const
{
    // Reads and resets in one step, so a second call without a composite update in between returns
    // an empty rectangle.
    return std::exchange(m_compositeDamage, QRect());
}

QRect CanvasDocument::takePreviewDamage() const
{
    return std::exchange(m_previewDamage, QRect());
}

// An update of no area finds, from the layer stack, what has gone stale since the last one.
qint64 CanvasDocument::compositeStalePixels() const
{
    if (!isValid())
        return 0;
    compositedImage(true, QRect());
    return m_composite.stalePixels();
}

// The layers that take part, bottom first; `below` counts those under the active layer.
std::vector<CompositeEntry> CanvasDocument::compositeStack(
    bool includeBackground, int *below, QHash<QString, qint64> *emptyLayers) const
{
    std::vector<CompositeEntry> stack;
    *below = 0;
    for (int i = 0; i < m_state.layers.size(); ++i) {
        const Layer &layer = m_state.layers.at(i);
        if (!layer.visible || layer.image.isNull())
            continue;
        // All three conditions count: a layer named "background" at index 1, or at the bottom of a
        // transparent document, is an ordinary layer and stays in both composites.
        const bool isBackgroundLayer = i == 0 && !m_state.transparentBackground
            && layer.name.compare(QLatin1String("Background"), Qt::CaseInsensitive) == 0;
        if (isBackgroundLayer && !includeBackground)
            continue;
        // Blending transparent pixels changes nothing in any of the four modes.
        if (LayerFormat::knownTransparent(layer.image)) {
            // Reported with its cache key rather than just left out, which lets the compositor
            // tell a layer known to be empty from a hidden one.
            emptyLayers->insert(layer.id, layer.image.cacheKey());
            continue;
        }
        stack.push_back({ layer.id, layer.image, clampedOpacity(layer.opacity),
            compositionModeForBlend(layer.blendMode) });
        // Counts entries, not layer indices. With layer 3 active and layer 1 hidden, layers 0 and
        // 2 are on the stack, so `below` ends at 2.
        if (i < m_state.activeLayerIndex)
            *below = int(stack.size());
    }
    return stack;
}

QImage CanvasDocument::compositedImage(bool includeBackground) const
{
    return compositedImage(includeBackground, QRect(QPoint(0, 0), m_state.size));
}

QImage CanvasDocument::compositedImage(bool includeBackground, const QRect &area) const
{
    if (!isValid())
        return QImage();
    int below = 0;
    QHash<QString, qint64> emptyLayers;
    const std::vector<CompositeEntry> stack
        = compositeStack(includeBackground, &below, &emptyLayers);
    LayerCompositor &compositor = includeBackground ? m_composite : m_compositeNoBackground;
    const QRect done = compositor.update(m_state.size, stack, below, emptyLayers, area);
    if (!includeBackground) {
        // Only an export asks for the picture without its background, once; kept, it would
        // hold a second canvas-sized image (and its lower layers' one) until the next.
        const QImage composite = compositor.image();
        compositor.clear();
        return composite;
    }
    m_compositeDamage |= done;
    m_previewDamage |= done;
    return compositor.image();
}

qint64 CanvasDocument::compositeBytes() const
{
    return m_composite.bytes() + m_compositeNoBackground.bytes();
}

bool CanvasDocument::compositeComplete(bool includeBackground) const
{
    const LayerCompositor &compositor = includeBackground ? m_composite : m_compositeNoBackground;
    return isValid() && compositor.isComplete();
}

namespace {

// Rows per band of the merge: enough that a band's painter set-up is small beside its blend.
constexpr int kMergeBandRows = 64;

// The smallest rectangle within rows [top, bottom) of `image` that holds every pixel that is
// not fully transparent; empty when there is none.
QRect paintedArea(const QImage &image, int top, int bottom)
{
    if (image.depth() != 32)
        return QRect(0, top, image.width(), bottom - top);
    QRect area;
    for (int y = top; y < bottom; ++y) {
        const auto *line = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        if (LayerFormat::allZero(image.constScanLine(y), size_t(image.width()) * sizeof(QRgb)))
            continue;
        int left = 0;
        while (line[left] == 0)
            ++left;
        int right = image.width() - 1;
        while (line[right] == 0)
            --right;
        area |= QRect(left, y, right - left + 1, 1);
    }
    return area;
}

// `lower` with `upper` blended over it as the compositor blends a layer, into a new image;
// null when it cannot be allocated. The blend of each pixel depends on that pixel alone, so
// row bands blended side by side give the pixels one pass over the whole image gives.
QImage mergedPixels(
    const QImage &lower, const QImage &upper, double opacity, QPainter::CompositionMode mode)
{
    // Lazily zeroed, and only what is not transparent is written: the merge of two sparse
    // layers stays sparse.
    QImage merged = LayerFormat::allocateTransparent(lower.width(), lower.height());
    const QImage source = lower.convertToFormat(LayerFormat::kFormat);
    if (merged.isNull() || source.isNull())
        return QImage();
    merged.setDotsPerMeterX(lower.dotsPerMeterX());
    merged.setDotsPerMeterY(lower.dotsPerMeterY());
    uchar *bits = merged.bits();
    const qsizetype stride = merged.bytesPerLine();
    const int width = merged.width();
    forEachRowBand(merged.height(), kMergeBandRows, [&](int first, int end) {
        LayerFormat::copyRowsSparse(source, bits, stride, first, end);
        if (first >= upper.height())
            return;
        // Every blend leaves the pixels under a fully transparent one as they are.
        const QRect area = paintedArea(upper, first, std::min(end, upper.height()));
        if (area.isEmpty())
            return;
        QImage band(bits + first * stride, width, end - first, stride, LayerFormat::kFormat);
        QPainter painter(&band);
        painter.setCompositionMode(mode);
        painter.setOpacity(opacity);
        painter.drawImage(area.topLeft() - QPoint(0, first), upper, area);
    });
    return merged;
}

} // namespace

bool CanvasDocument::mergeLayerDown(int index)
{
    if (index <= 0 || !validLayerIndex(index))
        return false;
    Layer &lower = m_state.layers[index - 1];
    const Layer &upper = m_state.layers.at(index);
    if (upper.visible && upper.opacity > 0.0 && !upper.image.isNull()) {
        if (lower.image.isNull())
            return false;
        // The lower pixels are shared with the history; painting them would copy them silently
        // and, without memory for the copy, lose the layer. The merge writes a new image.
        const QImage merged = mergedPixels(lower.image, upper.image, clampedOpacity(upper.opacity),
            compositionModeForBlend(upper.blendMode));
        if (merged.isNull())
            return false;
        lower.image = merged;
    }
    m_state.layers.removeAt(index);
    m_state.activeLayerIndex = index - 1;
    markChanged();
    return true;
}

// Written through a temporary file that replaces the target only once the image is
// complete, so a failed write never leaves a broken file or destroys the previous one.
bool CanvasDocument::exportCompositedImage(
    const QString &filePath, const QColor &flattenColor) const
{
    const QImage composite = compositedImage(true);
    if (composite.isNull())
        return false;

    const QString suffix = QFileInfo(filePath).suffix().toLower();
    const bool jpeg = suffix == QLatin1String("jpg") || suffix == QLatin1String("jpeg");
    // An unsupported suffix is turned down before the target is opened.
    if (!jpeg && !QImageWriter::supportedImageFormats().contains(suffix.toLatin1()))
        return false;

    QSaveFile file(filePath);
    if (!SafeFileWrite::open(file, nullptr))
        return false;

    bool written = false;
    if (jpeg) {
        // JPEG has no alpha channel, so the composite is painted over flattenColor; other formats
        // get it with its transparency.
        QImage flat(composite.size(), QImage::Format_RGB32);
        flat.fill(flattenColor);
        QPainter painter(&flat);
        painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
        painter.drawImage(0, 0, composite);
        painter.end();
        written = SafeFileWrite::writeImage(file, flat, "JPG", 92);
    } else {
        written = SafeFileWrite::writeImage(file, composite, suffix.toLatin1());
    }
    if (!written) {
        // Discards the temporary file, which leaves a file already at the target untouched.
        file.cancelWriting();
        return false;
    }
    // The target is replaced only here, so the result of the commit decides whether the export
    // succeeded.
    return file.commit();
}
