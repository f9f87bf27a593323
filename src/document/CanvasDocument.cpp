/*
 * Holds a document's state, a stack of layers with the bottom one first, and carries out the edits
 * on it. Each edit checks its index, changes the state, and then tells the two composites what
 * they cannot find out for themselves. They recognise pixels by layer id and image cache key, so
 * an edit confined to a rectangle has to declare the key before and after it. Snapshots and
 * restores pass whole states in and out while sharing the layer images.
 */
#include "document/CanvasDocument.h"

#include "document/LayerFormat.h"

#include <QPainter>
#include <QUuid>

#include <algorithm>
#include <cmath>
#include <utility>

namespace {

constexpr double kOpacityTolerance = 0.000001;

QString layerNumberName(int number)
{
    return QStringLiteral("Layer %1").arg(number);
}

} // namespace

// A default-constructed Layer gets a fresh id, but a copied one keeps its id. Restores rely on
// that to match layers between states.
QString Layer::newLayerId()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

QImage Layer::thumbnail(int size) const
{
    if (image.isNull())
        return QImage();
    // The result fits inside a size by size square: 1920 x 1080 at size 64 becomes 64 x 36.
    return image.scaled(size, size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
}

Layer CanvasDocument::makeLayer(const QSize &size, const QString &name, const QColor &fill)
{
    Layer layer;
    layer.name = name;
    // Only the alpha decides: a colour with alpha 0 takes the transparent allocation, whatever its
    // other channels hold. If an allocation fails, the layer comes back with a null image, which
    // addLayer tests for.
    if (fill.alpha() == 0) {
        layer.image = LayerFormat::allocateTransparent(size.width(), size.height());
        return layer;
    }
    layer.image = LayerFormat::allocate(size.width(), size.height());
    if (!layer.image.isNull())
        layer.image.fill(fill);
    return layer;
}

void CanvasDocument::reset(const NewDocumentSettings &settings)
{
    invalidateCompositeCache();
    m_state = DocumentState();
    // A width or height below 1 is raised to 1, so that isValid can hold.
    m_state.size = QSize(std::max(1, settings.size.width()), std::max(1, settings.size.height()));
    m_state.dpi = settings.dpi;
    m_state.backgroundColor = settings.backgroundColor;
    m_state.transparentBackground = settings.transparentBackground;
    m_state.colorSpace = settings.colorSpace;
    m_state.bitDepth = settings.bitDepth;

    const int count = std::max(1, settings.defaultLayers);
    for (int i = 0; i < count; ++i) {
        // compositeStack knows the background by its place at the bottom and its name, so both
        // matter here. Two default layers become "Background" and "Layer 2", or "Layer 1" and
        // "Layer 2" in a transparent document.
        const bool background = i == 0 && !settings.transparentBackground;
        if (background)
            m_state.layers.append(
                makeLayer(m_state.size, QStringLiteral("Background"), settings.backgroundColor));
        else
            m_state.layers.append(makeLayer(m_state.size, layerNumberName(i + 1), Qt::transparent));
    }
    m_state.modified = false;
    // The topmost layer starts out active.
    m_state.activeLayerIndex = count - 1;
}

void CanvasDocument::reset(const QSize &size, const QColor &background)
{
    NewDocumentSettings settings;
    settings.size = size;
    settings.backgroundColor = background;
    settings.transparentBackground = background.alpha() == 0;
    reset(settings);
}

namespace {

// The layer list gets storage of its own, so a Layer or QImage pointer taken into one list
// can never write into the other; the images inside stay shared until one side paints.
QList<Layer> unsharedLayerList(const QList<Layer> &layers)
{
    // Built from iterators because a plain QList copy would share its storage until one side
    // detaches.
    return QList<Layer>(layers.cbegin(), layers.cend());
}

} // namespace

// Layer images are implicitly shared: a QImage copy shares pixels until either side writes,
// and every write path (QPainter, bits(), scanLine(), fill()) detaches first. So a snapshot
// costs nothing for layers that are not painted afterwards, yet later painting can never
// reach the stored pixels.
DocumentState CanvasDocument::snapshot() const
{
    DocumentState state = m_state;
    state.layers = unsharedLayerList(m_state.layers);
    return state;
}

// The composites need no invalidation: they compare the layers with the ones they last
// showed, pixels by cache key. Only what a declared change excused is withdrawn, since the
// restored pixels may come from anywhere.
void CanvasDocument::restore(const DocumentState &state)
{
    m_composite.closePendingChanges();
    m_compositeNoBackground.closePendingChanges();
    m_state = state;
    m_state.layers = unsharedLayerList(state.layers);
}

void CanvasDocument::restore(const DocumentState &state, const QList<LayerArea> &changedAreas)
{
    // The state goes in first, so that the keys read below belong to the restored pixels. Copying
    // the list keeps each image's key.
    restore(state);
    for (const LayerArea &change : changedAreas) {
        const auto layer = std::find_if(m_state.layers.cbegin(), m_state.layers.cend(),
            [&change](const Layer &candidate) { return candidate.id == change.layerId; });
        // An area whose layer is not in the restored state has nothing to declare and is skipped.
        if (layer != m_state.layers.cend())
            layerPixelsReplaced(
                change.layerId, change.previousPixels, layer->image.cacheKey(), change.rect);
    }
}

// Every field equal and every layer image the very same pixels (shared, not merely equal: a
// write since the copy changes the cache key), so restoring the state would change nothing.
bool CanvasDocument::holdsExactly(const DocumentState &state) const
{
    const DocumentState &own = m_state;
    if (own.size != state.size || own.dpi != state.dpi
        || own.backgroundColor != state.backgroundColor
        || own.transparentBackground != state.transparentBackground
        || own.colorSpace != state.colorSpace || own.bitDepth != state.bitDepth
        || own.activeLayerIndex != state.activeLayerIndex || own.filePath != state.filePath
        || own.modified != state.modified || own.layers.size() != state.layers.size())
        return false;
    // The sizes were compared above, so one index is valid in both lists. Order counts: the same
    // layers in another order do not match.
    for (qsizetype i = 0; i < own.layers.size(); ++i) {
        const Layer &a = own.layers.at(i);
        const Layer &b = state.layers.at(i);
        if (a.id != b.id || a.name != b.name || a.image.cacheKey() != b.image.cacheKey()
            || a.visible != b.visible || a.locked != b.locked || a.alphaLock != b.alphaLock
            || a.opacity != b.opacity || a.blendMode != b.blendMode)
            return false;
    }
    return true;
}

bool CanvasDocument::isValid() const
{
    return m_state.size.width() > 0 && m_state.size.height() > 0 && !m_state.layers.isEmpty();
}

bool CanvasDocument::validLayerIndex(int index) const
{
    return index >= 0 && index < m_state.layers.size();
}

const Layer *CanvasDocument::activeLayer() const
{
    // at() does not detach the list, unlike the operator[] in the overload below. Either pointer
    // is good only until the list is changed.
    return validLayerIndex(m_state.activeLayerIndex) ? &m_state.layers.at(m_state.activeLayerIndex)
                                                     : nullptr;
}

Layer *CanvasDocument::activeLayer()
{
    return validLayerIndex(m_state.activeLayerIndex) ? &m_state.layers[m_state.activeLayerIndex]
                                                     : nullptr;
}

const QImage *CanvasDocument::activeImage() const
{
    const Layer *layer = activeLayer();
    return layer ? &layer->image : nullptr;
}

// Drops both composites whole, even if the caller then writes nothing. Use the const overload for
// reading, and activeImageForRect for an edit with known bounds.
QImage *CanvasDocument::activeImage()
{
    invalidateCompositeCache();
    Layer *layer = activeLayer();
    return layer ? &layer->image : nullptr;
}

// First half of a confined edit: the layer's present cache key is recorded before the caller can
// write. After painting, markRectChanged with the same rect records the new key.
QImage *CanvasDocument::activeImageForRect(const QRect &rect)
{
    invalidateCompositeRect(rect);
    Layer *layer = activeLayer();
    return layer ? &layer->image : nullptr;
}

void CanvasDocument::markRectChanged(const QRect &rect)
{
    m_state.modified = true;
    // as_const picks the overload that does not detach the layer list.
    const Layer *layer = std::as_const(*this).activeLayer();
    // The declared area is widened to the 8-pixel grid and clipped to the canvas: columns 10 to 20
    // become 8 to 23 on a canvas at least 24 wide.
    const QRect area = compositeArea(rect);
    if (!layer || area.isEmpty())
        return;
    m_composite.layerPixelsChanged(layer->id, layer->image.cacheKey(), area);
    m_compositeNoBackground.layerPixelsChanged(layer->id, layer->image.cacheKey(), area);
}

void CanvasDocument::setModified(bool modified)
{
    // Setting the flag says nothing about where pixels changed, so the composites are dropped
    // whole; clearing it keeps them.
    if (modified)
        invalidateCompositeCache();
    m_state.modified = modified;
}

// An index out of range is ignored and the old one kept. Choosing a layer does not mark the
// document modified.
void CanvasDocument::setActiveLayerIndex(int index)
{
    if (validLayerIndex(index))
        m_state.activeLayerIndex = index;
}

// The composites find what a layer operation changed by themselves (see restore).
void CanvasDocument::markChanged()
{
    m_composite.closePendingChanges();
    m_compositeNoBackground.closePendingChanges();
    m_state.modified = true;
}

int CanvasDocument::addLayer(const QString &name)
{
    if (!isValid())
        return -1;
    // Numbers follow the layer count, so names can repeat; the id is what identifies a layer.
    const QString layerName = name.isEmpty() ? layerNumberName(m_state.layers.size() + 1) : name;
    Layer layer = makeLayer(m_state.size, layerName, Qt::transparent);
    // A layer without pixels could be neither painted nor saved.
    if (layer.image.isNull())
        return -1;
    m_state.layers.append(layer);
    m_state.activeLayerIndex = m_state.layers.size() - 1;
    markChanged();
    return m_state.activeLayerIndex;
}

bool CanvasDocument::deleteLayer(int index)
{
    // The last remaining layer cannot be deleted, since isValid needs one.
    if (!validLayerIndex(index) || m_state.layers.size() == 1)
        return false;
    const int active = m_state.activeLayerIndex;
    m_state.layers.removeAt(index);
    const int last = m_state.layers.size() - 1;
    int next = active;
    // Keeps the same layer active where it survives. With four layers and index 2 active, deleting
    // 0 makes it 1, deleting 3 leaves it at 2, and deleting 2 selects the layer that moved down
    // into its place. Deleting an active top layer selects the new top.
    if (index < active)
        next = active - 1;
    else if (index == active)
        next = std::min(active, last);
    m_state.activeLayerIndex = std::clamp(next, 0, last);
    markChanged();
    return true;
}

int CanvasDocument::duplicateLayer(int index)
{
    if (!validLayerIndex(index))
        return -1;
    Layer copy = m_state.layers.at(index);
    // The copy shares its pixels with the original, and with them the cache key, so only a new id
    // tells the two apart to code that matches layers by id.
    copy.id = Layer::newLayerId();
    copy.name += QStringLiteral(" Copy");
    m_state.layers.insert(index + 1, copy);
    m_state.activeLayerIndex = index + 1;
    markChanged();
    return index + 1;
}

bool CanvasDocument::moveLayer(int from, int to)
{
    if (!validLayerIndex(from) || !validLayerIndex(to) || from == to)
        return false;
    // `to` is the layer's final position: moving 0 to 2 turns A, B, C into B, C, A. The moved
    // layer becomes active whichever one was before.
    m_state.layers.move(from, to);
    m_state.activeLayerIndex = to;
    markChanged();
    return true;
}

// More than a label at the bottom of a document with a background: giving layer 0 a name other
// than "Background", in any case, makes compositeStack treat it as an ordinary layer.
bool CanvasDocument::renameLayer(int index, const QString &name)
{
    if (!validLayerIndex(index))
        return false;
    const QString trimmed = name.trimmed();
    if (trimmed.isEmpty() || trimmed == m_state.layers.at(index).name)
        return false;
    m_state.layers[index].name = trimmed;
    markChanged();
    return true;
}

bool CanvasDocument::setLayerVisible(int index, bool visible)
{
    if (!validLayerIndex(index) || m_state.layers.at(index).visible == visible)
        return false;
    m_state.layers[index].visible = visible;
    markChanged();
    return true;
}

bool CanvasDocument::setLayerOpacity(int index, double opacity)
{
    if (!validLayerIndex(index))
        return false;
    // A NaN from a broken control must not poison the layer: treat it as no change.
    if (std::isnan(opacity))
        return false;
    const double clamped = std::clamp(opacity, 0.0, 1.0);
    // The comparison is with the stored value, which small steps leave alone, so they add up until
    // they pass the tolerance. Infinities have already become 0 or 1.
    if (std::abs(clamped - m_state.layers.at(index).opacity) <= kOpacityTolerance)
        return false;
    m_state.layers[index].opacity = clamped;
    markChanged();
    return true;
}

bool CanvasDocument::setLayerBlendMode(int index, const QString &blendMode)
{
    if (!validLayerIndex(index) || m_state.layers.at(index).blendMode == blendMode)
        return false;
    // The name is stored unchecked; one that compositionModeForBlend does not know is drawn as
    // Normal.
    m_state.layers[index].blendMode = blendMode;
    markChanged();
    return true;
}

// Lock flags do not change pixels, so the composite caches stay valid.
bool CanvasDocument::setLayerLocked(int index, bool locked)
{
    if (!validLayerIndex(index) || m_state.layers.at(index).locked == locked)
        return false;
    m_state.layers[index].locked = locked;
    m_state.modified = true;
    return true;
}

bool CanvasDocument::setLayerAlphaLock(int index, bool alphaLock)
{
    if (!validLayerIndex(index) || m_state.layers.at(index).alphaLock == alphaLock)
        return false;
    m_state.layers[index].alphaLock = alphaLock;
    m_state.modified = true;
    return true;
}

bool CanvasDocument::clearLayer(int index, const QRect &rect)
{
    if (!validLayerIndex(index) || m_state.layers.at(index).image.isNull())
        return false;
    QImage &image = m_state.layers[index].image;
    // An invalid rect means the whole image. That covers the default argument and any rect of zero
    // width or height, while a valid rect that misses the image clears nothing.
    const QRect area = rect.isValid() ? rect.intersected(image.rect()) : image.rect();
    if (area.isEmpty())
        return false;
    // Read before either path writes, as it names the pixels the composites may have shown.
    const qint64 before = image.cacheKey();
    // Clearing it all gives the layer fresh storage, which holds no memory until painted.
    if (area == image.rect() && image.format() == LayerFormat::kFormat) {
        // If the new storage cannot be had, the painter below clears the existing image instead.
        // It also serves partial areas and images in another format.
        QImage fresh = LayerFormat::transparentLike(image);
        if (!fresh.isNull()) {
            image = fresh;
            markChanged();
            layerPixelsReplaced(m_state.layers.at(index).id, before, image.cacheKey(), area);
            return true;
        }
    }
    QPainter painter(&image);
    // Clear mode sets the pixels to transparent; painting a transparent colour in the default mode
    // would leave them as they were.
    painter.setCompositionMode(QPainter::CompositionMode_Clear);
    painter.fillRect(area, Qt::transparent);
    painter.end();
    // The painter has ended, so the key read below is that of the finished pixels. The area is
    // declared after markChanged, which closes pending changes, in the same order as in restore.
    markChanged();
    layerPixelsReplaced(m_state.layers.at(index).id, before, image.cacheKey(), area);
    return true;
}
