#pragma once

#include "document/LayerCompositor.h"

#include <QColor>
#include <QImage>
#include <QList>
#include <QRect>
#include <QSize>
#include <QString>

// One full-canvas raster layer. Copies share the image until one of them writes to it.
struct Layer
{
    QString id = newLayerId();
    QString name;
    QImage image;
    bool visible = true;
    bool locked = false;
    bool alphaLock = false;
    double opacity = 1.0;
    QString blendMode = QStringLiteral("Normal");

    QImage thumbnail(int size) const;

    static QString newLayerId();
};

// The complete persistent state of a document; copying it shares the layer images.
struct DocumentState
{
    QSize size;
    int dpi = 300;
    QColor backgroundColor = Qt::white;
    bool transparentBackground = false;
    QString colorSpace = QStringLiteral("sRGB");
    int bitDepth = 8;
    QList<Layer> layers;
    int activeLayerIndex = -1;
    QString filePath;
    bool modified = false;
};

struct NewDocumentSettings
{
    QSize size = QSize(1920, 1080);
    int dpi = 300;
    QColor backgroundColor = Qt::white;
    bool transparentBackground = false;
    QString colorSpace = QStringLiteral("sRGB");
    int bitDepth = 8;
    int defaultLayers = 2;
    QString templateName = QStringLiteral("Default");
};

// Where one layer's pixels changed, for restores whose changes are known in advance: the
// layer's pixels were `previousPixels` (a cache key) and differ from them only inside `rect`.
struct LayerArea
{
    QString layerId;
    QRect rect;
    qint64 previousPixels = 0;
};

class CanvasDocument
{
public:
    CanvasDocument() = default;

    // Whole-document operations
    static Layer makeLayer(const QSize &size, const QString &name, const QColor &fill);
    void reset(const NewDocumentSettings &settings);
    void reset(const QSize &size, const QColor &background);
    DocumentState snapshot() const;
    void restore(const DocumentState &state);
    // The same, from a state whose layer pixels differ from the present ones only in the
    // given areas (layers matched by id); the composites then redo only those.
    void restore(const DocumentState &state, const QList<LayerArea> &changedAreas);
    bool holdsExactly(const DocumentState &state) const;

    // Queries
    QSize size() const { return m_state.size; }
    bool isValid() const;
    bool isModified() const { return m_state.modified; }
    QString filePath() const { return m_state.filePath; }
    int activeLayerIndex() const { return m_state.activeLayerIndex; }
    const QList<Layer> &layers() const { return m_state.layers; }
    const Layer *activeLayer() const;
    const QImage *activeImage() const;
    bool validLayerIndex(int index) const;
    int dpi() const { return m_state.dpi; }
    QColor backgroundColor() const { return m_state.backgroundColor; }
    bool transparentBackground() const { return m_state.transparentBackground; }
    QString colorSpace() const { return m_state.colorSpace; }
    int bitDepth() const { return m_state.bitDepth; }

    // Mutable access; callers that edit through layers()/activeLayer() invalidate the caches
    QList<Layer> &layers() { return m_state.layers; }
    Layer *activeLayer();
    QImage *activeImage();
    // For an edit that stays inside `rect` of the active layer: the composites stay valid
    // outside it, so the next frame recomposites only that area.
    QImage *activeImageForRect(const QRect &rect);

    void setFilePath(const QString &path) { m_state.filePath = path; }
    void setModified(bool modified);
    void setActiveLayerIndex(int index);

    // Layer operations: each returns whether it changed anything (or the new index, -1 when
    // refused)
    int addLayer(const QString &name = QString());
    bool deleteLayer(int index);
    int duplicateLayer(int index);
    bool moveLayer(int from, int to);
    bool mergeLayerDown(int index);
    bool renameLayer(int index, const QString &name);
    bool setLayerVisible(int index, bool visible);
    bool setLayerOpacity(int index, double opacity);
    bool setLayerBlendMode(int index, const QString &blendMode);
    bool setLayerLocked(int index, bool locked);
    bool setLayerAlphaLock(int index, bool alphaLock);
    bool clearLayer(int index, const QRect &rect = QRect());

    // Compositing. The composite with the background is kept and redone only where the layers
    // changed; the one without it is made for the call and not kept.
    QImage compositedImage(bool includeBackground = true) const;
    // The composite brought up to date at least where it meets `area`; elsewhere it may
    // still show an earlier state, until compositeComplete() says otherwise.
    QImage compositedImage(bool includeBackground, const QRect &area) const;
    bool compositeComplete(bool includeBackground = true) const;
    bool exportCompositedImage(
        const QString &filePath, const QColor &flattenColor = Qt::white) const;
    void invalidateCompositeCache() const;
    void invalidateCompositeRect(const QRect &rect) const;
    // Marks the document modified by an edit confined to `rect`.
    void markRectChanged(const QRect &rect);
    // The area of the composite with background recomposited since the last call, the
    // whole canvas after a full recomposite; for the one view that mirrors the composite.
    QRect takeCompositeDamage() const;
    // The same for a small preview of the whole picture, kept apart from the view's.
    QRect takePreviewDamage() const;
    // Pixels of the composite with background that still show an earlier state.
    qint64 compositeStalePixels() const;
    // The bytes of composited pixels the document keeps between calls.
    qint64 compositeBytes() const;

    // Images into documents
    bool loadImageAsDocument(const QString &filePath, QString *error = nullptr);
    bool addImageLayer(
        const QImage &image, const QString &name, QString *error = nullptr, bool center = true);
    bool importImageAsLayer(const QString &filePath, QString *error = nullptr);

    // Reads an image file with a decode limit large enough for big canvases but bounded,
    // so a hostile header cannot demand gigabytes. A path that is not a regular file is
    // refused, with the reason in error, before anything opens it.
    static QImage readImageFile(const QString &filePath, QString *error = nullptr);

private:
    void markChanged();
    QRect compositeArea(const QRect &rect) const;
    std::vector<CompositeEntry> compositeStack(
        bool includeBackground, int *below, QHash<QString, qint64> *emptyLayers) const;
    // Declares a change of a layer's pixels from `from` to `to` inside `rect` only.
    void layerPixelsReplaced(
        const QString &layerId, qint64 from, qint64 to, const QRect &rect) const;

    DocumentState m_state;
    mutable LayerCompositor m_composite;
    mutable LayerCompositor m_compositeNoBackground { false }; // made per call, see compositedImage
    mutable QRect m_compositeDamage;
    mutable QRect m_previewDamage;
};
