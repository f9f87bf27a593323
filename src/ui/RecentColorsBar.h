#pragma once

#include <QColor>
#include <QList>
#include <QWidget>

class QPushButton;

// The last foreground colours painted with, newest first, as swatches a click brings back.
class RecentColorsBar final : public QWidget
{
    Q_OBJECT

public:
    static constexpr int kCapacity = 8;

    explicit RecentColorsBar(QWidget *parent = nullptr);

    // Moves a colour already there to the front instead of keeping it twice.
    void addColor(const QColor &color);

signals:
    void colorChosen(const QColor &color);

private:
    void showColors();

    QList<QColor> m_colors;
    QList<QPushButton *> m_swatches;
};
