#pragma once

#include "ui/ColorPanel.h"

#include <QEvent>
#include <QList>
#include <QMainWindow>
#include <QMessageBox>
#include <QPointF>
#include <QPointer>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QTimer>

class ActionRegistry;
class BrushPresetsPanel;
class ColorPanel;
class DocumentEdits;
class DocumentFiles;
class EditingSession;
class HistoryPanel;
class LayersPanel;
class NavigatorPanel;
class OpenGLCanvasWidget;
class PainterActions;
class PainterHabits;
class PerformancePanel;
class PointerRouter;
class RecentColorsBar;
class StatusBarLabels;
class ToolManager;
class ToolOptionsPanel;
class QAction;
class QCloseEvent;
class QColor;
class QComboBox;
class QDockWidget;
class QKeyEvent;
class QLabel;
class QListWidget;
class QListWidgetItem;
class QMenu;
class QPushButton;
class QSlider;
class QSpinBox;
struct EditOutcome;

// The application's only top-level window: the canvas in the centre, menus and tool bars over
// the action registry, the docks on the right and the status bar. It wires actions, canvas,
// layer manager, history and the objects of each dock, the pointer router and the document
// files together.
class MainWindow final : public QMainWindow
{
    Q_OBJECT

public:
    explicit MainWindow(QWidget *parent = nullptr);
    ~MainWindow() override;

    // Layout and refresh (MainWindow.cpp)
    void refreshUiState();
    void refreshStatus();
    void showMessage(const QString &text);
    void setStartupDiagnostics(const QList<QString> &lines);
    QStringList startupDiagnostics() const { return m_startupDiagnostics; }
    void showPreferences();

    // Document commands, handed to the document files (MainWindow_files.cpp)
    void showCreateOpenHub();
    void openFile(const QString &path);
    void importFile(const QString &path);
    bool save();
    bool saveAs();
    bool saveDocument();
    bool saveDocumentAs();
    bool maybeSaveModified();
    // The document's path was not chosen by the artist in this run (a recovered copy said
    // it): the first Save there asks before replacing a file, as Save As would.
    void confirmBeforeSavingTo(const QString &path);
    void closeDocument();
    void exportImage();
    void exportOpenRaster();

    // Layers panel and layer dialogs (MainWindow_layers.cpp)
    void refreshLayers();
    void showLayerOpacityDialog();
    void renameActiveLayer();
    void showBlendModeDialog();
    void toggleActiveLayerVisibility();
    void toggleActiveLayerLock();
    void toggleActiveLayerAlphaLock();

    // Clipboard, clear, filters and reference images (MainWindow_edit.cpp)
    void copyActiveLayer();
    void cutActiveLayer();
    void pasteImageFromClipboard();
    void clearActiveLayer();
    void showFilterGallery();
    void importReferenceFile(const QString &path);

    // Colour controls, brush presets and information docks (MainWindow_docks.cpp)
    void updateColorControls(const QColor &color);
    void chooseForegroundColor();
    void chooseBackgroundColor();
    void applyBrushPreset(QListWidgetItem *item);
    void applyBrushPresetNamed(const QString &name);
    void refreshHistory();
    void refreshNavigator();
    void refreshDiagnostics();

    OpenGLCanvasWidget *canvas() const { return m_canvas; }
    // What the canvas shows and edits: the document, its history, selection and tool settings.
    EditingSession &session() const;
    ActionRegistry *actions() const { return m_actions; }
    ToolManager *toolManager() const { return m_toolManager; }
    ToolOptionsPanel *toolOptionsPanel() const { return m_toolOptionsPanel; }

signals:
    // The document was written to its project file and is no longer modified.
    void projectSaved(const QString &path);

protected:
    // Every event of the application passes here; the pointer router reroutes what is aimed
    // at the canvas (MainWindow.cpp).
    bool eventFilter(QObject *watched, QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

    void closeEvent(QCloseEvent *event) override;

private:
    // Construction (MainWindow_layout.cpp): the menus, tool bars, docks and status bar
    void buildMenus();
    void buildToolBars();
    void buildDocks();
    void buildStatusBar();
    // The seven docks in the order of the Window menu.
    QList<QDockWidget *> docks() const;

    // Dock contents and their wiring, each next to the operations it serves
    QWidget *buildLayersPanel(); // MainWindow_layers.cpp
    QWidget *buildColorPanel(); // MainWindow_docks.cpp
    QWidget *buildBrushPresetsPanel();
    QWidget *buildHistoryPanel();
    QWidget *buildNavigatorPanel();
    QWidget *buildPerformancePanel();

    // Wiring (MainWindow_actions.cpp)
    void connectActions();
    void connectFileActions();
    void connectEditActions();
    void connectLayerActions();
    void connectDocumentSignals();
    void connectPainterActions();
    void endCanvasInteraction();
    void showAbout();

    // The window side of the edits: clipboard, messages and warnings (MainWindow_edit.cpp)
    DocumentEdits documentEdits() const;
    void report(const EditOutcome &outcome);

    // Document command helpers (MainWindow_files.cpp)
    void buildDocumentFiles();
    void chooseAndOpenFile();
    void chooseAndImportFile();
    void warn(const QString &title, const QString &text);

    OpenGLCanvasWidget *m_canvas = nullptr;
    ActionRegistry *m_actions = nullptr;
    DocumentFiles *m_files = nullptr;
    ToolManager *m_toolManager = nullptr;
    ToolOptionsPanel *m_toolOptionsPanel = nullptr;
    PainterHabits *m_painterHabits = nullptr;
    PainterActions *m_painterActions = nullptr;
    StatusBarLabels *m_statusLabels = nullptr;

    // Layers panel and its controls
    LayersPanel *m_layersPanel = nullptr;
    QListWidget *m_layersList = nullptr;
    QSlider *m_layerOpacitySlider = nullptr;
    QComboBox *m_blendModeCombo = nullptr;

    // Colour, presets and information docks
    ColorPanel *m_colorPanel = nullptr;
    QPushButton *m_foregroundButton = nullptr;
    QPushButton *m_backgroundButton = nullptr;
    QSpinBox *m_redSpin = nullptr;
    QSpinBox *m_greenSpin = nullptr;
    QSpinBox *m_blueSpin = nullptr;
    QSpinBox *m_alphaSpin = nullptr;
    RecentColorsBar *m_recentColors = nullptr;
    BrushPresetsPanel *m_brushPresetsList = nullptr;
    HistoryPanel *m_historyList = nullptr;
    NavigatorPanel *m_navigatorPreview = nullptr;
    PerformancePanel *m_performanceLabel = nullptr;

    PointerRouter *m_pointerRouter = nullptr;

    QDockWidget *m_layersDock = nullptr;
    QDockWidget *m_colorDock = nullptr;
    QDockWidget *m_brushPresetsDock = nullptr;
    QDockWidget *m_toolOptionsDock = nullptr;
    QDockWidget *m_historyDock = nullptr;
    QDockWidget *m_navigatorDock = nullptr;
    QDockWidget *m_performanceDock = nullptr;
    QMenu *m_windowMenu = nullptr;
    QAction *m_exportOpenRasterAction = nullptr;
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
