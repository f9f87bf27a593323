#include "session/PaintSurface.h"

#include "canvas/CanvasGeometry.h"
#include "document/LayerFormat.h"

#include <QSemaphore>
#include <QThreadPool>

#include <utility>

namespace {

// Run on the GUI thread, the raster engine hands each large fill to the global thread pool
// and waits, which costs several times a small dab; run inside a pool task it paints in
// place. The GUI thread waits here, so dabs keep their order and their exact results. When
// the pool has no free thread the painting simply stays on this thread.
template<typename Paint> void paintInThreadPool(Paint &&paint)
{
    QSemaphore done;
    const bool started = QThreadPool::globalInstance()->tryStart([&paint, &done] {
        paint();
        done.release();
    });
    if (started)
        done.acquire();
    else
        paint();
}

} // namespace

// The snapshot shares the layer list with the document; image pointers taken before it point
// into the shared list, so a step fetches the image again to paint on a copy.
void PaintSurface::begin()
{
    clear();
    m_pressState = m_document.snapshot();
    m_active = true;
    // Sharing the active layer with the snapshot would make the first dab copy the whole
    // layer; its tiles are kept as they are first touched instead. An alpha-locked layer is
    // copied whole by its own step anyway, so it keeps the plain snapshot.
    const int index = m_document.activeLayerIndex();
    const Layer *layer = m_document.activeLayer();
    if (layer && !layer->alphaLock
        && layer->image.format() == QImage::Format_ARGB32_Premultiplied) {
        m_backup.begin(layer->image);
        m_backupLayerId = layer->id;
        m_pressTransparent = LayerFormat::knownTransparent(layer->image);
        m_pressState.layers[index].image = QImage();
    }
}

QSize PaintSurface::size() const
{
    return m_document.size();
}

// The composites are invalidated only inside the step's reach; the dabs then ask for the
// layer tile by tile as they go.
StrokeResult PaintSurface::paintStep(const QRect &reach, const std::function<StrokeResult()> &dabs)
{
    // Pixels shared with another layer (a duplicate) would be copied whole by the first dab,
    // transparent pages too; the copy made here leaves those untouched.
    if (Layer *shared = m_document.activeLayer(); shared && !shared->image.isNull()
        && !shared->image.isDetached() && shared->image.format() == LayerFormat::kFormat) {
        const QImage own = LayerFormat::sparseCopy(shared->image);
        if (!own.isNull())
            shared->image = own;
    }
    const Layer *layer = m_document.activeLayer();
    const bool alphaLocked = layer && layer->alphaLock;
    QImage *image = m_document.activeImageForRect(reach);
    StrokeResult result;
    if (!image)
        return result;
    const QImage before = alphaLocked ? *image : QImage();
    // Kept here rather than dab by dab inside the pool task: the tile copies then come from
    // this thread's heap, where the last stroke's freed tiles are ready for reuse.
    if (m_backup.isActive())
        m_backup.preserve(*image, reach);
    m_stepImage = image;
    paintInThreadPool([&] { result = dabs(); });
    m_stepImage = nullptr;
    if (alphaLocked)
        restoreAlphaInRect(*image, before, result.dirtyRect);
    if (result.stamps > 0 && result.dirtyRect.isValid())
        m_document.markRectChanged(result.dirtyRect);
    return result;
}

QImage *PaintSurface::aboutToChange(const QRect &rect)
{
    if (m_stepImage && m_backup.isActive())
        m_backup.preserve(*m_stepImage, rect);
    return m_stepImage;
}

// The press snapshot left out the painted layer's pixels; they are the layer now with the
// tiles kept on first touch put back.
DocumentState PaintSurface::takePressState()
{
    DocumentState state = std::move(m_pressState);
    if (m_backup.isActive()) {
        for (Layer &layer : state.layers) {
            if (layer.id != m_backupLayerId || !layer.image.isNull())
                continue;
            for (const Layer &current : m_document.layers()) {
                if (current.id == m_backupLayerId)
                    layer.image = m_backup.restored(current.image);
            }
        }
    }
    return state;
}

std::unique_ptr<DocumentSnapshotCommand> PaintSurface::takeCommand(const QString &name)
{
    std::unique_ptr<DocumentSnapshotCommand> command;
    const QList<Layer> &layers = m_document.layers();
    const int index = m_document.activeLayerIndex();
    if (m_backup.isActive() && index >= 0 && index < layers.size()
        && index < m_pressState.layers.size() && layers.at(index).id == m_backupLayerId
        && m_pressState.layers.at(index).id == m_backupLayerId) {
        const QImage &image = layers.at(index).image;
        if (image.size() == m_document.size() && image.format() == LayerFormat::kFormat)
            command = DocumentSnapshotCommand::fromChangedTiles(name, &m_document, m_pressState,
                index, m_backup.changedTiles(image), m_pressTransparent);
    }
    if (!command && m_active) {
        command = std::make_unique<DocumentSnapshotCommand>(
            name, &m_document, takePressState(), m_document.snapshot());
        command->setAlreadyApplied();
    }
    return command;
}

void PaintSurface::clear()
{
    // Dropping the snapshot lets an abandoned stroke's images go.
    m_pressState = DocumentState();
    m_backup.clear();
    m_backupLayerId.clear();
    m_pressTransparent = false;
    m_active = false;
}
