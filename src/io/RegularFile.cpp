/*
 * Decides from file metadata alone, without opening the path, whether a reader may go on to open
 * it.
 */
#include "io/RegularFile.h"

#include <QFileInfo>

namespace RegularFile {

bool check(const QString &path, QString *error)
{
    const QFileInfo info(path);
    if (!info.exists() || info.isFile())
        return true;
    if (error)
        *error = QStringLiteral("%1 is not a regular file.").arg(path);
    return false;
}

} // namespace RegularFile
