/*
 * Drives TextSettingsDialog through its real child widgets and compares what they show with what
 * settings(), text() and result() return. A test builds its own dialog on the stack, so no dialog
 * state passes from one test to the next. The text, colour and spin controls are looked up by
 * object name through the helpers below, so those names are part of the contract. Message boxes
 * and colour dialogs are modal, so their ModalHandler has to exist before the click that opens
 * them.
 */
#include "WidgetTestSupport.h"
#include "ui/TextSettingsDialog.h"

#include <QColorDialog>
#include <QDialogButtonBox>
#include <QFontComboBox>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QSpinBox>
#include <QStandardPaths>

// QTest::addColumn() and QFETCH carry the value in a QVariant, which needs this declaration. It
// has to stay at global scope and ahead of the first use.
Q_DECLARE_METATYPE(TextSettings)

namespace {

// Looked up by standard button and not by caption, so a style or translation that words it
// differently does not matter.
QPushButton *okButton(const TextSettingsDialog &dialog)
{
    return dialog.findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok);
}

QPlainTextEdit *textEdit(const TextSettingsDialog &dialog)
{
    return child<QPlainTextEdit>(dialog, "TextSettingsText");
}

QSpinBox *spin(const TextSettingsDialog &dialog, const char *name)
{
    return child<QSpinBox>(dialog, name);
}

QPushButton *colorButton(const TextSettingsDialog &dialog)
{
    return child<QPushButton>(dialog, "TextSettingsColor");
}

} // namespace

class TestTextSettingsDialog final : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void freshDialogShowsDefaults();
    void blankTextIsRefused();
    void settingsRoundTrip_data();
    void settingsRoundTrip();
    void colorButtonShowsColour_data();
    void colorButtonShowsColour();
    void alphaChangeUpdatesAtOnce();
    void cancelledColourDialogKeepsColour();
};

void TestTextSettingsDialog::initTestCase()
{
    // Redirects the standard paths to test locations, so a run leaves the user's own files alone.
    // Qt Test calls initTestCase() once, before the first test function.
    QStandardPaths::setTestModeEnabled(true);
}

// No setSettings() call comes first, so these are the values the dialog gives itself.
void TestTextSettingsDialog::freshDialogShowsDefaults()
{
    TextSettingsDialog dialog;
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Text Settings"));
    QVERIFY(dialog.isModal());
    QCOMPARE(textEdit(dialog)->placeholderText(), QStringLiteral("Text"));
    QCOMPARE(spin(dialog, "TextSettingsSize")->value(), 32);
    QCOMPARE(spin(dialog, "TextSettingsSize")->minimum(), 4);
    QCOMPARE(spin(dialog, "TextSettingsSize")->maximum(), 256);
    QCOMPARE(spin(dialog, "TextSettingsBoxWidth")->value(), 480);
    QCOMPARE(spin(dialog, "TextSettingsBoxHeight")->value(), 220);
    QCOMPARE(spin(dialog, "TextSettingsBoxHeight")->maximum(), 8192);
    QCOMPARE(spin(dialog, "TextSettingsAlpha")->value(), 255);
    // The caption puts alpha first, as #AARRGGBB: opaque black is ff, then 00 three times.
    QCOMPARE(colorButton(dialog)->text(), QStringLiteral("#ff000000"));
    const TextSettings settings = dialog.settings();
    QCOMPARE(settings.font.pointSize(), 32);
    // QColor equality includes alpha, so this also demands 255 there.
    QCOMPARE(settings.color, QColor(Qt::black));
    QCOMPARE(settings.boxWidth, 480.0);
}

void TestTextSettingsDialog::blankTextIsRefused()
{
    TextSettingsDialog dialog;
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    // Three spaces make the text non-empty but still blank, so a plain isEmpty() test would let
    // them through.
    QTest::keyClicks(textEdit(dialog), QStringLiteral("   "));
    QString warning;
    // Installed before the click, because the box is answered while the click is still being
    // handled.
    ModalHandler answer("QMessageBox", [&warning](QWidget *modal) {
        auto *box = qobject_cast<QMessageBox *>(modal);
        warning = box->text();
        box->button(QMessageBox::Ok)->click();
    });
    QTest::mouseClick(okButton(dialog), Qt::LeftButton);
    QVERIFY(answer.handled());
    QCOMPARE(answer.title(), QStringLiteral("Text Settings"));
    QCOMPARE(warning, QStringLiteral("Enter text before inserting."));
    QVERIFY(dialog.isVisible());
    // Rejected is also the result of a dialog that has not finished, so the visibility check above
    // is what shows that it stayed open.
    QCOMPARE(dialog.result(), int(QDialog::Rejected));

    textEdit(dialog)->clear();
    QTest::keyClicks(textEdit(dialog), QStringLiteral("  word  "));
    QTest::mouseClick(okButton(dialog), Qt::LeftButton);
    QVERIFY(!dialog.isVisible());
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    // Blanks count only for the refusal; accepted text keeps its outer spaces.
    QCOMPARE(dialog.text(), QStringLiteral("  word  "));
}

void TestTextSettingsDialog::settingsRoundTrip_data()
{
    QTest::addColumn<TextSettings>("given");
    QTest::addColumn<int>("size");
    QTest::addColumn<QColor>("color");
    QTest::addColumn<int>("boxWidth");
    QTest::addColumn<int>("boxHeight");

    // The box sides are doubles but are shown in integer spin boxes, so 300.7 comes back as 300.
    TextSettings custom;
    custom.font.setPointSize(18);
    custom.color = QColor(10, 20, 30, 40);
    custom.boxWidth = 300.7;
    custom.boxHeight = 90;
    QTest::newRow("custom") << custom << 18 << QColor(10, 20, 30, 40) << 300 << 90;

    TextSettings invalidColour;
    invalidColour.font.setPointSize(12);
    invalidColour.color = QColor();
    QTest::newRow("invalid colour is black")
        << invalidColour << 12 << QColor(Qt::black) << 480 << 220;

    // A box that is too small falls back to the default 480 by 220 and is not raised to the
    // nearest allowed size.
    TextSettings tinyBox;
    tinyBox.font.setPointSize(12);
    tinyBox.boxWidth = 20;
    tinyBox.boxHeight = 31;
    QTest::newRow("too small a box is ignored") << tinyBox << 12 << QColor(Qt::black) << 480 << 220;
}

void TestTextSettingsDialog::settingsRoundTrip()
{
    QFETCH(TextSettings, given);
    QFETCH(int, size);
    QFETCH(QColor, color);
    QFETCH(int, boxWidth);
    QFETCH(int, boxHeight);
    TextSettingsDialog dialog;
    dialog.setSettings(given);
    QCOMPARE(spin(dialog, "TextSettingsSize")->value(), size);
    QCOMPARE(spin(dialog, "TextSettingsAlpha")->value(), color.alpha());
    const TextSettings shown = dialog.settings();
    QCOMPARE(shown.font.pointSize(), size);
    // Compared with the font box and not with a fixed name, since the installed families differ
    // between machines.
    QCOMPARE(shown.font.family(),
        child<QFontComboBox>(dialog, "TextSettingsFont")->currentFont().family());
    QCOMPARE(shown.color, color);
    QCOMPARE(shown.boxWidth, double(boxWidth));
    QCOMPARE(shown.boxHeight, double(boxHeight));
}

// The caption colour depends on alpha as well as on RGB: opaque white gets the dark text, while
// the same white at alpha 150 (hex 96) gets the light one.
void TestTextSettingsDialog::colorButtonShowsColour_data()
{
    QTest::addColumn<QColor>("color");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("textColor");
    QTest::newRow("opaque white") << QColor(255, 255, 255, 255) << QStringLiteral("#ffffffff")
                                  << QStringLiteral("#11151c");
    QTest::newRow("see-through white")
        << QColor(255, 255, 255, 150) << QStringLiteral("#96ffffff") << QStringLiteral("#f6f8fb");
    QTest::newRow("dark blue") << QColor(10, 20, 120) << QStringLiteral("#ff0a1478")
                               << QStringLiteral("#f6f8fb");
}

void TestTextSettingsDialog::colorButtonShowsColour()
{
    QFETCH(QColor, color);
    QFETCH(QString, text);
    QFETCH(QString, textColor);
    TextSettingsDialog dialog;
    TextSettings settings;
    settings.color = color;
    dialog.setSettings(settings);
    QCOMPARE(colorButton(dialog)->text(), text);
    // The whole sheet is compared, so the background must use the same alpha-first string as the
    // caption.
    QCOMPARE(colorButton(dialog)->styleSheet(),
        QStringLiteral("background:%1;color:%2;").arg(text, textColor));
}

void TestTextSettingsDialog::alphaChangeUpdatesAtOnce()
{
    TextSettingsDialog dialog;
    TextSettings settings;
    settings.color = QColor(255, 255, 255);
    dialog.setSettings(settings);
    // Nothing is confirmed or set again after this; the spin box's change signal alone has to
    // refresh the button and settings(). Going from 255 to 150 also flips the caption from dark to
    // light.
    spin(dialog, "TextSettingsAlpha")->setValue(150);
    QCOMPARE(colorButton(dialog)->text(), QStringLiteral("#96ffffff"));
    QVERIFY(colorButton(dialog)->styleSheet().endsWith(QStringLiteral("color:#f6f8fb;")));
    QCOMPARE(dialog.settings().color, QColor(255, 255, 255, 150));
}

void TestTextSettingsDialog::cancelledColourDialogKeepsColour()
{
    TextSettingsDialog dialog;
    TextSettings settings;
    settings.color = QColor(200, 10, 10, 90);
    dialog.setSettings(settings);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    ModalHandler cancel(
        "QColorDialog", [](QWidget *modal) { static_cast<QDialog *>(modal)->reject(); });
    QTest::mouseClick(colorButton(dialog), Qt::LeftButton);
    QVERIFY(cancel.handled());
    QCOMPARE(cancel.title(), QStringLiteral("Text Color"));
    QCOMPARE(dialog.settings().color, QColor(200, 10, 10, 90));
    // Alpha 90 is hex 5a, 200 is c8 and 10 is 0a, so cancelling lost neither the colour nor its
    // alpha.
    QCOMPARE(colorButton(dialog)->text(), QStringLiteral("#5ac80a0a"));

    ModalHandler choose("QColorDialog", [](QWidget *modal) {
        auto *colours = qobject_cast<QColorDialog *>(modal);
        // The chosen alpha must reach the alpha spin box too, or the two controls would disagree
        // about the colour.
        colours->setCurrentColor(QColor(0, 128, 0, 60));
        colours->accept();
    });
    QTest::mouseClick(colorButton(dialog), Qt::LeftButton);
    QVERIFY(choose.handled());
    QCOMPARE(dialog.settings().color, QColor(0, 128, 0, 60));
    QCOMPARE(spin(dialog, "TextSettingsAlpha")->value(), 60);
}

// The moc file is included below because the Q_OBJECT class is defined in this source and not in a
// header.
QTEST_MAIN(TestTextSettingsDialog)
#include "tst_textsettingsdialog.moc"
