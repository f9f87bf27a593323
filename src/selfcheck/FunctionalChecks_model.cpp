/*
 * Runs the document model, fill, text and project classes on small documents and images built in
 * memory, then compares the resulting pixels or fields with values worked out beforehand. The
 * functions in the unnamed namespace build inputs or test one rule each; the exported ones either
 * chain those tests or test a rule themselves. Chains use &&, so the first failure ends them and
 * its message is the one the caller sees. No check relies on what another left behind, as each
 * builds its own document or image.
 */
#include "selfcheck/FunctionalChecks.h"
#include "selfcheck/SelfCheckReport.h"

#include "document/CanvasDocument.h"
#include "engines/BrushEngine.h"
#include "engines/FillEngine.h"
#include "engines/TextEngine.h"
#include "io/ProjectSerializer.h"

#include <QApplication>
#include <QDir>

// Document model, fill engine, text and project checks: no widget is involved.

using selfcheck::fail;

namespace {

// Callers that merge ask for a single layer, so that the layer they add has just that one beneath
// it and a merge must leave a count of one.
CanvasDocument documentOf(const QSize &size, const QColor &background, int layers = 2)
{
    NewDocumentSettings settings;
    settings.size = size;
    settings.backgroundColor = background;
    settings.defaultLayers = layers;
    CanvasDocument document;
    document.reset(settings);
    return document;
}

// The fill is needed because a QImage created from a size starts with undefined pixels. ARGB32
// stores colour and alpha unmultiplied, so values written with setPixel read back exactly.
QImage transparentImage(const QSize &size)
{
    QImage image(size, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    return image;
}

bool checkDeleteBelowActive(QString *failure)
{
    CanvasDocument document = documentOf(QSize(8, 8), Qt::white, 3);
    document.setActiveLayerIndex(2);
    // Remembered by id, because the index has to change: once layer 1 is gone, the layer at index
    // 2 sits at index 1.
    const QString activeId = document.activeLayer()->id;
    if (!document.deleteLayer(1) || document.activeLayer() == nullptr
        || document.activeLayer()->id != activeId)
        return fail(failure,
            QStringLiteral("deleting a lower layer did not preserve the active logical layer"));
    return true;
}

// The composite is asked to include the background, so only the layer's visibility can keep the
// white out. A leak would show as 64 opaque pixels, a sum of 64 * 255 = 16320.
bool checkHiddenBackground(QString *failure)
{
    CanvasDocument document = documentOf(QSize(8, 8), Qt::white);
    if (!document.setLayerVisible(0, false))
        return fail(failure,
            QStringLiteral("hidden background layer still contributed implicit background pixels"));
    // Nothing else paints, so every pixel must be the clear canvas, not the white background.
    if (selfcheck::alphaSum(document.compositedImage(true)) != 0)
        return fail(failure,
            QStringLiteral("hidden background layer still contributed implicit background pixels"));
    return true;
}

// Merging a hidden layer must remove it without blending it. The upper layer is solid blue over
// white, so a merge that ignored visibility would change the lower image.
bool checkHiddenMerge(QString *failure)
{
    CanvasDocument document = documentOf(QSize(8, 8), Qt::white, 1);
    const int hidden = document.addLayer(QStringLiteral("Hidden Blue"));
    document.layers()[hidden].image.fill(QColor(0, 0, 255));
    document.setLayerVisible(hidden, false);
    const QImage lowerBefore = document.layers().at(0).image;
    if (!document.mergeLayerDown(hidden) || document.layers().size() != 1
        || selfcheck::differingPixels(document.layers().at(0).image, lowerBefore) != 0)
        return fail(failure, QStringLiteral("mergeLayerDown merged hidden layer pixels"));
    return true;
}

// Each round moves one channel and leaves the other three at the reference. A match that averaged
// the four differences would see 11 / 4 for the far pixel and wrongly accept it. Red and blue move
// up, green and alpha down, so both directions are covered.
bool checkTolerance(QString *failure)
{
    // Within 10 only in the channel named; 11 off in that channel must not match.
    const QRgb reference = qRgba(100, 100, 100, 200);
    const QRgb near[] = { qRgba(110, 100, 100, 200), qRgba(100, 90, 100, 200),
        qRgba(100, 100, 110, 200), qRgba(100, 100, 100, 190) };
    const QRgb far[] = { qRgba(111, 100, 100, 200), qRgba(100, 89, 100, 200),
        qRgba(100, 100, 111, 200), qRgba(100, 100, 100, 189) };
    FillSettings settings;
    settings.tolerance = 10;
    settings.contiguous = false;
    for (int channel = 0; channel < 4; ++channel) {
        QImage image(3, 1, QImage::Format_ARGB32);
        image.setPixel(0, 0, reference);
        image.setPixel(1, 0, near[channel]);
        image.setPixel(2, 0, far[channel]);
        const FillRegion region = FillEngine::matchedRegion(image, QPoint(0, 0), settings);
        // In a one-row image the pixel index equals x. For green, 100 - 90 = 10 is accepted and
        // 100 - 89 = 11 is not, so the list must be exactly 0 and 1, in that order.
        if (region.pixels != QList<int>({ 0, 1 }))
            return fail(failure,
                QStringLiteral("fill tolerance did not match per-channel RGB/alpha expectations"));
    }
    return true;
}

// A transparent row: two clear pixels, then black pixels at the given alphas, then clear
// pixels again that the fill cannot reach around the black ones.
QImage fringeRow(const QList<int> &alphas)
{
    // Two clear pixels on each side: alphas { 64, 128, 128 } give a row 7 wide with black at x =
    // 2, 3 and 4.
    QImage image = transparentImage(QSize(alphas.size() + 4, 1));
    for (int i = 0; i < alphas.size(); ++i)
        image.setPixel(2 + i, 0, qRgba(0, 0, 0, alphas.at(i)));
    return image;
}

// The image is taken by value, so the fill works on a copy. With tolerance 0 the black pixels
// cannot match the clear seed at x = 0, which leaves them as fringe or wall instead of filled
// region.
QImage filledFromLeft(QImage image)
{
    FillSettings settings;
    settings.tolerance = 0;
    FillEngine::floodFill(image, QPoint(0, 0), Qt::red, settings);
    return image;
}

// Black fringe over the red fill: opaque, with some red showing through.
bool underpainted(const QImage &image, int x)
{
    const QRgb pixel = image.pixel(x, 0);
    // Black at alpha 64 over opaque red leaves red at 255 - 64 = 191, and alpha 128 leaves 127.
    // Red 0 would mean nothing shows through, red 255 that the black was replaced.
    return qAlpha(pixel) == 255 && qRed(pixel) > 0 && qRed(pixel) < 255;
}

// The dab is centred at (40, 16) with radius 8, so the seed at (2, 2) is well away from it and row
// 16 crosses its middle. The image before the fill tells which pixel is fringe, the one after it
// what became of that pixel.
bool checkFringeBehindSoftEdge(QString *failure)
{
    // A soft dab drawn by the brush itself, then a fill of the clear space beside it.
    QImage image = transparentImage(QSize(64, 32));
    BrushSettings brush;
    brush.color = Qt::black;
    brush.radius = 8.0;
    brush.hardness = 0.2;
    StrokeSample sample;
    sample.position = QPointF(40, 16);
    sample.pressure = 1.0;
    BrushEngine::stamp(image, sample, brush);
    const QImage before = image.convertToFormat(QImage::Format_ARGB32);
    const FillSettings settings;
    const FillResult result = FillEngine::floodFill(image, QPoint(2, 2), Qt::red, settings);
    if (result.changedPixels == 0)
        return fail(failure, QStringLiteral("fill fringe regression produced no changes"));
    const QImage after = image.convertToFormat(QImage::Format_ARGB32);
    // Along the row through the dab, the first pixel too opaque to join the filled region
    // (and not fully opaque) is fringe: red must now show under its black.
    for (int x = 0; x < before.width(); ++x) {
        // The first pixel above the tolerance decides alone: it either returns success or breaks
        // out to the failure below. A row without such a pixel ends in that failure too.
        const int alpha = qAlpha(before.pixel(x, 16));
        if (alpha <= settings.tolerance)
            continue;
        const QRgb now = after.pixel(x, 16);
        if (alpha == 255 || qAlpha(now) != 255 || qRed(now) == 0 || qRed(now) == 255)
            break;
        return true;
    }
    return fail(
        failure, QStringLiteral("fill did not composite behind semi-transparent brush fringe"));
}

bool checkBoundedUnderpaint(QString *failure)
{
    // Three fringe pixels in a row: the first two are underpainted, the third is too far.
    const QImage wide = filledFromLeft(fringeRow({ 64, 128, 128 }));
    if (!underpainted(wide, 2) || !underpainted(wide, 3))
        return fail(failure,
            QStringLiteral("fill did not propagate underpaint through multi-pixel brush fringe"));
    // An exact comparison: the pixel must keep its alpha of 128 as well as its black, so even a
    // faint blend at x = 4 fails.
    if (wide.pixel(4, 0) != qRgba(0, 0, 0, 128))
        return fail(failure,
            QStringLiteral("fill underpaint propagated beyond the bounded anti-alias fringe"));
    // An opaque stroke right behind the fringe stops it, and so does what lies behind it.
    const QImage walled = filledFromLeft(fringeRow({ 64, 255, 96 }));
    if (!underpainted(walled, 2) || walled.pixel(3, 0) != qRgba(0, 0, 0, 255)
        || walled.pixel(4, 0) != qRgba(0, 0, 0, 96))
        return fail(failure, QStringLiteral("fill overwrote an opaque stroke boundary"));
    return true;
}

} // namespace

namespace selfcheck::functional {

bool checkLayerModel(QString *failure)
{
    return checkDeleteBelowActive(failure) && checkHiddenBackground(failure)
        && checkHiddenMerge(failure);
}

bool checkFillEngine(QString *failure)
{
    return checkTolerance(failure) && checkFringeBehindSoftEdge(failure)
        && checkBoundedUnderpaint(failure);
}

bool checkLargeText(QString *failure)
{
    TextSettings settings;
    settings.font = QApplication::font();
    settings.font.setPointSize(96);
    settings.color = Qt::black;
    settings.boxWidth = 600;
    settings.boxHeight = 240;
    // The box runs from (10, 10) to (610, 250) and so fits in the image. Black text has the same
    // zero colour values as a clear pixel, which is why the check below sums alpha. It is separate
    // from the test of the result, which could report success with nothing painted.
    QImage image = transparentImage(QSize(640, 260));
    const TextBoxResult result
        = TextEngine::drawTextBox(image, QPointF(10, 10), QStringLiteral("Quellora"), settings);
    if (!result.drawn || result.rect.isEmpty())
        return fail(failure, QStringLiteral("large text settings did not render"));
    if (selfcheck::alphaSum(image) == 0)
        return fail(failure, QStringLiteral("large text rendered no visible pixels"));
    return true;
}

bool checkCompositeWithoutBackground(QString *failure)
{
    NewDocumentSettings settings;
    settings.size = QSize(8, 8);
    settings.colorSpace = QStringLiteral("Display P3");
    settings.backgroundColor = QColor(250, 240, 200);
    CanvasDocument document;
    document.reset(settings);
    // One painted pixel above the background must stay; nothing else may be there.
    document.activeImage()->setPixel(3, 3, qRgba(0, 0, 255, 255));
    const QImage composite = document.compositedImage(false);
    // The null test guards the pixel read. A sum of exactly 255 leaves room for one opaque pixel,
    // so the check fails both when the background stays in and when the painted pixel is lost.
    if (composite.isNull() || qAlpha(composite.pixel(0, 0)) != 0
        || selfcheck::alphaSum(composite) != 255)
        return fail(failure,
            QStringLiteral("includeBackground=false did not omit implicit background layer"));
    return true;
}

// Writes metadata.qlr into dir, which must exist and be writable. Only the colour space and
// background colour are compared after loading, not the size or the pixels.
bool checkProjectMetadata(const QString &dir, QString *failure)
{
    NewDocumentSettings settings;
    settings.size = QSize(12, 10);
    settings.colorSpace = QStringLiteral("Display P3");
    settings.backgroundColor = QColor(12, 34, 56);
    CanvasDocument document;
    document.reset(settings);
    const QString path = QDir(dir).filePath(QStringLiteral("metadata.qlr"));
    QString error;
    if (!ProjectSerializer::save(document, path, &error))
        return fail(failure, QStringLiteral("metadata save failed: %1").arg(error));
    CanvasDocument loaded;
    if (!ProjectSerializer::load(loaded, path, &error))
        return fail(failure, QStringLiteral("metadata load failed: %1").arg(error));
    if (loaded.colorSpace() != settings.colorSpace
        || loaded.backgroundColor() != settings.backgroundColor)
        return fail(failure, QStringLiteral("project metadata was not preserved"));
    return true;
}

bool checkBlendModeMerge(QString *failure)
{
    CanvasDocument document = documentOf(QSize(4, 4), QColor(200, 120, 60), 1);
    const QImage plain = document.compositedImage(true);
    const int blue = document.addLayer(QStringLiteral("Multiply Blue"));
    document.layers()[blue].image.fill(QColor(60, 60, 255));
    document.setLayerBlendMode(blue, QStringLiteral("Multiply"));
    const QImage blended = document.compositedImage(true);
    // Multiply darkens: red 200 * 60 / 255 is far below both the base and a normal blue.
    const QRgb pixel = blended.pixel(1, 1);
    // Multiply gives red 47 and blue 60 * 255 / 255 = 60. A normal blend of the opaque layer would
    // give red 60 and blue 255, which the second and third tests reject.
    if (qRed(pixel) >= qRed(plain.pixel(1, 1)) || qRed(pixel) >= 60 || qBlue(pixel) >= 255)
        return fail(failure, QStringLiteral("multiply blend mode was not applied"));
    if (!document.mergeLayerDown(blue) || document.layers().size() != 1)
        return fail(failure, QStringLiteral("mergeLayerDown failed"));
    // The blend has to be worked into the lower layer's pixels, because the layer that carried the
    // Multiply setting is gone after the merge.
    if (selfcheck::differingPixels(document.compositedImage(true), blended) != 0)
        return fail(failure, QStringLiteral("mergeLayerDown did not preserve blend mode result"));
    return true;
}

bool checkAddImageLayer(QString *failure)
{
    CanvasDocument document = documentOf(QSize(20, 20), Qt::white);
    QImage pasted(6, 4, QImage::Format_ARGB32);
    pasted.fill(QColor(10, 200, 30));
    const int layersBefore = document.layers().size();
    QString error;
    if (!document.addImageLayer(pasted, QStringLiteral("Pasted Image"), &error))
        return fail(failure, QStringLiteral("addImageLayer failed: %1").arg(error));
    const Layer *added = document.activeLayer();
    // A 6 by 4 image centred on the 20 by 20 canvas covers x 7 to 12 and y 8 to 11, so (10, 10)
    // falls inside it. Placed at the top-left corner it would end at (5, 3) and miss.
    if (document.layers().size() != layersBefore + 1 || !added
        || added->name != QLatin1String("Pasted Image")
        || added->image.pixel(10, 10) != QColor(10, 200, 30).rgba())
        return fail(failure,
            QStringLiteral("addImageLayer failed: %1")
                .arg(QStringLiteral("the new layer does not hold the image")));
    return true;
}

} // namespace selfcheck::functional
