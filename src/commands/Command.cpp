#include "commands/Command.h"

#include "commands/HistoryStep.h"
#include "commands/StateDelta.h"

#include <QSet>

#include <cmath>
#include <new>
#include <utility>

namespace {

constexpr double kOpacityTolerance = 0.000001;

bool sameImage(const QImage &a, const QImage &b)
{
    // Snapshots of an untouched layer share their pixels; only a painted layer needs a scan.
    if (a.cacheKey() == b.cacheKey())
        return true;
    if (a.isNull() != b.isNull() || a.size() != b.size() || a.format() != b.format())
        return false;
    return a == b;
}

bool sameLayer(const Layer &a, const Layer &b, bool withPixels = true)
{
    return a.id == b.id && a.name == b.name && (!withPixels || sameImage(a.image, b.image))
        && a.visible == b.visible && a.locked == b.locked && a.alphaLock == b.alphaLock
        && std::fabs(a.opacity - b.opacity) <= kOpacityTolerance && a.blendMode == b.blendMode;
}

// The modified flag is left out on purpose: a state that differs only in it is no edit. The
// pixels of the layer at `pixelsKnownSame` are taken as equal: the caller compared them.
bool sameState(const DocumentState &a, const DocumentState &b, qsizetype pixelsKnownSame = -1)
{
    if (a.size != b.size || a.dpi != b.dpi || a.backgroundColor != b.backgroundColor
        || a.transparentBackground != b.transparentBackground || a.colorSpace != b.colorSpace
        || a.bitDepth != b.bitDepth || a.activeLayerIndex != b.activeLayerIndex
        || a.filePath != b.filePath || a.layers.size() != b.layers.size())
        return false;
    for (qsizetype i = 0; i < a.layers.size(); ++i) {
        if (!sameLayer(a.layers.at(i), b.layers.at(i), i != pixelsKnownSame))
            return false;
    }
    return true;
}

// Pixel bytes of two whole states, counting an image the two share once.
qint64 wholeStateBytes(const DocumentState &a, const DocumentState &b)
{
    QSet<qint64> seen;
    qint64 bytes = 0;
    for (const DocumentState *state : { &a, &b }) {
        for (const Layer &layer : state->layers) {
            if (!layer.image.isNull() && !seen.contains(layer.image.cacheKey())) {
                seen.insert(layer.image.cacheKey());
                bytes += layer.image.sizeInBytes();
            }
        }
    }
    return bytes;
}

} // namespace

bool Command::isNoOp() const
{
    return false;
}

qint64 Command::byteCost() const
{
    return 0;
}

FunctionalCommand::FunctionalCommand(
    QString name, std::function<void()> undo, std::function<void()> redo, qint64 keptBytes)
    : m_name(std::move(name))
    , m_undo(std::move(undo))
    , m_redo(std::move(redo))
    , m_keptBytes(keptBytes)
{
}

qint64 FunctionalCommand::byteCost() const
{
    return qint64(sizeof(*this)) + m_keptBytes;
}

QString FunctionalCommand::name() const
{
    return m_name;
}

void FunctionalCommand::undo()
{
    if (m_undo)
        m_undo();
}

void FunctionalCommand::redo()
{
    if (m_redo)
        m_redo();
}

DocumentSnapshotCommand::DocumentSnapshotCommand(
    QString name, CanvasDocument *document, DocumentState before, DocumentState after)
    : m_name(std::move(name))
    , m_document(document)
    , m_before(std::move(before))
    , m_after(std::move(after))
{
}

DocumentSnapshotCommand::~DocumentSnapshotCommand() = default;

std::unique_ptr<DocumentSnapshotCommand> DocumentSnapshotCommand::fromChangedTiles(QString name,
    CanvasDocument *document, const DocumentState &before, int layerIndex,
    std::vector<TileChange> changed, bool wasTransparent)
{
    if (!document)
        return nullptr;
    const DocumentState after = document->snapshot();
    // Only the kept tiles can differ, and those that do not are left out of `changed`.
    const bool noOp = changed.empty() && sameState(before, after, layerIndex);
    auto undo = std::make_unique<StateDelta>();
    auto redo = std::make_unique<StateDelta>();
    if (!StateDelta::buildFromTiles(
            before, after, layerIndex, std::move(changed), wasTransparent, undo.get(), redo.get()))
        return nullptr;
    std::unique_ptr<DocumentSnapshotCommand> command(
        new DocumentSnapshotCommand(std::move(name), document, DocumentState(), DocumentState()));
    command->m_undoDelta = std::move(undo);
    command->m_redoDelta = std::move(redo);
    command->m_noOp = noOp;
    command->m_showingAfter = true;
    return command;
}

void DocumentSnapshotCommand::setAlreadyApplied()
{
    m_alreadyApplied = true;
}

void DocumentSnapshotCommand::setChangedAreas(QList<LayerArea> areas)
{
    m_changedAreas = std::move(areas);
}

QString DocumentSnapshotCommand::name() const
{
    return m_name;
}

bool DocumentSnapshotCommand::isNoOp() const
{
    return m_undoDelta ? m_noOp : sameState(m_before, m_after);
}

// Undo and redo alternate in a linear history. A repeated call in the same direction finds
// the document already in that state; applying the delta again would patch the wrong base.
void DocumentSnapshotCommand::undo()
{
    if (!m_document)
        return;
    if (!m_undoDelta)
        m_document->restore(m_before);
    else if (m_showingAfter)
        applyDelta(*m_undoDelta);
    m_showingAfter = false;
}

void DocumentSnapshotCommand::redo()
{
    if (!m_document)
        return;
    if (!m_undoDelta) {
        // A stroke is recorded with the document already showing its result and the composite
        // kept up to date step by step; restoring would recomposite every layer for nothing.
        if (!m_alreadyApplied || !m_document->holdsExactly(m_after))
            restoreAfter();
        compact();
    } else if (!m_showingAfter) {
        applyDelta(*m_redoDelta);
    }
    m_showingAfter = true;
}

// The declared areas hold only while the document shows the before-state they start from.
void DocumentSnapshotCommand::restoreAfter()
{
    if (m_changedAreas.isEmpty() || !m_document->holdsExactly(m_before)) {
        m_document->restore(m_after);
        return;
    }
    m_document->restore(m_after, m_changedAreas);
    m_changedAreas.clear();
}

qint64 DocumentSnapshotCommand::byteCost() const
{
    if (!m_undoDelta)
        return wholeStateBytes(m_before, m_after);
    qint64 kept = 0;
    for (const QImage &image : m_kept)
        kept += image.sizeInBytes();
    return qint64(sizeof(*this)) + m_undoDelta->byteCost() + m_redoDelta->byteCost() + kept;
}

// Runs once the document holds the after-state: from then on the whole before-image of
// every painted layer would be retained by nothing but this command. Without memory for the
// tiles the whole states stay: the edit stands and undoes exactly, holding only what it held
// already, and the next redo tries again.
void DocumentSnapshotCommand::compact()
{
    try {
        auto undo = std::make_unique<StateDelta>();
        auto redo = std::make_unique<StateDelta>();
        StateDelta::build(m_before, m_after, undo.get(), redo.get());
        QHash<QString, QImage> kept;
        for (const Layer &layer : std::as_const(m_before.layers)) {
            if (undo->supplies(layer.id))
                kept.insert(layer.id, layer.image);
        }
        m_noOp = sameState(m_before, m_after);
        m_undoDelta = std::move(undo);
        m_redoDelta = std::move(redo);
        m_kept = std::move(kept);
    } catch (const std::bad_alloc &) {
        return;
    }
    m_before = DocumentState();
    m_after = DocumentState();
}

void DocumentSnapshotCommand::applyDelta(const StateDelta &delta)
{
    // Moving the layers out leaves their images unshared, so tiles are patched in place.
    QList<Layer> base = std::move(m_document->layers());
    m_document->layers().clear();
    QList<LayerArea> patched;
    const DocumentState state = delta.apply(std::move(base), &patched, m_kept);
    m_document->restore(state, patched);
}

DocumentEditCommand::DocumentEditCommand(std::unique_ptr<DocumentSnapshotCommand> edit,
    std::function<void()> afterUndo, std::function<void()> afterRedo, qint64 keptBytes)
    : m_edit(std::move(edit))
    , m_afterUndo(std::move(afterUndo))
    , m_afterRedo(std::move(afterRedo))
    , m_keptBytes(keptBytes)
{
}

DocumentEditCommand::~DocumentEditCommand() = default;

QString DocumentEditCommand::name() const
{
    return m_edit->name();
}

void DocumentEditCommand::undo()
{
    m_edit->undo();
    if (m_afterUndo)
        m_afterUndo();
}

void DocumentEditCommand::redo()
{
    m_edit->redo();
    if (m_afterRedo)
        m_afterRedo();
}

qint64 DocumentEditCommand::byteCost() const
{
    return qint64(sizeof(*this)) + m_edit->byteCost() + m_keptBytes;
}
