#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <memory>

class QIODevice;

// A ZIP archive read through libzip, from memory or from an open file. Nothing is ever
// extracted to disk: entries are looked up by name and inflated into memory with a cap on
// their size.
class ZipReader final
{
public:
    ZipReader();
    ~ZipReader();
    ZipReader(const ZipReader &) = delete;
    ZipReader &operator=(const ZipReader &) = delete;

    // Opens the archive over `bytes`, which must outlive the reader.
    bool open(const QByteArray &bytes, QString *error);
    // Opens the archive over a device open for reading, which must outlive the reader. Only
    // the table of contents and the entries asked for are read, so the file's size costs
    // no memory; a table of contents larger than kMaxDirectoryBytes is refused.
    bool open(QIODevice *device, QString *error);

    // Far more than the table of contents of any honest layered image needs.
    static constexpr qint64 kMaxDirectoryBytes = 16 * 1024 * 1024;

    QList<QString> entryNames() const;
    bool contains(const QString &name) const;
    // The size the archive declares for the inflated entry; -1 when it has no such entry.
    qint64 declaredSize(const QString &name) const;

    enum class ReadResult { Ok, Missing, TooLarge, Failed };
    // Inflates at most `maxBytes` of the entry; a longer entry is TooLarge, whatever its
    // header claimed. With `prefixOnly` the first `maxBytes` bytes are enough.
    ReadResult read(
        const QString &name, qint64 maxBytes, QByteArray *out, bool prefixOnly = false) const;

private:
    struct Handle;
    std::unique_ptr<Handle> m_handle;
};

// Builds a ZIP archive in memory, entries in the order they are added.
class ZipWriter final
{
public:
    ZipWriter();
    ~ZipWriter();
    ZipWriter(const ZipWriter &) = delete;
    ZipWriter &operator=(const ZipWriter &) = delete;

    // Stored entries are kept as they are (already compressed data, or a name that must
    // be readable at a fixed offset); the others are deflated.
    bool add(const QString &name, const QByteArray &data, bool stored);
    // The finished archive; empty (and the error filled) when libzip failed.
    QByteArray finish(QString *error);

private:
    struct Handle;
    std::unique_ptr<Handle> m_handle;
};
