#pragma once

#include "document/CanvasDocument.h"
#include "session/interactions/CanvasInteraction.h"
#include "tools/SelectionModel.h"

#include <QImage>
#include <QPolygonF>

// The Transform tool moving, resizing or rotating the selected pixels. Every step previews on
// the layer from the press state; the release records one "Transform Selection", and a drag
// cut short puts the layer and the selection back as they were at the press.
class SelectionTransformDrag final : public CanvasInteraction
{
public:
    SelectionTransformDrag(InteractionHost &host, const TransformDragGeometry &geometry);

    void finish() override;
    bool isOpen() const override { return !m_sourceImage.isNull(); }

protected:
    void press(const TabletInputEvent &event) override;
    void move(const TabletInputEvent &event) override;
    void release(const TabletInputEvent &event) override;

private:
    bool preview(const QPointF &position, QString *error);
    void close();

    TransformDragGeometry m_geometry;
    DocumentState m_before;
    QImage m_sourceImage;
};

// One undo step for a transform of the selected pixels: the pixels as tile deltas, the
// selection on either side by value.
std::unique_ptr<Command> selectionTransformCommand(InteractionHost &host,
    const DocumentState &before, const QRect &beforeRect, const QPolygonF &beforeOutline,
    const DocumentState &after, const QRect &afterRect, const QPolygonF &afterOutline);
