/*
 * Assembles the main window around the canvas, whose session is the one used throughout. The
 * constructor creates the parts, wires them and starts a timer. refreshUiState() brings the
 * actions, layers, history, navigator and status up to date together, while the timer repeats only
 * diagnostics and status. Application events come in through eventFilter() and are passed to the
 * pointer router.
 */
#include "ui/MainWindow.h"

#include "canvas/OpenGLCanvasWidget.h"
#include "runtime/AppPaths.h"
#include "tools/ToolManager.h"
#include "ui/ActionRegistry.h"
#include "ui/FileDropHandler.h"
#include "ui/PainterActions.h"
#include "ui/PainterHabits.h"
#include "ui/PointerRouter.h"
#include "ui/StatusBarLabels.h"

#include <QApplication>
#include <QDockWidget>
#include <QPushButton>
#include <QStatusBar>

namespace {

constexpr int kMessageTimeoutMs = 4000;
constexpr int kRefreshIntervalMs = 250;

} // namespace

MainWindow::MainWindow(QWidget *parent)
    : QMainWindow(parent)
{
    setObjectName(QStringLiteral("QuelloraMainWindow"));
    setDockOptions(AnimatedDocks | AllowNestedDocks | AllowTabbedDocks);

    m_actions = new ActionRegistry(this);
    m_toolManager = new ToolManager(this);
    m_canvas = new OpenGLCanvasWidget(this);
    m_canvas->setToolManager(m_toolManager);
    setCentralWidget(m_canvas);
    m_pointerRouter = new PointerRouter(this, m_canvas, this);
    // Installed on the application, so events for other objects pass through eventFilter() too;
    // the router it forwards to must already exist.
    QCoreApplication::instance()->installEventFilter(this);

    buildMenus();
    buildToolBars();
    buildDocks();
    buildStatusBar();
    connectActions();
    connectDocumentSignals();
    // The window is the handler's parent and deletes it, so no pointer is kept.
    new FileDropHandler(this);
    connectPainterActions();
    // Needs the docks built above. The list is then copied through its iterators, since a list of
    // QDockWidget pointers does not convert to one of QWidget pointers.
    const QList<QDockWidget *> all = docks();
    m_painterHabits->installDocumentKeys(*m_actions, { all.cbegin(), all.cend() });

    connect(&m_refreshTimer, &QTimer::timeout, this, [this] {
        refreshDiagnostics();
        refreshStatus();
    });
    // At 250 ms, diagnostics and status are refreshed about four times a second, even when no
    // signal announces a change.
    m_refreshTimer.start(kRefreshIntervalMs);

    setWindowTitle(QStringLiteral("Quellora"));
    if (!QGuiApplication::windowIcon().isNull())
        setWindowIcon(QGuiApplication::windowIcon());

    refreshUiState();
    // Colours are not part of refreshUiState(), so their first values are set here.
    updateColorControls(session().settings().foreground);
    m_colorPanel->showBackground(session().settings().background);

    // Deferred to the first turn of the event loop, so the hub opens over a shown window.
    QTimer::singleShot(0, this, [this] {
        // A document opened before the event loop first turns makes the hub needless.
        if (m_startupHubShown || session().hasDocument())
            return;
        m_startupHubShown = true;
        showCreateOpenHub();
    });
}

// A drag still open now would be ended by the focus leaving the canvas while the base class
// tears the window down, and its signals would reach a window that is no longer there.
MainWindow::~MainWindow()
{
    m_canvas->session().finishInteraction();
}

EditingSession &MainWindow::session() const
{
    return m_canvas->session();
}

bool MainWindow::eventFilter(QObject *watched, QEvent *event)
{
    return m_pointerRouter->eventFilter(watched, event);
}

void MainWindow::keyPressEvent(QKeyEvent *event)
{
    QMainWindow::keyPressEvent(event);
}

void MainWindow::refreshUiState()
{
    m_actions->setDocumentAvailable(session().hasDocument());
    m_painterActions->setDocumentAvailable(session().hasDocument());
    m_actions->setUndoRedoAvailable(
        session().commandManager().canUndo(), session().commandManager().canRedo());
    refreshLayers();
    refreshHistory();
    refreshNavigator();
    refreshStatus();
}

void MainWindow::refreshStatus()
{
    m_statusLabels->refresh(*m_canvas, m_toolManager->activeToolType());
}

void MainWindow::showMessage(const QString &text)
{
    statusBar()->showMessage(text, kMessageTimeoutMs);
}

void MainWindow::setStartupDiagnostics(const QList<QString> &lines)
{
    m_startupDiagnostics = lines;
    refreshDiagnostics();
    // constLast() needs a non-empty list. Of several lines just the last appears in the status
    // bar, for 4000 ms.
    if (!m_startupDiagnostics.isEmpty())
        showMessage(m_startupDiagnostics.constLast());
}

void MainWindow::showPreferences()
{
    // Both paths go in through one arg() call, so a %2 inside the first path is not mistaken for a
    // placeholder.
    const QString text = QStringLiteral("Quellora preferences are stored with the runtime.\n\n"
                                        "Executable directory:\n%1\n\nDiagnostics log:\n%2")
                             .arg(AppPaths::executableDir(), AppPaths::diagnosticsLogPath());
    QMessageBox::information(this, QStringLiteral("Preferences"), text);
}

void MainWindow::showAbout()
{
    QMessageBox::about(this, QStringLiteral("Quellora"),
        QStringLiteral("Quellora MVP\nQt painting program with tools, layers, commands, and "
                       "deployment-ready assets."));
}
