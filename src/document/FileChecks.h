#pragma once

#include <QString>

class QFile;

// Checks made on a path before the program reads or replaces the file behind it.
namespace FileChecks {

// "<path> is not a regular file.": the one wording for a pipe, device or folder met where a
// file was expected.
QString notRegularFileMessage(const QString &filePath);

// False, with the reason, when something exists at the path that is neither a regular file
// nor a folder (a named pipe, a device, a socket; links are followed). Only the file's status
// is looked at: opening a pipe would block until someone writes to it, and reading a device
// such as /dev/zero would never end. A missing path or a folder passes, so the open that
// follows reports its usual reason ("No such file", "Is a directory").
bool checkRegularFile(const QString &filePath, QString *error);

// Opens `file` (by its name) read-only, refusing anything that is not a regular file, with
// the reason. The check looks at what was opened, not at the path beforehand, so a pipe or
// device swapped in between cannot slip through; and the open itself never waits, as a pipe
// without a writer would make it. A missing file or a folder gets the usual system reason.
// Where the file is opened through its descriptor, `file` forgets its name once open: keep
// the path for anything done by name afterwards.
bool openForReading(QFile &file, QString *error);

// As checkRegularFile, but a folder is refused with the same reason too, for readers that
// have no wording of their own for it. A missing path still passes.
bool checkRegularFileOrMissing(const QString &filePath, QString *error);

} // namespace FileChecks
