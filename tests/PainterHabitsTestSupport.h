#pragma once

// Shared by the suites that drive a painter's habits through the real main window: a small
// document, pointer events sent straight to the canvas, and the window's parts they read.

#include "MainWindowTestSupport.h"
#include "tools/ToolManager.h"

#include <QCursor>
#include <QLabel>
#include <QStatusBar>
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

// As a user sees them: the same colours compare equal however they are stored.
inline QList<QImage> layerImages(const OpenGLCanvasWidget &canvas)
{
    return drivers::layerImages(canvas.document(), QImage::Format_ARGB32);
}

inline void sendMouse(OpenGLCanvasWidget *canvas, QEvent::Type type, const QPointF &widgetPosition,
    Qt::MouseButton button, Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers = {})
{
    drivers::sendMouse(canvas, type, widgetPosition, button, buttons, modifiers);
}

inline const QPointingDevice *stylus()
{
    return drivers::pen();
}

inline void sendPen(OpenGLCanvasWidget *canvas, QEvent::Type type, const QPointF &widgetPosition,
    Qt::MouseButton button, Qt::MouseButtons buttons)
{
    drivers::sendTablet(canvas, type, widgetPosition, 0.7, button, buttons);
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
