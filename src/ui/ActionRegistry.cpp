/*
 * Creates the application's actions, gives them shortcuts, tips and icons, and enables or disables
 * them in groups. The constructor runs the create methods first, because the later steps
 * dereference the action pointers those methods fill in. Tool actions come from the tool catalog
 * and are stored through a table of member pointers indexed by tool type, which also serves the
 * lookup by type. Two separate switches control availability: one follows whether a document is
 * open, the other sets undo and redo.
 */
#include "ui/ActionRegistry.h"

#include "tools/ToolCatalog.h"

#include <QAction>
#include <QActionGroup>
#include <QIcon>

#include <iterator>
#include <utility>

namespace {

// For keys fixed by the program; the text is parsed independently of the user's language, unlike
// the platform bindings returned by standard().
QKeySequence portable(const char *text)
{
    return QKeySequence(QString::fromLatin1(text), QKeySequence::PortableText);
}

QKeySequence standard(QKeySequence::StandardKey key)
{
    // The platform's primary binding; empty where the platform has none (Quit on Windows).
    return QKeySequence(key);
}

// The member holding each tool's action, in the order of the tool table.
using ToolActionMember = QAction *ActionRegistry::*;
// Indexed by the numeric tool type: Selection is 5, so the sixth entry must be selectionAction. A
// wrong order would still compile and would store a tool's action in another tool's member.
const ToolActionMember kToolActionMembers[] = { &ActionRegistry::brushAction,
    &ActionRegistry::eraserAction, &ActionRegistry::fillAction, &ActionRegistry::colorPickerAction,
    &ActionRegistry::moveAction, &ActionRegistry::selectionAction, &ActionRegistry::transformAction,
    &ActionRegistry::shapeAction, &ActionRegistry::textAction, &ActionRegistry::handAction,
    &ActionRegistry::zoomAction };
// Catches a missing or extra entry when a tool kind is added, but checks only the count, not the
// order.
static_assert(std::size(kToolActionMembers) == kToolCount);

// Builds a Qt resource path, so "brush" becomes ":/icons/brush.svg".
QIcon resourceIcon(const char *name)
{
    return QIcon(QStringLiteral(":/icons/%1.svg").arg(QLatin1String(name)));
}

} // namespace

ActionRegistry::ActionRegistry(QObject *parent)
    : QObject(parent)
{
    createFileActions();
    createEditActions();
    createViewActions();
    createLayerActions();
    createToolActions();
    // Matches the Brush default of the tool manager's active type. The tool group is exclusive, so
    // checking another tool later clears this one.
    brushAction->setChecked(true);
    applyIcons();
    // The registry starts in the state without a document. Undo and redo are outside the set this
    // call covers, which is why they are disabled separately below.
    setDocumentAvailable(false);
    undoAction->setEnabled(false);
    redoAction->setEnabled(false);
}

// Shared by all actions made here. The registry becomes the QObject parent and so deletes the
// action with itself; callers must not delete it.
QAction *ActionRegistry::makeAction(
    const QString &text, const QKeySequence &shortcut, const QString &tip)
{
    auto *action = new QAction(text, this);
    // An empty sequence leaves the action without a shortcut. This also covers a standard key for
    // which the platform has no binding.
    if (!shortcut.isEmpty()) {
        action->setShortcut(shortcut);
        action->setShortcutContext(Qt::WindowShortcut);
    }
    // Without a tip, Qt derives the tool tip from the action's text and the status tip stays
    // empty.
    if (!tip.isEmpty()) {
        action->setToolTip(tip);
        action->setStatusTip(tip);
    }
    return action;
}

// Adds what a tool needs on top of makeAction: a checked state, its type as an int in the action's
// data, and membership of the exclusive group. toolGroup must already exist when this runs.
QAction *ActionRegistry::makeToolAction(
    ToolType type, const QString &text, const QKeySequence &shortcut)
{
    QAction *action = makeAction(text, shortcut, text);
    action->setCheckable(true);
    action->setData(static_cast<int>(type));
    toolGroup->addAction(action);
    return action;
}

void ActionRegistry::createFileActions()
{
    newAction = makeAction(QStringLiteral("&New"), standard(QKeySequence::New),
        QStringLiteral("Create a new document"));
    openAction = makeAction(QStringLiteral("&Open/Load..."), standard(QKeySequence::Open),
        QStringLiteral("Open an QLR project or image"));
    importAction = makeAction(QStringLiteral("&Import..."), portable("Ctrl+I"),
        QStringLiteral("Import image into the current document"));
    saveAction = makeAction(QStringLiteral("&Save"), standard(QKeySequence::Save),
        QStringLiteral("Save current QLR project"));
    saveAsAction = makeAction(QStringLiteral("Save &As..."), standard(QKeySequence::SaveAs),
        QStringLiteral("Save current project under a new path"));
    exportAction = makeAction(
        QStringLiteral("&Export..."), portable("Ctrl+E"), QStringLiteral("Export merged image"));
    closeAction = makeAction(QStringLiteral("&Close Document"), portable("Ctrl+W"), QString());
    exitAction = makeAction(QStringLiteral("E&xit"), standard(QKeySequence::Quit), QString());
}

void ActionRegistry::createEditActions()
{
    undoAction = makeAction(QStringLiteral("&Undo"), standard(QKeySequence::Undo), QString());
    redoAction = makeAction(QStringLiteral("&Redo"), portable("Ctrl+Shift+Z"), QString());
    // Both common redo habits work; the first is the one menus show.
    redoAction->setShortcuts({ portable("Ctrl+Shift+Z"), portable("Ctrl+Y") });
    cutAction = makeAction(QStringLiteral("Cu&t"), standard(QKeySequence::Cut), QString());
    copyAction = makeAction(QStringLiteral("&Copy"), standard(QKeySequence::Copy), QString());
    pasteAction = makeAction(QStringLiteral("&Paste"), standard(QKeySequence::Paste), QString());
    clearAction = makeAction(QStringLiteral("&Clear"), standard(QKeySequence::Delete), QString());
    deselectAction = makeAction(QStringLiteral("&Deselect"), portable("Ctrl+D"), QString());
    preferencesAction = makeAction(QStringLiteral("&Preferences..."), QKeySequence(), QString());
}

void ActionRegistry::createViewActions()
{
    zoomInAction
        = makeAction(QStringLiteral("Zoom &In"), standard(QKeySequence::ZoomIn), QString());
    zoomOutAction
        = makeAction(QStringLiteral("Zoom &Out"), standard(QKeySequence::ZoomOut), QString());
    fitCanvasAction = makeAction(QStringLiteral("&Fit Canvas"), portable("Ctrl+0"), QString());
    rotateLeftAction = makeAction(QStringLiteral("Rotate &Left"), portable("Ctrl+["),
        QStringLiteral("Rotate the canvas view left"));
    rotateRightAction = makeAction(QStringLiteral("Rotate &Right"), portable("Ctrl+]"),
        QStringLiteral("Rotate the canvas view right"));
    resetViewAction = makeAction(QStringLiteral("&Reset View"), QKeySequence(), QString());
    filterGalleryAction
        = makeAction(QStringLiteral("&Filter Gallery..."), QKeySequence(), QString());
}

void ActionRegistry::createLayerActions()
{
    addLayerAction = makeAction(QStringLiteral("&Add Layer"), portable("Ctrl+Shift+N"), QString());
    deleteLayerAction = makeAction(QStringLiteral("&Delete Layer"), QKeySequence(), QString());
    duplicateLayerAction
        = makeAction(QStringLiteral("D&uplicate Layer"), QKeySequence(), QString());
    renameLayerAction = makeAction(QStringLiteral("&Rename Layer"), QKeySequence(), QString());
    moveLayerUpAction = makeAction(QStringLiteral("Move Layer &Up"), QKeySequence(), QString());
    moveLayerDownAction = makeAction(QStringLiteral("Move Layer &Down"), QKeySequence(), QString());
    mergeDownAction = makeAction(QStringLiteral("&Merge Down"), QKeySequence(), QString());
    toggleVisibilityAction
        = makeAction(QStringLiteral("Toggle &Visibility"), QKeySequence(), QString());
    toggleLockAction = makeAction(QStringLiteral("Toggle &Lock"), QKeySequence(), QString());
    layerOpacityAction = makeAction(QStringLiteral("Layer &Opacity"), QKeySequence(), QString());
    blendModeAction = makeAction(QStringLiteral("&Blend Mode"), QKeySequence(), QString());
}

void ActionRegistry::createToolActions()
{
    // Created before the loop because makeToolAction adds each new action to it.
    toolGroup = new QActionGroup(this);
    toolGroup->setExclusive(true);
    for (const ToolEntry &entry : toolEntries()) {
        // The type picks a member pointer and the new action is assigned through it, so for Brush,
        // with value 0, this line sets brushAction.
        this->*kToolActionMembers[static_cast<std::size_t>(entry.type)]
            = makeToolAction(entry.type, toolTypeName(entry.type), toolShortcut(entry.type));
    }
}

void ActionRegistry::applyIcons()
{
    // The list copies the pointers as they are at this moment, so the create methods must have run
    // already; a member still null here would be dereferenced in the loop below.
    const std::pair<QAction *, const char *> icons[] = {
        { newAction, "file-plus" },
        { openAction, "folder-open" },
        { importAction, "file-import" },
        { saveAction, "device-floppy" },
        { saveAsAction, "device-floppy" },
        { exportAction, "file-export" },
        { closeAction, "x" },
        { undoAction, "arrow-back-up" },
        { redoAction, "arrow-forward-up" },
        { clearAction, "trash" },
        { deselectAction, "x" },
        { preferencesAction, "settings" },
        { zoomInAction, "zoom-in" },
        { zoomOutAction, "zoom-out" },
        { fitCanvasAction, "arrow-autofit-content" },
        { rotateLeftAction, "arrow-back-up" },
        { rotateRightAction, "arrow-forward-up" },
        { resetViewAction, "zoom-reset" },
        { filterGalleryAction, "adjustments" },
        { addLayerAction, "plus" },
        { deleteLayerAction, "minus" },
        { duplicateLayerAction, "copy-plus" },
        { renameLayerAction, "letter-t" },
        { moveLayerUpAction, "arrow-up" },
        { moveLayerDownAction, "arrow-down" },
        { mergeDownAction, "git-merge" },
        { toggleVisibilityAction, "eye" },
        { toggleLockAction, "lock" },
        { layerOpacityAction, "droplet" },
        { blendModeAction, "blend-mode" },
        { brushAction, "brush" },
        { eraserAction, "eraser" },
        { fillAction, "bucket" },
        { colorPickerAction, "color-picker" },
        { moveAction, "pointer" },
        { selectionAction, "select" },
        { transformAction, "arrows-maximize" },
        { shapeAction, "square" },
        { textAction, "letter-t" },
        { handAction, "hand-stop" },
        { zoomAction, "zoom-in" },
    };
    for (const auto &[action, name] : icons)
        action->setIcon(resourceIcon(name));
}

QList<QAction *> ActionRegistry::fileDocumentActions() const
{
    // New, open, import and exit are left out, so setDocumentAvailable does not touch them and
    // they stay enabled without a document.
    return { saveAction, saveAsAction, exportAction, closeAction };
}

QList<QAction *> ActionRegistry::layerDocumentActions() const
{
    return { addLayerAction, deleteLayerAction, duplicateLayerAction, renameLayerAction,
        moveLayerUpAction, moveLayerDownAction, mergeDownAction, toggleVisibilityAction,
        toggleLockAction, layerOpacityAction, blendModeAction };
}

// Reads the members through the table, so the list is in tool type order and toolAction can index
// it directly.
QList<QAction *> ActionRegistry::toolActions() const
{
    QList<QAction *> actions;
    for (const ToolActionMember member : kToolActionMembers)
        actions << this->*member;
    return actions;
}

// A chosen subset in its own order, so positions here do not match tool type values. Deselect is a
// plain command among the tools: it is neither checkable nor part of the exclusive group.
QList<QAction *> ActionRegistry::sideToolActions() const
{
    return { brushAction, eraserAction, fillAction, colorPickerAction, selectionAction,
        deselectAction, transformAction, shapeAction, textAction };
}

QAction *ActionRegistry::toolAction(ToolType type) const
{
    const int index = static_cast<int>(type);
    const QList<QAction *> tools = toolActions();
    // A value outside the enumeration gives null, so callers passing an unchecked value must test
    // the result.
    return index >= 0 && index < tools.size() ? tools.at(index) : nullptr;
}

// Enables or disables everything that needs a document in one pass. Tool actions keep their
// checked state while disabled, so the chosen tool is still marked when a document becomes
// available again.
void ActionRegistry::setDocumentAvailable(bool available)
{
    QList<QAction *> actions = fileDocumentActions();
    actions << layerDocumentActions() << toolActions();
    actions << cutAction << copyAction << pasteAction << clearAction << deselectAction;
    // Undo and redo are not in the list, so a caller that changes document availability must also
    // update them through setUndoRedoAvailable.
    actions << zoomInAction << zoomOutAction << fitCanvasAction << rotateLeftAction
            << rotateRightAction << resetViewAction << filterGalleryAction;
    for (QAction *action : std::as_const(actions))
        action->setEnabled(available);
}

// Each flag is applied as given, whether or not a document is available.
void ActionRegistry::setUndoRedoAvailable(bool undoAvailable, bool redoAvailable)
{
    undoAction->setEnabled(undoAvailable);
    redoAction->setEnabled(redoAvailable);
}
