/*
 * Turns pointer drags into rectangular selections. Both drags fix an anchor and copy the selection
 * at the press, then write a preview rectangle straight into the host's selection model on every
 * move. On release, one drag combines its rectangle with the copy while the other lets it stand,
 * and a rectangle too small to select clears the selection. Release closes the drag first, so a
 * later finish() does nothing; on an open drag, finish() puts the copy back.
 */
#include "canvas/interactions/SelectionDrags.h"

#include "document/CanvasDocument.h"
#include "tools/SelectionGeometry.h"
#include "tools/SelectionModel.h"

namespace {

SelectionAtPress currentSelection(InteractionHost &host)
{
    const SelectionModel &selection = host.selectionModel();
    return { selection.rect(), selection.polygon() };
}

} // namespace

QRect SelectionDrag::dragged(const QPointF &position) const
{
    return normalizedCanvasRect(m_anchor, position, host().editedDocument().size());
}

void SelectionDrag::press(const TabletInputEvent &event)
{
    if (!event.buttons.testFlag(Qt::LeftButton))
        return;
    m_open = true;
    m_anchor = event.canvasPosition;
    // Must be read before setRect() below, or the rubber band itself would be what release()
    // combines with and finish() restores.
    m_before = currentSelection(host());
    host().selectionModel().setRect(dragged(event.canvasPosition));
    host().refreshView();
}

void SelectionDrag::move(const TabletInputEvent &event)
{
    if (!m_open)
        return;
    host().selectionModel().setRect(dragged(event.canvasPosition));
    host().refreshView();
}

void SelectionDrag::release(const TabletInputEvent &event)
{
    if (!m_open)
        return;
    m_open = false;
    SelectionModel &selection = host().selectionModel();
    const QRect rect = dragged(event.canvasPosition);
    // The mode rules are not consulted here: a drag too small to select clears whatever was
    // selected before.
    if (!selectableRect(rect)) {
        selection.clear();
        host().showStatus(QStringLiteral("Selection cleared"));
        host().selectionEdited();
        return;
    }
    // Combines with the rectangle from the press, because the model now holds the last preview.
    selection.setRect(selection.dragResult(m_before.rect, rect, host().editedDocument().size()));
    const QRect result = selection.rect();
    // An invalid QRect can have a negative width or height, so it is reported as 0 x 0.
    host().showStatus(QStringLiteral("Selection: %1 x %2")
                          .arg(result.isValid() ? result.width() : 0)
                          .arg(result.isValid() ? result.height() : 0));
    host().selectionEdited();
}

void SelectionDrag::finish()
{
    if (!m_open)
        return;
    m_open = false;
    host().selectionModel().set(m_before.rect, m_before.polygon);
    host().refreshView();
}

void TransformRectDrag::select(const QPointF &position)
{
    const QRect rect = normalizedCanvasRect(m_anchor, position, host().editedDocument().size());
    host().selectionModel().setRect(rect);
}

void TransformRectDrag::press(const TabletInputEvent &event)
{
    m_open = true;
    m_anchor = event.canvasPosition;
    m_before = currentSelection(host());
    select(event.canvasPosition);
    host().selectionEdited();
}

void TransformRectDrag::move(const TabletInputEvent &event)
{
    if (!m_open)
        return;
    select(event.canvasPosition);
    host().selectionEdited();
}

void TransformRectDrag::release(const TabletInputEvent &event)
{
    if (!m_open)
        return;
    m_open = false;
    select(event.canvasPosition);
    SelectionModel &selection = host().selectionModel();
    const QRect rect = selection.rect();
    if (selectableRect(rect)) {
        host().showStatus(
            QStringLiteral("Transform selection: %1 x %2").arg(rect.width()).arg(rect.height()));
    } else {
        // The selection from the press is not brought back here; only finish() does that.
        selection.clear();
        host().showStatus(QStringLiteral("Selection cleared"));
    }
    host().selectionEdited();
}

// Each preview was announced through selectionEdited(), so the return to the old selection is
// announced the same way.
void TransformRectDrag::finish()
{
    if (!m_open)
        return;
    m_open = false;
    host().selectionModel().set(m_before.rect, m_before.polygon);
    host().selectionEdited();
}
