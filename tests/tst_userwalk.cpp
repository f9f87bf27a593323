// One walk through the real main window, the way a user works: create a document in the hub,
// paint with mouse and pen, add, rename and blend a layer, fill, write text, move a selection
// with the Transform tool, save, close, reopen from the recent list and export PNG and JPEG.

#include "MainWindowTestSupport.h"
#include "tools/ToolManager.h"

#include <QDialogButtonBox>
#include <QDockWidget>
#include <QFormLayout>
#include <QInputDialog>
#include <QLabel>
#include <QPlainTextEdit>
#include <QSpinBox>
#include <QToolBar>

namespace {

// Equal to the numbers typed into the R, G and B spin boxes in writeTextAndFill(); change both
// together, or the colour checks fail.
const QColor kYellow(250, 210, 60);

// What must survive a save and reopen. The QImage shares its pixels until one side is written to,
// so the values stay as captured after the document closes.
struct SavedLayer
{
    QString name;
    QString blendMode;
    QImage image;
};

// Keeps the document's layer order, so two results can be compared index by index.
QList<SavedLayer> layersOf(const OpenGLCanvasWidget &canvas)
{
    QList<SavedLayer> layers;
    for (const Layer &layer : canvas.document().layers())
        layers.append({ layer.name, layer.blendMode, layer.image });
    return layers;
}

// Takes canvas coordinates and converts them to widget coordinates. The changed and held buttons
// follow from the event type, so press, move and release need no button arguments.
void sendPen(
    OpenGLCanvasWidget *canvas, QEvent::Type type, const QPointF &canvasPoint, double pressure)
{
    drivers::sendTablet(canvas, type, canvas->canvasToWidget(canvasPoint), pressure,
        drivers::changedButton(type), drivers::heldButtons(type));
}

// The user types into a spin box: everything selected, then the digits.
void typeInto(QSpinBox *spin, int value)
{
    spin->setFocus();
    // Without the selection the digits would join the old value instead of replacing it.
    spin->selectAll();
    QTest::keyClicks(spin, QString::number(value));
}

void clickOk(QWidget *dialog)
{
    // A dialog without an OK button is closed, so that its modal loop ends and the test does not
    // hang. The caller's later checks then have to show that the edit is missing.
    auto *box = dialog->findChild<QDialogButtonBox *>();
    QAbstractButton *ok = box ? box->button(QDialogButtonBox::Ok) : nullptr;
    if (ok)
        QTest::mouseClick(ok, Qt::LeftButton);
    else
        dialog->close();
}

// Searches nested children too and needs the whole tool tip to match; null when no button has it.
QPushButton *buttonWithTip(const QWidget &parent, const QString &tip)
{
    for (QPushButton *button : parent.findChildren<QPushButton *>()) {
        if (button->toolTip() == tip)
            return button;
    }
    return nullptr;
}

// The colour dock's channel spin box whose form row is labelled `label`.
QSpinBox *channelSpin(const MainWindow &window, const QString &label)
{
    for (QSpinBox *spin : window.findChildren<QSpinBox *>()) {
        // Spin boxes outside a form layout give a null form here and are passed over, so the
        // search can cover the whole window.
        auto *form = spin->parentWidget()
            ? qobject_cast<QFormLayout *>(spin->parentWidget()->layout())
            : nullptr;
        auto *labelWidget = form ? qobject_cast<QLabel *>(form->labelForField(spin)) : nullptr;
        if (labelWidget && labelWidget->text() == label)
            return spin;
    }
    return nullptr;
}

// Counts the pixels that differ, compared as straight-alpha ARGB32 so that the storage format does
// not matter. Different sizes give -1, which fails both kinds of check used here: "> 0" for a
// change and "== 0" for equality.
qint64 differing(const QImage &a, const QImage &b)
{
    if (a.size() != b.size())
        return -1;
    const QImage left = a.convertToFormat(QImage::Format_ARGB32);
    const QImage right = b.convertToFormat(QImage::Format_ARGB32);
    qint64 count = 0;
    for (int y = 0; y < left.height(); ++y)
        for (int x = 0; x < left.width(); ++x)
            count += left.pixel(x, y) != right.pixel(x, y) ? 1 : 0;
    return count;
}

// Mean difference per colour channel between two images of one size.
double meanChannelDifference(const QImage &a, const QImage &b)
{
    // RGB32 leaves alpha out of the comparison, as JPEG has none. The loops run over the size of
    // `a`, so callers must compare sizes first.
    const QImage left = a.convertToFormat(QImage::Format_RGB32);
    const QImage right = b.convertToFormat(QImage::Format_RGB32);
    double sum = 0.0;
    for (int y = 0; y < left.height(); ++y) {
        for (int x = 0; x < left.width(); ++x) {
            const QRgb l = left.pixel(x, y);
            const QRgb r = right.pixel(x, y);
            sum += std::abs(qRed(l) - qRed(r)) + std::abs(qGreen(l) - qGreen(r))
                + std::abs(qBlue(l) - qBlue(r));
        }
    }
    // For 320 by 240 pixels the divisor is 230400, so a mean below 6.0 allows a summed difference
    // of just under 1382400.
    return sum / (3.0 * left.width() * left.height());
}

// The first opaque dark pixel inside `rect`, away from its border (null when there is none).
QPoint darkPixelIn(const QImage &image, const QRect &rect)
{
    // bottom() and right() are the last row and column inside the rectangle. With top 80 and
    // bottom 150 the scan covers rows 82 to 147.
    for (int y = rect.top() + 2; y < rect.bottom() - 2; ++y) {
        for (int x = rect.left() + 2; x < rect.right() - 2; ++x) {
            const QRgb pixel = image.pixel(x, y);
            // Full alpha skips the soft edges of glyphs, and the red limit skips the yellow fill,
            // whose red is 250.
            if (qAlpha(pixel) == 255 && qRed(pixel) < 80)
                return QPoint(x, y);
        }
    }
    return {};
}

} // namespace

// The steps are plain private methods and not slots, since Qt Test runs private slots as separate
// tests, while these steps share one window and build on each other's result.
class TestUserWalk final : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void walkFromNewDocumentToExport();

private:
    void startWithNewDocument();
    void paintWithMouseAndPen();
    void addRenameAndBlendLayer();
    void writeTextAndFill();
    void moveSelectionWithTransformTool();
    void saveCloseAndReopenFromRecent();
    void exportPngAndJpeg();

    void chooseTool(QAction *action);
    QPoint windowPoint(const QPointF &canvasPoint) const;
    void mouseStroke(const QList<QPointF> &canvasPoints);
    void exportThroughDialog(const QString &path, const QString &format);

    // Valid only between startWithNewDocument() and the reset at the end of the walk, as it goes
    // through m_window.
    OpenGLCanvasWidget *canvas() const { return m_window->canvas(); }
    ActionRegistry &actions() const { return *m_window->actions(); }
    // Oldest entry first, so last() is the newest edit.
    QStringList history() const { return canvas()->commandManager()->undoHistory(); }

    // Both folders are declared before the window: members are destroyed in reverse order, so the
    // window goes before the folders are deleted.
    QTemporaryDir m_settingsDir;
    QTemporaryDir m_files;
    std::unique_ptr<MainWindow> m_window;
    // Filled just before saving and compared with the layers after reopening.
    QList<SavedLayer> m_saved;
    QString m_projectPath;
};

void TestUserWalk::initTestCase()
{
    QVERIFY(m_settingsDir.isValid() && m_files.isValid());
    QVERIFY(useTemporarySettings(m_settingsDir));
    // Must stay after the switch to temporary settings. QVERIFY leaves the function on failure, so
    // this clear is not reached unless the switch succeeded.
    QSettings().clear();
    // The reopened document's path is later compared with this one as text, so symbolic links in
    // the temporary folder's path are resolved first.
    m_projectPath = QFileInfo(m_files.path()).canonicalFilePath() + QStringLiteral("/walk.qlr");
}

void TestUserWalk::walkFromNewDocumentToExport()
{
    QUELLORA_REQUIRE_CANVAS_DISPLAY();
    // The order matters: the third step expects two strokes in the history, and the fifth needs
    // the text written by the fourth.
    const auto steps = { &TestUserWalk::startWithNewDocument, &TestUserWalk::paintWithMouseAndPen,
        &TestUserWalk::addRenameAndBlendLayer, &TestUserWalk::writeTextAndFill,
        &TestUserWalk::moveSelectionWithTransformTool, &TestUserWalk::saveCloseAndReopenFromRecent,
        &TestUserWalk::exportPngAndJpeg };
    for (const auto step : steps) {
        (this->*step)();
        // A failing QVERIFY or QCOMPARE returns just from the function it stands in, so the loop
        // has to ask whether the step failed before it starts the next.
        if (QTest::currentTestFailed())
            break;
    }
    // The window is null if the first step could not create it. Clearing the flag lets the window
    // go with a document that counts as saved, even when a step failed between an edit and the
    // save.
    if (m_window)
        canvas()->document().setModified(false);
    m_window.reset();
}

void TestUserWalk::chooseTool(QAction *action)
{
    auto *bar = m_window->findChild<QToolBar *>(QStringLiteral("LeftToolBar"));
    QVERIFY(bar);
    // Null when the action has no widget in this bar. Clicking the button instead of triggering
    // the action also tests the way from button to tool.
    QWidget *button = bar->widgetForAction(action);
    QVERIFY(button);
    QTest::mouseClick(button, Qt::LeftButton);
    QVERIFY(action->isChecked());
}

QPoint TestUserWalk::windowPoint(const QPointF &canvasPoint) const
{
    // Canvas to widget, rounded to whole pixels, then widget to window.
    return canvas()->mapTo(m_window.get(), canvas()->canvasToWidget(canvasPoint).toPoint());
}

// Through the window, as the system delivers a real mouse: press, moves, release.
void TestUserWalk::mouseStroke(const QList<QPointF> &canvasPoints)
{
    QWindow *window = m_window->windowHandle();
    // The list must not be empty. Three points give a press, two moves and a release at the place
    // of the last move.
    QTest::mousePress(window, Qt::LeftButton, {}, windowPoint(canvasPoints.first()));
    for (const QPointF &point : canvasPoints.mid(1))
        QTest::mouseMove(window, windowPoint(point));
    QTest::mouseRelease(window, Qt::LeftButton, {}, windowPoint(canvasPoints.last()));
}

void TestUserWalk::startWithNewDocument()
{
    m_window = makeShownWindow([](QWidget *modal) {
        clickTab(child<QTabWidget>(*modal, "hubTabs"), QStringLiteral("New Document"));
        typeInto(child<QSpinBox>(*modal, "widthSpin"), 320);
        typeInto(child<QSpinBox>(*modal, "heightSpin"), 240);
        QTest::mouseClick(child<QPushButton>(*modal, "createButton"), Qt::LeftButton);
    });
    QVERIFY(m_window);
    QVERIFY(canvas()->hasDocument());
    QCOMPARE(canvas()->document().size(), QSize(320, 240));
    // Two layers at the start mean that a layer added on top gets index 2.
    QCOMPARE(canvas()->document().layers().size(), 2);
    QCOMPARE(currentMessage(*m_window), QStringLiteral("New document created"));
}

void TestUserWalk::paintWithMouseAndPen()
{
    chooseTool(actions().brushAction);
    // A copy with its own pixels, as a reference for the stroke that follows.
    const QImage blank = canvas()->document().activeImage()->copy();
    mouseStroke({ QPointF(30, 30), QPointF(80, 50), QPointF(140, 60) });
    // Comparing the whole list shows that the stroke made one entry and that creating the document
    // left none.
    QCOMPARE(history(), QStringList { QStringLiteral("Brush Stroke") });
    const QImage afterMouse = canvas()->document().activeImage()->copy();
    QVERIFY(differing(afterMouse, blank) > 0);

    sendPen(canvas(), QEvent::TabletPress, QPointF(40, 180), 0.4);
    // Eleven moves with rising pressure: x = 60 gives y = 174 and pressure about 0.52, x = 260
    // gives y = 154 and pressure 0.9. The release repeats the last position.
    for (int x = 60; x <= 260; x += 20)
        sendPen(canvas(), QEvent::TabletMove, QPointF(x, 180 - x / 10), 0.4 + x / 520.0);
    sendPen(canvas(), QEvent::TabletRelease, QPointF(260, 154), 0.0);
    QCOMPARE(history().size(), 2);
    QCOMPARE(history().last(), QStringLiteral("Brush Stroke"));
    QVERIFY(differing(*canvas()->document().activeImage(), afterMouse) > 0);
}

void TestUserWalk::addRenameAndBlendLayer()
{
    auto *panel = m_window->findChild<QWidget *>(QStringLiteral("LayersPanel"));
    QVERIFY(panel);
    QPushButton *add = buttonWithTip(*panel, QStringLiteral("Add layer"));
    QVERIFY(add);
    QTest::mouseClick(add, Qt::LeftButton);
    QCOMPARE(canvas()->document().layers().size(), 3);
    QCOMPARE(canvas()->document().activeLayerIndex(), 2);

    // The handler has to exist before the click, because a modal dialog can hold up the click
    // until it closes.
    ModalHandler rename("QInputDialog", [](QWidget *modal) {
        auto *edit = modal->findChild<QLineEdit *>();
        edit->selectAll();
        QTest::keyClicks(edit, QStringLiteral("Ink"));
        clickOk(modal);
    });
    QTest::mouseClick(buttonWithTip(*panel, QStringLiteral("Rename active layer")), Qt::LeftButton);
    QVERIFY(rename.handled());
    QCOMPARE(rename.title(), QStringLiteral("Rename Layer"));
    QCOMPARE(canvas()->document().activeLayer()->name, QStringLiteral("Ink"));

    // Set inside the handler and checked after it, so a missing "Multiply" entry fails the test by
    // itself.
    bool chosen = false;
    ModalHandler blend("QInputDialog", [&chosen](QWidget *modal) {
        chosen = chooseComboText(modal->findChild<QComboBox *>(), QStringLiteral("Multiply"));
        clickOk(modal);
    });
    actions().blendModeAction->trigger();
    QVERIFY(blend.handled());
    QVERIFY(chosen);
    QCOMPARE(canvas()->document().activeLayer()->blendMode, QStringLiteral("Multiply"));
    auto *list = m_window->findChild<QListWidget *>(QStringLiteral("LayersList"));
    QVERIFY(list && list->currentItem());
    QVERIFY(list->currentItem()->text().endsWith(QStringLiteral("Ink")));
    // mid(2) skips the two brush strokes of the previous step.
    QCOMPARE(history().mid(2),
        QStringList({ QStringLiteral("Add Layer"), QStringLiteral("Rename Layer"),
            QStringLiteral("Change Blend Mode") }));
}

void TestUserWalk::writeTextAndFill()
{
    chooseTool(actions().textAction);
    ModalHandler text("TextSettingsDialog", [](QWidget *modal) {
        child<QPlainTextEdit>(*modal, "TextSettingsText")->setPlainText(QStringLiteral("Walk"));
        child<QSpinBox>(*modal, "TextSettingsSize")->setValue(28);
        clickOk(modal);
    });
    const QImage beforeText = canvas()->document().activeImage()->copy();
    // The text starts at (40, 90), inside the area from (30, 80) to (170, 150) that the next step
    // selects.
    QTest::mouseDClick(m_window->windowHandle(), Qt::LeftButton, {}, windowPoint(QPointF(40, 90)));
    // Waits with the event loop running, so the dialog may also open after the click has returned.
    QTRY_VERIFY(text.handled());
    QCOMPARE(history().last(), QStringLiteral("Text"));
    QVERIFY(differing(*canvas()->document().activeImage(), beforeText) > 0);

    // A warm yellow from the colour dock, so Multiply visibly tints what lies below.
    for (const auto &[label, value] : { std::pair { "R", 250 }, { "G", 210 }, { "B", 60 } }) {
        QSpinBox *spin = channelSpin(*m_window, QLatin1String(label));
        QVERIFY2(spin, label);
        typeInto(spin, value);
    }
    QCOMPARE(canvas()->foregroundColor().rgb(), kYellow.rgb());

    chooseTool(actions().fillAction);
    const QImage composite = canvas()->document().compositedImage(true);
    // A spot clear of both strokes and the text, so the fill meets untouched background.
    QTest::mouseClick(m_window->windowHandle(), Qt::LeftButton, {}, windowPoint(QPointF(300, 20)));
    QCOMPARE(history().last(), QStringLiteral("Fill"));
    QCOMPARE(QColor(canvas()->document().activeImage()->pixel(300, 20)).rgb(), kYellow.rgb());
    // Under Multiply the white background turns yellow and the dark strokes stay dark.
    const QImage multiplied = canvas()->document().compositedImage(true);
    // Multiply with white leaves a colour as it is: 250 * 255 / 255 = 250.
    QCOMPARE(QColor(multiplied.pixel(300, 20)).rgb(), kYellow.rgb());
    // (140, 60) is the end of the mouse stroke. Multiplying can darken a channel or leave it, so
    // red must not rise; equality covers a stroke that is already black.
    QVERIFY(qRed(multiplied.pixel(140, 60)) <= qRed(composite.pixel(140, 60)));
}

void TestUserWalk::moveSelectionWithTransformTool()
{
    chooseTool(actions().selectionAction);
    mouseStroke({ QPointF(30, 80), QPointF(100, 120), QPointF(170, 150) });
    const QRect selected = canvas()->selectionRect();
    QVERIFY(selected.isValid());
    const QImage before
        = canvas()->document().activeImage()->convertToFormat(QImage::Format_ARGB32);
    // Remembers one pixel of the text, to be found again after the move.
    const QPoint ink = darkPixelIn(before, selected);
    QVERIFY2(!ink.isNull(), "the text should lie inside the selection");

    chooseTool(actions().transformAction);
    // Starting from the centre puts the press inside the selection. The two moves add up to (40,
    // 60), which keeps the area dragged from (30, 80) to (170, 150) within the 320 by 240 canvas.
    const QPointF grab = QRectF(selected).center();
    mouseStroke({ grab, grab + QPointF(20, 30), grab + QPointF(40, 60) });
    QCOMPARE(history().last(), QStringLiteral("Transform Selection"));
    QCOMPARE(canvas()->selectionRect(), selected.translated(40, 60));
    // The text went along: its pixels now sit 40 right and 60 down.
    const QImage after = canvas()->document().activeImage()->convertToFormat(QImage::Format_ARGB32);
    QCOMPARE(after.pixel(ink + QPoint(40, 60)), before.pixel(ink));
    QVERIFY(differing(after, before) > 0);
}

void TestUserWalk::saveCloseAndReopenFromRecent()
{
    // Captured before the save, so the comparison covers both writing and reading the file.
    m_saved = layersOf(*canvas());
    ModalHandler dialog(
        "QFileDialog", [this](QWidget *modal) { acceptFileDialog(modal, m_projectPath); });
    actions().saveAsAction->trigger();
    QVERIFY(dialog.handled());
    QVERIFY(QFileInfo(m_projectPath).isFile());
    // The close below relies on this: the document has no unsaved changes left.
    QVERIFY(!canvas()->document().isModified());

    actions().closeAction->trigger();
    QVERIFY(!canvas()->hasDocument());

    ModalHandler hub("CreateOpenHub", [](QWidget *modal) {
        clickTab(child<QTabWidget>(*modal, "hubTabs"), QStringLiteral("Recent Projects"));
        auto *recent = child<QListWidget>(*modal, "recentProjectsList");
        // The settings were emptied at the start, so the project just saved is expected in the
        // first row; the file path check below confirms it.
        clickItem(recent, recent->item(0));
        QTest::mouseClick(child<QPushButton>(*modal, "openButton"), Qt::LeftButton);
    });
    actions().newAction->trigger();
    QVERIFY(hub.handled());
    QVERIFY(canvas()->hasDocument());
    QCOMPARE(canvas()->document().filePath(), m_projectPath);

    const QList<SavedLayer> reopened = layersOf(*canvas());
    // Has to come before the loop, which indexes both lists with one counter.
    QCOMPARE(reopened.size(), m_saved.size());
    for (int i = 0; i < reopened.size(); ++i) {
        QCOMPARE(reopened.at(i).name, m_saved.at(i).name);
        QCOMPARE(reopened.at(i).blendMode, m_saved.at(i).blendMode);
        QCOMPARE(differing(reopened.at(i).image, m_saved.at(i).image), 0);
    }
}

void TestUserWalk::exportThroughDialog(const QString &path, const QString &format)
{
    bool chosen = false;
    ModalHandler exporter("ExportDialog", [&](QWidget *modal) {
        // Direct children only, because a spin box holds a line edit of its own that a deeper
        // search could return instead of the path field.
        auto *edit = modal->findChild<QLineEdit *>(QString(), Qt::FindDirectChildrenOnly);
        edit->selectAll();
        QTest::keyClicks(edit, path);
        auto *combo = modal->findChild<QComboBox *>(QString(), Qt::FindDirectChildrenOnly);
        // If the format is already shown, nothing is chosen and the result still counts as
        // success.
        chosen = combo->currentText() == format || chooseComboText(combo, format);
        clickOk(modal);
    });
    actions().exportAction->trigger();
    QVERIFY(exporter.handled());
    QVERIFY(chosen);
    QCOMPARE(currentMessage(*m_window), QStringLiteral("Exported %1").arg(path));
}

void TestUserWalk::exportPngAndJpeg()
{
    const QImage composite = canvas()->document().compositedImage(true);
    const QString png = m_files.filePath(QStringLiteral("walk.png"));
    exportThroughDialog(png, QStringLiteral("PNG"));
    const QImage exportedPng(png);
    QCOMPARE(exportedPng.size(), composite.size());
    // PNG is lossless, so not one pixel may differ, alpha included.
    QCOMPARE(differing(exportedPng, composite), 0);

    const QString jpg = m_files.filePath(QStringLiteral("walk.jpg"));
    exportThroughDialog(jpg, QStringLiteral("JPG"));
    QFile file(jpg);
    QVERIFY(file.open(QIODevice::ReadOnly));
    // A JPEG file begins with these two bytes, so this checks the written content and not just the
    // file's extension.
    QCOMPARE(file.read(2), QByteArray("\xFF\xD8", 2));
    const QImage exportedJpg(jpg);
    QCOMPARE(exportedJpg.size(), composite.size());
    // Lossy, but close to the composite at the default quality.
    QVERIFY(meanChannelDifference(exportedJpg, composite) < 6.0);
}

QTEST_MAIN(TestUserWalk)
#include "tst_userwalk.moc"
