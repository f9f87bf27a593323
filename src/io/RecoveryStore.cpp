#include "io/RecoveryStore.h"

#include "document/FileChecks.h"
#include "io/ProjectSerializer.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <QStandardPaths>
#include <QUuid>

#include <cerrno>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

const QString kCopySuffix = QStringLiteral(".qlr");
const QString kInfoSuffix = QStringLiteral(".json");
const QString kLockSuffix = QStringLiteral(".lock");
const QString kOriginalPathKey = QStringLiteral("originalPath");
constexpr int kThumbnailSide = 96;

// A folder needs the execute bit as well, or its owner could not reach the files inside it.
const QFileDevice::Permissions kOwnerOnlyFolder
    = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;
const QFileDevice::Permissions kOwnerOnlyFile = QFileDevice::ReadOwner | QFileDevice::WriteOwner;

void setError(QString *error, const QString &text)
{
    if (error)
        *error = text;
}

// The case is ignored, so "ART.QLR" counts as a project just as "art.qlr" does.
bool isProjectPath(const QString &path)
{
    return path.endsWith(kCopySuffix, Qt::CaseInsensitive);
}

// Only a project can be saved back where it came from; an opened picture would be
// overwritten with project data, so such a document recovers without a path.
QString projectPathOrEmpty(const QString &path)
{
    return isProjectPath(path) ? path : QString();
}

bool writeInfo(const RecoveryCopyInfo &info, QString *error)
{
    QJsonObject object;
    object.insert(kOriginalPathKey, info.originalPath);
    const QByteArray bytes = QJsonDocument(object).toJson(QJsonDocument::Compact);
    QSaveFile file(info.infoPath);
    // QSaveFile replaces the target only at commit(), so a failure in any of these steps leaves
    // the previous JSON in place.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        setError(error, file.errorString());
        return false;
    }
    QFile::setPermissions(info.infoPath, kOwnerOnlyFile);
    return true;
}

// Whatever another user could have put into the folder is not this program's: only a plain
// file of our own (no link, no pipe) counts as a copy or as what a copy says about itself.
bool isOwnFile(const QString &path)
{
#ifdef Q_OS_UNIX
    struct stat status = {};
    return ::lstat(QFile::encodeName(path).constData(), &status) == 0 && S_ISREG(status.st_mode)
        && status.st_uid == ::geteuid();
#else
    // The folder lies in the user's own profile, which nobody else can write to.
    return QFileInfo(path).isFile() && !QFileInfo(path).isSymLink();
#endif
}

QString shownFolder(const QString &folder)
{
    return QDir::toNativeSeparators(folder);
}

#ifdef Q_OS_UNIX
// The folder holds the artist's unsaved work and says where it is saved back: it must be
// ours, and nobody else may read or change it.
bool checkFolderIsPrivate(const QString &folder, QString *error)
{
    const QByteArray path = QFile::encodeName(folder);
    struct stat status = {};
    if (::stat(path.constData(), &status) != 0) {
        setError(error,
            QStringLiteral("Could not open the recovery folder %1: %2")
                .arg(shownFolder(folder), qt_error_string(errno)));
        return false;
    }
    if (status.st_uid != ::geteuid()) {
        setError(error,
            QStringLiteral("The recovery folder %1 belongs to another user.")
                .arg(shownFolder(folder)));
        return false;
    }
    if ((status.st_mode & 0077) != 0
        && (::chmod(path.constData(), 0700) != 0 || ::stat(path.constData(), &status) != 0
            || (status.st_mode & 0077) != 0)) {
        setError(error,
            QStringLiteral("The recovery folder %1 is open to other users and could not be "
                           "made private.")
                .arg(shownFolder(folder)));
        return false;
    }
    return true;
}
#endif

QString readOriginalPath(const QString &infoPath)
{
    if (!isOwnFile(infoPath))
        return QString();
    QFile file(infoPath);
    if (!FileChecks::openForReading(file, nullptr))
        return QString();
    const QJsonObject object = QJsonDocument::fromJson(file.read(64 * 1024)).object();
    return projectPathOrEmpty(object.value(kOriginalPathKey).toString());
}

} // namespace

RecoveryStore::RecoveryStore(const QString &folder)
    : m_folder(folder)
    , m_sessionId(QUuid::createUuid().toString(QUuid::WithoutBraces))
{
}

RecoveryStore::~RecoveryStore()
{
    // Only the locks go; the copies stay on disk, so entries neither recovered nor discarded can
    // be claimed again later.
    releaseOrphans();
}

QString RecoveryStore::defaultFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation)
        + QStringLiteral("/recovery");
}

QString RecoveryStore::untitledName()
{
    return QStringLiteral("Untitled");
}

bool RecoveryStore::open(QString *error)
{
    if (m_lock)
        return true;
    m_openError.clear();
    if (!openFolder(&m_openError)) {
        setError(error, m_openError);
        return false;
    }
    auto lock = std::make_unique<QLockFile>(pathFor(m_sessionId, kLockSuffix));
    lock->setStaleLockTime(0);
    if (!lock->tryLock(0)) {
        m_openError
            = QStringLiteral("Could not lock the recovery folder %1").arg(shownFolder(m_folder));
        setError(error, m_openError);
        return false;
    }
    m_lock = std::move(lock);
    return true;
}

bool RecoveryStore::openFolder(QString *error) const
{
    errno = 0;
    if (!QDir().mkpath(m_folder)) {
        // The system's reason alone ("No such file or directory") would not say which folder.
        const int reason = errno;
        QString text
            = QStringLiteral("Could not create the recovery folder %1").arg(shownFolder(m_folder));
        if (reason != 0)
            text += QStringLiteral(": ") + qt_error_string(reason);
        setError(error, text);
        return false;
    }
#ifdef Q_OS_UNIX
    return checkFolderIsPrivate(m_folder, error);
#else
    // Recovery copies hold the artist's unsaved work: nobody else may read them.
    QFile::setPermissions(m_folder, kOwnerOnlyFolder);
    return true;
#endif
}

QString RecoveryStore::pathFor(const QString &id, const QString &suffix) const
{
    return QDir(m_folder).filePath(id + suffix);
}

// Both file paths depend on the session id alone, so each write replaces the session's previous
// copy. A document opened from "photo.png" gets an empty original path, while "art.qlr" keeps its
// own.
RecoveryCopyInfo RecoveryStore::copyInfoFor(const QString &documentPath) const
{
    RecoveryCopyInfo info;
    info.copyPath = pathFor(m_sessionId, kCopySuffix);
    info.infoPath = pathFor(m_sessionId, kInfoSuffix);
    info.originalPath = projectPathOrEmpty(documentPath);
    return info;
}

bool RecoveryStore::writeCopy(
    const DocumentState &state, const RecoveryCopyInfo &info, QString *error)
{
    CanvasDocument document;
    // The state goes into a scratch document because the serializer saves a CanvasDocument; the
    // live document is not touched.
    document.restore(state);
    // The path goes first: a kill between the two leaves the older pixels beside the newer
    // path, which loses nothing, while the pixels are only ever replaced whole.
    if (!writeInfo(info, error))
        return false;
    if (!ProjectSerializer::save(document, info.copyPath, error))
        return false;
    QFile::setPermissions(info.copyPath, kOwnerOnlyFile);
    return true;
}

void RecoveryStore::removeCopy(const RecoveryCopyInfo &info)
{
    QFile::remove(info.copyPath);
    QFile::remove(info.infoPath);
}

QList<RecoveryEntry> RecoveryStore::claimOrphans()
{
    QList<RecoveryEntry> entries;
    if (!isOpen())
        return entries;
    const QDir dir(m_folder);
    const QFileInfoList copies
        = dir.entryInfoList({ QStringLiteral("*") + kCopySuffix }, QDir::Files, QDir::Time);
    for (const QFileInfo &copy : copies) {
        const QString id = copy.completeBaseName();
        if (id == m_sessionId || m_orphanLocks.count(id) || !isOwnFile(copy.filePath()))
            continue;
        // The lock of a running program is not stale; a dead program's is, whatever its age.
        auto lock = std::make_unique<QLockFile>(pathFor(id, kLockSuffix));
        lock->setStaleLockTime(0);
        if (!lock->tryLock(0))
            continue;
        m_orphanLocks.emplace(id, std::move(lock));
        entries.append(readEntry(id));
    }
    removeStaleLocks();
    return entries;
}

// A program killed before it wrote a copy leaves only its lock behind. A lock whose program
// is gone is taken over and let go, which removes it; a living program's lock stays.
void RecoveryStore::removeStaleLocks()
{
    const QDir dir(m_folder);
    const QStringList locks
        = dir.entryList({ QStringLiteral("*") + kLockSuffix }, QDir::Files | QDir::Hidden);
    for (const QString &name : locks) {
        const QString id = name.chopped(kLockSuffix.size());
        const QString path = dir.filePath(name);
        if (id == m_sessionId || m_orphanLocks.count(id) || !isOwnFile(path))
            continue;
        QLockFile lock(path);
        lock.setStaleLockTime(0);
        if (lock.tryLock(0))
            lock.unlock();
    }
}

// A copy that fails to load still gives an entry, with `readable` false and the reason in
// `problem`, so it can be shown and discarded.
RecoveryEntry RecoveryStore::readEntry(const QString &id) const
{
    RecoveryEntry entry;
    entry.id = id;
    entry.copyPath = pathFor(id, kCopySuffix);
    entry.savedAt = QFileInfo(entry.copyPath).lastModified();
    entry.originalPath = readOriginalPath(pathFor(id, kInfoSuffix));
    entry.documentName
        = entry.originalPath.isEmpty() ? untitledName() : QFileInfo(entry.originalPath).fileName();
    CanvasDocument document;
    entry.readable = ProjectSerializer::load(document, entry.copyPath, &entry.problem);
    if (entry.readable) {
        // The longer side becomes 96 pixels: a 1920x1080 picture gives a 96x54 thumbnail.
        entry.thumbnail = document.compositedImage(true).scaled(
            kThumbnailSide, kThumbnailSide, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    }
    return entry;
}

bool RecoveryStore::recover(const RecoveryEntry &entry, CanvasDocument &document, QString *error)
{
    if (!isOpen()) {
        setError(error, QStringLiteral("The recovery folder is not open."));
        return false;
    }
    CanvasDocument loaded;
    if (!ProjectSerializer::load(loaded, entry.copyPath, error))
        return false;
    // Taken over before anything else can go wrong: from here on it is this program's copy,
    // kept until the recovered document is saved, closed or autosaved again.
    const RecoveryCopyInfo own = copyInfoFor(entry.originalPath);
    removeCopy(own);
    if (!QFile::rename(entry.copyPath, own.copyPath)) {
        setError(
            error, QStringLiteral("Could not take over the recovery copy %1").arg(entry.copyPath));
        return false;
    }
    // A side file that is not ours said nothing the entry took up; it is not carried over.
    const QString info = pathFor(entry.id, kInfoSuffix);
    if (isOwnFile(info))
        QFile::rename(info, own.infoPath);
    releaseOrphan(entry.id);
    DocumentState state = loaded.snapshot();
    state.filePath = entry.originalPath;
    state.modified = true;
    document.restore(state);
    return true;
}

void RecoveryStore::discard(const RecoveryEntry &entry)
{
    // The copy, its path and any temporary left by a write that was cut short.
    const QDir dir(m_folder);
    const QStringList files = dir.entryList({ entry.id + QStringLiteral(".*") }, QDir::Files);
    for (const QString &name : files) {
        // The lock file is left to QLockFile, which deletes it when releaseOrphan() drops the lock
        // below.
        if (!name.endsWith(kLockSuffix))
            QFile::remove(dir.filePath(name));
    }
    releaseOrphan(entry.id);
}

void RecoveryStore::releaseOrphan(const QString &id)
{
    // Erasing the map entry destroys the QLockFile and so unlocks it; an unknown id is ignored.
    auto it = m_orphanLocks.find(id);
    if (it != m_orphanLocks.end())
        m_orphanLocks.erase(it);
}

void RecoveryStore::releaseOrphans()
{
    m_orphanLocks.clear();
}
