#pragma once

// Drives the canvas tools with real pointer events and reads back what they did.

#include "CanvasTestSupport.h"
#include "canvas/CanvasGeometry.h"
#include "commands/CommandManager.h"
#include "testing/PointerDriving.h"
#include "tools/ToolManager.h"

#include <QPainter>
#include <QSignalSpy>

#include <cmath>

namespace tooltest {

// The rectangle from pixel (x1, y1) to pixel (x2, y2), both included.
inline QRect pixels(int x1, int y1, int x2, int y2)
{
    // The two-point constructor counts both corners, so pixels(2, 3, 5, 7) is 4 wide and 5 high.
    return QRect(QPoint(x1, y1), QPoint(x2, y2));
}

// Takes a size, not a far corner: rectOutline(2, 3, 4, 5) goes with pixels(2, 3, 5, 7).
inline QPolygonF rectOutline(double x, double y, double w, double h)
{
    return polygonForRect(QRectF(x, y, w, h));
}

using drivers::sendMouse;

inline void sendTabletPress(QWidget *widget, const QPointF &position)
{
    drivers::sendTablet(widget, QEvent::TabletPress, position, 1.0, Qt::LeftButton, Qt::LeftButton);
}

// A shown 800 x 600 canvas with a document at zoom 1, and the tool manager it reads.
class ToolFixture
{
public:
    // Returns false, with `canvas` null, when the window is not exposed in time; the pointer
    // helpers must not be used then.
    bool open(const QSize &documentSize, bool transparentBackground = false)
    {
        canvas = makeShownCanvas();
        if (!canvas)
            return false;
        NewDocumentSettings settings;
        settings.size = documentSize;
        settings.transparentBackground = transparentBackground;
        canvas->newDocument(settings);
        canvas->setToolManager(&tools);
        return true;
    }
    // Detaches the tool manager before the canvas goes. Members are destroyed in reverse order,
    // `tools` before `canvas`, so a test should call this before the fixture ends. It does nothing
    // harmful after a failed open().
    void close()
    {
        if (canvas)
            canvas->setToolManager(nullptr);
        canvas.reset();
    }

    void use(ToolType type) { tools.setActiveTool(type); }
    // Converts at the time of the call, so the result follows the current view. The helpers ending
    // in At take such widget positions, the others canvas positions.
    QPointF at(double x, double y) const { return canvas->canvasToWidget(QPointF(x, y)); }

    void press(double x, double y) { pressAt(at(x, y)); }
    void move(double x, double y) { moveAt(at(x, y)); }
    void release(double x, double y) { releaseAt(at(x, y)); }
    void pressAt(const QPointF &p)
    {
        sendMouse(canvas.get(), QEvent::MouseButtonPress, p, Qt::LeftButton, Qt::LeftButton);
    }
    void moveAt(const QPointF &p)
    {
        sendMouse(canvas.get(), QEvent::MouseMove, p, Qt::NoButton, Qt::LeftButton);
    }
    void releaseAt(const QPointF &p)
    {
        sendMouse(canvas.get(), QEvent::MouseButtonRelease, p, Qt::LeftButton, Qt::NoButton);
    }
    // Dragging from (10, 10) to (30, 20) moves through (20, 15) first, so the tool sees a step
    // between press and end point.
    void drag(const QPointF &from, const QPointF &to)
    {
        press(from.x(), from.y());
        move((from.x() + to.x()) / 2.0, (from.y() + to.y()) / 2.0);
        move(to.x(), to.y());
        release(to.x(), to.y());
    }
    // What the system sends for a double click: press, release, then the double click.
    void doubleClick(double x, double y)
    {
        // Converted once, so all four events hit the same widget point even if the first ones
        // change the view.
        const QPointF p = at(x, y);
        pressAt(p);
        releaseAt(p);
        sendMouse(canvas.get(), QEvent::MouseButtonDblClick, p, Qt::LeftButton, Qt::LeftButton);
        releaseAt(p);
    }

    // Returns an implicitly shared copy that later painting does not alter, so it can serve as the
    // "before" image.
    QImage layer() const
    {
        const CanvasDocument &document = canvas->document();
        return document.layers().at(document.activeLayerIndex()).image;
    }
    QImage &layerForSetup()
    {
        CanvasDocument &document = canvas->document();
        return document.layers()[document.activeLayerIndex()].image;
    }
    // Paints straight into the active layer, as set-up that is not itself under test.
    void paint(const QRect &rect, const QColor &color)
    {
        QPainter painter(&layerForSetup());
        // Source mode replaces pixels including their alpha, so a transparent colour clears the
        // area instead of leaving it unchanged.
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        painter.fillRect(rect, color);
        painter.end();
        // The pixels were written behind the document's back, so its cached composite has to be
        // dropped.
        canvas->document().invalidateCompositeCache();
    }
    QStringList history() const { return canvas->commandManager()->undoHistory(); }
    void setActiveLocked(bool locked)
    {
        canvas->document().setLayerLocked(canvas->document().activeLayerIndex(), locked);
    }

    std::unique_ptr<OpenGLCanvasWidget> canvas;
    ToolManager tools;
};

// Reads the first argument of the last signal. An empty result can mean no signal or an empty
// message.
inline QString lastMessage(const QSignalSpy &spy)
{
    return spy.isEmpty() ? QString() : spy.last().at(0).toString();
}

// Compares point by point, so the same rectangle listed from another corner does not match. The
// tolerance is a distance and inclusive: an offset of (3, 4) passes at 5.
inline bool nearPolygon(const QPolygonF &actual, const QPolygonF &expected, double tolerance)
{
    if (actual.size() != expected.size())
        return false;
    for (int i = 0; i < actual.size(); ++i) {
        const QPointF d = actual.at(i) - expected.at(i);
        if (std::hypot(d.x(), d.y()) > tolerance)
            return false;
    }
    return true;
}

// The dashed selection outline is drawn in one blue; antialiasing only lightens it.
inline bool isSelectionBlue(QRgb pixel)
{
    return qBlue(pixel) > 200 && qRed(pixel) < 170 && qGreen(pixel) > 120 && qGreen(pixel) < 200;
}

inline bool isPureRed(QRgb pixel)
{
    return qRed(pixel) > 200 && qGreen(pixel) < 90 && qBlue(pixel) < 90;
}

// Share of points along the canvas segment a-b that have a pixel within one pixel on screen
// for which `wanted` holds.
template<typename Predicate>
double segmentCoverage(const QImage &frame, const OpenGLCanvasWidget &canvas, const QPointF &a,
    const QPointF &b, Predicate wanted)
{
    constexpr int kSamples = 40;
    int hits = 0;
    for (int i = 0; i < kSamples; ++i) {
        // Samples lie at the middle of 40 equal parts, from 1/80 to 79/80 of the segment, so the
        // corners shared with other edges are not sampled.
        const QPointF c = a + (b - a) * ((i + 0.5) / kSamples);
        const QPoint w = canvas.canvasToWidget(c).toPoint();
        bool found = false;
        for (int dy = -1; dy <= 1 && !found; ++dy) {
            for (int dx = -1; dx <= 1 && !found; ++dx) {
                const QPoint p = w + QPoint(dx, dy);
                // The bounds test must come first, as pixel() needs a position inside the image.
                // Points off the frame count as misses.
                found = frame.rect().contains(p) && wanted(frame.pixel(p));
            }
        }
        hits += found ? 1 : 0;
    }
    return double(hits) / kSamples;
}

// Whether every edge of `outline` is drawn on screen as the selection outline.
inline bool outlineDrawn(OpenGLCanvasWidget &canvas, const QPolygonF &outline)
{
    // One frame serves all edges, so they are judged on the same drawing.
    const QImage frame = canvas.grabFramebuffer();
    for (int i = 0; i < outline.size(); ++i) {
        const QPointF a = outline.at(i);
        // The modulo closes the outline: with four points the last edge runs from point 3 to point
        // 0.
        const QPointF b = outline.at((i + 1) % outline.size());
        // Dashes leave gaps, so 16 hits out of 40 are enough for an edge.
        if (segmentCoverage(frame, canvas, a, b, isSelectionBlue) < 0.4)
            return false;
    }
    return true;
}

} // namespace tooltest
