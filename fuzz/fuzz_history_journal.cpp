// Arbitrary bytes as the undo history's journal beside a recovery copy. Besides crashes and
// leaks it checks that a refusal says why and leaves the copy's picture alone, and that a
// history accepted can be undone to its start and redone to its end with every layer whole.
//
// QUELLORA_WRITE_JOURNAL_CORPUS=<folder> makes the harness write its seed journals there
// instead: real sessions journalled by the program's own writer.

#include "FuzzSupport.h"
#include "commands/CommandManager.h"
#include "commands/LayerManager.h"
#include "io/HistoryJournal.h"
#include "io/HistoryJournalReader.h"
#include "io/RecoveryStore.h"

#include <QDataStream>
#include <QDir>
#include <QtEndian>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>

namespace {

using HistoryJournalFormat::FileIdentity;
using HistoryJournalFormat::RecordKind;

// The copy every input is read against: seeds name it by this identity.
const FileIdentity kCopyIdentity { 4242, 123456789, 7 };

void nameLayers(CanvasDocument &document)
{
    for (int i = 0; i < document.layers().size(); ++i)
        document.layers()[i].id = QStringLiteral("layer-%1").arg(i);
}

// Strokes on the fixed start document, with layer ids that do not change from run to run.
void fill(CanvasDocument &document, CommandManager &history, const QRect &area, QRgb colour)
{
    const DocumentState before = document.snapshot();
    QImage &image = *document.activeImage();
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            image.setPixel(x, y, colour);
    history.recordEdit(QStringLiteral("Brush Stroke"), before);
}

void startDocument(CanvasDocument &document)
{
    document.reset(QSize(70, 50), Qt::white);
    document.addLayer(QStringLiteral("Ink"));
    nameLayers(document);
    document.setModified(false);
}

// The picture the seeds end at: what the copy holds.
DocumentState copyState()
{
    CanvasDocument document;
    CommandManager history;
    startDocument(document);
    history.setDocument(&document);
    fill(document, history, QRect(0, 0, 30, 30), 0xffc01010u);
    fill(document, history, QRect(20, 10, 40, 30), 0xff10c010u);
    DocumentState state = document.snapshot();
    state.modified = true;
    return state;
}

// The writer's file with each copy record pointing at the fixed copy instead of a real file.
QByteArray pointedAtTheCopy(const QByteArray &journal)
{
    const qsizetype signature = qsizetype(sizeof(HistoryJournalFormat::kSignature));
    QByteArray out = journal.left(signature);
    qsizetype at = signature;
    while (at + HistoryJournalFormat::kFrameHeaderBytes <= journal.size()) {
        QDataStream in(journal.mid(at, HistoryJournalFormat::kFrameHeaderBytes));
        in.setVersion(QDataStream::Qt_6_0);
        in.setByteOrder(QDataStream::LittleEndian);
        quint64 length = 0;
        quint32 sum = 0;
        in >> length >> sum;
        const QByteArray content
            = journal.mid(at + HistoryJournalFormat::kFrameHeaderBytes, qsizetype(length));
        const auto kind = RecordKind(quint8(content.at(0)));
        quint64 serial = 0;
        FileIdentity identity;
        if (kind == RecordKind::Copy
            && HistoryJournalFormat::readCopyBody(
                QByteArrayView(content).sliced(1), &serial, &identity))
            out += HistoryJournalFormat::frame(
                kind, HistoryJournalFormat::copyBody(serial, kCopyIdentity));
        else
            out += journal.mid(at, HistoryJournalFormat::kFrameHeaderBytes + qsizetype(length));
        at += HistoryJournalFormat::kFrameHeaderBytes + qsizetype(length);
    }
    return out;
}

// One seed: a session that ends at the copy's picture, with `detour` run before its end.
void writeSeed(const QString &folder, const QString &name,
    const std::function<void(CanvasDocument &, CommandManager &, LayerManager &)> &detour)
{
    const QString copyPath = fuzzsupport::scratchPath(name + QStringLiteral(".qlr"));
    CanvasDocument document;
    CommandManager history;
    LayerManager layers(&document);
    startDocument(document);
    history.setDocument(&document);
    layers.setCommandManager(&history);
    HistoryJournal journal(HistoryJournal::pathBeside(copyPath), &document);
    history.setObserver(&journal);
    // A first copy starts the file, so the detour is in it record by record.
    FUZZ_CHECK(fuzzsupport::writeFile(copyPath, "first"));
    journal.copyWritten(journal.copyStarting(), copyPath);
    detour(document, history, layers);
    fill(document, history, QRect(0, 0, 30, 30), 0xffc01010u);
    fill(document, history, QRect(20, 10, 40, 30), 0xff10c010u);
    const quint64 state = journal.copyStarting();
    FUZZ_CHECK(fuzzsupport::writeFile(copyPath, "copy"));
    journal.copyWritten(state, copyPath);
    journal.waitForWrites();
    history.setObserver(nullptr);
    QFile file(journal.path());
    FUZZ_CHECK(file.open(QIODevice::ReadOnly));
    FUZZ_CHECK(fuzzsupport::writeFile(
        QDir(folder).filePath(QStringLiteral("valid-") + name), pointedAtTheCopy(file.readAll())));
}

void writeSeeds(const QString &folder)
{
    QDir().mkpath(folder);
    auto nothing = [](CanvasDocument &, CommandManager &, LayerManager &) {};
    writeSeed(folder, QStringLiteral("strokes"), nothing);
    writeSeed(folder, QStringLiteral("undone-and-branched"),
        [](CanvasDocument &document, CommandManager &history, LayerManager &) {
            fill(document, history, QRect(5, 5, 10, 10), 0xff0000ffu);
            history.undo();
        });
    writeSeed(folder, QStringLiteral("layers-and-clean"),
        [](CanvasDocument &document, CommandManager &history, LayerManager &layers) {
            layers.addLayer();
            fill(document, history, QRect(0, 40, 70, 10), 0x80402000u);
            layers.mergeActiveLayerDown();
            history.setClean();
            history.undo();
            history.undo();
            history.undo();
        });
}

int undoDepth(const CommandManager &history)
{
    return int(history.undoHistory().size());
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    fuzzsupport::startApplication(argc, argv);
    const QString seeds = qEnvironmentVariable("QUELLORA_WRITE_JOURNAL_CORPUS");
    if (!seeds.isEmpty()) {
        writeSeeds(seeds);
        std::exit(0);
    }
    return 0;
}

namespace {

// The same bytes with every record's checksum made right, so that mutations get past the
// checksums to the fields behind them.
QByteArray withChecksumsMended(QByteArrayView bytes)
{
    QByteArray mended = bytes.toByteArray();
    qsizetype at = qsizetype(sizeof(HistoryJournalFormat::kSignature));
    while (at + HistoryJournalFormat::kFrameHeaderBytes <= mended.size()) {
        quint64 length = 0;
        std::memcpy(&length, mended.constData() + at, sizeof(length));
        length = qFromLittleEndian(length);
        const qsizetype content = at + HistoryJournalFormat::kFrameHeaderBytes;
        if (length == 0 || length > quint64(mended.size() - content))
            break;
        const quint32 sum = qToLittleEndian(HistoryJournalFormat::checksum(
            QByteArrayView(mended).sliced(content, qsizetype(length))));
        std::memcpy(mended.data() + at + sizeof(length), &sum, sizeof(sum));
        at = content + qsizetype(length);
    }
    return mended;
}

void checkOne(QByteArrayView bytes);

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArrayView bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    checkOne(bytes);
    checkOne(withChecksumsMended(bytes));
    return 0;
}

namespace {

void checkOne(QByteArrayView bytes)
{
    static const DocumentState copy = copyState();
    RecoveredHistory recovered;
    QString error;
    const HistoryJournalReader::Outcome outcome
        = HistoryJournalReader::readBytes(bytes, kCopyIdentity, copy, &recovered, &error);
    fuzzsupport::reportOutcome(std::size_t(outcome) * 16 + recovered.steps.size());
    if (outcome == HistoryJournalReader::Outcome::Refused) {
        FUZZ_CHECK(!error.isEmpty());
        FUZZ_CHECK(recovered.steps.empty());
        return;
    }
    if (outcome == HistoryJournalReader::Outcome::Empty) {
        FUZZ_CHECK(recovered.steps.empty());
        return;
    }
    FUZZ_CHECK(recovered.position >= 0 && size_t(recovered.position) <= recovered.steps.size());

    CanvasDocument document;
    document.restore(copy);
    CommandManager history;
    history.setDocument(&document);
    HistoryJournalReader::restore(history, document, recovered, {});
    FUZZ_CHECK(undoDepth(history) == recovered.position);
    auto whole = [&document] {
        for (const Layer &layer : document.layers()) {
            FUZZ_CHECK(layer.image.size() == copy.size);
            FUZZ_CHECK(layer.image.format() == QImage::Format_ARGB32_Premultiplied);
        }
        FUZZ_CHECK(document.compositedImage().size() == copy.size);
    };
    while (history.canUndo())
        history.undo();
    whole();
    while (history.canRedo())
        history.redo();
    whole();
}

} // namespace
