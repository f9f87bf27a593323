#pragma once

#include "canvas/interactions/CanvasInteraction.h"

#include <QPolygonF>

// The selection as it was at a press, to go back to when a drag is cut short.
struct SelectionAtPress
{
    QRect rect;
    QPolygonF polygon;
};

// The Selection tool's rubber band: combined with the selection at the press by the mode
// rules on release. Cut short, the selection is back as it was at the press.
class SelectionDrag final : public CanvasInteraction
{
public:
    using CanvasInteraction::CanvasInteraction;

    void finish() override;
    bool isOpen() const override { return m_open; }

protected:
    void press(const TabletInputEvent &event) override;
    void move(const TabletInputEvent &event) override;
    void release(const TabletInputEvent &event) override;

private:
    QRect dragged(const QPointF &position) const;

    bool m_open = false;
    QPointF m_anchor;
    SelectionAtPress m_before;
};

// The Transform tool's rubber band, started away from the selection: it replaces the
// selection as it is dragged.
class TransformRectDrag final : public CanvasInteraction
{
public:
    using CanvasInteraction::CanvasInteraction;

    void finish() override;
    bool isOpen() const override { return m_open; }

protected:
    void press(const TabletInputEvent &event) override;
    void move(const TabletInputEvent &event) override;
    void release(const TabletInputEvent &event) override;

private:
    void select(const QPointF &position);

    bool m_open = false;
    QPointF m_anchor;
    SelectionAtPress m_before;
};
