#pragma once

#include "document/CanvasDocument.h"

#include <QDateTime>
#include <QImage>
#include <QList>
#include <QLockFile>
#include <QString>

#include <map>
#include <memory>

// One recovery copy left behind by a program that is gone.
struct RecoveryEntry
{
    QString id;
    QString copyPath;
    QString documentName; // "Untitled" when the document never had a path
    QString originalPath; // empty when the document never had a project path
    QDateTime savedAt;
    bool readable = false;
    QString problem; // why an unreadable copy could not be read
    QImage thumbnail;
};

// What a recovery copy needs to say besides the pixels: where the document came from.
struct RecoveryCopyInfo
{
    QString copyPath;
    QString infoPath;
    QString originalPath;
};

// The recovery folder: this program's own copy, owned through a lock file so that another
// program running at the same time never takes it, and the copies of programs that died.
class RecoveryStore final
{
public:
    explicit RecoveryStore(const QString &folder = defaultFolder());
    ~RecoveryStore();
    RecoveryStore(const RecoveryStore &) = delete;
    RecoveryStore &operator=(const RecoveryStore &) = delete;

    static QString defaultFolder();
    static QString untitledName();

    // Creates the folder (owner only) and takes this program's lock. A folder that belongs to
    // another user, or that others can reach and that cannot be made private, is refused.
    bool open(QString *error = nullptr);
    bool isOpen() const { return m_lock != nullptr; }
    // Why the last open failed, naming the folder; empty after a successful one.
    QString openError() const { return m_openError; }
    QString folder() const { return m_folder; }
    RecoveryCopyInfo copyInfoFor(const QString &documentPath) const;

    // Thread-safe: touches only the files named in `info`. Writes to a temporary file renamed
    // over the copy once complete, so the previous copy survives any failure or kill.
    static bool writeCopy(
        const DocumentState &state, const RecoveryCopyInfo &info, QString *error = nullptr);
    static void removeCopy(const RecoveryCopyInfo &info);

    // Copies whose program is gone, each now locked by this program until it is recovered,
    // discarded or released. Copies of running programs, and files in the folder that are
    // not this user's own plain files, are left alone. Nothing while the folder is not open.
    // Lock files of programs that are gone are removed on the way.
    QList<RecoveryEntry> claimOrphans();
    // Loads the copy into `document` as a modified document at its original path and makes
    // the copy this program's own, so that it stays safe until the next autosave replaces it.
    bool recover(const RecoveryEntry &entry, CanvasDocument &document, QString *error = nullptr);
    void discard(const RecoveryEntry &entry);
    void releaseOrphans();

private:
    bool openFolder(QString *error) const;
    QString pathFor(const QString &id, const QString &suffix) const;
    RecoveryEntry readEntry(const QString &id) const;
    void removeStaleLocks();
    void releaseOrphan(const QString &id);

    QString m_folder;
    QString m_sessionId;
    QString m_openError;
    std::unique_ptr<QLockFile> m_lock;
    std::map<QString, std::unique_ptr<QLockFile>> m_orphanLocks;
};
