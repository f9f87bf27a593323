#pragma once

#include <QList>
#include <QMainWindow>
#include <QMessageBox>
#include <QString>
#include <QStringList>
#include <QTimer>

class ActionRegistry;
class CreateOpenHub;
class OpenGLCanvasWidget;
class QCloseEvent;
class QDockWidget;
class QKeyEvent;
class QLabel;
class QMenu;
class ToolManager;

// The application's only top-level window: the canvas in the centre, menus and tool bars over
// the action registry, the docks on the right and the status bar. It wires actions, canvas,
// layer manager and history together and owns the document commands.
class MainWindow final : public QMainWindow
{
    Q_OBJECT

public:
    explicit MainWindow(QWidget *parent = nullptr);

    // Layout and refresh (MainWindow.cpp, MainWindow_status.cpp)
    void refreshUiState();
    void refreshStatus();
    void showMessage(const QString &text);
    void setStartupDiagnostics(const QList<QString> &lines);
    QStringList startupDiagnostics() const { return m_startupDiagnostics; }
    void showPreferences();

    // Document commands (MainWindow_documents.cpp)
    void showCreateOpenHub();
    void openFile(const QString &path);
    void importFile(const QString &path);
    bool save();
    bool saveAs();
    bool saveDocument();
    bool saveDocumentAs();
    bool maybeSaveModified();
    void closeDocument();
    void exportImage();

    // Layer toggles (MainWindow_layers.cpp)
    void toggleActiveLayerVisibility();
    void toggleActiveLayerLock();
    void toggleActiveLayerAlphaLock();

    OpenGLCanvasWidget *canvas() const { return m_canvas; }
    ActionRegistry *actions() const { return m_actions; }
    ToolManager *toolManager() const { return m_toolManager; }

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    // Construction (MainWindow_layout.cpp)
    void buildMenus();
    void buildToolBars();
    void buildDocks();
    void buildStatusBar();
    QDockWidget *addDock(const QString &title, const QString &objectName, QWidget *content);

    // Wiring (MainWindow_actions.cpp)
    void connectActions();
    void connectFileActions();
    void connectEditActions();
    void connectViewActions();
    void connectLayerActions();
    void connectToolActions();
    void connectDocumentSignals();
    void endCanvasInteraction();
    void showAbout();

    // Document command helpers (MainWindow_documents.cpp)
    void chooseAndOpenFile();
    void chooseAndImportFile();
    void acceptHubChoice(const CreateOpenHub &hub);
    QMessageBox::StandardButton askAboutUnsavedChanges();
    bool writeProject(const QString &path, const QString &failureTitle);
    bool confirmReplacingAppendedPath(const QString &path);
    QString suggestedExportPath() const;
    void warn(const QString &title, const QString &text);

    // Status (MainWindow_status.cpp)
    void showCursorPosition(const QPointF &canvasPosition);
    void showZoom(double zoom);

    OpenGLCanvasWidget *m_canvas = nullptr;
    ActionRegistry *m_actions = nullptr;
    ToolManager *m_toolManager = nullptr;
    QDockWidget *m_layersDock = nullptr;
    QDockWidget *m_colorDock = nullptr;
    QDockWidget *m_brushPresetsDock = nullptr;
    QDockWidget *m_toolOptionsDock = nullptr;
    QDockWidget *m_historyDock = nullptr;
    QDockWidget *m_navigatorDock = nullptr;
    QDockWidget *m_performanceDock = nullptr;
    QMenu *m_windowMenu = nullptr;
    QLabel *m_documentLabel = nullptr;
    QLabel *m_zoomLabel = nullptr;
    QLabel *m_cursorLabel = nullptr;
    QLabel *m_toolLabel = nullptr;
    QLabel *m_layerLabel = nullptr;
    QLabel *m_brushLabel = nullptr;
    QLabel *m_colorLabel = nullptr;
    QLabel *m_opacityLabel = nullptr;
    QLabel *m_fpsLabel = nullptr;
    QTimer m_refreshTimer;
    QStringList m_startupDiagnostics;
    bool m_startupHubShown = false;
};
