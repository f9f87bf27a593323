// The navigator rescales only what the composite redid, and on a big page it follows the
// canvas's recomposite instead of forcing the whole page after every layer change.
#include "MainWindowTestSupport.h"
#include "TestSupport.h"
#include "commands/LayerManager.h"
#include "ui/NavigatorPreview.h"

#include <QDockWidget>
#include <QLabel>
#include <QPainter>
#include <QRandomGenerator>

namespace {

QImage wholeScaling(const QImage &composite, const QSize &box)
{
    NavigatorPreview preview;
    preview.reset(composite.size(), box);
    preview.update(composite, composite.rect());
    return preview.image();
}

} // namespace

class TestNavigatorPreview final : public MainWindowSuite
{
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY(redirectSettings()); }
    void cleanup() { m_window.reset(); }

    void blocksAreMeansOfTheirPixels_data()
    {
        QTest::addColumn<QSize>("page");
        QTest::addColumn<QSize>("box");
        QTest::addColumn<QSize>("preview");
        QTest::newRow("wide page") << QSize(800, 200) << QSize(180, 120) << QSize(180, 45);
        QTest::newRow("tall page") << QSize(300, 900) << QSize(180, 120) << QSize(40, 120);
        QTest::newRow("page smaller than the box")
            << QSize(30, 20) << QSize(180, 120) << QSize(180, 120);
        QTest::newRow("one pixel") << QSize(1, 1) << QSize(180, 120) << QSize(120, 120);
    }

    // Left half red, right half half-transparent blue: each side's blocks keep its colour.
    void blocksAreMeansOfTheirPixels()
    {
        QFETCH(QSize, page);
        QFETCH(QSize, box);
        QFETCH(QSize, preview);
        QImage composite(page, QImage::Format_ARGB32_Premultiplied);
        composite.fill(QColor(200, 30, 40));
        QPainter(&composite)
            .fillRect(QRect(page.width() / 2, 0, page.width() - page.width() / 2, page.height()),
                QColor(0, 0, 255, 128));
        const QImage scaled = wholeScaling(composite, box);
        QCOMPARE(scaled.size(), preview);
        QCOMPARE(scaled.pixel(0, 0), composite.pixel(0, 0));
        QCOMPARE(scaled.pixel(scaled.width() - 1, scaled.height() - 1),
            composite.pixel(page.width() - 1, page.height() - 1));
    }

    void changedAreasGiveTheWholeScaling_data()
    {
        QTest::addColumn<QSize>("page");
        QTest::addColumn<quint32>("seed");
        QTest::newRow("wide") << QSize(641, 203) << 1u;
        QTest::newRow("tall") << QSize(150, 977) << 2u;
        QTest::newRow("small") << QSize(37, 23) << 3u;
        QTest::newRow("thin") << QSize(1000, 3) << 4u;
    }

    // Random areas of the page change one after another; the preview given only those areas
    // ends equal to a scaling of the final page, and stays so at every step.
    void changedAreasGiveTheWholeScaling()
    {
        QFETCH(QSize, page);
        QFETCH(quint32, seed);
        const QSize box(180, 120);
        QRandomGenerator random(seed);
        QImage composite = randomImage(page, seed);
        NavigatorPreview preview;
        preview.reset(page, box);
        preview.update(composite, composite.rect());
        for (int step = 0; step < 25; ++step) {
            const QRect area(random.bounded(page.width()), random.bounded(page.height()),
                1 + random.bounded(60), 1 + random.bounded(40));
            const QImage patch = randomImage(area.size(), seed * 100 + quint32(step));
            QPainter painter(&composite);
            painter.setCompositionMode(QPainter::CompositionMode_Source);
            painter.drawImage(area.topLeft(), patch);
            painter.end();
            preview.update(composite, area);
            QVERIFY2(preview.image() == wholeScaling(composite, box),
                qPrintable(QStringLiteral("differs after step %1").arg(step)));
        }
    }

    // A layer change on a page too big to recomposite at once: the refresh leaves the page to
    // the canvas, and the navigator catches up with it to the exact picture.
    void bigPageFollowsTheCanvas()
    {
        QUELLORA_REQUIRE_CANVAS_DISPLAY();
        QVERIFY(showWindow());
        NewDocumentSettings settings;
        settings.size = QSize(1800, 1500);
        settings.defaultLayers = 3;
        canvas()->newDocument(settings);
        CanvasDocument &document = canvas()->document();
        document.layers()[1].image = randomImage(settings.size, 5);
        document.layers()[1].blendMode = QStringLiteral("Multiply");
        document.invalidateCompositeCache();
        canvas()->layerManager()->setActiveLayer(1);
        canvas()->resetView();
        QTRY_VERIFY(document.compositeComplete(true));

        auto *label
            = qobject_cast<QLabel *>(child<QDockWidget>(*m_window, "NavigatorDock")->widget());
        const auto shown = [label] {
            return label->pixmap().toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
        };
        const QImage before
            = wholeScaling(std::as_const(document).compositedImage(true), label->size());
        QTRY_COMPARE(shown(), before);
        canvas()->layerManager()->setActiveLayerOpacity(0.25);
        QVERIFY(!document.compositeComplete(true));
        QCOMPARE(shown(), before);
        QTRY_VERIFY(document.compositeComplete(true));
        const QImage expected
            = wholeScaling(std::as_const(document).compositedImage(true), label->size());
        QVERIFY(expected != before);
        QTRY_COMPARE(shown(), expected);
    }
};

QTEST_MAIN(TestNavigatorPreview)
#include "tst_navigatorpreview.moc"
