#pragma once

#include <QByteArray>
#include <QString>

class QImage;
class QSaveFile;

// Helpers around QSaveFile shared by project saving and image export.
namespace SafeFileWrite {

// Opens the save file write-only and unbuffered. An existing target that is neither a
// regular file nor a folder is refused: the save file would rename its temporary over it and
// so replace a device or pipe with a plain file. On failure the error receives the reason,
// naming the folder when it is the folder that takes no new files.
bool open(QSaveFile &file, QString *error);

// Pushes the buffered tail to disk. The save file's commit ignores a failing final flush
// and would then replace the target with a truncated file, so this must succeed first.
bool flush(QSaveFile &file);

// Writes all the bytes and flushes them; on failure the error receives the system's reason
// ("No space left on device" rather than the "Unknown error" of a short write).
bool writeAll(QSaveFile &file, const QByteArray &bytes, QString *error);

// Encodes the image in memory, then writes and flushes the bytes. The PNG writer leaks
// when the device fails under it mid-image, so a full disk must only ever meet plain bytes.
// `error`, when given, receives the encoder's or the system's reason for a failure.
bool writeImage(QSaveFile &file, const QImage &image, const QByteArray &format, int quality = -1,
    QString *error = nullptr);

} // namespace SafeFileWrite
