// Arbitrary bytes as an image file, opened as a document and imported as a layer the way
// the program's open and import commands do. A file that does not decode must be refused
// with the open document untouched; one that decodes must give canvas-sized layers.

#include "FuzzSupport.h"

#include <QImageReader>

#include <cstddef>
#include <cstdint>

namespace {

// Which decoder took the file and what it made of it, as one number.
std::size_t outcome(const QString &path)
{
    QImageReader reader(path);
    const QByteArray format = reader.format();
    const QSize size = reader.size();
    std::size_t value = qHash(format);
    value = value * 31 + std::size_t(reader.imageFormat());
    value = value * 31 + std::size_t(reader.canRead());
    value = value * 31
        + std::size_t(size.isValid() ? qMin(qMax(size.width(), size.height()), 64) / 8 : 9);
    return value;
}

void checkImport(const QString &path)
{
    CanvasDocument document = fuzzsupport::openDocument();
    const DocumentState before = document.snapshot();
    QString error;
    if (!document.importImageAsLayer(path, &error)) {
        FUZZ_CHECK(error == QStringLiteral("Failed to load image: %1").arg(path));
        FUZZ_CHECK(fuzzsupport::sameState(document.snapshot(), before));
        return;
    }
    FUZZ_CHECK(document.layers().size() == before.layers.size() + 1);
    FUZZ_CHECK(document.activeLayerIndex() == document.layers().size() - 1);
    const QImage &image = document.layers().last().image;
    FUZZ_CHECK(image.size() == before.size);
    FUZZ_CHECK(image.format() == QImage::Format_ARGB32_Premultiplied);
    for (qsizetype i = 0; i < before.layers.size(); ++i)
        FUZZ_CHECK(fuzzsupport::sameLayer(document.layers().at(i), before.layers.at(i)));
}

void checkOpenAsDocument(const QString &path)
{
    CanvasDocument document = fuzzsupport::openDocument();
    const DocumentState before = document.snapshot();
    if (!document.loadImageAsDocument(path)) {
        FUZZ_CHECK(fuzzsupport::sameState(document.snapshot(), before));
        return;
    }
    FUZZ_CHECK(document.isValid());
    FUZZ_CHECK(document.layers().size() == 1 && document.activeLayerIndex() == 0);
    const QImage &image = document.layers().first().image;
    FUZZ_CHECK(image.size() == document.size());
    FUZZ_CHECK(image.format() == QImage::Format_ARGB32_Premultiplied);
    FUZZ_CHECK(document.isModified() && document.filePath().isEmpty());
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    fuzzsupport::startApplication(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    // No suffix: the reader picks the decoder from the content, as for a misnamed file.
    const QString path = fuzzsupport::scratchPath(QStringLiteral("input"));
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    FUZZ_CHECK(fuzzsupport::writeFile(path, bytes));
    fuzzsupport::reportOutcome(outcome(path));
    checkImport(path);
    checkOpenAsDocument(path);
    return 0;
}
