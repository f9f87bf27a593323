#include "MainWindowTestSupport.h"
#include "runtime/AppTheme.h"
#include "runtime/IconLoader.h"
#include "ui/StartupSize.h"

#include <QDockWidget>
#include <QLabel>
#include <QScreen>
#include <QStatusBar>

namespace {

const char *const kDocks[] = { "ToolOptionsDock", "LayersDock", "ColorDock", "BrushPresetsDock",
    "HistoryDock", "NavigatorDock", "PerformanceDock" };

// The height left for a window on a 1280 x 800 screen once the title bar and a task bar
// have taken theirs.
constexpr int kSmallScreenClientHeight = 720;

} // namespace

// The main window as start-up builds it: themed, with the start-up log in the performance
// dock, sized for the screen and shown.
class TestWindowLayout final : public MainWindowSuite
{
    Q_OBJECT

private:
    std::unique_ptr<MainWindow> startUp(const QStringList &log)
    {
        return makeShownWindow(
            {}, [&log](MainWindow &window) { window.setStartupDiagnostics(log); });
    }

    // Every dock shows some of its content, and the status bar lies wholly inside the window.
    static void verifyEverythingVisible(MainWindow &window)
    {
        QVERIFY(window.statusBar()->isVisible());
        QVERIFY(window.rect().contains(window.statusBar()->geometry()));
        for (const char *name : kDocks) {
            auto *dock = window.findChild<QDockWidget *>(QLatin1String(name));
            QVERIFY2(dock && dock->isVisible(), name);
            if (!window.tabifiedDockWidgets(dock).isEmpty()) {
                dock->raise();
                QCoreApplication::processEvents();
            }
            QVERIFY2(!dock->widget()->visibleRegion().isEmpty(), name);
            QVERIFY2(dock->widget()->height() >= 60, name);
            QVERIFY2(window.rect().contains(dock->geometry()), name);
        }
    }

private slots:
    void initTestCase()
    {
        QVERIFY(redirectSettings());
        AppTheme::apply(*qApp);
    }

    void opensAtTheStartupSize_data()
    {
        QTest::addColumn<QStringList>("log");
        QStringList longLog;
        for (int line = 1; line <= 40; ++line)
            longLog << QStringLiteral("start-up note %1").arg(line);
        QTest::newRow("real start-up log")
            << IconLoader::loadApplicationIconWithDiagnostics().messages;
        QTest::newRow("no log") << QStringList();
        QTest::newRow("forty lines of log") << longLog;
    }

    void opensAtTheStartupSize()
    {
        QUELLORA_REQUIRE_CANVAS_DISPLAY();
        QFETCH(QStringList, log);
        std::unique_ptr<MainWindow> window = startUp(log);
        QVERIFY(window);
        QCOMPARE(window->size(), QSize(1280, 820));
        verifyEverythingVisible(*window);

        // The whole log is still there to read, however long it is.
        if (!log.isEmpty()) {
            auto *performance = window->findChild<QDockWidget *>(QStringLiteral("PerformanceDock"));
            QLabel *text = performance->widget()->findChild<QLabel *>();
            if (!text)
                text = qobject_cast<QLabel *>(performance->widget());
            QVERIFY(text);
            QVERIFY(text->text().endsWith(log.constLast()));
        }
    }

    // Run on its own on a screen smaller than the usual window (a ctest entry of its own gives
    // it one): the window opens inside the screen's available area, status bar included.
    void fitsTheScreenItOpensOn()
    {
        QUELLORA_REQUIRE_CANVAS_DISPLAY();
        const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
        if (available.width() >= 1280 && available.height() >= 820)
            QSKIP("the screen holds the usual window size");
        std::unique_ptr<MainWindow> window
            = startUp(IconLoader::loadApplicationIconWithDiagnostics().messages);
        QVERIFY(window);
        QTRY_VERIFY(available.contains(window->frameGeometry()));
        QVERIFY(window->statusBar()->isVisible());
        const QRect statusBar(
            window->statusBar()->mapToGlobal(QPoint(0, 0)), window->statusBar()->size());
        QVERIFY2(available.contains(statusBar),
            qPrintable(QStringLiteral("status bar bottom %1, screen bottom %2")
                           .arg(statusBar.bottom())
                           .arg(available.bottom())));
    }

    void startupSizeStaysWithinTheScreen_data()
    {
        QTest::addColumn<QRect>("available");
        QTest::addColumn<QMargins>("frame");
        QTest::addColumn<QSize>("expected");
        QTest::newRow("large screen") << QRect(0, 0, 1920, 1040) << QMargins() << QSize(1280, 820);
        QTest::newRow("exact fit") << QRect(0, 0, 1280, 820) << QMargins() << QSize(1280, 820);
        QTest::newRow("frame takes its share")
            << QRect(0, 0, 1366, 728) << QMargins(8, 31, 8, 8) << QSize(1280, 689);
        QTest::newRow("small screen") << QRect(0, 40, 1024, 560) << QMargins() << QSize(1024, 560);
        QTest::newRow("no screen") << QRect() << QMargins() << QSize(1280, 820);
    }

    void startupSizeStaysWithinTheScreen()
    {
        QFETCH(QRect, available);
        QFETCH(QMargins, frame);
        QFETCH(QSize, expected);
        QCOMPARE(startupWindowSize(available, frame), expected);
    }

    // On a 1280 x 800 screen the window must be able to shrink so its status bar stays on it.
    void fitsASmallScreen()
    {
        QUELLORA_REQUIRE_CANVAS_DISPLAY();
        std::unique_ptr<MainWindow> window
            = startUp(IconLoader::loadApplicationIconWithDiagnostics().messages);
        QVERIFY(window);
        QVERIFY2(window->minimumSizeHint().height() <= kSmallScreenClientHeight,
            qPrintable(QString::number(window->minimumSizeHint().height())));
        window->resize(1280, kSmallScreenClientHeight);
        QTRY_COMPARE(window->size(), QSize(1280, kSmallScreenClientHeight));
        verifyEverythingVisible(*window);
        QVERIFY(
            window->statusBar()->mapTo(window.get(), window->statusBar()->rect().bottomLeft()).y()
            < kSmallScreenClientHeight);
    }
};

QTEST_MAIN(TestWindowLayout)
#include "tst_windowlayout.moc"
