#pragma once

// The built program started with data folders of its own and driven through the X server
// with xdotool, for the suites that end it from outside and look at what it leaves behind.
// Needs QUELLORA_EXECUTABLE, the program's path.

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QPoint>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTest>

#include <functional>

#ifdef Q_OS_UNIX
#include <csignal>
#include <sys/resource.h>
#endif

namespace programdriving {

constexpr int kTimeoutMs = 30000;
const QString kHubTitle = QStringLiteral("Create / Open");
const QString kRecoveryTitle = QStringLiteral("Recover Unsaved Work");
const QString kMainTitle = QStringLiteral("Quellora");

inline QString xdotool()
{
    return QStandardPaths::findExecutable(QStringLiteral("xdotool"));
}

// Runs xdotool and returns its output; empty when it failed or found nothing.
inline QString runXdotool(const QStringList &arguments)
{
    QProcess process;
    process.start(xdotool(), arguments);
    if (!process.waitForFinished(10000)) {
        process.kill();
        process.waitForFinished();
        return QString();
    }
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

inline bool waitFor(const std::function<bool()> &condition, int timeoutMs = kTimeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.hasExpired(timeoutMs))
            return false;
        QTest::qWait(50);
    }
    return true;
}

// One run of the program with its own data folder and a 1 s autosave interval.
class Program final
{
public:
    // With `fileSizeLimit` bytes, no file the program writes can grow past that size: every
    // recovery copy it tries to write fails as on a full disk.
    explicit Program(const QString &home, qint64 fileSizeLimit = -1)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/data"));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/config"));
        env.insert(QStringLiteral("XDG_CACHE_HOME"), home + QStringLiteral("/cache"));
        env.insert(QStringLiteral("QUELLORA_AUTOSAVE_SECONDS"), QStringLiteral("1"));
        env.remove(QStringLiteral("QT_QPA_PLATFORM"));
        m_process.setProcessEnvironment(env);
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
#ifdef Q_OS_UNIX
        if (fileSizeLimit >= 0) {
            m_process.setChildProcessModifier([fileSizeLimit] {
                const rlimit limit { rlim_t(fileSizeLimit), rlim_t(fileSizeLimit) };
                ::setrlimit(RLIMIT_FSIZE, &limit);
            });
        }
#else
        Q_UNUSED(fileSizeLimit);
#endif
        m_process.start(QStringLiteral(QUELLORA_EXECUTABLE), {});
        m_process.waitForStarted();
    }
    ~Program()
    {
        killHard();
    }
    Program(const Program &) = delete;
    Program &operator=(const Program &) = delete;

    qint64 pid() const
    {
        return m_process.processId();
    }
    bool running() const
    {
        return m_process.state() == QProcess::Running;
    }

    // The visible window of this program with exactly this title, focused for the keyboard.
    QString window(const QString &title, int timeoutMs = kTimeoutMs)
    {
        QString id;
        waitFor(
            [&] {
                id = search({ QStringLiteral("--name"),
                                QStringLiteral("^%1$").arg(QRegularExpression::escape(title)) })
                         .section(QLatin1Char('\n'), 0, 0);
                return !id.isEmpty() || !running();
            },
            timeoutMs);
        if (!id.isEmpty()) {
            // No window manager stacks them: the one about to get input comes to the top.
            runXdotool({ QStringLiteral("windowraise"), id });
            runXdotool({ QStringLiteral("windowfocus"), QStringLiteral("--sync"), id });
            QTest::qWait(200);
        }
        return id;
    }

    void key(const QString &keys)
    {
        runXdotool({ QStringLiteral("key"), keys });
    }

    bool hubShown()
    {
        return !search({ QStringLiteral("--name"), QStringLiteral("^Create / Open$") }).isEmpty();
    }

    // A new document from the start-up hub's default settings.
    bool createDocument()
    {
        if (window(kHubTitle).isEmpty())
            return false;
        key(QStringLiteral("Return"));
        return waitFor([&] { return !hubShown(); }, 10000);
    }

    // Top-level windows shown, a popup menu among them.
    int visibleWindows()
    {
        return int(search({ QStringLiteral("--class"), QStringLiteral(".*") })
                       .split(QLatin1Char('\n'), Qt::SkipEmptyParts)
                       .size());
    }

    // A stroke with the real pointer in the main window: pressed at `from`, eight moves of
    // `step` each, released.
    bool stroke(const QPoint &from, const QPoint &step)
    {
        const QString main = window(kMainTitle);
        if (main.isEmpty())
            return false;
        runXdotool({ QStringLiteral("mousemove"), QStringLiteral("--window"), main,
            QString::number(from.x()), QString::number(from.y()), QStringLiteral("mousedown"),
            QStringLiteral("1") });
        for (int i = 1; i <= 8; ++i) {
            const QPoint at = from + i * step;
            runXdotool({ QStringLiteral("mousemove"), QStringLiteral("--window"), main,
                QString::number(at.x()), QString::number(at.y()) });
        }
        runXdotool({ QStringLiteral("mouseup"), QStringLiteral("1") });
        return true;
    }

    void signal(int number)
    {
#ifdef Q_OS_UNIX
        ::kill(pid_t(pid()), number);
#else
        Q_UNUSED(number);
#endif
    }

    bool waitForExit(int *exitCode = nullptr)
    {
        if (!waitFor([&] { return !running(); }))
            return false;
        m_process.waitForFinished();
        if (exitCode)
            *exitCode = m_process.exitStatus() == QProcess::NormalExit ? m_process.exitCode() : -1;
        return true;
    }

    // True while the program has a file of `folder` open other than its lock: it is in the
    // middle of writing a copy (the copy it recovered from was read before its window showed).
    bool writingInto(const QString &folder) const
    {
        const QString prefix = QFileInfo(folder).canonicalFilePath() + QLatin1Char('/');
        const QDir fds(QStringLiteral("/proc/%1/fd").arg(pid()));
        const QStringList entries
            = fds.entryList(QDir::System | QDir::Files | QDir::NoDotAndDotDot);
        for (const QString &fd : entries) {
            const QString target = QFileInfo(fds.filePath(fd)).symLinkTarget();
            if (target.startsWith(prefix) && !target.endsWith(QStringLiteral(".lock")))
                return true;
        }
        return false;
    }

    void killHard()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished();
        }
    }

private:
    // This program's visible windows that match the xdotool search terms.
    QString search(const QStringList &terms) const
    {
        return runXdotool(
            QStringList { QStringLiteral("search"), QStringLiteral("--all"),
                QStringLiteral("--onlyvisible"), QStringLiteral("--pid"), QString::number(pid()) }
            + terms);
    }

    QProcess m_process;
};

} // namespace programdriving
