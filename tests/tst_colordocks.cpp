/*
 * Checks the docks around the canvas inside a real window: colour panel, brush presets, undo
 * history, navigator and performance text. The tests change something on one side, by clicks,
 * keys, strokes or direct calls, and read the other: panel edits must reach the canvas, and canvas
 * changes must reach the spin boxes, swatches, lists and status bar. Small finders look the
 * widgets up afresh at each call, by name, button text or layout position, so renaming or
 * reordering widgets breaks them. Each test and data row gets its own window, built in init and
 * dropped in cleanup.
 */
#include "MainWindowTestSupport.h"
#include "commands/LayerManager.h"
#include "engines/BrushEngine.h"
#include "tools/ToolManager.h"
#include "ui/ToolOptionsPanel.h"

#include <QColorDialog>
#include <QDockWidget>
#include <QFormLayout>
#include <QLabel>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QSpinBox>

namespace {

// The label is found by position, the seventh of nine direct children. With another count the
// result is an empty string, so adding or removing a label fails the colour comparisons instead of
// reading the wrong text.
QString statusColourLabel(const MainWindow &window)
{
    const QList<QLabel *> labels
        = window.statusBar()->findChildren<QLabel *>(QString(), Qt::FindDirectChildrenOnly);
    return labels.size() == 9 ? labels.at(6)->text() : QString();
}

// Takes the text colour from the first rule of the sheet. The [^}]* part cannot cross a closing
// brace, so the border-color of the hover rule is not captured. Without a match the result is
// empty.
QString textColourOf(const QString &style)
{
    const QRegularExpressionMatch match
        = QRegularExpression(QStringLiteral("QPushButton \\{[^}]*color: (#[0-9a-f]+);"))
              .match(style);
    return match.captured(1);
}

} // namespace

class TestColorDocks final : public MainWindowSuite
{
    Q_OBJECT

private:
    QWidget *colorPanel() const { return child<QWidget>(*m_window, "ColorPanel"); }
    QPushButton *foregroundButton() const { return buttonWithText(*colorPanel(), "Foreground"); }
    QPushButton *backgroundButton() const { return buttonWithText(*colorPanel(), "Background"); }
    QListWidget *presetList() const { return child<QListWidget>(*m_window, "BrushPresetsList"); }
    QListWidget *historyList() const
    {
        return qobject_cast<QListWidget *>(child<QDockWidget>(*m_window, "HistoryDock")->widget());
    }
    QLabel *navigatorLabel() const
    {
        return qobject_cast<QLabel *>(child<QDockWidget>(*m_window, "NavigatorDock")->widget());
    }
    QLabel *performance() const
    {
        // The text sits in a scroll area, so a long start-up log cannot stretch the window.
        return child<QDockWidget>(*m_window, "PerformanceDock")->widget()->findChild<QLabel *>();
    }

    // The R, G, B and A spin boxes in form order.
    QList<QSpinBox *> channelSpins() const
    {
        QList<QSpinBox *> spins;
        auto *form = qobject_cast<QFormLayout *>(colorPanel()->layout());
        // Rows 0 and 1 hold the two buttons, so the channels are rows 2 to 5. A panel without a
        // form layout gives an empty list, and a field that is not a spin box gives a null entry;
        // colorPanelShowsCanvasColours checks for both.
        for (int row = 2; form && row < 6; ++row)
            spins << qobject_cast<QSpinBox *>(form->itemAt(row, QFormLayout::FieldRole)->widget());
        return spins;
    }

    QList<int> spinValues() const
    {
        QList<int> values;
        for (const QSpinBox *spin : channelSpins())
            values << spin->value();
        return values;
    }

private slots:
    void initTestCase() { QVERIFY(redirectSettings()); }

    void init() { QVERIFY(showWindow()); }

    void cleanup() { m_window.reset(); }

    void swatchTextColour_data()
    {
        QTest::addColumn<QColor>("color");
        QTest::addColumn<QString>("text");
        QTest::newRow("white") << QColor(255, 255, 255) << "#11151c";
        QTest::newRow("white alpha 128") << QColor(255, 255, 255, 128) << "#f6f8fb";
        // The rows sit in pairs around two limits: on white the text turns light once alpha falls
        // from 181 to 180, and on opaque gray it turns dark once the level rises from 150 to 151.
        QTest::newRow("white alpha 181") << QColor(255, 255, 255, 181) << "#11151c";
        QTest::newRow("white alpha 180") << QColor(255, 255, 255, 180) << "#f6f8fb";
        QTest::newRow("black") << QColor(0, 0, 0) << "#f6f8fb";
        QTest::newRow("gray 150") << QColor(150, 150, 150) << "#f6f8fb";
        QTest::newRow("gray 151") << QColor(151, 151, 151) << "#11151c";
        QTest::newRow("pure green") << QColor(0, 255, 0) << "#f6f8fb";
        QTest::newRow("yellow") << QColor(255, 255, 0) << "#11151c";
    }

    void swatchTextColour()
    {
        QFETCH(QColor, color);
        QFETCH(QString, text);
        const QString style = swatchStyle(color);
        // The text colour is compared on its own first, so a wrong choice is reported as such
        // before the whole sheet is compared. The background keeps its alpha through HexArgb:
        // white with alpha 128 becomes #80ffffff.
        QCOMPARE(textColourOf(style), text);
        QCOMPARE(style,
            QStringLiteral("QPushButton { background: %1; color: %2; border: 1px solid #607086; "
                           "border-radius: 6px; padding: 6px 10px; }QPushButton:hover { "
                           "border-color: #9ecbff; }")
                .arg(color.name(QColor::HexArgb), text));
    }

    void colorPanelShowsCanvasColours()
    {
        QUELLORA_REQUIRE_CANVAS_DISPLAY();
        auto *form = qobject_cast<QFormLayout *>(colorPanel()->layout());
        QVERIFY(form);
        QCOMPARE(form->rowCount(), 7);
        // Under the channels, the colours painted with last.
        auto *recent = qobject_cast<QLabel *>(form->itemAt(6, QFormLayout::LabelRole)->widget());
        QVERIFY(recent);
        QCOMPARE(recent->text(), QStringLiteral("Recent"));
        QCOMPARE(form->itemAt(6, QFormLayout::FieldRole)->widget()->objectName(),
            QStringLiteral("RecentColors"));
        QCOMPARE(form->itemAt(0, QFormLayout::SpanningRole)->widget(), foregroundButton());
        QCOMPARE(form->itemAt(1, QFormLayout::SpanningRole)->widget(), backgroundButton());
        QVERIFY(!foregroundButton()->icon().isNull());
        QVERIFY(!backgroundButton()->icon().isNull());
        // The reference icon must have visible pixels, otherwise blank renderings would compare
        // equal and a missing picture would go unnoticed.
        const QImage palette = renderIcon(QIcon(QStringLiteral(":/icons/palette.svg")));
        QVERIFY(hasVisiblePixels(palette));
        QCOMPARE(renderIcon(foregroundButton()->icon()), palette);
        QCOMPARE(renderIcon(backgroundButton()->icon()), palette);
        const QStringList labels { "R", "G", "B", "A" };
        for (int row = 2; row < 6; ++row) {
            auto *label
                = qobject_cast<QLabel *>(form->itemAt(row, QFormLayout::LabelRole)->widget());
            QVERIFY(label);
            QCOMPARE(label->text(), labels.at(row - 2));
        }
        QCOMPARE(channelSpins().size(), 4);
        for (const QSpinBox *spin : channelSpins())
            QVERIFY(spin && spin->minimum() == 0 && spin->maximum() == 255);

        const QColor foreground = canvas()->foregroundColor();
        QCOMPARE(spinValues(),
            QList<int>(
                { foreground.red(), foreground.green(), foreground.blue(), foreground.alpha() }));
        QCOMPARE(foregroundButton()->styleSheet(), swatchStyle(foreground));
        QCOMPARE(backgroundButton()->styleSheet(), swatchStyle(canvas()->backgroundColor()));
    }

    // Each step of a spin box is the painting colour at once.
    void spinBoxesSetForeground()
    {
        QUELLORA_REQUIRE_CANVAS_DISPLAY();
        raiseDock("ColorDock");
        // Starts from known channels with canvas and panel in step, so the edit of red shows that
        // green, blue and alpha are carried over unchanged.
        canvas()->setForegroundColor(QColor(10, 20, 30, 255));
        m_window->updateColorControls(canvas()->foregroundColor());
        QSpinBox *red = channelSpins().at(0);
        red->setFocus();
        red->selectAll();
        // The selected text is replaced digit by digit, so the box passes through 2 and 20 before
        // it reaches 200, and the canvas must end on the last value.
        QTest::keyClicks(red, "200");
        QCOMPARE(canvas()->foregroundColor(), QColor(200, 20, 30, 255));
        QCOMPARE(canvas()->brushSettings().color, QColor(200, 20, 30, 255));
        // The label reads alpha first: ff for 255, then c8, 14 and 1e for 200, 20 and 30.
        QCOMPARE(statusColourLabel(*m_window), QStringLiteral("#ffc8141e"));
        QCOMPARE(foregroundButton()->styleSheet(), swatchStyle(QColor(200, 20, 30)));

        QSpinBox *alpha = channelSpins().at(3);
        alpha->setFocus();
        QTest::keyClick(alpha, Qt::Key_Down);
        QCOMPARE(canvas()->foregroundColor(), QColor(200, 20, 30, 254));
    }

    // A colour picked on the canvas reaches the spin boxes without coming back as an edit.
    void pickedColourFillsSpins()
    {
        QUELLORA_REQUIRE_CANVAS_DISPLAY();
        NewDocumentSettings settings;
        settings.size = QSize(60, 40);
        settings.backgroundColor = QColor(12, 34, 56);
        canvas()->newDocument(settings);
        // Black is set first so that the picked colour is a real change. The spy below starts
        // after the document and the tool are set up, so their signals are not counted.
        canvas()->setForegroundColor(Qt::black);
        m_window->toolManager()->setActiveTool(ToolType::ColorPicker);
        QSignalSpy changes(canvas(), &OpenGLCanvasWidget::documentChanged);
        paintLine(canvas(), QPointF(20, 20), QPointF(20, 20));
        QCOMPARE(canvas()->foregroundColor(), QColor(12, 34, 56));
        QCOMPARE(spinValues(), QList<int>({ 12, 34, 56, 255 }));
        // The pick refills four boxes, yet one signal is allowed: a box that wrote its value back
        // to the canvas could add more.
        QCOMPARE(changes.count(), 1);
        QCOMPARE(foregroundButton()->styleSheet(), swatchStyle(QColor(12, 34, 56)));
        QCOMPARE(statusColourLabel(*m_window), QStringLiteral("#ff0c2238"));
    }

    void colourDialogs_data()
    {
        QTest::addColumn<bool>("foreground");
        QTest::addColumn<bool>("confirm");
        QTest::newRow("foreground confirmed") << true << true;
        QTest::newRow("foreground cancelled") << true << false;
        QTest::newRow("background confirmed") << false << true;
        QTest::newRow("background cancelled") << false << false;
    }

    void colourDialogs()
    {
        QUELLORA_REQUIRE_CANVAS_DISPLAY();
        QFETCH(bool, foreground);
        QFETCH(bool, confirm);
        raiseDock("ColorDock");
        const QColor chosen(90, 180, 45, 200);
        const QColor oldForeground = canvas()->foregroundColor();
        const QColor oldBackground = canvas()->backgroundColor();
        const QList<int> oldSpins = spinValues();
        // Filled in by the handler while the dialog is open and checked after the click returns,
        // because a failing QCOMPARE inside the lambda would leave only the lambda.
        QColor initial;
        bool alphaShown = false;
        ModalHandler answer("QColorDialog", [&](QWidget *modal) {
            auto *dialog = static_cast<QColorDialog *>(modal);
            initial = dialog->currentColor();
            alphaShown = dialog->testOption(QColorDialog::ShowAlphaChannel);
            // The new colour is set in both cases, so a cancelled run shows that a choice already
            // made in the dialog is thrown away.
            dialog->setCurrentColor(chosen);
            confirm ? dialog->accept() : dialog->reject();
        });
        QTest::mouseClick(foreground ? foregroundButton() : backgroundButton(), Qt::LeftButton);
        QVERIFY(answer.handled());
        QCOMPARE(answer.title(),
            foreground ? QStringLiteral("Foreground Color") : QStringLiteral("Background Color"));
        QCOMPARE(initial, foreground ? oldForeground : oldBackground);
        QVERIFY(alphaShown);

        // At most one of the two colours changes. Confirming the background, for example, expects
        // the old foreground together with a background of (90, 180, 45, 200), and cancelling
        // expects the old pair.
        const QColor newForeground = foreground && confirm ? chosen : oldForeground;
        const QColor newBackground = !foreground && confirm ? chosen : oldBackground;
        QCOMPARE(canvas()->foregroundColor(), newForeground);
        QCOMPARE(canvas()->backgroundColor(), newBackground);
        QCOMPARE(foregroundButton()->styleSheet(), swatchStyle(newForeground));
        QCOMPARE(backgroundButton()->styleSheet(), swatchStyle(newBackground));
        QCOMPARE(spinValues(), foreground && confirm ? QList<int>({ 90, 180, 45, 200 }) : oldSpins);
    }

    void presets_data()
    {
        QTest::addColumn<QString>("preset");
        QTest::addColumn<double>("radius");
        QTest::addColumn<double>("opacity");
        QTest::addColumn<double>("flow");
        QTest::addColumn<double>("hardness");
        QTest::newRow("pencil") << "Pencil" << 3.0 << 1.0 << 1.0 << 1.0;
        QTest::newRow("ink") << "Ink" << 8.0 << 1.0 << 0.95 << 0.85;
        QTest::newRow("hard") << "Hard Brush" << 18.0 << 1.0 << 1.0 << 1.0;
        QTest::newRow("soft") << "Soft Brush" << 32.0 << 0.65 << 0.65 << 0.25;
        QTest::newRow("marker") << "Marker" << 24.0 << 0.45 << 0.75 << 0.65;
        QTest::newRow("airbrush") << "Airbrush" << 48.0 << 0.25 << 0.35 << 0.05;
    }

    void presets()
    {
        QUELLORA_REQUIRE_CANVAS_DISPLAY();
        QFETCH(QString, preset);
        QFETCH(double, radius);
        QFETCH(double, opacity);
        QFETCH(double, flow);
        QFETCH(double, hardness);
        raiseDock("BrushPresetsDock");
        QStringList names;
        for (int i = 0; i < presetList()->count(); ++i)
            names << presetList()->item(i)->text();
        // Fixes the order of the list and also makes sure that indexOf below finds the preset
        // rather than returning -1.
        QCOMPARE(names,
            QStringList({ "Pencil", "Ink", "Hard Brush", "Soft Brush", "Marker", "Airbrush" }));

        // Colour, spacing and both pressure switches are not part of a preset, so they get
        // recognisable values here and must survive the click. The eraser is made active for the
        // same reason: choosing a preset must not switch the tool.
        canvas()->setForegroundColor(QColor(1, 2, 3));
        BrushSettings before = canvas()->brushSettings();
        before.spacing = 0.4;
        before.pressureControlsRadius = false;
        before.pressureControlsOpacity = true;
        canvas()->setBrushSettings(before);
        m_window->toolManager()->setActiveTool(ToolType::Eraser);

        clickItem(presetList(), presetList()->item(names.indexOf(preset)));
        const BrushSettings after = canvas()->brushSettings();
        QCOMPARE(after.radius, radius);
        QCOMPARE(after.opacity, opacity);
        QCOMPARE(after.flow, flow);
        QCOMPARE(after.hardness, hardness);
        QCOMPARE(after.color, QColor(1, 2, 3));
        QCOMPARE(after.spacing, 0.4);
        QVERIFY(!after.pressureControlsRadius);
        QVERIFY(after.pressureControlsOpacity);
        QCOMPARE(currentMessage(*m_window), QStringLiteral("Brush preset: %1").arg(preset));
        QCOMPARE(m_window->toolManager()->activeToolType(), ToolType::Eraser);
        // The tool options show the preset.
        ToolOptionsPanel *options = m_window->toolOptionsPanel();
        // The panel shows whole numbers: the size box holds the radius itself and the others hold
        // percentages, so a hardness of 0.85 reads 85. Rounding matters because a product that
        // lands just below a whole number would otherwise be cut down by one.
        QCOMPARE(child<QSpinBox>(*options, "BrushSize")->value(), int(radius));
        QCOMPARE(child<QSpinBox>(*options, "BrushOpacity")->value(), qRound(opacity * 100));
        QCOMPARE(child<QSpinBox>(*options, "BrushFlow")->value(), qRound(flow * 100));
        QCOMPARE(child<QSpinBox>(*options, "BrushHardness")->value(), qRound(hardness * 100));

        // A second click on the same row applies it again.
        canvas()->setBrushRadius(100);
        clickItem(presetList(), presetList()->currentItem());
        QCOMPARE(canvas()->brushSettings().radius, radius);
    }

    void unknownPresetKeepsSettings()
    {
        QUELLORA_REQUIRE_CANVAS_DISPLAY();
        raiseDock("BrushPresetsDock");
        const BrushSettings before = canvas()->brushSettings();
        // Differs from the preset Soft Brush only in case, so the lookup has to tell case apart.
        // The message still names the clicked row, though none of the compared settings changes.
        presetList()->addItem(QStringLiteral("soft brush"));
        clickItem(presetList(), presetList()->item(presetList()->count() - 1));
        const BrushSettings after = canvas()->brushSettings();
        QCOMPARE(after.radius, before.radius);
        QCOMPARE(after.opacity, before.opacity);
        QCOMPARE(after.flow, before.flow);
        QCOMPARE(after.hardness, before.hardness);
        QCOMPARE(currentMessage(*m_window), QStringLiteral("Brush preset: soft brush"));
        m_window->applyBrushPreset(nullptr);
        QCOMPARE(canvas()->brushSettings().radius, before.radius);
    }

    void historyFollowsUndo()
    {
        QUELLORA_REQUIRE_CANVAS_DISPLAY();
        QCOMPARE(historyList()->count(), 0);
        canvas()->newDocument(QSize(40, 30));
        LayerManager *layers = canvas()->layerManager();
        layers->addLayer();
        layers->setActiveLayerOpacity(0.5);
        layers->renameActiveLayer(QStringLiteral("Ink"));
        QCOMPARE(historyList()->count(), 3);
        QCOMPARE(historyList()->currentRow(), 2);
        m_window->actions()->undoAction->trigger();
        QStringList names;
        for (int i = 0; i < historyList()->count(); ++i)
            names << historyList()->item(i)->text();
        // Undoing the rename takes its row out of the list instead of keeping it for redo, and the
        // row before it becomes current.
        QCOMPARE(names, QStringList({ "Add Layer", "Change Layer Opacity" }));
        QCOMPARE(historyList()->currentRow(), 1);

        // Choosing a row is only a look: the document stays where it is.
        clickItem(historyList(), historyList()->item(0));
        QCOMPARE(canvas()->commandManager()->undoHistory().size(), 2);
        QCOMPARE(canvas()->document().activeLayer()->opacity, 0.5);
    }

    void navigator()
    {
        QUELLORA_REQUIRE_CANVAS_DISPLAY();
        QCOMPARE(navigatorLabel()->text(), QStringLiteral("No document"));
        QVERIFY(navigatorLabel()->pixmap().isNull());
        QCOMPARE(navigatorLabel()->alignment(), Qt::AlignCenter);
        QVERIFY(
            navigatorLabel()->minimumWidth() >= 180 && navigatorLabel()->minimumHeight() >= 120);

        NewDocumentSettings settings;
        settings.size = QSize(800, 200);
        settings.backgroundColor = QColor(200, 30, 40);
        canvas()->newDocument(settings);
        const QPixmap picture = navigatorLabel()->pixmap();
        QVERIFY(!picture.isNull());
        const QSize box = navigatorLabel()->size();
        QVERIFY(picture.width() <= box.width() && picture.height() <= box.height());
        QVERIFY(picture.width() == box.width() || picture.height() == box.height());
        // The document is four times as wide as it is high. Rounding the height by one pixel
        // shifts four times the height by 4, hence the margin; 181 by 45, for example, differs by
        // 1.
        QVERIFY(qAbs(picture.width() - 4 * picture.height()) <= 4);
        const QImage shown = picture.toImage();
        QCOMPARE(shown.pixelColor(shown.width() / 2, shown.height() / 2), QColor(200, 30, 40));

        // A stroke recomposites only its area, and the navigator shows it.
        canvas()->setForegroundColor(Qt::black);
        // Radius 30 around y = 100 covers document rows 70 to 130, so the middle of the small
        // picture turns black while row 25, an eighth from the top, stays untouched.
        canvas()->setBrushRadius(30);
        paintLine(canvas(), QPointF(0, 100), QPointF(800, 100));
        const QImage stroked = navigatorLabel()->pixmap().toImage();
        QCOMPARE(stroked.pixelColor(stroked.width() / 2, stroked.height() / 2), QColor(Qt::black));

        // So does a change of the whole picture.
        canvas()->layerManager()->setActiveLayer(0);
        canvas()->layerManager()->setActiveLayerVisible(false);
        const QImage hidden = navigatorLabel()->pixmap().toImage();
        QCOMPARE(qAlpha(hidden.pixel(hidden.width() / 2, hidden.height() / 8)), 0);
        QCOMPARE(hidden.pixelColor(hidden.width() / 2, hidden.height() / 2), QColor(Qt::black));

        // The stroke and the hidden layer leave unsaved changes, so closing asks first. Discard
        // lets the document go, and the label must return to its text with no picture.
        MessageBoxScript discard({ QMessageBox::Discard });
        actions().closeAction->trigger();
        QVERIFY(!canvas()->hasDocument());
        QCOMPARE(navigatorLabel()->text(), QStringLiteral("No document"));
        QVERIFY(navigatorLabel()->pixmap().isNull());
    }

    void performanceText_data()
    {
        QTest::addColumn<QStringList>("startup");
        QTest::newRow("no startup log") << QStringList();
        QTest::newRow("three lines") << QStringList { "one", "two", "three" };
    }

    void performanceText()
    {
        QUELLORA_REQUIRE_CANVAS_DISPLAY();
        QFETCH(QStringList, startup);
        QVERIFY(performance()->textInteractionFlags().testFlag(Qt::TextSelectableByMouse));
        QCOMPARE(performance()->alignment(), Qt::AlignLeft | Qt::AlignTop);
        m_window->setStartupDiagnostics(startup);
        QStringList lines = performance()->text().split(QLatin1Char('\n'));
        // Seven measured lines come first. A log adds an empty line, a heading and its entries, so
        // three entries make 9 + 3 = 12 lines, while an empty log adds nothing, not even the
        // heading.
        QCOMPARE(lines.size(), startup.isEmpty() ? 7 : 9 + startup.size());
        // Anchored at both ends, so the number of decimals counts: one for FPS and Input, two for
        // Frame, Stroke and Pressure, none for the two counters. The patterns stand in the order
        // of the lines.
        const QStringList patterns { "^FPS: \\d+\\.\\d$", "^Frame: \\d+\\.\\d\\d ms$",
            "^Stroke: \\d+\\.\\d\\d ms$", "^Input: \\d+\\.\\d Hz$", "^Pressure: \\d+\\.\\d\\d$",
            "^Input Events: \\d+$", "^Stroke Samples: \\d+$" };
        for (int i = 0; i < patterns.size(); ++i)
            QVERIFY2(QRegularExpression(patterns.at(i)).match(lines.at(i)).hasMatch(),
                qPrintable(lines.at(i)));
        if (!startup.isEmpty())
            QCOMPARE(lines.mid(7), QStringList({ "", "Startup Log:" }) + startup);

        // The timer keeps the text current: a stroke counts its samples.
        canvas()->newDocument(QSize(100, 80));
        paintLine(canvas(), QPointF(10, 10), QPointF(60, 40));
        // The text is refreshed by a timer rather than by the stroke itself, so QTRY_VERIFY keeps
        // the event loop running until the count leaves 0 or the wait times out.
        QTRY_VERIFY(!performance()->text().contains(QStringLiteral("Stroke Samples: 0")));
        QVERIFY(performance()->text().endsWith(
            startup.isEmpty() ? QString() : QStringLiteral("Startup Log:\none\ntwo\nthree")));
    }
};

QTEST_MAIN(TestColorDocks)
#include "tst_colordocks.moc"
