#pragma once

// Shared set-up for the suites that drive the real main window under a display.

#include "CanvasTestSupport.h"
#include "WidgetTestSupport.h"
#include "commands/CommandManager.h"
#include "testing/PixelFixtures.h"
#include "testing/PointerDriving.h"
#include "ui/ActionRegistry.h"
#include "ui/MainWindow.h"
#include "ui/StartupSize.h"

#include <QAction>
#include <QComboBox>
#include <QDockWidget>
#include <QLineEdit>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPushButton>
#include <QSettings>
#include <QStatusBar>
#include <QTabWidget>
#include <QTemporaryDir>

#include <functional>
#include <memory>

// Points the user settings at an INI file inside `dir`, so the recent lists of a test run
// never reach the real user's settings.
inline bool useTemporarySettings(const QTemporaryDir &dir)
{
    QStandardPaths::setTestModeEnabled(true);
    QApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
    QCoreApplication::setOrganizationName(QStringLiteral("Quellora"));
    QCoreApplication::setApplicationName(QStringLiteral("Quellora"));
    QSettings::setDefaultFormat(QSettings::IniFormat);
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, dir.path());
    return QSettings().fileName().startsWith(dir.path());
}

// Other suites run at the same time on the same virtual display and take the focus now and
// then, so activation is asked for again until the window has it.
inline bool activate(QWidget *window)
{
    for (int attempt = 0; attempt < 5; ++attempt) {
        window->raise();
        window->activateWindow();
        if (QTest::qWaitForWindowActive(window, 2000))
            return true;
    }
    return false;
}

// A main window shown as start-up shows it (sized for the screen), exposed and active, with
// the start-up hub answered by `answerHub` (Cancel when none is given). `beforeShow` sets the
// window up as start-up does before it shows it.
inline std::unique_ptr<MainWindow> makeShownWindow(std::function<void(QWidget *)> answerHub = {},
    const std::function<void(MainWindow &)> &beforeShow = {})
{
    auto window = std::make_unique<MainWindow>();
    if (!answerHub)
        answerHub = [](QWidget *modal) { static_cast<QDialog *>(modal)->reject(); };
    ModalHandler hub("CreateOpenHub", std::move(answerHub));
    if (beforeShow)
        beforeShow(*window);
    resizeForStartup(*window);
    window->show();
    if (!QTest::qWaitForWindowExposed(window.get(), 20000)) {
        qWarning("main window was not exposed");
        return nullptr;
    }
    if (!QTest::qWaitFor([&hub] { return hub.handled(); }, 20000)) {
        qWarning("the start-up hub did not open");
        return nullptr;
    }
    if (!activate(window.get())) {
        qWarning("main window did not become active");
        return nullptr;
    }
    return window;
}

// Imports `file` as a reference layer through the hub that New opens; false when the hub did
// not open or did not offer the reference import.
inline bool importReferenceThroughHub(ActionRegistry &actions, const QString &file)
{
    bool chosen = false;
    ModalHandler hub("CreateOpenHub", [&](QWidget *modal) {
        clickTab(child<QTabWidget>(*modal, "hubTabs"), "Import Image");
        chosen = chooseComboText(
            child<QComboBox>(*modal, "importModeCombo"), "Import as Reference Image");
        child<QLineEdit>(*modal, "importPathEdit")->setText(file);
        QTest::mouseClick(child<QPushButton>(*modal, "importButton"), Qt::LeftButton);
    });
    actions.newAction->trigger();
    return hub.handled() && chosen;
}

// What the suites driving a shown main window share: user settings in a temporary folder for
// the whole run and, where a display can show the canvas, a fresh window for every test.
// A suite's own initTestCase, init and cleanup slots call in here.
class MainWindowSuite : public QObject
{
private:
    // Declared first so that it outlives the window.
    QTemporaryDir m_settingsDir;

protected:
    bool redirectSettings()
    {
        return m_settingsDir.isValid() && useTemporarySettings(m_settingsDir);
    }

    // Leaves the window null without a display, where the tests skip themselves; false only
    // when the window should have shown and did not.
    bool showWindow()
    {
        if (!canvasDisplayAvailable())
            return true;
        m_window = makeShownWindow();
        return m_window != nullptr;
    }

    // Docks that share a tab area hide each other; a test reads and clicks the front one.
    void raiseDock(const char *name)
    {
        auto *dock = child<QDockWidget>(*m_window, name);
        dock->raise();
        QTRY_VERIFY(!dock->widget()->visibleRegion().isEmpty());
    }

    OpenGLCanvasWidget *canvas() const { return m_window->canvas(); }
    ActionRegistry &actions() const { return *m_window->actions(); }

    std::unique_ptr<MainWindow> m_window;
};

using drivers::MessageBoxScript;

inline void sendCanvasMouse(OpenGLCanvasWidget *canvas, QEvent::Type type,
    const QPointF &canvasPoint, Qt::MouseButton button, Qt::MouseButtons buttons)
{
    drivers::sendMouse(canvas, type, canvas->canvasToWidget(canvasPoint), button, buttons);
}

// Presses the mouse at `from` and drags to `to` with the button still held.
inline void beginDrag(OpenGLCanvasWidget *canvas, const QPointF &from, const QPointF &to)
{
    sendCanvasMouse(canvas, QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton);
    sendCanvasMouse(canvas, QEvent::MouseMove, to, Qt::NoButton, Qt::LeftButton);
}

inline void endDrag(OpenGLCanvasWidget *canvas, const QPointF &at)
{
    sendCanvasMouse(canvas, QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton);
}

inline void paintLine(OpenGLCanvasWidget *canvas, const QPointF &from, const QPointF &to)
{
    beginDrag(canvas, from, to);
    endDrag(canvas, to);
}

inline QRgb layerPixel(const OpenGLCanvasWidget &canvas, int layer, int x, int y)
{
    return canvas.document().layers().at(layer).image.pixel(x, y);
}

inline QString currentMessage(const MainWindow &window)
{
    return window.statusBar()->currentMessage();
}
