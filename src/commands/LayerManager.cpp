/*
 * Funnels the layer edits through applyToActive, which snapshots the document, runs the operation
 * on the active index and, if it succeeded, hands both states to executeSnapshot. From there the
 * change goes to the command manager as one step, or straight into the document if there is no
 * manager, and the two change signals follow. Choosing another active layer skips this path and is
 * not recorded. Adding and duplicating ask for a memory verdict first, and several slots turn a
 * failed operation into a status message.
 */
#include "commands/LayerManager.h"

#include "commands/Command.h"
#include "commands/CommandManager.h"
#include "document/CanvasDocument.h"
#include "document/LayerFormat.h"
#include "document/MemoryRule.h"

#include <QFileInfo>

#include <memory>

LayerManager::LayerManager(CanvasDocument *document, QObject *parent)
    : QObject(parent)
    , m_document(document)
{
}

void LayerManager::setCommandManager(CommandManager *commandManager)
{
    m_commandManager = commandManager;
}

CanvasDocument *LayerManager::document() const
{
    return m_document;
}

int LayerManager::activeLayerIndex() const
{
    return m_document ? m_document->activeLayerIndex() : -1;
}

const Layer *LayerManager::activeLayer() const
{
    return m_document ? static_cast<const CanvasDocument *>(m_document)->activeLayer() : nullptr;
}

void LayerManager::executeSnapshot(
    const QString &name, const DocumentState &before, const DocumentState &after)
{
    // The manager applies the step itself, as its execute calls redo(), so restore is left for the
    // case without one. The signals go out either way, and also with no document, when the index
    // is -1.
    if (m_commandManager && m_document) {
        m_commandManager->execute(
            std::make_unique<DocumentSnapshotCommand>(name, m_document, before, after));
    } else if (m_document) {
        m_document->restore(after);
    }
    emit activeLayerChanged(activeLayerIndex());
    emit layersChanged();
}

template<typename Operation>
bool LayerManager::applyToActive(
    const QString &commandName, bool needsValidDocument, Operation operation)
{
    if (!m_document || (needsValidDocument && !m_document->isValid()))
        return false;
    // Has to come before the operation, which edits the document in place. When the operation
    // returns false, nothing is recorded and no layer signal is sent, so it must not leave a
    // partial change behind: no step would undo it.
    const DocumentState before = m_document->snapshot();
    if (!operation(*m_document, m_document->activeLayerIndex()))
        return false;
    executeSnapshot(commandName, before, m_document->snapshot());
    return true;
}

void LayerManager::setActiveLayer(int index)
{
    if (!m_document)
        return;
    m_document->setActiveLayerIndex(index);
    notifyDocumentReset();
}

void LayerManager::addLayer()
{
    if (!m_document || !m_document->isValid())
        return;
    // Counts the newcomer as an empty layer. Asking first lets the rule's own explanation be
    // shown; the general message below is left for addLayer itself failing.
    if (const QString refusal = MemoryRule::growthRefusal(*m_document, 0, 1); !refusal.isEmpty()) {
        emit statusMessage(refusal);
        return;
    }
    const bool added = applyToActive(QStringLiteral("Add Layer"), true,
        [](CanvasDocument &doc, int) { return doc.addLayer() >= 0; });
    if (!added)
        emit statusMessage(QStringLiteral("Not enough memory to add a layer."));
}

void LayerManager::deleteActiveLayer()
{
    if (!m_document || !m_document->isValid())
        return;
    // The document was checked above, so false here means deleteLayer itself refused, not that the
    // document was absent or invalid.
    const bool deleted = applyToActive(QStringLiteral("Delete Layer"), true,
        [](CanvasDocument &doc, int active) { return doc.deleteLayer(active); });
    if (!deleted)
        emit statusMessage(QStringLiteral("Cannot delete the last layer."));
}

void LayerManager::duplicateActiveLayer()
{
    if (!m_document || !m_document->isValid())
        return;
    // The copy shares its pixels until painted, but opens as what it holds. Whether the
    // source was ever written is asked of the system (a walk of its page table) only when the
    // copy counted as painted would not fit: counted as empty it needs no more.
    QString refusal = MemoryRule::growthRefusal(*m_document, 1, 0);
    if (!refusal.isEmpty()) {
        // If the source has been written, the refusal for a painted copy stands. For an unwritten
        // one the second verdict replaces it, and an empty verdict lets the copy go ahead.
        const Layer *source = activeLayer();
        if (!source || LayerFormat::neverWritten(source->image))
            refusal = MemoryRule::growthRefusal(*m_document, 0, 1);
    }
    if (!refusal.isEmpty()) {
        emit statusMessage(refusal);
        return;
    }
    applyToActive(QStringLiteral("Duplicate Layer"), true,
        [](CanvasDocument &doc, int active) { return doc.duplicateLayer(active) >= 0; });
}

void LayerManager::moveActiveLayerUp()
{
    // Up means a higher index: layer 2 goes to 3. No bounds are checked here, so whether a target
    // past the last layer is accepted is moveLayer's answer, as it is for -1 when the bottom layer
    // is moved down.
    applyToActive(QStringLiteral("Move Layer Up"), false,
        [](CanvasDocument &doc, int active) { return doc.moveLayer(active, active + 1); });
}

void LayerManager::moveActiveLayerDown()
{
    applyToActive(QStringLiteral("Move Layer Down"), false,
        [](CanvasDocument &doc, int active) { return doc.moveLayer(active, active - 1); });
}

void LayerManager::mergeActiveLayerDown()
{
    // Only a layer with one below it can merge; past that, a refusal is a lack of memory.
    if (!m_document || m_document->activeLayerIndex() <= 0)
        return;
    const bool merged = applyToActive(QStringLiteral("Merge Layer"), false,
        [](CanvasDocument &doc, int active) { return doc.mergeLayerDown(active); });
    if (!merged)
        emit statusMessage(QStringLiteral("Not enough memory to merge the layer."));
}

void LayerManager::renameActiveLayer(const QString &name)
{
    // Capturing `name` by reference works because applyToActive runs the lambda before it returns;
    // an operation kept for later would need a copy.
    applyToActive(QStringLiteral("Rename Layer"), false,
        [&name](CanvasDocument &doc, int active) { return doc.renameLayer(active, name); });
}

void LayerManager::setActiveLayerVisible(bool visible)
{
    applyToActive(
        QStringLiteral("Toggle Visibility"), false, [visible](CanvasDocument &doc, int active) {
            return doc.setLayerVisible(active, visible);
        });
}

void LayerManager::setActiveLayerLocked(bool locked)
{
    applyToActive(QStringLiteral("Toggle Lock"), false,
        [locked](CanvasDocument &doc, int active) { return doc.setLayerLocked(active, locked); });
}

void LayerManager::setActiveLayerAlphaLock(bool alphaLock)
{
    applyToActive(
        QStringLiteral("Toggle Alpha Lock"), false, [alphaLock](CanvasDocument &doc, int active) {
            return doc.setLayerAlphaLock(active, alphaLock);
        });
}

void LayerManager::setActiveLayerOpacity(double opacity)
{
    applyToActive(
        QStringLiteral("Change Layer Opacity"), false, [opacity](CanvasDocument &doc, int active) {
            return doc.setLayerOpacity(active, opacity);
        });
}

void LayerManager::setActiveLayerBlendMode(const QString &blendMode)
{
    applyToActive(
        QStringLiteral("Change Blend Mode"), false, [&blendMode](CanvasDocument &doc, int active) {
            return doc.setLayerBlendMode(active, blendMode);
        });
}

void LayerManager::importImageAsLayer(const QString &filePath)
{
    QString error;
    // `error` is filled through the captured reference while applyToActive runs, so it can be read
    // once that returns.
    const bool imported = applyToActive(
        QStringLiteral("Import Image"), false, [&filePath, &error](CanvasDocument &doc, int) {
            return doc.importImageAsLayer(filePath, &error);
        });
    // With no document the import was not tried and `error` is still empty, so no message is sent.
    if (!m_document)
        return;
    emit statusMessage(
        imported ? QStringLiteral("Imported %1").arg(QFileInfo(filePath).fileName()) : error);
}

// Sends the same two signals in the same order as executeSnapshot, for a change that did not pass
// through it, as in setActiveLayer.
void LayerManager::notifyDocumentReset()
{
    emit activeLayerChanged(activeLayerIndex());
    emit layersChanged();
}
