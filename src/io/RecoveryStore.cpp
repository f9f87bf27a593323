/*
 * Keeps one recovery copy per running session in a shared folder, as files that have the session's
 * random id in common: the project, a JSON file with the original path, and a lock. A held lock
 * makes other instances skip that session's copy. claimOrphans() takes the locks it can get and
 * keeps them in m_orphanLocks, which reserves those entries until recover(), discard() or
 * releaseOrphans() lets them go. recover() needs a successful open() first, because it renames the
 * orphan's files to this session's id.
 */
#include "io/RecoveryStore.h"

#include "io/ProjectSerializer.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <QStandardPaths>
#include <QUuid>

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

// A missing, malformed or over-long file yields an empty path, which callers treat as an untitled
// document. The suffix is tested again here because the JSON may hold any text.
QString readOriginalPath(const QString &infoPath)
{
    QFile file(infoPath);
    if (!file.open(QIODevice::ReadOnly))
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
    if (!QDir().mkpath(m_folder)) {
        setError(error, QStringLiteral("Could not create the recovery folder %1").arg(m_folder));
        return false;
    }
    // Recovery copies hold the artist's unsaved work: nobody else may read them.
    QFile::setPermissions(m_folder, kOwnerOnlyFolder);
    auto lock = std::make_unique<QLockFile>(pathFor(m_sessionId, kLockSuffix));
    lock->setStaleLockTime(0);
    if (!lock->tryLock(0)) {
        setError(error, QStringLiteral("Could not lock the recovery folder %1").arg(m_folder));
        return false;
    }
    // Stored only once the lock is held, so isOpen() means that this session's id is protected.
    m_lock = std::move(lock);
    return true;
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
    const QDir dir(m_folder);
    // QDir::Time sorts the newest first, and the entries are returned in that order.
    const QFileInfoList copies
        = dir.entryInfoList({ QStringLiteral("*") + kCopySuffix }, QDir::Files, QDir::Time);
    for (const QFileInfo &copy : copies) {
        const QString id = copy.completeBaseName();
        // Entries claimed earlier are skipped, so a second call returns only copies that were not
        // claimed before.
        if (id == m_sessionId || m_orphanLocks.count(id))
            continue;
        // The lock of a running program is not stale; a dead program's is, whatever its age.
        auto lock = std::make_unique<QLockFile>(pathFor(id, kLockSuffix));
        lock->setStaleLockTime(0);
        if (!lock->tryLock(0))
            continue;
        // The map keeps the lock alive beyond this iteration; destroying the QLockFile here would
        // release the copy at once.
        m_orphanLocks.emplace(id, std::move(lock));
        entries.append(readEntry(id));
    }
    return entries;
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
    // Loading into a separate document means a damaged copy leaves both the caller's document and
    // the files as they were.
    CanvasDocument loaded;
    if (!ProjectSerializer::load(loaded, entry.copyPath, error))
        return false;
    // Taken over before anything else can go wrong: from here on it is this program's copy,
    // kept until the recovered document is saved, closed or autosaved again.
    const RecoveryCopyInfo own = copyInfoFor(entry.originalPath);
    // QFile::rename() refuses to overwrite, so this session's earlier copy has to be gone before
    // the rename.
    removeCopy(own);
    if (!QFile::rename(entry.copyPath, own.copyPath)) {
        setError(
            error, QStringLiteral("Could not take over the recovery copy %1").arg(entry.copyPath));
        return false;
    }
    // The result is not checked because the JSON may not exist; the path restored below comes from
    // the entry.
    QFile::rename(pathFor(entry.id, kInfoSuffix), own.infoPath);
    // The files now carry this session's id and are covered by m_lock, so the orphan's lock has
    // nothing left to guard.
    releaseOrphan(entry.id);
    DocumentState state = loaded.snapshot();
    state.filePath = entry.originalPath;
    // Marked as modified because the recovered content has not been saved to the original path.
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
