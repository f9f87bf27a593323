#pragma once

// Shared by the fuzz harnesses. Each harness defines LLVMFuzzerInitialize and
// LLVMFuzzerTestOneInput; libFuzzer drives them while fuzzing, and the corpus replay
// program built with the normal compiler calls the very same functions in CI.

#include "document/CanvasDocument.h"

#include <QByteArray>
#include <QFile>
#include <QGuiApplication>
#include <QString>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <utility>

// A broken invariant is a finding: abort so libFuzzer keeps the input and replay fails.
#define FUZZ_CHECK(condition)                                                                      \
    do {                                                                                           \
        if (!(condition)) {                                                                        \
            std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #condition);     \
            std::abort();                                                                          \
        }                                                                                          \
    } while (false)

namespace fuzzsupport {

// Image plug-ins (SVG text, for one) need the GUI application the program itself runs
// in; no window is ever shown, so the offscreen platform serves under any display.
inline void startApplication(int *argc, char ***argv)
{
    // Decoders warn about every broken input; millions of such lines only slow fuzzing.
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext &, const QString &text) {
        if (type == QtFatalMsg) {
            std::fprintf(stderr, "fatal: %s\n", qPrintable(text));
            std::abort();
        }
    });
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static QGuiApplication application(*argc, *argv);
}

inline QString scratchPath(const QString &name)
{
    static QTemporaryDir folder;
    return folder.filePath(name);
}

// A plain write: the scratch file needs no atomic replacement, and syncing it to disk on
// every input would slow fuzzing a hundredfold.
inline bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate)
        && file.write(bytes) == bytes.size();
}

// libFuzzer only sees coverage of our own code, not of the toolkit's decoders. Reaching a
// distinct function per outcome (decoder, pixel format, size class) gives it that signal,
// so inputs that reach a new decoder or a new kind of image stay in its corpus.
template<int N> void reachOutcome()
{
    static volatile int reached = 0;
    reached = reached + 1;
}

template<int... N> void reachOutcome(std::size_t outcome, std::integer_sequence<int, N...>)
{
    static void (*const table[])() = { &reachOutcome<N>... };
    table[outcome % sizeof...(N)]();
}

inline void reportOutcome(std::size_t outcome)
{
    reachOutcome(outcome, std::make_integer_sequence<int, 256> {});
}

inline bool sameLayer(const Layer &a, const Layer &b)
{
    return a.id == b.id && a.name == b.name && a.visible == b.visible && a.locked == b.locked
        && a.alphaLock == b.alphaLock && a.opacity == b.opacity && a.blendMode == b.blendMode
        && a.image == b.image;
}

// Field by field and pixel by pixel; colours compare as the 8-bit values a project stores.
inline bool sameState(const DocumentState &a, const DocumentState &b)
{
    if (a.size != b.size || a.dpi != b.dpi || a.backgroundColor.rgba() != b.backgroundColor.rgba()
        || a.transparentBackground != b.transparentBackground || a.colorSpace != b.colorSpace
        || a.bitDepth != b.bitDepth || a.activeLayerIndex != b.activeLayerIndex
        || a.filePath != b.filePath || a.modified != b.modified
        || a.layers.size() != b.layers.size())
        return false;
    for (qsizetype i = 0; i < a.layers.size(); ++i) {
        if (!sameLayer(a.layers.at(i), b.layers.at(i)))
            return false;
    }
    return true;
}

// A small open document with recognisable pixels, to prove refusals leave it alone.
inline CanvasDocument openDocument()
{
    CanvasDocument document;
    document.reset(QSize(6, 4), Qt::white);
    document.activeImage()->fill(qRgba(0, 0, 200, 200));
    document.setFilePath(QStringLiteral("/projects/open.qlr"));
    document.setModified(false);
    return document;
}

} // namespace fuzzsupport
