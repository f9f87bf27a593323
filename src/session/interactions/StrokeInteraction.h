#pragma once

#include "session/interactions/CanvasInteraction.h"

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
    void paint(const TabletInputEvent &event);
    void smoothedStep(const TabletInputEvent &event);
    void catchUp();
    void brushStep(const TabletInputEvent &event);
    void eraserStep(const TabletInputEvent &event);
    void begin();
    void stepDone(const TabletInputEvent &event, const StrokeResult &result, double ms);

    bool m_open = false;
    bool m_changed = false;
    QPointF m_lastPosition;
    bool m_hasLastPosition = false;
    // Smoothing, read when the stroke starts: the dabs follow m_brushPoint, which the pen
    // pulls along behind it; m_pen is where the pen last was.
    int m_smoothing = 0;
    QPointF m_brushPoint;
    TabletInputEvent m_pen;
    bool m_hasPen = false;
};
