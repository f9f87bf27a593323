#include "document/CanvasDocument.h"
#include "document/Compositing.h"
#include "document/SafeFileWrite.h"

#include <QFileInfo>
#include <QImageWriter>
#include <QSaveFile>

#include <algorithm>
#include <cmath>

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
}

QImage CanvasDocument::compositedImage(bool includeBackground) const
{
    if (!isValid())
        return QImage();
    QImage &cache = includeBackground ? m_compositeCache : m_compositeCacheNoBackground;
    bool &cacheValid = includeBackground ? m_compositeCacheValid : m_compositeCacheNoBackgroundValid;
    if (cacheValid)
        return cache;

    QImage composite(m_state.size, QImage::Format_ARGB32_Premultiplied);
    composite.fill(Qt::transparent);
    QPainter painter(&composite);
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
        painter.drawImage(0, 0, layer.image);
    }
    painter.setOpacity(1.0);
    painter.end();

    cache = composite;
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
