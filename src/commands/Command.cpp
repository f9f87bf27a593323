#include "commands/Command.h"

#include <cmath>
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

bool sameLayer(const Layer &a, const Layer &b)
{
    return a.id == b.id && a.name == b.name && sameImage(a.image, b.image) && a.visible == b.visible
        && a.locked == b.locked && a.alphaLock == b.alphaLock
        && std::fabs(a.opacity - b.opacity) <= kOpacityTolerance && a.blendMode == b.blendMode;
}

// The modified flag is left out on purpose: a state that differs only in it is no edit.
bool sameState(const DocumentState &a, const DocumentState &b)
{
    if (a.size != b.size || a.dpi != b.dpi || a.backgroundColor != b.backgroundColor
        || a.transparentBackground != b.transparentBackground || a.colorSpace != b.colorSpace
        || a.bitDepth != b.bitDepth || a.activeLayerIndex != b.activeLayerIndex
        || a.filePath != b.filePath || a.layers.size() != b.layers.size())
        return false;
    for (qsizetype i = 0; i < a.layers.size(); ++i) {
        if (!sameLayer(a.layers.at(i), b.layers.at(i)))
            return false;
    }
    return true;
}

} // namespace

bool Command::isNoOp() const
{
    return false;
}

FunctionalCommand::FunctionalCommand(
    QString name, std::function<void()> undo, std::function<void()> redo)
    : m_name(std::move(name))
    , m_undo(std::move(undo))
    , m_redo(std::move(redo))
{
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

QString DocumentSnapshotCommand::name() const
{
    return m_name;
}

bool DocumentSnapshotCommand::isNoOp() const
{
    return sameState(m_before, m_after);
}

void DocumentSnapshotCommand::undo()
{
    if (m_document)
        m_document->restore(m_before);
}

void DocumentSnapshotCommand::redo()
{
    if (m_document)
        m_document->restore(m_after);
}
