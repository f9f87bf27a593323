/*
 * Transforms the selected pixels by rebuilding every step from the state saved at the press, so
 * errors do not build up from one preview to the next. A non-null source image is what marks the
 * drag as open. Moves and the release share one preview routine that writes the document and the
 * selection. The release then rewinds both and records a single command, while finish rewinds
 * without recording.
 */
#include "session/interactions/SelectionTransformDrag.h"

#include "commands/Command.h"
#include "commands/HistoryStep.h"
#include "document/LayerFormat.h"
#include "tools/SelectionGeometry.h"

#include <utility>

namespace {

// Built from width and height because QRect::right() is one less than the true edge: x 10 with
// width 30 must reach 40, not 39.
QPolygonF rectOutline(const QRect &rect)
{
    return polygonForRect(QRectF(rect.x(), rect.y(), rect.width(), rect.height()));
}

} // namespace

SelectionTransformDrag::SelectionTransformDrag(
    InteractionHost &host, const TransformDragGeometry &geometry)
    : CanvasInteraction(host, ToolType::Transform)
    , m_geometry(geometry)
{
}

void SelectionTransformDrag::press(const TabletInputEvent &)
{
    if (!host().activeLayerWritable())
        return;
    // Kept in a local until every check has passed, so a refused press does not hold on to a whole
    // document.
    DocumentState before = host().editedDocument().snapshot();
    if (before.activeLayerIndex < 0 || before.activeLayerIndex >= before.layers.size()) {
        host().showStatus(QStringLiteral("No active layer for transform"));
        return;
    }
    if (!m_geometry.sourceRect.isValid()) {
        host().showStatus(QStringLiteral("Create a selection before transforming it"));
        return;
    }
    m_sourceImage
        = LayerFormat::copy(before.layers.at(before.activeLayerIndex).image, m_geometry.sourceRect);
    if (m_sourceImage.isNull()) {
        host().showStatus(noMemoryForTransform());
        return;
    }
    m_before = std::move(before);
}

bool SelectionTransformDrag::preview(const QPointF &position, QString *error)
{
    const QPolygonF target = m_geometry.target(position);
    // Fails without an error text, so callers keep the last preview and show no message.
    if (target.size() < 4)
        return false;
    DocumentState state;
    QRect rect;
    QPolygonF outline;
    // Results go into locals first; a failed transform leaves the document and the selection
    // untouched.
    if (!transformedSelectionState(m_before, m_geometry.sourceRect, m_sourceImage,
            m_geometry.startPolygon, target, &state, &rect, &outline, error))
        return false;
    host().editedDocument().restore(state);
    host().selectionModel().set(rect, outline);
    host().selectionEdited();
    return true;
}

void SelectionTransformDrag::move(const TabletInputEvent &event)
{
    if (!isOpen())
        return;
    QString error;
    if (!preview(event.canvasPosition, &error) && !error.isEmpty())
        host().showStatus(error);
}

void SelectionTransformDrag::release(const TabletInputEvent &event)
{
    if (!isOpen())
        return;
    CanvasDocument &document = host().editedDocument();
    SelectionModel &selection = host().selectionModel();
    // Without memory for the final state the whole drag is refused, not its last good preview.
    QString error;
    // A failure with an error text rewinds the pixels, which makes the comparison below find no
    // change. A failure without one keeps the last preview, and that is what gets recorded.
    if (!preview(event.canvasPosition, &error) && !error.isEmpty())
        document.restore(m_before);
    // The result has to be read here, before the document is rewound below.
    const DocumentState after = document.snapshot();
    const QRect afterRect = selection.rect();
    const QPolygonF afterOutline = selection.polygon();
    const QRect sourceRect = m_geometry.sourceRect;
    // An empty start polygon stands for the plain source rectangle, so the command is given an
    // explicit outline.
    const QPolygonF beforeOutline
        = m_geometry.startPolygon.isEmpty() ? rectOutline(sourceRect) : m_geometry.startPolygon;
    const int index = m_before.activeLayerIndex;
    const bool indicesValid = index >= 0 && index < m_before.layers.size()
        && after.activeLayerIndex >= 0 && after.activeLayerIndex < after.layers.size();
    // QImage compares pixel content, so a drag that ends where it began records nothing.
    const bool changed = indicesValid
        && m_before.layers.at(index).image != after.layers.at(after.activeLayerIndex).image;

    // Rewound before recording, so the command is handed over with the document in the state it
    // names as its "before".
    document.restore(m_before);
    if (changed) {
        host().record(selectionTransformCommand(
            host(), m_before, sourceRect, beforeOutline, after, afterRect, afterOutline));
        selection.set(afterRect, afterOutline);
        host().showStatus(QStringLiteral("Selection transformed: %1 x %2")
                              .arg(selection.rect().width())
                              .arg(selection.rect().height()));
    } else {
        selection.set(sourceRect, beforeOutline);
        host().showStatus(
            error.isEmpty() ? QStringLiteral("Selection transform made no changes") : error);
    }
    // Only now, as m_before is used up to this point; closing also makes a later finish do
    // nothing.
    close();
    host().selectionEdited();
}

void SelectionTransformDrag::finish()
{
    if (!isOpen())
        return;
    host().editedDocument().restore(m_before);
    host().selectionModel().set(m_geometry.sourceRect, m_geometry.startPolygon);
    close();
    host().selectionEdited();
    // The restored pixels bypass the command history, so the host is told of the edit directly.
    host().documentEdited();
}

// The press state is only needed during a drag; holding it would keep a whole document alive.
void SelectionTransformDrag::close()
{
    m_sourceImage = QImage();
    m_before = DocumentState();
}

std::unique_ptr<Command> selectionTransformCommand(InteractionHost &host,
    const DocumentState &before, const QRect &beforeRect, const QPolygonF &beforeOutline,
    const DocumentState &after, const QRect &afterRect, const QPolygonF &afterOutline)
{
    // The host is captured by reference and must outlive the command. Rectangles and outlines are
    // copied into the callbacks below, since undo and redo run long after the arguments are gone.
    auto select = [&host](const QRect &rect, const QPolygonF &outline) {
        host.selectionModel().set(rect, outline);
        host.selectionEdited();
    };
    // Reports the memory held by the outlines: two outlines of 4 points, at 16 bytes a point with
    // double coordinates, come to 128 bytes.
    const qint64 outlineBytes
        = (beforeOutline.size() + afterOutline.size()) * qint64(sizeof(QPointF));
    auto command = std::make_unique<DocumentEditCommand>(
        std::make_unique<DocumentSnapshotCommand>(
            QStringLiteral("Transform Selection"), &host.editedDocument(), before, after),
        [select, beforeRect, beforeOutline] { select(beforeRect, beforeOutline); },
        [select, afterRect, afterOutline] { select(afterRect, afterOutline); }, outlineBytes);
    command->setSelectionChange({ beforeRect, beforeOutline, afterRect, afterOutline });
    return command;
}
