// A document recovered at start-up is shown as the artist left it in view: fitted and centred
// in the shown window, with the navigator showing it.

#include "MainWindowTestSupport.h"
#include "io/RecoveryStore.h"
#include "ui/CrashRecovery.h"
#include "ui/RecoveryDialog.h"
#include "ui/StartupWindow.h"

#include <QDockWidget>
#include <QLabel>
#include <QListWidget>

#include <cmath>

namespace {

// Larger than the window, so a view at 100 % could not show it whole.
DocumentState largePaintedState()
{
    CanvasDocument document;
    document.reset(QSize(1800, 1200), Qt::white);
    document.addLayer(QStringLiteral("Ink"));
    QImage &image = *document.activeImage();
    // The square covers x 800 to 999 and y 500 to 699, so its middle lies at the canvas centre
    // (900, 600), the point sampled on screen and in the navigator.
    for (int y = 500; y < 700; ++y)
        for (int x = 800; x < 1000; ++x)
            image.setPixelColor(x, y, QColor(200, 20, 20));
    DocumentState state = document.snapshot();
    state.modified = true;
    return state;
}

} // namespace

class TestRecoveredView final : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;

private slots:
    void initTestCase() { QVERIFY(m_dir.isValid() && useTemporarySettings(m_dir)); }

    void recoveredDocumentIsFittedInTheShownWindow()
    {
        QUELLORA_REQUIRE_CANVAS_DISPLAY();
        const QString folder = m_dir.filePath(QStringLiteral("recovery"));
        QDir().mkpath(folder);
        RecoveryCopyInfo info;
        // No lock file is written beside the copy; a copy without one is offered like that of a
        // dead program.
        info.copyPath = folder + QStringLiteral("/orphan.qlr");
        info.infoPath = folder + QStringLiteral("/orphan.json");
        const DocumentState state = largePaintedState();
        QVERIFY(RecoveryStore::writeCopy(state, info));

        CrashRecovery recovery(folder);
        // The handler has to exist before offerOrphans(), which returns only after the dialog has
        // been dealt with.
        ModalHandler dialog("RecoveryDialog", [](QWidget *modal) {
            auto *list = child<QListWidget>(*modal, "recoveryList");
            clickItem(list, list->item(0));
            QTest::mouseClick(child<QPushButton>(*modal, "recoverButton"), Qt::LeftButton);
        });
        recovery.offerOrphans();
        QVERIFY(dialog.handled());

        MainWindow window;
        showMainWindowAtStartup(window, recovery, 3600);
        QVERIFY(QTest::qWaitForWindowExposed(&window, 20000));
        OpenGLCanvasWidget *canvas = window.canvas();
        // The size shows that the recovered document, not a new one, is in the canvas.
        QCOMPARE(canvas->document().size(), QSize(1800, 1200));

        const QSize widget = canvas->size();
        // The tighter side decides, and 0.92 leaves a margin. A 1000x600 widget gives min(0.556,
        // 0.5) * 0.92 = 0.46.
        const double fitted = 0.92 * std::min(widget.width() / 1800.0, widget.height() / 1200.0);
        QVERIFY2(std::abs(canvas->zoom() - fitted) < 1e-9,
            qPrintable(QStringLiteral("zoom %1, fitted %2").arg(canvas->zoom()).arg(fitted)));
        const QPointF centre = canvas->canvasToWidget(QPointF(900, 600));
        QVERIFY(std::abs(centre.x() - widget.width() / 2.0) < 1.0);
        QVERIFY(std::abs(centre.y() - widget.height() / 2.0) < 1.0);
        // The painted square is on the screen where the document says it is.
        QTRY_COMPARE(QColor(widgetPixel(*canvas, centre)), QColor(200, 20, 20));

        // The same view Ctrl+0 gives.
        window.actions()->fitCanvasAction->trigger();
        // Had the first fit used a size from before the window was shown, this second fit would
        // give another zoom.
        QVERIFY(std::abs(canvas->zoom() - fitted) < 1e-9);

        auto *navigator
            = qobject_cast<QLabel *>(child<QDockWidget>(window, "NavigatorDock")->widget());
        QVERIFY(navigator);
        const QPixmap thumbnail = navigator->pixmap();
        QVERIFY(!thumbnail.isNull());
        // 1800 / 1200 is 1.5; the slack covers rounding to whole pixels, as in 200x133, which
        // gives 1.504.
        QVERIFY(std::abs(double(thumbnail.width()) / thumbnail.height() - 1.5) < 0.05);
        QVERIFY(
            thumbnail.width() <= navigator->width() && thumbnail.height() <= navigator->height());
        const QImage picture = thumbnail.toImage();
        const QColor middle = picture.pixelColor(picture.width() / 2, picture.height() / 2);
        // Scaling may shift the colour a little, so the limits are loose, but white, with green at
        // 255, still fails.
        QVERIFY2(middle.red() > 150 && middle.green() < 80, qPrintable(middle.name()));
        // Locals are destroyed in reverse order, so the window goes before recovery; detaching
        // here happens while both are alive.
        recovery.detach();
    }
};

QTEST_MAIN(TestRecoveredView)
#include "tst_recoveredview.moc"
