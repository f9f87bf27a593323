/*
 * Gathers the user's choice to create, open or import, and keeps the recent-project lists. The
 * chosen mode and file path sit in members that callers read through const getters. The static
 * functions work on lists in QSettings and need no dialog, so other code can record a project
 * without creating one.
 */
#pragma once

#include "document/CanvasDocument.h"

#include <QColor>
#include <QDialog>
#include <QMetaType>
#include <QString>
#include <QStringList>

class QCheckBox;
class QComboBox;
class QDialogButtonBox;
class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QPushButton;
class QSpinBox;
class QTabWidget;

// What the user chose in the hub; None when it was cancelled.
enum class HubMode : int {
    None = 0,
    Create = 1,
    Open = 2,
    Import = 3,
};
Q_DECLARE_METATYPE(HubMode)

enum class ImportMode : int {
    ImportAsLayer = 0,
    OpenAsDocument = 1,
    ImportAsReference = 2,
};
Q_DECLARE_METATYPE(ImportMode)

// The start dialog: it only collects a choice, which the main window reads after exec().
// It also keeps the recent-project lists in the user settings.
class CreateOpenHub final : public QDialog
{
    Q_OBJECT

public:
    explicit CreateOpenHub(QWidget *parent = nullptr);

    HubMode mode() const { return m_mode; }
    ImportMode importMode() const;
    QString selectedFilePath() const { return m_selectedFilePath; }
    QString selectedRecentProjectPath() const;
    NewDocumentSettings newDocumentSettings() const;

    // Merges the general, saved and loaded lists in that order, skips duplicates and stops at ten
    // paths. With eight general entries and four saved ones, one of them a duplicate, two of the
    // three new saved paths fit.
    static QStringList recentProjectPaths();
    // Moves the path to the front of both the saved and the general list. The file must already
    // exist with the qlr suffix, so call this after writing it; other paths are ignored.
    static void rememberSavedProject(const QString &path);
    // Works like rememberSavedProject, but feeds the loaded list instead of the saved one.
    static void rememberLoadedProject(const QString &path);

private:
    QWidget *buildNewTab();
    QWidget *buildOpenTab();
    QWidget *buildImportTab();
    QWidget *buildRecentTab();
    QWidget *buildTemplatesTab();
    void buildButtons(QDialogButtonBox *box);
    void applyTemplate(const QString &name);
    void selectTemplateItem(QListWidgetItem *item);
    void chooseOpenFile();
    void chooseImportFile();
    void chooseBackgroundColor();
    void switchToCustomTemplate();
    void createClicked();
    void acceptCreate();
    void openClicked();
    void importClicked();
    void recentItemActivated(QListWidgetItem *item);
    void templateItemActivated(QListWidgetItem *item);

    QTabWidget *m_tabs = nullptr;
    QComboBox *m_templateCombo = nullptr;
    QSpinBox *m_widthSpin = nullptr;
    QSpinBox *m_heightSpin = nullptr;
    QSpinBox *m_dpiSpin = nullptr;
    QPushButton *m_backgroundButton = nullptr;
    QCheckBox *m_transparentCheck = nullptr;
    QComboBox *m_colorSpaceCombo = nullptr;
    QComboBox *m_bitDepthCombo = nullptr;
    QSpinBox *m_layersSpin = nullptr;
    QLineEdit *m_openPathEdit = nullptr;
    QLineEdit *m_importPathEdit = nullptr;
    QComboBox *m_importModeCombo = nullptr;
    QListWidget *m_recentList = nullptr;
    QListWidget *m_templatesList = nullptr;
    QColor m_backgroundColor = Qt::white;
    HubMode m_mode = HubMode::None;
    QString m_selectedFilePath;
};
