/*
 * Carries the outcome of a check to the log and the exit code, and compares painted images. A
 * check leaves its reason through `fail`, and the test's entry point passes that text on to
 * `reportFailure`, whose result it returns. The two comparisons differ in strictness:
 * `sameLayerPixels` also wants equal layer ids, while `differingPixels` looks at pixels alone.
 */
#include "selfcheck/SelfCheckReport.h"

#include "runtime/IconLoader.h"

#include <QDebug>

namespace selfcheck {

bool fail(QString *failure, const QString &message)
{
    // A null pointer is accepted and just drops the reason.
    if (failure)
        *failure = message;
    return false;
}

int reportFailure(const QString &title, const QString &message, int code, bool logToFile)
{
    const QString text = title + QLatin1Char(' ') + message;
    qWarning().noquote() << text;
    if (logToFile)
        IconLoader::appendDiagnostics(text);
    return code;
}

void reportSuccess(const QString &title, const QString &checked)
{
    qInfo().noquote() << title;
    qInfo().noquote() << QStringLiteral("Checked:") << checked;
}

bool sameLayerPixels(const DocumentState &a, const DocumentState &b)
{
    if (a.layers.size() != b.layers.size())
        return false;
    for (int i = 0; i < a.layers.size(); ++i) {
        if (a.layers.at(i).id != b.layers.at(i).id || a.layers.at(i).image != b.layers.at(i).image)
            return false;
    }
    return true;
}

qint64 alphaSum(const QImage &image)
{
    // Gives every pixel one 32-bit value that can be read as QRgb. Images without an alpha channel
    // count 255 per pixel.
    const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
    qint64 sum = 0;
    for (int y = 0; y < argb.height(); ++y) {
        const auto *line = reinterpret_cast<const QRgb *>(argb.constScanLine(y));
        for (int x = 0; x < argb.width(); ++x)
            sum += qAlpha(line[x]);
    }
    return sum;
}

qint64 differingPixels(const QImage &a, const QImage &b)
{
    if (a.size() != b.size())
        return -1;
    // A common format lets images stored differently be compared. Premultiplied, all fully
    // transparent pixels are equal, whatever colour they carried.
    const QImage left = a.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const QImage right = b.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    qint64 count = 0;
    for (int y = 0; y < left.height(); ++y) {
        const auto *l = reinterpret_cast<const QRgb *>(left.constScanLine(y));
        const auto *r = reinterpret_cast<const QRgb *>(right.constScanLine(y));
        for (int x = 0; x < left.width(); ++x)
            count += l[x] != r[x] ? 1 : 0;
    }
    return count;
}

} // namespace selfcheck
