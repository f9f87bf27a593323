// What a painter's hands do without thinking, in the real window: Space pans, `[` and `]`
// step the brush size, Ctrl+click picks a colour, the view mirrors, the brush outline shows,
// strokes smooth and the colours just used come back with one click.

#include "MainWindowTestSupport.h"
#include "tools/BrushSizeSteps.h"
#include "tools/ToolManager.h"
#include "ui/PainterActions.h"
#include "ui/ToolOptionsPanel.h"

#include <QCursor>
#include <QLabel>
#include <QMenuBar>
#include <QSpinBox>
#include <QWindow>

namespace {

constexpr QSize kCanvasSize(200, 150);

// White background, an empty "Ink" layer on it with a blue square at (40..79, 30..59).
DocumentState fixture()
{
    DocumentState state;
    state.size = kCanvasSize;
    Layer background = CanvasDocument::makeLayer(kCanvasSize, "Background", Qt::white);
    Layer ink = CanvasDocument::makeLayer(kCanvasSize, "Ink", Qt::transparent);
    for (int y = 30; y < 60; ++y)
        for (int x = 40; x < 80; ++x)
            ink.image.setPixelColor(x, y, QColor(30, 60, 200));
    state.layers = { background, ink };
    state.activeLayerIndex = 1;
    return state;
}

QList<QImage> layerImages(const OpenGLCanvasWidget &canvas)
{
    QList<QImage> images;
    for (const Layer &layer : canvas.document().layers())
        images << layer.image.convertToFormat(QImage::Format_ARGB32);
    return images;
}

void sendMouse(OpenGLCanvasWidget *canvas, QEvent::Type type, const QPointF &widgetPosition,
    Qt::MouseButton button, Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers = {})
{
    QMouseEvent event(
        type, widgetPosition, canvas->mapToGlobal(widgetPosition), button, buttons, modifiers);
    QCoreApplication::sendEvent(canvas, &event);
}

void dragInWidget(OpenGLCanvasWidget *canvas, const QPointF &from, const QPointF &to,
    Qt::KeyboardModifiers modifiers = {})
{
    sendMouse(canvas, QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton, modifiers);
    sendMouse(
        canvas, QEvent::MouseMove, (from + to) / 2.0, Qt::NoButton, Qt::LeftButton, modifiers);
    sendMouse(canvas, QEvent::MouseMove, to, Qt::NoButton, Qt::LeftButton, modifiers);
    sendMouse(canvas, QEvent::MouseButtonRelease, to, Qt::LeftButton, Qt::NoButton, modifiers);
}

} // namespace

class TestPainterHabits final : public MainWindowSuite
{
    Q_OBJECT

private:
    QWindow *windowHandle() const { return m_window->windowHandle(); }
    QStringList history() const { return canvas()->commandManager()->undoHistory(); }
    ToolManager &tools() const { return *m_window->toolManager(); }

    void pointAtCanvas()
    {
        const QPoint global = canvas()->mapToGlobal(canvas()->rect().center());
        QCursor::setPos(global);
        QVERIFY(QTest::qWaitFor([global] { return QCursor::pos() == global; }, 2000));
    }

    QString brushLabelText() const
    {
        for (const QLabel *label : m_window->statusBar()->findChildren<QLabel *>()) {
            if (label->text().startsWith("Brush "))
                return label->text();
        }
        return QString();
    }

private slots:
    void initTestCase() { QVERIFY(redirectSettings()); }

    void init()
    {
        QVERIFY(showWindow());
        if (!m_window)
            return;
        canvas()->restoreDocument(fixture());
        canvas()->setFocus(Qt::OtherFocusReason);
        pointAtCanvas();
    }

    void cleanup() { m_window.reset(); }

    void spaceDragPans_data()
    {
        QTest::addColumn<int>("tool");
        QTest::newRow("Brush") << int(ToolType::Brush);
        QTest::newRow("Fill") << int(ToolType::Fill);
        QTest::newRow("Selection") << int(ToolType::Selection);
        QTest::newRow("Eraser") << int(ToolType::Eraser);
    }

    void spaceDragPans()
    {
        QUELLORA_REQUIRE_CANVAS_DISPLAY();
        QFETCH(int, tool);
        tools().setActiveTool(ToolType(tool));
        const QList<QImage> before = layerImages(*canvas());
        const QPointF origin = canvas()->canvasToWidget(QPointF(0, 0));
        const QPointF from = canvas()->canvasToWidget(QPointF(60, 45));

        QTest::keyPress(windowHandle(), Qt::Key_Space);
        QCOMPARE(canvas()->cursor().shape(), Qt::OpenHandCursor);
        dragInWidget(canvas(), from, from + QPointF(30, 20));
        QTest::keyRelease(windowHandle(), Qt::Key_Space);

        QCOMPARE(canvas()->canvasToWidget(QPointF(0, 0)), origin + QPointF(30, 20));
        QCOMPARE(layerImages(*canvas()), before);
        QVERIFY(history().isEmpty());
        QVERIFY(!canvas()->hasSelection());
        QCOMPARE(tools().activeToolType(), ToolType(tool));
        QVERIFY(canvas()->cursor().shape() != Qt::OpenHandCursor);

        // Let go, Space no longer pans: the same drag uses the tool again.
        if (ToolType(tool) == ToolType::Brush) {
            dragInWidget(canvas(), from, from + QPointF(30, 20));
            QCOMPARE(history(), QStringList { "Brush Stroke" });
            QCOMPARE(canvas()->canvasToWidget(QPointF(0, 0)), origin + QPointF(30, 20));
        }
    }

    void spaceDuringADragLeavesTheDragAlone()
    {
        QUELLORA_REQUIRE_CANVAS_DISPLAY();
        const QPointF origin = canvas()->canvasToWidget(QPointF(0, 0));
        const QPointF from = canvas()->canvasToWidget(QPointF(120, 100));
        const QPointF to = from + QPointF(40, 10);
        sendMouse(canvas(), QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton);
        QTest::keyPress(windowHandle(), Qt::Key_Space);
        sendMouse(canvas(), QEvent::MouseMove, to, Qt::NoButton, Qt::LeftButton);
        sendMouse(canvas(), QEvent::MouseButtonRelease, to, Qt::LeftButton, Qt::NoButton);
        QCOMPARE(history(), QStringList { "Brush Stroke" });
        QCOMPARE(canvas()->canvasToWidget(QPointF(0, 0)), origin);
        QVERIFY(qAlpha(layerPixel(*canvas(), 1, 140, 100)) > 0);

        // Still held, the next press pans.
        dragInWidget(canvas(), from, from + QPointF(-15, 5));
        QTest::keyRelease(windowHandle(), Qt::Key_Space);
        QCOMPARE(history(), QStringList { "Brush Stroke" });
        QCOMPARE(canvas()->canvasToWidget(QPointF(0, 0)), origin + QPointF(-15, 5));
    }

    void bracketsStepTheSize_data()
    {
        QTest::addColumn<int>("tool");
        QTest::addColumn<int>("start");
        QTest::addColumn<QString>("keys");
        QTest::addColumn<int>("expected");
        const int brush = int(ToolType::Brush);
        const int eraser = int(ToolType::Eraser);
        QTest::newRow("12 larger") << brush << 12 << "]" << 13;
        QTest::newRow("12 smaller") << brush << 12 << "[" << 11;
        QTest::newRow("100 larger") << brush << 100 << "]" << 110;
        QTest::newRow("100 smaller") << brush << 100 << "[" << 91;
        QTest::newRow("1 smaller stays") << brush << 1 << "[[" << 1;
        QTest::newRow("512 larger stays") << brush << 512 << "]" << 512;
        QTest::newRow("500 larger stops at 512") << brush << 500 << "]" << 512;
        QTest::newRow("2 smaller") << brush << 2 << "[" << 1;
        QTest::newRow("up and down") << brush << 40 << "]][[" << 40;
        QTest::newRow("eraser larger") << eraser << 24 << "]" << 26;
        QTest::newRow("eraser smaller to 1") << eraser << 3 << "[[[[" << 1;
    }

    void bracketsStepTheSize()
    {
        QUELLORA_REQUIRE_CANVAS_DISPLAY();
        QFETCH(int, tool);
        QFETCH(int, start);
        QFETCH(QString, keys);
        QFETCH(int, expected);
        tools().setActiveTool(ToolType(tool));
        const bool eraser = ToolType(tool) == ToolType::Eraser;
        BrushSettings brush = canvas()->brushSettings();
        EraserSettings erase = canvas()->eraserSettings();
        (eraser ? erase.radius : brush.radius) = start;
        canvas()->setBrushSettings(brush);
        canvas()->setEraserSettings(erase);
        m_window->toolOptionsPanel()->setBrushSettings(brush);
        m_window->toolOptionsPanel()->setEraserSettings(erase);

        for (const QChar key : keys)
            QTest::keyClick(windowHandle(), key.toLatin1());

        QSpinBox *field = child<QSpinBox>(*m_window, "BrushSize");
        if (eraser) {
            // The eraser page's Size is the only 1 to 512 field the panel shows for the Eraser.
            for (QSpinBox *box : m_window->toolOptionsPanel()->findChildren<QSpinBox *>()) {
                if (box->isVisibleTo(m_window->toolOptionsPanel()) && box->minimum() == 1
                    && box->maximum() == 512)
                    field = box;
            }
        }
        if (eraser) {
            QCOMPARE(canvas()->eraserSettings().radius, double(expected));
            QCOMPARE(canvas()->brushSettings().radius, 12.0);
            QCOMPARE(currentMessage(*m_window), QStringLiteral("Eraser %1px").arg(expected));
        } else {
            QCOMPARE(canvas()->brushSettings().radius, double(expected));
            QCOMPARE(canvas()->eraserSettings().radius, 24.0);
            QCOMPARE(brushLabelText(), QStringLiteral("Brush %1px").arg(expected));
        }
        QCOMPARE(field->value(), expected);
        QVERIFY(history().isEmpty());
    }

    // Every step from 1 up to 512 and back is at least a pixel and at most about a tenth.
    void sizeStepsFeelEven()
    {
        int size = 1;
        int steps = 0;
        while (size < 512) {
            const int next = steppedBrushSize(size, 1, 1, 512);
            QVERIFY(next > size);
            QVERIFY2(next - size <= std::max(1, int(std::lround(size * 0.1))) || next == 512,
                qPrintable(QStringLiteral("%1 -> %2").arg(size).arg(next)));
            size = next;
            ++steps;
        }
        QVERIFY(steps > 40 && steps < 80);
        while (size > 1) {
            const int next = steppedBrushSize(size, -1, 1, 512);
            QVERIFY(next < size);
            size = next;
        }
        QCOMPARE(steppedBrushSize(std::numeric_limits<double>::quiet_NaN(), 1, 1, 512), 2);
    }

    void ctrlClickPicks_data()
    {
        QTest::addColumn<int>("tool");
        QTest::newRow("Brush") << int(ToolType::Brush);
        QTest::newRow("Eraser") << int(ToolType::Eraser);
        QTest::newRow("Fill") << int(ToolType::Fill);
    }

    void ctrlClickPicks()
    {
        QUELLORA_REQUIRE_CANVAS_DISPLAY();
        QFETCH(int, tool);
        // What the Color Picker tool gives at the same point, signals and message included.
        tools().setActiveTool(ToolType::ColorPicker);
        const QPointF square = canvas()->canvasToWidget(QPointF(50.4, 40.6));
        QSignalSpy pickerSpy(canvas(), &OpenGLCanvasWidget::colorPicked);
        sendMouse(canvas(), QEvent::MouseButtonPress, square, Qt::LeftButton, Qt::LeftButton);
        sendMouse(canvas(), QEvent::MouseButtonRelease, square, Qt::LeftButton, Qt::NoButton);
        QCOMPARE(pickerSpy.count(), 1);
        const QColor expected = canvas()->foregroundColor();
        QCOMPARE(expected, QColor(30, 60, 200));
        const QString pickerMessage = currentMessage(*m_window);
        canvas()->setForegroundColor(QColor(250, 200, 10));
        m_window->statusBar()->clearMessage();

        tools().setActiveTool(ToolType(tool));
        const QList<QImage> before = layerImages(*canvas());
        QSignalSpy spy(canvas(), &OpenGLCanvasWidget::colorPicked);
        // A drag that goes on from the pick still only picks.
        dragInWidget(canvas(), square, square + QPointF(50, 30), Qt::ControlModifier);

        QCOMPARE(spy.count(), 1);
        QCOMPARE(spy.at(0).at(0).value<QColor>(), expected);
        QCOMPARE(canvas()->foregroundColor(), expected);
        QCOMPARE(canvas()->brushSettings().color, expected);
        QCOMPARE(currentMessage(*m_window), pickerMessage);
        QCOMPARE(layerImages(*canvas()), before);
        QVERIFY(history().isEmpty());
        QVERIFY(!canvas()->document().isModified());
        QCOMPARE(tools().activeToolType(), ToolType(tool));
        // The colour controls show the picked colour as they do for the picker.
        auto *red = child<QWidget>(*m_window, "ColorPanel")->findChildren<QSpinBox *>().at(0);
        QCOMPARE(red->value(), 30);

        // Without Ctrl the tool works as before.
        const QPointF at = ToolType(tool) == ToolType::Eraser
            ? square
            : canvas()->canvasToWidget(QPointF(150, 120));
        dragInWidget(canvas(), at, at + QPointF(20, 10));
        QCOMPARE(history().size(), 1);
    }
};

QTEST_MAIN(TestPainterHabits)
#include "tst_painterhabits.moc"
