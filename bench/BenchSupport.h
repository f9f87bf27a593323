#pragma once

// What the document and canvas benchmarks share: a plain document, a shown canvas and the
// mouse events that paint on it.

#include "canvas/OpenGLCanvasWidget.h"
#include "document/CanvasDocument.h"
#include "testing/PixelFixtures.h"
#include "testing/PointerDriving.h"

#include <QDeadlineTimer>
#include <QGuiApplication>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QWindow>

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>

namespace benchsupport {

using drivers::documentOf;

// The OpenGL canvas draws nothing on the offscreen platforms.
inline bool displayAvailable()
{
    const QString platform = QGuiApplication::platformName();
    return platform != QLatin1String("offscreen") && platform != QLatin1String("minimal");
}

// Shows the widget and waits up to `ms` for its window to appear; false if it never did.
inline bool showExposed(QWidget &widget, int ms)
{
    widget.show();
    const QDeadlineTimer deadline(ms);
    while (!(widget.windowHandle() && widget.windowHandle()->isExposed())) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

// The documents the canvas benchmarks paint on: 0 the 1920x1080 default with its two layers,
// 1 a 3000x3000 one with four, 2 a 3840x2160 single-layer page on transparency.
inline NewDocumentSettings documentFor(int which)
{
    NewDocumentSettings settings;
    if (which == 1) {
        settings.size = QSize(3000, 3000);
        settings.defaultLayers = 4;
    } else if (which == 2) {
        settings.size = QSize(3840, 2160);
        settings.defaultLayers = 1;
        settings.transparentBackground = true;
    }
    return settings;
}

// Draws one frame into the widget's framebuffer and waits for the GL to finish it, without
// the read-back or window composition a grab would add.
class FrameCanvas final : public OpenGLCanvasWidget
{
public:
    void renderFrame()
    {
        makeCurrent();
        paintGL();
        QOpenGLContext::currentContext()->functions()->glFinish();
        doneCurrent();
    }
};

// A shown canvas with a new document fitted to its view, or null with the benchmark skipped
// where there is no display to show it on.
template<class Canvas = OpenGLCanvasWidget>
std::unique_ptr<Canvas> shownCanvas(benchmark::State &state, const NewDocumentSettings &settings)
{
    std::unique_ptr<Canvas> canvas;
    if (displayAvailable()) {
        canvas = std::make_unique<Canvas>();
        canvas->resize(1280, 820);
    }
    if (!canvas || !showExposed(*canvas, 5000)) {
        state.SkipWithError("needs a display: run under xvfb-run");
        return nullptr;
    }
    canvas->newDocument(settings);
    canvas->fitCanvas();
    return canvas;
}

// A zigzag across the middle of the canvas, about 12 canvas pixels per event (a quick hand).
inline QPointF strokePoint(const QSize &size, qint64 step)
{
    const double span = size.width() * 0.6;
    const double t = std::fmod(step * 12.0, 2.0 * span);
    const double x = size.width() * 0.2 + (t < span ? t : 2.0 * span - t);
    const double y = size.height() * 0.5 + 40.0 * std::sin(step * 0.05);
    return QPointF(x, y);
}

// A left-button press, drag move or release at a point of the document.
inline void sendMouse(OpenGLCanvasWidget &canvas, QEvent::Type type, const QPointF &canvasPoint)
{
    drivers::sendLeftMouse(&canvas, type, canvas.canvasToWidget(canvasPoint));
}

} // namespace benchsupport
