// Pins the exact output of the brush and eraser: for a table of dabs and strokes, the pixels
// they leave, every changed rectangle and every stamp count, folded into one hash per case.
// The hashes were taken from the engines as they painted through a fresh painter, gradient
// and two rectangle copies per dab; any change to how a dab is painted must keep them.
//
// To print the current hashes (after a deliberate change of output only):
//   QUELLORA_PRINT_DAB_HASHES=1 ./tst_dabgolden
#include "document/CanvasDocument.h"
#include "engines/BrushEngine.h"
#include "engines/EraserEngine.h"
#include "session/PaintSurface.h"

#include <QCryptographicHash>
#include <QTest>

#include <cstdio>
#include <functional>
#include <vector>

namespace {

// Picks what backgroundImage() puts under the dabs. A Case starts from Pattern, so a row that sets
// nothing paints over mixed alphas.
enum class Background { Transparent, Opaque, Pattern };
enum class Tool { Brush, Eraser };
// How the dabs reach the image: the plain image, or a document layer through the canvas's
// paint surface (alpha lock and the undo tiles on the way).
enum class Route { Image, Surface, SurfaceAlphaLocked };

// Everything one row needs to paint. The defaults matter: a row sets just what it wants to vary,
// so changing a default here changes the pixels of every row that relies on it, and with them the
// recorded hashes.
struct Case
{
    QSize size = QSize(160, 120);
    // The format the background ends up in. The pixels are first made as premultiplied ARGB32 and
    // converted last, so rows that differ only in format start from the same picture.
    QImage::Format format = QImage::Format_ARGB32_Premultiplied;
    Background background = Background::Pattern;
    Tool tool = Tool::Brush;
    Route route = Route::Image;
    // Both settings are present in every case, but paintCase() reads only the set that matches the
    // tool; values in the other have no effect.
    BrushSettings brush;
    EraserSettings eraser;
    // One sample is a single stamp; more are a stroke: begin at the first, continue through
    // the rest, and end.
    std::vector<StrokeSample> samples;
};

// Fields of the sample other than position and pressure keep the defaults of StrokeSample.
StrokeSample at(double x, double y, double pressure = 1.0)
{
    StrokeSample sample;
    sample.position = QPointF(x, y);
    sample.pressure = pressure;
    return sample;
}

// Varied colours and alphas, fully transparent and fully opaque pixels among them, so the
// blend is exercised against every kind of destination.
QImage backgroundImage(const Case &c)
{
    // Built in a 32-bit format whatever the case asks for, because the pattern loop writes each
    // scan line as an array of QRgb.
    QImage image(c.size, QImage::Format_ARGB32_Premultiplied);
    if (c.background == Background::Transparent) {
        image.fill(Qt::transparent);
    } else if (c.background == Background::Opaque) {
        image.fill(QColor(230, 220, 200));
    } else {
        // The seed is fixed and local, and unsigned arithmetic wraps in a defined way, so every
        // call and every platform gets the same noise. It advances once per pixel, row by row;
        // changing the loop order or adding a step changes the pattern and so the hashes.
        quint32 seed = 12345;
        for (int y = 0; y < image.height(); ++y) {
            QRgb *line = reinterpret_cast<QRgb *>(image.scanLine(y));
            for (int x = 0; x < image.width(); ++x) {
                seed = seed * 1664525u + 1013904223u;
                // Blocks 7 pixels wide and 5 high form diagonal bands that repeat every four
                // blocks. In the top row x 0 to 6 gives 0, fully transparent; x 7 to 13 gives 1,
                // opaque; x 14 to 27 gives 2 and 3, where alpha is the top byte of the seed; x 28
                // gives 4 % 4 = 0 and is transparent again.
                const int alpha = (x / 7 + y / 5) % 4 == 0 ? 0
                    : (x / 7 + y / 5) % 4 == 1             ? 255
                                                           : int(seed >> 24);
                // The format holds premultiplied colour, so no channel may exceed alpha; writing
                // the raw values would make invalid pixels. Where alpha is 0 this stores a plain
                // zero pixel.
                line[x] = qPremultiply(qRgba(
                    int((seed >> 8) & 0xff), int((seed >> 16) & 0xff), (x * 3 + y) & 0xff, alpha));
            }
        }
    }
    return image.convertToFormat(c.format);
}

// Folds in 20 bytes: the four edges and the count as raw ints, in the byte order of the machine.
// QRect::right() is left + width - 1, so a rectangle at x 10 with width 5 adds 10 and 14. A null
// QRect adds 0, 0, -1, -1, so even "nothing changed" leaves its mark in the hash.
void addRect(QCryptographicHash &hash, const QRect &rect, int stamps)
{
    const int values[5] = { rect.left(), rect.top(), rect.right(), rect.bottom(), stamps };
    hash.addData(QByteArrayView(reinterpret_cast<const char *>(values), sizeof values));
}

void addPixels(QCryptographicHash &hash, const QImage &image)
{
    // Only the bytes that hold pixels are hashed. QImage pads scan lines to 4 bytes and the
    // padding has no defined content, so including it could make the hash vary between runs. A 64
    // pixel row is 64 * 24 / 8 = 192 bytes in RGB888 and 8 in Mono. The division rounds down, so a
    // 1-bit image needs a width that is a multiple of 8 for its last pixels to count.
    const qsizetype rowBytes = qsizetype(image.width()) * image.depth() / 8;
    for (int y = 0; y < image.height(); ++y)
        hash.addData(
            QByteArrayView(reinterpret_cast<const char *>(image.constScanLine(y)), rowBytes));
}

// Shared by both tools, so Engine must offer a static stamp() as well as beginStroke(),
// continueStroke() and endStroke() with the same shapes. The samples must not be empty, since the
// first one is read without a check.
template<typename Engine, typename Settings>
void paintCalls(
    QCryptographicHash &hash, StrokeSurface &surface, const Case &c, const Settings &settings)
{
    if (c.samples.size() == 1) {
        // stamp() gives back a rectangle and no count, so -1 fills the count's place in the hash.
        addRect(hash, Engine::stamp(surface, c.samples.front(), settings), -1);
        return;
    }
    // A new engine for each stroke, so no stroke state can pass from one case to the next and the
    // rows can run alone or in any order.
    Engine engine;
    StrokeResult result = engine.beginStroke(surface, c.samples.front(), settings);
    addRect(hash, result.dirtyRect, result.stamps);
    // Starts at 1 because beginStroke() has already used sample 0. Each result is hashed as it
    // arrives, so a stroke that ends with the same pixels but splits its dabs differently between
    // calls still gives another hash.
    for (size_t i = 1; i < c.samples.size(); ++i) {
        result = engine.continueStroke(surface, c.samples[i], settings);
        addRect(hash, result.dirtyRect, result.stamps);
    }
    // Ends the stroke before the caller hashes the pixels, so the image is read in its finished
    // state.
    engine.endStroke();
}

// Works on the StrokeSurface interface, which lets the plain image and the document layer share
// the same painting calls.
void paintCase(QCryptographicHash &hash, StrokeSurface &surface, const Case &c)
{
    if (c.tool == Tool::Brush)
        paintCalls<BrushEngine>(hash, surface, c, c.brush);
    else
        paintCalls<EraserEngine>(hash, surface, c, c.eraser);
}

// Paints one case from scratch and returns its SHA-1 as 40 lowercase hex digits, the form stored
// in the table. The rectangles go into the hash first, in call order, and the pixels last;
// swapping them would change every hash.
QByteArray caseHash(const Case &c)
{
    QCryptographicHash hash(QCryptographicHash::Sha1);
    if (c.route == Route::Image) {
        QImage image = backgroundImage(c);
        // The surface paints into this very image, which is why the pixels are read from it
        // afterwards and not from the surface.
        ImageStrokeSurface surface(image);
        paintCase(hash, surface, c);
        addPixels(hash, image);
    } else {
        CanvasDocument document;
        NewDocumentSettings settings;
        settings.size = c.size;
        // Two layers, because the painting goes to index 1.
        settings.defaultLayers = 2;
        document.reset(settings);
        document.setActiveLayerIndex(1);
        // Replaces the layer's image directly, before the lock is set and before the surface
        // begins, so the background is not itself a painted change. It has the same size as the
        // document.
        document.layers()[1].image = backgroundImage(c);
        if (c.route == Route::SurfaceAlphaLocked)
            document.setLayerAlphaLock(1, true);
        PaintSurface surface(document);
        // begin() comes before the first dab and clear() after the last. The layer is hashed only
        // after clear(), so the hash covers what remains in the document once the surface has let
        // go of the stroke.
        surface.begin();
        paintCase(hash, surface, c);
        surface.clear();
        addPixels(hash, document.layers()[1].image);
    }
    return hash.result().toHex();
}

// One line of the table: a name that labels the test, a function that builds the case, and the
// expected hash.
struct GoldenRow
{
    const char *name;
    // A function and not a finished Case, so the settings and samples are built only when the row
    // is run.
    std::function<Case()> make;
    const char *hash;
};

// A single soft or hard dab whose full-radius box starts at `where`. With radius 12 and where
// (10.37, 12.81) the centre is (22.37, 24.81) and the box spans x 10.37 to 34.37 in an image 64 by
// 54, so the whole dab fits with room around it. The fractions of `where` set how the dab falls
// between pixels.
Case brushDab(double radius, double hardness, const QPointF &where)
{
    Case c;
    // Truncation is harmless for tiny dabs: radius 0.3 gives int(0.6) = 0 and an image of 40 by
    // 30.
    c.size = QSize(int(2 * radius) + 40, int(2 * radius) + 30);
    c.brush.radius = radius;
    c.brush.hardness = hardness;
    c.brush.opacity = 0.8;
    c.brush.color = QColor(40, 150, 220, 200);
    c.samples = { at(where.x() + radius, where.y() + radius, 0.9) };
    return c;
}

// Placed like brushDab(), but at full pressure and with pressure kept off the radius, so the dab
// has exactly the radius the row names.
Case eraserDab(double radius, double opacity, const QPointF &where)
{
    Case c;
    c.tool = Tool::Eraser;
    c.size = QSize(int(2 * radius) + 40, int(2 * radius) + 30);
    c.eraser.radius = radius;
    c.eraser.opacity = opacity;
    c.eraser.pressureControlsRadius = false;
    c.samples = { at(where.x() + radius, where.y() + radius) };
    return c;
}

// A wavy stroke with the pressure rising and falling, about `gap` pixels between samples.
std::vector<StrokeSample> wave(int count, double gap, const QPointF &origin)
{
    std::vector<StrokeSample> samples;
    // Sample 0 sits on the origin with pressure 0.15. Sample 1 is at x + gap + 0.37, y + 5.8 with
    // pressure about 0.52. The 0.37 steps run 0, 0.37, 0.74 and start over, so the spacing is
    // slightly uneven and the dabs land on varied fractions of a pixel. Pressure stays within 0.15
    // to 1 and y within 9 pixels of the origin.
    for (int i = 0; i < count; ++i)
        samples.push_back(at(origin.x() + gap * i + 0.37 * (i % 3),
            origin.y() + 9.0 * std::sin(i * 0.7), 0.15 + 0.85 * std::fabs(std::sin(i * 0.45))));
    return samples;
}

// Built on the first call and kept for the whole run, so references to its rows stay valid. The
// test refers to rows by index, which is safe because the table never changes after that.
const std::vector<GoldenRow> &goldenRows()
{
    static const std::vector<GoldenRow> rows = {
        { "brush r1 h0",
            [] {
                return brushDab(1, 0, { 10.37, 12.81 });
            },
            "a08d9a26af783f7568ab1b46e5a17be13f4827aa" },
        { "brush r1 h1",
            [] {
                return brushDab(1, 1, { 10.5, 12.5 });
            },
            "289cd5b09620172b48a427ba0fe1898c901faaff" },
        { "brush r2 h0.5",
            [] {
                return brushDab(2, 0.5, { 10.13, 12.77 });
            },
            "aeac336f695e40d0a5e95cd642d49744304be76b" },
        { "brush r5 h0",
            [] {
                return brushDab(5, 0, { 10.61, 12.29 });
            },
            "199d73f9e1937fb4020845f8a8aae3dc631bcc64" },
        { "brush r5 h1",
            [] {
                // Whole numbers put the centre at (15, 17), on the corner where four pixels meet,
                // unlike the fractional positions of its neighbours.
                return brushDab(5, 1, { 10.0, 12.0 });
            },
            "af6b240b1c76c687befe034ec87a57db6ce1cfbd" },
        { "brush r12 h0",
            [] {
                return brushDab(12, 0, { 10.37, 12.81 });
            },
            "7c43f4e481173354c392ba1ab45756217373d8b0" },
        { "brush r12 h0.5",
            [] {
                return brushDab(12, 0.5, { 10.25, 12.5 });
            },
            "644555bdeaed00d80e99e79350d748b607acee67" },
        { "brush r12 h1",
            [] {
                return brushDab(12, 1, { 10.91, 12.03 });
            },
            "628829f960d485ea51699971eab9440e2610fb4b" },
        { "brush r64 h0",
            [] {
                return brushDab(64, 0, { 10.37, 12.81 });
            },
            "89a9cd3110f56f01894d8d1c78c2f7b1d3f6a810" },
        { "brush r64 h0.5",
            [] {
                return brushDab(64, 0.5, { 10.71, 12.13 });
            },
            "f51614c2e9301d2db321305cce980bc5bfed0758" },
        { "brush r64 h1",
            [] {
                return brushDab(64, 1, { 10.5, 12.25 });
            },
            "10f5a788b33947ab7be1bb0cb8ae0d54be325f6f" },
        { "brush r300 h0",
            [] {
                return brushDab(300, 0, { 10.37, 12.81 });
            },
            "c4cf30076a743753366e41eac48b985610c2bc8a" },
        { "brush r300 h0.5",
            [] {
                return brushDab(300, 0.5, { 10.59, 12.41 });
            },
            "c79f46558f8ead97f34841b4618f42b8c8cc5c9a" },
        { "brush r300 h1",
            [] {
                return brushDab(300, 1, { 10.13, 12.93 });
            },
            "2306520a9e87f830ed3017d954bcc68633b96462" },
        { "brush r0.3",
            [] {
                Case c = brushDab(0.3, 0.72, { 10.7, 12.2 });
                // With pressure off the radius, the sample's 0.9 does not shrink a dab that is
                // already smaller than a pixel.
                c.brush.pressureControlsRadius = false;
                return c;
            },
            "641217c15af0ace36d23cfa23f0d21ee516760b0" },
        { "brush r300 on transparency",
            [] {
                Case c = brushDab(300, 0.3, { 10.37, 12.81 });
                c.background = Background::Transparent;
                return c;
            },
            "a9f1b3950299654353765b16325f3181035df751" },
        { "brush clipped at the corner",
            [] {
                Case c = brushDab(12, 0.6, { 0, 0 });
                // The image keeps the 64 by 54 pixels that brushDab() chose for radius 12. The
                // stroke therefore begins outside the top left corner, with its dab reaching in,
                // and ends far past the opposite side, so clipping is met at both ends.
                c.samples = { at(-5.3, -3.7), at(150.2, 115.6) };
                return c;
            },
            "cf54b4a3b908ce4a8671ed6b9b42b39559394f21" },
        { "brush outside the image",
            [] {
                Case c = brushDab(4, 0.6, { 0, 0 });
                // With radius 4 the dab reaches no further right than x = -10, so it misses the
                // image. The hash then pins the returned rectangle together with the background.
                c.samples = { at(-14.0, 20.0) };
                return c;
            },
            "093245c4ca3ed343f09b623da052b33942067f1e" },
        { "brush colour alpha 0",
            [] {
                Case c = brushDab(12, 0.6, { 20.5, 20.5 });
                c.brush.color = QColor(200, 10, 10, 0);
                // The image is 64 by 54 here, so a wave around y = 50 also runs over the lower
                // edge. Besides the pixels, the hash holds the rectangles and counts reported for
                // a colour with no alpha.
                c.samples = wave(6, 7.0, { 20.0, 50.0 });
                return c;
            },
            "6d8098e223965422e70e50ccf9d1ca66ae244b3c" },
        { "brush stroke pressure radius",
            [] {
                Case c;
                c.background = Background::Transparent;
                c.brush.radius = 12;
                c.brush.color = QColor(40, 90, 200, 180);
                c.samples = wave(14, 8.5, { 15.3, 60.7 });
                return c;
            },
            "07c59c594449267a6b7ecec3bfc4825a1ea07d3c" },
        { "brush stroke pressure opacity flow",
            [] {
                Case c;
                c.brush.radius = 9;
                c.brush.flow = 0.35;
                c.brush.opacity = 0.7;
                c.brush.hardness = 0.2;
                c.brush.pressureControlsOpacity = true;
                // The wave's changing pressure acts on opacity here while the radius stays at 9,
                // which keeps the two pressure effects apart.
                c.brush.pressureControlsRadius = false;
                c.brush.color = QColor(220, 60, 30);
                c.samples = wave(14, 9.0, { 12.6, 55.2 });
                return c;
            },
            "4035152776459f418bda7af55391976d33a388ec" },
        { "brush stroke small radius one dab per pixel",
            [] {
                Case c;
                c.brush.radius = 1.5;
                c.brush.spacing = 0.05;
                c.brush.color = QColor(10, 200, 90, 150);
                c.samples = wave(10, 5.3, { 30.2, 40.9 });
                return c;
            },
            "51dba725e1b0162332a08f49fc69b811dcc37209" },
        { "brush dwell saturates",
            [] {
                Case c;
                c.background = Background::Opaque;
                c.brush.radius = 2;
                c.brush.hardness = 1;
                c.brush.color = QColor(20, 20, 20);
                // One begin and 39 continues at the same point: the distance between samples is
                // zero, and each call's rectangle and count still enter the hash.
                for (int i = 0; i < 40; ++i)
                    c.samples.push_back(at(50.3, 40.6));
                return c;
            },
            "2adacb7a4008c59c5bd6450c3d3506be1f8a42ef" },
        { "brush stroke r64 hard",
            [] {
                Case c;
                c.size = QSize(400, 260);
                c.brush.radius = 64;
                c.brush.hardness = 1;
                c.brush.color = QColor(120, 40, 160, 90);
                // The samples run from x 70.4 to about 315.8, so with radius 64 the stroke stays
                // inside the 400 by 260 image and no dab is clipped.
                c.samples = wave(8, 35.0, { 70.4, 130.8 });
                return c;
            },
            "afa28dd333e1bc16068e538ae1f474989f8fb5e6" },
        { "brush stroke r200 soft",
            [] {
                Case c;
                c.size = QSize(700, 520);
                c.brush.radius = 200;
                c.brush.hardness = 0;
                c.brush.color = QColor(200, 120, 40, 140);
                c.brush.pressureControlsRadius = false;
                c.samples = wave(4, 60.0, { 220.4, 260.8 });
                return c;
            },
            "cee19cf062ce9997b3c106b869fc6dfca97e79ca" },
        { "brush on RGB32",
            [] {
                // This dab is repeated in the next rows with only the format changed, so a
                // difference between them comes from the format alone. The background is converted
                // too, and loses its alpha where the format has none.
                Case c = brushDab(12, 0.5, { 10.37, 12.81 });
                c.format = QImage::Format_RGB32;
                return c;
            },
            "0e330a28c0a9f394ac7d5c862253b2d4a290e602" },
        { "brush on straight ARGB32",
            [] {
                Case c = brushDab(12, 0.5, { 10.37, 12.81 });
                c.format = QImage::Format_ARGB32;
                return c;
            },
            "56d844d176c4d4fc89ed4a33e3c99978869dceea" },
        { "brush on RGB888",
            [] {
                Case c = brushDab(12, 0.5, { 10.37, 12.81 });
                c.format = QImage::Format_RGB888;
                return c;
            },
            "536aab83bc5cfd6c216b497f63963eb706ec9733" },
        { "brush on Grayscale8",
            [] {
                Case c = brushDab(12, 0.5, { 10.37, 12.81 });
                c.format = QImage::Format_Grayscale8;
                return c;
            },
            "3371029e8fb0a7fade21a252f3102c94bac413e7" },
        { "brush on RGB16",
            [] {
                Case c = brushDab(12, 0.5, { 10.37, 12.81 });
                c.format = QImage::Format_RGB16;
                return c;
            },
            "48d715e730caafddfe8e8386f647d4f15a459a23" },
        { "brush on Mono",
            [] {
                Case c = brushDab(12, 0.5, { 10.37, 12.81 });
                // One bit per pixel. The width of 64 fills exactly 8 bytes, so addPixels() covers
                // the whole row.
                c.format = QImage::Format_Mono;
                return c;
            },
            "7c6a751faa0469b8e9324d0d716dec033bb45141" },
        { "brush r300 on RGB888",
            [] {
                Case c = brushDab(300, 0.5, { 10.37, 12.81 });
                c.format = QImage::Format_RGB888;
                return c;
            },
            "356645a1c895bd1d6a3dac3e559f939b1ec7ebb0" },
        { "eraser on RGBA64 premultiplied",
            [] {
                Case c = eraserDab(20, 0.7, { 10.37, 12.81 });
                // Sixteen bits per channel, so a row of this 80 pixel wide image adds 640 bytes to
                // the hash.
                c.format = QImage::Format_RGBA64_Premultiplied;
                return c;
            },
            "60b9542f9071631bbca97cbd158eb37a883bce03" },
        { "brush through the surface",
            [] {
                Case c;
                c.route = Route::Surface;
                c.size = QSize(300, 200);
                c.brush.radius = 20;
                c.brush.color = QColor(40, 90, 200, 180);
                c.samples = wave(10, 22.0, { 30.3, 100.7 });
                return c;
            },
            "59962575641935474bc2a1df0db867b03fd33172" },
        { "brush r150 through the surface",
            [] {
                Case c;
                c.route = Route::Surface;
                c.size = QSize(520, 400);
                c.brush.radius = 150;
                c.brush.hardness = 0.1;
                c.brush.color = QColor(30, 160, 90, 130);
                c.samples = wave(5, 50.0, { 170.3, 200.7 });
                return c;
            },
            "f1b0748175edf4da36192a58c0eee693a422830f" },
        { "eraser r120 through the surface",
            [] {
                Case c;
                c.tool = Tool::Eraser;
                c.route = Route::Surface;
                c.size = QSize(480, 360);
                c.eraser.radius = 120;
                c.eraser.opacity = 0.7;
                c.samples = wave(5, 40.0, { 150.6, 180.2 });
                return c;
            },
            "202590e39d9acfd5c9699e06e64ed12f7d9e833c" },
        { "brush alpha locked",
            [] {
                Case c;
                // Keeps the default Pattern background, so the lock is met by transparent, partly
                // transparent and opaque pixels in one stroke.
                c.route = Route::SurfaceAlphaLocked;
                c.brush.radius = 12;
                c.brush.color = QColor(240, 30, 80, 220);
                c.samples = wave(12, 9.0, { 15.3, 60.7 });
                return c;
            },
            "db878ef94592fb22613ed00f75cb4e5ecd03c21b" },
        { "eraser r1",
            [] {
                return eraserDab(1, 1.0, { 10.37, 12.81 });
            },
            "f5a6df1a470f3566e55540806ea269dc8cf16198" },
        { "eraser r5",
            [] {
                return eraserDab(5, 1.0, { 10.61, 12.29 });
            },
            "a77fa2bf103f34e30d0003ec3a3f756f380532c4" },
        { "eraser r12 half",
            [] {
                return eraserDab(12, 0.5, { 10.37, 12.81 });
            },
            "62b6756e8d2366864eaa6a85ff35a065a8ae3f8e" },
        { "eraser r64",
            [] {
                return eraserDab(64, 0.8, { 10.5, 12.25 });
            },
            "d54b3f4dfb900bcdb2124b69c46673eab8753d06" },
        { "eraser r300",
            [] {
                return eraserDab(300, 1.0, { 10.37, 12.81 });
            },
            "4b8a2491f10cf01bdbdd4b98758a5bb306b35ffb" },
        { "eraser on transparency",
            [] {
                Case c = eraserDab(12, 1.0, { 10.37, 12.81 });
                c.background = Background::Transparent;
                // Two samples turn the single dab into a stroke. The second, at x 60.2 with radius
                // 12, reaches over the right edge of the 64 pixel wide image. There is nothing to
                // erase, yet the rectangles and counts are still pinned.
                c.samples = { at(30.5, 30.5), at(60.2, 40.1) };
                return c;
            },
            "1f2efca0cc9852d1590e5979ce85af6fa3052848" },
        { "eraser stroke pressure",
            [] {
                Case c;
                c.tool = Tool::Eraser;
                c.background = Background::Opaque;
                c.eraser.radius = 14;
                c.eraser.opacity = 0.6;
                c.samples = wave(12, 9.5, { 14.8, 58.1 });
                return c;
            },
            "73a44d19b5321233ef5971e421fa0e69ef913cc1" },
        { "eraser alpha locked",
            [] {
                Case c;
                c.tool = Tool::Eraser;
                // The eraser meets the same lock as the brush, over the same mixed background, and
                // at its default opacity.
                c.route = Route::SurfaceAlphaLocked;
                c.eraser.radius = 10;
                c.samples = wave(8, 9.0, { 15.3, 60.7 });
                return c;
            },
            "eaebbb00c4992d3bc8fd960f3b5b6c69eaa99f56" },
        { "eraser through the surface",
            [] {
                Case c;
                c.tool = Tool::Eraser;
                c.route = Route::Surface;
                c.size = QSize(300, 200);
                c.eraser.radius = 30;
                c.eraser.opacity = 0.9;
                c.samples = wave(8, 25.0, { 40.3, 90.7 });
                return c;
            },
            "9e34c5153f02131b7d6ce06d6f83b752340adfaa" },
    };
    return rows;
}

} // namespace

// Qt Test calls initTestCase() once before the rest, then the _data function to fill the table,
// then the test itself once per row.
class TestDabGolden : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void sameOutputAsRecorded_data();
    void sameOutputAsRecorded();
};

void TestDabGolden::initTestCase()
{
    // Only the presence of the variable counts, so setting it to 0 prints as well. Printing does
    // not replace the test: the comparisons still run afterwards and fail for rows whose hash has
    // changed.
    if (!qEnvironmentVariableIsSet("QUELLORA_PRINT_DAB_HASHES"))
        return;
    // Each hash is computed here by the same caseHash() the test uses, so a printed value can be
    // put into the table as it stands.
    for (const GoldenRow &row : goldenRows())
        std::printf("%-45s %s\n", row.name, caseHash(row.make()).constData());
}

void TestDabGolden::sameOutputAsRecorded_data()
{
    // The column carries an index, since a plain int needs no metatype registration as a GoldenRow
    // would. The row's name becomes the data tag, which shows up in a failure and lets one case be
    // run alone.
    QTest::addColumn<int>("row");
    for (size_t i = 0; i < goldenRows().size(); ++i)
        QTest::newRow(goldenRows()[i].name) << int(i);
}

void TestDabGolden::sameOutputAsRecorded()
{
    QFETCH(int, row);
    const GoldenRow &golden = goldenRows()[size_t(row)];
    // A mismatch shows both hashes but not which pixel, rectangle or count differs, since
    // everything was folded into one value.
    QCOMPARE(caseHash(golden.make()), QByteArray(golden.hash));
}

// The moc output is included below because the Q_OBJECT class is declared in this .cpp and not in
// a header.
QTEST_MAIN(TestDabGolden)
#include "tst_dabgolden.moc"
