#pragma once

#include "io/PngCodec.h"
#include "io/ProgressCallback.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QImage>
#include <QList>
#include <QSize>
#include <QString>

// The PNG coding of project layers, one layer per worker thread: layers are independent,
// so saving and loading a layered canvas use every core instead of one. A progress callback,
// where given, hears the share of images done on the calling thread after each one.
namespace LayerCodec {

// PNG bytes of each image through the toolkit's writer at the given quality; an empty
// array for an image that is null or fails to encode.
QList<QByteArray> encodePng(const QList<QImage> &images, int quality);

// PNG bytes of each image through PngCodec with the given settings; an image it does not
// take goes through the toolkit's writer at fallbackQuality instead. An image that ran out of
// memory comes back empty and sets outOfMemory.
QList<QByteArray> encodeFastPng(const QList<QImage> &images,
    const PngCodec::EncodeSettings &settings, int fallbackQuality, bool *outOfMemory = nullptr,
    const ProgressCallback &progress = {});

// Project layers as the Base64 text a project file carries: PngCodec with its project
// settings where it is built in, otherwise the toolkit's writer at fallbackQuality. A layer
// that ran out of memory comes back empty and sets outOfMemory.
QList<QByteArray> encodeBase64Png(const QList<QImage> &images, int fallbackQuality,
    bool *outOfMemory = nullptr, const ProgressCallback &progress = {});

// Each PNG decoded under the allocation limit and converted to the layer pixel format; a
// null image for one that fails. PngCodec reads what it can, the toolkit the rest.
QList<QImage> decodePng(
    const QList<QByteArray> &pngs, int allocationLimitMb, const ProgressCallback &progress = {});

struct DecodedLayer
{
    QImage image; // null when refused or undecodable
    QSize declaredSize; // the size the PNG header claims, when it differs from the canvas
    bool outOfMemory = false; // decodable, but no memory for its pixels in the layer format
};

// As decodePng, and says which images could not be held for want of memory.
QList<DecodedLayer> decodePngLayers(
    const QList<QByteArray> &pngs, int allocationLimitMb, const ProgressCallback &progress = {});

// A layer's Base64 text: the bytes of the file itself when they are at hand, else the parsed
// text, taken as Latin-1.
struct Base64Source
{
    QByteArrayView bytes;
    QString text;
};

// Layer images from their Base64 text. A PNG whose header claims another size than the
// canvas is not inflated at all: only its declared size is reported.
QList<DecodedLayer> decodeBase64Layers(const QList<Base64Source> &sources, QSize canvas,
    int allocationLimitMb, const ProgressCallback &progress = {});

} // namespace LayerCodec
