#include "io/ProjectJsonBlobs.h"

#include <cstring>

namespace {

constexpr char kKey[] = "\"image\":\"";
constexpr qsizetype kKeyLength = sizeof kKey - 1;
constexpr char kMarker = '\x01';

bool plainText(const char *from, const char *to)
{
    for (const char *c = from; c < to; ++c) {
        if (*c < 0x20 || *c > 0x7e || *c == '\\')
            return false;
    }
    return true;
}

// Where the string that opens at `quote` ends (its closing quote), or null when it does not.
const char *stringEnd(const char *quote, const char *end)
{
    for (const char *c = quote + 1; c < end; ++c) {
        if (*c == '"')
            return c;
        if (*c == '\\' && ++c == end) // the escaped character is skipped
            break;
    }
    return nullptr;
}

QByteArray placeholder(qsizetype number)
{
    return QByteArrayLiteral("\"\\u0001") + QByteArray::number(number) + '"';
}

} // namespace

namespace ProjectJsonBlobs {

Cut cut(const QByteArray &bytes, qsizetype minimumLength)
{
    Cut result;
    if (bytes.contains("\\u"))
        return result;
    const char *const begin = bytes.constData();
    const char *const end = begin + bytes.size();
    const char *copied = begin;
    // Walks string tokens only: a quote outside a string opens one, so a key is recognised
    // exactly where the parser sees it and never inside some other text.
    for (const char *c = static_cast<const char *>(std::memchr(begin, '"', size_t(end - begin))); c;
         c = static_cast<const char *>(std::memchr(c, '"', size_t(end - c)))) {
        const char *close = stringEnd(c, end);
        if (!close)
            break;
        const bool isKey = close - c == 6 && std::memcmp(c, kKey, 7) == 0 && end - close > 2
            && close[1] == ':' && close[2] == '"';
        if (!isKey) {
            c = close + 1;
            continue;
        }
        const char *valueStart = c + kKeyLength;
        const char *valueEnd = stringEnd(close + 2, end);
        if (!valueEnd)
            break;
        if (valueEnd - valueStart >= minimumLength && plainText(valueStart, valueEnd)) {
            result.json.append(copied, valueStart - 1 - copied);
            result.json.append(placeholder(result.blobs.size()));
            result.blobs.append(QByteArrayView(valueStart, valueEnd - valueStart));
            copied = valueEnd + 1;
        }
        c = valueEnd + 1;
    }
    if (result.blobs.isEmpty())
        return Cut();
    result.json.append(copied, end - copied);
    return result;
}

QByteArrayView blobFor(const Cut &cut, const QString &text)
{
    if (cut.blobs.isEmpty() || text.size() < 2 || text.at(0) != QLatin1Char(kMarker))
        return QByteArrayView();
    bool ok = false;
    const qsizetype number = QStringView(text).mid(1).toLongLong(&ok);
    if (!ok || number < 0 || number >= cut.blobs.size()
        || text != QString(QLatin1Char(kMarker)) + QString::number(number))
        return QByteArrayView();
    return cut.blobs.at(number);
}

} // namespace ProjectJsonBlobs
