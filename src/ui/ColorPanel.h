#pragma once

#include <QColor>
#include <QList>
#include <QWidget>

#include <functional>

class QPushButton;
class QSpinBox;
class RecentColorsBar;

// Style sheet of a colour swatch button: the colour as background, text light or dark by
// luminance.
QString swatchStyle(const QColor &color);

// The Color Picker dock's page: foreground and background swatches that open a colour
// dialog, one spin box per channel of the foreground, and the recent colours. It keeps no
// colour of its own: the dialogs start from what `currentForeground` and `currentBackground`
// answer, and every choice is reported by signal.
class ColorPanel final : public QWidget
{
    Q_OBJECT

public:
    ColorPanel(std::function<QColor()> currentForeground, std::function<QColor()> currentBackground,
        QWidget *dialogParent, QWidget *parent = nullptr);

    QPushButton *foregroundButton() const { return m_foregroundButton; }
    QPushButton *backgroundButton() const { return m_backgroundButton; }
    QList<QSpinBox *> channelSpins() const { return { m_red, m_green, m_blue, m_alpha }; }
    RecentColorsBar *recentColors() const { return m_recentColors; }

    // Shows a colour set elsewhere, without reporting it back.
    void showForeground(const QColor &color);
    void showBackground(const QColor &color);

    void chooseForeground();
    void chooseBackground();

signals:
    void foregroundChosen(const QColor &color);
    void backgroundChosen(const QColor &color);

private:
    void takeForegroundFromSpins();

    std::function<QColor()> m_currentForeground;
    std::function<QColor()> m_currentBackground;
    QWidget *m_dialogParent = nullptr;
    QPushButton *m_foregroundButton = nullptr;
    QPushButton *m_backgroundButton = nullptr;
    QSpinBox *m_red = nullptr;
    QSpinBox *m_green = nullptr;
    QSpinBox *m_blue = nullptr;
    QSpinBox *m_alpha = nullptr;
    RecentColorsBar *m_recentColors = nullptr;
};
