/*
 * Builds the program's paths from the running executable's folder, so they do not depend on the
 * working directory. A QCoreApplication must exist first, because applicationDirPath() relies on
 * it.
 */
#include "runtime/AppPaths.h"

#include <QCoreApplication>
#include <QDir>

namespace {

QString joinedWithExecutableDir(const QString &relative)
{
    // cleanPath() removes doubled separators: an executable in "/" gives "/logs", not "//logs".
    return QDir::cleanPath(AppPaths::executableDir() + QLatin1Char('/') + relative);
}

} // namespace

QString AppPaths::executableDir()
{
    return QDir::cleanPath(QCoreApplication::applicationDirPath());
}

QString AppPaths::qtPluginRoot()
{
    return executableDir();
}

QString AppPaths::platformsPluginDir()
{
    return joinedWithExecutableDir(QStringLiteral("platforms"));
}

QString AppPaths::logsDir()
{
    return joinedWithExecutableDir(QStringLiteral("logs"));
}

QString AppPaths::logoPath()
{
    return joinedWithExecutableDir(QStringLiteral("logo.png"));
}

QStringList AppPaths::logoFallbackPaths()
{
    // The order is the priority: a file beside the executable comes before the compiled-in
    // resources.
    return { logoPath(), QStringLiteral(":/logo.png"), QStringLiteral(":/assets/logo.png") };
}

QString AppPaths::diagnosticsLogPath()
{
    // Failure is left to the caller's open(), which reports it with the message it was writing.
    QDir().mkpath(logsDir());
    return joinedWithExecutableDir(QStringLiteral("logs/quellora.log"));
}
