#pragma once

// What the session suites share: a view that shows nothing, and pointer input in canvas
// positions.

#include "input/TabletInputEvent.h"
#include "session/SessionView.h"

#include <QFont>
#include <QList>
#include <QPointF>

// A view that shows nothing: it keeps the zoom at 1 (view positions are canvas positions) and
// notes what the session asked of it.
class StandInView final : public SessionView
{
public:
    double viewZoom() const override { return 1.0; }
    void zoomView(const QPointF &anchor, double factor) override
    {
        zoomAnchors << anchor;
        zoomFactors << factor;
    }
    void panView(const QPointF &delta) override { panned += delta; }
    void refreshView() override { ++refreshes; }
    void documentStarted() override { ++starts; }
    QFont baseTextFont() const override { return QFont(); }

    QList<QPointF> zoomAnchors;
    QList<double> zoomFactors;
    QPointF panned;
    int refreshes = 0;
    int starts = 0;
};

// One pointer event at `at`, in canvas positions; full pressure while the left button is down.
inline TabletInputEvent pointer(InputEventKind kind, const QPointF &at, Qt::MouseButtons buttons,
    PointerKind device = PointerKind::Mouse, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    TabletInputEvent event;
    event.kind = kind;
    event.position = at;
    event.canvasPosition = at;
    event.buttons = buttons;
    event.modifiers = modifiers;
    event.pointerKind = device;
    event.pressure = buttons.testFlag(Qt::LeftButton) ? 1.0 : 0.0;
    event.timestampNs = TabletInputMapper::nowNs();
    return event;
}
