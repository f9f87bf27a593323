#pragma once

// The child process of tst_lowmemory: the test program run again with the operation to try in its
// environment. It builds a document, runs the operation once as it runs normally (so the files and
// the history hold an earlier version), then again under an address-space limit, and reports on
// standard output what happened.

#include "IoTestSupport.h"
#include "commands/Command.h"
#include "commands/CommandManager.h"
#include "document/CanvasDocument.h"
#include "document/LayerFormat.h"
#include "document/MemoryProbe.h"
#include "document/ParallelRows.h"
#include "io/ExportManager.h"
#include "io/OpenRasterSerializer.h"
#include "io/ProjectSerializer.h"
#include "io/RecoveryStore.h"

#include <QColorSpace>
#include <QCryptographicHash>
#include <QFile>
#include <QGuiApplication>
#include <QPainter>
#include <QThreadPool>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>

#if defined(Q_OS_LINUX) && defined(__GLIBC__)
#define QUELLORA_CHILD_LIMITS 1
#include <malloc.h>
#include <pthread.h>
#include <sys/resource.h>
#endif

namespace child {

using iotest::noiseImage;

inline bool noPoolTask(std::function<void()>)
{
    return false;
}

inline const char *const kOperation = "QUELLORA_LOWMEMORY_OPERATION";
inline const char *const kLimit = "QUELLORA_LOWMEMORY_LIMIT";
inline const char *const kFolder = "QUELLORA_LOWMEMORY_FOLDER";
constexpr int kWidth = 1536;
constexpr int kHeight = 1024;
constexpr qint64 kMiB = qint64(1) << 20;
constexpr qint64 kGiB = qint64(1) << 30;

inline QByteArray hex(QCryptographicHash &hash)
{
    return hash.result().toHex().left(16);
}

// Row by row: the toolkit converts a whole large image on the global pool, which waits forever once
// the pool has failed to start a thread.
inline void addImage(QCryptographicHash &hash, const QImage &image)
{
    hash.addData(QByteArray::number(image.width()) + 'x' + QByteArray::number(image.height()));
    for (int y = 0; y < image.height(); ++y) {
        const QImage row
            = QImage(image.constScanLine(y), image.width(), 1, image.bytesPerLine(), image.format())
                  .convertToFormat(LayerFormat::kFormat);
        hash.addData(QByteArrayView(row.constBits(), image.width() * 4));
    }
}

inline QByteArray layersHash(const QList<Layer> &layers)
{
    QCryptographicHash hash(QCryptographicHash::Sha1);
    for (const Layer &layer : layers) {
        hash.addData(layer.name.toUtf8());
        hash.addData(QByteArray::number(layer.opacity) + layer.blendMode.toUtf8());
        addImage(hash, layer.image);
    }
    return hex(hash);
}

inline QByteArray stateHash(const CanvasDocument &document)
{
    QCryptographicHash hash(QCryptographicHash::Sha1);
    for (const Layer &layer : document.layers())
        hash.addData(layer.id.toUtf8());
    hash.addData(QByteArray::number(document.activeLayerIndex()) + layersHash(document.layers()));
    return hex(hash);
}

inline QByteArray imageHash(const QImage &image)
{
    QCryptographicHash hash(QCryptographicHash::Sha1);
    addImage(hash, image);
    return hex(hash);
}

inline QByteArray fileHash(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return "missing";
    QCryptographicHash hash(QCryptographicHash::Sha1);
    hash.addData(&file);
    return hex(hash);
}

// An edit that paints new noise over fewer than half the layer's tiles, so the history copies them
// as tiles, both ways, instead of keeping the layer whole.
inline DocumentState paintedState(const CanvasDocument &document, const QRect &area, quint32 seed)
{
    DocumentState state = document.snapshot();
    QImage &image = state.layers[1].image;
    image = LayerFormat::copy(image, image.rect());
    QPainter painter(&image);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.drawImage(area.topLeft(), noiseImage(area.size(), seed));
    return state;
}

inline bool limitThreadsAndMemory(const QByteArray &limit)
{
#ifdef QUELLORA_CHILD_LIMITS
    // Threads kept idle by the pool would take work that the limit should deny them.
    QThreadPool::globalInstance()->waitForDone();
    // Every new thread asks for a stack larger than the room left, so none can be created.
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstacksize(&attributes, size_t(2 * kGiB));
    const bool stacks = pthread_setattr_default_np(&attributes) == 0;
    pthread_attr_destroy(&attributes);
    malloc_trim(0);
    QFile status(QStringLiteral("/proc/self/status"));
    if (!stacks || !status.open(QIODevice::ReadOnly))
        return false;
    const qint64 used = MemoryProbe::parseVmSize(status.read(1 << 16));
    status.close();
    // Room for the small allocations of a refusal, not for a layer (6 MiB).
    const qint64 room = limit == "memory" ? 2 * kMiB : 1 * kGiB;
    rlimit address {};
    getrlimit(RLIMIT_AS, &address);
    address.rlim_cur = rlim_t(used + room);
    return used > 0 && setrlimit(RLIMIT_AS, &address) == 0;
#else
    Q_UNUSED(limit);
    return false;
#endif
}

inline void liftLimit()
{
#ifdef QUELLORA_CHILD_LIMITS
    rlimit address {};
    getrlimit(RLIMIT_AS, &address);
    address.rlim_cur = address.rlim_max;
    setrlimit(RLIMIT_AS, &address);
#endif
}

class Report final
{
public:
    void add(const char *key, const QByteArray &value)
    {
        QByteArray flat = value;
        flat.replace('\n', ' ');
        m_text += QByteArray(key) + '=' + flat + '\n';
    }
    void add(const char *key, const QString &value) { add(key, value.toUtf8()); }
    void add(const char *key, bool value) { add(key, QByteArray(value ? "1" : "0")); }
    // Written at once, after the limit is lifted.
    void write() const
    {
        std::fwrite(m_text.constData(), 1, size_t(m_text.size()), stdout);
        std::fflush(stdout);
    }

private:
    QByteArray m_text;
};

[[noreturn]] inline void run()
{
#ifdef QUELLORA_CHILD_LIMITS
    // Large blocks come straight from the system and go back to it when freed, and threads get no
    // heaps of their own whose unused reserve could serve this one; so what the limit leaves is the
    // same from run to run.
    mallopt(M_MMAP_THRESHOLD, 64 * 1024);
    mallopt(M_ARENA_MAX, 1);
#endif
    int argc = 3;
    char name[] = "tst_lowmemory";
    char option[] = "-platform";
    char platform[] = "offscreen";
    char *argv[] = { name, option, platform, nullptr };
    QGuiApplication app(argc, argv);
    // A tagged layer carries a colour space, which only the toolkit's writer stores.
    QByteArray operation = qgetenv(kOperation);
    const bool tagged = operation.endsWith("Tagged");
    if (tagged)
        operation.chop(6);
    const QByteArray limit = qgetenv(kLimit);
    const QString folder = qEnvironmentVariable(kFolder);

    CanvasDocument document;
    NewDocumentSettings settings;
    settings.size = QSize(kWidth, kHeight);
    settings.defaultLayers = 3;
    document.reset(settings);
    for (int i = 0; i < document.layers().size(); ++i)
        document.layers()[i].image = noiseImage(settings.size, quint32(i + 1));
    document.layers()[2].opacity = 0.5;
    if (tagged)
        document.layers()[1].image.setColorSpace(QColorSpace(QColorSpace::SRgb));
    document.invalidateCompositeCache();
    CommandManager history;
    history.setDocument(&document);

    const QString target = folder + QStringLiteral("/target");
    ExportOptions png;
    png.path = target;
    png.format = QStringLiteral("PNG");
    const RecoveryCopyInfo copy { target, folder + QStringLiteral("/target.json"), QString() };
    const DocumentState edited = paintedState(document, QRect(0, 0, kWidth, kHeight * 2 / 5), 77);
    QString error;
    const auto runOperation = [&]() -> bool {
        error.clear();
        if (operation == "save")
            return ProjectSerializer::save(document, target, &error);
        if (operation == "recovery")
            return RecoveryStore::writeCopy(document.snapshot(), copy, &error);
        if (operation == "png")
            return ExportManager::exportDocument(document, png, &error);
        if (operation == "ora")
            return OpenRasterSerializer::save(document, target, &error);
        return history.execute(std::make_unique<DocumentSnapshotCommand>(
            QStringLiteral("Fill"), &document, document.snapshot(), edited));
    };
    // The earlier version: a file written, a step in the history. It is made on this thread alone:
    // a finished pool thread unmaps its stack when it gets round to it, which would lend the
    // limited run room the limit means to deny it.
    ParallelWork::setTaskStarterForTesting(noPoolTask);
    if (operation == "edit") {
        const DocumentState earlier = paintedState(document, QRect(0, kHeight - 64, 64, 64), 78);
        history.execute(std::make_unique<DocumentSnapshotCommand>(
            QStringLiteral("Stroke"), &document, document.snapshot(), earlier));
    } else if (!runOperation()) {
        std::fprintf(stderr, "the unlimited run failed: %s\n", qPrintable(error));
        std::_Exit(2);
    }
    ParallelWork::setTaskStarterForTesting(nullptr);
    const QByteArray stateBefore = stateHash(document);
    const QString historyBefore = history.undoHistory().join(QLatin1Char('|'));
    const QByteArray fileBefore = fileHash(target);

    // Painting since the earlier version has left the composite to be redone.
    document.invalidateCompositeCache();
    Report report;
    report.add("limited", limitThreadsAndMemory(limit));
    const bool ok = runOperation();
    const qint64 historyBytes = history.historyBytes();
    liftLimit();
    report.add("ok", ok);
    report.add("error", error);
    report.add("stateBefore", stateBefore);
    report.add("stateAfter", stateHash(document));
    report.add("historyBefore", historyBefore);
    report.add("historyAfter", history.undoHistory().join(QLatin1Char('|')));
    report.add("fileBefore", fileBefore);
    report.add("fileAfter", fileHash(target));
    // What was written, read back, against what it should hold.
    CanvasDocument loaded;
    if (operation == "save" || operation == "recovery") {
        ProjectSerializer::load(loaded, target);
        report.add("written", layersHash(loaded.layers()));
        report.add("wanted", layersHash(document.layers()));
    } else if (operation == "ora") {
        OpenRasterSerializer::load(loaded, target);
        report.add("written", layersHash(loaded.layers()));
        report.add("wanted", layersHash(document.layers()));
    } else if (operation == "png") {
        report.add("written", imageHash(QImage(target)));
        report.add("wanted", imageHash(document.compositedImage(true)));
    } else {
        CanvasDocument wanted;
        wanted.restore(edited);
        report.add("written", stateHash(document));
        report.add("wanted", stateHash(wanted));
        history.undo();
        report.add("undone", stateHash(document));
        history.redo();
        report.add("redone", stateHash(document));
        report.add("bytesLimited", QByteArray::number(historyBytes));
        report.add("bytesLater", QByteArray::number(history.historyBytes()));
    }
    report.write();
    // The application's end would wait for the pool threads that failed to start.
    std::_Exit(0);
}

} // namespace child
