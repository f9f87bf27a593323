#pragma once

#include "commands/HistoryStep.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QSize>
#include <QString>
#include <QtGlobal>

// The bytes of the history journal: a signature, then records one after another, each its
// length, a checksum of what follows, its kind and its fields. Appending a record never
// changes one before it, so a journal cut short by a kill still reads up to its last
// complete record.
namespace HistoryJournalFormat {

inline constexpr char kSignature[8] = { 'Q', 'L', 'R', 'H', 'I', 'S', 'T', '1' };
inline constexpr int kFrameHeaderBytes = 12; // 64-bit length, 32-bit checksum
// A record longer than this is a forged length, not a step: a merge of two layers of the
// largest canvas stays well below it.
inline constexpr quint64 kMaxRecordBytes = quint64(8) << 30;

enum class RecordKind : quint8 {
    Start = 1, // canvas size, serial of the state the history starts from
    Push = 2, // serial, the step (or none for a step that cannot be written)
    Undo = 3,
    Redo = 4,
    Drop = 5, // how many of the oldest steps the memory budget dropped
    Clear = 6, // canvas size of the new document, serial of its state
    Clean = 7, // undo depth that matches the file, -1 for none
    Copy = 8, // serial of the state a recovery copy holds, and that copy's file identity
};

// What tells one recovery copy file from another without reading it: the copy is replaced
// whole by a rename, so a new copy is a new file.
struct FileIdentity
{
    qint64 size = -1;
    qint64 modifiedNs = 0;
    quint64 fileId = 0;
    bool operator==(const FileIdentity &other) const
    {
        return size == other.size && modifiedNs == other.modifiedNs && fileId == other.fileId;
    }
};
FileIdentity identityOf(const QString &path);

quint32 checksum(QByteArrayView bytes);

// A whole record: its frame around the kind and the body.
QByteArray frame(RecordKind kind, const QByteArray &body);

QByteArray startBody(const QSize &canvas, quint64 baseSerial);
bool readStartBody(QByteArrayView body, QSize *canvas, quint64 *baseSerial);
// A step's body, its pixels compressed where the build can; `step` null for a step that
// cannot be written. Returns an empty array when the step cannot be encoded.
QByteArray pushBody(quint64 serial, const HistoryStepData *step);
// The serial and whether a step follows, without decoding the step.
bool readPushHeader(QByteArrayView body, quint64 *serial, bool *hasStep);
// The step itself, for layers of `canvas`; pixel bytes beyond `byteLimit` are refused
// before they are inflated.
bool readPushStep(QByteArrayView body, const QSize &canvas, qint64 byteLimit, HistoryStepData *step,
    QString *error);
QByteArray dropBody(int count);
bool readDropBody(QByteArrayView body, int *count);
QByteArray cleanBody(qint64 position);
bool readCleanBody(QByteArrayView body, qint64 *position);
QByteArray copyBody(quint64 serial, const FileIdentity &identity);
bool readCopyBody(QByteArrayView body, quint64 *serial, FileIdentity *identity);

} // namespace HistoryJournalFormat
