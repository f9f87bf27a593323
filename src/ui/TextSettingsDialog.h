#pragma once

#include "engines/TextEngine.h"

#include <QColor>
#include <QDialog>

class QFontComboBox;
class QPlainTextEdit;
class QPushButton;
class QSpinBox;

// Modal dialog in which the user types the text for the Text tool and picks font, size,
// colour with alpha and the text box size.
class TextSettingsDialog final : public QDialog
{
    Q_OBJECT

public:
    explicit TextSettingsDialog(QWidget *parent = nullptr);

    // Opens the dialog on `settings`; on OK fills in the text and the settings chosen.
    static bool ask(QWidget *parent, TextSettings *settings, QString *text);

    void setSettings(const TextSettings &settings);
    TextSettings settings() const;
    QString text() const;

    void accept() override;

private:
    void chooseColor();
    void updateColorButton();
    QColor currentColor() const;

    QPlainTextEdit *m_textEdit = nullptr;
    QFontComboBox *m_fontCombo = nullptr;
    QSpinBox *m_sizeSpin = nullptr;
    QSpinBox *m_boxWidthSpin = nullptr;
    QSpinBox *m_boxHeightSpin = nullptr;
    QSpinBox *m_alphaSpin = nullptr;
    QPushButton *m_colorButton = nullptr;
    QColor m_color = Qt::black;
};
