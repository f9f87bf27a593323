#include "app/Startup.h"

#include "runtime/AppPaths.h"
#include "runtime/AppTheme.h"
#include "runtime/IconLoader.h"
#include "selfcheck/SelfCheck.h"
#include "session/AutosaveController.h"
#include "ui/CrashRecovery.h"
#include "ui/MainWindow.h"
#include "ui/StartupWindow.h"

#include <QApplication>
#include <QDebug>
#include <QFileInfo>

#ifdef Q_OS_UNIX
#include <csignal>
#endif

namespace {

QString boolText(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

// Reports how the icon was found; 10 whenever logo.png is missing on disk, because a
// deployment that only works through the compiled-in fallback is still incomplete.
int runIconReport(const IconLoadResult &icon)
{
    const bool logoExists = QFileInfo::exists(AppPaths::logoPath());
    const bool iconLoaded = !icon.icon.isNull();
    const bool iconApplied = !QGuiApplication::windowIcon().isNull();

    qInfo().noquote() << "Quellora icon smoke test";
    qInfo().noquote() << "Executable dir:" << AppPaths::executableDir();
    qInfo().noquote() << "Expected logo:" << AppPaths::logoPath();
    qInfo().noquote() << "Logo exists beside executable:" << boolText(logoExists);
    qInfo().noquote() << "Icon source:" << icon.source;
    qInfo().noquote() << "QApplication icon applied:" << boolText(iconApplied);
    return logoExists && iconLoaded && iconApplied ? 0 : 10;
}

} // namespace

int qMain(int argc, char **argv)
{
#ifdef Q_OS_UNIX
    // Past a file-size limit the system would end the program, unsaved pictures and all; with
    // the signal ignored the write fails instead and the save is refused with the reason.
    std::signal(SIGXFSZ, SIG_IGN);
#endif
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Quellora"));
    QApplication::setOrganizationName(QStringLiteral("Quellora"));
    AppTheme::apply(app);

    const IconLoadResult icon = IconLoader::loadApplicationIconWithDiagnostics();
    if (!icon.icon.isNull())
        QGuiApplication::setWindowIcon(icon.icon);

    // Whole arguments, case-sensitive; the first switch present in this order wins.
    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.contains(QStringLiteral("--smoke-icon-test")))
        return runIconReport(icon);
    if (arguments.contains(QStringLiteral("--mvp-smoke-test")))
        return runMvpSmokeTest();
    if (arguments.contains(QStringLiteral("--theme-smoke-test")))
        return runThemeSmokeTest();
    if (arguments.contains(QStringLiteral("--functional-regression-smoke-test")))
        return runFunctionalRegressionSmokeTest();

    // Work left behind by a program that died is offered before anything else is asked.
    CrashRecovery recovery;
    recovery.offerOrphans();
    MainWindow window;
    if (!icon.icon.isNull())
        window.setWindowIcon(icon.icon);
    window.setStartupDiagnostics(icon.messages);
    showMainWindowAtStartup(window, recovery, AutosaveController::configuredIntervalSeconds());
    const int result = QApplication::exec();
    recovery.detach();
    return result;
}
