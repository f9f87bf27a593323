/*
 * Drives the layers panel of a real main window with simulated clicks and keys, and checks that
 * the list, the opacity slider and the blend box agree with the document and with the undo
 * history. Many tests start from the three-layer state passed through load(), which insists on an
 * empty history, so the entries found later come from the action under test. List rows run
 * opposite to the document: the top layer is row 0 but has the highest layer index. A fresh window
 * is built by init() and dropped by cleanup() around each test row, so no document or history
 * carries over. Modal dialogs are answered by a ModalHandler that has to exist before the dialog
 * is opened, because opening it blocks.
 */
#include "MainWindowTestSupport.h"
#include "commands/LayerManager.h"

#include <QComboBox>
#include <QDockWidget>
#include <QFormLayout>
#include <QInputDialog>
#include <QLabel>
#include <QPainter>
#include <QSignalSpy>
#include <QSlider>
#include <QVBoxLayout>

namespace {

// The order is the panel's own, upper row first and left to right, as panelLayout() checks. Other
// tests use positions in this list, such as 0 for add, 1 for delete and 4 for rename, and
// buttonsShowTheirOwnIcons_data() pairs it with a list of icon names, so a reordering has to be
// carried through all of them.
const QStringList kButtonTips { "Add layer", "Delete active layer", "Duplicate active layer",
    "Merge active layer down", "Rename active layer", "Toggle active layer visibility",
    "Toggle active layer lock", "Toggle active layer alpha lock" };

// The 40 by 30 size is the one threeLayers() gives the document; change both together.
Layer fixtureLayer(const QString &name, const QColor &fill)
{
    return CanvasDocument::makeLayer(QSize(40, 30), name, fill);
}

// Three layers, bottom to top Background, Ink, Sketch, with the middle one active.
DocumentState threeLayers()
{
    DocumentState state;
    state.size = QSize(40, 30);
    state.layers = { fixtureLayer("Background", Qt::white), fixtureLayer("Ink", Qt::transparent),
        fixtureLayer("Sketch", Qt::transparent) };
    // The value falls between two slider steps on purpose. It shows as 99, so a panel that wrote
    // its displayed value back would turn 0.999 into 0.99, and the tests that expect 0.999 to
    // survive would notice.
    state.layers[1].opacity = 0.999;
    state.activeLayerIndex = 1;
    return state;
}

QStringList rowTexts(const QListWidget &list)
{
    QStringList texts;
    for (int i = 0; i < list.count(); ++i)
        texts << list.item(i)->text();
    return texts;
}

} // namespace

class TestLayersPanel final : public MainWindowSuite
{
    Q_OBJECT

private:
    const CanvasDocument &document() const { return canvas()->document(); }
    QStringList history() const { return canvas()->commandManager()->undoHistory(); }
    QWidget *panel() const { return child<QWidget>(*m_window, "LayersPanel"); }
    QListWidget *list() const { return child<QListWidget>(*m_window, "LayersList"); }
    // The slider and the combo box are found by type alone, so a second widget of either type
    // inside the panel would make these lookups ambiguous.
    QSlider *slider() const { return panel()->findChild<QSlider *>(); }
    QComboBox *combo() const { return panel()->findChild<QComboBox *>(); }

    // The buttons carry no text, so the tool tip is what tells them apart. The result is null when
    // no button has the tip.
    QPushButton *button(const QString &tip) const
    {
        for (QPushButton *candidate : panel()->findChildren<QPushButton *>()) {
            if (candidate->toolTip() == tip)
                return candidate;
        }
        return nullptr;
    }

    // The check returns before a null button could reach mouseClick(). It leaves this helper
    // alone: the calling test goes on with the failure already recorded.
    void click(const QString &tip)
    {
        QPushButton *found = button(tip);
        QVERIFY2(found, qPrintable(tip));
        QTest::mouseClick(found, Qt::LeftButton);
    }

    // Restoring a document must not count as an edit. Tests compare the whole history with the
    // commands they expect, so an entry left by loading would break them all.
    void load(const DocumentState &state)
    {
        canvas()->restoreDocument(state);
        QVERIFY(history().isEmpty());
    }

private slots:
    // Runs once before the first init(), so the settings are redirected before a window is built.
    void initTestCase() { QVERIFY(redirectSettings()); }

    void init()
    {
        QVERIFY(showWindow());
        // Ends the setup without a failure when there is no window, before raiseDock() and list()
        // would need one.
        if (!m_window)
            return;
        // The layers dock shares its tab area with the tool options.
        raiseDock("LayersDock");
        // Polls instead of checking once, since the raised tab may become visible only after
        // events have been processed.
        QTRY_VERIFY(list()->isVisible());
    }

    // Runs after each data row, failed ones included, and destroys the window together with its
    // canvas and undo history.
    void cleanup() { m_window.reset(); }

    void panelLayout()
    {
        QUELLORA_REQUIRE_CANVAS_DISPLAY();
        QVERIFY(panel());
        // Inside a scroll area of the dock, so a short window scrolls the panel.
        QVERIFY(child<QDockWidget>(*m_window, "LayersDock")->isAncestorOf(panel()));
        auto *layout = qobject_cast<QVBoxLayout *>(panel()->layout());
        QVERIFY(layout);
        // The four entries are the list, two rows of buttons and the form, in that order; the
        // fixed positions used below depend on it.
        QCOMPARE(layout->count(), 4);
        QCOMPARE(layout->itemAt(0)->widget(), list());

        QStringList tips;
        // Tips are gathered across both rows into one list, so the comparison with kButtonTips
        // checks the order as well as the wording: the first four belong to the upper row and the
        // renaming button starts the lower one.
        for (int row = 1; row <= 2; ++row) {
            QLayout *buttons = layout->itemAt(row)->layout();
            QVERIFY(buttons);
            QCOMPARE(buttons->count(), 4);
            for (int i = 0; i < 4; ++i) {
                auto *found = qobject_cast<QPushButton *>(buttons->itemAt(i)->widget());
                QVERIFY(found);
                tips << found->toolTip();
                QCOMPARE(found->statusTip(), found->toolTip());
                QVERIFY(found->text().isEmpty());
                QVERIFY(!found->icon().isNull());
                QCOMPARE(found->iconSize(), QSize(18, 18));
                QCOMPARE(found->size(), QSize(32, 30));
                // Equal minimum and maximum sizes mean the button is fixed, so the layout can
                // neither stretch nor squeeze it.
                QCOMPARE(found->minimumSize(), found->maximumSize());
                // Usable before any document exists.
                QVERIFY(found->isEnabled());
            }
        }
        QCOMPARE(tips, kButtonTips);

        auto *form = qobject_cast<QFormLayout *>(layout->itemAt(3)->layout());
        QVERIFY(form);
        QCOMPARE(form->rowCount(), 2);
        QCOMPARE(qobject_cast<QLabel *>(form->itemAt(0, QFormLayout::LabelRole)->widget())->text(),
            QStringLiteral("Opacity"));
        QCOMPARE(form->itemAt(0, QFormLayout::FieldRole)->widget(), slider());
        QCOMPARE(qobject_cast<QLabel *>(form->itemAt(1, QFormLayout::LabelRole)->widget())->text(),
            QStringLiteral("Blend"));
        QCOMPARE(form->itemAt(1, QFormLayout::FieldRole)->widget(), combo());

        QCOMPARE(slider()->orientation(), Qt::Horizontal);
        QCOMPARE(slider()->minimum(), 0);
        QCOMPARE(slider()->maximum(), 100);
        // With tracking off, QSlider emits valueChanged() when a dragged handle is released. A
        // tracked slider would emit it for each step passed on the way.
        QVERIFY(!slider()->hasTracking());
        QStringList modes;
        for (int i = 0; i < combo()->count(); ++i)
            modes << combo()->itemText(i);
        QCOMPARE(modes, QStringList({ "Normal", "Multiply", "Screen", "Overlay" }));
    }

    void rowsListTopLayerFirst()
    {
        QUELLORA_REQUIRE_CANVAS_DISPLAY();
        load(threeLayers());
        // A row starts with "> " for the active layer or two spaces for another, followed by [V]
        // for visible or [H] for hidden.
        QCOMPARE(
            rowTexts(*list()), QStringList({ "  [V] Sketch", "> [V] Ink", "  [V] Background" }));
        // Each item stores its layer's index in the document, which is what other code needs to
        // get from a row to a layer: rows 0, 1 and 2 hold 2, 1 and 0.
        for (int row = 0; row < 3; ++row) {
            QCOMPARE(list()->item(row)->data(Qt::UserRole).toInt(), 2 - row);
            QVERIFY(!list()->item(row)->icon().isNull());
        }
        QCOMPARE(list()->currentRow(), 1);
        // 0.999 is truncated, not rounded.
        QCOMPARE(slider()->value(), 99);
    }

    void rowText_data()
    {
        QTest::addColumn<bool>("active");
        QTest::addColumn<bool>("visible");
        QTest::addColumn<bool>("locked");
        QTest::addColumn<bool>("alphaLocked");
        QTest::addColumn<QString>("text");
        QTest::newRow("active plain") << true << true << false << false << "> [V] Ink";
        QTest::newRow("hidden locked") << false << false << true << false << "  [H] [L] Ink";
        QTest::newRow("alpha locked") << false << true << false << true << "  [V] [A] Ink";
        // At most one lock marker is shown: with both flags set, [L] wins and [A] is left out.
        QTest::newRow("lock hides alpha lock") << false << true << true << true << "  [V] [L] Ink";
        QTest::newRow("active hidden") << true << false << false << false << "> [H] Ink";
    }

    void rowText()
    {
        QUELLORA_REQUIRE_CANVAS_DISPLAY();
        QFETCH(bool, active);
        QFETCH(bool, visible);
        QFETCH(bool, locked);
        QFETCH(bool, alphaLocked);
        QFETCH(QString, text);
        DocumentState state = threeLayers();
        state.layers[1].visible = visible;
        state.layers[1].locked = locked;
        state.layers[1].alphaLock = alphaLocked;
        // The inactive rows make Background active instead. The layer under test stays at index 1,
        // which is row 1 of three either way, so the same row is read in both cases.
        state.activeLayerIndex = active ? 1 : 0;
        load(state);
        QCOMPARE(list()->item(1)->text(), text);
    }

    // A missing or misnamed file still gives a non-null icon, so the drawing is compared with
    // the file's own.
    void buttonsShowTheirOwnIcons_data()
    {
        QTest::addColumn<QString>("tip");
        QTest::addColumn<QString>("file");
        const char *icons[]
            = { "plus", "minus", "copy-plus", "git-merge", "letter-t", "eye", "lock", "droplet" };
        // The loop runs to the number of tips, so the array of icon names needs an entry for each
        // tip, in the same order.
        for (int i = 0; i < kButtonTips.size(); ++i)
            QTest::newRow(icons[i]) << kButtonTips.at(i) << QString::fromLatin1(icons[i]);
    }

    void buttonsShowTheirOwnIcons()
    {
        QUELLORA_REQUIRE_CANVAS_DISPLAY();
        QFETCH(QString, tip);
        QFETCH(QString, file);
        QPushButton *found = button(tip);
        QVERIFY(found);
        const QImage drawn = renderIcon(found->icon());
        // Two blank images would compare equal, so the button's drawing must first be shown to
        // contain something.
        QVERIFY(hasVisiblePixels(drawn));
        QCOMPARE(drawn, renderIcon(QIcon(QStringLiteral(":/icons/%1.svg").arg(file))));
    }

    // The first column is a position in kButtonTips and the second the number of layers left,
    // starting from three. Position 4 is absent because renaming opens a dialog, which
    // renameDialog() covers.
    void buttons_data()
    {
        QTest::addColumn<int>("button");
        QTest::addColumn<int>("layers");
        QTest::addColumn<QString>("command");
        QTest::newRow("add") << 0 << 4 << "Add Layer";
        QTest::newRow("delete") << 1 << 2 << "Delete Layer";
        QTest::newRow("duplicate") << 2 << 4 << "Duplicate Layer";
        QTest::newRow("merge") << 3 << 2 << "Merge Layer";
        QTest::newRow("visibility") << 5 << 3 << "Toggle Visibility";
        QTest::newRow("lock") << 6 << 3 << "Toggle Lock";
        QTest::newRow("alpha lock") << 7 << 3 << "Toggle Alpha Lock";
    }

    // Each click is one undoable command, and the list follows the document.
    void buttons()
    {
        QUELLORA_REQUIRE_CANVAS_DISPLAY();
        QFETCH(int, button);
        QFETCH(int, layers);
        QFETCH(QString, command);
        load(threeLayers());
        click(kButtonTips.at(button));
        QCOMPARE(document().layers().size(), layers);
        QCOMPARE(history(), QStringList { command });
        QCOMPARE(list()->count(), layers);
        // Turns the document's index into a list row, counting from the top. After a visibility
        // toggle there are still three layers with index 1 active, so the row is 3 - 1 - 1 = 1.
        const int activeRow = layers - 1 - document().activeLayerIndex();
        QCOMPARE(list()->currentRow(), activeRow);
        QVERIFY(list()->item(activeRow)->text().startsWith(QLatin1Char('>')));

        const Layer &active = *document().activeLayer();
        if (command == "Toggle Visibility")
            QVERIFY(!active.visible && list()->item(activeRow)->text().contains("[H]"));
        if (command == "Toggle Lock")
            QVERIFY(active.locked && list()->item(activeRow)->text().contains("[L]"));
        if (command == "Toggle Alpha Lock")
            QVERIFY(active.alphaLock && list()->item(activeRow)->text().contains("[A]"));
    }

    // Thumbnails show each layer as it is now: after a stroke, after its undo and after a
    // layer was added below the others.
    void thumbnailsFollowPixels()
    {
        QUELLORA_REQUIRE_CANVAS_DISPLAY();
        canvas()->newDocument(QSize(120, 90));
        // Compares each row's icon with the thumbnail the layer makes of itself now. The layer is
        // found through the index stored in the item, so an icon attached to the wrong row fails
        // too.
        const auto check = [this] {
            const QList<Layer> &layers = document().layers();
            QCOMPARE(list()->count(), layers.size());
            for (int row = 0; row < list()->count(); ++row) {
                const Layer &layer = layers.at(list()->item(row)->data(Qt::UserRole).toInt());
                const QImage expected = layer.thumbnail(48);
                const QImage shown = list()->item(row)->icon().pixmap(expected.size()).toImage();
                // Both sides are brought to one format first, because images in different formats
                // do not compare equal even when their pixels look the same.
                QCOMPARE(shown.convertToFormat(QImage::Format_ARGB32_Premultiplied),
                    expected.convertToFormat(QImage::Format_ARGB32_Premultiplied));
            }
        };
        // Taken before the stroke, to compare against after the undo. A 120 by 90 canvas fitted
        // into 48 is 90 * 48 / 120 = 36 high, hence the size.
        const QImage blank = list()->item(0)->icon().pixmap(QSize(48, 36)).toImage();
        paintLine(canvas(), QPointF(10, 45), QPointF(110, 45));
        check();
        // Shows that the stroke really altered the thumbnail; check() alone would also pass if
        // nothing had been painted.
        QVERIFY(list()->item(0)->icon().pixmap(QSize(48, 36)).toImage() != blank);
        canvas()->commandManager()->undo();
        check();
        QCOMPARE(list()->item(0)->icon().pixmap(QSize(48, 36)).toImage(), blank);
        // Brings the stroke back, so the list that follows the added layer has a painted layer in
        // it and a mix-up between rows would show.
        canvas()->commandManager()->redo();
        click(kButtonTips.at(0));
        check();
    }

    // A big layer's thumbnail is smoothed from a sampling of its pixels: same size as the
    // layer's own thumbnail, and each flat part keeps its colour.
    void bigLayerThumbnailsAreSampled()
    {
        QUELLORA_REQUIRE_CANVAS_DISPLAY();
        canvas()->newDocument(QSize(2400, 1000));
        CanvasDocument &doc = canvas()->document();
        // Paints straight into the layer's image, without a command, so the next two lines have to
        // drop the cached composite and tell the panel by hand. The temporary painter is destroyed
        // at the end of this statement, which finishes the painting before either happens.
        QPainter(&doc.layers()[1].image).fillRect(QRect(0, 0, 1200, 1000), QColor(200, 30, 40));
        doc.invalidateCompositeCache();
        canvas()->layerManager()->notifyDocumentReset();
        const Layer &layer = doc.layers().at(1);
        const QImage expected = layer.thumbnail(48);
        const QImage shown = list()->item(0)->icon().pixmap(expected.size()).toImage();
        QCOMPARE(shown.size(), expected.size());
        // The thumbnail is 48 by 20, so one of its pixels covers 50 by 50 of the layer. Column 2
        // stands for x from 100 to 149, deep in the painted half, and column 45 for 2250 to 2299
        // in the empty half. Both keep clear of the edge at column 24, where smoothing may mix the
        // colours.
        QCOMPARE(shown.pixelColor(2, 10), QColor(200, 30, 40));
        QCOMPARE(qAlpha(shown.pixel(shown.width() - 3, 10)), 0);
    }

    void deletingTheLastLayerIsRefused()
    {
        QUELLORA_REQUIRE_CANVAS_DISPLAY();
        DocumentState state = threeLayers();
        state.layers = { state.layers.at(1) };
        // With one layer left, the index 1 set by threeLayers() would lie outside the list.
        state.activeLayerIndex = 0;
        load(state);
        click(kButtonTips.at(1));
        QCOMPARE(document().layers().size(), 1);
        QVERIFY(history().isEmpty());
        QCOMPARE(currentMessage(*m_window), QStringLiteral("Cannot delete the last layer."));
    }

    void clickingRowActivatesLayer()
    {
        QUELLORA_REQUIRE_CANVAS_DISPLAY();
        load(threeLayers());
        // Row 0 is the top layer, so the document's active index goes from 1 to 2; row 2 later
        // leads to index 0. Items are fetched again after each click instead of being kept across
        // a list update.
        clickItem(list(), list()->item(0));
        QCOMPARE(document().activeLayerIndex(), 2);
        QCOMPARE(list()->currentRow(), 0);
        QVERIFY(list()->item(0)->text().startsWith(QLatin1Char('>')));
        QVERIFY(!list()->item(1)->text().startsWith(QLatin1Char('>')));
        clickItem(list(), list()->item(2));
        QCOMPARE(document().activeLayerIndex(), 0);
    }

    void rebuildRequestsNothing()
    {
        QUELLORA_REQUIRE_CANVAS_DISPLAY();
        load(threeLayers());
        // The spy is attached after loading, so signals from the load itself are not counted.
        QSignalSpy activations(canvas()->layerManager(), &LayerManager::activeLayerChanged);
        m_window->refreshLayers();
        m_window->refreshUiState();
        QCOMPARE(activations.count(), 0);
        QVERIFY(history().isEmpty());
        QCOMPARE(document().activeLayerIndex(), 1);
        // Refreshing sets the slider to 99. If that were taken for user input, the layer would now
        // hold 0.99.
        QCOMPARE(document().layers().at(1).opacity, 0.999);
    }

    void sliderSetsOpacity()
    {
        QUELLORA_REQUIRE_CANVAS_DISPLAY();
        DocumentState state = threeLayers();
        state.layers[1].opacity = 0.5;
        load(state);
        QCOMPARE(slider()->value(), 50);
        slider()->setFocus();
        // One key press is one step: 50 becomes 51 and the layer gets 0.51. Home then jumps to the
        // minimum, 0.
        QTest::keyClick(slider(), Qt::Key_Right);
        QCOMPARE(document().layers().at(1).opacity, 0.51);
        QCOMPARE(history(), QStringList { "Change Layer Opacity" });
        QTest::keyClick(slider(), Qt::Key_Home);
        QCOMPARE(document().layers().at(1).opacity, 0.0);
        QCOMPARE(slider()->value(), 0);

        // The slider follows the active layer without writing back.
        clickItem(list(), list()->item(0));
        QCOMPARE(slider()->value(), 100);
        // The two entries are the presses of Right and Home, which are not merged. A third would
        // mean that moving the slider to 100 for the newly active layer had been recorded as an
        // edit.
        QCOMPARE(history().size(), 2);
    }

    // Percentages whose hundredth is not exact in binary (0.29 * 100 is 28.999...) still show
    // as the step the user chose, in the slider, the opacity dialog and the status bar alike.
    void opacityShowsTheChosenStep_data()
    {
        QTest::addColumn<int>("percent");
        QTest::newRow("29") << 29;
        QTest::newRow("57") << 57;
        QTest::newRow("58") << 58;
        QTest::newRow("1") << 1;
        QTest::newRow("100") << 100;
    }

    void opacityShowsTheChosenStep()
    {
        QUELLORA_REQUIRE_CANVAS_DISPLAY();
        QFETCH(int, percent);
        DocumentState state = threeLayers();
        // Starts one step below the target. For 29 the layer holds 0.28, the key sets 0.29, and
        // plain truncation of 28.999... would throw the slider back to 28. For 58 the starting
        // value 0.57 has the same trouble, so loading must already show 57.
        state.layers[1].opacity = (percent - 1) / 100.0;
        load(state);
        slider()->setFocus();
        // One step up with the keyboard: the slider sets the layer, the layer refreshes the slider.
        QTest::keyClick(slider(), Qt::Key_Right);
        QCOMPARE(document().layers().at(1).opacity, percent / 100.0);
        QCOMPARE(slider()->value(), percent);
        m_window->refreshStatus();
        // Nested labels are left out so that they cannot shift the positions. The position used
        // below still depends on the order in which the status bar's labels were added.
        const QList<QLabel *> status
            = m_window->statusBar()->findChildren<QLabel *>(QString(), Qt::FindDirectChildrenOnly);
        QCOMPARE(status.at(7)->text(), QStringLiteral("Layer %1%").arg(percent));
        int initial = -1;
        // The handler is set up before the dialog opens, since the call that shows it returns only
        // once the dialog is closed. Rejecting it leaves the opacity as the slider set it.
        ModalHandler answer("QInputDialog", [&](QWidget *modal) {
            initial = static_cast<QInputDialog *>(modal)->intValue();
            static_cast<QDialog *>(modal)->reject();
        });
        m_window->showLayerOpacityDialog();
        QVERIFY(answer.handled());
        QCOMPARE(initial, percent);
        QCOMPARE(document().layers().at(1).opacity, percent / 100.0);
    }

    // The slider itself may move. What must not follow is a change signal, a history entry or a
    // document coming into being.
    void sliderWithoutDocumentChangesNothing()
    {
        QUELLORA_REQUIRE_CANVAS_DISPLAY();
        QVERIFY(!canvas()->hasDocument());
        QSignalSpy changes(canvas()->layerManager(), &LayerManager::layersChanged);
        slider()->setFocus();
        QTest::keyClick(slider(), Qt::Key_End);
        QCOMPARE(slider()->value(), 100);
        QCOMPARE(changes.count(), 0);
        QVERIFY(history().isEmpty());
        QVERIFY(!canvas()->hasDocument());
        QCOMPARE(list()->count(), 0);
    }

    void blendBoxSetsBlendMode()
    {
        QUELLORA_REQUIRE_CANVAS_DISPLAY();
        load(threeLayers());
        QCOMPARE(combo()->currentText(), QStringLiteral("Normal"));
        QVERIFY(chooseComboText(combo(), "Multiply"));
        QCOMPARE(document().layers().at(1).blendMode, QStringLiteral("Multiply"));
        QCOMPARE(history(), QStringList { "Change Blend Mode" });

        // Switching to a layer with another mode shows it without recording anything.
        clickItem(list(), list()->item(0));
        QCOMPARE(combo()->currentText(), QStringLiteral("Normal"));
        clickItem(list(), list()->item(1));
        QCOMPARE(combo()->currentText(), QStringLiteral("Multiply"));
        // The single entry is the choice of Multiply. Showing Normal and then Multiply again while
        // switching layers must not pass for the user choosing a mode.
        QCOMPARE(history().size(), 1);
    }

    // A mode the box does not offer leaves it where it was.
    void unknownBlendModeKeepsBox()
    {
        QUELLORA_REQUIRE_CANVAS_DISPLAY();
        DocumentState state = threeLayers();
        // Screen is not the first entry, so a box that stays put can be told from one that falls
        // back to Normal. The last check makes sure the box's stale text is not written over the
        // layer's Darken.
        state.layers[1].blendMode = QStringLiteral("Screen");
        state.layers[2].blendMode = QStringLiteral("Darken");
        load(state);
        QCOMPARE(combo()->currentText(), QStringLiteral("Screen"));
        clickItem(list(), list()->item(0));
        QCOMPARE(combo()->currentText(), QStringLiteral("Screen"));
        QCOMPARE(document().layers().at(2).blendMode, QStringLiteral("Darken"));
    }

    void opacityDialog_data()
    {
        QTest::addColumn<bool>("confirm");
        QTest::addColumn<double>("opacity");
        QTest::newRow("confirmed") << true << 0.5;
        // Cancelling must leave the exact 0.999, not the 99 percent the dialog displayed.
        QTest::newRow("cancelled") << false << 0.999;
    }

    void opacityDialog()
    {
        QUELLORA_REQUIRE_CANVAS_DISPLAY();
        QFETCH(bool, confirm);
        QFETCH(double, opacity);
        load(threeLayers());
        list()->setFocus();
        int initial = -1;
        QString label;
        QPair<int, int> range;
        ModalHandler answer("QInputDialog", [&](QWidget *modal) {
            auto *dialog = static_cast<QInputDialog *>(modal);
            initial = dialog->intValue();
            label = dialog->labelText();
            range = { dialog->intMinimum(), dialog->intMaximum() };
            // The new value is entered in the cancelled case too, which proves that rejecting
            // discards it.
            dialog->setIntValue(50);
            confirm ? dialog->accept() : dialog->reject();
        });
        // Focus starts elsewhere so the dialog's hand-back to the canvas shows.
        list()->setFocus(Qt::OtherFocusReason);
        m_window->actions()->layerOpacityAction->trigger();
        QVERIFY(answer.handled());
        QCOMPARE(answer.title(), QStringLiteral("Layer Opacity"));
        QCOMPARE(label, QStringLiteral("Opacity"));
        QCOMPARE(initial, 99);
        QCOMPARE(range, qMakePair(0, 100));
        QCOMPARE(document().layers().at(1).opacity, opacity);
        QCOMPARE(history().size(), confirm ? 1 : 0);
        // The window's focus child: a bare X server may not hand activation back at once.
        QCOMPARE(m_window->focusWidget(), canvas());
    }

    void renameDialog_data()
    {
        QTest::addColumn<bool>("confirm");
        QTest::addColumn<QString>("entered");
        QTest::addColumn<QString>("name");
        QTest::newRow("confirmed") << true << "Line Art"
                                   << "Line Art";
        // The layer manager trims names and refuses empty ones; the dialog passes them on.
        QTest::newRow("padded") << true << "  Line Art "
                                << "Line Art";
        QTest::newRow("empty") << true << ""
                               << "Ink";
        QTest::newRow("cancelled") << false << "Line Art"
                                   << "Ink";
    }

    void renameDialog()
    {
        QUELLORA_REQUIRE_CANVAS_DISPLAY();
        QFETCH(bool, confirm);
        QFETCH(QString, entered);
        QFETCH(QString, name);
        load(threeLayers());
        QString initial;
        QString label;
        // Starts as something other than the expected value, so the check passes only if the
        // dialog's mode was really read.
        QLineEdit::EchoMode echo = QLineEdit::NoEcho;
        ModalHandler answer("QInputDialog", [&](QWidget *modal) {
            auto *dialog = static_cast<QInputDialog *>(modal);
            initial = dialog->textValue();
            label = dialog->labelText();
            echo = dialog->textEchoMode();
            dialog->setTextValue(entered);
            confirm ? dialog->accept() : dialog->reject();
        });
        click(kButtonTips.at(4));
        QVERIFY(answer.handled());
        QCOMPARE(answer.title(), QStringLiteral("Rename Layer"));
        QCOMPARE(label, QStringLiteral("Name"));
        QCOMPARE(initial, QStringLiteral("Ink"));
        QCOMPARE(echo, QLineEdit::Normal);
        QCOMPARE(document().layers().at(1).name, name);
        // An unchanged name must leave no entry, whether the dialog was cancelled or an empty name
        // was refused.
        QCOMPARE(history().size(), name == "Ink" ? 0 : 1);
        QCOMPARE(list()->item(1)->text(), QStringLiteral("> [V] ") + name);
        // The window's focus child: a bare X server may not hand activation back at once.
        QCOMPARE(m_window->focusWidget(), canvas());
    }

    // Columns are the layer's mode before, whether the dialog is confirmed, the entry it offers
    // first and the mode afterwards.
    void blendModeDialog_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<bool>("confirm");
        QTest::addColumn<QString>("preselected");
        QTest::addColumn<QString>("result");
        QTest::newRow("screen to overlay") << "Screen" << true << "Screen"
                                           << "Overlay";
        QTest::newRow("unknown preselects normal") << "Darken" << true << "Normal"
                                                   << "Overlay";
        QTest::newRow("match is case-sensitive") << "screen" << true << "Normal"
                                                 << "Overlay";
        QTest::newRow("cancelled") << "Screen" << false << "Screen"
                                   << "Screen";
    }

    void blendModeDialog()
    {
        QUELLORA_REQUIRE_CANVAS_DISPLAY();
        QFETCH(QString, mode);
        QFETCH(bool, confirm);
        QFETCH(QString, preselected);
        QFETCH(QString, result);
        DocumentState state = threeLayers();
        state.layers[1].blendMode = mode;
        load(state);
        QString label;
        QString shown;
        QStringList items;
        bool editable = true;
        ModalHandler answer("QInputDialog", [&](QWidget *modal) {
            auto *dialog = static_cast<QInputDialog *>(modal);
            label = dialog->labelText();
            shown = dialog->textValue();
            items = dialog->comboBoxItems();
            editable = dialog->isComboBoxEditable();
            // Overlay is picked in each case, so the cancelled row shows that a selection alone
            // changes nothing.
            dialog->setTextValue(QStringLiteral("Overlay"));
            confirm ? dialog->accept() : dialog->reject();
        });
        m_window->actions()->blendModeAction->trigger();
        QVERIFY(answer.handled());
        QCOMPARE(answer.title(), QStringLiteral("Blend Mode"));
        QCOMPARE(label, QStringLiteral("Mode"));
        QCOMPARE(items, QStringList({ "Normal", "Multiply", "Screen", "Overlay" }));
        QVERIFY(!editable);
        QCOMPARE(shown, preselected);
        QCOMPARE(document().layers().at(1).blendMode, result);
        // Just the cancelled row ends with the mode it began with, and it must leave the history
        // empty.
        QCOMPARE(history().size(), result == mode ? 0 : 1);
    }

    // Without an active layer none of the dialogs opens.
    void dialogsWithoutLayerDoNothing()
    {
        QUELLORA_REQUIRE_CANVAS_DISPLAY();
        QVERIFY(!canvas()->hasDocument());
        // Closes a dialog that opens against expectation, so the test fails at the check below
        // instead of hanging in a modal loop.
        ModalHandler answer("QInputDialog", [](QWidget *modal) { modal->close(); });
        m_window->showLayerOpacityDialog();
        m_window->renameActiveLayer();
        m_window->showBlendModeDialog();
        m_window->toggleActiveLayerVisibility();
        click(kButtonTips.at(4));
        // Leaves time for a dialog that opens late to reach the handler before the check that none
        // did.
        QTest::qWait(100);
        QVERIFY(!answer.handled());
        QVERIFY(history().isEmpty());
    }

    // A running stroke is recorded before the panel changes the layers under it.
    void buttonDuringStrokeEndsItFirst()
    {
        QUELLORA_REQUIRE_CANVAS_DISPLAY();
        canvas()->newDocument(QSize(100, 80));
        // Remembered before the click, because adding a layer may change which one is active.
        const int layer = document().activeLayerIndex();
        beginDrag(canvas(), QPointF(10, 40), QPointF(60, 40));
        click(kButtonTips.at(0));
        endDrag(canvas(), QPointF(60, 40));
        QCOMPARE(history(), QStringList({ "Brush Stroke", "Add Layer" }));
        QCOMPARE(qAlpha(layerPixel(*canvas(), layer, 30, 40)), 255);
        // Undoes the added layer alone. The stroke has an entry of its own, so its pixel at (30,
        // 40), on the line from x 10 to 60, must still be opaque.
        canvas()->commandManager()->undo();
        QCOMPARE(qAlpha(layerPixel(*canvas(), layer, 30, 40)), 255);
    }

    void rowClickDuringStrokeEndsItFirst()
    {
        QUELLORA_REQUIRE_CANVAS_DISPLAY();
        canvas()->newDocument(QSize(100, 80));
        QCOMPARE(document().activeLayerIndex(), 1);
        beginDrag(canvas(), QPointF(10, 40), QPointF(60, 40));
        // With two layers, row 1 is index 0, the one below the layer being painted.
        clickItem(list(), list()->item(1));
        endDrag(canvas(), QPointF(60, 40));
        QCOMPARE(history(), QStringList { "Brush Stroke" });
        QCOMPARE(document().activeLayerIndex(), 0);
        // The stroke belongs to the layer it began on: that one is opaque at the sampled point
        // while the newly active layer is still white there. Switching layers adds no history
        // entry.
        QCOMPARE(qAlpha(layerPixel(*canvas(), 1, 30, 40)), 255);
        QCOMPARE(layerPixel(*canvas(), 0, 30, 40), qRgb(255, 255, 255));
    }
};

// The class is declared in a source file, so the generated meta-object code has to be included
// after it for the signals and slots to link.
QTEST_MAIN(TestLayersPanel)
#include "tst_layerspanel.moc"
