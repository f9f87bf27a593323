/*
 * Finds the application icon by trying the logo paths in order; the first one that exists and
 * decodes wins. If none does, the widget style's computer icon is used, and without a QApplication
 * the icon stays null. Messages go through addMessage(), which puts the text in the result, the
 * log file and Qt's warning output.
 */
#include "runtime/IconLoader.h"

#include "runtime/AppPaths.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDateTime>
#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QImageReader>
#include <QPixmap>
#include <QStyle>

namespace {

bool candidateExists(const QString &candidate)
{
    // QFileInfo understands ":/" resource paths as well as disk paths.
    return QFileInfo::exists(candidate);
}

QPixmap decodePixmap(const QString &candidate)
{
    // A pixmap needs a GUI application; without one, treat the logo as unusable
    // instead of aborting the process.
    if (qobject_cast<QGuiApplication *>(QCoreApplication::instance()) == nullptr)
        return {};
    QImageReader reader(candidate);
    // The format is taken from the content, so JPEG data in a file named logo.png still loads.
    reader.setDecideFormatFromContent(true);
    const QImage image = reader.read();
    if (image.isNull())
        return {};
    return QPixmap::fromImage(image);
}

void useStyleFallbackIcon(IconLoadResult &result)
{
    // Widget styles need a full QApplication, whereas decoding a pixmap needs only a
    // QGuiApplication. Returning early leaves the icon null and the source empty.
    auto *app = qobject_cast<QApplication *>(QCoreApplication::instance());
    if (app == nullptr || QApplication::style() == nullptr)
        return;
    result.icon = QApplication::style()->standardIcon(QStyle::SP_ComputerIcon);
    result.source = QStringLiteral("default-system-icon");
    IconLoader::addMessage(result, QStringLiteral("Using default system icon fallback."));
}

} // namespace

void IconLoader::appendDiagnostics(const QString &message)
{
    const QString path = AppPaths::diagnosticsLogPath();
    QFile file(path);
    // The file is opened and closed for each message, so earlier lines are already written if the
    // program dies later. A failure goes straight to qWarning(), as addMessage() would call back
    // into this function.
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

IconLoadResult IconLoader::loadApplicationIconWithDiagnostics()
{
    IconLoadResult result;
    const QString expected = AppPaths::logoPath();
    for (const QString &candidate : AppPaths::logoFallbackPaths()) {
        if (!candidateExists(candidate)) {
            // Only the file beside the executable is reported as missing; an absent resource is
            // passed over silently.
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
            // A damaged logo does not end the search, so a good resource can still replace it.
            continue;
        }
        result.icon.addPixmap(pixmap);
        result.source = candidate;
        addMessage(result, QStringLiteral("Application icon loaded from: %1").arg(candidate));
        return result;
    }
    addMessage(result, QStringLiteral("Application logo not found. Expected: %1").arg(expected));
    useStyleFallbackIcon(result);
    return result;
}

QIcon IconLoader::loadApplicationIcon()
{
    return loadApplicationIconWithDiagnostics().icon;
}
