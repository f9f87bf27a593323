/*
 * Checks the start-up support code: paths beside the executable, the diagnostics log, the
 * application icon with its fallbacks, the theme, and the compiled-in icons and logos. Several
 * tests work on real files in the executable's folder, logo.png and logs/quellora.log, so the
 * fixture clears that logo at the start and removes leftovers after each test. The log itself may
 * grow from test to test, which is why tests either delete it first or count from its current
 * length. Warnings are part of the expected result and are announced with ignoreMessage before the
 * call that emits them.
 */
#include "runtime/AppPaths.h"
#include "runtime/AppTheme.h"
#include "runtime/IconLoader.h"
#include "testing/PixelFixtures.h"

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QMainWindow>
#include <QPixmap>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QStyle>
#include <QTest>
#include <QToolBar>

#include <memory>

namespace {

using drivers::writeFile;

// Used in both directions: every name must load and draw, and the resource folder may hold nothing
// else. Adding or removing an icon therefore means changing this list too.
const QStringList kIconNames = { "adjustments", "arrow-autofit-content", "arrow-back-up",
    "arrow-down", "arrow-forward-up", "arrow-up", "arrows-maximize", "blend-mode", "brush",
    "bucket", "color-picker", "copy-plus", "device-floppy", "droplet", "eraser", "eye-off", "eye",
    "file-export", "file-import", "file-plus", "file-type-jpg", "file-type-png", "folder-open",
    "git-merge", "hand-stop", "layers-selected", "letter-t", "lock-open", "lock", "minus",
    "palette", "photo-plus", "plus", "pointer", "select", "settings", "square", "trash", "x",
    "zoom-in", "zoom-out", "zoom-reset" };

// One log line: date, "T", time to the second, a space, then the message. The message is capture
// group 1, which the tests compare with the text they logged.
const QRegularExpression kLogLine(
    QStringLiteral("^\\d{4}-\\d{2}-\\d{2}T\\d{2}:\\d{2}:\\d{2} (.*)$"));

// Built from Qt directly rather than from AppPaths, so the expected paths do not depend on the
// code being tested.
QString exeDir()
{
    return QCoreApplication::applicationDirPath();
}

QString logoBesideExe()
{
    return exeDir() + QStringLiteral("/logo.png");
}

QString logFile()
{
    return exeDir() + QStringLiteral("/logs/quellora.log");
}

// A log that is missing or cannot be opened counts as having no lines. Skipping empty parts drops
// the piece after the final newline, so the list size equals the number of messages.
QStringList logLines()
{
    QFile file(logFile());
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// Encodes the image in memory, giving the fallback test a valid logo without a fixture file. The
// buffer writes straight into the byte array, which therefore has to outlive it.
QByteArray smallPng()
{
    QImage image(8, 8, QImage::Format_RGB32);
    image.fill(QColor(61, 139, 253));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// Asks for more than half opacity, so the faint edge pixels of antialiasing do not pass for a
// drawn icon.
bool hasVisiblePixel(const QImage &image)
{
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qAlpha(image.pixel(x, y)) > 128)
                return true;
    return false;
}

} // namespace

// Qt Test runs the private slots in order of declaration, with initTestCase first, cleanup after
// every test function or data row, and cleanupTestCase last.
class TestApp final : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void cleanupTestCase();

    void paths_data();
    void paths();
    void diagnosticsLogPathCreatesLogsFolder();
    void diagnosticsAppendsTimestampedLines();
    void unwritableLogKeepsMessages_data();
    void unwritableLogKeepsMessages();

    void iconFallbackChain_data();
    void iconFallbackChain();
    void iconFallsBackToStyleWithoutResources();

    void themePalette_data();
    void themePalette();
    void themeStyleAndSheet();
    void styleSheetPaintsWidgets_data();
    void styleSheetPaintsWidgets();

    void iconResources_data();
    void iconResources();
    void iconFolderHoldsExactlyTheIconSet();
    void logoResources_data();
    void logoResources();

private:
    // Bytes of a logo found beside the executable before the tests ran; cleanupTestCase writes
    // them back.
    QByteArray m_savedLogo;
    // Kept apart from the bytes so that "no logo was there" and "the logo was empty" stay
    // different cases.
    bool m_hadLogo = false;
};

// The fallback tests need to decide for themselves whether a logo lies beside the executable, so
// one that is already there is read into memory and moved out of the way.
void TestApp::initTestCase()
{
    QStandardPaths::setTestModeEnabled(true);
    QFile logo(logoBesideExe());
    m_hadLogo = logo.exists();
    if (m_hadLogo && logo.open(QIODevice::ReadOnly))
        m_savedLogo = logo.readAll();
    QFile::remove(logoBesideExe());
}

// Removes what a test put in the way, even when that test failed halfway. An ordinary log file
// stays, because only a file named logs or a folder named like the log would block later logging.
void TestApp::cleanup()
{
    QFile::remove(logoBesideExe());
    QFileInfo logs(exeDir() + QStringLiteral("/logs"));
    if (logs.isFile())
        QFile::remove(logs.filePath());
    QFileInfo log(logFile());
    if (log.isDir())
        QDir(log.filePath()).removeRecursively();
}

// With no logo at the start, nothing is written and the folder stays without one.
void TestApp::cleanupTestCase()
{
    if (m_hadLogo)
        writeFile(logoBesideExe(), m_savedLogo);
}

// The AppPaths calls run while the table is being built, not in the test body. Asking for
// diagnosticsLogPath here also creates the logs folder.
void TestApp::paths_data()
{
    QTest::addColumn<QString>("actual");
    QTest::addColumn<QString>("relative");

    QTest::newRow("executableDir") << AppPaths::executableDir() << QString();
    QTest::newRow("qtPluginRoot") << AppPaths::qtPluginRoot() << QString();
    QTest::newRow("platformsPluginDir")
        << AppPaths::platformsPluginDir() << QStringLiteral("platforms");
    QTest::newRow("logsDir") << AppPaths::logsDir() << QStringLiteral("logs");
    QTest::newRow("logoPath") << AppPaths::logoPath() << QStringLiteral("logo.png");
    // Expected to sit inside logsDir, so the two rows have to change together.
    QTest::newRow("diagnosticsLogPath")
        << AppPaths::diagnosticsLogPath() << QStringLiteral("logs/quellora.log");
}

// An empty relative part means the executable's folder itself, and then no slash may be added: the
// result must be "dir", not "dir/".
void TestApp::paths()
{
    QFETCH(QString, actual);
    QFETCH(QString, relative);

    const QString dir = QDir::cleanPath(QCoreApplication::applicationDirPath());
    const QString expected = relative.isEmpty() ? dir : dir + QLatin1Char('/') + relative;
    QCOMPARE(actual, expected);
    // Cleaning must change nothing, so the path holds no doubled slashes, "." or ".." parts.
    QCOMPARE(actual, QDir::cleanPath(actual));
}

// Asking for the log path has a side effect: it creates the folder, so a writer can open the file
// at once. It must not create the file itself.
void TestApp::diagnosticsLogPathCreatesLogsFolder()
{
    QDir logs(exeDir() + QStringLiteral("/logs"));
    QVERIFY(logs.removeRecursively());
    QVERIFY(!logs.exists());

    const QString path = AppPaths::diagnosticsLogPath();

    QVERIFY(QFileInfo(exeDir() + QStringLiteral("/logs")).isDir());
    QVERIFY(!QFileInfo::exists(path));
    // The order is the search order: the file beside the executable wins over both compiled-in
    // copies.
    QCOMPARE(AppPaths::logoFallbackPaths(),
        QStringList({ AppPaths::logoPath(), QStringLiteral(":/logo.png"),
            QStringLiteral(":/assets/logo.png") }));
}

// Starts from a deleted log so that exactly two lines can be expected. The second call must append
// instead of truncating, and its accented letters show that the text is written as UTF-8.
void TestApp::diagnosticsAppendsTimestampedLines()
{
    QVERIFY(QDir(exeDir() + QStringLiteral("/logs")).removeRecursively());
    IconLoader::appendDiagnostics(QStringLiteral("first line"));
    IconLoader::appendDiagnostics(QStringLiteral("second line with ünïcode"));

    const QStringList lines = logLines();
    QCOMPARE(lines.size(), 2);
    const QStringList expected
        = { QStringLiteral("first line"), QStringLiteral("second line with ünïcode") };
    for (int i = 0; i < lines.size(); ++i) {
        const QRegularExpressionMatch match = kLogLine.match(lines.at(i));
        QVERIFY2(match.hasMatch(), qPrintable(lines.at(i)));
        QCOMPARE(match.captured(1), expected.at(i));
    }
}

void TestApp::unwritableLogKeepsMessages_data()
{
    QTest::addColumn<QString>("blocker");
    QTest::addColumn<bool>("blockerIsFolder");

    // Running as root ignores permissions, so block the log with something that cannot be opened.
    QTest::newRow("log file is a folder") << QStringLiteral("logs/quellora.log") << true;
    QTest::newRow("logs is a file") << QStringLiteral("logs") << false;
}

// When the log cannot be opened, the message has to survive elsewhere: in the result's list and as
// a warning.
void TestApp::unwritableLogKeepsMessages()
{
    QFETCH(QString, blocker);
    QFETCH(bool, blockerIsFolder);

    // Clears the real log first, since neither blocker can be put in place while a folder or file
    // of that name exists.
    QVERIFY(QDir(exeDir() + QStringLiteral("/logs")).removeRecursively());
    const QString blockerPath = exeDir() + QLatin1Char('/') + blocker;
    if (blockerIsFolder)
        QVERIFY(QDir().mkpath(blockerPath));
    else
        QVERIFY(writeFile(blockerPath, "not a folder"));

    const QString message = QStringLiteral("message kept although the log is blocked");
    // Two separate warnings are expected: one about the log, which repeats the message so that it
    // is not lost, and the message itself. An announced warning that never arrives fails the test.
    QTest::ignoreMessage(QtWarningMsg,
        qPrintable(
            QStringLiteral("Failed to open diagnostics log: %1 %2").arg(logFile(), message)));
    QTest::ignoreMessage(QtWarningMsg, qPrintable(message));
    IconLoadResult result;
    IconLoader::addMessage(result, message);

    QCOMPARE(result.messages, QStringList { message });
}

// Each row gives the bytes of the logo, if one is written, and the messages and source that must
// follow. "<logo>" stands for the real path, which iconFallbackChain fills in.
void TestApp::iconFallbackChain_data()
{
    QTest::addColumn<bool>("writeLogo");
    QTest::addColumn<QByteArray>("logoBytes");
    QTest::addColumn<QStringList>("messageTemplates");
    QTest::addColumn<QString>("source");

    const QString loaded = QStringLiteral("Application icon loaded from: %1");
    QTest::newRow("valid logo beside executable")
        << true << smallPng() << QStringList { loaded.arg("<logo>") } << QStringLiteral("<logo>");
    QTest::newRow("logo missing")
        << false << QByteArray()
        << QStringList { QStringLiteral("logo.png not found beside executable: <logo>"),
               loaded.arg(":/logo.png") }
        << QStringLiteral(":/logo.png");
    // The file exists but has zero bytes, so the message must say that it could not be decoded,
    // not that it was not found.
    QTest::newRow("empty logo")
        << true << QByteArray()
        << QStringList { QStringLiteral("logo candidate exists but could not be decoded: <logo>"),
               loaded.arg(":/logo.png") }
        << QStringLiteral(":/logo.png");
    // Begins with the PNG signature and then breaks off, so the format is recognised but decoding
    // fails. A check of the first bytes alone would accept this file.
    QTest::newRow("corrupt logo")
        << true << QByteArray("\x89PNG\r\n\x1a\n truncated")
        << QStringList { QStringLiteral("logo candidate exists but could not be decoded: <logo>"),
               loaded.arg(":/logo.png") }
        << QStringLiteral(":/logo.png");
}

// Checks one row in three places: the returned messages, the warnings and the log must all carry
// the same texts in the same order, apart from the order of the warnings.
void TestApp::iconFallbackChain()
{
    QFETCH(bool, writeLogo);
    QFETCH(QByteArray, logoBytes);
    QFETCH(QStringList, messageTemplates);
    QFETCH(QString, source);

    const QString logo = AppPaths::logoPath();
    if (writeLogo)
        QVERIFY(writeFile(logo, logoBytes));
    QStringList expected;
    for (const QString &text : messageTemplates)
        expected << QString(text).replace(QStringLiteral("<logo>"), logo);
    source.replace(QStringLiteral("<logo>"), logo);
    // Earlier rows have already written to the same log, so new lines are counted from here. The
    // "logo missing" row, for example, must add exactly two.
    const int linesBefore = logLines().size();

    for (const QString &message : expected)
        QTest::ignoreMessage(QtWarningMsg, qPrintable(message));
    const IconLoadResult result = IconLoader::loadApplicationIconWithDiagnostics();

    QCOMPARE(result.messages, expected);
    QCOMPARE(result.source, source);
    QVERIFY(!result.icon.isNull());
    // A QIcon made from a path can be non-null even if nothing can be drawn from it, so a pixmap
    // is requested as well.
    QVERIFY(!result.icon.pixmap(32, 32).isNull());

    const QStringList lines = logLines();
    QCOMPARE(lines.size(), linesBefore + expected.size());
    for (int i = 0; i < expected.size(); ++i) {
        const QRegularExpressionMatch match = kLogLine.match(lines.at(linesBefore + i));
        QVERIFY2(match.hasMatch(), qPrintable(lines.at(linesBefore + i)));
        QCOMPARE(match.captured(1), expected.at(i));
    }
}

// With neither a logo file nor resources, the icon must come from the style and the theme must
// still set its palette. The results are collected first and checked only after the resources are
// registered again, because a failing check returns at once and would leave the later tests
// without icons.
void TestApp::iconFallsBackToStyleWithoutResources()
{
    // Unregistering the compiled-in collection stands for a build that lost its resources.
    Q_CLEANUP_RESOURCE(quellora);
    // Confirms that the removal worked; otherwise the compiled-in logo would still be found and
    // the fallback never reached.
    const bool resourceGone = !QFileInfo::exists(QStringLiteral(":/logo.png"));

    const QString logo = AppPaths::logoPath();
    QTest::ignoreMessage(QtWarningMsg,
        qPrintable(QStringLiteral("logo.png not found beside executable: %1").arg(logo)));
    QTest::ignoreMessage(QtWarningMsg,
        qPrintable(QStringLiteral("Application logo not found. Expected: %1").arg(logo)));
    QTest::ignoreMessage(QtWarningMsg, "Using default system icon fallback.");
    const IconLoadResult result = IconLoader::loadApplicationIconWithDiagnostics();

    // Matched by pattern, as the end of this warning is a reason whose wording is not fixed here.
    QTest::ignoreMessage(QtWarningMsg,
        QRegularExpression(QStringLiteral("^Could not load Quellora theme stylesheet: .+")));
    AppTheme::apply(*qApp);
    // Read before the resources come back, so the colour belongs to a theme applied without its
    // style sheet.
    const QColor window = QApplication::palette().color(QPalette::Window);
    Q_INIT_RESOURCE(quellora);

    QVERIFY(resourceGone);
    QCOMPARE(result.source, QStringLiteral("default-system-icon"));
    QVERIFY(!result.icon.isNull());
    QCOMPARE(result.messages.size(), 3);
    QCOMPARE(window, QColor(QStringLiteral("#171a20")));
    QVERIFY(QFileInfo::exists(QStringLiteral(":/logo.png")));
}

void TestApp::themePalette_data()
{
    QTest::addColumn<QPalette::ColorGroup>("group");
    QTest::addColumn<QPalette::ColorRole>("role");
    QTest::addColumn<QString>("color");

    // Roles that have the same colour in active and inactive windows. The 13 entries give 26 rows,
    // and the three disabled ones below make 29.
    const struct
    {
        const char *name;
        QPalette::ColorRole role;
        const char *color;
    } allGroups[] = {
        { "Window", QPalette::Window, "#171a20" },
        { "WindowText", QPalette::WindowText, "#dbe4ee" },
        { "Base", QPalette::Base, "#11151c" },
        { "AlternateBase", QPalette::AlternateBase, "#171c24" },
        { "ToolTipBase", QPalette::ToolTipBase, "#242b37" },
        { "ToolTipText", QPalette::ToolTipText, "#ffffff" },
        { "Text", QPalette::Text, "#dbe4ee" },
        { "Button", QPalette::Button, "#242b37" },
        { "ButtonText", QPalette::ButtonText, "#dbe4ee" },
        { "BrightText", QPalette::BrightText, "#ff5a5a" },
        { "Highlight", QPalette::Highlight, "#3d8bfd" },
        { "HighlightedText", QPalette::HighlightedText, "#ffffff" },
        { "Link", QPalette::Link, "#79b8ff" },
    };
    for (const auto &entry : allGroups) {
        QTest::addRow("active %s", entry.name)
            << QPalette::Active << entry.role << QString::fromLatin1(entry.color);
        QTest::addRow("inactive %s", entry.name)
            << QPalette::Inactive << entry.role << QString::fromLatin1(entry.color);
    }
    QTest::newRow("disabled Window")
        << QPalette::Disabled << QPalette::Window << QStringLiteral("#171a20");
    // Disabled text is greyer than the active "#dbe4ee", while the disabled window background
    // stays the same.
    QTest::newRow("disabled Text")
        << QPalette::Disabled << QPalette::Text << QStringLiteral("#677184");
    QTest::newRow("disabled ButtonText")
        << QPalette::Disabled << QPalette::ButtonText << QStringLiteral("#677184");
}

// QColor::name() gives "#rrggbb" without the alpha value, so opacity needs its own check.
void TestApp::themePalette()
{
    QFETCH(QPalette::ColorGroup, group);
    QFETCH(QPalette::ColorRole, role);
    QFETCH(QString, color);

    AppTheme::apply(*qApp);
    const QColor actual = QApplication::palette().color(group, role);
    QCOMPARE(actual.name(), color);
    QCOMPARE(actual.alpha(), 255);
}

// Any warning that mentions a stylesheet fails the test, which catches a sheet that is missing or
// that Qt cannot parse. The rules looked for are samples from different parts of the sheet.
void TestApp::themeStyleAndSheet()
{
    QTest::failOnWarning(QRegularExpression(
        QStringLiteral("stylesheet"), QRegularExpression::CaseInsensitiveOption));
    AppTheme::apply(*qApp);

    const QString sheet = qApp->styleSheet();
    QVERIFY(!sheet.isEmpty());
    for (const char *rule : { "QToolBar#MainToolBar", "QToolBar#LeftToolBar", "url(:/icons/x.svg)",
             "QScrollBar::handle:vertical", "QSlider::sub-page:horizontal" })
        QVERIFY2(sheet.contains(QLatin1String(rule)), rule);

    // While a sheet is installed the application style is a wrapper; without it the base shows.
    qApp->setStyleSheet(QString());
    const QString baseStyle = QApplication::style()->name();
    // The theme is put back before the comparison, so a failure does not leave the application
    // without its sheet.
    AppTheme::apply(*qApp);
    QCOMPARE(baseStyle, QStringLiteral("fusion"));
}

// The main window colour differs from the palette's "#171a20", so this row passes only if the
// sheet really overrides the palette.
void TestApp::styleSheetPaintsWidgets_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("objectName");
    QTest::addColumn<QString>("color");

    QTest::newRow("main window") << QStringLiteral("window") << QString()
                                 << QStringLiteral("#101217");
    QTest::newRow("plain tool bar")
        << QStringLiteral("toolbar") << QString() << QStringLiteral("#171b23");
    QTest::newRow("left tool bar")
        << QStringLiteral("toolbar") << QStringLiteral("LeftToolBar") << QStringLiteral("#12151c");
}

// Paints a widget and reads one pixel, which shows that a rule takes effect; themeStyleAndSheet
// only finds its text in the sheet.
void TestApp::styleSheetPaintsWidgets()
{
    QFETCH(QString, kind);
    QFETCH(QString, objectName);
    QFETCH(QString, color);

    QTest::failOnWarning(QRegularExpression(
        QStringLiteral("stylesheet"), QRegularExpression::CaseInsensitiveOption));
    AppTheme::apply(*qApp);
    std::unique_ptr<QWidget> widget;
    if (kind == QLatin1String("window"))
        widget = std::make_unique<QMainWindow>();
    else
        widget = std::make_unique<QToolBar>();
    // Set before painting, because the rule for the left tool bar selects by object name.
    widget->setObjectName(objectName);
    widget->resize(120, 60);

    // grab() renders the widget without showing it, so no window has to appear. The centre lies
    // away from borders and handles.
    const QImage shot = widget->grab().toImage();
    QCOMPARE(shot.pixelColor(shot.width() / 2, shot.height() / 2).name(), color);
}

void TestApp::iconResources_data()
{
    QTest::addColumn<QString>("name");
    for (const QString &name : kIconNames)
        QTest::newRow(qPrintable(name)) << name;
}

// Checks the source text for the shared drawing style, then renders the icon. The text check alone
// would miss a file that the SVG engine cannot draw.
void TestApp::iconResources()
{
    QFETCH(QString, name);

    const QString path = QStringLiteral(":/icons/%1.svg").arg(name);
    QFile file(path);
    QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(path));
    const QString svg = QString::fromUtf8(file.readAll());
    for (const char *attribute : { "viewBox=\"0 0 24 24\"", "fill=\"none\"", "stroke=\"#dbe7f5\"",
             "stroke-width=\"2\"", "stroke-linecap=\"round\"", "stroke-linejoin=\"round\"" })
        QVERIFY2(svg.contains(QLatin1String(attribute)), attribute);
    // Looks only for fills with a hex colour; fill="none" is required by the list above.
    QVERIFY2(!svg.contains(QLatin1String("fill=\"#")), "icons are line drawings");

    const QIcon icon(path);
    QVERIFY(!icon.isNull());
    // Twice the 24 by 24 view box, so thin strokes reach full opacity and pass the threshold in
    // hasVisiblePixel.
    const QImage image = icon.pixmap(48, 48).toImage();
    QVERIFY(!image.isNull());
    QVERIFY2(hasVisiblePixel(image), "the SVG engine drew nothing");
}

// Finds icons that are in the resources but not in the list, which iconResources cannot notice.
// Both sides are sorted, so only the names matter.
void TestApp::iconFolderHoldsExactlyTheIconSet()
{
    QStringList expected;
    for (const QString &name : kIconNames)
        expected << name + QStringLiteral(".svg");
    expected.sort();
    QStringList actual = QDir(QStringLiteral(":/icons")).entryList(QDir::Files);
    actual.sort();
    QCOMPARE(actual, expected);
}

// The logo is reachable under two resource paths, the same two that logoFallbackPaths lists after
// the file on disk.
void TestApp::logoResources_data()
{
    QTest::addColumn<QString>("path");
    QTest::newRow("root") << QStringLiteral(":/logo.png");
    QTest::newRow("assets") << QStringLiteral(":/assets/logo.png");
}

// The format is asked for before reading, while the reader can still inspect the data. Size and
// missing alpha channel are fixed, so a replacement logo has to be 2000 by 2000 and opaque.
void TestApp::logoResources()
{
    QFETCH(QString, path);

    QImageReader reader(path);
    QCOMPARE(reader.format(), QByteArray("png"));
    const QImage image = reader.read();
    QVERIFY2(!image.isNull(), qPrintable(reader.errorString()));
    QCOMPARE(image.size(), QSize(2000, 2000));
    QVERIFY(!image.hasAlphaChannel());
}

// The theme tests use qApp, palettes and widgets, so this has to create a full QApplication.
QTEST_MAIN(TestApp)
#include "tst_app.moc"
