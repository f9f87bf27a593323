#pragma once

#include <QFont>
#include <QPointF>

// One step of Zoom In and Zoom Out, from the menu or with the Zoom tool.
constexpr double kZoomInStep = 1.2;
constexpr double kZoomOutStep = 0.8333333333333334;

// What the editing session asks of whatever shows it: the view's zoom and position, a repaint
// and the font text starts from. The canvas widget is one; without a view the session edits
// as well, and these are left undone.
class SessionView
{
public:
    SessionView() = default;
    virtual ~SessionView() = default;
    SessionView(const SessionView &) = delete;
    SessionView &operator=(const SessionView &) = delete;

    virtual double viewZoom() const = 0;
    virtual void zoomView(const QPointF &anchor, double factor) = 0;
    virtual void panView(const QPointF &delta) = 0;
    virtual void refreshView() = 0;
    // A new, opened or restored document: the view starts over, unturned, at 100 %, centred.
    virtual void documentStarted() = 0;
    virtual QFont baseTextFont() const = 0;
};
