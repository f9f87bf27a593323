#pragma once

#include <QByteArray>
#include <QByteArrayView>

// Base64 of the standard alphabet with padding, the form project files carry layer images in.
namespace Base64 {

// Decodes as QByteArray::fromBase64 does, with the same result for any text; canonical
// text (whole groups of four, padding only at the end) is decoded in a faster loop.
QByteArray decode(QByteArrayView text);

} // namespace Base64
