#pragma once

#include "io/ProgressCallback.h"

#include <QColor>
#include <QString>

class CanvasDocument;

// Everything one image export needs; the export dialog fills it.
struct ExportOptions
{
    QString path;
    QString format = QStringLiteral("PNG");
    bool preserveTransparency = true;
    bool mergeLayers = true;
    bool includeBackground = true;
    bool resize = false;
    int width = -1;
    int height = -1;
    bool includeMetadata = false;
    int quality = 92;
    QColor matteColor = Qt::white;
};

// Writes the document as one flat image file (PNG, JPG or any other format a writer knows).
class ExportManager final
{
public:
    ExportManager() = delete;

    // Progress, where asked for, is reported once the image is composed and once written.
    static bool exportDocument(const CanvasDocument &document, const ExportOptions &options,
        QString *error = nullptr, const ProgressCallback &progress = {});
};
