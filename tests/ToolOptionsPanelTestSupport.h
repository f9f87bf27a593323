/*
 * Lookups start at the panel's stacked widget: page() picks a page by index, and field() and
 * checkBox() search inside it, giving null when nothing matches. A test then passes the control it
 * found to drive() with an Input, which can come from a test data table. The remaining helpers
 * build fixed brush settings and fonts. No state is kept between calls.
 */
#pragma once

// Finds the tool options panel's controls the way a user reads them (by page and row label)
// and drives them with real input.

#include "ui/ToolOptionsPanel.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QLabel>
#include <QSpinBox>
#include <QStackedWidget>
#include <QStyleOptionButton>
#include <QtTest>

Q_DECLARE_METATYPE(BrushSettings)
Q_DECLARE_METATYPE(EraserSettings)
Q_DECLARE_METATYPE(FillSettings)
Q_DECLARE_METATYPE(TextSettings)

enum Page {
    // Positions in the panel's stacked widget, so they must follow its page order; 3 and 4 have no
    // name here.
    BrushPage = 0,
    EraserPage = 1,
    FillPage = 2,
    SelectionPage = 5,
    TransformPage = 6,
    ShapePage = 7,
    TextPage = 8
};

inline QWidget *page(const ToolOptionsPanel &panel, int index)
{
    auto *stack = panel.findChild<QStackedWidget *>();
    return stack ? stack->widget(index) : nullptr;
}

// The control in the row labelled `label` of a page's form.
template<typename T> T *field(const ToolOptionsPanel &panel, int pageIndex, const QString &label)
{
    QWidget *widget = page(panel, pageIndex);
    auto *form = widget ? qobject_cast<QFormLayout *>(widget->layout()) : nullptr;
    if (!form)
        return nullptr;
    for (int row = 0; row < form->rowCount(); ++row) {
        QLayoutItem *labelItem = form->itemAt(row, QFormLayout::LabelRole);
        auto *text = labelItem ? qobject_cast<QLabel *>(labelItem->widget()) : nullptr;
        QLayoutItem *fieldItem = form->itemAt(row, QFormLayout::FieldRole);
        // The first row with this label decides: if its field is not a T the result is null, and
        // later rows are not tried.
        if (text && text->text() == label && fieldItem)
            return qobject_cast<T *>(fieldItem->widget());
    }
    return nullptr;
}

inline QCheckBox *checkBox(const ToolOptionsPanel &panel, int pageIndex, const QString &text)
{
    QWidget *widget = page(panel, pageIndex);
    // Searches at any depth, so a box nested in a sub-widget is found too, unlike in field().
    for (QCheckBox *box : widget ? widget->findChildren<QCheckBox *>() : QList<QCheckBox *>()) {
        if (box->text() == text)
            return box;
    }
    return nullptr;
}

// Clicks the tick box itself: the middle of a stretched check box can be empty space.
inline void clickCheckBox(QCheckBox *box)
{
    QStyleOptionButton option;
    // subElementRect() works from the option's rectangle, which initFrom() copies from the box.
    option.initFrom(box);
    const QRect indicator
        = box->style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, box);
    QTest::mouseClick(box, Qt::LeftButton, {}, indicator.center());
}

inline BrushSettings customBrush()
{
    // The four fractions all differ, so two fields mixed up with each other show in a comparison.
    BrushSettings settings;
    settings.color = QColor(10, 20, 30, 128);
    settings.radius = 18;
    settings.opacity = 0.82;
    settings.flow = 0.73;
    settings.hardness = 0.42;
    settings.spacing = 0.35;
    settings.pressureControlsRadius = false;
    settings.pressureControlsOpacity = true;
    return settings;
}

// A font sized in pixels reports -1 as its point size.
inline QFont fontWithPixelSize()
{
    QFont font;
    font.setPixelSize(12);
    return font;
}

inline QFont fontWithPointSize(int size)
{
    QFont font;
    font.setPointSize(size);
    return font;
}

enum class Input { SetValue41, KeyUp, KeyDown, Click };

inline void drive(QWidget *control, Input input)
{
    switch (input) {
    case Input::SetValue41:
        // The control must be a spin box here and a check box for Click; the key inputs take any
        // widget.
        qobject_cast<QSpinBox *>(control)->setValue(41);
        break;
    case Input::KeyUp:
        QTest::keyClick(control, Qt::Key_Up);
        break;
    case Input::KeyDown:
        QTest::keyClick(control, Qt::Key_Down);
        break;
    case Input::Click:
        clickCheckBox(qobject_cast<QCheckBox *>(control));
        break;
    }
}

Q_DECLARE_METATYPE(Input)
