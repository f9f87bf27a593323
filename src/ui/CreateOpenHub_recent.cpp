#include "ui/CreateOpenHub.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>

#include <algorithm>

// The recent-project lists in the user settings. Paths compare without regard to letter case
// because the program's home platform treats file names that way.

namespace {

constexpr int kMaxRecentProjects = 10;

const QString kRecentProjects = QStringLiteral("recentProjects");
const QString kRecentSavedProjects = QStringLiteral("recentSavedProjects");
const QString kRecentLoadedProjects = QStringLiteral("recentLoadedProjects");

bool isProjectFileName(const QFileInfo &info)
{
    return info.suffix().compare(QLatin1String("qlr"), Qt::CaseInsensitive) == 0;
}

// Links are resolved where the file exists; a missing file keeps its absolute path so that
// a project on an unplugged drive is not forgotten.
QString storedFormOf(const QFileInfo &info)
{
    const QString canonical = info.canonicalFilePath();
    return canonical.isEmpty() ? QDir::cleanPath(info.absoluteFilePath()) : canonical;
}

QStringList normalizedStoredProjectPaths(const QString &key)
{
    QSettings settings;
    const QStringList stored = settings.value(key).toStringList();
    QStringList result;
    for (const QString &entry : stored) {
        const QString trimmed = entry.trimmed();
        if (trimmed.isEmpty())
            continue;
        const QFileInfo info(trimmed);
        if (!isProjectFileName(info))
            continue;
        const QString path = storedFormOf(info);
        if (!result.contains(path, Qt::CaseInsensitive))
            result.append(path);
    }
    result = result.mid(0, kMaxRecentProjects);
    if (result != stored)
        settings.setValue(key, result);
    return result;
}

void prependProjectPath(const QString &key, const QString &path)
{
    QStringList paths = normalizedStoredProjectPaths(key);
    paths.erase(std::remove_if(paths.begin(), paths.end(),
                    [&path](const QString &entry) {
                        return entry.compare(path, Qt::CaseInsensitive) == 0;
                    }),
        paths.end());
    paths.prepend(path);
    QSettings().setValue(key, paths.mid(0, kMaxRecentProjects));
}

void rememberProject(const QString &listKey, const QString &path)
{
    const QString trimmed = path.trimmed();
    if (trimmed.isEmpty())
        return;
    const QFileInfo info(trimmed);
    if (!info.isFile() || !isProjectFileName(info))
        return;
    const QString stored = storedFormOf(info);
    prependProjectPath(listKey, stored);
    prependProjectPath(kRecentProjects, stored);
}

} // namespace

QStringList CreateOpenHub::recentProjectPaths()
{
    // Every list is normalised, also those the cap leaves unread, so stale entries go everywhere.
    const QList<QStringList> lists = { normalizedStoredProjectPaths(kRecentProjects),
        normalizedStoredProjectPaths(kRecentSavedProjects),
        normalizedStoredProjectPaths(kRecentLoadedProjects) };
    QStringList merged;
    for (const QStringList &paths : lists) {
        for (const QString &path : paths) {
            if (merged.size() >= kMaxRecentProjects)
                return merged;
            if (!merged.contains(path, Qt::CaseInsensitive))
                merged.append(path);
        }
    }
    return merged;
}

void CreateOpenHub::rememberSavedProject(const QString &path)
{
    rememberProject(kRecentSavedProjects, path);
}

void CreateOpenHub::rememberLoadedProject(const QString &path)
{
    rememberProject(kRecentLoadedProjects, path);
}
