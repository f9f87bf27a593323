#include "MainWindowTestSupport.h"
#include "io/ExportManager.h"
#include "io/OpenRasterSerializer.h"
#include "io/ProjectSerializer.h"
#include "io/ZipArchive.h"
#include "testing/PixelFixtures.h"
#include "ui/ExportDialog.h"

#include <QFile>
#include <QPainter>
#include <QRandomGenerator>
#include <QRegularExpression>

#ifdef Q_OS_LINUX
#include <sched.h>
#endif

namespace {

enum class Operation { Save, OpenProject, OpenOpenRaster, ExportImage, ExportOpenRaster };

// Notes the status bar's message each time the bar is painted: while a file operation runs the
// event loop stands still, so only a repaint done on the spot shows the artist anything.
class PaintedMessages final : public QObject
{
public:
    explicit PaintedMessages(QStatusBar *bar)
        : m_bar(bar)
    {
        bar->installEventFilter(this);
    }
    ~PaintedMessages() override { m_bar->removeEventFilter(this); }
    QStringList seen() const { return m_seen; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == m_bar && event->type() == QEvent::Paint
            && (m_seen.isEmpty() || m_seen.last() != m_bar->currentMessage()))
            m_seen << m_bar->currentMessage();
        return false;
    }

private:
    QStatusBar *m_bar;
    QStringList m_seen;
};

// Entry names and contents; the archive's own time stamps say when, not what.
QStringList entriesOf(const QString &path)
{
    const QByteArray bytes = drivers::readFile(path);
    ZipReader zip;
    QStringList entries;
    if (!zip.open(bytes, nullptr))
        return entries;
    for (const QString &name : zip.entryNames()) {
        QByteArray data;
        zip.read(name, 64 << 20, &data);
        entries << name + QLatin1Char('=') + QString::fromLatin1(data.toBase64());
    }
    return entries;
}

// Keeps the calling thread, and the threads it starts, on one processor while it lives. The
// layers are then encoded and decoded one after another, each its own step, however many
// cores the machine has and however busy they are; a step that finishes within a frame of
// the next cannot be painted on its own.
class OneProcessor final
{
public:
    OneProcessor()
    {
#ifdef Q_OS_LINUX
        CPU_ZERO(&m_saved);
        if (sched_getaffinity(0, sizeof(m_saved), &m_saved) != 0)
            return;
        for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
            if (!CPU_ISSET(cpu, &m_saved))
                continue;
            cpu_set_t one;
            CPU_ZERO(&one);
            CPU_SET(cpu, &one);
            m_pinned = sched_setaffinity(0, sizeof(one), &one) == 0;
            break;
        }
#endif
    }
    ~OneProcessor()
    {
#ifdef Q_OS_LINUX
        if (m_pinned)
            sched_setaffinity(0, sizeof(m_saved), &m_saved);
#endif
    }
    OneProcessor(const OneProcessor &) = delete;
    OneProcessor &operator=(const OneProcessor &) = delete;

private:
#ifdef Q_OS_LINUX
    cpu_set_t m_saved;
#endif
    bool m_pinned = false;
};

// Noise on every layer, so coding each one takes longer than a frame: the toolkit paints a
// window that holds an OpenGL view at most once a frame, and a step that comes sooner is
// shown with the next one. Layer i holds noise in its first (i + 1) / count of the rows and
// one flat colour below, so each layer costs more to encode and decode than the one before.
void paintLayers(CanvasDocument &document)
{
    QRandomGenerator random(11);
    const qsizetype count = document.layers().size();
    for (qsizetype i = 0; i < count; ++i) {
        QImage &image = document.layers()[i].image;
        const int noiseRows = int(image.height() * (i + 1) / count);
        for (int y = 0; y < image.height(); ++y) {
            auto *line = reinterpret_cast<quint32 *>(image.scanLine(y));
            for (int x = 0; x < image.width(); ++x)
                line[x] = y < noiseRows ? random.generate() | 0xff000000u : 0xff406080u;
        }
    }
    document.layers()[2].opacity = 0.5;
    document.layers()[3].blendMode = QStringLiteral("Multiply");
    document.invalidateCompositeCache();
}

} // namespace

Q_DECLARE_METATYPE(Operation)

class TestFileProgress final : public MainWindowSuite
{
    Q_OBJECT

private:
    QTemporaryDir m_files;
    CanvasDocument m_fixture;
    QString path(const QString &name) const { return m_files.filePath(name); }

    void showFixture()
    {
        NewDocumentSettings settings;
        settings.size = m_fixture.size();
        settings.defaultLayers = int(m_fixture.layers().size());
        canvas()->newDocument(settings);
        canvas()->restoreDocument(m_fixture.snapshot());
    }

    // Runs the operation through the window's own commands; returns the file it wrote or read.
    QString run(Operation operation, ExportOptions *exported)
    {
        switch (operation) {
        case Operation::Save:
            canvas()->document().setFilePath(path("saved.qlr"));
            actions().saveAction->trigger();
            return path("saved.qlr");
        case Operation::OpenProject:
            m_window->openFile(path("fixture.qlr"));
            return path("fixture.qlr");
        case Operation::OpenOpenRaster:
            m_window->openFile(path("fixture.ora"));
            return path("fixture.ora");
        case Operation::ExportImage: {
            ModalHandler dialog("ExportDialog", [this, exported](QWidget *modal) {
                modal->findChild<QLineEdit *>(QString(), Qt::FindDirectChildrenOnly)
                    ->setText(path("exported.png"));
                *exported = static_cast<ExportDialog *>(modal)->options();
                static_cast<QDialog *>(modal)->accept();
            });
            actions().exportAction->trigger();
            return dialog.handled() ? path("exported.png") : QString();
        }
        case Operation::ExportOpenRaster: {
            ModalHandler dialog("QFileDialog",
                [this](QWidget *modal) { acceptFileDialog(modal, path("exported.ora")); });
            m_window->exportOpenRaster();
            return dialog.handled() ? path("exported.ora") : QString();
        }
        }
        return QString();
    }

    // What the window wrote is what the file code writes when nobody watches its progress; what
    // it read holds the fixture's layers.
    void checkResult(Operation operation, const QString &file, const ExportOptions &exported)
    {
        switch (operation) {
        case Operation::Save:
            QVERIFY(ProjectSerializer::save(m_fixture, path("reference.qlr")));
            QCOMPARE(drivers::readFile(file), drivers::readFile(path("reference.qlr")));
            break;
        case Operation::ExportImage: {
            ExportOptions options = exported;
            options.path = path("reference.png");
            QVERIFY(ExportManager::exportDocument(m_fixture, options));
            QCOMPARE(drivers::readFile(file), drivers::readFile(options.path));
            break;
        }
        case Operation::ExportOpenRaster:
            QVERIFY(OpenRasterSerializer::save(m_fixture, path("reference.ora")));
            QCOMPARE(entriesOf(file), entriesOf(path("reference.ora")));
            break;
        case Operation::OpenProject:
        case Operation::OpenOpenRaster: {
            const QList<Layer> &layers = canvas()->document().layers();
            QCOMPARE(layers.size(), m_fixture.layers().size());
            for (qsizetype i = 0; i < layers.size(); ++i)
                QCOMPARE(layers[i].image, m_fixture.layers()[i].image);
            break;
        }
        }
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_files.isValid());
        QVERIFY(redirectSettings());
        NewDocumentSettings settings;
        settings.size = QSize(2400, 2000);
        settings.defaultLayers = 4;
        m_fixture.reset(settings);
        paintLayers(m_fixture);
        QVERIFY(ProjectSerializer::save(m_fixture, path("fixture.qlr")));
        QVERIFY(OpenRasterSerializer::save(m_fixture, path("fixture.ora")));
    }

    void init() { QVERIFY(showWindow()); }

    void cleanup()
    {
        if (m_window)
            m_window->canvas()->document().setModified(false);
        m_window.reset();
    }

    void progressIsPaintedWhileTheOperationRuns_data()
    {
        QTest::addColumn<Operation>("operation");
        QTest::addColumn<QString>("step");
        QTest::addColumn<int>("fewestSteps");
        // Per layer for projects and OpenRaster, of which a step may share a frame with the
        // next; an image export has one picture to write.
        QTest::newRow("save") << Operation::Save << "Saving %1..." << 3;
        QTest::newRow("open project") << Operation::OpenProject << "Opening %1..." << 3;
        QTest::newRow("open OpenRaster") << Operation::OpenOpenRaster << "Opening %1..." << 4;
        QTest::newRow("export image") << Operation::ExportImage << "Exporting %1..." << 1;
        QTest::newRow("export OpenRaster") << Operation::ExportOpenRaster << "Exporting %1..." << 4;
    }

    void progressIsPaintedWhileTheOperationRuns()
    {
        QUELLORA_REQUIRE_CANVAS_DISPLAY();
        QFETCH(Operation, operation);
        QFETCH(QString, step);
        QFETCH(int, fewestSteps);
        showFixture();
        QTest::qWait(50); // repaints of the new document are not the operation's

        ExportOptions exported;
        QString file;
        QStringList painted;
        {
            const OneProcessor oneProcessor;
            PaintedMessages witness(m_window->statusBar());
            file = run(operation, &exported);
            painted = witness.seen();
        }
        QVERIFY(!file.isEmpty());
        const QString text = step.arg(file);
        // The bare step text may fall in the same frame as the first share and never be
        // painted on its own; every painted message of the operation names the step.
        const QRegularExpression share(
            QStringLiteral("^%1 (\\d+)%$").arg(QRegularExpression::escape(text)));
        QList<int> percents;
        for (const QString &message : painted) {
            const QRegularExpressionMatch match = share.match(message);
            if (match.hasMatch())
                percents << match.captured(1).toInt();
        }
        QVERIFY2(percents.size() >= fewestSteps, qPrintable(painted.join(QLatin1Char('|'))));
        for (qsizetype i = 1; i < percents.size(); ++i)
            QVERIFY2(percents[i] > percents[i - 1], qPrintable(painted.join(QLatin1Char('|'))));
        // The last share may come within a frame of the one before and end with the operation.
        QVERIFY2(percents.last() >= 70, qPrintable(painted.join(QLatin1Char('|'))));
        // The progress is gone with the operation; the result's own message stays.
        QVERIFY(!currentMessage(*m_window).startsWith(text));
        checkResult(operation, file, exported);
    }
};

QTEST_MAIN(TestFileProgress)
#include "tst_fileprogress.moc"
