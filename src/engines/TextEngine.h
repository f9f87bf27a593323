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
    QFont font;
    QColor color = Qt::black;
    double boxWidth = 480.0;
    double boxHeight = 220.0;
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
