#pragma once

#include "io/ProgressCallback.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

class CanvasDocument;

// What opening an OpenRaster file could not keep, for the caller to tell the user.
struct OpenRasterLoadNotes
{
    QStringList replacedModes; // composite operations we have no blend mode for, as named
    bool hadGroups = false; // nested stacks were flattened into their layers
};

// Reads and writes OpenRaster (".ora"): a ZIP container with a "mimetype" entry, the layer
// stack in "stack.xml" and one PNG per layer. Reading accepts what other painting programs
// write; writing follows the format closely. A file that is refused leaves the document as
// it was and names the reason.
class OpenRasterSerializer final
{
public:
    OpenRasterSerializer() = delete;

    // Progress, where asked for, is reported per layer read or coded and once all is done.
    static bool load(CanvasDocument &document, const QString &filePath, QString *error = nullptr,
        OpenRasterLoadNotes *notes = nullptr, const ProgressCallback &progress = {});
    static bool loadFromBytes(CanvasDocument &document, const QByteArray &bytes,
        QString *error = nullptr, OpenRasterLoadNotes *notes = nullptr,
        const ProgressCallback &progress = {});
    static bool save(const CanvasDocument &document, const QString &filePath,
        QString *error = nullptr, const ProgressCallback &progress = {});

    // Largest "stack.xml" read; a real stack of thousands of layers is far smaller.
    static constexpr qint64 kMaxStackXmlBytes = 8 * 1024 * 1024;
    static constexpr int kThumbnailSide = 256;
};
