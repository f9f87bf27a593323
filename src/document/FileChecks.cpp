#include "document/FileChecks.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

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

namespace {

    void setError(QString *error, const QString &text)
    {
        if (error)
            *error = text;
    }

} // namespace

bool openForReading(QFile &file, QString *error)
{
    const QString path = file.fileName();
#ifdef Q_OS_UNIX
    if (path.isEmpty()) {
        // Refused by the toolkit with its own reason; no descriptor is involved.
        file.open(QIODevice::ReadOnly);
        setError(error, file.errorString());
        return false;
    }
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        setError(error, qt_error_string(errno));
        return false;
    }
    struct stat status = {};
    if (::fstat(fd, &status) != 0) {
        const int reason = errno;
        ::close(fd);
        setError(error, qt_error_string(reason));
        return false;
    }
    if (!S_ISREG(status.st_mode)) {
        ::close(fd);
        // A folder keeps the toolkit's own wording, as when it was opened by path.
        setError(error,
            S_ISDIR(status.st_mode)
                ? QCoreApplication::translate("QIODevice", "file to open is a directory")
                : notRegularFileMessage(path));
        return false;
    }
    // Reads of a regular file never wait anyway; the flag goes so no later reader meets it.
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        setError(error, file.errorString());
        return false;
    }
    return true;
#else
    // No pipe here blocks an open the way a POSIX one does: the path's status is enough.
    if (!checkRegularFile(path, error))
        return false;
    if (!file.open(QIODevice::ReadOnly)) {
        setError(error, file.errorString());
        return false;
    }
    return true;
#endif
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
