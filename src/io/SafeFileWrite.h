#pragma once

#include <QString>

class QSaveFile;

// Helpers around QSaveFile shared by project saving and image export.
namespace SafeFileWrite {

// Opens the save file write-only. An existing target that is neither a regular file nor a
// folder is refused: the save file would rename its temporary over it and so replace a
// device or pipe with a plain file. On failure the error receives the reason.
bool open(QSaveFile &file, QString *error);

// Pushes the buffered tail to disk. The save file's commit ignores a failing final flush
// and would then replace the target with a truncated file, so this must succeed first.
bool flush(QSaveFile &file);

} // namespace SafeFileWrite
