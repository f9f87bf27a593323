#include "document/SafeFileWrite.h"

#include "document/FileChecks.h"

#include <QBuffer>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QImageWriter>
#include <QSaveFile>

namespace SafeFileWrite {

namespace {

    // The system's reason for a refused open; a folder that takes no new files is named, as
    // "Permission denied" alone reads as if the file itself were protected.
    QString openFailure(const QSaveFile &file)
    {
        const QFileInfo target(file.fileName());
        const QFileInfo folder(target.absolutePath());
        if (folder.isDir() && !folder.isWritable())
            return QStringLiteral("Cannot create files in the folder %1: %2")
                .arg(QDir::toNativeSeparators(folder.absoluteFilePath()), file.errorString());
        return file.errorString();
    }

} // namespace

bool open(QSaveFile &file, QString *error)
{
    if (!FileChecks::checkRegularFile(file.fileName(), error))
        return false;
    // Unbuffered, so each write reaches the system at once and a short write is seen where it
    // happens instead of inside a flush that cannot say why.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered)) {
        if (error)
            *error = openFailure(file);
        return false;
    }
    return true;
}

bool flush(QSaveFile &file)
{
    return file.flush() && file.error() == QFileDevice::NoError;
}

bool writeAll(QSaveFile &file, const QByteArray &bytes, QString *error)
{
    qint64 done = 0;
    while (done < bytes.size()) {
        // A write cut short by a full disk comes back without an error; only the next one
        // reports the system's reason, so the rest is offered again.
        const qint64 written = file.write(bytes.constData() + done, bytes.size() - done);
        if (written <= 0) {
            if (error)
                *error = file.errorString();
            return false;
        }
        done += written;
    }
    if (!flush(file)) {
        if (error)
            *error = file.errorString();
        return false;
    }
    return true;
}

bool writeImage(
    QSaveFile &file, const QImage &image, const QByteArray &format, int quality, QString *error)
{
    QByteArray encoded;
    QBuffer buffer(&encoded);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    writer.setQuality(quality);
    if (!writer.write(image)) {
        if (error)
            *error = writer.errorString();
        return false;
    }
    return writeAll(file, encoded, error);
}

} // namespace SafeFileWrite
