#include "document/SafeFileWrite.h"

#include <QBuffer>
#include <QFileInfo>
#include <QImage>
#include <QImageWriter>
#include <QSaveFile>

namespace SafeFileWrite {

bool open(QSaveFile &file, QString *error)
{
    const QFileInfo target(file.fileName());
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
    return file.flush() && file.error() == QFileDevice::NoError;
}

bool writeImage(QSaveFile &file, const QImage &image, const QByteArray &format, int quality)
{
    QByteArray encoded;
    QBuffer buffer(&encoded);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    writer.setQuality(quality);
    if (!writer.write(image))
        return false;
    return file.write(encoded) == encoded.size() && flush(file);
}

} // namespace SafeFileWrite
