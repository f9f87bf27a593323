// Arbitrary bytes as a project layer's PNG. The layer reader must never crash or read out of
// bounds, and whatever it accepts must be exactly what the toolkit's reader makes of the same
// bytes, so taking the fast path can never change what a project opens as. What it accepts
// must also survive the writer and come back unchanged.

#include "FuzzSupport.h"
#include "io/LayerCodec.h"
#include "io/PngCodec.h"

#include <QBuffer>
#include <QImageReader>

#include <cstddef>
#include <cstdint>

namespace {

// Small enough that a forged header costs nothing while fuzzing.
constexpr int kLimitMb = 16;

QImage toolkitRead(const QByteArray &png)
{
    QBuffer buffer;
    buffer.setData(png);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, "PNG");
    reader.setAllocationLimit(kLimitMb);
    const QImage image = reader.read();
    return image.isNull() ? image : image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    fuzzsupport::startApplication(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray png(reinterpret_cast<const char *>(data), qsizetype(size));
    static PngCodec::Scratch scratch;
    const QImage fast = PngCodec::decode(png, qint64(kLimitMb) << 20, scratch);
    fuzzsupport::reportOutcome(fast.isNull() ? 0 : 1 + std::size_t(qMin(fast.width(), 64)));
    const QImage expected = toolkitRead(png);
    if (!fast.isNull()) {
        FUZZ_CHECK(fast.format() == QImage::Format_ARGB32_Premultiplied);
        FUZZ_CHECK(fast == expected);
        const QByteArray again = PngCodec::encode(fast, PngCodec::projectSettings(), scratch);
        FUZZ_CHECK(PngCodec::decode(again, qint64(kLimitMb) << 20, scratch) == fast);
    }
    // The layer decoder as a whole, fast path or not, reads as the toolkit does.
    FUZZ_CHECK(LayerCodec::decodePng({ png }, kLimitMb).at(0) == expected);
    return 0;
}
