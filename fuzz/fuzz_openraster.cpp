// Arbitrary bytes as an OpenRaster file. Besides crashes and leaks it checks that a refused
// file leaves the open document alone and says why, and that whatever opens is a sound
// document that exports and opens again unchanged.

#include "FuzzSupport.h"
#include "io/OpenRasterSerializer.h"

#include <cstddef>
#include <cstdint>

namespace {

// Layer ids are the program's own and are made afresh on every open.
DocumentState withoutIds(DocumentState state)
{
    for (Layer &layer : state.layers)
        layer.id.clear();
    return state;
}

void checkRoundTrip(const CanvasDocument &loaded)
{
    const QString path = fuzzsupport::scratchPath(QStringLiteral("round-trip.ora"));
    QString error;
    FUZZ_CHECK(OpenRasterSerializer::save(loaded, path, &error));
    CanvasDocument reloaded;
    FUZZ_CHECK(OpenRasterSerializer::load(reloaded, path, &error));
    FUZZ_CHECK(
        fuzzsupport::sameState(withoutIds(reloaded.snapshot()), withoutIds(loaded.snapshot())));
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
    CanvasDocument document = fuzzsupport::openDocument();
    const DocumentState before = document.snapshot();

    QString error;
    OpenRasterLoadNotes notes;
    if (!OpenRasterSerializer::loadFromBytes(document, bytes, &error, &notes)) {
        FUZZ_CHECK(!error.isEmpty());
        FUZZ_CHECK(fuzzsupport::sameState(document.snapshot(), before));
        return 0;
    }
    FUZZ_CHECK(document.isValid());
    FUZZ_CHECK(document.filePath().isEmpty() && document.isModified());
    FUZZ_CHECK(document.validLayerIndex(document.activeLayerIndex()));
    for (const Layer &layer : document.layers()) {
        FUZZ_CHECK(layer.image.size() == document.size());
        FUZZ_CHECK(layer.image.format() == QImage::Format_ARGB32_Premultiplied);
        FUZZ_CHECK(layer.opacity >= 0.0 && layer.opacity <= 1.0);
        FUZZ_CHECK(!layer.name.trimmed().isEmpty());
    }
    checkRoundTrip(document);
    return 0;
}
