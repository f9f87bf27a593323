/*
 * Drives the real main window and checks what a user can see or press: menus, tool bars, docks,
 * status labels, shortcuts and layer commands. Around every test row, init() clears the settings
 * and shows a new window, and cleanup() destroys it, so documents and undo history do not carry
 * over. Tests act through the canvas, the action objects or press(), then read back label texts,
 * undo history or layer pixels. A table in a _data() function feeds the test of the same name, one
 * run per row. Menu, tool bar and label texts are compared literally and in order, so a change of
 * wording or position in the window needs the same change here.
 */
#include "MainWindowTestSupport.h"
#include "commands/LayerManager.h"
#include "runtime/AppPaths.h"
#include "tools/ToolManager.h"

#include <QDockWidget>
#include <QLabel>
#include <QMenuBar>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QToolBar>

namespace {

// Flattens actions to strings with "--" for a separator, so one comparison covers wording, order
// and grouping. The mnemonic ampersand stays in the text, so moving it to another letter also
// fails the test.
QStringList entries(const QList<QAction *> &actions)
{
    QStringList texts;
    for (const QAction *action : actions)
        texts << (action->isSeparator() ? QStringLiteral("--") : action->text());
    return texts;
}

// Matches the title with its ampersand, as in "Fi&lter". Returns nullptr if no title matches, so a
// caller that uses the result at once relies on the menu being there.
QMenu *menuTitled(const MainWindow &window, const QString &title)
{
    for (QAction *action : window.menuBar()->actions()) {
        if (action->text() == title)
            return action->menu();
    }
    return nullptr;
}

// Tests read this list by position: 0 document size, 1 zoom, 2 pointer position, 3 tool, 4 layer
// name, 5 brush size, 6 colour, 7 layer opacity, 8 frame rate. A label inserted before the end
// shifts the later positions and breaks those tests. The search covers direct children only, which
// leaves out labels nested inside other status bar widgets.
QStringList statusTexts(const MainWindow &window)
{
    QStringList texts;
    for (const QLabel *label :
        window.statusBar()->findChildren<QLabel *>(QString(), Qt::FindDirectChildrenOnly))
        texts << label->text();
    return texts;
}

// Looks the dock up by object name, not by its visible title, and returns nullptr if there is
// none.
QDockWidget *dock(const MainWindow &window, const char *name)
{
    return window.findChild<QDockWidget *>(QLatin1String(name));
}

} // namespace

// Qt Test runs the private slots as tests, apart from initTestCase(), init(), cleanup() and the
// _data() functions, which it calls around them. A helper such as press() has to stay in the plain
// private section, or it would be taken for a test.
class TestMainWindow final : public MainWindowSuite
{
    Q_OBJECT

private:
    // A failed check in here returns from press() alone: the keys are not sent, the test is marked
    // as failed, and the caller goes on to its next line.
    void press(const char *keys)
    {
        // Window shortcuts only fire in the active window.
        QVERIFY(activate(m_window.get()));
        QTest::keySequence(m_window.get(), QKeySequence(QLatin1String(keys)));
    }

private slots:
    // Runs once before the first init(), which matters because init() wipes whatever store
    // QSettings() refers to at that moment.
    void initTestCase() { QVERIFY(redirectSettings()); }

    void init()
    {
        // Has to come before showWindow(), or the new window would be built with settings left by
        // the previous test.
        QSettings().clear();
        QVERIFY(showWindow());
    }

    // A test may already have reset the window itself, as hubOpensOnlyOnceAtStartup() does;
    // resetting an empty pointer does nothing.
    void cleanup() { m_window.reset(); }

    // Each row holds a menu title and its entries from top to bottom, in the form entries()
    // produces.
    void menus_data()
    {
        QTest::addColumn<QString>("menu");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("file") << "&File"
                              << QStringList { "&New", "&Open/Load...", "&Import...", "--", "&Save",
                                     "Save &As...", "&Export...", "Export Open&Raster...", "--",
                                     "&Close Document", "E&xit" };
        QTest::newRow("edit") << "&Edit"
                              << QStringList { "&Undo", "&Redo", "--", "Cu&t", "&Copy", "&Paste",
                                     "&Clear", "--", "&Preferences..." };
        QTest::newRow("view") << "&View"
                              << QStringList { "Zoom &In", "Zoom &Out", "&Fit Canvas",
                                     "Rotate &Left", "Rotate &Right", "&Reset View", "--",
                                     "&Mirror View", "Brush &Outline" };
        QTest::newRow("canvas") << "&Canvas"
                                << QStringList { "&Fit Canvas", "Rotate &Left", "Rotate &Right",
                                       "&Reset View" };
        QTest::newRow("layer") << "&Layer"
                               << QStringList { "&Add Layer", "&Delete Layer", "D&uplicate Layer",
                                      "&Rename Layer", "--", "Move Layer &Up", "Move Layer &Down",
                                      "&Merge Down", "--", "Toggle &Visibility", "Toggle &Lock",
                                      "Layer &Opacity", "&Blend Mode" };
        QTest::newRow("select") << "&Select"
                                << QStringList { "Selection", "&Deselect", "--", "&Clear" };
        QTest::newRow("filter") << "Fi&lter" << QStringList { "&Filter Gallery..." };
        QTest::newRow("window") << "&Window"
                                << QStringList { "Tool Options", "Layers", "Color Picker",
                                       "Brush Presets", "History", "Navigator",
                                       "Performance Monitor" };
        QTest::newRow("help") << "&Help" << QStringList { "About Quellora" };
    }

    void menus()
    {
        QUELLORA_REQUIRE_CANVAS_DISPLAY();
        QFETCH(QString, menu);
        QFETCH(QStringList, expected);
        QStringList titles;
        for (const QAction *action : m_window->menuBar()->actions())
            titles << action->text();
        // The full title list is checked in every row, so an added, removed or reordered menu
        // fails here before a single menu is looked up.
        QCOMPARE(titles,
            QStringList({ "&File", "&Edit", "&View", "&Canvas", "&Layer", "&Select", "Fi&lter",
                "&Window", "&Help" }));
        QMenu *found = menuTitled(*m_window, menu);
        QVERIFY(found);
        QCOMPARE(entries(found->actions()), expected);
        // One action object serves every place it stands in.
        QCOMPARE(menuTitled(*m_window, "&View")->actions().at(2), actions().fitCanvasAction);
        QCOMPARE(menuTitled(*m_window, "&Canvas")->actions().at(0), actions().fitCanvasAction);
    }

    // Alt and a letter reaches each entry of the File menu without a second press.
    void fileMenuMnemonicsAreUnique()
    {
        QUELLORA_REQUIRE_CANVAS_DISPLAY();
        QMenu *file = menuTitled(*m_window, "&File");
        QVERIFY(file);
        // Maps each letter to the entry that claimed it first, so a failure can name both entries
        // that clash.
        QHash<QChar, QString> taken;
        for (const QAction *action : file->actions()) {
            const QString text = action->text();
            const qsizetype at = text.indexOf(QLatin1Char('&'));
            // Skips separators, texts without an ampersand, and a text ending in one, where at + 1
            // would be past the last character.
            if (action->isSeparator() || at < 0 || at + 1 >= text.size())
                continue;
            // Letters are compared in lower case because a mnemonic ignores case: "E&xit" claims x
            // and "Save &As..." claims a.
            const QChar letter = text.at(at + 1).toLower();
            QVERIFY2(!taken.contains(letter),
                qPrintable(QStringLiteral("%1 and %2").arg(taken.value(letter), text)));
            taken.insert(letter, text);
        }
        // Keeps the test from passing on a menu with few or no mnemonics. The entries listed in
        // menus_data() give nine letters: n, o, i, s, a, e, r, c and x.
        QVERIFY(taken.size() >= 8);
    }

    void toolBars()
    {
        QUELLORA_REQUIRE_CANVAS_DISPLAY();
        auto *main = m_window->findChild<QToolBar *>(QStringLiteral("MainToolBar"));
        auto *left = m_window->findChild<QToolBar *>(QStringLiteral("LeftToolBar"));
        QVERIFY(main && left);
        QCOMPARE(main->windowTitle(), QStringLiteral("Main"));
        QCOMPARE(m_window->toolBarArea(main), Qt::TopToolBarArea);
        QVERIFY(!main->isMovable());
        QCOMPARE(main->iconSize(), QSize(20, 20));
        QCOMPARE(main->toolButtonStyle(), Qt::ToolButtonTextBesideIcon);
        // The main bar is compared by text, while the left bar below is compared by action
        // pointer, so that one must hold the very objects of sideToolActions() in the same order.
        QCOMPARE(entries(main->actions()),
            QStringList({ "&New", "&Open/Load...", "&Save", "&Export...", "--", "&Undo", "&Redo",
                "--", "Zoom &In", "Zoom &Out", "&Fit Canvas", "Rotate &Left", "Rotate &Right" }));

        QCOMPARE(left->windowTitle(), QStringLiteral("Tools"));
        QCOMPARE(m_window->toolBarArea(left), Qt::LeftToolBarArea);
        QCOMPARE(left->allowedAreas(), Qt::LeftToolBarArea);
        QCOMPARE(left->orientation(), Qt::Vertical);
        QVERIFY(!left->isMovable());
        QCOMPARE(left->iconSize(), QSize(24, 24));
        QCOMPARE(left->toolButtonStyle(), Qt::ToolButtonIconOnly);
        QCOMPARE(left->actions(), actions().sideToolActions());
    }

    void docks()
    {
        QUELLORA_REQUIRE_CANVAS_DISPLAY();
        // The order here is also the order of the Window menu, since the loop uses the same index
        // for both lists. A new dock has to take the same place in this list, in the menu and in
        // the "window" row of menus_data().
        const QList<QPair<const char *, QString>> expected
            = { { "ToolOptionsDock", "Tool Options" }, { "LayersDock", "Layers" },
                  { "ColorDock", "Color Picker" }, { "BrushPresetsDock", "Brush Presets" },
                  { "HistoryDock", "History" }, { "NavigatorDock", "Navigator" },
                  { "PerformanceDock", "Performance Monitor" } };
        QList<QAction *> windowEntries = menuTitled(*m_window, "&Window")->actions();
        for (int i = 0; i < expected.size(); ++i) {
            QDockWidget *found = dock(*m_window, expected.at(i).first);
            QVERIFY2(found, expected.at(i).first);
            QCOMPARE(found->windowTitle(), expected.at(i).second);
            QCOMPARE(m_window->dockWidgetArea(found), Qt::RightDockWidgetArea);
            QVERIFY(found->features().testFlag(QDockWidget::DockWidgetClosable));
            QVERIFY(found->features().testFlag(QDockWidget::DockWidgetFloatable));
            // The menu entry must be the dock's own toggle action, because Qt keeps that action's
            // check mark in step with the dock being open or closed.
            QCOMPARE(windowEntries.at(i), found->toggleViewAction());
            QVERIFY(windowEntries.at(i)->isCheckable());
            // Docks behind another tab still count as open, so their entries start checked too.
            QVERIFY(windowEntries.at(i)->isChecked());
        }

        QDockWidget *toolOptions = dock(*m_window, "ToolOptionsDock");
        // tabifiedDockWidgets() leaves out the dock it is asked about, so 3 means a group of four
        // tabs.
        QCOMPARE(m_window->tabifiedDockWidgets(toolOptions).size(), 3);
        QVERIFY(m_window->tabifiedDockWidgets(dock(*m_window, "HistoryDock")).isEmpty());
        // The front tab is the only one of the four that is actually on screen.
        QVERIFY(!toolOptions->visibleRegion().isEmpty());
        for (const char *name : { "LayersDock", "ColorDock", "BrushPresetsDock" })
            QVERIFY2(dock(*m_window, name)->visibleRegion().isEmpty(), name);

        // The Window menu entry hides and shows its dock.
        QDockWidget *history = dock(*m_window, "HistoryDock");
        history->toggleViewAction()->trigger();
        QVERIFY(!history->isVisible());
        history->toggleViewAction()->trigger();
        QVERIFY(history->isVisible());
    }

    void startsWithoutDocument()
    {
        QUELLORA_REQUIRE_CANVAS_DISPLAY();
        QCOMPARE(m_window->objectName(), QStringLiteral("QuelloraMainWindow"));
        QCOMPARE(m_window->windowTitle(), QStringLiteral("Quellora"));
        QVERIFY(!canvas()->hasDocument());
        m_window->refreshStatus();
        // Read from the canvas, so the test fixes the label's #AARRGGBB form without fixing the
        // default colour.
        const QString colour = canvas()->foregroundColor().name(QColor::HexArgb);
        // takeLast() below removes the frame rate from this copy, which lets the remaining eight
        // texts be compared as a whole.
        QStringList texts = statusTexts(*m_window);
        // The frame rate is live (the canvas draws its hint text); only its form is fixed.
        QVERIFY2(QRegularExpression("^FPS \\d+\\.\\d$").match(texts.takeLast()).hasMatch(),
            qPrintable(statusTexts(*m_window).constLast()));
        QCOMPARE(texts,
            QStringList({ "No document", "100%", "", "Brush", "No layer", "Brush 12px", colour,
                "Layer --" }));
        // Walks all actions found under the actions object, so a new one must either be disabled
        // without a document or be added to this list of five exceptions.
        for (QAction *action : actions().findChildren<QAction *>()) {
            const bool alwaysOn = action == actions().newAction || action == actions().openAction
                || action == actions().importAction || action == actions().exitAction
                || action == actions().preferencesAction;
            QCOMPARE(action->isEnabled(), alwaysOn);
        }
    }

    void hubOpensOnlyOnceAtStartup()
    {
        QUELLORA_REQUIRE_CANVAS_DISPLAY();
        // init() already dismissed the start-up hub; closing a document must not bring it back.
        canvas()->newDocument(QSize(40, 30));
        actions().closeAction->trigger();
        QVERIFY(!canvas()->hasDocument());
        // Lets the event loop run, so that a hub opened with a delay would have appeared before
        // the check; without the wait the check could pass too early.
        QTest::qWait(100);
        QCOMPARE(QApplication::activeModalWidget(), nullptr);

        // A window that has a document before its first event loop turn opens no hub.
        m_window.reset();
        MainWindow window;
        // The document must exist before show() and before events are processed, as that is the
        // case under test.
        window.canvas()->newDocument(QSize(40, 30));
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QTest::qWait(100);
        QCOMPARE(QApplication::activeModalWidget(), nullptr);
    }

    void statusFollowsDocument()
    {
        QUELLORA_REQUIRE_CANVAS_DISPLAY();
        canvas()->newDocument(QSize(300, 200));
        QVERIFY(actions().saveAction->isEnabled());
        QVERIFY(actions().brushAction->isEnabled());
        QStringList texts = statusTexts(*m_window);
        QCOMPARE(texts.at(0), QStringLiteral("300 x 200"));
        QCOMPARE(texts.at(4), canvas()->document().activeLayer()->name);
        QCOMPARE(texts.at(7), QStringLiteral("Layer 100%"));

        // 0.456 is 45.6 percent, and the expected 46 shows that the label rounds; cutting off the
        // decimals would give 45.
        canvas()->layerManager()->setActiveLayerOpacity(0.456);
        QCOMPARE(statusTexts(*m_window).at(7), QStringLiteral("Layer 46%"));

        // No button is held, so plain hovering must update the position. The label rounds to the
        // nearest whole number: 120.4 gives 120 and 80.6 gives 81, not 80.
        sendCanvasMouse(
            canvas(), QEvent::MouseMove, QPointF(120.4, 80.6), Qt::NoButton, Qt::NoButton);
        QCOMPARE(statusTexts(*m_window).at(2), QStringLiteral("X 120 Y 81"));

        actions().zoomInAction->trigger();
        // The expected text is built from the canvas zoom, so the size of a zoom step can change
        // without breaking the test.
        QCOMPARE(statusTexts(*m_window).at(1),
            QStringLiteral("%1%").arg(canvas()->zoom() * 100, 0, 'f', 0));
        QVERIFY(canvas()->zoom() > 1.0);
        actions().resetViewAction->trigger();
        QCOMPARE(statusTexts(*m_window).at(1), QStringLiteral("100%"));

        // The label puts alpha first: 40, 10, 20 and 30 in hexadecimal are 28, 0a, 14 and 1e.
        // QTRY_COMPARE polls, so the label may catch up after the call has returned.
        canvas()->setForegroundColor(QColor(10, 20, 30, 40));
        QTRY_COMPARE(statusTexts(*m_window).at(6), QStringLiteral("#280a141e"));
    }

    // An empty list must leave the earlier message standing; with several lines the last one is
    // shown.
    void startupDiagnostics_data()
    {
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<QString>("message");
        QTest::newRow("none") << QStringList() << "Ready";
        QTest::newRow("three") << QStringList { "one", "two", "three" } << "three";
    }

    void startupDiagnostics()
    {
        QUELLORA_REQUIRE_CANVAS_DISPLAY();
        QFETCH(QStringList, lines);
        QFETCH(QString, message);
        // Puts up a known message first, so that the "none" row can tell an untouched status bar
        // from a cleared one.
        m_window->statusBar()->showMessage(QStringLiteral("Ready"));
        m_window->setStartupDiagnostics(lines);
        QCOMPARE(m_window->startupDiagnostics(), lines);
        QCOMPARE(currentMessage(*m_window), message);
    }

    void messagesReplaceAndExpire()
    {
        QUELLORA_REQUIRE_CANVAS_DISPLAY();
        canvas()->newDocument(QSize(100, 80));
        paintLine(canvas(), QPointF(10, 10), QPointF(60, 40));
        QCOMPARE(currentMessage(*m_window), QStringLiteral("Brush Stroke"));
        // Eight document labels and the frame rate make nine, so the message must not add a label
        // of its own beside them.
        QCOMPARE(statusTexts(*m_window).size(), 9);
        // Waits up to five seconds for the message to expire; an empty string means that none is
        // showing.
        QTRY_COMPARE_WITH_TIMEOUT(currentMessage(*m_window), QString(), 5000);
        // QStatusBar can hide ordinary widgets while a temporary message is up, so the labels must
        // be back once it has gone.
        for (const QLabel *label :
            m_window->statusBar()->findChildren<QLabel *>(QString(), Qt::FindDirectChildrenOnly))
            QVERIFY(label->isVisible());
    }

    void toolActionsFollowToolManager()
    {
        QUELLORA_REQUIRE_CANVAS_DISPLAY();
        canvas()->newDocument(QSize(40, 30));
        press("E");
        QCOMPARE(m_window->toolManager()->activeToolType(), ToolType::Eraser);
        QCOMPARE(statusTexts(*m_window).at(3), QStringLiteral("Eraser"));
        press("Ctrl+T");
        QCOMPARE(m_window->toolManager()->activeToolType(), ToolType::Transform);

        // Tests the other direction: the tool is set on the manager without its action, and both
        // the action's check mark and the label must follow.
        m_window->toolManager()->setActiveTool(ToolType::Hand);
        QVERIFY(actions().handAction->isChecked());
        QCOMPARE(statusTexts(*m_window).at(3), QStringLiteral("Hand"));
    }

    // Every tool is chosen by its letter in the window as shown, including the three tools that
    // stand in no menu or tool bar.
    void toolShortcuts_data()
    {
        QTest::addColumn<QString>("keys");
        // The enum travels through the table as an int, and toolShortcuts() casts it back.
        QTest::addColumn<int>("toolValue");
        QTest::newRow("brush") << "B" << int(ToolType::Brush);
        QTest::newRow("eraser") << "E" << int(ToolType::Eraser);
        QTest::newRow("fill") << "F" << int(ToolType::Fill);
        QTest::newRow("picker") << "I" << int(ToolType::ColorPicker);
        QTest::newRow("move") << "V" << int(ToolType::Move);
        QTest::newRow("selection") << "M" << int(ToolType::Selection);
        QTest::newRow("transform") << "Ctrl+T" << int(ToolType::Transform);
        QTest::newRow("shape") << "U" << int(ToolType::Shape);
        QTest::newRow("text") << "T" << int(ToolType::Text);
        QTest::newRow("hand") << "H" << int(ToolType::Hand);
        QTest::newRow("zoom") << "Z" << int(ToolType::Zoom);
    }

    void toolShortcuts()
    {
        QUELLORA_REQUIRE_CANVAS_DISPLAY();
        QFETCH(QString, keys);
        QFETCH(int, toolValue);
        const auto tool = static_cast<ToolType>(toolValue);
        canvas()->newDocument(QSize(40, 30));
        // Starts from a tool other than the one under test, so the key press has to make the
        // change: the Brush row starts from Eraser and the others from Brush.
        m_window->toolManager()->setActiveTool(
            tool == ToolType::Brush ? ToolType::Eraser : ToolType::Brush);
        press(qPrintable(keys));
        QCOMPARE(m_window->toolManager()->activeToolType(), tool);
        QVERIFY(actions().toolAction(tool)->isChecked());
        QCOMPARE(statusTexts(*m_window).at(3), toolTypeName(tool));
    }

    // The command shortcuts that no other test presses reach their commands in the real window.
    void commandShortcuts_data()
    {
        QTest::addColumn<QString>("keys");
        QTest::addColumn<QString>("text");
        QTest::newRow("fit") << "Ctrl+0"
                             << "&Fit Canvas";
        QTest::newRow("rotate left") << "Ctrl+["
                                     << "Rotate &Left";
        QTest::newRow("rotate right") << "Ctrl+]"
                                      << "Rotate &Right";
        QTest::newRow("deselect") << "Ctrl+D"
                                  << "&Deselect";
        QTest::newRow("export") << "Ctrl+E"
                                << "&Export...";
        QTest::newRow("close") << "Ctrl+W"
                               << "&Close Document";
        QTest::newRow("import") << "Ctrl+I"
                                << "&Import...";
    }

    void commandShortcuts()
    {
        QUELLORA_REQUIRE_CANVAS_DISPLAY();
        QFETCH(QString, keys);
        QFETCH(QString, text);
        canvas()->newDocument(QSize(40, 30));
        QAction *action = nullptr;
        // Keeps the last action whose text matches and stays nullptr if none does, which the next
        // check catches.
        for (QAction *candidate : actions().findChildren<QAction *>())
            action = candidate->text() == text ? candidate : action;
        QVERIFY(action);
        // The command itself may open a dialog; only the trigger matters here.
        ModalHandler dialog(
            "QDialog", [](QWidget *modal) { static_cast<QDialog *>(modal)->reject(); });
        QSignalSpy triggered(action, &QAction::triggered);
        press(qPrintable(keys));
        // Qt does not emit triggered() for a shortcut that two active actions share, so a count of
        // 1 also shows that the keys are not ambiguous.
        QCOMPARE(triggered.count(), 1);
    }

    void undoRedoShortcuts()
    {
        QUELLORA_REQUIRE_CANVAS_DISPLAY();
        canvas()->newDocument(QSize(100, 80));
        QVERIFY(!actions().undoAction->isEnabled());
        // The stroke runs along y = 10 from x = 10 to x = 60, so pixel (30, 10) lies well inside
        // it: alpha 255 while the stroke is there, 0 once it is undone.
        paintLine(canvas(), QPointF(10, 10), QPointF(60, 10));
        QVERIFY(actions().undoAction->isEnabled());
        QVERIFY(!actions().redoAction->isEnabled());
        const int layer = canvas()->document().activeLayerIndex();

        press("Ctrl+Z");
        QCOMPARE(qAlpha(layerPixel(*canvas(), layer, 30, 10)), 0);
        QVERIFY(!actions().undoAction->isEnabled());
        QVERIFY(actions().redoAction->isEnabled());
        press("Ctrl+Y");
        QCOMPARE(qAlpha(layerPixel(*canvas(), layer, 30, 10)), 255);
        // Undoes again so that the second redo shortcut, Ctrl+Shift+Z, has something to bring
        // back.
        press("Ctrl+Z");
        press("Ctrl+Shift+Z");
        QCOMPARE(qAlpha(layerPixel(*canvas(), layer, 30, 10)), 255);
        // After two undo and redo rounds the stroke must still stand in the history once.
        QCOMPARE(canvas()->commandManager()->undoHistory(), QStringList { "Brush Stroke" });
    }

    // The layer counts assume the two layers layerActions() starts with: adding or duplicating
    // gives 3, deleting or merging gives 1, and moving keeps 2. The recorded command name can
    // differ from the menu text, as "Merge Layer" does for Merge Down.
    void layerActions_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<int>("layers");
        QTest::addColumn<QString>("command");
        QTest::newRow("add") << "&Add Layer" << 3 << "Add Layer";
        QTest::newRow("delete") << "&Delete Layer" << 1 << "Delete Layer";
        QTest::newRow("duplicate") << "D&uplicate Layer" << 3 << "Duplicate Layer";
        QTest::newRow("down") << "Move Layer &Down" << 2 << "Move Layer Down";
        QTest::newRow("merge") << "&Merge Down" << 1 << "Merge Layer";
    }

    void layerActions()
    {
        QUELLORA_REQUIRE_CANVAS_DISPLAY();
        QFETCH(QString, action);
        QFETCH(int, layers);
        QFETCH(QString, command);
        NewDocumentSettings settings;
        settings.size = QSize(40, 30);
        // The second layer gives Move Down and Merge Down another layer to work with, and leaves
        // one behind after Delete.
        settings.defaultLayers = 2;
        canvas()->newDocument(settings);
        QCOMPARE(canvas()->document().layers().size(), 2);
        QAction *found = nullptr;
        for (QAction *candidate : actions().layerDocumentActions())
            found = candidate->text() == action ? candidate : found;
        QVERIFY(found);
        found->trigger();
        QCOMPARE(canvas()->document().layers().size(), layers);
        // The whole history is compared, so making the document must leave no undo step and the
        // action must leave exactly one.
        QCOMPARE(canvas()->commandManager()->undoHistory(), QStringList { command });
        QVERIFY(actions().undoAction->isEnabled());
    }

    void layerToggles_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("command");
        QTest::newRow("visibility") << "Toggle &Visibility"
                                    << "Toggle Visibility";
        QTest::newRow("lock") << "Toggle &Lock"
                              << "Toggle Lock";
    }

    // Each toggle flips the active layer's flag and a second one flips it back, one undo step each.
    void layerToggles()
    {
        QUELLORA_REQUIRE_CANVAS_DISPLAY();
        QFETCH(QString, action);
        QFETCH(QString, command);
        canvas()->newDocument(QSize(40, 30));
        // Fetches the active layer anew on each call instead of keeping a pointer across toggles
        // and undo.
        const auto flag = [this, &action] {
            const Layer *layer = canvas()->document().activeLayer();
            return action == "Toggle &Lock" ? layer->locked : layer->visible;
        };
        const bool initial = flag();
        QAction *found = nullptr;
        for (QAction *candidate : actions().layerDocumentActions())
            found = candidate->text() == action ? candidate : found;
        QVERIFY(found);
        found->trigger();
        QCOMPARE(flag(), !initial);
        found->trigger();
        QCOMPARE(flag(), initial);
        QCOMPARE(canvas()->commandManager()->undoHistory(), QStringList({ command, command }));
        // Takes back the second toggle alone, so the flag returns to its state after the first
        // one.
        canvas()->commandManager()->undo();
        QCOMPARE(flag(), !initial);

        // Called on the window directly, as alpha lock has no entry in the Layer menu.
        m_window->toggleActiveLayerAlphaLock();
        QVERIFY(canvas()->document().activeLayer()->alphaLock);
    }

    void addLayerShortcut()
    {
        QUELLORA_REQUIRE_CANVAS_DISPLAY();
        canvas()->newDocument(QSize(40, 30));
        const int before = canvas()->document().layers().size();
        press("Ctrl+Shift+N");
        QCOMPARE(canvas()->document().layers().size(), before + 1);
        // The layer label must already name the layer that is active after the command.
        QCOMPARE(statusTexts(*m_window).at(4), canvas()->document().activeLayer()->name);
    }

    void shortcutDuringStrokeEndsItFirst()
    {
        QUELLORA_REQUIRE_CANVAS_DISPLAY();
        canvas()->newDocument(QSize(100, 80));
        const int layer = canvas()->document().activeLayerIndex();
        paintLine(canvas(), QPointF(10, 10), QPointF(60, 10));
        // The drag is left open on purpose: Ctrl+Z arrives between beginDrag() and endDrag(), at y
        // = 50, well away from the finished stroke at y = 10.
        beginDrag(canvas(), QPointF(10, 50), QPointF(60, 50));
        press("Ctrl+Z");
        endDrag(canvas(), QPointF(60, 50));
        // The stroke in progress is recorded first, so undo takes back that stroke and
        // leaves the earlier one.
        QCOMPARE(qAlpha(layerPixel(*canvas(), layer, 30, 10)), 255);
        QCOMPARE(qAlpha(layerPixel(*canvas(), layer, 30, 50)), 0);
        QVERIFY(canvas()->commandManager()->canRedo());
        // One entry is left, the first stroke, so the late release in endDrag() must not have
        // recorded anything more.
        QCOMPARE(canvas()->commandManager()->undoHistory(), QStringList { "Brush Stroke" });
    }

    void aboutAndPreferences()
    {
        QUELLORA_REQUIRE_CANVAS_DISPLAY();
        {
            // Set up before the trigger, so it is in place when the message box opens. The
            // enclosing block ends its life before the second script below is made.
            MessageBoxScript answer({ QMessageBox::Ok });
            menuTitled(*m_window, "&Help")->actions().constFirst()->trigger();
            QVERIFY(answer.shown());
            QCOMPARE(answer.title(), QStringLiteral("Quellora"));
            QCOMPARE(answer.text(),
                QStringLiteral("Quellora MVP\nQt painting program with tools, layers, commands, "
                               "and deployment-ready assets."));
        }
        MessageBoxScript answer({ QMessageBox::Ok });
        actions().preferencesAction->trigger();
        QVERIFY(answer.shown());
        QCOMPARE(answer.title(), QStringLiteral("Preferences"));
        QCOMPARE(answer.box().buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
        // The paths come from AppPaths at run time, so the comparison does not depend on where the
        // program is installed.
        QCOMPARE(answer.text(),
            QStringLiteral("Quellora preferences are stored with the runtime.\n\nExecutable "
                           "directory:\n%1\n\nDiagnostics log:\n%2")
                .arg(AppPaths::executableDir(), AppPaths::diagnosticsLogPath()));
    }

    void exitClosesWindow()
    {
        QUELLORA_REQUIRE_CANVAS_DISPLAY();
        actions().exitAction->trigger();
        // The window object is still owned by m_window after it closes, so it can be asked whether
        // it is visible; cleanup() destroys it.
        QVERIFY(!m_window->isVisible());
    }
};

// Supplies main() with a QApplication, which the widgets need. The moc include after it is
// required because a class with Q_OBJECT is defined in this .cpp file and not in a header.
QTEST_MAIN(TestMainWindow)
#include "tst_mainwindow.moc"
