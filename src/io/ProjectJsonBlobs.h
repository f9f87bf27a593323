#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>

// Layer images make up nearly all of a project file's bytes, and the JSON parser would copy
// each one three times over (parsed value, UTF-16 text, Latin-1 bytes) before Base64 decoding
// even starts. So before parsing, every long plain "image" value is cut out of the JSON and
// replaced by a short placeholder; the layer reader then takes the Base64 bytes straight from
// the file. The parser sees the same structure, so it accepts and refuses exactly the same
// files and gives the same values.
namespace ProjectJsonBlobs {

struct Cut
{
    QByteArray json; // the file with placeholders, empty when nothing was cut
    QList<QByteArrayView> blobs; // views into the original bytes, by placeholder number
};

// Cuts "image":"..." values that are at least minimumLength printable ASCII characters with no
// escapes. Nothing is cut from a file that holds a \u escape anywhere, which keeps the
// placeholders (made with one) apart from any text a file can spell.
Cut cut(const QByteArray &bytes, qsizetype minimumLength = 1024);

// The blob a parsed text stands for, or null when it is no placeholder of this cut.
QByteArrayView blobFor(const Cut &cut, const QString &text);

} // namespace ProjectJsonBlobs
