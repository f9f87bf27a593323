#pragma once

#include <QColor>
#include <QFont>
#include <QRect>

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
