#pragma once

#include <QByteArray>
#include <QImage>
#include <QList>

// The PNG coding of project layers, one layer per worker thread: layers are independent,
// so saving and loading a layered canvas use every core instead of one.
namespace LayerCodec {

// PNG bytes of each image at the given writer quality; an empty array for an image that
// is null or fails to encode.
QList<QByteArray> encodePng(const QList<QImage> &images, int quality);

// The same as Base64 text, the form a project file carries.
QList<QByteArray> encodeBase64Png(const QList<QImage> &images, int quality);

// A decoded layer: a null image when the PNG could not be decoded or, with outOfMemory set,
// when there was no memory for its pixels in the layer format.
struct DecodedLayer
{
    QImage image;
    bool outOfMemory = false;
};

// Each PNG decoded under the allocation limit and converted to the layer pixel format.
QList<DecodedLayer> decodePng(const QList<QByteArray> &pngs, int allocationLimitMb);

} // namespace LayerCodec
