/*
 * Resolves paths beside the executable, loads the application icon and applies the dark theme. The
 * icon loader tries its candidates in order until one decodes, and otherwise falls back to a style
 * icon. Each step it reports goes into the result, the diagnostics log and the Qt warning output.
 * The theme layers a palette and then a style sheet over the Fusion style.
 */
#include "app/AppSupport.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QImageReader>
#include <QPalette>
#include <QPixmap>
#include <QStyle>
#include <QStyleFactory>

namespace {

QString joinedWithExecutableDir(const QString &relative)
{
    return QDir::cleanPath(AppPaths::executableDir() + QLatin1Char('/') + relative);
}

bool candidateExists(const QString &candidate)
{
    // QFileInfo understands ":/" resource paths as well as disk paths.
    return QFileInfo::exists(candidate);
}

// Returns a null pixmap both without a GUI application and for undecodable content, so the caller
// handles the two alike.
QPixmap decodePixmap(const QString &candidate)
{
    // A pixmap needs a GUI application; without one, treat the logo as unusable
    // instead of aborting the process.
    if (qobject_cast<QGuiApplication *>(QCoreApplication::instance()) == nullptr)
        return {};
    QImageReader reader(candidate);
    // Goes by the file's content instead of its suffix, so a JPEG named logo.png still decodes
    // where the plug-in is present.
    reader.setDecideFormatFromContent(true);
    const QImage image = reader.read();
    if (image.isNull())
        return {};
    return QPixmap::fromImage(image);
}

// Without a QApplication the result keeps its empty icon and no message is added, since a plain
// QGuiApplication has no widget style to ask.
void useStyleFallbackIcon(IconLoadResult &result)
{
    auto *app = qobject_cast<QApplication *>(QCoreApplication::instance());
    if (app == nullptr || QApplication::style() == nullptr)
        return;
    result.icon = QApplication::style()->standardIcon(QStyle::SP_ComputerIcon);
    result.source = QStringLiteral("default-system-icon");
    IconLoader::addMessage(result, QStringLiteral("Using default system icon fallback."));
}

QPalette darkPalette()
{
    QPalette palette;
    const struct
    {
        QPalette::ColorRole role;
        const char *color;
    } allGroups[] = {
        { QPalette::Window, "#171a20" },
        { QPalette::WindowText, "#dbe4ee" },
        { QPalette::Base, "#11151c" },
        { QPalette::AlternateBase, "#171c24" },
        { QPalette::ToolTipBase, "#242b37" },
        { QPalette::ToolTipText, "#ffffff" },
        { QPalette::Text, "#dbe4ee" },
        { QPalette::Button, "#242b37" },
        { QPalette::ButtonText, "#dbe4ee" },
        { QPalette::BrightText, "#ff5a5a" },
        { QPalette::Highlight, "#3d8bfd" },
        { QPalette::HighlightedText, "#ffffff" },
        { QPalette::Link, "#79b8ff" },
    };
    // Without a colour group, setColor fills the active, inactive and disabled groups at once. The
    // disabled overrides below must therefore come after this loop, or it would overwrite them.
    for (const auto &entry : allGroups)
        palette.setColor(entry.role, QColor(QLatin1String(entry.color)));
    palette.setColor(QPalette::Disabled, QPalette::Text, QColor(0x67, 0x71, 0x84));
    palette.setColor(QPalette::Disabled, QPalette::ButtonText, QColor(0x67, 0x71, 0x84));
    return palette;
}

} // namespace

// Qt can only work out this folder once an application object exists, so every path built on it
// has the same precondition.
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

// In order of preference: the file on disk comes first, so it overrides the logos built in as
// resources.
QStringList AppPaths::logoFallbackPaths()
{
    return { logoPath(), QStringLiteral(":/logo.png"), QStringLiteral(":/assets/logo.png") };
}

// Asking for this path also creates the logs folder, as opening a file for writing does not create
// missing parent folders.
QString AppPaths::diagnosticsLogPath()
{
    // Failure is left to the caller's open(), which reports it with the message it was writing.
    QDir().mkpath(logsDir());
    return joinedWithExecutableDir(QStringLiteral("logs/quellora.log"));
}

// Opens the log afresh for each message and closes it on return, so earlier lines are already
// handed to the system if the program later crashes. If the log cannot be opened, the message goes
// out with the warning instead.
void IconLoader::appendDiagnostics(const QString &message)
{
    const QString path = AppPaths::diagnosticsLogPath();
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text)) {
        qWarning().noquote() << "Failed to open diagnostics log:" << path << message;
        return;
    }
    const QString line = QDateTime::currentDateTime().toString(Qt::ISODate) + QLatin1Char(' ')
        + message + QLatin1Char('\n');
    file.write(line.toUtf8());
}

void IconLoader::addMessage(IconLoadResult &result, const QString &message)
{
    result.messages.append(message);
    appendDiagnostics(message);
    qWarning().noquote() << message;
}

// With no file beside the executable but a decodable ":/logo.png", the result holds two messages,
// the missing file and the successful load, and its source is ":/logo.png". A candidate that
// exists but fails to decode is reported and the search goes on.
IconLoadResult IconLoader::loadApplicationIconWithDiagnostics()
{
    IconLoadResult result;
    const QString expected = AppPaths::logoPath();
    for (const QString &candidate : AppPaths::logoFallbackPaths()) {
        if (!candidateExists(candidate)) {
            // Only the absence of the file on disk is reported; a missing resource is passed over
            // silently.
            if (candidate == expected)
                addMessage(result,
                    QStringLiteral("logo.png not found beside executable: %1").arg(candidate));
            continue;
        }
        const QPixmap pixmap = decodePixmap(candidate);
        if (pixmap.isNull()) {
            addMessage(result,
                QStringLiteral("logo candidate exists but could not be decoded: %1")
                    .arg(candidate));
            continue;
        }
        result.icon.addPixmap(pixmap);
        result.source = candidate;
        addMessage(result, QStringLiteral("Application icon loaded from: %1").arg(candidate));
        return result;
    }
    addMessage(result, QStringLiteral("Application logo not found. Expected: %1").arg(expected));
    // Called after the "not found" message, so the log gives the reason before the fallback.
    useStyleFallbackIcon(result);
    return result;
}

QIcon IconLoader::loadApplicationIcon()
{
    return loadApplicationIconWithDiagnostics().icon;
}

void AppTheme::apply(QApplication &app)
{
    // The factory returns null for an unavailable style, in which case the current one stays.
    // setStyle takes ownership of the new style.
    if (QStyle *fusion = QStyleFactory::create(QStringLiteral("Fusion")))
        QApplication::setStyle(fusion);
    QApplication::setPalette(darkPalette());

    QFile sheet(styleSheetPath());
    // An unreadable sheet is not fatal: the style and palette set above remain in force.
    if (!sheet.open(QIODevice::ReadOnly | QIODevice::Text)) {
        qWarning().noquote() << "Could not load Quellora theme stylesheet:" << sheet.errorString();
        return;
    }
    app.setStyleSheet(QString::fromUtf8(sheet.readAll()));
}

QString AppTheme::styleSheetPath()
{
    // A variable that is unset, empty or only spaces selects the built-in sheet. Any other value
    // is used without checking that it exists; apply reports it if it cannot be opened.
    const QString configured = qEnvironmentVariable("QUELLORA_THEME_RESOURCE").trimmed();
    return configured.isEmpty() ? QStringLiteral(":/theme/quellora_dark.qss") : configured;
}
