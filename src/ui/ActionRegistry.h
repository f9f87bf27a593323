#pragma once

#include "tools/Tool.h"

#include <QKeySequence>
#include <QList>
#include <QObject>
#include <QString>

class QAction;
class QActionGroup;

// Every command of the application as a QAction, made in one place so that menus, tool bars
// and shortcuts share one vocabulary. The main window places the actions and connects their
// handlers; the registry only groups them and switches them on and off.
class ActionRegistry final : public QObject
{
    Q_OBJECT

public:
    explicit ActionRegistry(QObject *parent = nullptr);

    QList<QAction *> fileDocumentActions() const;
    QList<QAction *> layerDocumentActions() const;
    QList<QAction *> toolActions() const;
    QList<QAction *> sideToolActions() const;
    QAction *toolAction(ToolType type) const;

    void setDocumentAvailable(bool available);
    void setUndoRedoAvailable(bool undoAvailable, bool redoAvailable);

    // Read directly by the main window; the registry owns them as its children.
    QAction *newAction = nullptr;
    QAction *openAction = nullptr;
    QAction *importAction = nullptr;
    QAction *saveAction = nullptr;
    QAction *saveAsAction = nullptr;
    QAction *exportAction = nullptr;
    QAction *closeAction = nullptr;
    QAction *exitAction = nullptr;
    QAction *undoAction = nullptr;
    QAction *redoAction = nullptr;
    QAction *cutAction = nullptr;
    QAction *copyAction = nullptr;
    QAction *pasteAction = nullptr;
    QAction *clearAction = nullptr;
    QAction *deselectAction = nullptr;
    QAction *preferencesAction = nullptr;
    QAction *zoomInAction = nullptr;
    QAction *zoomOutAction = nullptr;
    QAction *fitCanvasAction = nullptr;
    QAction *rotateLeftAction = nullptr;
    QAction *rotateRightAction = nullptr;
    QAction *resetViewAction = nullptr;
    QAction *filterGalleryAction = nullptr;
    QAction *addLayerAction = nullptr;
    QAction *deleteLayerAction = nullptr;
    QAction *duplicateLayerAction = nullptr;
    QAction *renameLayerAction = nullptr;
    QAction *moveLayerUpAction = nullptr;
    QAction *moveLayerDownAction = nullptr;
    QAction *mergeDownAction = nullptr;
    QAction *toggleVisibilityAction = nullptr;
    QAction *toggleLockAction = nullptr;
    QAction *layerOpacityAction = nullptr;
    QAction *blendModeAction = nullptr;

    QAction *brushAction = nullptr;
    QAction *eraserAction = nullptr;
    QAction *fillAction = nullptr;
    QAction *colorPickerAction = nullptr;
    QAction *moveAction = nullptr;
    QAction *selectionAction = nullptr;
    QAction *transformAction = nullptr;
    QAction *shapeAction = nullptr;
    QAction *textAction = nullptr;
    QAction *handAction = nullptr;
    QAction *zoomAction = nullptr;

    QActionGroup *toolGroup = nullptr;

private:
    QAction *makeAction(const QString &text, const QKeySequence &shortcut, const QString &tip);
    QAction *makeToolAction(ToolType type, const QString &text, const QKeySequence &shortcut);
    void createFileActions();
    void createEditActions();
    void createViewActions();
    void createLayerActions();
    void createToolActions();
    void applyIcons();
};
