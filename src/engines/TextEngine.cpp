#include "engines/TextEngine.h"

#include <QFontMetricsF>
#include <QPainter>

#include <algorithm>

namespace {

// The box shrinks to the room left in the image but never below the minimum, so text placed
// near the right or bottom edge still gets at least one usable line.
double boxExtent(double wanted, double room, double minimum)
{
    return std::max(std::min(room, std::max(wanted, minimum)), minimum);
}

} // namespace

void TextSettings::repair()
{
    // A font given in pixels reports no point size (-1).
    if (font.pointSizeF() < 1.0)
        font.setPointSize(kDefaultPointSize);
    // The negated comparisons also catch a NaN box, which a plain "below the minimum" would keep.
    if (!(boxWidth >= kMinimumBox) || !(boxHeight >= kMinimumBox)) {
        boxWidth = kDefaultBoxWidth;
        boxHeight = kDefaultBoxHeight;
    }
}

TextBoxResult TextEngine::drawTextBox(
    QImage &image, const QPointF &topLeft, const QString &text, const TextSettings &settings)
{
    const QRectF imageRect(0, 0, image.width(), image.height());
    if (image.isNull() || text.trimmed().isEmpty() || !imageRect.contains(topLeft))
        return {};

    const QFontMetricsF metrics(settings.font);
    const double minimumHeight = std::max(1.5 * metrics.height(), TextSettings::kMinimumBox);
    const double minimumWidth
        = std::max(8.0 * metrics.averageCharWidth(), TextSettings::kMinimumBox);
    const double height
        = boxExtent(settings.boxHeight, image.height() - topLeft.y(), minimumHeight);
    const double width = boxExtent(settings.boxWidth, image.width() - topLeft.x(), minimumWidth);
    const QRectF box(topLeft, QSizeF(width, height));

    const QRect visible = box.toAlignedRect() & image.rect();
    // A corner on the image's right or bottom edge leaves a box with no pixel inside the
    // image; drawing it would change nothing, so it must not count as inserted text.
    if (!visible.isValid())
        return {};

    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setRenderHint(QPainter::TextAntialiasing, true);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    painter.setFont(settings.font);
    painter.setPen(settings.color);
    painter.drawText(box, Qt::TextWordWrap | Qt::AlignTop | Qt::AlignLeft, text);
    painter.end();
    return { visible, true };
}
