#pragma once

#include "canvas/interactions/CanvasInteraction.h"

// A brush or eraser stroke: dabs on the paint surface from the first step that reaches the
// layer, recorded as one "Brush Stroke" or "Erase Stroke" when it ends.
class StrokeInteraction final : public CanvasInteraction
{
public:
    using CanvasInteraction::CanvasInteraction;
    ~StrokeInteraction() override;

    void finish() override;
    bool isOpen() const override { return m_open; }
    bool absorbsPress(const TabletInputEvent &event) const override;

protected:
    void press(const TabletInputEvent &event) override { step(event); }
    void move(const TabletInputEvent &event) override;
    void release(const TabletInputEvent &event) override;

private:
    void step(const TabletInputEvent &event);
    void brushStep(const TabletInputEvent &event);
    void eraserStep(const TabletInputEvent &event);
    void begin();
    void stepDone(const TabletInputEvent &event, const StrokeResult &result, double ms);

    bool m_open = false;
    bool m_changed = false;
    QPointF m_lastPosition;
    bool m_hasLastPosition = false;
};
