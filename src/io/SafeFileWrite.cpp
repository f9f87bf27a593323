/*
 * Wraps the two ends of a QSaveFile write: open() before the first byte, flush() before commit().
 */
#include "io/SafeFileWrite.h"

#include <QFileInfo>
#include <QSaveFile>

namespace SafeFileWrite {

bool open(QSaveFile &file, QString *error)
{
    const QFileInfo target(file.fileName());
    // A folder passes here and is refused by QSaveFile's own open, which supplies the message.
    if (target.exists() && !target.isFile() && !target.isDir()) {
        if (error)
            *error = QStringLiteral("%1 is not a regular file.").arg(file.fileName());
        return false;
    }
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        if (error)
            *error = file.errorString();
        return false;
    }
    return true;
}

bool flush(QSaveFile &file)
{
    // error() also catches an earlier failed write.
    return file.flush() && file.error() == QFileDevice::NoError;
}

} // namespace SafeFileWrite
