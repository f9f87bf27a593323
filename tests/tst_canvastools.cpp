/*
 * Drives the canvas tools (fill, colour picker, text, shape and move) with synthetic pointer input
 * and checks the resulting layer pixels, undo history and status messages. The tests share one
 * ToolFixture, which init opens with a 100 by 100 canvas and cleanup closes again. A typical test
 * paints a known pattern, keeps a copy of the layer, selects a tool, sends press, move and release
 * in canvas coordinates, and compares. Tests that open the text dialog also need a handler in
 * place before the input, because the dialog is answered while that input is still being
 * processed.
 */
#include "CanvasToolTestSupport.h"
#include "WidgetTestSupport.h"
#include "engines/TextEngine.h"
#include "ui/TextSettingsDialog.h"

#include <QPlainTextEdit>
#include <QSpinBox>

using namespace tooltest;

namespace {

// Pixels of `after` that differ from `before` outside `allowed`.
int changedOutside(const QImage &before, const QImage &after, const QRect &allowed)
{
    // Both images must have the same size, since the loops take their bounds from `before`.
    // `allowed` may reach beyond the image; the surplus has no effect.
    int changed = 0;
    for (int y = 0; y < before.height(); ++y) {
        for (int x = 0; x < before.width(); ++x) {
            if (!allowed.contains(x, y) && before.pixel(x, y) != after.pixel(x, y))
                ++changed;
        }
    }
    return changed;
}

// Answers the text dialog like a user: types the text, sets size and alpha, presses OK.
void typeAndAccept(QWidget *modal, const QString &text, int size, int alpha)
{
    // The widgets are looked up by name, so renaming one in the dialog breaks this helper.
    // accept() comes last because it ends the dialog with the values entered so far, and the cast
    // needs `modal` to be a QDialog.
    child<QPlainTextEdit>(*modal, "TextSettingsText")->setPlainText(text);
    child<QSpinBox>(*modal, "TextSettingsSize")->setValue(size);
    child<QSpinBox>(*modal, "TextSettingsAlpha")->setValue(alpha);
    static_cast<QDialog *>(modal)->accept();
}

} // namespace

class TestCanvasTools final : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void fillIsOneUndoableCommand();
    void fillReportsWhenNothingChanged_data();
    void fillReportsWhenNothingChanged();
    void fillSamplingAllLayersStopsAtLowerOutline();
    void fillKeepsAlphaLockedCoverage();
    void fillShowsInTheCompositeAtOnce();
    void pickTakesCompositeColour();
    void pickRoundsHalvesAwayFromZero_data();
    void pickRoundsHalvesAwayFromZero();
    void textDoubleClickInsertsText();
    void textDoubleTapUsesSelectionBox();
    void cancelledTextDialogChangesNothing();
    void textRefusals_data();
    void textRefusals();
    void textBoxSizing_data();
    void textBoxSizing();
    void shapeDrawsInsetOutline();
    void shapeFillAndClick();
    void moveShiftsLayerByWholePixels_data();
    void moveShiftsLayerByWholePixels();
    void moveBackAndForth();
    void finishingOpenMoveRecordsIt_data();
    void finishingOpenMoveRecordsIt();
    void refusedToolsChangeNothing_data();
    void refusedToolsChangeNothing();

private:
    // Qt Test runs all tests on the same object, so anything left open here would leak into the
    // next test.
    ToolFixture m_f;
};

void TestCanvasTools::initTestCase()
{
    QStandardPaths::setTestModeEnabled(true);
}

void TestCanvasTools::init()
{
    // Runs before every test and every data row. Without a usable display the fixture stays
    // closed, which is why the tests that use it begin with the display macro.
    if (canvasDisplayAvailable())
        QVERIFY(m_f.open(QSize(100, 100)));
}

void TestCanvasTools::cleanup()
{
    m_f.close();
}

void TestCanvasTools::fillIsOneUndoableCommand()
{
    QUELLORA_REQUIRE_CANVAS_DISPLAY();
    // pixels() takes inclusive corners, so this is the single row 49 across the full width. The 49
    // rows above it hold 49 * 100 = 4900 pixels, the number in the message below.
    m_f.paint(pixels(0, 49, 99, 49), Qt::black);
    const QImage before = m_f.layer();
    m_f.canvas->setForegroundColor(Qt::red);
    m_f.use(ToolType::Fill);
    QSignalSpy messages(m_f.canvas.get(), &OpenGLCanvasWidget::statusMessage);
    // The fill happens on the press; dragging on to (20, 80), below the line, must not start a
    // second one.
    m_f.press(20.7, 10.2);
    m_f.move(20, 80);
    m_f.release(20, 80);
    // The fill is the only entry, so painting through the fixture adds no command of its own.
    QCOMPARE(m_f.history(), QStringList { QStringLiteral("Fill") });
    QCOMPARE(lastMessage(messages), QStringLiteral("Fill changed 4900 pixels"));
    QCOMPARE(m_f.layer().pixel(99, 48), qRgb(255, 0, 0));
    // The black line stops the contiguous fill; the move and release painted nothing below.
    QCOMPARE(qAlpha(m_f.layer().pixel(20, 80)), 0);
    const QImage after = m_f.layer();
    // Undo and redo are compared as whole images, so a stray pixel outside the filled area would
    // show as well.
    m_f.canvas->commandManager()->undo();
    QCOMPARE(m_f.layer(), before);
    m_f.canvas->commandManager()->redo();
    QCOMPARE(m_f.layer(), after);
}

void TestCanvasTools::fillReportsWhenNothingChanged_data()
{
    QTest::addColumn<QColor>("color");
    QTest::addColumn<double>("opacity");
    QTest::addColumn<QString>("message");
    // The test keys its preparation on this colour: only for blue does it first paint the layer
    // blue, so that fill and layer match.
    QTest::newRow("same colour") << QColor(Qt::blue) << 1.0
                                 << QStringLiteral("Fill made no changes");
    QTest::newRow("transparent after opacity")
        << QColor(Qt::black) << 0.0
        << QStringLiteral("Fill made no visible change because the fill color is transparent");
    // Only the colour of fully transparent pixels changes, which the layer cannot hold: the
    // engine counts the pixels, the history drops the command that would change nothing.
    QTest::newRow("invisible colour change")
        << QColor(Qt::red) << 0.0 << QStringLiteral("Fill changed 10000 pixels");
}

void TestCanvasTools::fillReportsWhenNothingChanged()
{
    QUELLORA_REQUIRE_CANVAS_DISPLAY();
    QFETCH(QColor, color);
    QFETCH(double, opacity);
    QFETCH(QString, message);
    // Opacity 0 writes fully transparent pixels, which the transparent layer already holds.
    if (color == QColor(Qt::blue))
        m_f.paint(pixels(0, 0, 99, 99), Qt::blue);
    const QImage before = m_f.layer();
    FillSettings settings;
    settings.opacity = opacity;
    m_f.canvas->setFillSettings(settings);
    m_f.canvas->setForegroundColor(color);
    m_f.use(ToolType::Fill);
    QSignalSpy messages(m_f.canvas.get(), &OpenGLCanvasWidget::statusMessage);
    m_f.press(50, 50);
    m_f.release(50, 50);
    QCOMPARE(lastMessage(messages), message);
    // Message and history are independent: even the row that reports 10000 pixels, the full 100 *
    // 100, must leave no command.
    QVERIFY(m_f.history().isEmpty());
    QCOMPARE(m_f.layer(), before);
}

void TestCanvasTools::fillSamplingAllLayersStopsAtLowerOutline()
{
    QUELLORA_REQUIRE_CANVAS_DISPLAY();
    // The background layer carries a black frame; the empty upper layer is active.
    CanvasDocument &document = m_f.canvas->document();
    const int upper = document.activeLayerIndex();
    QVERIFY(upper > 0);
    {
        // Painting straight into the layer goes around the document, so the composite cache is
        // dropped by hand afterwards; otherwise the fill could sample a picture without the frame.
        // The inner block ends the painter before the image is copied.
        QPainter painter(&document.layers()[0].image);
        painter.setPen(Qt::black);
        painter.drawRect(pixels(20, 20, 60, 60));
    }
    document.invalidateCompositeCache();
    // A QImage copy shares its data until one side is written, so `lower` keeps the old pixels
    // should the fill touch the background layer.
    const QImage lower = document.layers().at(0).image;
    FillSettings settings;
    settings.sampleAllLayers = true;
    m_f.canvas->setFillSettings(settings);
    m_f.canvas->setForegroundColor(Qt::green);
    m_f.use(ToolType::Fill);
    m_f.press(40, 40);
    // (40, 40) lies inside the frame, (10, 10) outside it and (20, 40) on its left edge. The
    // outline is found in the lower layer, yet the colour goes only to the active one.
    QCOMPARE(m_f.layer().pixel(40, 40), qRgb(0, 255, 0));
    QCOMPARE(qAlpha(m_f.layer().pixel(10, 10)), 0);
    QCOMPARE(qAlpha(m_f.layer().pixel(20, 40)), 0);
    QCOMPARE(document.layers().at(0).image, lower);
}

void TestCanvasTools::fillKeepsAlphaLockedCoverage()
{
    QUELLORA_REQUIRE_CANVAS_DISPLAY();
    m_f.paint(pixels(0, 0, 49, 99), QColor(0, 0, 255, 128));
    CanvasDocument &document = m_f.canvas->document();
    document.setLayerAlphaLock(document.activeLayerIndex(), true);
    FillSettings settings;
    // A non-contiguous fill with tolerance 255 accepts every pixel of the layer, so the alpha lock
    // decides the outcome: columns 0 to 49 turn red at their old alpha of 128 and the empty right
    // half stays at 0.
    settings.contiguous = false;
    settings.tolerance = 255;
    m_f.canvas->setFillSettings(settings);
    m_f.canvas->setForegroundColor(Qt::red);
    m_f.use(ToolType::Fill);
    m_f.press(10, 10);
    QCOMPARE(m_f.history(), QStringList { QStringLiteral("Fill") });
    // A premultiplied format stores this red as 128; ARGB32 keeps colour and alpha apart, so red
    // reads as 255.
    const QImage layer = m_f.layer().convertToFormat(QImage::Format_ARGB32);
    QCOMPARE(qAlpha(layer.pixel(10, 10)), 128);
    QCOMPARE(qRed(layer.pixel(10, 10)), 255);
    QCOMPARE(qAlpha(layer.pixel(80, 10)), 0);
}

// The fill tells the composite which area it changed; the composite must then hold exactly
// what a full pass over the layers gives, after the fill and after its undo.
void TestCanvasTools::fillShowsInTheCompositeAtOnce()
{
    QUELLORA_REQUIRE_CANVAS_DISPLAY();
    // The two lines close off the corner from (0, 0) to (29, 29), so the fill changes 900 of the
    // 10000 pixels and the reported area is much smaller than the canvas.
    m_f.paint(pixels(0, 30, 29, 30), Qt::black);
    m_f.paint(pixels(30, 0, 30, 30), Qt::black);
    CanvasDocument &document = m_f.canvas->document();
    document.setLayerBlendMode(document.activeLayerIndex(), QStringLiteral("Multiply"));
    // A deep copy, so later updates of the document's composite cannot alter the reference
    // picture.
    const QImage shown = document.compositedImage(true).copy();
    // Restoring a snapshot into a new document gives a composite with no earlier one behind it,
    // the reference for the partly updated one.
    auto fullPass = [&document] {
        CanvasDocument fresh;
        fresh.restore(document.snapshot());
        return fresh.compositedImage(true);
    };
    m_f.canvas->setForegroundColor(QColor(40, 200, 90));
    m_f.use(ToolType::Fill);
    m_f.press(5, 5);
    QCOMPARE(m_f.history(), QStringList { QStringLiteral("Fill") });
    const QImage filled = document.compositedImage(true);
    QCOMPARE(filled, fullPass());
    // Makes sure the fill changed something visible, or the comparisons around it would prove
    // little.
    QVERIFY(filled != shown);
    m_f.canvas->commandManager()->undo();
    QCOMPARE(document.compositedImage(true), shown);
    m_f.canvas->commandManager()->redo();
    QCOMPARE(document.compositedImage(true), filled);
}

void TestCanvasTools::pickTakesCompositeColour()
{
    QUELLORA_REQUIRE_CANVAS_DISPLAY();
    // init has already opened an ordinary canvas, so it is replaced by one with nothing opaque
    // under the layer. Over an opaque background the composite would lose the alpha of 128 that
    // the picker has to return.
    m_f.close();
    QVERIFY(m_f.open(QSize(100, 100), true));
    m_f.paint(pixels(10, 10, 10, 10), QColor(0, 0, 255, 128));
    m_f.use(ToolType::ColorPicker);
    QSignalSpy picked(m_f.canvas.get(), &OpenGLCanvasWidget::colorPicked);
    QSignalSpy messages(m_f.canvas.get(), &OpenGLCanvasWidget::statusMessage);
    QSignalSpy changes(m_f.canvas.get(), &OpenGLCanvasWidget::documentChanged);
    // (10.4, 9.6) rounds to the pixel (10, 10).
    m_f.press(10.4, 9.6);
    QCOMPARE(picked.count(), 1);
    const QColor colour = picked.last().at(0).value<QColor>();
    QCOMPARE(colour.alpha(), 128);
    // 128 is 80 in hexadecimal, and HexArgb puts the alpha first.
    QVERIFY(colour.name(QColor::HexArgb).startsWith(QStringLiteral("#80")));
    // A picked colour also becomes the foreground and brush colour, alpha included.
    QCOMPARE(m_f.canvas->foregroundColor(), colour);
    QCOMPARE(m_f.canvas->brushSettings().color, colour);
    QCOMPARE(
        lastMessage(messages), QStringLiteral("Picked color %1").arg(colour.name(QColor::HexArgb)));
    QVERIFY(changes.count() >= 1);

    m_f.release(10.4, 9.6);
    // x = 150 is beyond the 100-pixel width, so no colour is picked and both counts stay at 1.
    m_f.press(150, 20);
    QCOMPARE(picked.count(), 1);
    QCOMPARE(messages.count(), 1);
    QVERIFY(m_f.history().isEmpty());
}

void TestCanvasTools::pickRoundsHalvesAwayFromZero_data()
{
    QTest::addColumn<QPointF>("position");
    QTest::addColumn<QString>("picked");
    const QString left = QColor(0, 0, 255, 128).name(QColor::HexArgb);
    const QString right = QColor(255, 0, 0).name(QColor::HexArgb);
    // Positions round to the nearest pixel with halves away from zero: 9.5 gives 10, 10.5 gives 11
    // and 10.49 gives 10. At the ends -0.5 gives -1 and 99.5 gives 100, both outside 0 to 99; an
    // empty string in the table means that nothing is picked.
    QTest::newRow("half up to the next pixel") << QPointF(9.5, 10.0) << left;
    QTest::newRow("half from the left pixel") << QPointF(10.5, 10.0) << right;
    QTest::newRow("just under half") << QPointF(10.49, 10.0) << left;
    QTest::newRow("half in y") << QPointF(10.0, 9.5) << left;
    QTest::newRow("negative half leaves the canvas") << QPointF(-0.5, 10.0) << QString();
    QTest::newRow("last half leaves the canvas") << QPointF(99.5, 10.0) << QString();
}

void TestCanvasTools::pickRoundsHalvesAwayFromZero()
{
    QUELLORA_REQUIRE_CANVAS_DISPLAY();
    QFETCH(QPointF, position);
    QFETCH(QString, picked);
    m_f.close();
    QVERIFY(m_f.open(QSize(100, 100), true));
    m_f.paint(pixels(10, 10, 10, 10), QColor(0, 0, 255, 128));
    m_f.paint(pixels(11, 10, 11, 10), QColor(255, 0, 0));
    // The first and last pixels of the row are opaque green, so rounding -0.5 to 0 or 99.5 to 99
    // would pick a colour and fail the test.
    m_f.paint(pixels(0, 10, 0, 10), QColor(0, 255, 0));
    m_f.paint(pixels(99, 10, 99, 10), QColor(0, 255, 0));
    m_f.use(ToolType::ColorPicker);
    // The press lands on exactly this canvas position.
    QCOMPARE(m_f.canvas->widgetToCanvas(m_f.at(position.x(), position.y())), position);
    QSignalSpy colours(m_f.canvas.get(), &OpenGLCanvasWidget::colorPicked);
    QSignalSpy messages(m_f.canvas.get(), &OpenGLCanvasWidget::statusMessage);
    m_f.press(position.x(), position.y());
    m_f.release(position.x(), position.y());
    // A position outside must be silent as well: no signal and no message.
    if (picked.isEmpty()) {
        QCOMPARE(colours.count(), 0);
        QCOMPARE(messages.count(), 0);
        return;
    }
    QCOMPARE(colours.count(), 1);
    QCOMPARE(colours.last().at(0).value<QColor>().name(QColor::HexArgb), picked);
    QCOMPARE(lastMessage(messages), QStringLiteral("Picked color %1").arg(picked));
}

void TestCanvasTools::textDoubleClickInsertsText()
{
    QUELLORA_REQUIRE_CANVAS_DISPLAY();
    const QImage before = m_f.layer();
    m_f.use(ToolType::Text);
    QSignalSpy picked(m_f.canvas.get(), &OpenGLCanvasWidget::colorPicked);
    QSignalSpy messages(m_f.canvas.get(), &OpenGLCanvasWidget::statusMessage);
    // Created before the double click, since the dialog has to be answered while that call is
    // still running. On a wrong starting colour the handler closes the dialog, and the empty
    // history then fails the test.
    ModalHandler handler("TextSettingsDialog", [](QWidget *modal) {
        auto *dialog = qobject_cast<TextSettingsDialog *>(modal);
        TextSettings shown = dialog->settings();
        // The dialog opens with the foreground colour.
        if (shown.color == QColor(28, 29, 31))
            typeAndAccept(modal, QStringLiteral("Hello"), 24, 200);
        else
            modal->close();
    });
    m_f.doubleClick(10, 10);
    QVERIFY(handler.handled());
    QCOMPARE(m_f.history(), QStringList { QStringLiteral("Text") });
    QCOMPARE(lastMessage(messages), QStringLiteral("Inserted text at 24 pt"));
    // The alpha of 200 set in the dialog becomes part of the foreground colour, and the change is
    // announced through colorPicked.
    QCOMPARE(picked.count(), 1);
    QCOMPARE(m_f.canvas->foregroundColor(), QColor(28, 29, 31, 200));
    QCOMPARE(m_f.canvas->textSettings().font.pointSize(), 24);
    const QImage after = m_f.layer();
    QVERIFY(after != before);
    // The box starts at the clicked point and may use the room up to the canvas edge, so nothing
    // left of or above (10, 10) may change.
    QCOMPARE(changedOutside(before, after, pixels(10, 10, 99, 99)), 0);
    m_f.canvas->commandManager()->undo();
    QCOMPARE(m_f.layer(), before);
}

void TestCanvasTools::textDoubleTapUsesSelectionBox()
{
    QUELLORA_REQUIRE_CANVAS_DISPLAY();
    const QImage before = m_f.layer();
    // Inclusive corners make the selection 89 - 20 + 1 = 70 wide and 69 - 20 + 1 = 50 high, the
    // box size expected below.
    m_f.canvas->setSelectionRect(pixels(20, 20, 89, 69));
    m_f.use(ToolType::Text);
    ModalHandler handler("TextSettingsDialog", [](QWidget *modal) {
        // Six wide words at 12 pt do not fit on one line of 70 pixels, so text that failed to wrap
        // would run out of the box.
        typeAndAccept(modal, QStringLiteral("WWWW WWWW WWWW WWWW WWWW WWWW"), 12, 255);
    });
    // Two pen presses 3 canvas pixels apart count as a double tap. Both lie outside the selection,
    // which shows that the box comes from the selection and not from the tapped point.
    sendTabletPress(m_f.canvas.get(), m_f.at(5, 5));
    sendTabletPress(m_f.canvas.get(), m_f.at(8, 5));
    QVERIFY(handler.handled());
    QCOMPARE(m_f.history(), QStringList { QStringLiteral("Text") });
    QCOMPARE(m_f.canvas->textSettings().boxWidth, 70.0);
    QCOMPARE(m_f.canvas->textSettings().boxHeight, 50.0);
    const QImage after = m_f.layer();
    QVERIFY(after != before);
    // Wrapped inside the selection's box; antialiasing may touch the pixel beside it.
    QCOMPARE(changedOutside(before, after, pixels(19, 19, 90, 70)), 0);
    // Inserting the text uses up the selection.
    QVERIFY(!m_f.canvas->hasSelection());
}

void TestCanvasTools::cancelledTextDialogChangesNothing()
{
    QUELLORA_REQUIRE_CANVAS_DISPLAY();
    const QImage before = m_f.layer();
    const TextSettings settings = m_f.canvas->textSettings();
    m_f.use(ToolType::Text);
    QSignalSpy picked(m_f.canvas.get(), &OpenGLCanvasWidget::colorPicked);
    ModalHandler handler("TextSettingsDialog", [](QWidget *modal) {
        // Text and alpha are changed before the dialog is rejected, so one that passed its values
        // on at once would be caught.
        child<QPlainTextEdit>(*modal, "TextSettingsText")->setPlainText(QStringLiteral("Hi"));
        child<QSpinBox>(*modal, "TextSettingsAlpha")->setValue(10);
        static_cast<QDialog *>(modal)->reject();
    });
    m_f.doubleClick(20, 20);
    QVERIFY(handler.handled());
    QVERIFY(m_f.history().isEmpty());
    QCOMPARE(m_f.layer(), before);
    QCOMPARE(picked.count(), 0);
    QCOMPARE(m_f.canvas->foregroundColor(), QColor(28, 29, 31));
    QCOMPARE(m_f.canvas->textSettings().font, settings.font);
    QVERIFY(!m_f.canvas->document().isModified());
}

void TestCanvasTools::textRefusals_data()
{
    QTest::addColumn<QPointF>("position");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QColor>("color");
    QTest::addColumn<QString>("message");
    QTest::newRow("transparent colour")
        << QPointF(10, 10) << QStringLiteral("A") << QColor(0, 0, 0, 0)
        << QStringLiteral("Text color is fully transparent");
    // Blank text and a position off the canvas share one message; the transparent colour has its
    // own.
    QTest::newRow("spaces only") << QPointF(10, 10) << QStringLiteral("   ") << QColor(Qt::black)
                                 << QStringLiteral("Text was not inserted");
    QTest::newRow("outside") << QPointF(-1, 10) << QStringLiteral("A") << QColor(Qt::black)
                             << QStringLiteral("Text was not inserted");
    // The right edge itself has no pixel left for the box.
    QTest::newRow("on the right edge")
        << QPointF(100, 10) << QStringLiteral("A") << QColor(Qt::black)
        << QStringLiteral("Text was not inserted");
}

void TestCanvasTools::textRefusals()
{
    QUELLORA_REQUIRE_CANVAS_DISPLAY();
    QFETCH(QPointF, position);
    QFETCH(QString, text);
    QFETCH(QColor, color);
    QFETCH(QString, message);
    const QImage before = m_f.layer();
    TextSettings settings;
    settings.color = color;
    QSignalSpy messages(m_f.canvas.get(), &OpenGLCanvasWidget::statusMessage);
    // Calls the canvas directly, without tool or dialog, so these refusals do not depend on either
    // of them.
    m_f.canvas->insertTextAt(position, text, settings);
    // The message is the one trace a refusal leaves: the layer, the history and the modified flag
    // stay as they were.
    QCOMPARE(messages.count(), 1);
    QCOMPARE(lastMessage(messages), message);
    QCOMPARE(m_f.layer(), before);
    QVERIFY(m_f.history().isEmpty());
    QVERIFY(!m_f.canvas->document().isModified());
}

void TestCanvasTools::textBoxSizing_data()
{
    QTest::addColumn<QPointF>("corner");
    QTest::addColumn<QRect>("expected");
    // From (10, 10) the image has 100 - 10 = 90 pixels left each way, so the box becomes 90 by 90.
    QTest::newRow("default box shrinks to the room left")
        << QPointF(10, 10) << QRect(10, 10, 90, 90);
    // At (95, 95) only 5 pixels remain, less than the smallest box; the box keeps its minimum and
    // the reported rectangle is cut to columns and rows 95 to 99.
    QTest::newRow("keeps its minimum near the corner, clipped")
        << QPointF(95, 95) << pixels(95, 95, 99, 99);
}

void TestCanvasTools::textBoxSizing()
{
    QFETCH(QPointF, corner);
    QFETCH(QRect, expected);
    // TextEngine draws into a plain image, so this test needs no canvas and has no display check.
    QImage image(100, 100, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    TextSettings settings;
    settings.font.setPointSize(12);
    const TextBoxResult result
        = TextEngine::drawTextBox(image, corner, QStringLiteral("Hello there"), settings);
    QVERIFY(result.drawn);
    QCOMPARE(result.rect, expected);
}

void TestCanvasTools::shapeDrawsInsetOutline()
{
    QUELLORA_REQUIRE_CANVAS_DISPLAY();
    const QImage before = m_f.layer();
    m_f.canvas->setShapeSettings(1, false);
    m_f.canvas->setForegroundColor(Qt::black);
    m_f.use(ToolType::Shape);
    QSignalSpy messages(m_f.canvas.get(), &OpenGLCanvasWidget::statusMessage);
    m_f.drag(QPointF(10.5, 10.5), QPointF(20.5, 30.5));
    QCOMPARE(m_f.history(), QStringList { QStringLiteral("Shape") });
    QCOMPARE(lastMessage(messages), QStringLiteral("Shape drawn"));
    const QImage after = m_f.layer();
    // The pen is centred on the path from (11, 11) to (20, 30).
    QCOMPARE(changedOutside(before, after, pixels(10, 10, 20, 30)), 0);
    // Column 11 and row 30 lie on the outline and must carry ink, while (15, 20) lies inside and
    // stays empty because nothing is filled.
    QVERIFY(qAlpha(after.pixel(11, 20)) > 0);
    QVERIFY(qAlpha(after.pixel(19, 30)) > 0);
    QCOMPARE(qAlpha(after.pixel(15, 20)), 0);
    m_f.canvas->commandManager()->undo();
    QCOMPARE(m_f.layer(), before);
}

void TestCanvasTools::shapeFillAndClick()
{
    QUELLORA_REQUIRE_CANVAS_DISPLAY();
    m_f.canvas->setShapeSettings(0, true);
    m_f.canvas->setBackgroundColor(Qt::white);
    m_f.use(ToolType::Shape);
    QSignalSpy messages(m_f.canvas.get(), &OpenGLCanvasWidget::statusMessage);
    // A press and release at the same point has no extent, so it adds neither a command nor a
    // message.
    m_f.drag(QPointF(30, 30), QPointF(30, 30));
    QVERIFY(m_f.history().isEmpty());
    QCOMPARE(messages.count(), 0);
    m_f.drag(QPointF(30, 30), QPointF(60, 50));
    // (45, 40) is the middle of the dragged area, which is filled with the background colour.
    QCOMPARE(m_f.layer().pixel(45, 40), qRgb(255, 255, 255));
    QCOMPARE(m_f.history(), QStringList { QStringLiteral("Shape") });
}

void TestCanvasTools::moveShiftsLayerByWholePixels_data()
{
    QTest::addColumn<QPointF>("offset");
    QTest::addColumn<QPoint>("shift");
    // Each axis is rounded on its own, halves away from zero: 3.5 becomes 4, -2.4 becomes -2 and
    // -0.5 becomes -1.
    QTest::newRow("(3.5, -2.4)") << QPointF(3.5, -2.4) << QPoint(4, -2);
    QTest::newRow("(-0.5, 0)") << QPointF(-0.5, 0) << QPoint(-1, 0);
}

void TestCanvasTools::moveShiftsLayerByWholePixels()
{
    QUELLORA_REQUIRE_CANVAS_DISPLAY();
    QFETCH(QPointF, offset);
    QFETCH(QPoint, shift);
    m_f.paint(pixels(50, 50, 50, 50), Qt::red);
    m_f.use(ToolType::Move);
    // The drag starts at (40, 40), away from the red pixel, because the tool moves the layer's
    // pixels and not just what lies under the pointer. In the first row the pixel goes to (54,
    // 48).
    m_f.drag(QPointF(40, 40), QPointF(40, 40) + offset);
    QCOMPARE(m_f.layer().pixel(QPoint(50, 50) + shift), qRgb(255, 0, 0));
    QCOMPARE(qAlpha(m_f.layer().pixel(50, 50)), 0);
    QCOMPARE(m_f.history(), QStringList { QStringLiteral("Move Layer Pixels") });
}

void TestCanvasTools::moveBackAndForth()
{
    QUELLORA_REQUIRE_CANVAS_DISPLAY();
    m_f.paint(pixels(0, 0, 99, 99), Qt::blue);
    const QImage before = m_f.layer();
    m_f.use(ToolType::Move);
    m_f.press(50, 50);
    // Moving right by 10 pushes columns 90 to 99 off the canvas. They must return when the pointer
    // goes back to 50, so each step has to shift the picture from before the press and not the
    // last shifted one.
    m_f.move(60, 50);
    QCOMPARE(qAlpha(m_f.layer().pixel(5, 50)), 0);
    m_f.move(50, 50);
    m_f.release(50, 50);
    QCOMPARE(m_f.layer(), before);
    // A drag that ends where it began leaves no command and the document unmodified.
    QVERIFY(m_f.history().isEmpty());
    QVERIFY(!m_f.canvas->document().isModified());

    m_f.drag(QPointF(50, 50), QPointF(60, 50));
    QCOMPARE(m_f.history(), QStringList { QStringLiteral("Move Layer Pixels") });
    // The real move empties columns 0 to 9, and the undo below must also bring back the columns
    // pushed off the right edge.
    QCOMPARE(qAlpha(m_f.layer().pixel(5, 50)), 0);
    m_f.canvas->commandManager()->undo();
    QCOMPARE(m_f.layer(), before);
}

void TestCanvasTools::finishingOpenMoveRecordsIt_data()
{
    QTest::addColumn<double>("lastX");
    QTest::addColumn<QStringList>("history");
    QTest::newRow("shifted") << 60.0 << QStringList { QStringLiteral("Move Layer Pixels") };
    QTest::newRow("back where it began") << 50.0 << QStringList();
}

// What an undo shortcut in the middle of a drag does: the drag counts as released where the
// pointer last was, and its own release later changes nothing.
void TestCanvasTools::finishingOpenMoveRecordsIt()
{
    QUELLORA_REQUIRE_CANVAS_DISPLAY();
    QFETCH(double, lastX);
    QFETCH(QStringList, history);
    m_f.paint(pixels(20, 20, 39, 39), Qt::blue);
    // Resets the flag after the painting, so that it tells about the drag alone.
    m_f.canvas->document().setModified(false);
    const QImage before = m_f.layer();
    m_f.use(ToolType::Move);
    m_f.press(50, 50);
    m_f.move(60, 50);
    m_f.move(lastX, 50);
    const QImage dragged = m_f.layer();

    // From here the drag is over: with lastX at 60 it becomes one command, with 50 none. The layer
    // must stay as the last move showed it.
    m_f.canvas->finishInteraction();
    QCOMPARE(m_f.history(), history);
    QCOMPARE(m_f.layer(), dragged);
    QCOMPARE(m_f.canvas->document().isModified(), !history.isEmpty());
    // The rest of the drag still arrives, now 20 pixels from the press, and has to be ignored, or
    // the layer would move again after the drag was settled.
    m_f.move(70, 50);
    m_f.release(70, 50);
    QCOMPARE(m_f.layer(), dragged);
    QCOMPARE(m_f.history(), history);

    // In the second row the history is empty, so undo has nothing to do and the layer already
    // equals `before`.
    m_f.canvas->commandManager()->undo();
    QCOMPARE(m_f.layer(), before);
    QVERIFY(!m_f.canvas->document().isModified());
}

void TestCanvasTools::refusedToolsChangeNothing_data()
{
    QTest::addColumn<ToolType>("tool");
    QTest::addColumn<bool>("locked");
    QTest::addColumn<QPointF>("at");
    QTest::addColumn<QString>("message");
    const QString locked = QStringLiteral("Layer is locked");
    // -3 is left of the canvas and 130 is below its 100 rows. The locked rows use (40, 40), which
    // is inside, so the lock is the only reason to refuse.
    QTest::newRow("fill outside") << ToolType::Fill << false << QPointF(-3, 40)
                                  << QStringLiteral("Fill position is outside the canvas");
    QTest::newRow("fill locked") << ToolType::Fill << true << QPointF(40, 40) << locked;
    QTest::newRow("text outside") << ToolType::Text << false << QPointF(40, 130)
                                  << QStringLiteral("Text position is outside the canvas");
    QTest::newRow("text locked") << ToolType::Text << true << QPointF(40, 40) << locked;
    QTest::newRow("shape locked") << ToolType::Shape << true << QPointF(40, 40) << locked;
    QTest::newRow("move locked") << ToolType::Move << true << QPointF(40, 40) << locked;
}

void TestCanvasTools::refusedToolsChangeNothing()
{
    QUELLORA_REQUIRE_CANVAS_DISPLAY();
    QFETCH(ToolType, tool);
    QFETCH(bool, locked);
    QFETCH(QPointF, at);
    QFETCH(QString, message);
    m_f.paint(pixels(0, 0, 99, 49), Qt::blue);
    m_f.setActiveLocked(locked);
    const QImage before = m_f.layer();
    m_f.use(tool);
    QSignalSpy messages(m_f.canvas.get(), &OpenGLCanvasWidget::statusMessage);
    // A dialog must not open; should one appear, it is closed so the check below fails.
    ModalHandler handler("TextSettingsDialog", [](QWidget *modal) { modal->close(); });
    // The text tool is started by a double click, the others by a drag. For the fill outside, the
    // drag ends at (17, 60), inside the canvas, which must not make up for the refused press.
    if (tool == ToolType::Text)
        m_f.doubleClick(at.x(), at.y());
    else
        m_f.drag(at, at + QPointF(20, 20));
    QVERIFY(!handler.handled());
    QCOMPARE(lastMessage(messages), message);
    QCOMPARE(m_f.layer(), before);
    QVERIFY(m_f.history().isEmpty());
}

QTEST_MAIN(TestCanvasTools)
#include "tst_canvastools.moc"
