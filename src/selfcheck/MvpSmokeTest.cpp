/*
 * Runs one painting session as a chain of checks that stops at the first failure and turns it into
 * an exit code. The steps after the logo check share one context, so each starts from the document
 * and undo history its predecessors left, and their order matters: the eraser needs the stroke
 * painted just before it. A painting step takes a snapshot, lets an engine write straight into the
 * active layer's image, then records the states before and after as one command, which several
 * steps also undo and redo. The last steps write files into a temporary directory and read them
 * back.
 */
#include "selfcheck/SelfCheck.h"
#include "selfcheck/SelfCheckReport.h"

#include "commands/Command.h"
#include "commands/CommandManager.h"
#include "document/CanvasDocument.h"
#include "engines/BrushEngine.h"
#include "engines/EraserEngine.h"
#include "engines/FillEngine.h"
#include "engines/TextEngine.h"
#include "io/ExportManager.h"
#include "io/ProjectSerializer.h"
#include "runtime/AppPaths.h"
#include "runtime/IconLoader.h"

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QTemporaryDir>

#include <memory>

// The core painting workflow on an off-screen document: every step goes through the same
// engines, commands and files the canvas uses, without any widget.

using selfcheck::fail;

namespace {

const QString kFailureTitle = QStringLiteral("MVP smoke test failed:");
const QString kPassTitle = QStringLiteral("MVP smoke test passed");
const QString kCovered = QStringLiteral(
    "new document, brush, add layer, eraser active-layer alpha, undo, redo, fill, text box, "
    "qlr save/load, malformed load diagnostics, import layer, PNG/JPG export, "
    "executable-side logo");
// One code for the whole test: the message, not the exit code, tells which step failed.
constexpr int kFailureCode = 20;
// Large enough for everything drawn below: strokes run from x 40 to 280 at y 60 and 120, and the
// text box starts at (20, 150) and ends at (280, 230).
const QSize kDocumentSize(320, 240);

// State carried from check to check. Members are destroyed in reverse order, so the commands,
// which are built with a pointer to the document, go before the document does; keep `document`
// declared first.
struct MvpContext
{
    CanvasDocument document;
    CommandManager commands;
    QTemporaryDir tempDir;
};

// Records the change between `before` and the document's current state as one command.
void record(MvpContext &context, const QString &name, const DocumentState &before)
{
    // The engine has already changed the document by now, so the state after the step is taken
    // here. Call this before anything else touches the document, or that change ends up in the
    // same command.
    context.commands.execute(std::make_unique<DocumentSnapshotCommand>(
        name, &context.document, before, context.document.snapshot()));
}

// The newest command is the last entry. The empty test comes first because constLast() must not be
// called on an empty list.
bool lastCommandIs(const CommandManager &commands, const QString &name)
{
    const QStringList history = commands.undoHistory();
    return !history.isEmpty() && history.constLast() == name;
}

// A short horizontal stroke through the engine, the way the canvas feeds it.
template<typename Engine, typename Settings>
void strokeAcross(CanvasDocument &document, Engine &engine, const Settings &settings, int y)
{
    // The pointer is used unchecked, so the document must have an active layer before this is
    // called.
    QImage *image = document.activeImage();
    StrokeSample sample;
    sample.pressure = 1.0;
    sample.position = QPointF(40, y);
    engine.beginStroke(*image, sample, settings);
    // Twelve further samples, x = 60, 80 ... 280, after the one at x 40 that began the stroke.
    for (int x = 60; x <= 280; x += 20) {
        sample.position = QPointF(x, y);
        // Each sample is 8 ms later than the previous one, given in nanoseconds, so the twelve
        // moves span 96 ms.
        sample.timestampNs += 8'000'000;
        engine.continueStroke(*image, sample, settings);
    }
    engine.endStroke();
}

// Tests only that the file exists, not that it decodes as an image. It needs no document and
// therefore can run before one is created.
bool checkLogo(QString *failure)
{
    const QString logo = AppPaths::logoPath();
    if (!QFileInfo::exists(logo))
        return fail(failure, QStringLiteral("logo.png not found beside executable: %1").arg(logo));
    return true;
}

// Has to run before the painting checks, as they draw on the active layer of the document set up
// here.
bool checkNewDocument(MvpContext &context, QString *failure)
{
    NewDocumentSettings settings;
    settings.templateName = QStringLiteral("Illustration");
    settings.colorSpace = QStringLiteral("sRGB");
    settings.size = kDocumentSize;
    settings.defaultLayers = 1;
    context.document.reset(settings);
    if (!context.document.isValid() || context.document.size().isEmpty())
        return fail(failure, QStringLiteral("new document creation failed"));
    return true;
}

// Keeps two reference states, blank and stroked, and expects undo to return to the first and redo
// to the second. This covers undoing the very first command recorded in the history.
bool checkFirstStrokeUndoRedo(MvpContext &context, QString *failure)
{
    const DocumentState blank = context.document.snapshot();
    BrushEngine brush;
    BrushSettings settings;
    settings.color = QColor(200, 30, 40);
    strokeAcross(context.document, brush, settings, 60);
    const DocumentState stroked = context.document.snapshot();
    // Without this test a brush that paints nothing would pass the rest, since undo and redo would
    // then compare equal states.
    if (selfcheck::sameLayerPixels(blank, stroked))
        return fail(failure, QStringLiteral("brush stroke did not change pixels"));
    record(context, QStringLiteral("Brush Stroke"), blank);

    context.commands.undo();
    if (!selfcheck::sameLayerPixels(context.document.snapshot(), blank))
        return fail(
            failure, QStringLiteral("first undo did not restore the initial blank document state"));
    // The redo also leaves the stroke in place for the steps that follow.
    context.commands.redo();
    if (!selfcheck::sameLayerPixels(context.document.snapshot(), stroked))
        return fail(failure,
            QStringLiteral("redo after first undo did not restore the first brush stroke"));
    return true;
}

bool checkAddLayerAndStroke(MvpContext &context, QString *failure)
{
    CanvasDocument &document = context.document;
    const DocumentState before = document.snapshot();
    const int index = document.addLayer(QStringLiteral("Layer 2"));
    // The order of the conditions matters: a negative index or a wrong layer count ends the test
    // before at(index) is reached. The new layer must also be the active one, because the next
    // stroke goes to whichever layer is active.
    if (index < 0 || document.layers().size() != before.layers.size() + 1
        || document.activeLayerIndex() != index
        || document.layers().at(index).name != QLatin1String("Layer 2"))
        return fail(failure, QStringLiteral("layer add failed"));
    record(context, QStringLiteral("Add Layer"), before);
    if (!lastCommandIs(context.commands, QStringLiteral("Add Layer")))
        return fail(failure, QStringLiteral("layer add failed"));

    // A fresh snapshot after the layer was added, so that adding the layer and painting on it
    // become two separate commands. Reusing `before` would make undoing the stroke remove the
    // layer too.
    const DocumentState unpainted = document.snapshot();
    BrushEngine brush;
    BrushSettings settings;
    settings.color = QColor(30, 90, 220);
    settings.radius = 16.0;
    // Painted at y 120, the line the eraser check follows; the first stroke is at y 60 on the
    // other layer.
    strokeAcross(document, brush, settings, 120);
    if (selfcheck::sameLayerPixels(unpainted, document.snapshot()))
        return fail(failure, QStringLiteral("brush stroke did not change pixels"));
    record(context, QStringLiteral("Brush Stroke"), unpainted);
    return true;
}

// Relies on the stroke the previous check left on the active layer: on an empty layer the alpha
// sum is already 0 and could not drop.
bool checkEraser(MvpContext &context, QString *failure)
{
    CanvasDocument &document = context.document;
    const DocumentState before = document.snapshot();
    const int active = document.activeLayerIndex();
    EraserEngine eraser;
    EraserSettings settings;
    // Wider than the brush radius of 16 used on the same path, so the eraser passes over the full
    // width of that stroke.
    settings.radius = 20.0;
    strokeAcross(document, eraser, settings, 120);
    const DocumentState after = document.snapshot();
    // The images of the other layers must be equal before and after; the active one is left out
    // here and judged by its alpha below.
    for (int i = 0; i < after.layers.size(); ++i) {
        if (i != active && after.layers.at(i).image != before.layers.at(i).image)
            return fail(failure, QStringLiteral("eraser changed a non-active layer"));
    }
    // The sum has to fall strictly: an eraser that leaves it unchanged fails as well.
    if (selfcheck::alphaSum(after.layers.at(active).image)
        >= selfcheck::alphaSum(before.layers.at(active).image))
        return fail(failure, QStringLiteral("eraser did not reduce active layer alpha"));
    record(context, QStringLiteral("Erase Stroke"), before);

    context.commands.undo();
    if (!selfcheck::sameLayerPixels(document.snapshot(), before))
        return fail(failure, QStringLiteral("undo did not restore erase stroke"));
    context.commands.redo();
    if (!selfcheck::sameLayerPixels(document.snapshot(), after))
        return fail(failure, QStringLiteral("redo did not reapply erase stroke"));
    return true;
}

// Fills the active layer directly and records the result afterwards, like the strokes, then tests
// the command in both directions.
bool checkFill(MvpContext &context, QString *failure)
{
    CanvasDocument &document = context.document;
    const DocumentState before = document.snapshot();
    // A corner far from both strokes is still transparent on the active layer.
    const FillResult result = FillEngine::floodFill(
        *document.activeImage(), QPoint(4, 4), QColor(40, 160, 60), FillSettings());
    if (result.changedPixels <= 0)
        return fail(failure, QStringLiteral("fill did not change pixels"));
    // Taken before recording, so the comparison that follows shows whether executing the command
    // left the filled pixels as they were.
    const DocumentState after = document.snapshot();
    record(context, QStringLiteral("Fill"), before);
    if (!lastCommandIs(context.commands, QStringLiteral("Fill"))
        || !selfcheck::sameLayerPixels(document.snapshot(), after))
        return fail(failure, QStringLiteral("fill command did not apply"));

    context.commands.undo();
    if (!selfcheck::sameLayerPixels(document.snapshot(), before))
        return fail(failure, QStringLiteral("undo did not remove fill"));
    context.commands.redo();
    if (!selfcheck::sameLayerPixels(document.snapshot(), after))
        return fail(failure, QStringLiteral("redo did not restore fill"));
    return true;
}

// Accepts the text only if the engine reports it as drawn and the layer's pixels really changed,
// so neither sign is enough alone. Undo is not exercised for this command, only its place at the
// end of the history.
bool checkTextBox(MvpContext &context, QString *failure)
{
    CanvasDocument &document = context.document;
    const DocumentState before = document.snapshot();
    TextSettings settings;
    // Starts from the application's font, so a QApplication must exist when the test runs.
    settings.font = QApplication::font();
    settings.font.setPointSize(28);
    settings.color = QColor(20, 20, 20);
    settings.boxWidth = 260;
    settings.boxHeight = 80;
    const TextBoxResult drawn = TextEngine::drawTextBox(
        *document.activeImage(), QPointF(20, 150), QStringLiteral("Quellora"), settings);
    if (!drawn.drawn || selfcheck::sameLayerPixels(before, document.snapshot()))
        return fail(failure, QStringLiteral("text box insertion failed"));
    record(context, QStringLiteral("Text"), before);
    if (!lastCommandIs(context.commands, QStringLiteral("Text")))
        return fail(failure, QStringLiteral("text box insertion failed"));
    return true;
}

// Loads into a second document and compares it with the live one, which stays untouched for the
// later steps. Layer count and pixels are compared; names and ids are not.
bool checkProjectRoundTrip(MvpContext &context, QString *failure)
{
    const QString path = context.tempDir.filePath(QStringLiteral("smoke.qlr"));
    QString error;
    if (!ProjectSerializer::save(context.document, path, &error))
        return fail(failure, QStringLiteral("save failed: %1").arg(error));
    CanvasDocument loaded;
    if (!ProjectSerializer::load(loaded, path, &error))
        return fail(failure, QStringLiteral("load failed: %1").arg(error));
    // Has to come before the loop, which uses the same index in both layer lists.
    if (loaded.layers().size() != context.document.layers().size())
        return fail(failure, QStringLiteral("loaded layer count mismatch"));
    for (int i = 0; i < loaded.layers().size(); ++i) {
        // Testing for anything other than 0 also catches the -1 returned when two layers differ in
        // size.
        if (selfcheck::differingPixels(
                loaded.layers().at(i).image, context.document.layers().at(i).image)
            != 0)
            return fail(failure, QStringLiteral("loaded layer pixels differ from the saved ones"));
    }
    return true;
}

bool checkMalformedProject(MvpContext &context, QString *failure)
{
    const QString path = context.tempDir.filePath(QStringLiteral("malformed.qlr"));
    QFile file(path);
    // A single opening brace is an object that never ends, so it cannot parse as JSON.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text)
        || file.write("{") != 1)
        return fail(failure, QStringLiteral("could not create malformed project file"));
    // Closing flushes QFile's buffer; until then the byte may not be on disk for the loader to
    // read.
    file.close();
    CanvasDocument target;
    QString error;
    // Both parts are needed: the load must fail, and the error must contain this text. Rewording
    // the serializer's message therefore means changing this line too.
    if (ProjectSerializer::load(target, path, &error)
        || !error.contains(QLatin1String("Invalid QLR project JSON")))
        return fail(failure, QStringLiteral("malformed project did not return a parse error"));
    return true;
}

// Makes its own 48 x 32 source image, smaller than the 320 x 240 document. The new layer is judged
// by the layer count alone, and no command is recorded for it here.
bool checkImportLayer(MvpContext &context, QString *failure)
{
    const QString path = context.tempDir.filePath(QStringLiteral("import.png"));
    QImage image(48, 32, QImage::Format_ARGB32);
    image.fill(QColor(250, 200, 20));
    if (!image.save(path, "PNG"))
        return fail(failure,
            QStringLiteral("import as new layer failed: %1")
                .arg(QStringLiteral("could not write %1").arg(path)));
    const int layersBefore = context.document.layers().size();
    QString error;
    if (!context.document.importImageAsLayer(path, &error))
        return fail(failure, QStringLiteral("import as new layer failed: %1").arg(error));
    if (context.document.layers().size() != layersBefore + 1)
        return fail(failure,
            QStringLiteral("import as new layer failed: %1")
                .arg(QStringLiteral("no layer was added")));
    return true;
}

// `messageFormat` holds one %1 for the reason, which is either the exporter's own error or the
// size mismatch found when reading back.
bool exportAs(MvpContext &context, const QString &fileName, const QString &format,
    const QString &messageFormat, QString *failure)
{
    ExportOptions options;
    options.path = context.tempDir.filePath(fileName);
    options.format = format;
    QString error;
    if (!ExportManager::exportDocument(context.document, options, &error))
        return fail(failure, messageFormat.arg(error));
    QImageReader reader(options.path);
    const QImage written = reader.read();
    // One comparison covers two cases: a file that cannot be decoded gives a null image of size 0
    // x 0, which differs from the document's size just as a wrongly scaled export does.
    if (written.size() != context.document.size())
        return fail(failure,
            messageFormat.arg(QStringLiteral("the written file does not read back as a %1 x %2 "
                                             "image")
                                  .arg(context.document.size().width())
                                  .arg(context.document.size().height())));
    return true;
}

// The && and || chains stop at the first failing check, so `failure` holds that check's reason.
// New checks must be placed where the document is in the state they expect; both exports, for
// example, run after the import has added its layer.
bool runChecks(MvpContext &context, QString *failure)
{
    if (!checkLogo(failure) || !checkNewDocument(context, failure)
        || !checkFirstStrokeUndoRedo(context, failure) || !checkAddLayerAndStroke(context, failure)
        || !checkEraser(context, failure) || !checkFill(context, failure)
        || !checkTextBox(context, failure))
        return false;
    // Tested only here because the steps above write nothing to the directory.
    if (!context.tempDir.isValid())
        return fail(failure, QStringLiteral("could not create temp directory"));
    return checkProjectRoundTrip(context, failure) && checkMalformedProject(context, failure)
        && checkImportLayer(context, failure)
        && exportAs(context, QStringLiteral("export.png"), QStringLiteral("PNG"),
            QStringLiteral("PNG export failed: %1"), failure)
        && exportAs(context, QStringLiteral("export.jpg"), QStringLiteral("JPG"),
            QStringLiteral("JPG export failed: %1"), failure);
}

} // namespace

// A failure goes to the warning channel only, as the last argument is false, while a pass is also
// appended to the diagnostics log as title, colon and list of covered steps.
int runMvpSmokeTest()
{
    MvpContext context;
    QString failure;
    if (!runChecks(context, &failure))
        return selfcheck::reportFailure(kFailureTitle, failure, kFailureCode, false);
    selfcheck::reportSuccess(kPassTitle, kCovered);
    IconLoader::appendDiagnostics(kPassTitle + QStringLiteral(": ") + kCovered);
    return 0;
}
