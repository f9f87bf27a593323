/*
 * Judges a path by its file status without opening it; the stricter check turns folders away
 * itself and passes the rest to the laxer one.
 */
#include "document/FileChecks.h"

#include <QFileInfo>

namespace FileChecks {

QString notRegularFileMessage(const QString &filePath)
{
    return QStringLiteral("%1 is not a regular file.").arg(filePath);
}

bool checkRegularFile(const QString &filePath, QString *error)
{
    const QFileInfo info(filePath);
    // A link whose target is gone counts as missing and passes.
    if (!info.exists() || info.isFile() || info.isDir())
        return true;
    if (error)
        *error = notRegularFileMessage(filePath);
    return false;
}

bool checkRegularFileOrMissing(const QString &filePath, QString *error)
{
    if (QFileInfo(filePath).isDir()) {
        if (error)
            *error = notRegularFileMessage(filePath);
        return false;
    }
    return checkRegularFile(filePath, error);
}

} // namespace FileChecks
