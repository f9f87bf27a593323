#pragma once

#include <QColor>
#include <QFont>
#include <QImage>
#include <QPointF>
#include <QRect>
#include <QString>

// The text tool's settings; the defaults are what a new canvas starts with.
struct TextSettings
{
    static constexpr int kDefaultPointSize = 32;
    static constexpr int kMinimumPointSize = 4;
    static constexpr int kMaximumPointSize = 256;
    static constexpr double kDefaultBoxWidth = 480.0;
    static constexpr double kDefaultBoxHeight = 220.0;
    static constexpr double kMinimumBox = 32.0;
    static constexpr double kMaximumBox = 8192.0;

    QFont font;
    QColor color = Qt::black;
    double boxWidth = kDefaultBoxWidth;
    double boxHeight = kDefaultBoxHeight;

    // Gives a font without a point size the default size, and a box too small in either
    // direction (or NaN) the whole default box.
    void repair();
};

struct TextBoxResult
{
    QRect rect;
    bool drawn = false;
};

// Draws word-wrapped text into a box on a layer image.
class TextEngine final
{
public:
    static TextBoxResult drawTextBox(
        QImage &image, const QPointF &topLeft, const QString &text, const TextSettings &settings);
};
