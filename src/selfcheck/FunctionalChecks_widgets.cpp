/*
 * Exercises a shown canvas with a pen stroke and a numeric selection transform, and judges both by
 * comparing copies of the active layer taken before and after. The stroke and transform checks
 * each build their own canvas, so nothing carries over between them. Neither tests the platform
 * itself, so canvasDisplayAvailable has to be asked before they run. The first failed comparison
 * ends a check, with its reason stored through fail.
 */
#include "selfcheck/FunctionalChecks.h"
#include "selfcheck/SelfCheckReport.h"
#include "selfcheck/WidgetDriving.h"

#include "canvas/OpenGLCanvasWidget.h"
#include "commands/CommandManager.h"

#include <QGuiApplication>
#include <QPainter>

// Checks on the real canvas widget, shown and fed with synchronously delivered events.

using selfcheck::fail;
using selfcheck::TabletDriver;

namespace {

const QSize kCanvasWidgetSize(480, 360);
// Half the widget's size on both axes. The checks use document coordinates up to x = 200 and y =
// 110, which have to stay inside it.
const QSize kDocumentSize(240, 180);

// On false the reason is already in `failure`, so the caller only has to return.
bool showCanvas(OpenGLCanvasWidget &canvas, QString *failure)
{
    canvas.resize(kCanvasWidgetSize);
    canvas.newDocument(kDocumentSize);
    canvas.show();
    if (!selfcheck::waitUntilExposed(&canvas))
        return fail(failure, QStringLiteral("canvas widget could not be shown"));
    return true;
}

// QImage shares its pixels until one holder writes, so the result keeps this moment's picture when
// the layer is painted on later. Without an active layer it is a null image.
QImage activeLayerImage(const OpenGLCanvasWidget &canvas)
{
    const QImage *image = canvas.document().activeImage();
    return image ? *image : QImage();
}

} // namespace

namespace selfcheck::functional {

bool canvasDisplayAvailable(QString *failure)
{
    // Showing the OpenGL canvas on these platforms crashes inside the toolkit.
    const QString platform = QGuiApplication::platformName();
    if (platform == QLatin1String("offscreen") || platform == QLatin1String("minimal"))
        return fail(failure,
            QStringLiteral("the canvas checks need a display with OpenGL; the \"%1\" platform "
                           "cannot host the canvas (run under a desktop session or xvfb-run)")
                .arg(platform));
    return true;
}

bool checkWidgetStrokeGrouping(QString *failure)
{
    OpenGLCanvasWidget canvas;
    if (!showCanvas(canvas, failure))
        return false;
    CommandManager &history = *canvas.commandManager();
    const int entriesBefore = history.undoHistory().size();
    const QImage before = activeLayerImage(canvas);

    // Pen drivers sometimes deliver the same press twice at the start of a stroke.
    const QPointF start = canvas.canvasToWidget(QPointF(40, 60));
    TabletDriver pen(&canvas);
    pen.send(QEvent::TabletPress, start, 0.8);
    pen.send(QEvent::TabletPress, start, 0.8);
    // Counted before the first move, so a commit caused by the second press is told apart from a
    // stroke split later on.
    if (history.undoHistory().size() != entriesBefore)
        return fail(
            failure, QStringLiteral("duplicate brush press committed an early undo command"));
    // The division is between integers: y runs from 75 at x = 60 to 110 at x = 200, so the last
    // move lands on the release point.
    for (int x = 60; x <= 200; x += 20)
        pen.send(QEvent::TabletMove, canvas.canvasToWidget(QPointF(x, 60 + x / 4)), 0.8);
    pen.send(QEvent::TabletRelease, canvas.canvasToWidget(QPointF(200, 110)), 0.0);

    if (history.undoHistory().size() != entriesBefore + 1)
        return fail(failure,
            QStringLiteral("duplicate brush press split one stroke into multiple undo commands"));
    // Zero means no paint and -1 means the sizes differ; both fail.
    if (selfcheck::differingPixels(activeLayerImage(canvas), before) <= 0)
        return fail(failure, QStringLiteral("widget brush stroke did not change pixels"));
    history.undo();
    QCoreApplication::processEvents();
    const QImage afterUndo = activeLayerImage(canvas);
    if (selfcheck::differingPixels(afterUndo, before) != 0)
        return fail(failure,
            QStringLiteral("one undo did not remove the full widget brush stroke; before=%1 "
                           "afterUndo=%2")
                .arg(selfcheck::alphaSum(before))
                .arg(selfcheck::alphaSum(afterUndo)));
    return true;
}

bool checkSelectionTransform(QString *failure)
{
    OpenGLCanvasWidget canvas;
    if (!showCanvas(canvas, failure))
        return false;
    // The transform by numbers is the session's; the shown canvas repaints what it does.
    EditingSession &session = canvas.session();
    // Painting straight into the layer goes past the command history, so the fill adds no undo
    // entry and the single undo below meets the transform.
    QImage *image = session.document().activeImage();
    if (!image || image->isNull())
        return fail(failure, QStringLiteral("selection transform test had no active image"));
    const QRect block(60, 50, 60, 40);
    {
        QPainter painter(image);
        painter.fillRect(block, QColor(220, 40, 90));
    }
    // The session did not make the fill itself, so it has to be told that the pixels changed.
    session.notifyChanged();
    session.setSelectionRect(block);
    // Taken after the fill and the selection: undo must come back to this state, with the block
    // still in place.
    const QImage pixelsBefore = activeLayerImage(canvas);
    const QRect boundsBefore = session.selection().rect();

    session.transformSelection(30.0, 80, 50, 100);
    QCoreApplication::processEvents();
    const QImage pixelsAfter = activeLayerImage(canvas);
    const QRect boundsAfter = session.selection().rect();
    if (selfcheck::differingPixels(pixelsAfter, pixelsBefore) <= 0)
        return fail(failure, QStringLiteral("selection transform did not change pixels"));
    // An emptied selection would also differ from the old bounds, hence the separate test for a
    // valid rectangle.
    if (boundsAfter == boundsBefore || !boundsAfter.isValid())
        return fail(
            failure, QStringLiteral("selection transform did not update the selection bounds"));

    session.commandManager().undo();
    QCoreApplication::processEvents();
    if (selfcheck::differingPixels(activeLayerImage(canvas), pixelsBefore) != 0)
        return fail(failure, QStringLiteral("selection transform undo did not restore pixels"));
    if (session.selection().rect() != boundsBefore)
        return fail(
            failure, QStringLiteral("selection transform undo did not restore selection bounds"));
    // Redo is held to the exact result of the first run, pixels and bounds alike, not merely to
    // some change.
    session.commandManager().redo();
    QCoreApplication::processEvents();
    if (session.selection().rect() != boundsAfter
        || selfcheck::differingPixels(activeLayerImage(canvas), pixelsAfter) != 0)
        return fail(
            failure, QStringLiteral("selection transform redo did not restore selection bounds"));
    return true;
}

} // namespace selfcheck::functional
