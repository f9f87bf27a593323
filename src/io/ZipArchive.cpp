/*
 * Reads ZIP archives from memory or a QIODevice and builds new ones in memory, with libzip doing
 * the format work. On the reading side, one of the two open calls has to succeed first; lookups by
 * name then turn into libzip indexes. A device is served through a callback, after a scan of its
 * tail has limited the table of contents. On the writing side, add queues entries and finish
 * closes the archive into a memory buffer and copies the result out. Each class keeps its libzip
 * objects in a Handle whose destructor releases them.
 */
#include "io/ZipArchive.h"

#include <QIODevice>
#include <QtEndian>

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

// libzip reads the archive through this, so only what it asks for is ever in memory.
struct DeviceSource
{
    QIODevice *device = nullptr;
    zip_error_t error;
};

// Returns libzip's failure value of -1; the code stored here is handed over when libzip follows up
// with ZIP_SOURCE_ERROR.
zip_int64_t failWith(DeviceSource *source, int code)
{
    zip_error_set(&source->error, code, 0);
    return -1;
}

// Answers libzip's source commands, with a meaning of the return value that depends on the
// command: a byte count for a read, where 0 is the end, a position for a tell, and -1 for failure.
// The device itself is neither opened nor closed here, so it has to be open already and outlive
// the archive.
zip_int64_t readDevice(void *state, void *data, zip_uint64_t length, zip_source_cmd_t command)
{
    auto *source = static_cast<DeviceSource *>(state);
    QIODevice *device = source->device;
    switch (command) {
    case ZIP_SOURCE_OPEN:
        return device->seek(0) ? 0 : failWith(source, ZIP_ER_SEEK);
    case ZIP_SOURCE_READ: {
        const qint64 got = device->read(static_cast<char *>(data), qint64(length));
        return got < 0 ? failWith(source, ZIP_ER_READ) : got;
    }
    case ZIP_SOURCE_CLOSE:
        return 0;
    case ZIP_SOURCE_STAT: {
        auto *stat = ZIP_SOURCE_GET_ARGS(zip_stat_t, data, length, &source->error);
        if (!stat)
            return -1;
        zip_stat_init(stat);
        stat->size = zip_uint64_t(device->size());
        stat->valid |= ZIP_STAT_SIZE;
        return sizeof(zip_stat_t);
    }
    case ZIP_SOURCE_ERROR:
        return zip_error_to_data(&source->error, data, length);
    // Last command a source receives. The state belongs to the source by then, so it is deleted
    // here and must not be touched afterwards.
    case ZIP_SOURCE_FREE:
        zip_error_fini(&source->error);
        delete source;
        return 0;
    case ZIP_SOURCE_SEEK: {
        // Resolves the start, current or end based request into an absolute offset, and fails if
        // that falls outside the device.
        const zip_int64_t offset = zip_source_seek_compute_offset(zip_uint64_t(device->pos()),
            zip_uint64_t(device->size()), data, length, &source->error);
        if (offset < 0)
            return -1;
        return device->seek(offset) ? 0 : failWith(source, ZIP_ER_SEEK);
    }
    case ZIP_SOURCE_TELL:
        return device->pos();
    case ZIP_SOURCE_SUPPORTS:
        return ZIP_SOURCE_SUPPORTS_SEEKABLE;
    default:
        return failWith(source, ZIP_ER_OPNOTSUPP);
    }
}

bool readAt(QIODevice *device, qint64 offset, qint64 length, QByteArray *out)
{
    // An unsigned 64-bit offset taken from the file can turn negative when converted to qint64,
    // hence the first test. A short read counts as failure too.
    if (offset < 0 || !device->seek(offset))
        return false;
    *out = device->read(length);
    return out->size() == length;
}

// The largest table of contents any end record near the end of the file claims. libzip
// reads a table whole, so a forged size must be refused before libzip sees the file.
qint64 claimedDirectoryBytes(QIODevice *device)
{
    constexpr qint64 kEndRecordBytes = 22;
    constexpr qint64 kLocatorBytes = 20;
    constexpr qint64 kEnd64Bytes = 56;
    const qint64 fileSize = device->size();
    // The end record is 22 bytes plus a comment of up to 65535, so it must start within the last
    // 65557 bytes.
    const qint64 tailBytes = qMin<qint64>(fileSize, 0xffff + kEndRecordBytes);
    QByteArray tail;
    if (!readAt(device, fileSize - tailBytes, tailBytes, &tail))
        return 0;
    qint64 largest = 0;
    // Walks backwards through every signature, since a comment may contain one as well. The step
    // from position 0 has to end the loop explicitly: lastIndexOf takes -1 as the last position
    // and would start over.
    for (qsizetype at = tail.lastIndexOf("PK\x05\x06"); at >= 0;
         at = at > 0 ? tail.lastIndexOf("PK\x05\x06", at - 1) : -1) {
        if (at + kEndRecordBytes > tail.size())
            continue;
        qint64 bytes = qFromLittleEndian<quint32>(tail.constData() + at + 12);
        // The 32-bit size field is full, so the real size is in the ZIP64 end record, found
        // through the locator just before this record. The cap at 2^62 keeps a huge value positive
        // as qint64, so it still compares as larger than the file.
        if (bytes == 0xffffffff && at >= kLocatorBytes
            && tail.mid(at - kLocatorBytes, 4) == "PK\x06\x07") {
            QByteArray end64;
            const auto offset
                = qint64(qFromLittleEndian<quint64>(tail.constData() + at - kLocatorBytes + 8));
            if (readAt(device, offset, kEnd64Bytes, &end64) && end64.startsWith("PK\x06\x06"))
                bytes = qint64(qMin<quint64>(
                    qFromLittleEndian<quint64>(end64.constData() + 40), quint64(1) << 62));
        }
        // A table that could not even fit in the file is refused by libzip unread.
        if (bytes <= fileSize)
            largest = qMax(largest, bytes);
    }
    return largest;
}

} // namespace

struct ZipReader::Handle
{
    zip_t *archive = nullptr;
    ~Handle()
    {
        if (archive)
            zip_discard(archive);
    }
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

// The buffer source does not copy, so the caller's bytes must stay alive and unchanged for as long
// as this reader is used.
bool ZipReader::open(const QByteArray &bytes, QString *error)
{
    zip_error_t zipError;
    zip_error_init(&zipError);
    zip_source_t *source
        = zip_source_buffer_create(bytes.constData(), zip_uint64_t(bytes.size()), 0, &zipError);
    if (source)
        m_handle->archive = zip_open_from_source(source, ZIP_RDONLY, &zipError);
    // A successful open hands the source to the archive; after a failed one it is still ours to
    // free. The error text must be fetched before zip_error_fini.
    if (!m_handle->archive) {
        setError(error, errorText(&zipError));
        if (source)
            zip_source_free(source);
    }
    zip_error_fini(&zipError);
    return m_handle->archive != nullptr;
}

bool ZipReader::open(QIODevice *device, QString *error)
{
    if (claimedDirectoryBytes(device) > kMaxDirectoryBytes) {
        setError(error, QStringLiteral("The archive's table of contents is too large."));
        return false;
    }
    zip_error_t zipError;
    zip_error_init(&zipError);
    auto *state = new DeviceSource;
    state->device = device;
    zip_error_init(&state->error);
    zip_source_t *source = zip_source_function_create(readDevice, state, &zipError);
    // Without a source, nobody will send ZIP_SOURCE_FREE, so the state is deleted by hand.
    // Otherwise freeing the source deletes it.
    if (!source) {
        zip_error_fini(&state->error);
        delete state;
    } else {
        m_handle->archive = zip_open_from_source(source, ZIP_RDONLY, &zipError);
    }
    if (!m_handle->archive) {
        setError(error, errorText(&zipError));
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
        // Entries without a readable name are skipped, so a position in the list need not match
        // libzip's index.
        if (const char *name = zip_get_name(m_handle->archive, zip_uint64_t(i), ZIP_FL_ENC_GUESS))
            names.append(QString::fromUtf8(name));
    }
    return names;
}

bool ZipReader::contains(const QString &name) const
{
    return m_handle->locate(name) >= 0;
}

// Gives the size the archive states, without unpacking anything; -1 covers both a missing entry
// and an unknown size.
qint64 ZipReader::declaredSize(const QString &name) const
{
    const zip_int64_t index = m_handle->locate(name);
    zip_stat_t stat;
    if (index < 0 || zip_stat_index(m_handle->archive, zip_uint64_t(index), 0, &stat) != 0
        || !(stat.valid & ZIP_STAT_SIZE))
        return -1;
    return qint64(stat.size);
}

// Leaves the output untouched unless the result is Ok. With maxBytes 10, up to 11 bytes are
// requested: a 10-byte entry ends at 10 and passes, a longer one reaches 11 and is TooLarge. With
// prefixOnly, 10 are requested and a longer entry yields its first 10.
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
    // Starts at 1 MiB at most and doubles when full, so memory follows the bytes really unpacked,
    // not the limit or the stated size.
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
    if (result == ReadResult::Ok && !prefixOnly && filled > maxBytes)
        result = ReadResult::TooLarge;
    if (result == ReadResult::Ok) {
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
    // The latest error from the constructor or add. Once set it stays, and finish refuses to
    // produce an archive.
    QString failure;
    ~Handle()
    {
        // Runs before the members are destroyed, so the kept entry data is still there while
        // libzip lets go of its sources.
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
        m_handle->archive = zip_open_from_source(m_handle->buffer, ZIP_TRUNCATE, &zipError);
    }
    if (!m_handle->archive)
        m_handle->failure = errorText(&zipError);
    zip_error_fini(&zipError);
}

ZipWriter::~ZipWriter() = default;

// A failure here, such as a name already added, spoils the whole archive, not just this entry.
bool ZipWriter::add(const QString &name, const QByteArray &data, bool stored)
{
    if (!m_handle->archive)
        return false;
    // Keeping a QByteArray shares the caller's data and holds it in place even if the caller
    // changes or drops its own.
    m_handle->kept.push_back(data);
    const QByteArray &kept = m_handle->kept.back();
    zip_source_t *source
        = zip_source_buffer(m_handle->archive, kept.constData(), zip_uint64_t(kept.size()), 0);
    const zip_int64_t index = source
        ? zip_file_add(m_handle->archive, name.toUtf8().constData(), source, ZIP_FL_ENC_UTF_8)
        : -1;
    // The archive owns the source once it is added, so it is freed here but not when setting the
    // compression fails below.
    if (index < 0) {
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

// Succeeds once at most: afterwards the archive is gone, so add returns false and another finish
// returns empty bytes.
QByteArray ZipWriter::finish(QString *error)
{
    if (!m_handle->archive || !m_handle->failure.isEmpty()) {
        setError(error, m_handle->failure);
        return QByteArray();
    }
    if (zip_close(m_handle->archive) != 0) {
        setError(error, QString::fromUtf8(zip_strerror(m_handle->archive)));
        return QByteArray();
    }
    // zip_close has freed the archive; a pointer left here would be discarded again by the
    // destructor. After a failed close it is still valid and stays set for that.
    m_handle->archive = nullptr;
    zip_source_t *buffer = m_handle->buffer;
    QByteArray bytes;
    if (zip_source_open(buffer) == 0) {
        zip_source_seek(buffer, 0, SEEK_END);
        const zip_int64_t size = zip_source_tell(buffer);
        zip_source_seek(buffer, 0, SEEK_SET);
        if (size > 0) {
            bytes.resize(qsizetype(size));
            // A short read drops everything, so a partial archive is reported as an error below
            // instead of being returned.
            if (zip_source_read(buffer, bytes.data(), zip_uint64_t(size)) != size)
                bytes.clear();
        }
        zip_source_close(buffer);
    }
    if (bytes.isEmpty())
        setError(error, QStringLiteral("The archive could not be assembled in memory."));
    return bytes;
}
