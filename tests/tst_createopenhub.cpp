/*
 * Operates the CreateOpenHub dialog through its child widgets, found by object name or button
 * text, and checks the mode, path and document settings it reports afterwards. Modal dialogs block
 * the click or exec() call that opens them, so a ModalHandler is set up beforehand to answer them.
 * A second group of tests calls the static functions for recent projects and inspects the three
 * lists they keep in QSettings. Those settings live in a temporary folder chosen once in
 * initTestCase() and are cleared by init() before each test or data row, so no test depends on
 * entries left by another.
 */
#include "ui/CreateOpenHub.h"

#include "TestSupport.h"
#include "WidgetTestSupport.h"
#include "document/MemoryProbe.h"
#include "io/PngCodec.h"

#include <QCheckBox>
#include <QColorDialog>
#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QSettings>
#include <QSpinBox>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <algorithm>

namespace {

// A fresh QSettings picks up the names and format set in initTestCase(). A missing key gives an
// empty list, and a list of one entry, which an INI file holds as a plain string, is turned back
// into a list by toStringList().
QStringList stored(const QString &key)
{
    return QSettings().value(key).toStringList();
}

// What opening a saved 16384 x 16384 page of `layers` layers needs when only its background
// holds pixels: that layer and the rows each decoding thread holds.
qint64 openedBackground(int layers)
{
    const QSize page(16384, 16384);
    // There is never more than one thread per layer: a machine with eight threads uses five for 5
    // layers and eight for 32. The expected figure therefore depends on the machine running the
    // test.
    const qint64 threads = std::clamp(QThread::idealThreadCount(), 1, layers);
    // The page itself takes 16384 x 16384 x 4 bytes, exactly 1 GiB, so the decoding buffers always
    // push the total above 1 GiB.
    return qint64(page.width()) * page.height() * 4 + threads * PngCodec::decodeBufferBytes(page);
}

} // namespace

// The members above the private slots are helpers, which Qt Test does not run as tests. Both
// temporary folders live as long as the test object and are deleted with it.
class TestCreateOpenHub final : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_settingsDir;
    QTemporaryDir m_files;
    // The canonical path of m_files. Remembered projects are stored with links resolved, so paths
    // built on an unresolved temporary folder might not compare equal to them.
    QString m_base;

    // Creates missing parent folders, then writes a tiny file and returns its full path, or an
    // empty string if the file can't be opened. The content is a mere filler, as the tests using
    // it depend on the path and on the file being there.
    QString makeFile(const QString &name)
    {
        const QString path = m_base + QLatin1Char('/') + name;
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly))
            return {};
        file.write("{}");
        return path;
    }

    // Waits until the window is really on screen, so that the simulated clicks and keys that
    // follow reach widgets that are laid out and visible.
    void showHub(CreateOpenHub &hub)
    {
        hub.show();
        QVERIFY(QTest::qWaitForWindowExposed(&hub));
    }

private slots:
    // Runs once before the other slots, including the _data ones, so m_base is ready when a table
    // is built from it. The settings format and path have to be set before the first QSettings
    // object is made.
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        // Without native dialogs, file and colour choosers are ordinary Qt widgets, which the
        // modal handlers can find by class name and operate.
        QApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
        QCoreApplication::setOrganizationName(QStringLiteral("Quellora"));
        QCoreApplication::setApplicationName(QStringLiteral("Quellora"));
        QVERIFY(m_settingsDir.isValid());
        QVERIFY(m_files.isValid());
        QSettings::setDefaultFormat(QSettings::IniFormat);
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, m_settingsDir.path());
        m_base = QFileInfo(m_files.path()).canonicalFilePath();
        // init() wipes whatever QSettings points at, so this confirms that it is the temporary
        // folder. If a check in initTestCase() fails, Qt Test runs none of the test functions.
        QVERIFY(QSettings().fileName().startsWith(m_settingsDir.path()));
    }

    void init() { QSettings().clear(); }

    // Pins the state before the user touches anything, including the exact order of tabs and
    // templates, which users of the dialog see.
    void builtWithDefaults()
    {
        CreateOpenHub hub;
        QCOMPARE(hub.windowTitle(), QStringLiteral("Create / Open"));
        QCOMPARE(hub.size(), QSize(680, 520));
        auto *tabs = child<QTabWidget>(hub, "hubTabs");
        QVERIFY(tabs);
        QStringList titles;
        for (int i = 0; i < tabs->count(); ++i)
            titles << tabs->tabText(i);
        QCOMPARE(titles,
            QStringList({ "New Document", "Open Existing", "Import Image", "Recent Projects",
                "Templates" }));

        auto *combo = child<QComboBox>(hub, "templateCombo");
        QStringList names;
        for (int i = 0; i < combo->count(); ++i)
            names << combo->itemText(i);
        QCOMPARE(names,
            QStringList(
                { "Default", "Illustration", "Webtoon", "Texture", "Pixel Art", "Custom" }));
        // The untouched default shows the word "White". Once a template has been applied, the
        // button shows the colour as #AARRGGBB, even for the same white.
        QCOMPARE(child<QPushButton>(hub, "backgroundButton")->text(), QStringLiteral("White"));
        for (const char *text : { "Create", "Open", "Import", "Cancel" })
            QVERIFY2(buttonWithText(hub, QLatin1String(text)), text);

        const NewDocumentSettings settings = hub.newDocumentSettings();
        QCOMPARE(settings.size, QSize(1920, 1080));
        QCOMPARE(settings.dpi, 300);
        QCOMPARE(settings.backgroundColor, QColor(Qt::white));
        QCOMPARE(settings.transparentBackground, false);
        QCOMPARE(settings.colorSpace, QStringLiteral("sRGB"));
        QCOMPARE(settings.bitDepth, 8);
        QCOMPARE(settings.defaultLayers, 2);
        QCOMPARE(settings.templateName, QStringLiteral("Default"));
        // None is also what a cancelled or refused dialog reports, so it must be the starting
        // value.
        QCOMPARE(hub.mode(), HubMode::None);
        QCOMPARE(hub.importMode(), ImportMode::ImportAsLayer);

        // The list has five entries against six in the combo, because "Custom" is not a preset.
        // Its text adds the size, while the bare template name is kept under Qt::UserRole.
        auto *templates = child<QListWidget>(hub, "templatesList");
        QCOMPARE(templates->count(), 5);
        QCOMPARE(templates->item(2)->text(), QStringLiteral("Webtoon - 1600 x 6000"));
        QCOMPARE(templates->item(4)->data(Qt::UserRole).toString(), QStringLiteral("Pixel Art"));
    }

    // These rows repeat the preset values by hand, so a changed preset has to be changed here as
    // well.
    void templateFillsControls_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<int>("dpi");
        QTest::addColumn<int>("layers");
        QTest::addColumn<QColor>("background");
        QTest::addColumn<bool>("transparent");
        QTest::newRow("Illustration")
            << "Illustration" << QSize(3000, 3000) << 300 << 3 << QColor(Qt::white) << false;
        QTest::newRow("Webtoon") << "Webtoon" << QSize(1600, 6000) << 300 << 4 << QColor(Qt::white)
                                 << false;
        QTest::newRow("Texture") << "Texture" << QSize(2048, 2048) << 72 << 2
                                 << QColor(128, 128, 128) << false;
        QTest::newRow("Pixel Art")
            << "Pixel Art" << QSize(512, 512) << 72 << 1 << QColor(Qt::transparent) << true;
    }

    // Checks the values twice, in the visible controls and in the settings the caller receives, so
    // the two can't drift apart.
    void templateFillsControls()
    {
        QFETCH(QString, name);
        QFETCH(QSize, size);
        QFETCH(int, dpi);
        QFETCH(int, layers);
        QFETCH(QColor, background);
        QFETCH(bool, transparent);

        CreateOpenHub hub;
        showHub(hub);
        auto *combo = child<QComboBox>(hub, "templateCombo");
        QVERIFY(chooseComboText(combo, name));
        QCOMPARE(combo->currentText(), name);
        QCOMPARE(child<QSpinBox>(hub, "widthSpin")->value(), size.width());
        QCOMPARE(child<QSpinBox>(hub, "heightSpin")->value(), size.height());
        QCOMPARE(child<QSpinBox>(hub, "dpiSpin")->value(), dpi);
        QCOMPARE(child<QSpinBox>(hub, "layersSpin")->value(), layers);
        QCOMPARE(child<QCheckBox>(hub, "transparentCheck")->isChecked(), transparent);
        // The text is alpha first: grey 128 reads "#ff808080" and transparent reads "#00000000".
        QCOMPARE(
            child<QPushButton>(hub, "backgroundButton")->text(), background.name(QColor::HexArgb));

        const NewDocumentSettings settings = hub.newDocumentSettings();
        QCOMPARE(settings.size, size);
        QCOMPARE(settings.backgroundColor, background);
        QCOMPARE(settings.templateName, name);
        // Templates leave colour space and depth alone.
        QCOMPARE(settings.colorSpace, QStringLiteral("sRGB"));
        QCOMPARE(settings.bitDepth, 8);
    }

    // Width, height and layer count define a template, so changing one of them turns the choice
    // into "Custom". The resolution does not, and the template name stays.
    void editingSwitchesToCustom_data()
    {
        QTest::addColumn<QString>("spinName");
        QTest::addColumn<bool>("becomesCustom");
        QTest::newRow("width") << "widthSpin" << true;
        QTest::newRow("height") << "heightSpin" << true;
        QTest::newRow("layers") << "layersSpin" << true;
        QTest::newRow("dpi") << "dpiSpin" << false;
    }

    void editingSwitchesToCustom()
    {
        QFETCH(QString, spinName);
        QFETCH(bool, becomesCustom);

        CreateOpenHub hub;
        showHub(hub);
        auto *combo = child<QComboBox>(hub, "templateCombo");
        // Webtoon is the starting point for the numbers below: 1600 x 6000, 300 dpi, 4 layers.
        QVERIFY(chooseComboText(combo, QStringLiteral("Webtoon")));
        auto *spin = hub.findChild<QSpinBox *>(spinName);
        QVERIFY(spin);
        const int before = spin->value();
        spin->setFocus();
        // One press of the Down key lowers the value by one, as a user would do it. For the width
        // row, 1600 becomes 1599 and the name changes to "Custom".
        QTest::keyClick(spin, Qt::Key_Down);
        QCOMPARE(spin->value(), before - 1);

        QCOMPARE(combo->currentText(),
            becomesCustom ? QStringLiteral("Custom") : QStringLiteral("Webtoon"));
        // The other values stay what the template set.
        const NewDocumentSettings settings = hub.newDocumentSettings();
        QCOMPARE(settings.size.width(), spinName == "widthSpin" ? 1599 : 1600);
        QCOMPARE(settings.size.height(), spinName == "heightSpin" ? 5999 : 6000);
        QCOMPARE(settings.dpi, spinName == "dpiSpin" ? 299 : 300);
        QCOMPARE(settings.defaultLayers, spinName == "layersSpin" ? 3 : 4);
        QCOMPARE(settings.templateName, combo->currentText());
    }

    // Choosing "Custom" by hand only changes the name. The size, resolution and colour left by
    // Texture stay in place instead of falling back to the defaults.
    void customTemplateKeepsValues()
    {
        CreateOpenHub hub;
        showHub(hub);
        auto *combo = child<QComboBox>(hub, "templateCombo");
        QVERIFY(chooseComboText(combo, QStringLiteral("Texture")));
        QVERIFY(chooseComboText(combo, QStringLiteral("Custom")));
        const NewDocumentSettings settings = hub.newDocumentSettings();
        QCOMPARE(settings.size, QSize(2048, 2048));
        QCOMPARE(settings.dpi, 72);
        QCOMPARE(settings.backgroundColor, QColor(128, 128, 128));
        QCOMPARE(settings.templateName, QStringLiteral("Custom"));
        QCOMPARE(child<QPushButton>(hub, "backgroundButton")->text(), QStringLiteral("#ff808080"));
    }

    // The combo shows a text such as "32 bit float", but the settings carry the bare number 32.
    // Each row also pairs the depth with a different colour space, so both choices are checked
    // together.
    void depthAndColorSpace_data()
    {
        QTest::addColumn<QString>("depthText");
        QTest::addColumn<int>("depth");
        QTest::addColumn<QString>("space");
        QTest::newRow("8") << "8 bit" << 8 << "Linear RGB";
        QTest::newRow("16") << "16 bit" << 16 << "Display P3";
        QTest::newRow("32 float") << "32 bit float" << 32 << "sRGB";
    }

    void depthAndColorSpace()
    {
        QFETCH(QString, depthText);
        QFETCH(int, depth);
        QFETCH(QString, space);
        CreateOpenHub hub;
        showHub(hub);
        QVERIFY(chooseComboText(child<QComboBox>(hub, "bitDepthCombo"), depthText));
        QVERIFY(chooseComboText(child<QComboBox>(hub, "colorSpaceCombo"), space));
        QCOMPARE(hub.newDocumentSettings().bitDepth, depth);
        QCOMPARE(hub.newDocumentSettings().colorSpace, space);
    }

    // A template selected on this tab is applied when Create is clicked, without the user visiting
    // the first tab. The default 1920 x 1080 must give way to 512 x 512.
    void createFromTemplatesTab()
    {
        CreateOpenHub hub;
        showHub(hub);
        clickTab(child<QTabWidget>(hub, "hubTabs"), QStringLiteral("Templates"));
        auto *list = child<QListWidget>(hub, "templatesList");
        // The list text goes on with the size after the name, so the item is looked up by how its
        // text starts.
        clickItem(list, itemStartingWith(list, QStringLiteral("Pixel Art")));
        QTest::mouseClick(buttonWithText(hub, QStringLiteral("Create")), Qt::LeftButton);

        QCOMPARE(hub.result(), int(QDialog::Accepted));
        QCOMPARE(hub.mode(), HubMode::Create);
        const NewDocumentSettings settings = hub.newDocumentSettings();
        QCOMPARE(settings.size, QSize(512, 512));
        QCOMPARE(settings.dpi, 72);
        QCOMPARE(settings.defaultLayers, 1);
        QVERIFY(settings.transparentBackground);
        QCOMPARE(settings.templateName, QStringLiteral("Pixel Art"));
    }

    // With nothing selected in the list, Create falls back on the values from the New Document
    // tab, here those of Texture.
    void createFromTemplatesTabWithoutSelection()
    {
        CreateOpenHub hub;
        showHub(hub);
        QVERIFY(chooseComboText(child<QComboBox>(hub, "templateCombo"), QStringLiteral("Texture")));
        clickTab(child<QTabWidget>(hub, "hubTabs"), QStringLiteral("Templates"));
        QTest::mouseClick(buttonWithText(hub, QStringLiteral("Create")), Qt::LeftButton);
        QCOMPARE(hub.mode(), HubMode::Create);
        QCOMPARE(hub.newDocumentSettings().templateName, QStringLiteral("Texture"));
    }

    // Both memory columns are in bytes, with 0 standing for "not known" or "no limit". An empty
    // message means that the canvas has to be created.
    void canvasTooLargeToAllocateIsRefused_data()
    {
        constexpr qint64 gib = qint64(1) << 30;
        QTest::addColumn<qint64>("available");
        QTest::addColumn<qint64>("containerLimit");
        QTest::addColumn<int>("layers");
        QTest::addColumn<QString>("message");
        // The gaps are filled by chained arg() calls, which replace the lowest number first, so
        // the layer count must come before the memory text.
        const QString tooLarge = QStringLiteral(
            "Canvas size 16384x16384 with %1 layers is too large: it needs %2 GiB of memory.");
        // The white background is the one layer that holds pixels; the others open without
        // a page once saved, so only the background and the decoding rows count.
        const QString background = MemoryProbe::gibText(openedBackground(5));
        // If each of the 32 layers needed its own 1 GiB page, 16 GiB would fall far short. The row
        // passes because only the background counts.
        QTest::newRow("32 layers, 16 GiB free") << 16 * gib << qint64(0) << 32 << QString();
        // The background page alone uses up the whole 1 GiB, so the decoding rows tip this case
        // into refusal.
        QTest::newRow("5 layers, 1 GiB free")
            << 1 * gib << qint64(0) << 5 << tooLarge.arg(5).arg(background);
        QTest::newRow("5 layers, 64 GiB free") << 64 * gib << qint64(0) << 5 << QString();
        QTest::newRow("32 layers, 64 GiB free") << 64 * gib << qint64(0) << 32 << QString();
        // This row and the next mark the exact border: having precisely the needed amount is
        // enough, one byte less is not.
        QTest::newRow("32 layers, just the background and its rows free")
            << openedBackground(32) << qint64(0) << 32 << QString();
        QTest::newRow("32 layers, a byte less")
            << openedBackground(32) - 1 << qint64(0) << 32
            << tooLarge.arg(32).arg(MemoryProbe::gibText(openedBackground(32)));
        // The smaller figure decides: 64 GiB free on the machine doesn't help when the container
        // stops at 1 GiB.
        QTest::newRow("5 layers, 64 GiB free in a 1 GiB container")
            << 64 * gib << 1 * gib << 5 << tooLarge.arg(5).arg(background);
        // Opening refuses nothing where the system does not say, and nor does a new page.
        QTest::newRow("5 layers where memory is unknown")
            << qint64(0) << qint64(0) << 5 << QString();
    }

    // A new page is refused exactly when, saved, it could not be opened again here, the rule
    // Add Layer follows. Then the dialog says why and stays open instead of handing the window
    // a canvas it could not reopen, and a smaller canvas then goes through; otherwise the
    // canvas is created.
    void canvasTooLargeToAllocateIsRefused()
    {
        QFETCH(qint64, available);
        QFETCH(qint64, containerLimit);
        QFETCH(int, layers);
        QFETCH(QString, message);
        MemoryProbe::Facts facts;
        // The physical memory is the same in every row, so the outcome depends on the free memory
        // and the container limit.
        facts.physical = qint64(64) << 30;
        facts.available = available;
        facts.groupLimit = containerLimit;
        // Kept in a named variable so that it lasts until the test ends, which covers the building
        // of the hub and both clicks on Create.
        const SimulatedMachine machine(facts);
        CreateOpenHub hub;
        showHub(hub);
        child<QSpinBox>(hub, "widthSpin")->setValue(16384);
        child<QSpinBox>(hub, "heightSpin")->setValue(16384);
        child<QSpinBox>(hub, "layersSpin")->setValue(layers);
        // A spin box silently limits a value to its range. Reading it back proves that 32 layers
        // were really set and that the row tests what it says.
        QCOMPARE(child<QSpinBox>(hub, "layersSpin")->value(), layers);
        QString shown;
        // Has to exist before the click, which returns only after the message box is closed.
        // `shown` is declared earlier, so it outlives the handler that writes to it.
        ModalHandler handler("QMessageBox", [&shown](QWidget *modal) {
            auto *box = qobject_cast<QMessageBox *>(modal);
            shown = box->text();
            box->accept();
        });
        QTest::mouseClick(buttonWithText(hub, QStringLiteral("Create")), Qt::LeftButton);
        if (message.isEmpty()) {
            // If a box appeared against expectation, its text is printed as the reason for the
            // failure.
            QVERIFY2(!handler.handled(), qPrintable(shown));
            QCOMPARE(hub.result(), int(QDialog::Accepted));
            QCOMPARE(hub.newDocumentSettings().size, QSize(16384, 16384));
            QCOMPARE(hub.newDocumentSettings().defaultLayers, layers);
            return;
        }
        QVERIFY(handler.handled());
        QCOMPARE(handler.title(), QStringLiteral("New Document"));
        QCOMPARE(shown, message);
        // The refusal must leave the dialog open with no mode set, so a caller can't mistake it
        // for a created canvas.
        QVERIFY(hub.isVisible());
        QCOMPARE(hub.mode(), HubMode::None);

        // 2048 x 2048 x 4 bytes is 16 MiB, which fits in the rows that were refused. The layer
        // count is left as it was, showing that the dialog keeps the other input after a refusal.
        child<QSpinBox>(hub, "widthSpin")->setValue(2048);
        child<QSpinBox>(hub, "heightSpin")->setValue(2048);
        QTest::mouseClick(buttonWithText(hub, QStringLiteral("Create")), Qt::LeftButton);
        QCOMPARE(hub.result(), int(QDialog::Accepted));
        QCOMPARE(hub.mode(), HubMode::Create);
        QCOMPARE(hub.newDocumentSettings().size, QSize(2048, 2048));
        QCOMPARE(hub.newDocumentSettings().defaultLayers, layers);
    }

    // A double click on a template both applies it and accepts the dialog, with no click on
    // Create.
    void activatingTemplateCreates()
    {
        CreateOpenHub hub;
        showHub(hub);
        clickTab(child<QTabWidget>(hub, "hubTabs"), QStringLiteral("Templates"));
        auto *list = child<QListWidget>(hub, "templatesList");
        QListWidgetItem *item = itemStartingWith(list, QStringLiteral("Illustration"));
        doubleClickItem(list, item);
        QCOMPARE(hub.result(), int(QDialog::Accepted));
        QCOMPARE(hub.mode(), HubMode::Create);
        QCOMPARE(hub.newDocumentSettings().size, QSize(3000, 3000));
        QCOMPARE(hub.newDocumentSettings().templateName, QStringLiteral("Illustration"));
    }

    // exec() does not return until the dialog closes, so the keys are sent from the handler while
    // it runs.
    void execReturnsCreateOnEnter()
    {
        CreateOpenHub hub;
        ModalHandler handler("CreateOpenHub", [](QWidget *modal) {
            // Raises the width from 1920 to 1921, which also turns the template into "Custom".
            // Return then acts as a click on Create.
            QTest::keyClick(modal->findChild<QSpinBox *>(QStringLiteral("widthSpin")), Qt::Key_Up);
            QTest::keyClick(modal, Qt::Key_Return);
        });
        QCOMPARE(hub.exec(), int(QDialog::Accepted));
        QVERIFY(handler.handled());
        QCOMPARE(hub.mode(), HubMode::Create);
        QCOMPARE(hub.newDocumentSettings().size, QSize(1921, 1080));
        QCOMPARE(hub.newDocumentSettings().templateName, QStringLiteral("Custom"));
    }

    // Closing with Cancel has to give Rejected from exec() and leave the mode untouched, so
    // callers can rely on either one.
    void cancelLeavesModeNone()
    {
        CreateOpenHub hub;
        ModalHandler handler("CreateOpenHub", [](QWidget *modal) {
            QTest::mouseClick(buttonWithText(*modal, QStringLiteral("Cancel")), Qt::LeftButton);
        });
        QCOMPARE(hub.exec(), int(QDialog::Rejected));
        QCOMPARE(hub.mode(), HubMode::None);
    }

    // The decimal parts 16, 32 and 48 are 10, 20 and 30 in hexadecimal, which gives "#ff102030" on
    // the button.
    void backgroundColorChoice_data()
    {
        QTest::addColumn<bool>("accept");
        QTest::addColumn<QColor>("expected");
        QTest::addColumn<QString>("buttonText");
        QTest::newRow("chosen") << true << QColor(16, 32, 48) << "#ff102030";
        QTest::newRow("cancelled") << false << QColor(Qt::white) << "White";
    }

    void backgroundColorChoice()
    {
        QFETCH(bool, accept);
        QFETCH(QColor, expected);
        QFETCH(QString, buttonText);
        CreateOpenHub hub;
        showHub(hub);
        ModalHandler handler("QColorDialog", [accept](QWidget *modal) {
            auto *dialog = qobject_cast<QColorDialog *>(modal);
            // The colour is set in both cases. In the cancelled row it must be thrown away,
            // leaving white and its word on the button.
            dialog->setCurrentColor(QColor(16, 32, 48));
            accept ? dialog->accept() : dialog->reject();
        });
        QTest::mouseClick(child<QPushButton>(hub, "backgroundButton"), Qt::LeftButton);
        QVERIFY(handler.handled());
        QCOMPARE(handler.title(), QStringLiteral("Background Color"));
        QCOMPARE(hub.newDocumentSettings().backgroundColor, expected);
        QCOMPARE(child<QPushButton>(hub, "backgroundButton")->text(), buttonText);
        QVERIFY(hub.isVisible());
    }

    // Blanks around the path are removed, while the one inside the name stays. The path need not
    // exist: the dialog hands it on and does not check it.
    void openTypedPath()
    {
        CreateOpenHub hub;
        showHub(hub);
        clickTab(child<QTabWidget>(hub, "hubTabs"), QStringLiteral("Open Existing"));
        QTest::keyClicks(child<QLineEdit>(hub, "openPathEdit"), QStringLiteral("  /p/a b.qlr  "));
        QTest::mouseClick(buttonWithText(hub, QStringLiteral("Open")), Qt::LeftButton);
        QCOMPARE(hub.result(), int(QDialog::Accepted));
        QCOMPARE(hub.mode(), HubMode::Open);
        QCOMPARE(hub.selectedFilePath(), QStringLiteral("/p/a b.qlr"));
    }

    // The third row has no recent projects to open, so Open falls back on the file chooser and
    // puts the result into the path field of the Open Existing tab.
    void emptyPathAsksForFile_data()
    {
        QTest::addColumn<QString>("tab");
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("chooserTitle");
        QTest::addColumn<QString>("editName");
        QTest::addColumn<HubMode>("mode");
        QTest::newRow("open") << "Open Existing"
                              << "Open"
                              << "Open Project or Image"
                              << "openPathEdit" << HubMode::Open;
        QTest::newRow("import") << "Import Image"
                                << "Import"
                                << "Import Image"
                                << "importPathEdit" << HubMode::Import;
        QTest::newRow("open from empty recent tab") << "Recent Projects"
                                                    << "Open"
                                                    << "Open Project or Image"
                                                    << "openPathEdit" << HubMode::Open;
    }

    // With an empty path field, one click does it all: the chooser opens, the picked file lands in
    // the field, and the hub closes as accepted with the mode of that button.
    void emptyPathAsksForFile()
    {
        QFETCH(QString, tab);
        QFETCH(QString, button);
        QFETCH(QString, chooserTitle);
        QFETCH(QString, editName);
        QFETCH(HubMode, mode);
        const QString file = makeFile(QStringLiteral("picked.png"));

        CreateOpenHub hub;
        showHub(hub);
        clickTab(child<QTabWidget>(hub, "hubTabs"), tab);
        ModalHandler handler(
            "QFileDialog", [file](QWidget *modal) { acceptFileDialog(modal, file); });
        QTest::mouseClick(buttonWithText(hub, button), Qt::LeftButton);

        QVERIFY(handler.handled());
        QCOMPARE(handler.title(), chooserTitle);
        QCOMPARE(hub.result(), int(QDialog::Accepted));
        QCOMPARE(hub.mode(), mode);
        QCOMPARE(hub.selectedFilePath(), file);
        QCOMPARE(hub.findChild<QLineEdit *>(editName)->text(), file);
    }

    // The first two rows use the accepting buttons with an empty path, the other two the buttons
    // that only pick a file. All four must end the same way.
    void cancelledChooserKeepsHubOpen_data()
    {
        QTest::addColumn<QString>("tab");
        QTest::addColumn<QString>("button");
        QTest::newRow("open") << "Open Existing"
                              << "Open";
        QTest::newRow("import") << "Import Image"
                                << "Import";
        QTest::newRow("choose file") << "Open Existing"
                                     << "Choose File...";
        QTest::newRow("choose image") << "Import Image"
                                      << "Choose Image...";
    }

    void cancelledChooserKeepsHubOpen()
    {
        QFETCH(QString, tab);
        QFETCH(QString, button);
        CreateOpenHub hub;
        showHub(hub);
        clickTab(child<QTabWidget>(hub, "hubTabs"), tab);
        // Closing the chooser counts as cancelling it. The hub has to stay open with neither a
        // mode nor a path, so the user can go on.
        ModalHandler handler("QFileDialog", [](QWidget *modal) { modal->close(); });
        QTest::mouseClick(buttonWithText(hub, button), Qt::LeftButton);
        QVERIFY(handler.handled());
        QVERIFY(hub.isVisible());
        QCOMPARE(hub.mode(), HubMode::None);
        QVERIFY(hub.selectedFilePath().isEmpty());
    }

    // In contrast to Open with an empty field, this button only fills in the path. The hub closes
    // on the later click on Open, which then uses that path without asking again.
    void chooseButtonFillsPathWithoutAccepting()
    {
        const QString file = makeFile(QStringLiteral("chosen.qlr"));
        CreateOpenHub hub;
        showHub(hub);
        clickTab(child<QTabWidget>(hub, "hubTabs"), QStringLiteral("Open Existing"));
        ModalHandler handler(
            "QFileDialog", [file](QWidget *modal) { acceptFileDialog(modal, file); });
        QTest::mouseClick(buttonWithText(hub, QStringLiteral("Choose File...")), Qt::LeftButton);
        QVERIFY(handler.handled());
        QCOMPARE(child<QLineEdit>(hub, "openPathEdit")->text(), file);
        QVERIFY(hub.isVisible());
        QTest::mouseClick(buttonWithText(hub, QStringLiteral("Open")), Qt::LeftButton);
        QCOMPARE(hub.mode(), HubMode::Open);
        QCOMPARE(hub.selectedFilePath(), file);
    }

    // The combo texts are what the user sees; the enum values are what the caller acts on. A
    // reworded entry breaks the lookup here.
    void importModes_data()
    {
        QTest::addColumn<QString>("modeText");
        QTest::addColumn<ImportMode>("expected");
        QTest::newRow("layer") << "Import as New Layer" << ImportMode::ImportAsLayer;
        QTest::newRow("document") << "Open as New Document" << ImportMode::OpenAsDocument;
        QTest::newRow("reference") << "Import as Reference Image" << ImportMode::ImportAsReference;
    }

    void importModes()
    {
        QFETCH(QString, modeText);
        QFETCH(ImportMode, expected);
        CreateOpenHub hub;
        showHub(hub);
        clickTab(child<QTabWidget>(hub, "hubTabs"), QStringLiteral("Import Image"));
        QVERIFY(chooseComboText(child<QComboBox>(hub, "importModeCombo"), modeText));
        // The path is typed with a blank at either end, which must be gone from the reported path,
        // just as on the Open tab.
        QTest::keyClicks(child<QLineEdit>(hub, "importPathEdit"), QStringLiteral(" /img/x.png "));
        QTest::mouseClick(buttonWithText(hub, QStringLiteral("Import")), Qt::LeftButton);
        QCOMPARE(hub.result(), int(QDialog::Accepted));
        QCOMPARE(hub.mode(), HubMode::Import);
        QCOMPARE(hub.importMode(), expected);
        QCOMPARE(hub.selectedFilePath(), QStringLiteral("/img/x.png"));
    }

    // Saving and loading each have their own list, and both also feed the shared one, where the
    // latest use comes first whichever kind it was.
    void savedThenLoaded()
    {
        const QString a = makeFile(QStringLiteral("a.qlr"));
        const QString b = makeFile(QStringLiteral("b.qlr"));
        CreateOpenHub::rememberSavedProject(a);
        CreateOpenHub::rememberLoadedProject(b);
        QCOMPARE(stored("recentProjects"), QStringList({ b, a }));
        QCOMPARE(stored("recentSavedProjects"), QStringList({ a }));
        QCOMPARE(stored("recentLoadedProjects"), QStringList({ b }));
        QCOMPARE(CreateOpenHub::recentProjectPaths(), QStringList({ b, a }));
    }

    // Only an existing file with the project suffix may be remembered. The last row is a file
    // whose whole name is "qlr", which has no dot and so no suffix.
    void rememberIgnores_data()
    {
        QTest::addColumn<QString>("path");
        QTest::newRow("empty") << "";
        QTest::newRow("blank") << "   ";
        QTest::newRow("missing") << "missing.qlr";
        QTest::newRow("folder") << "folder.qlr";
        QTest::newRow("image") << "picture.png";
        QTest::newRow("no suffix") << "qlr";
    }

    void rememberIgnores()
    {
        QFETCH(QString, path);
        // Sets up the folder and the two unsuitable files, so those rows fail for their kind or
        // suffix and not for being absent. Nothing creates missing.qlr.
        QDir(m_base).mkpath(QStringLiteral("folder.qlr"));
        makeFile(QStringLiteral("picture.png"));
        makeFile(QStringLiteral("qlr"));
        // Blank paths are passed on as they are. Joined to the base folder, they would name that
        // folder and no longer test blank input.
        const QString full = path.trimmed().isEmpty() ? path : m_base + QLatin1Char('/') + path;
        CreateOpenHub::rememberSavedProject(full);
        CreateOpenHub::rememberLoadedProject(full);
        QVERIFY(CreateOpenHub::recentProjectPaths().isEmpty());
        QVERIFY(stored("recentProjects").isEmpty());
    }

    // Stores the file behind the link and not the link itself, after removing the surrounding
    // blanks and tab, so one project can't appear under two paths.
    void rememberTrimsAndResolves()
    {
        const QString target = makeFile(QStringLiteral("real/target.qlr"));
        const QString link = m_base + QStringLiteral("/link.qlr");
        QVERIFY(QFile::link(target, link));
        CreateOpenHub::rememberSavedProject(QStringLiteral("  ") + link + QStringLiteral("\t"));
        QCOMPARE(stored("recentSavedProjects"), QStringList({ target }));
        QCOMPARE(stored("recentProjects"), QStringList({ target }));
    }

    // Paths that differ only in case count as one project, and the spelling used last wins. The
    // list goes from Story, to other and Story, to story and other.
    void caseVariantMovesToFront()
    {
        const QString upper = makeFile(QStringLiteral("case/Story.qlr"));
        const QString lower = makeFile(QStringLiteral("case/story.qlr"));
        const QString other = makeFile(QStringLiteral("case/other.qlr"));
        CreateOpenHub::rememberLoadedProject(upper);
        CreateOpenHub::rememberLoadedProject(other);
        CreateOpenHub::rememberLoadedProject(lower);
        QCOMPARE(stored("recentLoadedProjects"), QStringList({ lower, other }));
        QCOMPARE(CreateOpenHub::recentProjectPaths(), QStringList({ lower, other }));
    }

    // Each list holds ten entries at most. p0 is the oldest of the eleven and drops out, leaving
    // p10 down to p1.
    void elevenKeepsNewestTen()
    {
        QStringList paths;
        for (int i = 0; i < 11; ++i) {
            // Prepending keeps the expected list newest first, the same order in which the paths
            // are stored.
            paths.prepend(makeFile(QStringLiteral("many/p%1.qlr").arg(i)));
            CreateOpenHub::rememberSavedProject(paths.first());
        }
        const QStringList newestTen = paths.mid(0, 10);
        QCOMPARE(stored("recentSavedProjects"), newestTen);
        QCOMPARE(stored("recentProjects"), newestTen);
        QCOMPARE(CreateOpenHub::recentProjectPaths(), newestTen);
    }

    // Tables of stored lists and what reading must make of them. The second path ends in ".QLR",
    // so a suffix in capitals has to be accepted too.
    void normalisesStoredList_data()
    {
        QTest::addColumn<QStringList>("storedList");
        QTest::addColumn<QStringList>("expected");
        const QString a = m_base + QStringLiteral("/n/a.qlr");
        const QString b = m_base + QStringLiteral("/n/b.QLR");
        const QString gone = m_base + QStringLiteral("/n/gone.qlr");
        QStringList twelve;
        for (int i = 0; i < 12; ++i)
            twelve << m_base + QStringLiteral("/n/g%1.qlr").arg(i);

        QTest::newRow("already clean") << QStringList { a, b } << QStringList { a, b };
        QTest::newRow("image dropped")
            << QStringList { a, m_base + "/n/x.png", b } << QStringList { a, b };
        QTest::newRow("blank and padded")
            << QStringList { "", "  ", "  " + a + "  " } << QStringList { a };
        // Upper-casing changes the whole path, so the base folder is put back afterwards and only
        // "/n/a.qlr" differs in case. The earlier entry stays and the later one is dropped.
        QTest::newRow("case duplicate keeps first")
            << QStringList { b, a, a.toUpper().replace(m_base.toUpper(), m_base) }
            << QStringList { b, a };
        // A stored project that no longer exists is kept, unlike one that is newly remembered.
        // Only its path is tidied, by resolving "sub/..".
        QTest::newRow("missing file kept, path cleaned")
            << QStringList { m_base + "/n/sub/../gone.qlr" } << QStringList { gone };
        QTest::newRow("capped at ten") << twelve << twelve.mid(0, 10);
    }

    void normalisesStoredList()
    {
        QFETCH(QStringList, storedList);
        QFETCH(QStringList, expected);
        makeFile(QStringLiteral("n/a.qlr"));
        makeFile(QStringLiteral("n/b.QLR"));
        // Writes the raw list straight into the settings, since the remember functions would not
        // let such entries in.
        QSettings().setValue(QStringLiteral("recentSavedProjects"), storedList);

        QCOMPARE(CreateOpenHub::recentProjectPaths(), expected);
        // Reading also repairs: the cleaned list is written back under its own key, while the
        // shared list, which was empty, is not filled from it.
        QCOMPARE(stored("recentSavedProjects"), expected);
        QVERIFY(stored("recentProjects").isEmpty());
    }

    // The lists are read in a fixed order: shared, saved, then loaded. A path already taken is
    // skipped, and the result stops at ten.
    void mergesTheThreeLists()
    {
        QStringList all;
        for (int i = 0; i < 14; ++i)
            all << m_base + QStringLiteral("/m/p%1.qlr").arg(i);
        // What this object sets is visible at once to other QSettings objects in the same program,
        // so no sync is needed before the call below.
        QSettings settings;
        settings.setValue(QStringLiteral("recentProjects"), QStringList { all[0], all[1] });
        // Takes p1 to p8. p1 is already in the first list, so this adds seven new paths and brings
        // the total to nine.
        settings.setValue(QStringLiteral("recentSavedProjects"), all.mid(1, 8));
        settings.setValue(QStringLiteral("recentLoadedProjects"),
            QStringList { all[0], all[12], all[13], m_base + "/m/skip.jpg" });

        // p0, p1 from the first list, p2..p8 from the second, then p12 fills the tenth place.
        QStringList expected = all.mid(0, 9);
        expected << all[12];
        QCOMPARE(CreateOpenHub::recentProjectPaths(), expected);
        // The last list was cleaned although the cap stopped reading it.
        QCOMPARE(stored("recentLoadedProjects"), (QStringList { all[0], all[12], all[13] }));
    }

    // b was remembered last, so it is on top. The items are remembered before the hub is built,
    // which then shows them at once.
    void recentTabListsProjects()
    {
        const QString a = makeFile(QStringLiteral("r/first.qlr"));
        const QString b = makeFile(QStringLiteral("r/second.qlr"));
        CreateOpenHub::rememberSavedProject(a);
        CreateOpenHub::rememberLoadedProject(b);

        CreateOpenHub hub;
        showHub(hub);
        clickTab(child<QTabWidget>(hub, "hubTabs"), QStringLiteral("Recent Projects"));
        auto *list = child<QListWidget>(hub, "recentProjectsList");
        QCOMPARE(list->count(), 2);
        // An item shows the file name with the full path on a second line. The path used for
        // opening is stored separately under Qt::UserRole.
        QCOMPARE(list->item(0)->text(), QStringLiteral("second.qlr\n") + b);
        QCOMPARE(list->item(0)->toolTip(), b);
        QCOMPARE(list->item(1)->data(Qt::UserRole).toString(), a);

        // Picks the second item, so a dialog that simply opened the top entry would fail here.
        clickItem(list, list->item(1));
        QCOMPARE(hub.selectedRecentProjectPath(), a);
        QTest::mouseClick(buttonWithText(hub, QStringLiteral("Open")), Qt::LeftButton);
        QCOMPARE(hub.mode(), HubMode::Open);
        QCOMPARE(hub.selectedFilePath(), a);
    }

    // The Return key on a selected project opens it directly. The click beforehand makes the item
    // current, since the key acts on the current one.
    void activatingRecentItemOpens()
    {
        const QString a = makeFile(QStringLiteral("r/first.qlr"));
        CreateOpenHub::rememberSavedProject(a);
        CreateOpenHub hub;
        showHub(hub);
        clickTab(child<QTabWidget>(hub, "hubTabs"), QStringLiteral("Recent Projects"));
        auto *list = child<QListWidget>(hub, "recentProjectsList");
        clickItem(list, list->item(0));
        QTest::keyClick(list, Qt::Key_Return);
        QCOMPARE(hub.result(), int(QDialog::Accepted));
        QCOMPARE(hub.mode(), HubMode::Open);
        QCOMPARE(hub.selectedFilePath(), a);
    }

    // The message takes up a row of the list, so a count of 1 doesn't mean there is a project. It
    // can be neither selected nor enabled, which keeps it from being taken for a path.
    void emptyRecentTabShowsPlaceholder()
    {
        CreateOpenHub hub;
        showHub(hub);
        clickTab(child<QTabWidget>(hub, "hubTabs"), QStringLiteral("Recent Projects"));
        auto *list = child<QListWidget>(hub, "recentProjectsList");
        QCOMPARE(list->count(), 1);
        QListWidgetItem *placeholder = list->item(0);
        QCOMPARE(placeholder->text(), QStringLiteral("No recent projects yet"));
        QVERIFY(!(placeholder->flags() & Qt::ItemIsSelectable));
        QVERIFY(!(placeholder->flags() & Qt::ItemIsEnabled));

        // Even a double click, which opens a real entry, must do nothing here: the hub stays open
        // and reports no path.
        doubleClickItem(list, placeholder);
        QVERIFY(hub.isVisible());
        QCOMPARE(hub.mode(), HubMode::None);
        QVERIFY(hub.selectedRecentProjectPath().isEmpty());
    }
};

// Creates the QApplication that widgets need and runs the slots. As the Q_OBJECT class sits in a
// .cpp file, the generated .moc file has to be included after it.
QTEST_MAIN(TestCreateOpenHub)
#include "tst_createopenhub.moc"
