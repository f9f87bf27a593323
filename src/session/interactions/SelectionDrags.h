#pragma once

#include "session/interactions/CanvasInteraction.h"

#include <QPolygonF>

// The selection as it was at a press, to go back to when a drag is cut short.
struct SelectionAtPress
{
    QRect rect;
    QPolygonF polygon;
};

// A rubber band from the press to the pointer: the selection shows the band while it is
// dragged, the release settles it by the drag's own rule, and a drag cut short puts the
// selection back as it was at the press.
class RubberBandDrag : public CanvasInteraction
{
public:
    // How the band's steps are shown: on the canvas only, or as selection changes the
    // window hears about.
    enum class Preview { View, Selection };

    RubberBandDrag(InteractionHost &host, ToolType tool, Preview preview)
        : CanvasInteraction(host, tool)
        , m_preview(preview)
    {
    }

    void finish() final;
    bool isOpen() const final { return m_open; }

protected:
    void press(const TabletInputEvent &event) final;
    void move(const TabletInputEvent &event) final;
    void release(const TabletInputEvent &event) final;

    // The release rule: what the band from the press to the release makes of the selection.
    virtual void settle(const QRect &band) = 0;
    const SelectionAtPress &atPress() const { return m_before; }

private:
    QRect band(const QPointF &position) const;
    void showBand(const QPointF &position);
    void previewChanged();

    Preview m_preview;
    bool m_open = false;
    QPointF m_anchor;
    SelectionAtPress m_before;
};

// The Selection tool's rubber band: combined with the selection at the press by the mode
// rules on release.
class SelectionDrag final : public RubberBandDrag
{
public:
    SelectionDrag(InteractionHost &host, ToolType tool)
        : RubberBandDrag(host, tool, Preview::View)
    {
    }

protected:
    void settle(const QRect &band) override;
};

// The Transform tool's rubber band, started away from the selection: it replaces the
// selection as it is dragged.
class TransformRectDrag final : public RubberBandDrag
{
public:
    TransformRectDrag(InteractionHost &host, ToolType tool)
        : RubberBandDrag(host, tool, Preview::Selection)
    {
    }

protected:
    void settle(const QRect &band) override;
};
