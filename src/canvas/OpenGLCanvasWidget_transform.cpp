/*
 * Transforms selected pixels by cutting and redrawing: the old outline is cleared in a copy of the
 * active layer, then the copied pixels are drawn through a four-corner mapping. transformSelection
 * turns its numbers into a center, size and angle; buildSelectionTransformState makes the target
 * outline from them, and buildSelectionTransformStateForPolygon does the pixel work. Both builders
 * are const and deliver a new DocumentState, so a failure leaves the document as it was.
 * executeSelectionTransformCommand then hands both states and both selections to the history.
 */
#include "canvas/OpenGLCanvasWidget.h"

#include "canvas/CanvasGeometry.h"
#include "commands/Command.h"
#include "document/LayerFormat.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>

namespace {

QPainterPath closedPath(const QPolygonF &polygon)
{
    QPainterPath path;
    path.addPolygon(polygon);
    path.closeSubpath();
    return path;
}

// quadToQuad maps four corners, while a closed outline repeats its first point as a fifth.
QPolygonF firstFour(const QPolygonF &polygon)
{
    return QPolygonF(polygon.mid(0, 4));
}

// A size in pixels from an absolute size and a percentage, computed wide so no input overflows.
int scaledExtent(int extent, int scalePercent)
{
    // 250 at 150 percent gives 375. 3 at 10 percent rounds to 0 and is raised to 1, so the result
    // is never empty.
    const double scaled = std::round(double(std::max(extent, 1)) * scalePercent / 100.0);
    return int(std::clamp(scaled, 1.0, double(std::numeric_limits<int>::max())));
}

bool finitePolygon(const QPolygonF &polygon)
{
    return std::all_of(polygon.cbegin(), polygon.cend(),
        [](const QPointF &p) { return std::isfinite(p.x()) && std::isfinite(p.y()); });
}

} // namespace

QString OpenGLCanvasWidget::noMemoryForTransform()
{
    return QStringLiteral("Not enough memory to transform the selection.");
}

// Sets *error only when memory is refused; bad arguments or geometry return false without a text,
// and callers tell the two apart by that. The other outputs are written after the last check, so
// they keep their values on failure.
bool OpenGLCanvasWidget::buildSelectionTransformStateForPolygon(const DocumentState &before,
    const QRect &sourceRect, const QImage &sourceImage, const QPolygonF &sourcePolygon,
    const QPolygonF &targetPolygon, DocumentState *outState, QRect *outRect, QPolygonF *outPolygon,
    QString *error) const
{
    if (!outState || sourceImage.isNull() || !sourceRect.isValid() || sourcePolygon.size() < 4
        || targetPolygon.size() < 4 || before.activeLayerIndex < 0
        || before.activeLayerIndex >= before.layers.size())
        return false;
    if (!finitePolygon(sourcePolygon) || !finitePolygon(targetPolygon))
        return false;

    const QRect canvas(QPoint(0, 0), before.size);
    const QRect clearRect = sourceRect & canvas;
    // A target wholly off the canvas is refused. On a 100 x 100 canvas, bounds from (90, 90) to
    // (130.5, 120) become the 10 x 10 rectangle at (90, 90); outPolygon still gets the uncut
    // outline.
    const QRect targetBounds = targetPolygon.boundingRect().toAlignedRect() & canvas;
    if (!clearRect.isValid() || !targetBounds.isValid())
        return false;
    // sourceImage starts at its own (0, 0), so the outline is moved along: with sourceRect at (40,
    // 30), canvas point (45, 30) becomes (5, 0).
    const QPolygonF localSource = firstFour(sourcePolygon).translated(-sourceRect.topLeft());
    QTransform mapping;
    if (!QTransform::quadToQuad(localSource, firstFour(targetPolygon), mapping))
        return false;

    DocumentState state = before;
    QImage &layerImage = state.layers[before.activeLayerIndex].image;
    if (layerImage.isNull())
        return false;
    // The pixels are shared with the document and its history; the copy is taken here, where
    // a refused allocation shows, rather than by the painter, which would paint into nothing.
    layerImage = LayerFormat::copy(layerImage, layerImage.rect());
    if (layerImage.isNull()) {
        if (error)
            *error = noMemoryForTransform();
        return false;
    }

    QPainter painter(&layerImage);
    // Clearing comes first, so that the moved pixels stay where the old and new places overlap.
    painter.setCompositionMode(QPainter::CompositionMode_Clear);
    painter.setClipPath(closedPath(sourcePolygon), Qt::ReplaceClip);
    painter.fillRect(clearRect, Qt::transparent);
    painter.setClipping(false);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
    // The image is a full rectangle, so this clip keeps pixels outside the outline from being
    // drawn. It is in canvas coordinates and must be set before the transform, which would
    // otherwise map it as well.
    painter.setClipPath(closedPath(targetPolygon), Qt::ReplaceClip);
    painter.setTransform(mapping, true);
    painter.drawImage(QPointF(0, 0),
        sourceImage.format() == QImage::Format_ARGB32_Premultiplied
            ? sourceImage
            : sourceImage.convertToFormat(QImage::Format_ARGB32_Premultiplied));
    // The painter still points at the image inside state, so it ends before state is moved out.
    painter.end();

    state.modified = true;
    *outState = std::move(state);
    if (outRect)
        *outRect = targetBounds;
    if (outPolygon)
        *outPolygon = targetPolygon;
    return true;
}

bool OpenGLCanvasWidget::buildSelectionTransformState(const DocumentState &before,
    const QRect &sourceRect, const QImage &sourceImage, const QPointF &center, const QSize &size,
    double rotationDegrees, DocumentState *outState, QRect *outRect, QPolygonF *outPolygon,
    QString *error) const
{
    const QSizeF extent(std::max(size.width(), 1), std::max(size.height(), 1));
    QPolygonF target = polygonForRect(
        QRectF(center - QPointF(extent.width() / 2.0, extent.height() / 2.0), extent));
    if (std::fabs(rotationDegrees) > 0.001) {
        QTransform turn;
        // The last call acts on a point first: move the center to the origin, turn, move back.
        // With center (50, 50) and 90 degrees, (60, 50) becomes (10, 0), then (0, 10), then (50,
        // 60).
        turn.translate(center.x(), center.y());
        turn.rotate(rotationDegrees);
        turn.translate(-center.x(), -center.y());
        target = turn.map(target);
    }
    // An outline from an earlier rotation is mapped onto the new box, so the angle counts from
    // upright and does not add to the present tilt.
    const QPolygonF source = m_selectionPolygon.isEmpty() ? polygonForRect(QRectF(sourceRect.x(),
                                 sourceRect.y(), sourceRect.width(), sourceRect.height()))
                                                          : m_selectionPolygon;
    return buildSelectionTransformStateForPolygon(
        before, sourceRect, sourceImage, source, target, outState, outRect, outPolygon, error);
}

// The pixels are kept as tile deltas, so a transform costs the history the area it touched;
// the selection on either side rides along by value.
void OpenGLCanvasWidget::executeSelectionTransformCommand(const DocumentState &before,
    const QRect &beforeRect, const QPolygonF &beforeOutline, const DocumentState &after,
    const QRect &afterRect, const QPolygonF &afterOutline)
{
    // The callbacks keep the this pointer, so the widget must outlive the commands that hold them.
    auto select = [this](const QRect &rect, const QPolygonF &outline) {
        setSelectionState(rect, outline);
        update();
        emit selectionChanged(m_selectionRect);
    };
    const qint64 outlineBytes
        = (beforeOutline.size() + afterOutline.size()) * qint64(sizeof(QPointF));
    auto command = std::make_unique<DocumentEditCommand>(
        std::make_unique<DocumentSnapshotCommand>(
            QStringLiteral("Transform Selection"), &m_document, before, after),
        [select, beforeRect, beforeOutline] { select(beforeRect, beforeOutline); },
        [select, afterRect, afterOutline] { select(afterRect, afterOutline); }, outlineBytes);
    m_commandManager.execute(std::move(command));
}

void OpenGLCanvasWidget::transformSelection(
    double rotationDegrees, int targetWidth, int targetHeight, int scalePercent)
{
    if (!activeLayerWritable())
        return;
    if (!m_selectionRect.isValid()) {
        emit statusMessage(QStringLiteral("Create a selection before transforming it"));
        return;
    }
    const QRect rect = m_selectionRect & canvasRect();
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
    // QRect::center() works in integers: x 10 and width 5 give 12 there but 12.5 here, which
    // avoids a half-pixel shift.
    const QPointF center(rect.x() + rect.width() * 0.5, rect.y() + rect.height() * 0.5);
    // A NaN angle would turn the target into nothing; it means no rotation.
    const double angle = std::isfinite(rotationDegrees) ? rotationDegrees : 0.0;

    DocumentState after;
    QRect afterRect;
    QPolygonF afterPolygon;
    QString error;
    if (!buildSelectionTransformState(before, rect, sourceImage, center, size, angle, &after,
            &afterRect, &afterPolygon, &error)) {
        emit statusMessage(error.isEmpty()
                ? QStringLiteral("Selection transform produced no visible pixels")
                : error);
        return;
    }
    // The undo side gets the selection as it was, not cut to the canvas, so it is passed before
    // setSelectionState replaces it.
    executeSelectionTransformCommand(
        before, m_selectionRect, currentSelectionOutline(), after, afterRect, afterPolygon);
    setSelectionState(afterRect, afterPolygon);
    update();
    emit selectionChanged(m_selectionRect);
    emit statusMessage(QStringLiteral("Selection transformed: %1 x %2, %3 deg")
                           .arg(m_selectionRect.width())
                           .arg(m_selectionRect.height())
                           .arg(angle, 0, 'f', 1));
}
