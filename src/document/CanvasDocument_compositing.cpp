#include "document/CanvasDocument.h"
#include "document/Compositing.h"
#include "document/LayerFormat.h"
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
    return {QStringLiteral("Normal"), QStringLiteral("Multiply"), QStringLiteral("Screen"),
            QStringLiteral("Overlay")};
}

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

double clampedOpacity(double opacity)
{
    return std::isnan(opacity) ? 1.0 : std::clamp(opacity, 0.0, 1.0);
}

} // namespace

void CanvasDocument::invalidateCompositeCache() const
{
    m_compositeCacheValid = false;
    m_compositeCacheNoBackgroundValid = false;
    m_compositeDirty = QRect();
    m_compositeNoBackgroundDirty = QRect();
}

// A cache that is already invalid stays so; a valid one remembers the area to recomposite.
// The area is widened to an 8-pixel grid: the painter draws a single-pixel source as a
// colour fill, which rounds differently from the image blend the full pass uses.
void CanvasDocument::invalidateCompositeRect(const QRect &rect) const
{
    if (rect.isEmpty())
        return;
    const QRect canvas(QPoint(0, 0), m_state.size);
    const QRect clipped = rect & canvas;
    if (clipped.isEmpty())
        return;
    constexpr int kGrid = 8;
    const int left = clipped.left() / kGrid * kGrid;
    const int top = clipped.top() / kGrid * kGrid;
    const int right = (clipped.right() / kGrid + 1) * kGrid;
    const int bottom = (clipped.bottom() / kGrid + 1) * kGrid;
    const QRect area = QRect(QPoint(left, top), QPoint(right - 1, bottom - 1)) & canvas;
    if (m_compositeCacheValid)
        m_compositeDirty |= area;
    if (m_compositeCacheNoBackgroundValid)
        m_compositeNoBackgroundDirty |= area;
}

QRect CanvasDocument::takeCompositeDamage() const
{
    return std::exchange(m_compositeDamage, QRect());
}

// The full composite and a partial one run this same code, and every blend here works
// pixel by pixel, so a recomposited rectangle holds exactly what a full pass would put there.
void CanvasDocument::compositeInto(QImage &target, const QRect &rect, bool includeBackground) const
{
    QPainter painter(&target);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.fillRect(rect, Qt::transparent);
    for (int i = 0; i < m_state.layers.size(); ++i) {
        const Layer &layer = m_state.layers.at(i);
        if (!layer.visible || layer.image.isNull())
            continue;
        const bool isBackgroundLayer = i == 0 && !m_state.transparentBackground
            && layer.name.compare(QLatin1String("Background"), Qt::CaseInsensitive) == 0;
        if (isBackgroundLayer && !includeBackground)
            continue;
        painter.setCompositionMode(compositionModeForBlend(layer.blendMode));
        painter.setOpacity(clampedOpacity(layer.opacity));
        painter.drawImage(rect.topLeft(), layer.image, rect);
    }
    painter.setOpacity(1.0);
    painter.end();
}

QImage CanvasDocument::compositedImage(bool includeBackground) const
{
    if (!isValid())
        return QImage();
    QImage &cache = includeBackground ? m_compositeCache : m_compositeCacheNoBackground;
    bool &cacheValid = includeBackground ? m_compositeCacheValid : m_compositeCacheNoBackgroundValid;
    QRect &dirty = includeBackground ? m_compositeDirty : m_compositeNoBackgroundDirty;
    if (cacheValid && cache.size() == m_state.size) {
        if (!dirty.isEmpty()) {
            compositeInto(cache, dirty, includeBackground);
            if (includeBackground)
                m_compositeDamage |= dirty;
            dirty = QRect();
        }
        return cache;
    }

    const QRect whole(QPoint(0, 0), m_state.size);
    // Filled by compositeInto; reusing the old buffer when nothing else holds it spares a
    // fresh allocation of a canvas-sized image.
    if (cache.size() != m_state.size || cache.format() != QImage::Format_ARGB32_Premultiplied)
        cache = QImage(m_state.size, QImage::Format_ARGB32_Premultiplied);
    compositeInto(cache, whole, includeBackground);
    if (includeBackground)
        m_compositeDamage = whole;
    dirty = QRect();
    cacheValid = true;
    return cache;
}

bool CanvasDocument::mergeLayerDown(int index)
{
    if (index <= 0 || !validLayerIndex(index))
        return false;
    const Layer upper = m_state.layers.at(index);
    Layer &lower = m_state.layers[index - 1];
    if (upper.visible && upper.opacity > 0.0 && !upper.image.isNull()) {
        // The lower pixels are shared with the history; painting would copy them silently
        // and, without memory for the copy, lose the layer. The copy is taken here instead.
        QImage merged = LayerFormat::allocate(lower.image.width(), lower.image.height());
        if (merged.isNull() || lower.image.isNull())
            return false;
        merged.setDotsPerMeterX(lower.image.dotsPerMeterX());
        merged.setDotsPerMeterY(lower.image.dotsPerMeterY());
        const QImage source = lower.image.convertToFormat(LayerFormat::kFormat);
        if (source.isNull())
            return false;
        for (int y = 0; y < merged.height(); ++y)
            std::memcpy(merged.scanLine(y), source.constScanLine(y),
                size_t(merged.width()) * sizeof(QRgb));
        lower.image = merged;
        QPainter painter(&lower.image);
        painter.setCompositionMode(compositionModeForBlend(upper.blendMode));
        painter.setOpacity(clampedOpacity(upper.opacity));
        painter.drawImage(0, 0, upper.image);
    }
    m_state.layers.removeAt(index);
    m_state.activeLayerIndex = index - 1;
    markChanged();
    return true;
}

// Written through a temporary file that replaces the target only once the image is
// complete, so a failed write never leaves a broken file or destroys the previous one.
bool CanvasDocument::exportCompositedImage(const QString &filePath, const QColor &flattenColor) const
{
    const QImage composite = compositedImage(true);
    if (composite.isNull())
        return false;

    const QString suffix = QFileInfo(filePath).suffix().toLower();
    const bool jpeg = suffix == QLatin1String("jpg") || suffix == QLatin1String("jpeg");
    if (!jpeg && !QImageWriter::supportedImageFormats().contains(suffix.toLatin1()))
        return false;

    QSaveFile file(filePath);
    if (!SafeFileWrite::open(file, nullptr))
        return false;

    bool written = false;
    if (jpeg) {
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
        file.cancelWriting();
        return false;
    }
    return file.commit();
}
