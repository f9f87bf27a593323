/*
 * Drags a selection rectangle from press to release, where the base class runs the drag and a
 * subclass only decides what the final band becomes. The press saves the selection, and each step
 * then overwrites the shared selection model with the current band. Release hands the band to
 * settle, while finish puts the saved selection back.
 */
#include "session/interactions/SelectionDrags.h"

#include "document/CanvasDocument.h"
#include "tools/SelectionGeometry.h"
#include "tools/SelectionModel.h"

QRect RubberBandDrag::band(const QPointF &position) const
{
    return normalizedCanvasRect(m_anchor, position, host().editedDocument().size());
}

void RubberBandDrag::previewChanged()
{
    if (m_preview == Preview::Selection)
        host().selectionEdited();
    else
        host().refreshView();
}

void RubberBandDrag::showBand(const QPointF &position)
{
    host().selectionModel().setRect(band(position));
    previewChanged();
}

void RubberBandDrag::press(const TabletInputEvent &event)
{
    if (!event.buttons.testFlag(Qt::LeftButton))
        return;
    m_open = true;
    m_anchor = event.canvasPosition;
    const SelectionModel &selection = host().selectionModel();
    // Must be saved before showBand, which overwrites the model.
    m_before = { selection.rect(), selection.polygon() };
    showBand(event.canvasPosition);
}

void RubberBandDrag::move(const TabletInputEvent &event)
{
    if (m_open)
        showBand(event.canvasPosition);
}

void RubberBandDrag::release(const TabletInputEvent &event)
{
    if (!m_open)
        return;
    m_open = false;
    // The band is computed from the release position itself, so it does not depend on a last move.
    settle(band(event.canvasPosition));
    // Sent in both preview modes: with Preview::View the steps only refreshed the view.
    host().selectionEdited();
}

void RubberBandDrag::finish()
{
    if (!m_open)
        return;
    m_open = false;
    host().selectionModel().set(m_before.rect, m_before.polygon);
    previewChanged();
}

void SelectionDrag::settle(const QRect &band)
{
    SelectionModel &selection = host().selectionModel();
    if (!selectableRect(band)) {
        selection.clear();
        host().showStatus(QStringLiteral("Selection cleared"));
        return;
    }
    // Combines with the selection at the press, because the model itself holds the preview band by
    // now.
    selection.setRect(selection.dragResult(atPress().rect, band, host().editedDocument().size()));
    const QRect result = selection.rect();
    host().showStatus(QStringLiteral("Selection: %1 x %2")
                          .arg(result.isValid() ? result.width() : 0)
                          .arg(result.isValid() ? result.height() : 0));
}

void TransformRectDrag::settle(const QRect &band)
{
    SelectionModel &selection = host().selectionModel();
    selection.setRect(band);
    // Read back from the model, so the test and the message use the rectangle it actually holds.
    const QRect rect = selection.rect();
    if (selectableRect(rect)) {
        host().showStatus(
            QStringLiteral("Transform selection: %1 x %2").arg(rect.width()).arg(rect.height()));
    } else {
        selection.clear();
        host().showStatus(QStringLiteral("Selection cleared"));
    }
}
