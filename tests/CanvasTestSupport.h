#pragma once

// Shared set-up for the suites that drive the real canvas widget under a display.

#include "canvas/OpenGLCanvasWidget.h"
#include "ui/TextSettingsDialog.h"

#include <QGuiApplication>
#include <QStandardPaths>
#include <QtTest>

#include <memory>

// The OpenGL canvas needs a real display (xvfb-run); offscreen platforms crash it.
inline bool canvasDisplayAvailable()
{
    const QString platform = QGuiApplication::platformName();
    return platform != QLatin1String("offscreen") && platform != QLatin1String("minimal");
}

#define QUELLORA_REQUIRE_CANVAS_DISPLAY()                                                          \
    do {                                                                                           \
        if (!canvasDisplayAvailable())                                                             \
            QSKIP("The OpenGL canvas needs a real display; run under xvfb-run");                   \
    } while (false)

// A shown canvas of a fixed size, so widget coordinates are predictable.
inline std::unique_ptr<OpenGLCanvasWidget> makeShownCanvas(const QSize &size = QSize(800, 600))
{
    auto canvas = std::make_unique<OpenGLCanvasWidget>();
    // Answered as the main window answers it.
    canvas->setTextRequest([canvas = canvas.get()](TextSettings *settings, QString *text) {
        return TextSettingsDialog::ask(canvas, settings, text);
    });
    canvas->resize(size);
    canvas->show();
    if (!QTest::qWaitForWindowExposed(canvas.get()))
        return nullptr;
    return canvas;
}

inline QRgb widgetPixel(OpenGLCanvasWidget &canvas, const QPointF &widgetPosition)
{
    const QImage frame = canvas.grabFramebuffer();
    return frame.pixel(widgetPosition.toPoint());
}
