/*
 * Checks the commands, tools, shortcuts, icons and enabled states that an ActionRegistry sets up.
 * The tests build a fresh registry and read it two ways, through its public members and through
 * findChildren, so a member tied to the wrong action or an action left out shows up. Visible texts
 * identify actions and are compared with their ampersands and dots. The table-driven tests pair a
 * _data slot with a test slot of the same name, and the shortcut tests put the registry inside a
 * real, active window. Enabled states hang on two inputs, setDocumentAvailable and
 * setUndoRedoAvailable, which must not overwrite each other.
 */
#include "ui/ActionRegistry.h"

#include "tools/ToolManager.h"

#include <QAction>
#include <QActionGroup>
#include <QImage>
#include <QMainWindow>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>

#include <memory>

namespace {

// What works with no document open and nothing to undo or redo. The list is in menu order, so a
// test has to sort a copy before comparing it with enabledTexts.
const QStringList kInitiallyEnabled
    = { "&New", "&Open/Load...", "&Import...", "E&xit", "&Preferences..." };

// Keeps the order of the given list, so comparing the result checks order as well as content.
QStringList texts(const QList<QAction *> &actions)
{
    QStringList result;
    for (const QAction *action : actions)
        result << action->text();
    return result;
}

// Sorts the result because findChildren follows the order of creation, which these comparisons
// should not depend on. The sort goes by character code, so "&Preferences..." comes before
// "E&xit".
QStringList enabledTexts(const ActionRegistry &registry)
{
    QStringList result;
    for (const QAction *action : registry.findChildren<QAction *>()) {
        if (action->isEnabled())
            result << action->text();
    }
    result.sort();
    return result;
}

// Matches the whole text including the mnemonic ampersand, so "Fill" cannot pick up "&Filter
// Gallery...". Returns null when nothing matches, so callers verify the pointer before using it.
QAction *actionWithText(const ActionRegistry &registry, const QString &text)
{
    for (QAction *action : registry.findChildren<QAction *>()) {
        if (action->text() == text)
            return action;
    }
    return nullptr;
}

// A fixed size and pixel format let two icons be compared with QImage equality, which also looks
// at size. A null icon gives an empty image, in which hasVisiblePixels finds nothing.
QImage render(const QIcon &icon)
{
    return icon.pixmap(QSize(24, 24)).toImage().convertToFormat(QImage::Format_ARGB32);
}

// One pixel with any opacity at all is enough. An empty image has no rows to walk and gives false.
bool hasVisiblePixels(const QImage &image)
{
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (qAlpha(image.pixel(x, y)) > 0)
                return true;
        }
    }
    return false;
}

} // namespace

// Holds no members: the registry lives inside the test function, so checked tools and enabled
// states cannot leak from one test or row into the next.
class TestActionRegistry final : public QObject
{
    Q_OBJECT

private slots:
    // Test mode sends the standard settings and data locations to separate folders, which keeps
    // the user's own files out of the run.
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    // Expected values for the 34 commands. An empty icon or tip and an empty QKeySequence are
    // expectations too: the command must have none.
    void commandActions_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QKeySequence>("shortcut");
        QTest::addColumn<QString>("icon");
        QTest::addColumn<QString>("tip");

        // The text serves as the row name as well as the lookup key, so a failure names the
        // command directly.
        const auto row = [](const char *text, const QKeySequence &shortcut, const char *icon,
                             const char *tip) {
            QTest::newRow(text) << QString::fromUtf8(text) << shortcut << QString::fromUtf8(icon)
                                << QString::fromUtf8(tip);
        };
        const auto keys = [](const char *text) { return QKeySequence::fromString(text); };
        row("&New", keys("Ctrl+N"), "file-plus", "Create a new document");
        row("&Open/Load...", keys("Ctrl+O"), "folder-open", "Open an QLR project or image");
        row("&Import...", keys("Ctrl+I"), "file-import", "Import image into the current document");
        row("&Save", keys("Ctrl+S"), "device-floppy", "Save current QLR project");
        // Save As and Quit have platform bindings only (none at all for Quit on Windows).
        row("Save &As...", QKeySequence(QKeySequence::SaveAs), "device-floppy",
            "Save current project under a new path");
        row("&Export...", keys("Ctrl+E"), "file-export", "Export merged image");
        row("&Close Document", keys("Ctrl+W"), "x", "");
        row("E&xit", QKeySequence(QKeySequence::Quit), "", "");
        row("&Undo", keys("Ctrl+Z"), "arrow-back-up", "");
        row("&Redo", keys("Ctrl+Shift+Z"), "arrow-forward-up", "");
        row("Cu&t", keys("Ctrl+X"), "", "");
        row("&Copy", keys("Ctrl+C"), "", "");
        row("&Paste", keys("Ctrl+V"), "", "");
        row("&Clear", keys("Del"), "trash", "");
        row("&Deselect", keys("Ctrl+D"), "x", "");
        // An empty sequence demands that the command has no shortcut, so giving it a key later
        // means changing this row too.
        row("&Preferences...", QKeySequence(), "settings", "");
        row("Zoom &In", keys("Ctrl++"), "zoom-in", "");
        row("Zoom &Out", keys("Ctrl+-"), "zoom-out", "");
        row("&Fit Canvas", keys("Ctrl+0"), "arrow-autofit-content", "");
        row("Rotate &Left", keys("Ctrl+["), "arrow-back-up", "Rotate the canvas view left");
        row("Rotate &Right", keys("Ctrl+]"), "arrow-forward-up", "Rotate the canvas view right");
        row("&Reset View", QKeySequence(), "zoom-reset", "");
        row("&Filter Gallery...", QKeySequence(), "adjustments", "");
        row("&Add Layer", keys("Ctrl+Shift+N"), "plus", "");
        row("&Delete Layer", QKeySequence(), "minus", "");
        row("D&uplicate Layer", QKeySequence(), "copy-plus", "");
        row("&Rename Layer", QKeySequence(), "letter-t", "");
        row("Move Layer &Up", QKeySequence(), "arrow-up", "");
        row("Move Layer &Down", QKeySequence(), "arrow-down", "");
        row("&Merge Down", QKeySequence(), "git-merge", "");
        row("Toggle &Visibility", QKeySequence(), "eye", "");
        row("Toggle &Lock", QKeySequence(), "lock", "");
        row("Layer &Opacity", QKeySequence(), "droplet", "");
        row("&Blend Mode", QKeySequence(), "blend-mode", "");
    }

    // Looks the command up by text and checks it against its row. Window context matters because
    // shortcutsTrigger relies on a key working anywhere in the window that holds the action.
    void commandActions()
    {
        QFETCH(QString, text);
        QFETCH(QKeySequence, shortcut);
        QFETCH(QString, icon);
        QFETCH(QString, tip);

        ActionRegistry registry;
        QAction *action = actionWithText(registry, text);
        QVERIFY(action);
        QCOMPARE(action->shortcut(), shortcut);
        QCOMPARE(action->shortcutContext(), Qt::WindowShortcut);
        QCOMPARE(action->statusTip(), tip);
        // QAction derives a tool tip from its text when none is set, so an empty tip in the row
        // says nothing about toolTip() and only the status tip is compared.
        if (!tip.isEmpty())
            QCOMPARE(action->toolTip(), tip);
        QVERIFY(!action->isCheckable());
        if (icon.isEmpty()) {
            QVERIFY(action->icon().isNull());
        } else {
            // Equality alone would also hold for two blank images, hence the check for visible
            // pixels before the icon is compared with the named resource.
            const QImage drawn = render(action->icon());
            QVERIFY(hasVisiblePixels(drawn));
            QCOMPARE(drawn, render(QIcon(QStringLiteral(":/icons/%1.svg").arg(icon))));
        }
    }

    // Ties the public members to their commands. Both lists run in the same order, so swapping two
    // members, say undoAction and redoAction, fails here although a lookup by text would still
    // find both commands.
    void membersHoldTheirCommands()
    {
        ActionRegistry registry;
        const QList<QAction *> members = { registry.newAction, registry.openAction,
            registry.importAction, registry.saveAction, registry.saveAsAction,
            registry.exportAction, registry.closeAction, registry.exitAction, registry.undoAction,
            registry.redoAction, registry.cutAction, registry.copyAction, registry.pasteAction,
            registry.clearAction, registry.deselectAction, registry.preferencesAction,
            registry.zoomInAction, registry.zoomOutAction, registry.fitCanvasAction,
            registry.rotateLeftAction, registry.rotateRightAction, registry.resetViewAction,
            registry.filterGalleryAction, registry.addLayerAction, registry.deleteLayerAction,
            registry.duplicateLayerAction, registry.renameLayerAction, registry.moveLayerUpAction,
            registry.moveLayerDownAction, registry.mergeDownAction, registry.toggleVisibilityAction,
            registry.toggleLockAction, registry.layerOpacityAction, registry.blendModeAction };
        QCOMPARE(texts(members),
            QStringList({ "&New", "&Open/Load...", "&Import...", "&Save", "Save &As...",
                "&Export...", "&Close Document", "E&xit", "&Undo", "&Redo", "Cu&t", "&Copy",
                "&Paste", "&Clear", "&Deselect", "&Preferences...", "Zoom &In", "Zoom &Out",
                "&Fit Canvas", "Rotate &Left", "Rotate &Right", "&Reset View", "&Filter Gallery...",
                "&Add Layer", "&Delete Layer", "D&uplicate Layer", "&Rename Layer",
                "Move Layer &Up", "Move Layer &Down", "&Merge Down", "Toggle &Visibility",
                "Toggle &Lock", "Layer &Opacity", "&Blend Mode" }));
        // 34 commands and 11 tools, all owned by the registry so they die with the window.
        QCOMPARE(registry.findChildren<QAction *>().size(), 45);
        // The parent decides ownership: deleting the registry deletes these actions, so pointers
        // to them must not outlive it.
        for (QAction *action : members)
            QCOMPARE(action->parent(), &registry);
        QCOMPARE(registry.toolGroup->parent(), &registry);
    }

    // Order counts, since the first entry is what shortcut() returns and the "&Redo" row in
    // commandActions expects Ctrl+Shift+Z there. Ctrl+Y must stay second.
    void redoHasBothShortcuts()
    {
        ActionRegistry registry;
        QCOMPARE(registry.redoAction->shortcuts(),
            QList<QKeySequence>(
                { QKeySequence::fromString("Ctrl+Shift+Z"), QKeySequence::fromString("Ctrl+Y") }));
    }

    // The rows must stay in ToolType order, because the expected enum value is just the row's
    // position: Brush is 0, Move is 4 and Zoom, the last, is 10.
    void toolActions_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("shortcut");
        QTest::addColumn<QString>("icon");
        const char *rows[][3] = { { "Brush", "B", "brush" }, { "Eraser", "E", "eraser" },
            { "Fill", "F", "bucket" }, { "Color Picker", "I", "color-picker" },
            { "Move", "V", "pointer" }, { "Selection", "M", "select" },
            { "Transform", "Ctrl+T", "arrows-maximize" }, { "Shape", "U", "square" },
            { "Text", "T", "letter-t" }, { "Hand", "H", "hand-stop" }, { "Zoom", "Z", "zoom-in" } };
        // Counts up once per row and so supplies the numeric tool type; inserting a row in the
        // middle shifts the values after it.
        int type = 0;
        for (const auto &row : rows) {
            QTest::newRow(row[0]) << type++ << QString::fromUtf8(row[0])
                                  << QString::fromUtf8(row[1]) << QString::fromUtf8(row[2]);
        }
    }

    // The same action must come back from toolAction(type) and from position type in
    // toolActions(), and its data must hold that number. Other code can then go from action to
    // tool and back without a table.
    void toolActions()
    {
        QFETCH(int, type);
        QFETCH(QString, text);
        QFETCH(QString, shortcut);
        QFETCH(QString, icon);

        ActionRegistry registry;
        QAction *action = registry.toolAction(static_cast<ToolType>(type));
        QVERIFY(action);
        QCOMPARE(registry.toolActions().at(type), action);
        QCOMPARE(action->text(), text);
        QCOMPARE(action->toolTip(), text);
        QCOMPARE(action->statusTip(), text);
        QCOMPARE(action->shortcut(), QKeySequence::fromString(shortcut));
        QVERIFY(action->isCheckable());
        QCOMPARE(action->data(), QVariant(type));
        QCOMPARE(action->actionGroup(), registry.toolGroup);
        // Both would be blank if the file were missing.
        QVERIFY(hasVisiblePixels(render(action->icon())));
        QCOMPARE(render(action->icon()), render(QIcon(QStringLiteral(":/icons/%1.svg").arg(icon))));
    }

    // Compares the registry with ToolManager, as key and name exist in both and could drift apart.
    // It also requires that no other action uses the key, since Qt treats a shortcut shared by two
    // enabled actions in one window as ambiguous and triggers neither.
    void eachToolKeyIsTheToolsOwnAndNoOtherAction()
    {
        ActionRegistry registry;
        ToolManager tools;
        const QList<QAction *> all = registry.findChildren<QAction *>();
        for (QAction *action : registry.toolActions()) {
            // The number stored in the action is the link to the matching tool in ToolManager.
            const auto type = static_cast<ToolType>(action->data().toInt());
            const QKeySequence key = action->shortcut();
            QVERIFY2(!key.isEmpty(), qPrintable(action->text()));
            QCOMPARE(key, tools.tool(type)->shortcut());
            QCOMPARE(action->text(), tools.tool(type)->name());
            for (QAction *other : all) {
                if (other == action)
                    continue;
                // Uses shortcuts() rather than shortcut() so that secondary keys such as Ctrl+Y
                // for redo count as clashes too.
                QVERIFY2(!other->shortcuts().contains(key),
                    qPrintable(action->text() + QStringLiteral(" and ") + other->text()));
            }
        }
    }

    // With tools numbered 0 to 10, eleven is the first value past the end and minus one the last
    // before the start.
    void toolActionOutsideRangeIsNull_data()
    {
        QTest::addColumn<int>("value");
        QTest::newRow("eleven") << 11;
        QTest::newRow("negative") << -1;
        QTest::newRow("far") << 1000;
    }

    // A value outside the enum has to give null instead of indexing past the list, so callers can
    // test the pointer.
    void toolActionOutsideRangeIsNull()
    {
        QFETCH(int, value);
        ActionRegistry registry;
        QCOMPARE(registry.toolAction(static_cast<ToolType>(value)), nullptr);
    }

    // Fixes the content and order of the lists handed out for menus and tool bars. "&Deselect" is
    // a command but sits among the side tools, right after "Selection".
    void groups()
    {
        ActionRegistry registry;
        QCOMPARE(texts(registry.fileDocumentActions()),
            QStringList({ "&Save", "Save &As...", "&Export...", "&Close Document" }));
        QCOMPARE(texts(registry.layerDocumentActions()),
            QStringList({ "&Add Layer", "&Delete Layer", "D&uplicate Layer", "&Rename Layer",
                "Move Layer &Up", "Move Layer &Down", "&Merge Down", "Toggle &Visibility",
                "Toggle &Lock", "Layer &Opacity", "&Blend Mode" }));
        QCOMPARE(texts(registry.sideToolActions()),
            QStringList({ "Brush", "Eraser", "Fill", "Color Picker", "Selection", "&Deselect",
                "Transform", "Shape", "Text" }));
        QCOMPARE(registry.toolGroup->actions(), registry.toolActions());
        QVERIFY(registry.toolGroup->isExclusive());
    }

    // Move, Hand and Zoom have actions and shortcuts but no place in the side list. Every entry
    // needs a drawn icon.
    void sideToolBarLeavesOutMoveHandZoom()
    {
        ActionRegistry registry;
        // Held as variants of int so they compare directly with the data of a tool action.
        const QVariantList hidden
            = { int(ToolType::Move), int(ToolType::Hand), int(ToolType::Zoom) };
        for (QAction *action : registry.sideToolActions()) {
            QVERIFY2(hasVisiblePixels(render(action->icon())), qPrintable(action->text()));
            QVERIFY(!hidden.contains(action->data()));
        }
        // Deselect carries no data, so code that reads a ToolType from a side action must check
        // isValid() first: toInt() on an invalid variant gives 0, which is Brush.
        QVERIFY(!registry.deselectAction->data().isValid());
    }

    // A checkable command would look like a tool to code that tests isCheckable, as
    // shortcutsTrigger does. The second comparison also requires the tools to be created in the
    // order toolActions() returns them.
    void onlyToolActionsAreCheckable()
    {
        ActionRegistry registry;
        QStringList checkable;
        for (const QAction *action : registry.findChildren<QAction *>()) {
            if (action->isCheckable())
                checkable << action->text();
        }
        QCOMPARE(checkable.size(), 11);
        QCOMPARE(checkable, texts(registry.toolActions()));
    }

    // The starting state before any setter is called: Brush is already the checked tool although
    // it is still disabled, as no tool appears among the enabled texts.
    void freshRegistry()
    {
        ActionRegistry registry;
        QStringList expected = kInitiallyEnabled;
        expected.sort();
        QCOMPARE(enabledTexts(registry), expected);
        QVERIFY(registry.brushAction->isChecked());
        QCOMPARE(registry.toolGroup->checkedAction(), registry.brushAction);
    }

    // All four combinations, so an implementation that treats the two flags as one is caught by
    // the rows where they differ.
    void documentAvailabilityLeavesUndoRedo_data()
    {
        QTest::addColumn<bool>("undo");
        QTest::addColumn<bool>("redo");
        QTest::newRow("neither") << false << false;
        QTest::newRow("undo only") << true << false;
        QTest::newRow("redo only") << false << true;
        QTest::newRow("both") << true << true;
    }

    // Undo and redo keep their own state while the document comes and goes. In the "undo only"
    // row, opening a document leaves just "&Redo" disabled, and closing it leaves the five initial
    // commands plus "&Undo" enabled.
    void documentAvailabilityLeavesUndoRedo()
    {
        QFETCH(bool, undo);
        QFETCH(bool, redo);
        ActionRegistry registry;
        // Set before the document state changes, so that both later calls have a chance to
        // overwrite it.
        registry.setUndoRedoAvailable(undo, redo);

        registry.setDocumentAvailable(true);
        QStringList disabled;
        for (const QAction *action : registry.findChildren<QAction *>()) {
            if (!action->isEnabled())
                disabled << action->text();
        }
        // Not sorted: at most two entries are expected, and undo has to be created before redo for
        // the order to match.
        QStringList expectedDisabled;
        if (!undo)
            expectedDisabled << "&Undo";
        if (!redo)
            expectedDisabled << "&Redo";
        QCOMPARE(disabled, expectedDisabled);

        registry.setDocumentAvailable(false);
        QStringList expected = kInitiallyEnabled;
        if (undo)
            expected << "&Undo";
        if (redo)
            expected << "&Redo";
        expected.sort();
        QCOMPARE(enabledTexts(registry), expected);
    }

    // In an exclusive group, triggering the checked action must not uncheck it, or no tool would
    // be active. The group still reports the trigger, so listeners see a repeated choice as well.
    void checkedToolStaysCheckedWhenTriggeredAgain()
    {
        ActionRegistry registry;
        // Needed because the tools start disabled, and a disabled action does not respond to
        // trigger().
        registry.setDocumentAvailable(true);
        QSignalSpy spy(registry.toolGroup, &QActionGroup::triggered);
        registry.brushAction->trigger();
        QVERIFY(registry.brushAction->isChecked());
        QCOMPARE(spy.count(), 1);
        QCOMPARE(spy.at(0).at(0).value<QAction *>(), registry.brushAction);

        // Choosing another tool must move the check mark, leaving Brush unchecked.
        registry.textAction->trigger();
        QVERIFY(registry.textAction->isChecked());
        QVERIFY(!registry.brushAction->isChecked());
    }

    // A selection of keys, weighted towards those that may fail when really typed: both redo keys,
    // digits, brackets and single letters.
    void shortcutsTrigger_data()
    {
        QTest::addColumn<QString>("keys");
        QTest::addColumn<QString>("text");
        QTest::newRow("redo main") << "Ctrl+Shift+Z"
                                   << "&Redo";
        QTest::newRow("redo alternative") << "Ctrl+Y"
                                          << "&Redo";
        QTest::newRow("fit") << "Ctrl+0"
                             << "&Fit Canvas";
        QTest::newRow("rotate left") << "Ctrl+["
                                     << "Rotate &Left";
        QTest::newRow("rotate right") << "Ctrl+]"
                                      << "Rotate &Right";
        QTest::newRow("transform") << "Ctrl+T"
                                   << "Transform";
        QTest::newRow("eraser") << "E"
                                << "Eraser";
        QTest::newRow("picker") << "I"
                                << "Color Picker";
        QTest::newRow("move") << "V"
                              << "Move";
        QTest::newRow("hand") << "H"
                              << "Hand";
        QTest::newRow("zoom tool") << "Z"
                                   << "Zoom";
        QTest::newRow("add layer") << "Ctrl+Shift+N"
                                   << "&Add Layer";
    }

    // Sends real key events through a window, which shows that a shortcut reaches its action;
    // commandActions only compares the stored sequence.
    void shortcutsTrigger()
    {
        QFETCH(QString, keys);
        QFETCH(QString, text);

        QMainWindow window;
        // The window owns the registry, so it is deleted along with the window at the end of the
        // test.
        auto *registry = new ActionRegistry(&window);
        // A window shortcut works only once its action belongs to a widget in that window; being a
        // child of the registry is not enough.
        window.addActions(registry->findChildren<QAction *>());
        registry->setDocumentAvailable(true);
        registry->setUndoRedoAvailable(true, true);
        window.show();
        window.activateWindow();
        // Qt delivers window shortcuts only to the active window, so keys sent earlier could be
        // lost.
        QVERIFY(QTest::qWaitForWindowActive(&window));

        QAction *action = actionWithText(*registry, text);
        QVERIFY(action);
        QSignalSpy spy(action, &QAction::triggered);
        QTest::keySequence(&window, QKeySequence::fromString(keys));
        // Exactly one trigger: zero would mean a lost or ambiguous key, two a double connection.
        QCOMPARE(spy.count(), 1);
        if (action->isCheckable()) {
            QVERIFY(action->isChecked());
            QCOMPARE(registry->toolGroup->checkedAction(), action);
        }
    }

    // The same setup without setDocumentAvailable or setUndoRedoAvailable, so redo and Eraser are
    // still disabled. Neither key may trigger its action, and Brush must remain the checked tool.
    void disabledActionsIgnoreShortcuts()
    {
        QMainWindow window;
        auto *registry = new ActionRegistry(&window);
        window.addActions(registry->findChildren<QAction *>());
        window.show();
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));

        QSignalSpy redo(registry->redoAction, &QAction::triggered);
        QSignalSpy eraser(registry->eraserAction, &QAction::triggered);
        QTest::keySequence(&window, QKeySequence::fromString("Ctrl+Y"));
        QTest::keySequence(&window, QKeySequence::fromString("E"));
        QCOMPARE(redo.count(), 0);
        QCOMPARE(eraser.count(), 0);
        QVERIFY(registry->brushAction->isChecked());
    }
};

// Provides the application object that the icons and windows need. The moc include below is
// required because the class with Q_OBJECT is defined in this source file.
QTEST_MAIN(TestActionRegistry)
#include "tst_actionregistry.moc"
