// Arbitrary bytes as a project file. Besides crashes and leaks it checks that a refused
// file leaves the open document alone and says why, and that whatever loads can be saved
// and loads back identically, so opening a project never leads to losing it.

#include "FuzzSupport.h"
#include "io/ProjectSerializer.h"

#include <cstddef>
#include <cstdint>

namespace {

void checkRoundTrip(const CanvasDocument &loaded)
{
    const QString path = fuzzsupport::scratchPath(QStringLiteral("round-trip.qlr"));
    QString error;
    FUZZ_CHECK(ProjectSerializer::save(loaded, path, &error));
    CanvasDocument reloaded;
    FUZZ_CHECK(ProjectSerializer::load(reloaded, path, &error));
    DocumentState expected = loaded.snapshot();
    expected.filePath = path;
    FUZZ_CHECK(fuzzsupport::sameState(reloaded.snapshot(), expected));
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    fuzzsupport::startApplication(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    const QString path = QStringLiteral("/projects/fuzzed.qlr");
    CanvasDocument document = fuzzsupport::openDocument();
    const DocumentState before = document.snapshot();

    QString error;
    if (!ProjectSerializer::loadFromBytes(document, bytes, path, &error)) {
        FUZZ_CHECK(!error.isEmpty());
        FUZZ_CHECK(fuzzsupport::sameState(document.snapshot(), before));
        return 0;
    }
    FUZZ_CHECK(document.isValid());
    FUZZ_CHECK(document.filePath() == path && !document.isModified());
    FUZZ_CHECK(document.validLayerIndex(document.activeLayerIndex()));
    for (const Layer &layer : document.layers()) {
        FUZZ_CHECK(layer.image.size() == document.size());
        FUZZ_CHECK(layer.image.format() == QImage::Format_ARGB32_Premultiplied);
        FUZZ_CHECK(layer.opacity >= 0.0 && layer.opacity <= 1.0);
    }
    FUZZ_CHECK(document.compositedImage().size() == document.size());
    checkRoundTrip(document);
    return 0;
}
