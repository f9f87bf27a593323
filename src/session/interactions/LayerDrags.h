#pragma once

#include "document/CanvasDocument.h"
#include "session/interactions/CanvasInteraction.h"

#include <QImage>

// The Shape tool: a rectangle previewed over the canvas and drawn as one "Shape" on release.
// Nothing touches the layer before the release, so a drag cut short is simply dropped.
class ShapeDrag final : public CanvasInteraction
{
public:
    using CanvasInteraction::CanvasInteraction;

    void finish() override;
    bool isOpen() const override { return m_open; }
    QRect shapePreview() const override { return m_open ? m_rect : QRect(); }

protected:
    void press(const TabletInputEvent &event) override;
    void move(const TabletInputEvent &event) override;
    void release(const TabletInputEvent &event) override;

private:
    void drawShape();

    bool m_open = false;
    QPointF m_start;
    QRect m_rect;
    DocumentState m_before;
};

// The Move tool: shifts the active layer's pixels by whole pixels; recorded as one
// "Move Layer Pixels" when it ends, released or cut short.
class LayerMoveDrag final : public CanvasInteraction
{
public:
    using CanvasInteraction::CanvasInteraction;

    void finish() override;
    bool isOpen() const override { return m_open; }

protected:
    void press(const TabletInputEvent &event) override;
    void move(const TabletInputEvent &event) override { step(event); }
    void release(const TabletInputEvent &event) override;

private:
    bool step(const TabletInputEvent &event);

    bool m_open = false;
    bool m_changed = false;
    bool m_offset = false;
    QPointF m_start;
    QImage m_source;
    DocumentState m_before;
};

// Panning the view with the Hand tool or the right or middle button, in widget positions.
class PanDrag final : public CanvasInteraction
{
public:
    explicit PanDrag(InteractionHost &host)
        : CanvasInteraction(host, ToolType::Hand)
    {
    }

    void finish() override { m_open = false; }
    bool isOpen() const override { return m_open; }

protected:
    void press(const TabletInputEvent &event) override;
    void move(const TabletInputEvent &event) override;
    void release(const TabletInputEvent &) override { m_open = false; }

private:
    bool m_open = false;
    QPointF m_last;
};
