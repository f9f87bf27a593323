#pragma once

// Shared by the suites that drive a painter's habits through the real main window: a small
// document, pointer events sent straight to the canvas, and the window's parts they read.

#include "MainWindowTestSupport.h"
#include "tools/ToolManager.h"

#include <QCursor>
#include <QLabel>
#include <QPointingDevice>
#include <QStatusBar>
#include <QTabletEvent>
#include <QWindow>

inline constexpr QSize kCanvasSize(200, 150);

// White background, an empty "Ink" layer on it with a blue square at (40..79, 30..59).
inline DocumentState fixture()
{
    DocumentState state;
    state.size = kCanvasSize;
    Layer background = CanvasDocument::makeLayer(kCanvasSize, "Background", Qt::white);
    Layer ink = CanvasDocument::makeLayer(kCanvasSize, "Ink", Qt::transparent);
    for (int y = 30; y < 60; ++y)
        for (int x = 40; x < 80; ++x)
            ink.image.setPixelColor(x, y, QColor(30, 60, 200));
    state.layers = { background, ink };
    state.activeLayerIndex = 1;
    return state;
}

inline QList<QImage> layerImages(const OpenGLCanvasWidget &canvas)
{
    QList<QImage> images;
    for (const Layer &layer : canvas.document().layers())
        images << layer.image.convertToFormat(QImage::Format_ARGB32);
    return images;
}

inline void sendMouse(OpenGLCanvasWidget *canvas, QEvent::Type type, const QPointF &widgetPosition,
    Qt::MouseButton button, Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers = {})
{
    QMouseEvent event(
        type, widgetPosition, canvas->mapToGlobal(widgetPosition), button, buttons, modifiers);
    QCoreApplication::sendEvent(canvas, &event);
}

inline const QPointingDevice *stylus()
{
    static QPointingDevice pen(QStringLiteral("stylus"), 42, QInputDevice::DeviceType::Stylus,
        QPointingDevice::PointerType::Pen,
        QInputDevice::Capability::Position | QInputDevice::Capability::Pressure, 1, 3);
    return &pen;
}

inline void sendPen(OpenGLCanvasWidget *canvas, QEvent::Type type, const QPointF &widgetPosition,
    Qt::MouseButton button, Qt::MouseButtons buttons)
{
    QTabletEvent event(type, stylus(), widgetPosition, canvas->mapToGlobal(widgetPosition), 0.7, 0,
        0, 0, 0, 0, Qt::NoModifier, button, buttons);
    QCoreApplication::sendEvent(canvas, &event);
}

inline void dragInWidget(OpenGLCanvasWidget *canvas, const QPointF &from, const QPointF &to,
    Qt::KeyboardModifiers modifiers = {})
{
    sendMouse(canvas, QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton, modifiers);
    sendMouse(
        canvas, QEvent::MouseMove, (from + to) / 2.0, Qt::NoButton, Qt::LeftButton, modifiers);
    sendMouse(canvas, QEvent::MouseMove, to, Qt::NoButton, Qt::LeftButton, modifiers);
    sendMouse(canvas, QEvent::MouseButtonRelease, to, Qt::LeftButton, Qt::NoButton, modifiers);
}

// A shown window with the fixture loaded, the canvas focused and the pointer over it.
class PainterHabitsSuite : public MainWindowSuite
{
protected:
    QWindow *windowHandle() const { return m_window->windowHandle(); }
    QStringList history() const { return canvas()->commandManager()->undoHistory(); }
    ToolManager &tools() const { return *m_window->toolManager(); }

    bool prepareWindow()
    {
        if (!showWindow())
            return false;
        if (!m_window)
            return true;
        canvas()->restoreDocument(fixture());
        canvas()->setFocus(Qt::OtherFocusReason);
        const QPoint global = canvas()->mapToGlobal(canvas()->rect().center());
        QCursor::setPos(global);
        return QTest::qWaitFor([global] { return QCursor::pos() == global; }, 2000);
    }

    QString brushLabelText() const
    {
        for (const QLabel *label : m_window->statusBar()->findChildren<QLabel *>()) {
            if (label->text().startsWith("Brush "))
                return label->text();
        }
        return QString();
    }
};
