/*
 * Selection changes, selection transforms and text insertion, each carried out in one call rather
 * than by a pointer drag. The transform and the text edit work on value snapshots: one state is
 * kept as it was, a second is built beside it, and both go to record() as one undo step, so an
 * early return leaves the document without that edit. Both finish an open interaction before
 * taking the snapshot, so its result belongs to the state before.
 */
#include "session/EditingSession.h"

#include "commands/Command.h"
#include "document/LayerFormat.h"
#include "session/interactions/SelectionTransformDrag.h"
#include "tools/SelectionGeometry.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// A size in pixels from an absolute size and a percentage, computed wide so no input overflows.
int scaledExtent(int extent, int scalePercent)
{
    // An extent of 0 or less counts as 1. 200 at 150 percent gives 300; 1 at 10 percent rounds to
    // 0 and is raised to 1.
    const double scaled = std::round(double(std::max(extent, 1)) * scalePercent / 100.0);
    return int(std::clamp(scaled, 1.0, double(std::numeric_limits<int>::max())));
}

QPolygonF turnedRect(const QPointF &center, const QSize &size, double rotationDegrees)
{
    const QSizeF extent(std::max(size.width(), 1), std::max(size.height(), 1));
    QPolygonF target = polygonForRect(
        QRectF(center - QPointF(extent.width() / 2.0, extent.height() / 2.0), extent));
    if (std::fabs(rotationDegrees) > 0.001) {
        QTransform turn;
        // QTransform applies the last added operation first, so a point moves to the origin,
        // turns, then moves back. With centre (50, 50) and 90 degrees, (40, 45) ends at (55, 40).
        turn.translate(center.x(), center.y());
        turn.rotate(rotationDegrees);
        turn.translate(-center.x(), -center.y());
        target = turn.map(target);
    }
    return target;
}

} // namespace

QRect EditingSession::canvasRect() const
{
    return QRect(QPoint(0, 0), m_document.size());
}

// Setting the selection from outside ends whatever drag was changing it.
void EditingSession::setSelectionRect(const QRect &rect)
{
    finishInteraction();
    // Only the part on the canvas is kept: on a 100 x 100 canvas, a 20 x 20 rect at (90, 90)
    // becomes 10 x 10.
    m_selection.setRect(rect & canvasRect());
    selectionEdited();
}

void EditingSession::setSelectionShape(const QRect &rect, const QPolygonF &outline)
{
    // Stored as passed, without the clipping and the finishing of an open interaction that
    // setSelectionRect() does.
    m_selection.set(rect, outline);
    selectionEdited();
}

void EditingSession::clearSelection()
{
    finishInteraction();
    m_selection.clear();
    selectionEdited();
}

void EditingSession::transformSelection(
    double rotationDegrees, int targetWidth, int targetHeight, int scalePercent)
{
    // Comes before the checks, since finishing can change the layer and the selection they look
    // at.
    finishInteraction();
    if (!activeLayerWritable())
        return;
    if (!m_selection.isValid()) {
        emit statusMessage(QStringLiteral("Create a selection before transforming it"));
        return;
    }
    const QRect rect = m_selection.rect() & canvasRect();
    if (!rect.isValid()) {
        emit statusMessage(QStringLiteral("Selection is empty"));
        return;
    }
    const DocumentState before = m_document.snapshot();
    if (before.activeLayerIndex < 0 || before.activeLayerIndex >= before.layers.size()) {
        emit statusMessage(QStringLiteral("No active layer for selection transform"));
        return;
    }
    const QImage &layerImage = before.layers.at(before.activeLayerIndex).image;
    if (layerImage.isNull()) {
        emit statusMessage(QStringLiteral("No active layer image for selection transform"));
        return;
    }
    const QImage sourceImage = LayerFormat::copy(layerImage, rect);
    if (sourceImage.isNull()) {
        emit statusMessage(noMemoryForTransform());
        return;
    }
    const int scale = std::clamp(scalePercent, 1, 1000);
    const QSize size(scaledExtent(targetWidth, scale), scaledExtent(targetHeight, scale));
    // Computed in doubles because QRect::center() rounds to whole pixels: x 10 with width 5 gives
    // 12.5, not 12.
    const QPointF center(rect.x() + rect.width() * 0.5, rect.y() + rect.height() * 0.5);
    // A NaN angle would turn the target into nothing; it means no rotation.
    const double angle = std::isfinite(rotationDegrees) ? rotationDegrees : 0.0;
    const QPolygonF source = m_selection.polygon().isEmpty()
        ? polygonForRect(QRectF(rect.x(), rect.y(), rect.width(), rect.height()))
        : m_selection.polygon();

    DocumentState after;
    QRect afterRect;
    QPolygonF afterPolygon;
    QString error;
    // On failure nothing has been recorded and the selection is unchanged; an empty error means
    // the result had no visible pixels.
    if (!transformedSelectionState(before, rect, sourceImage, source,
            turnedRect(center, size, angle), &after, &afterRect, &afterPolygon, &error)) {
        emit statusMessage(error.isEmpty()
                ? QStringLiteral("Selection transform produced no visible pixels")
                : error);
        return;
    }
    // Must run before m_selection.set(), because it reads the old rect and outline from the
    // selection.
    record(selectionTransformCommand(
        *this, before, m_selection.rect(), m_selection.outline(), after, afterRect, afterPolygon));
    m_selection.set(afterRect, afterPolygon);
    selectionEdited();
    emit statusMessage(QStringLiteral("Selection transformed: %1 x %2, %3 deg")
                           .arg(m_selection.rect().width())
                           .arg(m_selection.rect().height())
                           .arg(angle, 0, 'f', 1));
}

void EditingSession::insertTextAt(
    const QPointF &position, const QString &text, const TextSettings &settings)
{
    finishInteraction();
    const DocumentState before = m_document.snapshot();
    // Shares its pixels with before until the drawing writes to them; Qt's copy on write then
    // leaves before intact for undo.
    DocumentState after = before;
    if (before.activeLayerIndex < 0 || before.activeLayerIndex >= before.layers.size()) {
        emit statusMessage(QStringLiteral("No active layer for text"));
        return;
    }
    if (settings.color.alpha() == 0) {
        emit statusMessage(QStringLiteral("Text color is fully transparent"));
        return;
    }
    const TextBoxResult drawn = TextEngine::drawTextBox(
        after.layers[after.activeLayerIndex].image, position, text, settings);
    if (!drawn.drawn) {
        emit statusMessage(QStringLiteral("Text was not inserted"));
        return;
    }
    after.modified = true;
    record(std::make_unique<DocumentSnapshotCommand>(
        QStringLiteral("Text"), &m_document, before, after));
    clearSelection();
    emit statusMessage(QStringLiteral("Inserted text at %1 pt").arg(settings.font.pointSize()));
}

DocumentEdits EditingSession::edits()
{
    // Puts the open interaction's own step into the history ahead of edits made through the
    // returned object.
    finishInteraction();
    return DocumentEdits(m_document, m_commandManager);
}

QRect EditingSession::editArea() const
{
    return m_selection.isValid() ? m_selection.rect() : QRect();
}
