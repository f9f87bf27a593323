/*
 * Reads and builds ZIP archives in memory through libzip. ZipReader opens a read-only archive over
 * the caller's bytes, then finds entries by name and inflates them under a size cap; its other
 * calls need a successful open() first. ZipWriter creates an empty memory buffer in its
 * constructor, queues entries in add(), and has libzip write them into that buffer in finish(),
 * which copies the result out. A failure noted along the way makes finish() return no bytes.
 */
#include "io/ZipArchive.h"

#include <zip.h>

#include <cstdio>
#include <list>

namespace {

void setError(QString *error, const QString &message)
{
    if (error)
        *error = message;
}

QString errorText(zip_error_t *zipError)
{
    return QString::fromUtf8(zip_error_strerror(zipError));
}

} // namespace

struct ZipReader::Handle
{
    zip_t *archive = nullptr;
    ~Handle()
    {
        // Frees the archive and its source without writing anything back.
        if (archive)
            zip_discard(archive);
    }
    // Returns the entry's index, or a negative number when the name is absent, which callers must
    // test before using it.
    zip_int64_t locate(const QString &name) const
    {
        return zip_name_locate(archive, name.toUtf8().constData(), ZIP_FL_ENC_GUESS);
    }
};

ZipReader::ZipReader()
    : m_handle(std::make_unique<Handle>())
{
}

ZipReader::~ZipReader() = default;

bool ZipReader::open(const QByteArray &bytes, QString *error)
{
    zip_error_t zipError;
    zip_error_init(&zipError);
    // The 0 tells libzip not to free the memory, which stays the caller's.
    zip_source_t *source
        = zip_source_buffer_create(bytes.constData(), zip_uint64_t(bytes.size()), 0, &zipError);
    if (source)
        m_handle->archive = zip_open_from_source(source, ZIP_RDONLY, &zipError);
    if (!m_handle->archive) {
        setError(error, errorText(&zipError));
        // zip_open_from_source() takes over the source only when it succeeds, so after a failure
        // it has to be freed here.
        if (source)
            zip_source_free(source);
    }
    zip_error_fini(&zipError);
    return m_handle->archive != nullptr;
}

QList<QString> ZipReader::entryNames() const
{
    QList<QString> names;
    const zip_int64_t count = zip_get_num_entries(m_handle->archive, 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        // An entry whose name libzip cannot return is skipped, so the list can be shorter than the
        // count.
        if (const char *name = zip_get_name(m_handle->archive, zip_uint64_t(i), ZIP_FL_ENC_GUESS))
            names.append(QString::fromUtf8(name));
    }
    return names;
}

bool ZipReader::contains(const QString &name) const
{
    return m_handle->locate(name) >= 0;
}

qint64 ZipReader::declaredSize(const QString &name) const
{
    const zip_int64_t index = m_handle->locate(name);
    zip_stat_t stat;
    // libzip marks which fields it filled in, so the size is used only when its flag is set.
    if (index < 0 || zip_stat_index(m_handle->archive, zip_uint64_t(index), 0, &stat) != 0
        || !(stat.valid & ZIP_STAT_SIZE))
        return -1;
    return qint64(stat.size);
}

ZipReader::ReadResult ZipReader::read(
    const QString &name, qint64 maxBytes, QByteArray *out, bool prefixOnly) const
{
    const zip_int64_t index = m_handle->locate(name);
    if (index < 0)
        return ReadResult::Missing;
    zip_file_t *file = zip_fopen_index(m_handle->archive, zip_uint64_t(index), 0);
    if (!file)
        return ReadResult::Failed;
    // One byte more than allowed tells an entry that is too long from one that fits exactly.
    const qint64 want = prefixOnly ? maxBytes : maxBytes + 1;
    QByteArray data;
    // The buffer starts at 1 MiB or less and doubles as data arrives, so memory follows the real
    // length and not the declared one. With a 10 MiB cap, a 3 MiB entry takes buffers of 1, 2 and
    // 4 MiB before the final trim.
    data.resize(qsizetype(qMin<qint64>(want, 1 << 20)));
    qint64 filled = 0;
    ReadResult result = ReadResult::Ok;
    while (filled < want) {
        if (filled == data.size())
            data.resize(qsizetype(qMin<qint64>(want, qint64(data.size()) * 2)));
        const zip_int64_t got
            = zip_fread(file, data.data() + filled, zip_uint64_t(data.size() - filled));
        if (got < 0) {
            result = ReadResult::Failed;
            break;
        }
        if (got == 0)
            break;
        filled += got;
    }
    zip_fclose(file);
    // With a cap of 100, up to 101 bytes are requested: 100 received is Ok, 101 is TooLarge.
    if (result == ReadResult::Ok && !prefixOnly && filled > maxBytes)
        result = ReadResult::TooLarge;
    if (result == ReadResult::Ok) {
        // `out` is written only on success; after any other result it keeps its old content.
        data.resize(qsizetype(filled));
        *out = data;
    }
    return result;
}

struct ZipWriter::Handle
{
    zip_source_t *buffer = nullptr;
    zip_t *archive = nullptr;
    // libzip reads the entry data only when the archive is closed.
    std::list<QByteArray> kept;
    QString failure;
    ~Handle()
    {
        // The archive writes to the buffer, so it is discarded before this handle gives up its own
        // reference.
        if (archive)
            zip_discard(archive);
        if (buffer)
            zip_source_free(buffer);
    }
};

ZipWriter::ZipWriter()
    : m_handle(std::make_unique<Handle>())
{
    zip_error_t zipError;
    zip_error_init(&zipError);
    m_handle->buffer = zip_source_buffer_create(nullptr, 0, 0, &zipError);
    if (m_handle->buffer) {
        // Kept past zip_close, which writes the archive into it.
        zip_source_keep(m_handle->buffer);
        // ZIP_TRUNCATE starts an empty archive, so the zero-length buffer is not parsed as an
        // existing ZIP.
        m_handle->archive = zip_open_from_source(m_handle->buffer, ZIP_TRUNCATE, &zipError);
    }
    if (!m_handle->archive)
        m_handle->failure = errorText(&zipError);
    zip_error_fini(&zipError);
}

ZipWriter::~ZipWriter() = default;

bool ZipWriter::add(const QString &name, const QByteArray &data, bool stored)
{
    if (!m_handle->archive)
        return false;
    // libzip receives a pointer into this kept copy, since the caller's array may be gone by the
    // time finish() reads it.
    m_handle->kept.push_back(data);
    const QByteArray &kept = m_handle->kept.back();
    zip_source_t *source
        = zip_source_buffer(m_handle->archive, kept.constData(), zip_uint64_t(kept.size()), 0);
    const zip_int64_t index = source
        ? zip_file_add(m_handle->archive, name.toUtf8().constData(), source, ZIP_FL_ENC_UTF_8)
        : -1;
    if (index < 0) {
        // zip_file_add() takes over the source only on success, so a rejected one is still ours to
        // free.
        if (source)
            zip_source_free(source);
        m_handle->failure = QString::fromUtf8(zip_strerror(m_handle->archive));
        return false;
    }
    if (zip_set_file_compression(
            m_handle->archive, zip_uint64_t(index), stored ? ZIP_CM_STORE : ZIP_CM_DEFLATE, 0)
        != 0) {
        m_handle->failure = QString::fromUtf8(zip_strerror(m_handle->archive));
        return false;
    }
    return true;
}

QByteArray ZipWriter::finish(QString *error)
{
    // One failed add() spoils the whole archive, so a ZIP that lacks an entry is never handed out.
    if (!m_handle->archive || !m_handle->failure.isEmpty()) {
        setError(error, m_handle->failure);
        return QByteArray();
    }
    // On failure the archive stays open and its pointer stays set, so the destructor discards it.
    if (zip_close(m_handle->archive) != 0) {
        setError(error, QString::fromUtf8(zip_strerror(m_handle->archive)));
        return QByteArray();
    }
    // A successful zip_close() has freed the archive; clearing the pointer keeps the destructor
    // from freeing it twice.
    m_handle->archive = nullptr;
    zip_source_t *buffer = m_handle->buffer;
    QByteArray bytes;
    if (zip_source_open(buffer) == 0) {
        // The finished size is found by seeking to the end and asking for the position, then
        // rewinding to read.
        zip_source_seek(buffer, 0, SEEK_END);
        const zip_int64_t size = zip_source_tell(buffer);
        zip_source_seek(buffer, 0, SEEK_SET);
        if (size > 0) {
            bytes.resize(qsizetype(size));
            if (zip_source_read(buffer, bytes.data(), zip_uint64_t(size)) != size)
                bytes.clear();
        }
        zip_source_close(buffer);
    }
    if (bytes.isEmpty())
        setError(error, QStringLiteral("The archive could not be assembled in memory."));
    return bytes;
}
