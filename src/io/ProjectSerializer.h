#pragma once

#include "io/ProgressCallback.h"

#include <QByteArray>
#include <QImage>
#include <QString>

class CanvasDocument;

// Reads and writes ".qlr" projects: compact JSON whose layers carry Base64 PNG pixels.
class ProjectSerializer final
{
public:
    ProjectSerializer() = delete;

    // Progress, where asked for, is reported per layer coded and once the file is done.
    static bool save(const CanvasDocument &document, const QString &filePath,
        QString *error = nullptr, const ProgressCallback &progress = {});
    static bool load(CanvasDocument &document, const QString &filePath, QString *error = nullptr,
        const ProgressCallback &progress = {});
    // Reads a project already in memory exactly as load() reads a file's bytes; the path
    // only becomes the loaded document's file path.
    static bool loadFromBytes(CanvasDocument &document, const QByteArray &bytes,
        const QString &filePath, QString *error = nullptr, const ProgressCallback &progress = {});

    static QString imageToBase64Png(const QImage &image);
    static QImage imageFromBase64Png(const QString &base64);

    // Largest canvas a project may declare: each layer must fit the decoder's bounded
    // allocation, so anything larger could never load and only signals a forged header.
    static constexpr int kMaxCanvasSide = 32768;
    static constexpr qint64 kMaxCanvasPixels = qint64(16384) * 16384;
};
