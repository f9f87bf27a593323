/*
 * Defines the journal's binary records, with a writer and a reader for each kind of body. Writers
 * fill a body through one stream setup, and frame() puts the length and checksum before it;
 * readers take a body already stripped of its frame and return false unless it parses exactly. A
 * step's body has a small plain header before a payload that may be compressed, so its serial can
 * be read without unpacking pixels. Sizes and counts from the file are checked before memory is
 * asked for or loops run on them. A reader may have changed its outputs before failing, so they
 * count only when it returns true.
 */
#include "io/HistoryJournalFormat.h"

#include "document/LayerFormat.h"

#include <QDataStream>
#include <QFile>
#include <QIODevice>

#include <array>
#include <filesystem>
#include <system_error>

#ifdef QUELLORA_HAVE_LIBDEFLATE
#include <libdeflate.h>
#endif
#ifdef Q_OS_UNIX
#include <sys/stat.h>
#endif

namespace HistoryJournalFormat {

namespace {

    // These values are stored in the file, so changing one would make existing journals
    // unreadable.
    constexpr quint8 kStored = 0;
    constexpr quint8 kDeflated = 1;
    // Upper bounds for counts read from a file, so that a damaged count cannot drive a huge loop.
    constexpr quint32 kMaxKeptImages = 4096;
    constexpr quint32 kMaxOutlinePoints = 1024;
    // Quick to write on the journal's worker; the pixels of a stroke shrink several times anyway.
    constexpr int kDeflateLevel = 1;

    // Every stream here must pass through this. The pinned version fixes how strings, rectangles
    // and doubles are encoded whatever Qt is in use, and a reader and writer that disagreed on
    // byte order would misread every number.
    QDataStream &prepared(QDataStream &stream)
    {
        stream.setVersion(QDataStream::Qt_6_0);
        stream.setByteOrder(QDataStream::LittleEndian);
        return stream;
    }

    QByteArray bodyOf(const std::function<void(QDataStream &)> &fill)
    {
        QByteArray bytes;
        QDataStream out(&bytes, QIODevice::WriteOnly);
        prepared(out);
        fill(out);
        return bytes;
    }

    void writeOutline(QDataStream &out, const QPolygonF &outline)
    {
        // The count comes first, then two doubles for each point, so an outline of two points
        // takes 4 + 2 * 16 = 36 bytes.
        out << quint32(outline.size());
        for (const QPointF &point : outline)
            out << point.x() << point.y();
    }

    bool readOutline(QDataStream &in, QPolygonF *outline)
    {
        quint32 count = 0;
        in >> count;
        if (in.status() != QDataStream::Ok || count > kMaxOutlinePoints)
            return false;
        outline->clear();
        for (quint32 i = 0; i < count; ++i) {
            double x = 0, y = 0;
            in >> x >> y;
            // A stream that runs out yields zeros here, and the status check after the loop
            // rejects the result.
            outline->append(QPointF(x, y));
        }
        return in.status() == QDataStream::Ok;
    }

    // The order of fields must match readStepPayload() exactly, since nothing in the bytes labels
    // them. When `ok` comes back false the bytes are incomplete and must not be used.
    QByteArray stepPayload(const HistoryStepData &step, bool *ok)
    {
        QByteArray bytes;
        QDataStream out(&bytes, QIODevice::WriteOnly);
        prepared(out);
        out << step.name;
        *ok = step.undo.write(out) && step.redo.write(out);
        out << quint32(step.kept.size());
        for (auto it = step.kept.cbegin(); it != step.kept.cend(); ++it) {
            const QImage &image = it.value();
            out << it.key() << qint32(image.width()) << qint32(image.height())
                << qint32(image.format());
            const int rowBytes = image.width() * 4;
            // Rows are written as width * 4 bytes, which is right only for 32-bit pixels. Any
            // other depth fails the payload, and pushBody() then records the step without its
            // data.
            if (image.depth() != 32)
                *ok = false;
            // Going row by row keeps any padding between scan lines out of the file.
            for (int y = 0; y < image.height() && *ok; ++y)
                out.writeRawData(reinterpret_cast<const char *>(image.constScanLine(y)), rowBytes);
        }
        out << step.hasSelection;
        if (step.hasSelection) {
            out << step.selection.beforeRect << step.selection.afterRect;
            writeOutline(out, step.selection.beforeOutline);
            writeOutline(out, step.selection.afterOutline);
        }
        *ok = *ok && out.status() == QDataStream::Ok;
        return bytes;
    }

    bool readStepPayload(
        const QByteArray &bytes, const QSize &canvas, HistoryStepData *step, QString *error)
    {
        const QString broken = QStringLiteral("A step of the history is damaged.");
        QDataStream in(bytes);
        prepared(in);
        in >> step->name;
        if (in.status() != QDataStream::Ok || step->name.size() > 4096) {
            *error = broken;
            return false;
        }
        if (!StateDelta::read(in, canvas, &step->undo, error)
            || !StateDelta::read(in, canvas, &step->redo, error))
            return false;
        quint32 keptCount = 0;
        in >> keptCount;
        if (in.status() != QDataStream::Ok || keptCount > kMaxKeptImages) {
            *error = broken;
            return false;
        }
        for (quint32 i = 0; i < keptCount; ++i) {
            QString id;
            qint32 width = 0, height = 0, format = 0;
            in >> id >> width >> height >> format;
            // A kept image must have the size of the canvas and the layer format, which is checked
            // before allocating. A 100x50 image then needs 100 * 50 * 4 = 20000 bytes still in the
            // stream; the product is taken in 64 bits so that large sizes do not overflow.
            if (in.status() != QDataStream::Ok || id.size() > 4096 || QSize(width, height) != canvas
                || format != qint32(LayerFormat::kFormat)) {
                *error = broken;
                return false;
            }
            // The bytes are all there already: the record's length was checked against them.
            if (qint64(in.device()->bytesAvailable()) < qint64(width) * height * 4) {
                *error = broken;
                return false;
            }
            QImage image = LayerFormat::allocate(width, height);
            if (image.isNull()) {
                *error = QStringLiteral("Not enough memory to read the history.");
                return false;
            }
            for (int y = 0; y < height; ++y) {
                if (in.readRawData(reinterpret_cast<char *>(image.scanLine(y)), width * 4)
                    != width * 4) {
                    *error = broken;
                    return false;
                }
            }
            step->kept.insert(id, image);
        }
        in >> step->hasSelection;
        if (step->hasSelection) {
            in >> step->selection.beforeRect >> step->selection.afterRect;
            if (!readOutline(in, &step->selection.beforeOutline)
                || !readOutline(in, &step->selection.afterOutline)) {
                *error = broken;
                return false;
            }
        }
        // Leftover bytes are as much a sign of damage as missing ones: the fields must use up the
        // payload exactly.
        if (in.status() != QDataStream::Ok || !in.atEnd()) {
            *error = broken;
            return false;
        }
        return true;
    }

#ifndef QUELLORA_HAVE_LIBDEFLATE
    // Each entry is the CRC-32 of one byte value worked out bit by bit, lowest bit first. Entry
    // 128 shifts down to 1 in seven rounds and becomes 0xedb88320 in the eighth.
    std::array<quint32, 256> crcTable()
    {
        std::array<quint32, 256> table {};
        for (quint32 i = 0; i < 256; ++i) {
            quint32 c = i;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? 0xedb88320u ^ (c >> 1) : c >> 1;
            table[i] = c;
        }
        return table;
    }
#endif

} // namespace

// Both branches must give the same standard CRC-32, because a journal written by a build with
// libdeflate may be read by one without it.
quint32 checksum(QByteArrayView bytes)
{
#ifdef QUELLORA_HAVE_LIBDEFLATE
    return quint32(libdeflate_crc32(0, bytes.data(), size_t(bytes.size())));
#else
    static const std::array<quint32, 256> table = crcTable();
    // Starting from all ones makes leading zero bytes count. The final inversion undoes it for
    // empty input, whose checksum is 0.
    quint32 c = 0xffffffffu;
    for (const char byte : bytes)
        c = table[(c ^ quint8(byte)) & 0xff] ^ (c >> 8);
    return c ^ 0xffffffffu;
#endif
}

FileIdentity identityOf(const QString &path)
{
    FileIdentity identity;
#ifdef Q_OS_UNIX
    struct stat status
    {
    };
    // On failure the identity is returned with its default values, and callers tell this by its
    // size, as copyWritten() does.
    if (::stat(QFile::encodeName(path).constData(), &status) != 0)
        return identity;
    identity.size = qint64(status.st_size);
    // Seconds and nanoseconds are joined into one number: 2 s and 5 ns give 2000000005.
    identity.modifiedNs = qint64(status.st_mtim.tv_sec) * 1000000000 + status.st_mtim.tv_nsec;
    identity.fileId = quint64(status.st_ino);
#else
    // The overloads taking an error code report a missing file here instead of throwing.
    std::error_code failed;
    const std::filesystem::path native(path.toStdWString());
    const auto size = std::filesystem::file_size(native, failed);
    if (failed)
        return identity;
    const auto modified = std::filesystem::last_write_time(native, failed);
    if (failed)
        return identity;
    // Filled in only after both queries succeed, so a half-read identity never looks valid. The
    // time counts from the file clock's own epoch, so it is fit for comparing with other results
    // of this function, not for use as a calendar date.
    identity.size = qint64(size);
    identity.modifiedNs = qint64(
        std::chrono::duration_cast<std::chrono::nanoseconds>(modified.time_since_epoch()).count());
#endif
    return identity;
}

QByteArray frame(RecordKind kind, const QByteArray &body)
{
    QByteArray record;
    record.reserve(kFrameHeaderBytes + 1 + body.size());
    QByteArray content;
    content.reserve(1 + body.size());
    content.append(char(kind));
    content.append(body);
    QDataStream out(&record, QIODevice::WriteOnly);
    prepared(out);
    // The length and the checksum both cover the kind byte as well as the body. A Drop body of 4
    // bytes gives a length of 5 and a record of 8 + 4 + 5 = 17 bytes.
    out << quint64(content.size()) << checksum(content);
    // Appended behind the stream's back, so nothing may be written through `out` after this: its
    // position is still right after the header.
    record.append(content);
    return record;
}

// Serves both Start and Clear records, as each begins a history with a canvas size and a base
// serial.
QByteArray startBody(const QSize &canvas, quint64 baseSerial)
{
    return bodyOf([&](QDataStream &out) {
        out << qint32(canvas.width()) << qint32(canvas.height()) << baseSerial;
    });
}

bool readStartBody(QByteArrayView body, QSize *canvas, quint64 *baseSerial)
{
    const QByteArray bytes = body.toByteArray();
    QDataStream in(bytes);
    prepared(in);
    qint32 width = 0, height = 0;
    in >> width >> height >> *baseSerial;
    *canvas = QSize(width, height);
    return in.status() == QDataStream::Ok && in.atEnd();
}

// A null step, or one whose payload failed, yields just the serial and a false flag, 9 bytes in
// all. The step thus keeps its place in the history even though its content cannot be restored.
QByteArray pushBody(quint64 serial, const HistoryStepData *step)
{
    QByteArray payload;
    bool ok = true;
    if (step)
        payload = stepPayload(*step, &ok);
    if (!ok)
        step = nullptr;
    quint8 coding = kStored;
    QByteArray coded;
#ifdef QUELLORA_HAVE_LIBDEFLATE
    if (step) {
        libdeflate_compressor *compressor = libdeflate_alloc_compressor(kDeflateLevel);
        if (compressor) {
            // Sized for the worst case, so that even data that does not shrink fits. It is cut to
            // the real length afterwards.
            coded.resize(
                qsizetype(libdeflate_deflate_compress_bound(compressor, size_t(payload.size()))));
            const size_t written = libdeflate_deflate_compress(compressor, payload.constData(),
                size_t(payload.size()), coded.data(), size_t(coded.size()));
            libdeflate_free_compressor(compressor);
            if (written > 0) {
                coded.resize(qsizetype(written));
                coding = kDeflated;
            }
        }
    }
#endif
    // Reached without libdeflate, when the compressor could not be allocated, when it produced
    // nothing, and when there is no step.
    if (coding == kStored)
        coded = payload;
    return bodyOf([&](QDataStream &out) {
        out << serial << bool(step);
        if (step) {
            // The unpacked size is stored because raw deflate data does not carry it. The coded
            // length needs no field, being whatever remains of the body.
            out << coding << quint64(payload.size());
            out.writeRawData(coded.constData(), int(coded.size()));
        }
    });
}

bool readPushHeader(QByteArrayView body, quint64 *serial, bool *hasStep)
{
    // Only the 8-byte serial and the flag are copied, so scanning many records does not duplicate
    // their pixels.
    const QByteArray bytes = body.first(qMin<qsizetype>(body.size(), 9)).toByteArray();
    QDataStream in(bytes);
    prepared(in);
    in >> *serial >> *hasStep;
    // A body without a step must end after those 9 bytes.
    return in.status() == QDataStream::Ok && (*hasStep || body.size() == 9);
}

bool readPushStep(QByteArrayView body, const QSize &canvas, qint64 byteLimit, HistoryStepData *step,
    QString *error)
{
    const QString broken = QStringLiteral("A step of the history is damaged.");
    // Serial, step flag, coding and unpacked size: 18 bytes before the coded payload.
    constexpr qsizetype kHeader = 8 + 1 + 1 + 8;
    if (body.size() < kHeader) {
        *error = broken;
        return false;
    }
    const QByteArray head = body.first(kHeader).toByteArray();
    QDataStream in(head);
    prepared(in);
    quint64 serial = 0;
    bool hasStep = false;
    quint8 coding = 0;
    quint64 rawSize = 0;
    in >> serial >> hasStep >> coding >> rawSize;
    if (in.status() != QDataStream::Ok || !hasStep || (coding != kStored && coding != kDeflated)) {
        *error = broken;
        return false;
    }
    if (rawSize > quint64(byteLimit)) {
        *error = QStringLiteral("A step of the history is larger than the memory available.");
        return false;
    }
    const QByteArrayView coded = body.sliced(kHeader);
    // Deflate cannot shrink anything by much more than a thousand times: a larger claim is
    // forged, and is refused before memory is asked for it.
    constexpr quint64 kMostInflation = 1040;
    // The constant leaves room for tiny inputs: 100 coded bytes may claim up to 100 * 1040 + 65536
    // = 169536 bytes.
    if (rawSize > quint64(coded.size()) * kMostInflation + 65536) {
        *error = broken;
        return false;
    }
    QByteArray payload;
    if (coding == kStored) {
        // Stored bytes are the payload itself, so the two sizes must agree.
        if (quint64(coded.size()) != rawSize) {
            *error = broken;
            return false;
        }
        payload = coded.toByteArray();
    } else {
#ifdef QUELLORA_HAVE_LIBDEFLATE
        payload.resize(qsizetype(rawSize));
        libdeflate_decompressor *decompressor = libdeflate_alloc_decompressor();
        if (!decompressor) {
            *error = QStringLiteral("Not enough memory to read the history.");
            return false;
        }
        // With no pointer for the actual size, libdeflate succeeds only if the output fills the
        // buffer exactly, so a wrong size in either direction is rejected.
        const libdeflate_result result = libdeflate_deflate_decompress(decompressor, coded.data(),
            size_t(coded.size()), payload.data(), size_t(rawSize), nullptr);
        libdeflate_free_decompressor(decompressor);
        if (result != LIBDEFLATE_SUCCESS) {
            *error = broken;
            return false;
        }
#else
        *error = QStringLiteral("This build cannot read a compressed history.");
        // Such a build writes its own steps stored, and it can still read those.
        return false;
#endif
    }
    return readStepPayload(payload, canvas, step, error);
}

QByteArray dropBody(int count)
{
    return bodyOf([&](QDataStream &out) { out << qint32(count); });
}

bool readDropBody(QByteArrayView body, int *count)
{
    const QByteArray bytes = body.toByteArray();
    QDataStream in(bytes);
    prepared(in);
    qint32 value = 0;
    in >> value;
    *count = value;
    // A count of zero or less is refused. The journal never writes one, as oldestDropped() returns
    // early for it.
    return in.status() == QDataStream::Ok && in.atEnd() && value > 0;
}

QByteArray cleanBody(qint64 position)
{
    return bodyOf([&](QDataStream &out) { out << position; });
}

bool readCleanBody(QByteArrayView body, qint64 *position)
{
    const QByteArray bytes = body.toByteArray();
    QDataStream in(bytes);
    prepared(in);
    in >> *position;
    // -1 is the lowest position accepted.
    return in.status() == QDataStream::Ok && in.atEnd() && *position >= -1;
}

QByteArray copyBody(quint64 serial, const FileIdentity &identity)
{
    return bodyOf([&](QDataStream &out) {
        // readCopyBody() takes these fields in the same order, and a change here must be made
        // there too.
        out << serial << identity.size << identity.modifiedNs << identity.fileId;
    });
}

bool readCopyBody(QByteArrayView body, quint64 *serial, FileIdentity *identity)
{
    const QByteArray bytes = body.toByteArray();
    QDataStream in(bytes);
    prepared(in);
    in >> *serial >> identity->size >> identity->modifiedNs >> identity->fileId;
    return in.status() == QDataStream::Ok && in.atEnd();
}

} // namespace HistoryJournalFormat
