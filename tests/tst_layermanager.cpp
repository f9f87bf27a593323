/*
 * Checks LayerManager against a real CanvasDocument and CommandManager, with no window. Most tests
 * build a Fixture, which wires the three objects together and logs their signals as strings, then
 * call LayerManager methods and compare the log, the undo history and a one-line text form of the
 * layer stack. The two large tables name the method to call as a string, which slotByName turns
 * into a callable, so one test body covers many operations. One table expects exactly one undoable
 * command per row, the other expects nothing to be recorded. The remaining tests cover signal
 * order, merging, importing, and running with no layers, no command manager or no document.
 */
#include "commands/CommandManager.h"
#include "commands/LayerManager.h"
#include "document/CanvasDocument.h"
#include "testing/PixelFixtures.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <functional>

namespace {

// Layers bottom to top as "name[flags]@opacity/blend", the active one marked with '*'.
QString summary(const CanvasDocument &doc)
{
    // Default values are left out, so a plain layer is just its name. A hidden, locked, active
    // layer called Sketch gives "Sketch[hl]*".
    QStringList parts;
    for (int i = 0; i < doc.layers().size(); ++i) {
        const Layer &layer = doc.layers().at(i);
        QString flags;
        // The flags are appended in the fixed order h, l, a, which expected strings have to
        // follow.
        if (!layer.visible)
            flags += QLatin1Char('h');
        if (layer.locked)
            flags += QLatin1Char('l');
        if (layer.alphaLock)
            flags += QLatin1Char('a');
        QString part = layer.name;
        if (!flags.isEmpty())
            part += QLatin1Char('[') + flags + QLatin1Char(']');
        // QString::number writes the shortest form, so 0.25 gives "@0.25" and a fully transparent
        // layer gives "@0".
        if (layer.opacity != 1.0)
            part += QLatin1Char('@') + QString::number(layer.opacity);
        if (layer.blendMode != QLatin1String("Normal"))
            part += QLatin1Char('/') + layer.blendMode;
        if (i == doc.activeLayerIndex())
            part += QLatin1Char('*');
        parts << part;
    }
    return parts.join(QLatin1Char(' '));
}

using drivers::layerImages;

// Three 4x4 layers: white Background, "Layer 2" with a red pixel, "Layer 3" with a blue one.
void makeThreeLayers(CanvasDocument &doc)
{
    // The pixels are written straight into the layer images, with no command involved, so the undo
    // history is still empty when a test begins. The coloured pixels sit at different positions,
    // so a merge can be checked for each of them separately.
    NewDocumentSettings settings;
    settings.size = QSize(4, 4);
    settings.defaultLayers = 3;
    doc.reset(settings);
    doc.layers()[1].image.setPixelColor(1, 1, Qt::red);
    doc.layers()[2].image.setPixelColor(2, 2, QColor(0, 0, 255, 128));
    // The middle layer has a neighbour on both sides, so moving up, moving down and merging down
    // are all possible from here.
    doc.setActiveLayerIndex(1);
}

// Writes a solid green image below the temporary folder and returns its full path, or an empty
// string if saving fails. The file format follows from the suffix of the relative name.
QString writeImage(const QTemporaryDir &dir, const QString &relative, QSize size)
{
    // QImage::save does not create folders, so nested ones such as deep/folder must exist first.
    // For a bare file name the path is ".", which is the temporary folder itself.
    QDir(dir.path()).mkpath(QFileInfo(relative).path());
    QImage image(size, QImage::Format_ARGB32);
    image.fill(Qt::green);
    const QString path = dir.filePath(relative);
    return image.save(path) ? path : QString();
}

using Slot = std::function<void(LayerManager &)>;

// Turns a method name from a test table into a call on a LayerManager. An unknown name yields an
// empty std::function, and calling that throws std::bad_function_call, so a new row needs a
// matching entry here.
Slot slotByName(const QString &slot, const QString &argument)
{
    // The table is rebuilt on each call because the lambdas carry this call's argument. They
    // capture it by value, since the returned function outlives the parameter. For the boolean
    // setters just the exact text "true" means true, and anything else means false.
    const QHash<QString, Slot> table {
        { "addLayer", [](LayerManager &m) { m.addLayer(); } },
        { "deleteActiveLayer", [](LayerManager &m) { m.deleteActiveLayer(); } },
        { "duplicateActiveLayer", [](LayerManager &m) { m.duplicateActiveLayer(); } },
        { "moveActiveLayerUp", [](LayerManager &m) { m.moveActiveLayerUp(); } },
        { "moveActiveLayerDown", [](LayerManager &m) { m.moveActiveLayerDown(); } },
        { "mergeActiveLayerDown", [](LayerManager &m) { m.mergeActiveLayerDown(); } },
        { "renameActiveLayer", [argument](LayerManager &m) { m.renameActiveLayer(argument); } },
        { "setActiveLayerVisible",
            [argument](LayerManager &m) { m.setActiveLayerVisible(argument == "true"); } },
        { "setActiveLayerLocked",
            [argument](LayerManager &m) { m.setActiveLayerLocked(argument == "true"); } },
        { "setActiveLayerAlphaLock",
            [argument](LayerManager &m) { m.setActiveLayerAlphaLock(argument == "true"); } },
        { "setActiveLayerOpacity",
            [argument](LayerManager &m) { m.setActiveLayerOpacity(argument.toDouble()); } },
        { "setActiveLayerBlendMode",
            [argument](LayerManager &m) { m.setActiveLayerBlendMode(argument); } },
        { "importImageAsLayer", [argument](LayerManager &m) { m.importImageAsLayer(argument); } },
    };
    return table.value(slot);
}

// The canvas wires these two together; the tests do the same.
struct Fixture
{
    // Declared ahead of layers, which is built with its address, so the document is constructed
    // first and destroyed last.
    CanvasDocument document;
    CommandManager commands;
    LayerManager layers { &document };
    // Signals in the order they were emitted, as "name" or "name:argument". Tests clear it after
    // their setup when that setup emits signals of its own.
    QStringList events;

    Fixture()
    {
        layers.setCommandManager(&commands);
        // These functor connections run synchronously inside the emit, so the log needs no event
        // loop and keeps the true order. The lambdas hold this, which ties a fixture to its
        // address.
        QObject::connect(&commands, &CommandManager::commandApplied,
            [this](const QString &n) { events << QStringLiteral("commandApplied:") + n; });
        QObject::connect(&commands, &CommandManager::stackChanged,
            [this] { events << QStringLiteral("stackChanged"); });
        QObject::connect(&layers, &LayerManager::activeLayerChanged,
            [this](int index) { events << QStringLiteral("activeLayerChanged:%1").arg(index); });
        QObject::connect(&layers, &LayerManager::layersChanged,
            [this] { events << QStringLiteral("layersChanged"); });
        QObject::connect(&layers, &LayerManager::statusMessage,
            [this](const QString &text) { events << QStringLiteral("statusMessage:") + text; });
        // After the recorders, so the log shows stackChanged before the reset it triggers.
        QObject::connect(
            &commands, &CommandManager::stackChanged, &layers, &LayerManager::notifyDocumentReset);
    }
};

} // namespace

// Qt Test finds the private slots by name: initTestCase runs first, and a slot ending in _data
// fills the table for the test it is named after. Each test makes its own objects, so they share
// just the temporary folder.
class TestLayerManager final : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void slotRecordsOneCommand_data();
    void slotRecordsOneCommand();
    void refusalsRecordNothing_data();
    void refusalsRecordNothing();
    void signalOrderOfOneOperation();
    void mergeUndoRestoresPixelsExactly();
    void twoAddsOnDefaultDocument();
    void importReportsFileNameOnly();
    void importFailuresReportAndKeepDocument_data();
    void importFailuresReportAndKeepDocument();
    void invalidDocumentIsRefused();
    void lockedLayerStaysOperable();
    void setActiveLayerIsNotUndoable();
    void withoutCommandManager();
    void withoutDocument();

private:
    // Holds the images written by the tests and is deleted with the test object. The folder
    // "nowhere" must not be created in it, because the missing-file row depends on its absence.
    QTemporaryDir m_dir;
};

void TestLayerManager::initTestCase()
{
    // Sends the standard writable locations to test folders, away from the user's own settings and
    // data.
    QStandardPaths::setTestModeEnabled(true);
    QVERIFY(m_dir.isValid());
}

// Supplies one row per undoable operation. The columns give the active index before the call, the
// method and its argument, the command name expected in the history, the layer summary afterwards,
// and the status text, where empty means that no status message may appear.
void TestLayerManager::slotRecordsOneCommand_data()
{
    QTest::addColumn<int>("active");
    QTest::addColumn<QString>("slot");
    QTest::addColumn<QString>("argument");
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("after");
    QTest::addColumn<QString>("message");

    // Written before the rows are built, because the import row needs the finished path as its
    // argument.
    const QString image = writeImage(m_dir, QStringLiteral("pics/dot.png"), QSize(2, 2));
    // Every row starts from Background, Layer 2 and Layer 3 with the layer `active` selected.
    QTest::newRow("add") << 1 << "addLayer"
                         << ""
                         << "Add Layer"
                         << "Background Layer 2 Layer 3 Layer 4*"
                         << "";
    // Index 1 stays active after the deletion, so the layer that slid down into it, Layer 3, is
    // selected.
    QTest::newRow("delete") << 1 << "deleteActiveLayer"
                            << ""
                            << "Delete Layer"
                            << "Background Layer 3*"
                            << "";
    // With the top layer gone index 2 no longer exists, and the selection falls to the new top,
    // index 1.
    QTest::newRow("delete top") << 2 << "deleteActiveLayer"
                                << ""
                                << "Delete Layer"
                                << "Background Layer 2*"
                                << "";
    // The copy goes directly above its source, not on top of the stack, and becomes active.
    QTest::newRow("duplicate") << 1 << "duplicateActiveLayer"
                               << ""
                               << "Duplicate Layer"
                               << "Background Layer 2 Layer 2 Copy* Layer 3"
                               << "";
    QTest::newRow("move up") << 1 << "moveActiveLayerUp"
                             << ""
                             << "Move Layer Up"
                             << "Background Layer 3 Layer 2*"
                             << "";
    // Background is not pinned to the bottom; another layer can move below it.
    QTest::newRow("move down") << 1 << "moveActiveLayerDown"
                               << ""
                               << "Move Layer Down"
                               << "Layer 2* Background Layer 3"
                               << "";
    // The merged layer keeps the name of the lower one, and the selection follows it to index 1.
    QTest::newRow("merge") << 2 << "mergeActiveLayerDown"
                           << ""
                           << "Merge Layer"
                           << "Background Layer 2*"
                           << "";
    // Surrounding blanks are trimmed before the name is stored.
    QTest::newRow("rename") << 1 << "renameActiveLayer"
                            << "  Ink "
                            << "Rename Layer"
                            << "Background Ink* Layer 3"
                            << "";
    QTest::newRow("hide") << 1 << "setActiveLayerVisible"
                          << "false"
                          << "Toggle Visibility"
                          << "Background Layer 2[h]* Layer 3"
                          << "";
    QTest::newRow("lock") << 1 << "setActiveLayerLocked"
                          << "true"
                          << "Toggle Lock"
                          << "Background Layer 2[l]* Layer 3"
                          << "";
    QTest::newRow("alpha lock") << 1 << "setActiveLayerAlphaLock"
                                << "true"
                                << "Toggle Alpha Lock"
                                << "Background Layer 2[a]* Layer 3"
                                << "";
    QTest::newRow("opacity") << 1 << "setActiveLayerOpacity"
                             << "0.25"
                             << "Change Layer Opacity"
                             << "Background Layer 2@0.25* Layer 3"
                             << "";
    // A value of -3 is clamped to 0. That differs from the current 1, so a command is still
    // recorded.
    QTest::newRow("opacity clamps") << 1 << "setActiveLayerOpacity"
                                    << "-3"
                                    << "Change Layer Opacity"
                                    << "Background Layer 2@0* Layer 3"
                                    << "";
    QTest::newRow("blend") << 1 << "setActiveLayerBlendMode"
                           << "Multiply"
                           << "Change Blend Mode"
                           << "Background Layer 2/Multiply* Layer 3"
                           << "";
    // The layer takes the file name without its suffix and lands on top, although index 1 was
    // active. The message keeps the suffix.
    QTest::newRow("import") << 1 << "importImageAsLayer" << image << "Import Image"
                            << "Background Layer 2 Layer 3 dot*"
                            << "Imported dot.png";
}

void TestLayerManager::slotRecordsOneCommand()
{
    QFETCH(int, active);
    QFETCH(QString, slot);
    QFETCH(QString, argument);
    QFETCH(QString, command);
    QFETCH(QString, after);
    QFETCH(QString, message);

    Fixture f;
    makeThreeLayers(f.document);
    f.layers.setActiveLayer(active);
    // Selecting the layer above emits signals too. Without clearing them, the check on the first
    // event would see the setup and not the operation.
    f.events.clear();
    const QString beforeSummary = summary(f.document);
    const QList<QImage> beforeImages = layerImages(f.document);

    slotByName(slot, argument)(f.layers);

    QCOMPARE(summary(f.document), after);
    QCOMPARE(f.commands.undoHistory(), QStringList { command });
    // The command has to be announced before any signal about layers.
    QCOMPARE(f.events.first(), QStringLiteral("commandApplied:") + command);
    // The filter keeps just the status entries, so this also fails if a row without a message
    // produces one.
    QCOMPARE(f.events.filter(QStringLiteral("statusMessage:")),
        message.isEmpty() ? QStringList() : QStringList { "statusMessage:" + message });
    QVERIFY(f.document.isModified());
    const QList<QImage> afterImages = layerImages(f.document);

    // One undo must bring back the names, flags, pixels, active index and unmodified state
    // together, and the redo after it must reproduce the same result, pixels included.
    f.commands.undo();
    QCOMPARE(summary(f.document), beforeSummary);
    QCOMPARE(layerImages(f.document), beforeImages);
    QVERIFY(!f.document.isModified());
    QCOMPARE(f.layers.activeLayerIndex(), active);

    f.commands.redo();
    QCOMPARE(summary(f.document), after);
    QCOMPARE(layerImages(f.document), afterImages);
}

// Supplies calls that must leave no trace in the history, because the move or merge has no
// neighbour to work with, the value would not change, or the last layer would be lost. The
// layerCount column exists for that last case, which needs a document with a single layer.
void TestLayerManager::refusalsRecordNothing_data()
{
    QTest::addColumn<int>("layerCount");
    QTest::addColumn<int>("active");
    QTest::addColumn<QString>("slot");
    QTest::addColumn<QString>("argument");
    QTest::addColumn<QStringList>("messages");

    const QStringList none;
    // The one refusal in this table that tells the user why; the others are silent.
    QTest::newRow("delete last layer") << 1 << 0 << "deleteActiveLayer"
                                       << "" << QStringList { "Cannot delete the last layer." };
    QTest::newRow("move top up") << 3 << 2 << "moveActiveLayerUp"
                                 << "" << none;
    QTest::newRow("move bottom down") << 3 << 0 << "moveActiveLayerDown"
                                      << "" << none;
    QTest::newRow("merge bottom") << 3 << 0 << "mergeActiveLayerDown"
                                  << "" << none;
    // The comparison with the current name happens after trimming, so this counts as no change.
    QTest::newRow("rename same") << 3 << 1 << "renameActiveLayer"
                                 << " Layer 2 " << none;
    // Nothing is left after trimming, and an empty name is not accepted.
    QTest::newRow("rename blanks") << 3 << 1 << "renameActiveLayer"
                                   << " \t " << none;
    QTest::newRow("visible again") << 3 << 1 << "setActiveLayerVisible"
                                   << "true" << none;
    QTest::newRow("unlock unlocked") << 3 << 1 << "setActiveLayerLocked"
                                     << "false" << none;
    QTest::newRow("alpha unlock") << 3 << 1 << "setActiveLayerAlphaLock"
                                  << "false" << none;
    QTest::newRow("same opacity") << 3 << 1 << "setActiveLayerOpacity"
                                  << "1" << none;
    // 1.5 clamps to 1, which is already the opacity. The limit is applied before the comparison,
    // otherwise this would record a command without effect.
    QTest::newRow("opacity above one") << 3 << 1 << "setActiveLayerOpacity"
                                       << "1.5" << none;
    QTest::newRow("same blend") << 3 << 1 << "setActiveLayerBlendMode"
                                << "Normal" << none;
}

void TestLayerManager::refusalsRecordNothing()
{
    QFETCH(int, layerCount);
    QFETCH(int, active);
    QFETCH(QString, slot);
    QFETCH(QString, argument);
    QFETCH(QStringList, messages);

    Fixture f;
    makeThreeLayers(f.document);
    // Layers are removed from the top, directly on the document, so neither the history nor the
    // log sees it. With a count of 1 just Background remains. A failed deletion leaves the test at
    // once, so the loop cannot run forever.
    while (f.document.layers().size() > layerCount)
        QVERIFY(f.document.deleteLayer(f.document.layers().size() - 1));
    f.document.setActiveLayerIndex(active);
    // Clears whatever the setup did to the flag, so the last check speaks for the refused call
    // alone.
    f.document.setModified(false);
    const QString before = summary(f.document);
    const QList<QImage> images = layerImages(f.document);

    slotByName(slot, argument)(f.layers);

    QVERIFY(!f.commands.canUndo());
    QStringList expected;
    for (const QString &text : messages)
        expected << QStringLiteral("statusMessage:") + text;
    // Compares the whole log, so a stray stackChanged or layersChanged fails as well.
    QCOMPARE(f.events, expected);
    QCOMPARE(summary(f.document), before);
    QCOMPARE(layerImages(f.document), images);
    QVERIFY(!f.document.isModified());
}

void TestLayerManager::signalOrderOfOneOperation()
{
    Fixture f;
    makeThreeLayers(f.document);
    f.layers.addLayer();
    // The last two signals appear twice. The first pair comes from notifyDocumentReset, which
    // stackChanged triggers while the command is being pushed, and the second from addLayer
    // itself. Index 3 is the new fourth layer.
    const QStringList expected { "commandApplied:Add Layer", "stackChanged", "activeLayerChanged:3",
        "layersChanged", "activeLayerChanged:3", "layersChanged" };
    QCOMPARE(f.events, expected);

    f.events.clear();
    f.commands.undo();
    // Undo goes through the CommandManager alone, so there is just the one pair from the reset.
    // The active index returns to 1, the value set by makeThreeLayers.
    const QStringList undone { "commandApplied:Undo: Add Layer", "stackChanged",
        "activeLayerChanged:1", "layersChanged" };
    QCOMPARE(f.events, undone);
}

void TestLayerManager::mergeUndoRestoresPixelsExactly()
{
    Fixture f;
    makeThreeLayers(f.document);
    f.layers.setActiveLayer(2);
    // Deep copies, so the reference pixels are independent of the images being merged.
    const QImage lower = f.document.layers().at(1).image.copy();
    const QImage upper = f.document.layers().at(2).image.copy();

    f.layers.mergeActiveLayerDown();
    const QImage merged = f.document.layers().at(1).image.copy();
    QVERIFY(merged != lower);
    // The upper layer is transparent at this position, so the red below comes through unchanged.
    QCOMPARE(merged.pixelColor(1, 1), QColor(Qt::red));
    QCOMPARE(merged.pixelColor(2, 2).blue(), 255);
    // Half-transparent blue over an empty pixel keeps its alpha of 128; it must not become opaque
    // or be faded a second time.
    QCOMPARE(merged.pixelColor(2, 2).alpha(), 128);

    f.commands.undo();
    QCOMPARE(f.document.layers().size(), 3);
    // Blending cannot be reversed by calculation, so both images have to come back exactly as they
    // were, not merely close.
    QCOMPARE(f.document.layers().at(1).image, lower);
    QCOMPARE(f.document.layers().at(2).image, upper);

    f.commands.redo();
    QCOMPARE(f.document.layers().size(), 2);
    QCOMPARE(f.document.layers().at(1).image, merged);
}

void TestLayerManager::twoAddsOnDefaultDocument()
{
    Fixture f;
    // Default settings give two layers, Background and Layer 2, so the added ones are numbered 3
    // and 4.
    f.document.reset(NewDocumentSettings());
    f.layers.addLayer();
    f.layers.addLayer();
    QCOMPARE(summary(f.document), QStringLiteral("Background Layer 2 Layer 3 Layer 4*"));
    // Two equal commands in a row stay separate undo steps.
    QCOMPARE(f.commands.undoHistory(), (QStringList { "Add Layer", "Add Layer" }));
}

void TestLayerManager::importReportsFileNameOnly()
{
    // The nested folders are there to show that they do not end up in the message or the layer
    // name.
    const QString path = writeImage(m_dir, QStringLiteral("deep/folder/cat.png"), QSize(2, 2));
    QVERIFY(!path.isEmpty());
    Fixture f;
    makeThreeLayers(f.document);
    f.layers.importImageAsLayer(path);

    QCOMPARE(f.events.last(), QStringLiteral("statusMessage:Imported cat.png"));
    const Layer *layer = f.layers.activeLayer();
    QVERIFY(layer);
    QCOMPARE(layer->name, QStringLiteral("cat"));
    // A 2x2 image lands centred on the 4x4 canvas.
    QCOMPARE(layer->image.pixelColor(1, 1), QColor(Qt::green));
    // The margin is (4 - 2) / 2 = 1, so the image covers columns and rows 1 to 2 and the corner
    // stays transparent.
    QCOMPARE(layer->image.pixelColor(0, 0).alpha(), 0);
}

void TestLayerManager::importFailuresReportAndKeepDocument_data()
{
    QTest::addColumn<QString>("path");

    QTest::newRow("missing file") << m_dir.filePath(QStringLiteral("nowhere/none.png"));
    const QString corrupt = m_dir.filePath(QStringLiteral("corrupt.png"));
    QFile file(corrupt);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // Begins with the PNG signature, so the file looks like a PNG until its contents are read.
    file.write("\x89PNG\r\n\x1a\nthis is not a png");
    file.close();
    QTest::newRow("corrupt file") << corrupt;
    // The path exists but is not an image file, which a mere check for existence would let
    // through.
    QTest::newRow("a folder") << m_dir.path();
}

void TestLayerManager::importFailuresReportAndKeepDocument()
{
    QFETCH(QString, path);
    Fixture f;
    makeThreeLayers(f.document);
    const QString before = summary(f.document);

    f.layers.importImageAsLayer(path);

    // Unlike the success message, a failure shows the full path. It must be the sole event, so no
    // layer was added and no command announced.
    QCOMPARE(f.events, QStringList { "statusMessage:Failed to load image: " + path });
    QVERIFY(!f.commands.canUndo());
    QCOMPARE(summary(f.document), before);
}

void TestLayerManager::invalidDocumentIsRefused()
{
    // The document is not reset here, so it has no layers at all.
    Fixture f;
    for (const char *slot : { "addLayer", "deleteActiveLayer", "duplicateActiveLayer",
             "moveActiveLayerUp", "mergeActiveLayerDown" })
        slotByName(QString::fromLatin1(slot), QString())(f.layers);
    f.layers.renameActiveLayer(QStringLiteral("X"));
    QVERIFY(f.events.isEmpty());

    // The image itself is valid, so the refusal can just be about the document. Import is the one
    // call here that reports it; the ones above do nothing, silently.
    f.layers.importImageAsLayer(writeImage(m_dir, QStringLiteral("x.png"), QSize(1, 1)));
    QCOMPARE(f.events, QStringList { "statusMessage:No document is open." });
    QVERIFY(!f.commands.canUndo());
    QVERIFY(f.document.layers().isEmpty());
    QCOMPARE(f.layers.activeLayerIndex(), -1);
    QVERIFY(!f.layers.activeLayer());
}

// Lock protects pixels from the painting tools; the layer list itself stays editable.
void TestLayerManager::lockedLayerStaysOperable()
{
    Fixture f;
    makeThreeLayers(f.document);
    f.layers.setActiveLayerLocked(true);
    f.layers.renameActiveLayer(QStringLiteral("Sketch"));
    f.layers.setActiveLayerVisible(false);
    f.layers.moveActiveLayerUp();
    // Layer 2 was locked, renamed, hidden and then moved above Layer 3, and both flags travelled
    // with it.
    QCOMPARE(summary(f.document), QStringLiteral("Background Layer 3 Sketch[hl]*"));
    f.layers.deleteActiveLayer();
    QCOMPARE(summary(f.document), QStringLiteral("Background Layer 3*"));
    // The history lists the oldest command first, with one entry for each of the five calls.
    QCOMPARE(f.commands.undoHistory(),
        (QStringList {
            "Toggle Lock", "Rename Layer", "Toggle Visibility", "Move Layer Up", "Delete Layer" }));
}

void TestLayerManager::setActiveLayerIsNotUndoable()
{
    Fixture f;
    makeThreeLayers(f.document);
    f.events.clear();
    f.layers.setActiveLayer(0);
    // Indexes outside the stack leave the selection at 0, yet each call still emits both signals,
    // which is why the expected log repeats the same pair three times.
    f.layers.setActiveLayer(99);
    f.layers.setActiveLayer(-1);
    QCOMPARE(f.layers.activeLayerIndex(), 0);
    const QStringList expected { "activeLayerChanged:0", "layersChanged", "activeLayerChanged:0",
        "layersChanged", "activeLayerChanged:0", "layersChanged" };
    QCOMPARE(f.events, expected);
    QVERIFY(!f.commands.canUndo());
}

void TestLayerManager::withoutCommandManager()
{
    CanvasDocument document;
    makeThreeLayers(document);
    LayerManager layers(&document);
    QSignalSpy active(&layers, &LayerManager::activeLayerChanged);
    QSignalSpy changedSpy(&layers, &LayerManager::layersChanged);

    // Without a command manager the operations still change the document, just without undo. The
    // new Layer 4 starts at index 3, is renamed to Top and moves down to index 2.
    layers.addLayer();
    layers.renameActiveLayer(QStringLiteral("Top"));
    layers.moveActiveLayerDown();
    QCOMPARE(summary(document), QStringLiteral("Background Layer 2 Top* Layer 3"));
    // One signal per operation, not two, because there is no stackChanged to trigger an additional
    // reset.
    QCOMPARE(active.count(), 3);
    QCOMPARE(changedSpy.count(), 3);
    QCOMPARE(active.last().at(0).toInt(), 2);
}

void TestLayerManager::withoutDocument()
{
    // A null document is a separate case from one without layers: here even the import stays
    // silent and gives no status message.
    LayerManager layers(nullptr);
    QSignalSpy active(&layers, &LayerManager::activeLayerChanged);
    QSignalSpy status(&layers, &LayerManager::statusMessage);
    layers.setActiveLayer(0);
    layers.addLayer();
    layers.deleteActiveLayer();
    layers.importImageAsLayer(QStringLiteral("/nowhere.png"));
    QCOMPARE(active.count(), 0);
    QCOMPARE(status.count(), 0);
    QCOMPARE(layers.activeLayerIndex(), -1);

    // The reset still announces itself, with -1 for no active layer, so listeners can clear what
    // they show.
    layers.notifyDocumentReset();
    QCOMPARE(active.count(), 1);
    QCOMPARE(active.last().at(0).toInt(), -1);
}

QTEST_GUILESS_MAIN(TestLayerManager)
#include "tst_layermanager.moc"
