#include "canvas/CanvasGeometry.h"

#include <cstring>

void restoreAlphaInRect(QImage &image, const QImage &reference, const QRect &rect)
{
    const QRect area = rect & QRect(0, 0, image.width(), image.height());
    if (!area.isValid() || image.size() != reference.size())
        return;
    if (image.format() != QImage::Format_ARGB32_Premultiplied)
        image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    // Only the rectangle is converted: premultiplied to straight and back is lossless, so the
    // pixels outside it would come back unchanged anyway, and a big layer costs no more than
    // the dab it was touched by.
    QImage straight = image.copy(area).convertToFormat(QImage::Format_ARGB32);
    const QImage source = reference.copy(area).convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < straight.height(); ++y) {
        auto *row = reinterpret_cast<QRgb *>(straight.scanLine(y));
        const auto *alphaRow = reinterpret_cast<const QRgb *>(source.constScanLine(y));
        for (int x = 0; x < straight.width(); ++x)
            row[x] = qRgba(qRed(row[x]), qGreen(row[x]), qBlue(row[x]), qAlpha(alphaRow[x]));
    }
    const QImage back = straight.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const qsizetype rowBytes = qsizetype(area.width()) * 4;
    for (int y = 0; y < back.height(); ++y)
        std::memcpy(image.scanLine(area.top() + y) + qsizetype(area.left()) * 4,
            back.constScanLine(y), size_t(rowBytes));
}
