// Runs the built program with its self-check switches, as a deployment script would, from the
// build folder, from an installed folder and from bare copies, and checks exit codes, the
// lines on the message channels and the lines in the diagnostics log.

#include "testing/PixelFixtures.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#ifdef Q_OS_UNIX
#include <csignal>
#include <sys/resource.h>
#endif

namespace {

// The three lists hold the text the program prints after "Checked: ". modes() compares them as
// complete lines, so the wording, commas and spaces must match the program's own text. The
// compiler joins the literal pieces directly, which is why a piece that continues ends in a space.
const QString kMvpCovered = QStringLiteral(
    "new document, brush, add layer, eraser active-layer alpha, undo, redo, fill, text box, "
    "qlr save/load, malformed load diagnostics, import layer, PNG/JPG export, "
    "executable-side logo");
const QString kThemeCovered = QStringLiteral(
    "dark stylesheet loaded, required SVG icons loaded, rotate-left/right shortcuts, Transform "
    "shortcut, left sidebar excludes Move/Hand/Zoom");
const QString kFunctionalCovered = QStringLiteral(
    "mouse press tool input, no-op command filtering, transparent brush/eraser no-op detection, "
    "widget stroke undo grouping, layer active-index preservation, hidden background/merge "
    "behavior, fill tolerance, fill anti-alias fringe compositing, bounded fill underpaint, large "
    "text rendering, project metadata, includeBackground, blend mode merge, addImageLayer, export "
    "format, export resize, active-layer-only export, active-layer opacity export, selection "
    "vector transform undo/redo");

// Group 1 is the message after the timestamp and one space. Fractions of a second, a zone suffix
// or an empty message make the match fail.
const QRegularExpression kLogLine(
    QStringLiteral("^\\d{4}-\\d{2}-\\d{2}T\\d{2}:\\d{2}:\\d{2} (.+)$"));

// Two minutes, shared by the program runs and the install step.
constexpr int kRunTimeoutMs = 120000;

// The defaults describe a run that never finished: both lists empty and exitCode -1. A crash also
// gives -1, so check finished first to tell the two apart.
struct RunResult
{
    bool finished = false;
    int exitCode = -1;
    // Split at each newline with empty lines kept, so contains() and indexOf() on this list match
    // a whole line, not part of one.
    QStringList output; // stdout and stderr lines together
    QStringList newLogLines;
};

// Follows whichever copy of the program is run, so the build, installed and bare copies each have
// their own log.
QString logPathFor(const QString &exe)
{
    return QFileInfo(exe).absolutePath() + QStringLiteral("/logs/quellora.log");
}

// Runs one copy to its end and cuts out what that run added to its log. The pairs in environment
// are applied last, so they win over both the inherited values and the removals below.
RunResult runProgram(const QString &exe, const QStringList &arguments,
    const QList<QPair<QString, QString>> &environment = {})
{
    const QString log = logPathFor(exe);
    // Must be read before the start. If the log has 300 bytes now and 420 afterwards, mid(300)
    // yields the 120 new ones. This relies on the log only growing and on no other run writing to
    // it at the same time.
    const qsizetype logSizeBefore = drivers::readFile(log).size();

    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // An inherited pattern would reshape Qt's messages and break the whole-line comparisons.
    env.remove(QStringLiteral("QT_MESSAGE_PATTERN"));
    // An inherited override would decide the theme results; only the value a test passes in may
    // reach the program.
    env.remove(QStringLiteral("QUELLORA_THEME_RESOURCE"));
    for (const auto &[name, value] : environment)
        env.insert(name, value);
    process.setProcessEnvironment(env);
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(exe, arguments);

    RunResult result;
    // False on a timeout and also when the program could not be started. Waiting here also drains
    // the pipe, so a talkative child does not block on a full one.
    result.finished = process.waitForFinished(kRunTimeoutMs);
    if (!result.finished) {
        process.kill();
        // Lets the killed child be collected before the QProcess object is destroyed.
        process.waitForFinished();
        return result;
    }
    // exitCode() means something only after a normal exit, so a crash is mapped to -1 and cannot
    // pass for an expected code such as 0 or 31.
    result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.output = QString::fromUtf8(process.readAll()).split(QLatin1Char('\n'));
    // Cut as bytes before decoding, because the size taken earlier is in bytes and UTF-8
    // characters can be longer than one.
    const QByteArray added = drivers::readFile(log).mid(logSizeBefore);
    // The newline that ends the last entry would otherwise leave an empty string, which fails the
    // prefix check in modes().
    result.newLogLines = QString::fromUtf8(added).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    return result;
}

// The log lines a mode wrote itself; start-up adds its icon messages on every run.
QStringList modeLogLines(const RunResult &result)
{
    QStringList lines;
    for (const QString &line : result.newLogLines) {
        // Case-sensitive, and matches passes and failures alike: "MVP smoke test passed" and
        // "Theme smoke test failed" both count.
        if (line.contains(QLatin1String("smoke test")))
            lines << line;
    }
    return lines;
}

// Strips the timestamp so that entries can be compared with fixed text. A line without the prefix
// gives a null string, which then fails the caller's comparison.
QString messageOf(const QString &logLine)
{
    const QRegularExpressionMatch match = kLogLine.match(logLine);
    return match.hasMatch() ? match.captured(1) : QString();
}

// A folder holding only a copy of the program, and logo.png beside it when asked for.
bool makeBareCopy(const QString &exe, const QString &folder, bool withLogo, QString *copy)
{
    *copy = folder + QLatin1Char('/') + QFileInfo(exe).fileName();
    // QFile::copy carries the permissions over, so the copy can be executed, and it refuses to
    // overwrite, so the folder must not already hold a file of that name.
    if (!QFile::copy(exe, *copy))
        return false;
    if (withLogo
        && !QFile::copy(QFileInfo(exe).absolutePath() + QStringLiteral("/logo.png"),
            folder + QStringLiteral("/logo.png")))
        return false;
    return true;
}

} // namespace

// Qt Test runs initTestCase() first and stops if it fails, then runs the slots in the order
// declared, calling each _data slot before its test. Tests share the two temporary folders, and
// those that run the built program in place also share its log, which is why runProgram() looks
// only at what was added.
class TestSelfCheck final : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void modes_data();
    void modes();
    void firstSwitchWins_data();
    void firstSwitchWins();
    void misspelledSwitchStartsTheWindow_data();
    void misspelledSwitchStartsTheWindow();

    void missingStyleSheetFailsTheme_data();
    void missingStyleSheetFailsTheme();
    void styleSheetFileFromEnvironmentPasses();
    void missingLogoFailsIconAndMvp_data();
    void missingLogoFailsIconAndMvp();
    void unwritableLogIsReportedNotFatal_data();
    void unwritableLogIsReportedNotFatal();
    void functionalModeWithoutDisplayFailsCleanly();
    void fileSizeLimitFailsTheSaveInsteadOfEndingTheProgram();

private:
    // Kept out of the slots section, since Qt Test would run a private slot as a test.
    QString installedExe() const;

    // Filled once by initTestCase() and used by the installed rows of modes(). It is deleted with
    // the object, along with the log those runs write.
    QTemporaryDir m_installDir;
    // Holds style sheets for the theme tests. No test may create absent.qss here, because one row
    // depends on its absence.
    QTemporaryDir m_scratch;
};

void TestSelfCheck::initTestCase()
{
    QStandardPaths::setTestModeEnabled(true);
    // The QUELLORA_ macros must expand to string literals, as QStringLiteral accepts nothing else.
    QVERIFY(QFileInfo::exists(QStringLiteral(QUELLORA_EXECUTABLE)));
    QVERIFY(m_installDir.isValid());
    QVERIFY(m_scratch.isValid());

    // The deployable folder exactly as `cmake --install` makes it.
    QProcess install;
    install.setProcessChannelMode(QProcess::MergedChannels);
    // Arguments go over as a list without a shell, so paths with spaces need no quoting. The
    // prefix given here overrides the configured one.
    install.start(QStringLiteral(QUELLORA_CMAKE_COMMAND),
        { QStringLiteral("--install"), QStringLiteral(QUELLORA_BUILD_DIR),
            QStringLiteral("--prefix"), m_installDir.path() });
    QVERIFY(install.waitForFinished(kRunTimeoutMs));
    QVERIFY2(install.exitCode() == 0, install.readAll().constData());
    QVERIFY(QFileInfo(installedExe()).isExecutable());
    QVERIFY(QFileInfo::exists(m_installDir.filePath(QStringLiteral("logo.png"))));
    // Can only be checked before the first installed run: modes() expects the same folder to exist
    // after one.
    QVERIFY2(!QFileInfo::exists(m_installDir.filePath(QStringLiteral("logs"))),
        "logs/ is made on first use, not installed");
}

// Takes the file name from the built program, so a platform suffix is kept, and expects the
// program at the top of the prefix, not in a subfolder.
QString TestSelfCheck::installedExe() const
{
    return m_installDir.filePath(QFileInfo(QStringLiteral(QUELLORA_EXECUTABLE)).fileName());
}

void TestSelfCheck::modes_data()
{
    QTest::addColumn<bool>("installed");
    QTest::addColumn<QString>("option");
    QTest::addColumn<QStringList>("expectedLines");
    QTest::addColumn<QStringList>("expectedLog");

    // Two places times three modes give six rows, from "build mvp" to "installed functional", with
    // the same expectations in both places.
    for (const bool installed : { false, true }) {
        const char *where = installed ? "installed" : "build";
        QTest::addRow("%s mvp", where)
            << installed << QStringLiteral("--mvp-smoke-test")
            << QStringList { QStringLiteral("MVP smoke test passed"),
                   QStringLiteral("Checked: ") + kMvpCovered }
            << QStringList { QStringLiteral("MVP smoke test passed: ") + kMvpCovered };
        // The empty list means that a passing theme run leaves no "smoke test" line in the log.
        // The functional mode is the same, while a passing MVP run logs its two output lines
        // joined into one.
        QTest::addRow("%s theme", where) << installed << QStringLiteral("--theme-smoke-test")
                                         << QStringList { QStringLiteral("Theme smoke test passed"),
                                                QStringLiteral("Checked: ") + kThemeCovered }
                                         << QStringList();
        QTest::addRow("%s functional", where)
            << installed << QStringLiteral("--functional-regression-smoke-test")
            << QStringList { QStringLiteral("Functional regression smoke test passed"),
                   QStringLiteral("Checked: ") + kFunctionalCovered }
            << QStringList();
    }
}

void TestSelfCheck::modes()
{
    QFETCH(bool, installed);
    QFETCH(QString, option);
    QFETCH(QStringList, expectedLines);
    QFETCH(QStringList, expectedLog);

    const QString exe = installed ? installedExe() : QStringLiteral(QUELLORA_EXECUTABLE);
    const RunResult result = runProgram(exe, { option });
    QVERIFY(result.finished);
    QVERIFY2(result.exitCode == 0, qPrintable(result.output.join(QLatin1Char('\n'))));
    const qsizetype first = result.output.indexOf(expectedLines.first());
    QVERIFY2(first >= 0, qPrintable(result.output.join(QLatin1Char('\n'))));
    QCOMPARE(result.output.mid(first, expectedLines.size()), expectedLines);
    QVERIFY(!result.output.join(QLatin1Char('\n')).contains(QLatin1String("failed")));

    const QStringList own = modeLogLines(result);
    // Comparing the sizes first keeps expectedLog.at(i) in range in the loop below.
    QCOMPARE(own.size(), expectedLog.size());
    for (int i = 0; i < own.size(); ++i)
        QCOMPARE(messageOf(own.at(i)), expectedLog.at(i));
    // Every line the run appended, start-up messages included, carries the date-time prefix.
    QVERIFY(!result.newLogLines.isEmpty());
    for (const QString &line : result.newLogLines)
        QVERIFY2(kLogLine.match(line).hasMatch(), qPrintable(line));
    QVERIFY(QFileInfo(QFileInfo(exe).absolutePath() + QStringLiteral("/logs")).isDir());
}

// The rows pin a fixed order of precedence: icon, MVP, theme, functional. Each row puts the losing
// switch earlier on the command line, so a program that simply took the first one it met would
// fail.
void TestSelfCheck::firstSwitchWins_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("ranLine");
    QTest::addColumn<QStringList>("notRun");

    QTest::newRow("icon before mvp")
        << QStringList { QStringLiteral("--mvp-smoke-test"), QStringLiteral("--smoke-icon-test") }
        << QStringLiteral("Quellora icon smoke test")
        << QStringList { QStringLiteral("MVP smoke test") };
    QTest::newRow("mvp before theme")
        << QStringList { QStringLiteral("--theme-smoke-test"), QStringLiteral("--mvp-smoke-test") }
        << QStringLiteral("MVP smoke test passed")
        << QStringList { QStringLiteral("Theme smoke test"), QStringLiteral("icon smoke test") };
    QTest::newRow("theme before functional, other arguments ignored")
        << QStringList { QStringLiteral("drawing.qlr"),
               QStringLiteral("--functional-regression-smoke-test"),
               QStringLiteral("--theme-smoke-test") }
        << QStringLiteral("Theme smoke test passed")
        << QStringList { QStringLiteral("Functional regression") };
}

void TestSelfCheck::firstSwitchWins()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, ranLine);
    QFETCH(QStringList, notRun);

    const RunResult result = runProgram(QStringLiteral(QUELLORA_EXECUTABLE), arguments);
    QVERIFY(result.finished);
    QCOMPARE(result.exitCode, 0);
    const QString output = result.output.join(QLatin1Char('\n'));
    // This looks for a complete line in the list, whereas the loop below searches the joined text,
    // so even a fragment of another mode's output fails the test.
    QVERIFY2(result.output.contains(ranLine), qPrintable(output));
    for (const QString &text : notRun)
        QVERIFY2(!output.contains(text), qPrintable(output));
}

// Switches are matched exactly: neither a change of case nor an appended value selects a
// self-check.
void TestSelfCheck::misspelledSwitchStartsTheWindow_data()
{
    QTest::addColumn<QString>("argument");
    QTest::newRow("capitals") << QStringLiteral("--MVP-SMOKE-TEST");
    QTest::newRow("value appended") << QStringLiteral("--theme-smoke-test=1");
}

void TestSelfCheck::misspelledSwitchStartsTheWindow()
{
    QFETCH(QString, argument);
    const QString platform = qEnvironmentVariable("QT_QPA_PLATFORM");
    // Without a display the window could not stay open, so the test is skipped instead of failing.
    // It is also skipped wherever neither variable is set, whatever the desktop.
    if ((qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        || platform == QLatin1String("offscreen") || platform == QLatin1String("minimal"))
        QSKIP("The main window needs a display; run under xvfb-run");
    // runProgram() is no use here, since it would sit out its full two minutes on a window that
    // stays open.
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(QStringLiteral(QUELLORA_EXECUTABLE), { argument });
    // Needed because waitForFinished() also returns false for a process that never started, which
    // would look just like a waiting window.
    QVERIFY(process.waitForStarted());
    // A self-check would end on its own within moments; the window waits for its user.
    QVERIFY(!process.waitForFinished(4000));
    process.kill();
    process.waitForFinished();
    QVERIFY(!QString::fromUtf8(process.readAll()).contains(QLatin1String("smoke test")));
}

// Covers both forms the variable accepts, a path into the compiled-in resources and a path on
// disk.
void TestSelfCheck::missingStyleSheetFailsTheme_data()
{
    QTest::addColumn<QString>("sheet");
    QTest::newRow("missing resource") << QStringLiteral(":/theme/missing.qss");
    QTest::newRow("missing file") << m_scratch.filePath(QStringLiteral("absent.qss"));
}

void TestSelfCheck::missingStyleSheetFailsTheme()
{
    QFETCH(QString, sheet);
    const RunResult result
        = runProgram(QStringLiteral(QUELLORA_EXECUTABLE), { QStringLiteral("--theme-smoke-test") },
            { { QStringLiteral("QUELLORA_THEME_RESOURCE"), sheet } });
    QVERIFY(result.finished);
    // Each failure has its own code, so 31 shows that the run stopped at the style sheet and not
    // at another check.
    QCOMPARE(result.exitCode, 31);
    const QString expected
        = QStringLiteral("Theme smoke test failed: theme stylesheet was not loaded");
    QVERIFY2(result.output.contains(expected), qPrintable(result.output.join(QLatin1Char('\n'))));
    // Searched as a fragment of the joined text because only the start of this line is fixed here.
    QVERIFY(result.output.join(QLatin1Char('\n'))
                .contains(QLatin1String("Could not load Quellora theme stylesheet:")));
    const QStringList own = modeLogLines(result);
    // Unlike a pass, a theme failure is logged, once and with the same text as on the message
    // channels.
    QCOMPARE(own.size(), 1);
    QCOMPARE(messageOf(own.first()), expected);
}

void TestSelfCheck::styleSheetFileFromEnvironmentPasses()
{
    const QString sheet = m_scratch.filePath(QStringLiteral("plain.qss"));
    QFile file(sheet);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Text));
    file.write("QWidget { background: #202020; }\n");
    // Flushes the sheet to disk before the program is started to read it.
    file.close();
    const RunResult result
        = runProgram(QStringLiteral(QUELLORA_EXECUTABLE), { QStringLiteral("--theme-smoke-test") },
            { { QStringLiteral("QUELLORA_THEME_RESOURCE"), sheet } });
    QVERIFY(result.finished);
    // A sheet with a single rule, read from an ordinary file, is enough for the theme mode to
    // pass.
    QCOMPARE(result.exitCode, 0);
    QVERIFY(result.output.contains(QStringLiteral("Theme smoke test passed")));
}

void TestSelfCheck::missingLogoFailsIconAndMvp_data()
{
    QTest::addColumn<QString>("option");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("line");

    QTest::newRow("icon report") << QStringLiteral("--smoke-icon-test") << 10
                                 << QStringLiteral("Logo exists beside executable: false");
    // The %1 stays open here because the test makes its folder later, once for each row.
    QTest::newRow("mvp") << QStringLiteral("--mvp-smoke-test") << 20
                         << QStringLiteral("MVP smoke test failed: logo.png not found beside "
                                           "executable: %1/logo.png");
}

void TestSelfCheck::missingLogoFailsIconAndMvp()
{
    QFETCH(QString, option);
    QFETCH(int, code);
    QFETCH(QString, line);

    // A new folder for each row means no logo and no log left over from an earlier run.
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    QString exe;
    QVERIFY(makeBareCopy(QStringLiteral(QUELLORA_EXECUTABLE), folder.path(), false, &exe));
    const RunResult result = runProgram(exe, { option });
    QVERIFY(result.finished);
    QCOMPARE(result.exitCode, code);
    // arg() is called only when there is a placeholder, as Qt warns otherwise. The program reports
    // its resolved path, so a temporary folder reached through a symbolic link has to be made
    // canonical before comparing.
    const QString expected = line.contains(QLatin1String("%1"))
        ? line.arg(QFileInfo(folder.path()).canonicalFilePath())
        : line;
    QVERIFY2(result.output.contains(expected), qPrintable(result.output.join(QLatin1Char('\n'))));
    // In both rows the failure appears only in the output and leaves no "smoke test" line in the
    // log.
    QVERIFY(modeLogLines(result).isEmpty());
}

void TestSelfCheck::unwritableLogIsReportedNotFatal_data()
{
    QTest::addColumn<QString>("option");
    QTest::addColumn<QString>("sheet");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("line");

    // The null sheet means no override. Together the rows show that an unusable log changes
    // neither a pass (0) nor a failure (31).
    QTest::newRow("mvp passes") << QStringLiteral("--mvp-smoke-test") << QString() << 0
                                << QStringLiteral("MVP smoke test passed");
    QTest::newRow("theme still fails with its code")
        << QStringLiteral("--theme-smoke-test") << QStringLiteral(":/theme/missing.qss") << 31
        << QStringLiteral("Theme smoke test failed: theme stylesheet was not loaded");
}

void TestSelfCheck::unwritableLogIsReportedNotFatal()
{
    QFETCH(QString, option);
    QFETCH(QString, sheet);
    QFETCH(int, code);
    QFETCH(QString, line);

    // A file where the logs folder should be: nobody, not even root, can create the log.
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    QString exe;
    // The logo is copied too; without it the MVP row would end with 20 before showing anything
    // about the log.
    QVERIFY(makeBareCopy(QStringLiteral(QUELLORA_EXECUTABLE), folder.path(), true, &exe));
    QFile blocker(folder.filePath(QStringLiteral("logs")));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();

    QList<QPair<QString, QString>> environment;
    // Leaves the variable unset for an empty sheet, which is not the same as setting it to an
    // empty value.
    if (!sheet.isEmpty())
        environment.append({ QStringLiteral("QUELLORA_THEME_RESOURCE"), sheet });
    const RunResult result = runProgram(exe, { option }, environment);
    QVERIFY(result.finished);
    QCOMPARE(result.exitCode, code);
    QVERIFY(result.output.contains(line));
    const QString logPath
        = QFileInfo(folder.path()).canonicalFilePath() + QStringLiteral("/logs/quellora.log");
    // One line must carry both the log's path and the message that could not be written, so the
    // result is not lost. The text between the two is left open.
    bool reported = false;
    for (const QString &output : result.output) {
        if (output.startsWith(QStringLiteral("Failed to open diagnostics log: ") + logPath)
            && output.contains(QLatin1String("smoke test")))
            reported = true;
    }
    QVERIFY2(reported, qPrintable(result.output.join(QLatin1Char('\n'))));
    // The program must leave the blocking file in place and not replace it with a folder.
    QVERIFY(QFileInfo(folder.filePath(QStringLiteral("logs"))).isFile());
}

void TestSelfCheck::functionalModeWithoutDisplayFailsCleanly()
{
    // The platform given here replaces any inherited one, so the result is the same on a machine
    // with a display.
    const RunResult result = runProgram(QStringLiteral(QUELLORA_EXECUTABLE),
        { QStringLiteral("--functional-regression-smoke-test") },
        { { QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen") } });
    QVERIFY(result.finished);
    QCOMPARE(result.exitCode, 40);
    const QStringList own = modeLogLines(result);
    QCOMPARE(own.size(), 1);
    // Only the beginning is compared, leaving the program free to add detail after it.
    QVERIFY2(messageOf(own.first())
                 .startsWith(QLatin1String("Functional regression smoke test failed: the canvas "
                                           "checks need a display with OpenGL")),
        qPrintable(own.first()));
}

// Past a file-size limit the system sends a signal whose default ends the program; the
// program ignores it, so the save that hits the limit fails and says so.
void TestSelfCheck::fileSizeLimitFailsTheSaveInsteadOfEndingTheProgram()
{
#ifdef Q_OS_UNIX
    // Started directly because runProgram() has no way to pass a child process modifier.
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    // Runs in the child between fork and exec, so the test runner keeps its own signal handling
    // and limits. Only calls that are allowed after a fork belong in here.
    process.setChildProcessModifier([] {
        // The test runner may ignore the signal itself, and that would be inherited.
        std::signal(SIGXFSZ, SIG_DFL);
        rlimit limit {};
        // 1024 bytes for any one file. Setting the hard limit as well stops an unprivileged
        // program from raising it again. Pipes are not affected, so the output still arrives in
        // full.
        limit.rlim_cur = limit.rlim_max = 1024;
        setrlimit(RLIMIT_FSIZE, &limit);
    });
    process.start(QStringLiteral(QUELLORA_EXECUTABLE), { QStringLiteral("--mvp-smoke-test") });
    QVERIFY(process.waitForFinished(kRunTimeoutMs));
    const QString output = QString::fromUtf8(process.readAll());
    // Being ended by the signal would show up as CrashExit; a normal exit proves the program
    // outlived the failed write.
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    // Any nonzero code will do; the text checked next ties the failure to the save. The log is
    // under the same limit, so it is not consulted.
    QVERIFY2(process.exitCode() != 0, qPrintable(output));
    QVERIFY2(output.contains(QLatin1String("save failed")), qPrintable(output));
#else
    // Reports a skip on other systems, where an empty body would count as a pass.
    QSKIP("File-size limits are a Unix matter");
#endif
}

// Creates only a QCoreApplication, so the runner needs no display; the programs it launches set up
// their own. The moc file has to be included below because the Q_OBJECT class is defined in this
// source file.
QTEST_GUILESS_MAIN(TestSelfCheck)
#include "tst_selfcheck.moc"
