#pragma once

#include <QString>

// Reading a device or a pipe as if it were a file can block forever or never end, so file
// readers refuse anything that is not a regular file before opening it.
namespace RegularFile {

// True for an existing regular file (links are followed); otherwise the error receives
// "<path> is not a regular file." A path that does not exist passes, so the open that
// follows reports it the usual way.
bool check(const QString &path, QString *error);

} // namespace RegularFile
