#include "TestSupport.h"
#include "WidgetTestSupport.h"
#include "commands/CommandManager.h"
#include "commands/LayerManager.h"
#include "document/CanvasDocument.h"
#include "document/LayerFormat.h"
#include "document/MemoryProbe.h"
#include "document/MemoryRule.h"
#include "io/ExportManager.h"
#include "io/OpenRasterSerializer.h"
#include "io/ProjectSerializer.h"
#include "ui/CreateOpenHub.h"

#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QtTest>

namespace {

constexpr qint64 kGiB = qint64(1) << 30;
const QSize kCanvas(64, 48);

// A machine of plenty installed memory that can hand out just `available` bytes now.
MemoryProbe::Facts machineWith(qint64 available)
{
    MemoryProbe::Facts facts;
    facts.physical = 64 * kGiB;
    facts.available = available;
    return facts;
}

constexpr qint64 kLayerBytes = qint64(64) * 48 * 4;

CanvasDocument documentOf(QSize size, int layers)
{
    CanvasDocument document;
    NewDocumentSettings settings;
    settings.size = size;
    settings.defaultLayers = layers;
    document.reset(settings);
    return document;
}

// Every layer painted full, as the most a layer can take to open.
void paintAll(CanvasDocument &document)
{
    for (int i = 0; i < document.layers().size(); ++i)
        document.layers()[i].image.fill(QColor(10 * i, 200, 30, 255));
    document.invalidateCompositeCache();
}

// Whether the system tells which pages of a layer were written; where it cannot, every
// layer is counted as painted full.
bool pagesAreKnown()
{
    const QImage probe = LayerFormat::allocateTransparent(1024, 1024);
    return LayerFormat::neverWritten(probe);
}

QImage opaqueImage(QSize size, QColor color)
{
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(color);
    return image;
}

template<typename T> T *child(QWidget &parent, const char *name)
{
    return parent.findChild<T *>(QString::fromLatin1(name));
}

} // namespace

class TestMemoryRule final : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;

    QString imagePath(QSize size)
    {
        const QString path = m_dir.filePath(
            QStringLiteral("image-%1x%2.png").arg(size.width()).arg(size.height()));
        if (!QFile::exists(path))
            opaqueImage(size, Qt::red).save(path);
        return path;
    }

private slots:
    void initTestCase() { QVERIFY(m_dir.isValid()); }

    // Every operation that makes pixels is done on a machine where the document it makes
    // could be opened again, and refused up front, saying what it would need, on a machine
    // with one byte less; a refusal leaves the document and its history as they were.
    void operationsFollowTheRule_data()
    {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<bool>("fits");
        for (const char *operation :
            { "add", "duplicate", "import layer", "paste", "open image" }) {
            QTest::addRow("%s fits", operation) << QString::fromLatin1(operation) << true;
            QTest::addRow("%s would not reopen", operation)
                << QString::fromLatin1(operation) << false;
        }
    }

    void operationsFollowTheRule()
    {
        QFETCH(QString, operation);
        QFETCH(bool, fits);
        CanvasDocument document = documentOf(kCanvas, 2);
        paintAll(document);
        CommandManager history;
        history.setDocument(&document);
        LayerManager layers(&document);
        layers.setCommandManager(&history);
        QSignalSpy messages(&layers, &LayerManager::statusMessage);

        const QSize imageSize(40, 30);
        // A new layer is not written until painted and opens without a page.
        qint64 need = MemoryRule::openBytes(kCanvas, 3);
        if (operation == QLatin1String("open image"))
            need = MemoryRule::openBytes(imageSize, 1);
        else if (operation == QLatin1String("add"))
            need -= kLayerBytes;
        const SimulatedMachine machine(machineWith(fits ? need : need - 1));
        const DocumentState before = document.snapshot();

        QString error;
        if (operation == QLatin1String("add")) {
            layers.addLayer();
        } else if (operation == QLatin1String("duplicate")) {
            layers.duplicateActiveLayer();
        } else if (operation == QLatin1String("import layer")) {
            layers.importImageAsLayer(imagePath(imageSize));
        } else if (operation == QLatin1String("paste")) {
            // As the window pastes: the image as a new layer, recorded as one edit.
            if (document.addImageLayer(
                    opaqueImage(imageSize, Qt::blue), QStringLiteral("Pasted Image"), &error))
                history.recordEdit(QStringLiteral("Paste Image"), before);
        } else if (operation == QLatin1String("open image")) {
            if (document.loadImageAsDocument(imagePath(imageSize), &error))
                history.recordEdit(QStringLiteral("Open Image"), before);
        }
        if (!messages.isEmpty() && error.isEmpty())
            error = messages.last().at(0).toString();

        if (fits) {
            QVERIFY(!document.holdsExactly(before));
            QVERIFY(history.canUndo());
            QVERIFY2(error.isEmpty() || !error.startsWith(QLatin1String("Not enough memory")),
                qPrintable(error));
            return;
        }
        QCOMPARE(error, MemoryRule::needText(need));
        QVERIFY(document.holdsExactly(before));
        QVERIFY(!history.canUndo());
    }

    // The image written must open again here; an export that could not is refused, naming
    // the image, and writes nothing.
    void exportFollowsTheRule_data()
    {
        QTest::addColumn<bool>("fits");
        QTest::newRow("fits") << true;
        QTest::newRow("would not reopen") << false;
    }

    void exportFollowsTheRule()
    {
        QFETCH(bool, fits);
        const CanvasDocument document = documentOf(kCanvas, 2);
        const qint64 need = MemoryRule::openBytes(kCanvas, 1);
        // Writing needs more than reopening: the source, the image and its copies.
        const qint64 writing = qint64(kCanvas.width()) * kCanvas.height() * 4 * 4;
        const SimulatedMachine machine(machineWith(fits ? std::max(need, writing) : need - 1));
        ExportOptions options;
        options.path = m_dir.filePath(QStringLiteral("export-%1.png").arg(fits));
        QString error;
        QCOMPARE(ExportManager::exportDocument(document, options, &error), fits);
        QCOMPARE(QFile::exists(options.path), fits);
        if (fits) {
            CanvasDocument reopened;
            QVERIFY2(reopened.loadImageAsDocument(options.path, &error), qPrintable(error));
            QCOMPARE(reopened.size(), kCanvas);
        } else {
            QCOMPARE(error, QStringLiteral("Not enough memory to export a 64x48 image."));
        }
    }

    // A new page is created only when, saved, it could be opened again here: its layers
    // painted full, or, where those would not fit, as opening counts them, its white
    // background the one layer that holds pixels.
    void newDocumentFollowsTheRule_data()
    {
        QTest::addColumn<qint64>("spare");
        QTest::newRow("fits as it opens") << qint64(0);
        QTest::newRow("would not reopen") << qint64(-1);
    }

    void newDocumentFollowsTheRule()
    {
        QFETCH(qint64, spare);
        const QSize page(16384, 16384);
        const int pageLayers = 4;
        const qint64 layerBytes = qint64(page.width()) * page.height() * 4;
        const qint64 need = MemoryRule::openBytes(page, pageLayers) - (pageLayers - 1) * layerBytes;
        const SimulatedMachine machine(machineWith(need + spare));
        CreateOpenHub hub;
        hub.show();
        QVERIFY(QTest::qWaitForWindowExposed(&hub));
        child<QSpinBox>(hub, "widthSpin")->setValue(page.width());
        child<QSpinBox>(hub, "heightSpin")->setValue(page.height());
        child<QSpinBox>(hub, "layersSpin")->setValue(pageLayers);
        QString shown;
        ModalHandler handler("QMessageBox", [&shown](QWidget *modal) {
            auto *box = qobject_cast<QMessageBox *>(modal);
            shown = box->text();
            box->accept();
        });
        QPushButton *create = nullptr;
        for (QPushButton *button : hub.findChildren<QPushButton *>()) {
            if (button->text() == QLatin1String("Create"))
                create = button;
        }
        QVERIFY(create);
        QTest::mouseClick(create, Qt::LeftButton);
        if (spare >= 0) {
            QVERIFY2(!handler.handled(), qPrintable(shown));
            QCOMPARE(hub.result(), int(QDialog::Accepted));
            return;
        }
        QVERIFY(handler.handled());
        QCOMPARE(shown,
            QStringLiteral(
                "Canvas size 16384x16384 with 4 layers is too large: it needs %1 GiB of memory.")
                .arg(MemoryProbe::gibText(need)));
        QVERIFY(hub.isVisible());
    }

    // The rule and opening agree: a document grown by Add Layer until it is refused saves and
    // opens again on the same machine, with every layer painted full or with the new layers
    // left empty, which open without pages.
    void documentBuiltToTheLimitReopens_data()
    {
        QTest::addColumn<bool>("painted");
        QTest::newRow("painted full") << true;
        QTest::newRow("new layers empty") << false;
    }

    void documentBuiltToTheLimitReopens()
    {
        QFETCH(bool, painted);
        if (!painted && !pagesAreKnown())
            QSKIP("the system does not tell which pages of a layer were written");
        // Big enough that its layers come zeroed from the system, not recycled by the heap.
        const QSize page(1024, 1024);
        const int denseLayers = 5;
        const SimulatedMachine machine(machineWith(MemoryRule::openBytes(page, denseLayers)));
        CanvasDocument document = documentOf(page, 1);
        paintAll(document);
        CommandManager history;
        history.setDocument(&document);
        LayerManager layers(&document);
        layers.setCommandManager(&history);
        QSignalSpy messages(&layers, &LayerManager::statusMessage);
        const int tries = 40;
        for (int i = 0; i < tries && messages.isEmpty(); ++i) {
            layers.addLayer();
            if (painted)
                paintAll(document);
        }
        if (painted) {
            QCOMPARE(document.layers().size(), denseLayers);
            QCOMPARE(messages.size(), 1);
            QCOMPARE(messages.first().at(0).toString(),
                MemoryRule::needText(MemoryRule::openBytes(page, denseLayers + 1)));
        } else {
            // Past where every layer painted full would fit, up to where the one painted
            // layer and the decoding buffers, one more per thread, no longer do.
            const qint64 layerBytes = qint64(page.width()) * page.height() * 4;
            int expected = 1;
            while (expected <= tries
                && MemoryRule::fits(
                    MemoryRule::openBytes(page, expected + 1) - expected * layerBytes))
                ++expected;
            QVERIFY(expected > denseLayers);
            QCOMPARE(document.layers().size(), expected);
        }

        const QString path = m_dir.filePath(QStringLiteral("limit-%1.qpd").arg(painted));
        QString error;
        QVERIFY2(ProjectSerializer::save(document, path, &error), qPrintable(error));
        CanvasDocument reopened;
        QVERIFY2(ProjectSerializer::load(reopened, path, &error), qPrintable(error));
        QCOMPARE(reopened.layers().size(), document.layers().size());
        QCOMPARE(reopened.layers().first().image.pixelColor(3, 3), QColor(0, 200, 30, 255));

        // Once they are painted, the same layers could not open here: the next one is refused.
        if (!painted) {
            paintAll(document);
            const int count = document.layers().size();
            const int refused = messages.size();
            layers.addLayer();
            QCOMPARE(messages.size(), refused + 1);
            QCOMPARE(document.layers().size(), count);
        }
    }

    // An OpenRaster file is weighed as its project is: layers of a few strokes that would not
    // fit painted full open where the pages they hold and the decoding rows fit, and are
    // refused, naming the layers, a page short of that.
    void openRasterOpensAsItsProjectWould_data()
    {
        QTest::addColumn<qint64>("spare");
        QTest::newRow("holds its strokes") << (qint64(1) << 20);
        QTest::newRow("a page short") << qint64(-4096);
    }

    void openRasterOpensAsItsProjectWould()
    {
        QFETCH(qint64, spare);
        if (!pagesAreKnown())
            QSKIP("the system does not tell which pages of a layer were written");
        const QSize page(1024, 1024);
        const int layerCount = 6;
        NewDocumentSettings settings;
        settings.size = page;
        settings.transparentBackground = true;
        settings.defaultLayers = layerCount;
        CanvasDocument saved;
        saved.reset(settings);
        for (int i = 0; i < layerCount; ++i) {
            QImage &image = saved.layers()[i].image;
            for (int y = 100 * i; y < 100 * i + 20; ++y)
                std::fill_n(reinterpret_cast<QRgb *>(image.scanLine(y)) + 50, 300,
                    qRgba(0, 40 * i, 200, 255));
        }
        const QString path = m_dir.filePath(QStringLiteral("strokes-%1.ora").arg(spare));
        QString error;
        QVERIFY2(OpenRasterSerializer::save(saved, path, &error), qPrintable(error));
        qint64 held = 0;
        for (const Layer &layer : saved.layers())
            held += LayerFormat::residentBytes(layer.image);
        const qint64 full = MemoryRule::openBytes(page, layerCount);
        const qint64 need = full - layerCount * qint64(page.width()) * page.height() * 4 + held;
        QVERIFY(need + spare < full);

        const SimulatedMachine machine(machineWith(need + spare));
        CanvasDocument opened;
        QCOMPARE(OpenRasterSerializer::load(opened, path, &error), spare > 0);
        if (spare > 0) {
            QCOMPARE(opened.layers().size(), layerCount);
            QCOMPARE(opened.layers().at(3).image, saved.layers().at(3).image);
        } else {
            QVERIFY2(error.startsWith(
                         QStringLiteral("Not enough memory to open the file: its 6 layers need")),
                qPrintable(error));
            QVERIFY(!opened.isValid());
        }
    }
};

QTEST_MAIN(TestMemoryRule)
#include "tst_memoryrule.moc"
