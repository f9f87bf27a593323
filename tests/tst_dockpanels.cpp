// Each dock's widget class on its own, over a real document and history: driven with real
// clicks and keys, read back from what it shows.

#include "commands/CommandManager.h"
#include "commands/LayerManager.h"
#include "document/CanvasDocument.h"
#include "session/PerformanceStats.h"
#include "ui/BrushPresetsPanel.h"
#include "ui/ColorPanel.h"
#include "ui/HistoryPanel.h"
#include "ui/LayersPanel.h"
#include "ui/NavigatorPanel.h"
#include "ui/PerformancePanel.h"

#include "WidgetTestSupport.h"

#include <QColorDialog>
#include <QInputDialog>
#include <QSignalSpy>
#include <QSlider>
#include <QSpinBox>
#include <QtTest>

namespace {

// Three 8x8 layers, the middle one active.
void makeThreeLayers(CanvasDocument &doc)
{
    NewDocumentSettings settings;
    settings.size = QSize(8, 8);
    settings.defaultLayers = 3;
    doc.reset(settings);
    // Set after reset(), which creates the layers the index refers to. With the middle one active
    // there is a layer both above and below it.
    doc.setActiveLayerIndex(1);
}

// Texts in the order shown, from the top row down.
QStringList rowTexts(const QListWidget &list)
{
    QStringList texts;
    for (int row = 0; row < list.count(); ++row)
        texts << list.item(row)->text();
    return texts;
}

// The tool tip must match exactly. Returns nullptr when there is no such button.
QPushButton *buttonWithTip(const QWidget &parent, const QString &tip)
{
    for (QPushButton *button : parent.findChildren<QPushButton *>()) {
        if (button->toolTip() == tip)
            return button;
    }
    return nullptr;
}

// A document with its history and layer manager, as the canvas holds them.
struct Session
{
    Session()
        : layers(&document)
    {
        // Sends the layer manager's edits to this history, where the tests count them.
        layers.setCommandManager(&history);
    }

    // The order of these members matters: they are built from top to bottom and destroyed in
    // reverse. The layer manager points to the other two, so it must come last.
    CanvasDocument document;
    CommandManager history;
    LayerManager layers;
};

} // namespace

// Each test builds its own objects on the stack, so nothing carries over from one to the next. A
// session is declared before the panel that points into it and so outlives it.
class DockPanelsTest final : public QObject
{
    Q_OBJECT

private slots:
    void layersPanelShowsTopLayerFirst()
    {
        Session session;
        makeThreeLayers(session.document);
        // These values are written straight into the document and not through the layer manager,
        // so the history stays empty.
        session.document.layers()[2].locked = true;
        // 0.999 is 99.9 percent, and the slider must show 99: the value is cut off, not rounded up
        // to a full 100.
        session.document.layers()[2].opacity = 0.999;
        session.document.setActiveLayerIndex(2);
        LayersPanel panel(&session.layers, nullptr);
        QSignalSpy edits(&panel, &LayersPanel::editStarting);
        panel.refresh();
        const QStringList names { session.document.layers().at(2).name,
            session.document.layers().at(1).name, session.document.layers().at(0).name };
        // Rows run opposite to layer indexes, so index 2 is row 0. The active row starts with ">"
        // and the others with a space to keep the texts aligned; [V] marks a visible layer and [L]
        // a locked one.
        QCOMPARE(rowTexts(*panel.list()),
            QStringList({ QStringLiteral("> [V] [L] ") + names.at(0),
                QStringLiteral("  [V] ") + names.at(1), QStringLiteral("  [V] ") + names.at(2) }));
        QCOMPARE(panel.list()->currentRow(), 0);
        QCOMPARE(panel.opacitySlider()->value(), 99);
        QVERIFY(!panel.list()->item(0)->icon().isNull());
        // Filling the list and moving the slider in refresh() must not look like an edit by the
        // user.
        QCOMPARE(edits.count(), 0);
        QVERIFY(session.history.undoHistory().isEmpty());
    }

    void layersPanelButtons_data()
    {
        QTest::addColumn<QString>("tip");
        QTest::addColumn<int>("layerCount");
        QTest::addColumn<QString>("flags");
        // Counts start from the three layers of makeThreeLayers(). The flags name what is set on
        // the active layer afterwards: h for hidden, l for locked, a for alpha lock, and an empty
        // text for none of them.
        QTest::newRow("add") << "Add layer" << 4 << "";
        QTest::newRow("delete") << "Delete active layer" << 2 << "";
        QTest::newRow("duplicate") << "Duplicate active layer" << 4 << "";
        QTest::newRow("merge") << "Merge active layer down" << 2 << "";
        QTest::newRow("visibility") << "Toggle active layer visibility" << 3 << "h";
        QTest::newRow("lock") << "Toggle active layer lock" << 3 << "l";
        QTest::newRow("alpha lock") << "Toggle active layer alpha lock" << 3 << "a";
    }

    // Every button edits through the layer manager, after asking the open interaction to end.
    void layersPanelButtons()
    {
        QFETCH(QString, tip);
        QFETCH(int, layerCount);
        QFETCH(QString, flags);
        Session session;
        makeThreeLayers(session.document);
        LayersPanel panel(&session.layers, nullptr);
        panel.refresh();
        panel.show();
        QVERIFY(QTest::qWaitForWindowExposed(&panel));
        QSignalSpy edits(&panel, &LayersPanel::editStarting);
        QPushButton *button = buttonWithTip(panel, tip);
        QVERIFY(button);
        QTest::mouseClick(button, Qt::LeftButton);
        // The signal may come more than once for a click, but the history below must gain exactly
        // one entry.
        QVERIFY(edits.count() >= 1);
        QCOMPARE(session.document.layers().size(), layerCount);
        const Layer *active = session.layers.activeLayer();
        QVERIFY(active);
        // All three flags are checked in every row, so a button that also changed a neighbouring
        // flag would fail. For "l" the layer must be visible, locked and without alpha lock.
        QCOMPARE(!active->visible, flags.contains(QLatin1Char('h')));
        QCOMPARE(active->locked, flags.contains(QLatin1Char('l')));
        QCOMPARE(active->alphaLock, flags.contains(QLatin1Char('a')));
        QCOMPARE(session.history.undoHistory().size(), 1);
    }

    void layersPanelRenameButtonAsksTheWindow()
    {
        Session session;
        makeThreeLayers(session.document);
        LayersPanel panel(&session.layers, nullptr);
        panel.refresh();
        QSignalSpy renames(&panel, &LayersPanel::renameRequested);
        QTest::mouseClick(
            buttonWithTip(panel, QStringLiteral("Rename active layer")), Qt::LeftButton);
        // The panel only passes the request on by a signal. It changes no name itself, so the
        // history stays empty.
        QCOMPARE(renames.count(), 1);
        QVERIFY(session.history.undoHistory().isEmpty());
    }

    void layersPanelRowAndOpacity()
    {
        Session session;
        makeThreeLayers(session.document);
        LayersPanel panel(&session.layers, nullptr);
        // With these connections a change of layer made by a click redraws the rows at once, so
        // the checks below need no refresh() of their own.
        connect(&session.layers, &LayerManager::layersChanged, &panel, &LayersPanel::refresh);
        connect(&session.layers, &LayerManager::activeLayerChanged, &panel, &LayersPanel::refresh);
        panel.refresh();
        panel.show();
        QVERIFY(QTest::qWaitForWindowExposed(&panel));
        // Row 0 is the top layer, so the active index goes from 1 to 2.
        clickItem(panel.list(), panel.list()->item(0));
        QCOMPARE(session.document.activeLayerIndex(), 2);
        QCOMPARE(panel.list()->currentRow(), 0);
        QVERIFY(panel.list()->item(0)->text().startsWith(QLatin1Char('>')));

        panel.opacitySlider()->setFocus();
        // Home takes the slider to its minimum. The new active layer must get the 0, while index
        // 1, active until the click, keeps its full opacity.
        QTest::keyClick(panel.opacitySlider(), Qt::Key_Home);
        QCOMPARE(session.document.layers().at(2).opacity, 0.0);
        QCOMPARE(session.document.layers().at(1).opacity, 1.0);
    }

    void layersPanelOpacityDialog_data()
    {
        QTest::addColumn<bool>("confirm");
        QTest::newRow("accepted") << true;
        QTest::newRow("cancelled") << false;
    }

    void layersPanelOpacityDialog()
    {
        QFETCH(bool, confirm);
        Session session;
        makeThreeLayers(session.document);
        LayersPanel panel(&session.layers, nullptr);
        int initial = -1;
        // Must exist before the dialog is asked for, because that call returns only after the
        // dialog has been answered. The handler writes to `initial` by reference while the call is
        // still running.
        ModalHandler answer("QInputDialog", [&](QWidget *modal) {
            auto *dialog = static_cast<QInputDialog *>(modal);
            initial = dialog->intValue();
            dialog->setIntValue(40);
            confirm ? dialog->accept() : dialog->reject();
        });
        // True for a cancelled dialog too: the result says that there was a layer to ask about,
        // not that its opacity changed.
        QVERIFY(panel.askActiveLayerOpacity());
        QVERIFY(answer.handled());
        QCOMPARE(answer.title(), QStringLiteral("Layer Opacity"));
        // The dialog works in percent and the layer in fractions, so 1.0 is offered as 100 and an
        // accepted 40 is stored as 0.4.
        QCOMPARE(initial, 100);
        QCOMPARE(session.document.layers().at(1).opacity, confirm ? 0.4 : 1.0);
    }

    void layersPanelWithoutLayerAsksNothing()
    {
        // The document is never reset here, so it has no layers and each question must return
        // false without opening a dialog.
        Session session;
        LayersPanel panel(&session.layers, nullptr);
        panel.refresh();
        QCOMPARE(panel.list()->count(), 0);
        QVERIFY(!panel.askActiveLayerOpacity());
        QVERIFY(!panel.askActiveLayerName());
        QVERIFY(!panel.askActiveLayerBlendMode());
        // Moving the slider with no active layer must be harmless and leave nothing to undo.
        panel.opacitySlider()->setValue(10);
        QVERIFY(session.history.undoHistory().isEmpty());
    }

    // Each step of a channel is reported at once; a colour shown from elsewhere is not.
    void colorPanelSpins()
    {
        // The two functions give the owner's current colours. They return black and white here,
        // unlike the colour shown below, so the result tells which source was used.
        ColorPanel panel(
            [] { return QColor(Qt::black); }, [] { return QColor(Qt::white); }, nullptr);
        QSignalSpy chosen(&panel, &ColorPanel::foregroundChosen);
        panel.showForeground(QColor(10, 20, 30, 255));
        QCOMPARE(chosen.count(), 0);
        QCOMPARE(panel.foregroundButton()->styleSheet(), swatchStyle(QColor(10, 20, 30, 255)));
        panel.show();
        QVERIFY(QTest::qWaitForWindowExposed(&panel));
        QSpinBox *green = panel.channelSpins().at(1);
        green->setFocus();
        green->selectAll();
        QTest::keyClicks(green, "99");
        // Typing "99" can report 9 first and then 99, so only the last signal is compared.
        QVERIFY(chosen.count() >= 1);
        const QColor last = chosen.constLast().at(0).value<QColor>();
        // Red 10 and blue 30 come from the colour shown in the panel. Had the new colour been
        // built on the owner's black, it would be 0, 99, 0.
        QCOMPARE(last, QColor(10, 99, 30, 255));
        QCOMPARE(panel.foregroundButton()->styleSheet(), swatchStyle(last));
    }

    void colorPanelDialogs_data()
    {
        QTest::addColumn<bool>("foreground");
        QTest::addColumn<bool>("confirm");
        QTest::newRow("foreground accepted") << true << true;
        QTest::newRow("foreground cancelled") << true << false;
        QTest::newRow("background accepted") << false << true;
        QTest::newRow("background cancelled") << false << false;
    }

    // A dialog starts from the colour the owner holds now, not from what the panel showed.
    void colorPanelDialogs()
    {
        QFETCH(bool, foreground);
        QFETCH(bool, confirm);
        // The owner's colours differ from the black and white shown in the panel, so `initial`
        // reveals which of them the dialog started from.
        const QColor current = foreground ? QColor(1, 2, 3) : QColor(250, 240, 230);
        ColorPanel panel(
            [&] { return QColor(1, 2, 3); }, [&] { return QColor(250, 240, 230); }, nullptr);
        panel.showForeground(Qt::black);
        panel.showBackground(Qt::white);
        QSignalSpy foregrounds(&panel, &ColorPanel::foregroundChosen);
        QSignalSpy backgrounds(&panel, &ColorPanel::backgroundChosen);
        const QColor chosen(90, 180, 45, 200);
        QColor initial;
        ModalHandler answer("QColorDialog", [&](QWidget *modal) {
            auto *dialog = static_cast<QColorDialog *>(modal);
            initial = dialog->currentColor();
            dialog->setCurrentColor(chosen);
            confirm ? dialog->accept() : dialog->reject();
        });
        QTest::mouseClick(
            foreground ? panel.foregroundButton() : panel.backgroundButton(), Qt::LeftButton);
        QVERIFY(answer.handled());
        QCOMPARE(initial, current);
        // Accepting reports only the colour whose button was clicked, and cancelling reports
        // neither.
        QCOMPARE(foregrounds.count(), foreground && confirm ? 1 : 0);
        QCOMPARE(backgrounds.count(), !foreground && confirm ? 1 : 0);
        QCOMPARE(panel.foregroundButton()->styleSheet(),
            swatchStyle(foreground && confirm ? chosen : QColor(Qt::black)));
        QCOMPARE(panel.backgroundButton()->styleSheet(),
            swatchStyle(!foreground && confirm ? chosen : QColor(Qt::white)));
        // The spin boxes follow the foreground alone: 180 is the green of an accepted foreground,
        // and 0 is the green of the black shown before. A background choice leaves them as they
        // are.
        QCOMPARE(panel.channelSpins().at(1)->value(), foreground && confirm ? 180 : 0);
    }

    void brushPresets_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<double>("radius");
        QTest::addColumn<double>("opacity");
        QTest::addColumn<double>("flow");
        QTest::addColumn<double>("hardness");
        QTest::newRow("pencil") << "Pencil" << 3.0 << 1.0 << 1.0 << 1.0;
        QTest::newRow("ink") << "Ink" << 8.0 << 1.0 << 0.95 << 0.85;
        QTest::newRow("soft") << "Soft Brush" << 32.0 << 0.65 << 0.65 << 0.25;
        QTest::newRow("airbrush") << "Airbrush" << 48.0 << 0.25 << 0.35 << 0.05;
        // Preset names are case sensitive, so this one matches none and the settings from before
        // come back unchanged.
        QTest::newRow("unknown keeps") << "soft brush" << 11.0 << 0.5 << 0.4 << 0.3;
    }

    void brushPresets()
    {
        QFETCH(QString, name);
        QFETCH(double, radius);
        QFETCH(double, opacity);
        QFETCH(double, flow);
        QFETCH(double, hardness);
        BrushPresetsPanel panel;
        // Adds a row for the unknown name, so that it can be clicked like the others. The exact
        // search below tells it from "Soft Brush" and still finds one item.
        panel.addItem(QStringLiteral("soft brush"));
        panel.show();
        QVERIFY(QTest::qWaitForWindowExposed(&panel));
        const QList<QListWidgetItem *> items = panel.findItems(name, Qt::MatchExactly);
        QCOMPARE(items.size(), 1);
        QSignalSpy chosen(&panel, &BrushPresetsPanel::presetChosen);
        clickItem(&panel, items.constFirst());
        QCOMPARE(chosen.count(), 1);
        QCOMPARE(chosen.constFirst().at(0).toString(), name);

        BrushSettings before;
        before.radius = 11.0;
        before.opacity = 0.5;
        before.flow = 0.4;
        before.hardness = 0.3;
        // No preset sets the spacing, so this value must survive in every row.
        before.spacing = 0.2;
        const BrushSettings after = BrushPresetsPanel::withPreset(name, before);
        QCOMPARE(after.radius, radius);
        QCOMPARE(after.opacity, opacity);
        QCOMPARE(after.flow, flow);
        QCOMPARE(after.hardness, hardness);
        QCOMPARE(after.spacing, before.spacing);
    }

    void historyPanelFollowsTheHistory()
    {
        Session session;
        makeThreeLayers(session.document);
        HistoryPanel panel(&session.history);
        panel.refresh();
        QCOMPARE(panel.count(), 0);
        // An empty history has no current row, which Qt lists report as -1.
        QCOMPARE(panel.currentRow(), -1);

        session.layers.addLayer();
        session.layers.renameActiveLayer(QStringLiteral("Ink"));
        panel.refresh();
        QCOMPARE(panel.count(), 2);
        // The current row is the newest command, at the bottom of the list.
        QCOMPARE(panel.currentRow(), 1);
        QVERIFY(!panel.item(0)->text().isEmpty());
        QVERIFY(panel.item(0)->text() != panel.item(1)->text());
        // Copied before the undo, since refresh() may replace the items.
        const QString added = panel.item(0)->text();

        session.history.undo();
        panel.refresh();
        // An undone command leaves the list altogether, and the one before it becomes current.
        QCOMPARE(rowTexts(panel), QStringList({ added }));
        QCOMPARE(panel.currentRow(), 0);
    }

    void navigatorShowsThePage()
    {
        CanvasDocument document;
        NavigatorPanel panel(&document);
        panel.resize(180, 120);
        panel.refresh();
        // A document that was never reset has no page, so the panel shows a text in place of a
        // picture.
        QCOMPARE(panel.text(), QStringLiteral("No document"));
        QVERIFY(panel.pixmap().isNull());

        document.reset(QSize(60, 30), QColor(200, 20, 20));
        panel.refresh();
        const QImage shown = panel.pixmap().toImage();
        QVERIFY(!shown.isNull());
        QVERIFY(shown.width() <= 180 && shown.height() <= 120);
        // rgb() leaves alpha out, so only the page's colour is compared.
        QCOMPARE(shown.pixelColor(shown.rect().center()).rgb(), QColor(200, 20, 20).rgb());
        QVERIFY(!panel.following());

        // A new page of the same size is shown whole again.
        document.reset(QSize(60, 30), QColor(20, 20, 200));
        panel.refresh();
        const QImage again = panel.pixmap().toImage();
        QCOMPARE(again.pixelColor(again.rect().center()).rgb(), QColor(20, 20, 200).rgb());
    }

    void performanceText_data()
    {
        QTest::addColumn<QStringList>("log");
        QTest::addColumn<QString>("tail");
        // With no log lines the heading is left out as well, so the tail is empty.
        QTest::newRow("no log") << QStringList() << QString();
        QTest::newRow("log") << QStringList({ "one", "two" })
                             << QStringLiteral("\n\nStartup Log:\none\ntwo");
    }

    void performanceText()
    {
        QFETCH(QStringList, log);
        QFETCH(QString, tail);
        PerformanceSnapshot stats;
        // Values with more digits than are shown, to check the rounding: 59.94 becomes 59.9 and
        // 16.666 becomes 16.67.
        stats.fps = 59.94;
        stats.frameMs = 16.666;
        stats.strokeMs = 1.5;
        stats.inputHz = 120.0;
        stats.lastPressure = 0.5;
        stats.inputEvents = 7;
        stats.strokeSamples = 3;
        PerformancePanel panel;
        panel.showStats(stats, log);
        QCOMPARE(panel.text(),
            QStringLiteral("FPS: 59.9\nFrame: 16.67 ms\nStroke: 1.50 ms\nInput: 120.0 Hz\n"
                           "Pressure: 0.50\nInput Events: 7\nStroke Samples: 3")
                + tail);
        // Lets the user select the figures with the mouse and copy them.
        QVERIFY(panel.textInteractionFlags() & Qt::TextSelectableByMouse);
    }
};

QTEST_MAIN(DockPanelsTest)
#include "tst_dockpanels.moc"
