#pragma once

// Pixels, documents and files that tests, the self-check and the benchmarks set up and read back.
// Model level only: nothing here reaches a widget.

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QRect>
#include <QString>

#include "document/CanvasDocument.h"

namespace drivers {

// Random colours and alphas, the same for the same seed, premultiplied as layers are.
QImage randomImage(const QSize &size, quint32 seed);

// Overwrites `rect` (clipped to the image) with randomImage pixels of the same seed.
void paintNoise(QImage &image, const QRect &rect, quint32 seed);

// Overwrites `rect` with opaque pixels that differ from one to the next, so no tile of it can
// be stored as one value.
void paintOpaqueNoise(QImage &image, const QRect &rect, quint32 seed);

// A new document with `layers` layers (white background first) and nothing painted.
CanvasDocument documentOf(const QSize &size, int layers);

// Every layer's pixels as stored, bottom first.
QList<QImage> layerImages(const CanvasDocument &document);

// The same, converted to `format`, for comparing what a user sees rather than how it is kept.
QList<QImage> layerImages(const CanvasDocument &document, QImage::Format format);

// False when the file could not be created or took fewer bytes than given.
bool writeFile(const QString &path, const QByteArray &bytes);
// Opens a project file into `document`; says why on the log when it cannot.
bool loadProject(const QString &path, CanvasDocument *document);

// Empty when the file cannot be read.
QByteArray readFile(const QString &path);

} // namespace drivers
