#pragma once

// What the document and canvas benchmarks share: a plain document, a shown canvas and the
// mouse events that paint on it.

#include "canvas/OpenGLCanvasWidget.h"
#include "document/CanvasDocument.h"
#include "testing/PixelFixtures.h"
#include "testing/PointerDriving.h"

#include <QDeadlineTimer>
#include <QGuiApplication>
#include <QLinearGradient>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QPainter>
#include <QRadialGradient>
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

// Paints every layer of the document so no tile is empty or uniform: a gradient under the
// background's own colour, and over each upper layer soft discs at half opacity.
inline void paintLayers(CanvasDocument &document)
{
    QList<Layer> &layers = document.layers();
    for (int i = 0; i < layers.size(); ++i) {
        QImage &image = layers[i].image;
        QPainter painter(&image);
        const QSize size = image.size();
        if (i == 0) {
            QLinearGradient gradient(0, 0, size.width(), size.height());
            gradient.setColorAt(0, QColor(240, 230, 200));
            gradient.setColorAt(1, QColor(120, 160, 200));
            painter.fillRect(image.rect(), gradient);
            continue;
        }
        for (int disc = 0; disc < 12; ++disc) {
            const QPointF centre(
                (disc * 937 + i * 311) % size.width(), (disc * 571 + i * 733) % size.height());
            QRadialGradient soft(centre, size.width() / 4.0);
            soft.setColorAt(0, QColor::fromHsv((disc * 40 + i * 90) % 360, 200, 230, 200));
            soft.setColorAt(1, QColor::fromHsv((disc * 40 + i * 90) % 360, 200, 230, 60));
            painter.setBrush(soft);
            painter.setPen(Qt::NoPen);
            painter.drawEllipse(centre, size.width() / 4.0, size.width() / 4.0);
        }
    }
    document.invalidateCompositeCache();
}

// A left-button press, drag move or release at a point of the document.
inline void sendMouse(OpenGLCanvasWidget &canvas, QEvent::Type type, const QPointF &canvasPoint)
{
    drivers::sendLeftMouse(&canvas, type, canvas.canvasToWidget(canvasPoint));
}

// The pen path's timed moments on a shown canvas, shared by the stroke, journal and big-page
// benchmarks so their figures stay comparable.

// A press and the frame that shows its first dab; the rest of each stroke is untimed.
inline void timePresses(benchmark::State &state, FrameCanvas &canvas)
{
    const QSize size = canvas.document().size();
    qint64 step = 0;
    for (auto _ : state) {
        sendMouse(canvas, QEvent::MouseButtonPress, strokePoint(size, step += 7));
        canvas.renderFrame();
        state.PauseTiming();
        sendMouse(canvas, QEvent::MouseMove, strokePoint(size, step + 1));
        sendMouse(canvas, QEvent::MouseButtonRelease, strokePoint(size, step + 1));
        canvas.renderFrame();
        state.ResumeTiming();
    }
}

// One move of a running stroke and its frame.
inline void timeSteps(benchmark::State &state, FrameCanvas &canvas)
{
    const QSize size = canvas.document().size();
    qint64 step = 0;
    sendMouse(canvas, QEvent::MouseButtonPress, strokePoint(size, step));
    canvas.renderFrame();
    for (auto _ : state) {
        sendMouse(canvas, QEvent::MouseMove, strokePoint(size, ++step));
        canvas.renderFrame();
    }
    sendMouse(canvas, QEvent::MouseButtonRelease, strokePoint(size, step));
}

// The release of a short stroke, which records its undo step, and the frame after it; the
// stroke's own moves and frame are untimed.
inline void timeReleases(benchmark::State &state, FrameCanvas &canvas)
{
    const QSize size = canvas.document().size();
    qint64 step = 0;
    for (auto _ : state) {
        state.PauseTiming();
        sendMouse(canvas, QEvent::MouseButtonPress, strokePoint(size, step += 3));
        for (int i = 0; i < 8; ++i)
            sendMouse(canvas, QEvent::MouseMove, strokePoint(size, ++step));
        canvas.renderFrame();
        state.ResumeTiming();
        sendMouse(canvas, QEvent::MouseButtonRelease, strokePoint(size, step));
        canvas.renderFrame();
    }
}

} // namespace benchsupport
