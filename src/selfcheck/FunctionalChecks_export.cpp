/*
 * Exports small synthetic documents and checks the written files for format, size, layer choice
 * and opacity. topBlueDocument() builds the input, exportTo() writes it into the given folder, and
 * leadingBytes() or readBack() examines what reached the disk. checkExports() runs the checks in
 * order and stops at the first failure. Each check builds its own document and uses its own file
 * name, so none relies on the result of another.
 */
#include "selfcheck/FunctionalChecks.h"
#include "selfcheck/SelfCheckReport.h"

#include "document/CanvasDocument.h"
#include "io/ExportManager.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QImageReader>

// Image export options, each checked on the file that was written.

using selfcheck::fail;

namespace {

const QSize kSize(80, 60);
const QRect kBlueBlock(10, 10, 20, 20);
const QColor kBlue(20, 60, 230);

// A white background under "Top Blue", which holds one blue block and is active.
CanvasDocument topBlueDocument(double opacity)
{
    CanvasDocument document;
    document.reset(kSize, Qt::white);
    const int top = document.addLayer(QStringLiteral("Top Blue"));
    QImage &image = document.layers()[top].image;
    // QRect::bottom() and right() are the last rows and columns inside, here 29, so the inclusive
    // loops fill exactly 20 by 20 pixels.
    for (int y = kBlueBlock.top(); y <= kBlueBlock.bottom(); ++y)
        for (int x = kBlueBlock.left(); x <= kBlueBlock.right(); ++x)
            image.setPixelColor(x, y, kBlue);
    // The opacity is set on the layer while its pixels stay opaque, so an export shows it only if
    // it applies the layer's setting.
    document.setLayerOpacity(top, opacity);
    return document;
}

bool exportTo(const CanvasDocument &document, ExportOptions options, const QString &dir,
    const QString &fileName, QString *path, QString *error)
{
    // `options` is a copy, so the caller learns the full path through `path`.
    options.path = QDir(dir).filePath(fileName);
    *path = options.path;
    return ExportManager::exportDocument(document, options, error);
}

QByteArray leadingBytes(const QString &path, int count)
{
    QFile file(path);
    // A file that cannot be opened gives an empty array, which then fails the caller's comparison.
    return file.open(QIODevice::ReadOnly) ? file.read(count) : QByteArray();
}

QImage readBack(const QString &path)
{
    QImageReader reader(path);
    // Detection by content keeps a misleading extension from affecting the check. A failed read
    // gives a null image, whose size matches none of the expected ones.
    reader.setDecideFormatFromContent(true);
    return reader.read().convertToFormat(QImage::Format_ARGB32);
}

bool checkFormatWins(const QString &dir, QString *failure)
{
    const CanvasDocument document = topBlueDocument(1.0);
    ExportOptions options;
    options.format = QStringLiteral("JPG");
    QString path;
    QString error;
    if (!exportTo(document, options, dir, QStringLiteral("format-mismatch.png"), &path, &error))
        return fail(failure, QStringLiteral("JPG export failed: %1").arg(error));
    // JPEG data begins with FF D8. The name ends in .png while the options ask for JPG, so these
    // bytes show which of the two decided the format.
    if (leadingBytes(path, 2) != QByteArray("\xFF\xD8", 2))
        return fail(failure, QStringLiteral("ExportOptions::format was not respected for JPG"));
    return true;
}

bool checkResize(const QString &dir, QString *failure)
{
    const CanvasDocument document = topBlueDocument(1.0);
    ExportOptions options;
    options.format = QStringLiteral("PNG");
    options.resize = true;
    // 40x24 does not have the proportions of the 80x60 canvas, so an export that kept the aspect
    // ratio, giving 32x24, would fail the check.
    options.width = 40;
    options.height = 24;
    QString path;
    QString error;
    if (!exportTo(document, options, dir, QStringLiteral("resized.png"), &path, &error))
        return fail(failure, QStringLiteral("resized export failed: %1").arg(error));
    if (readBack(path).size() != QSize(40, 24))
        return fail(failure, QStringLiteral("export resize option was not applied"));
    return true;
}

// Exports only the active "Top Blue" layer, without the background, and reads it back.
bool exportActiveLayer(
    double opacity, const QString &dir, const QString &fileName, QImage *image, QString *error)
{
    ExportOptions options;
    options.format = QStringLiteral("PNG");
    options.mergeLayers = false;
    options.includeBackground = false;
    QString path;
    if (!exportTo(topBlueDocument(opacity), options, dir, fileName, &path, error))
        return false;
    *image = readBack(path);
    return true;
}

// Samples the block's centre at (19, 19), which must be exactly the blue, and the point (78, 58)
// outside it, which must be fully transparent. The size is compared first, so a null image is
// never sampled.
bool checkActiveOnly(const QString &dir, QString *failure)
{
    QImage image;
    QString error;
    if (!exportActiveLayer(1.0, dir, QStringLiteral("active-only.png"), &image, &error))
        return fail(failure, QStringLiteral("active-only export failed: %1").arg(error));
    // The white background must be absent around the block and under it.
    if (image.size() != kSize || image.pixel(kBlueBlock.center()) != kBlue.rgba()
        || qAlpha(image.pixel(kSize.width() - 2, kSize.height() - 2)) != 0)
        return fail(
            failure, QStringLiteral("mergeLayers=false did not export the active layer only"));
    return true;
}

bool checkActiveOpacity(const QString &dir, QString *failure)
{
    QImage image;
    QString error;
    if (!exportActiveLayer(0.5, dir, QStringLiteral("active-opacity.png"), &image, &error))
        return fail(failure, QStringLiteral("active opacity export failed: %1").arg(error));
    // A null image has no pixels to sample, so it counts as alpha 0 and fails the range test.
    const int alpha = image.isNull() ? 0 : qAlpha(image.pixel(kBlueBlock.center()));
    // Half of 255 is 127.5, and the range leaves room for rounding. An export that ignored the
    // opacity, or blended in the white background, would give 255.
    if (alpha < 120 || alpha > 135)
        return fail(
            failure, QStringLiteral("mergeLayers=false did not preserve active layer opacity"));
    return true;
}

} // namespace

namespace selfcheck::functional {

bool checkExports(const QString &dir, QString *failure)
{
    return checkFormatWins(dir, failure) && checkResize(dir, failure)
        && checkActiveOnly(dir, failure) && checkActiveOpacity(dir, failure);
}

} // namespace selfcheck::functional
