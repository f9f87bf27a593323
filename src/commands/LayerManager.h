#pragma once

#include <QObject>
#include <QString>

class CanvasDocument;
class CommandManager;
struct DocumentState;
struct Layer;

// The undoable front of the layer operations: each slot edits the document's active layer,
// records one named snapshot command and announces that the layers changed.
class LayerManager final : public QObject
{
    Q_OBJECT

public:
    explicit LayerManager(CanvasDocument *document, QObject *parent = nullptr);

    // Without a command manager operations still change the document but record nothing.
    void setCommandManager(CommandManager *commandManager);

    CanvasDocument *document() const;
    int activeLayerIndex() const;
    const Layer *activeLayer() const;

    void executeSnapshot(
        const QString &name, const DocumentState &before, const DocumentState &after);

public slots:
    void setActiveLayer(int index);
    void addLayer();
    void deleteActiveLayer();
    void duplicateActiveLayer();
    void moveActiveLayerUp();
    void moveActiveLayerDown();
    void mergeActiveLayerDown();
    void renameActiveLayer(const QString &name);
    void setActiveLayerVisible(bool visible);
    void setActiveLayerLocked(bool locked);
    void setActiveLayerAlphaLock(bool alphaLock);
    void setActiveLayerOpacity(double opacity);
    void setActiveLayerBlendMode(const QString &blendMode);
    // The path comes from the caller's file dialog; opening that file is the whole point.
    void importImageAsLayer(const QString &filePath);
    void notifyDocumentReset();

signals:
    void layersChanged();
    void activeLayerChanged(int index);
    void statusMessage(const QString &message);

private:
    // Runs one document operation on the active layer and records it when it changed anything.
    template<typename Operation>
    bool applyToActive(const QString &commandName, bool needsValidDocument, Operation operation);

    CanvasDocument *m_document = nullptr;
    CommandManager *m_commandManager = nullptr;
};
