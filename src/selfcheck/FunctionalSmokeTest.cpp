/*
 * Runs the whole series of functional checks in a fixed order, stops at the first failure and
 * reports it, and returns 0 when all have passed. It first creates a temporary directory and
 * redirects the user settings there, as the recent project check depends on an empty list. That
 * check, the start-up hub, the mouse press mapping and the detection of edits that change nothing
 * are implemented here; the remaining checks come in through the shared header. Message text
 * travels back through one QString that the failing check fills.
 */
#include "selfcheck/FunctionalChecks.h"
#include "selfcheck/SelfCheck.h"
#include "selfcheck/SelfCheckReport.h"

#include "commands/Command.h"
#include "commands/CommandManager.h"
#include "document/CanvasDocument.h"
#include "engines/BrushEngine.h"
#include "engines/EraserEngine.h"
#include "input/TabletInputEvent.h"
#include "io/ProjectSerializer.h"
#include "ui/CreateOpenHub.h"

#include <QDir>
#include <QFileInfo>
#include <QListWidget>
#include <QMouseEvent>
#include <QPushButton>
#include <QSettings>
#include <QTabWidget>
#include <QTemporaryDir>

#include <memory>

// Regression checks of behaviours that once broke: each step drives the real classes the
// window uses and compares what they produced.

using selfcheck::fail;

namespace {

const QString kFailureTitle = QStringLiteral("Functional regression smoke test failed:");
const QString kPassTitle = QStringLiteral("Functional regression smoke test passed");
// Written by hand and shown when the run passes. Nothing derives it from the checks, so it has to
// be edited along with them.
const QString kCovered = QStringLiteral(
    "mouse press tool input, no-op command filtering, transparent brush/eraser no-op detection, "
    "widget stroke undo grouping, layer active-index preservation, hidden background/merge "
    "behavior, fill tolerance, fill anti-alias fringe compositing, bounded fill underpaint, large "
    "text rendering, project metadata, includeBackground, blend mode merge, addImageLayer, export "
    "format, export resize, active-layer-only export, active-layer opacity export, selection "
    "vector transform undo/redo");
constexpr int kFailureCode = 40;

// The recent lists must start empty and must never reach the real user's settings.
bool useTemporarySettings(const QString &dir)
{
    // Both static calls must come before the QSettings object, since a path set later does not
    // affect an existing one. They hold for the whole process and are not undone.
    QSettings::setDefaultFormat(QSettings::IniFormat);
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, dir);
    QSettings settings;
    settings.clear();
    settings.sync();
    // The file name shows whether the redirection took effect. allKeys also lists keys from
    // fallback locations, which clear() does not remove, so such keys make this fail.
    return settings.fileName().startsWith(dir) && settings.allKeys().isEmpty();
}

// The file is written by the same serializer that later loads it. On failure error carries the
// reason for the caller's message.
bool saveFixture(const QString &path, const QColor &paint, QString *error)
{
    CanvasDocument document;
    document.reset(QSize(16, 16), Qt::white);
    document.activeImage()->fill(paint);
    return ProjectSerializer::save(document, path, error);
}

// Resolves symbolic links, so a temporary directory reached by two different paths still compares
// equal. Qt returns an empty string for a file that does not exist, so call this only once the
// file has been saved.
QString canonical(const QString &path)
{
    return QFileInfo(path).canonicalFilePath();
}

// Order counts, and expected must already hold canonical paths. The path is read from the item's
// user data, so the visible text may differ from it.
bool recentListMatches(const QListWidget *list, const QStringList &expected)
{
    if (!list || list->count() != expected.size())
        return false;
    for (int i = 0; i < list->count(); ++i) {
        if (canonical(list->item(i)->data(Qt::UserRole).toString()) != expected.at(i))
            return false;
    }
    return true;
}

// A null tab widget or an unknown title changes nothing. The failure then shows in the caller's
// check of the result.
void showTab(QTabWidget *tabs, const QString &title)
{
    for (int i = 0; tabs && i < tabs->count(); ++i) {
        if (tabs->tabText(i) == title)
            tabs->setCurrentIndex(i);
    }
}

// Needs at least two expected paths, because the second row is selected. The list is known not to
// be null after the first test, as recentListMatches refuses a null one.
bool checkRecentHub(const QStringList &expected, QString *failure)
{
    CreateOpenHub hub;
    auto *list = hub.findChild<QListWidget *>(QStringLiteral("recentProjectsList"));
    if (!recentListMatches(list, expected))
        return fail(failure, QStringLiteral("recent projects UI was not populated"));
    // The second entry, so that opening cannot succeed by taking the first one by default.
    showTab(
        hub.findChild<QTabWidget *>(QStringLiteral("hubTabs")), QStringLiteral("Recent Projects"));
    list->setCurrentRow(1);
    auto *open = hub.findChild<QPushButton *>(QStringLiteral("openButton"));
    if (open)
        open->click();
    // The dialog is never executed; the click alone has to accept it and set the mode, so both are
    // read directly from the hub. With the loaded project first, row 1 must yield the saved one.
    if (!open || hub.result() != QDialog::Accepted || hub.mode() != HubMode::Open
        || canonical(hub.selectedFilePath()) != expected.at(1))
        return fail(
            failure, QStringLiteral("recent project selection did not open the selected path"));
    return true;
}

// Uses a new hub, so nothing selected in the recent project check carries over. A missing list and
// a missing Webtoon entry both leave the pointer null and give the same message.
bool checkTemplateHub(QString *failure)
{
    CreateOpenHub hub;
    auto *list = hub.findChild<QListWidget *>(QStringLiteral("templatesList"));
    QListWidgetItem *webtoon = nullptr;
    for (int i = 0; list && i < list->count(); ++i) {
        if (list->item(i)->data(Qt::UserRole).toString() == QLatin1String("Webtoon"))
            webtoon = list->item(i);
    }
    if (!webtoon)
        return fail(failure, QStringLiteral("template UI was not populated"));
    showTab(hub.findChild<QTabWidget *>(QStringLiteral("hubTabs")), QStringLiteral("Templates"));
    list->setCurrentItem(webtoon);
    auto *create = hub.findChild<QPushButton *>(QStringLiteral("createButton"));
    if (create)
        create->click();
    const NewDocumentSettings settings = hub.newDocumentSettings();
    // Name and size are both compared, since a hub could record the template's name and still keep
    // another size.
    if (!create || hub.mode() != HubMode::Create
        || settings.templateName != QLatin1String("Webtoon") || settings.size != QSize(1600, 6000))
        return fail(failure,
            QStringLiteral("template tab selection was not applied to new document settings"));
    return true;
}

} // namespace

namespace selfcheck::functional {

// Requires the settings to be redirected and empty, because the list must hold these two projects
// and nothing else. Both files are saved before any path is made canonical.
bool checkRecentProjects(const QString &dir, QString *failure)
{
    const QString saved = QDir(dir).filePath(QStringLiteral("saved-recent-project.qlr"));
    const QString loaded = QDir(dir).filePath(QStringLiteral("loaded-recent-project.qlr"));
    QString error;
    if (!saveFixture(saved, QColor(200, 40, 40), &error))
        return fail(failure,
            QStringLiteral("could not create saved recent project fixture: %1").arg(error));
    if (!saveFixture(loaded, QColor(40, 40, 200), &error))
        return fail(failure,
            QStringLiteral("could not create loaded recent project fixture: %1").arg(error));
    CreateOpenHub::rememberSavedProject(saved);
    CanvasDocument reopened;
    if (!ProjectSerializer::load(reopened, loaded, &error))
        return fail(failure,
            QStringLiteral("could not create loaded recent project fixture: %1").arg(error));
    CreateOpenHub::rememberLoadedProject(loaded);

    // Newest first: the saved project was remembered before the loaded one, so it comes second.
    const QStringList expected = { canonical(loaded), canonical(saved) };
    QStringList listed;
    for (const QString &path : CreateOpenHub::recentProjectPaths())
        listed << canonical(path);
    if (listed != expected)
        return fail(failure,
            QStringLiteral("saved and loaded project history was not persisted in recent order"));
    return checkRecentHub(expected, failure) && checkTemplateHub(failure);
}

bool checkMousePressMapping(QString *failure)
{
    // Some platforms deliver a press whose held buttons do not yet include the pressed one.
    for (const Qt::MouseButtons held : { Qt::MouseButtons(Qt::LeftButton), Qt::MouseButtons() }) {
        const QMouseEvent press(QEvent::MouseButtonPress, QPointF(10, 12), QPointF(10, 12),
            Qt::LeftButton, held, Qt::NoModifier);
        const TabletInputEvent mapped = TabletInputMapper::fromMouseEvent(press, QPointF(5, 6));
        // In both rounds the left button must be in the mapped set, even when the event reported
        // none held. The position must be the (5, 6) passed in, not the event's own (10, 12), and
        // the pressure must be above zero although a mouse has none to report.
        if (mapped.kind != InputEventKind::Press || !mapped.buttons.testFlag(Qt::LeftButton)
            || mapped.pressure <= 0.0 || mapped.canvasPosition != QPointF(5, 6))
            return fail(failure,
                QStringLiteral("mouse press mapper did not preserve primary button state"));
    }
    return true;
}

bool checkNoOpDetection(QString *failure)
{
    CanvasDocument document;
    document.reset(QSize(32, 32), Qt::white);
    CommandManager commands;
    const DocumentState state = document.snapshot();
    // The same snapshot serves as the state before and after, so the command changes nothing. It
    // keeps a pointer to the document, which is declared ahead of the manager and therefore
    // outlives it.
    commands.execute(std::make_unique<DocumentSnapshotCommand>(
        QStringLiteral("No-op"), &document, state, state));
    if (commands.canUndo() || !commands.undoHistory().isEmpty())
        return fail(failure, QStringLiteral("no-op document command was recorded in undo history"));

    StrokeSample sample;
    sample.position = QPointF(16, 16);
    sample.pressure = 1.0;
    // Over opaque white a clear colour would have to change nothing; an opaque one must.
    QImage white(32, 32, QImage::Format_ARGB32_Premultiplied);
    white.fill(Qt::white);
    BrushSettings clear;
    clear.color = QColor(255, 0, 0, 0);
    const QImage untouched = white;
    // The returned area and the pixels are tested apart: a stamp could report no change and still
    // write, or the other way round.
    if (!BrushEngine::stamp(white, sample, clear).isEmpty() || white != untouched)
        return fail(
            failure, QStringLiteral("transparent brush stamp was treated as a pixel change"));
    BrushSettings opaque;
    opaque.color = QColor(255, 0, 0);
    if (BrushEngine::stamp(white, sample, opaque).isEmpty())
        return fail(failure, QStringLiteral("opaque brush stamp was not reported as a change"));

    QImage transparent(32, 32, QImage::Format_ARGB32_Premultiplied);
    transparent.fill(Qt::transparent);
    if (!EraserEngine::stamp(transparent, sample, EraserSettings()).isEmpty())
        return fail(
            failure, QStringLiteral("erasing transparent pixels was treated as a pixel change"));
    // The image now has a red dab on white, yet it is opaque throughout, so the eraser has
    // something to remove at the same spot.
    if (EraserEngine::stamp(white, sample, EraserSettings()).isEmpty())
        return fail(failure, QStringLiteral("erasing opaque pixels was not reported as a change"));
    return true;
}

} // namespace selfcheck::functional

int runFunctionalRegressionSmokeTest()
{
    using namespace selfcheck::functional;
    QString failure;
    // The directory is deleted when this function returns, so it has to be declared here to
    // outlast all the checks that write into it.
    const QTemporaryDir dir;
    // Captures the message by reference, so it reports the text present when it is called and not
    // the empty one from this point.
    const auto failed = [&failure] {
        return selfcheck::reportFailure(kFailureTitle, failure, kFailureCode, true);
    };
    if (!dir.isValid())
        return selfcheck::reportFailure(
            kFailureTitle, QStringLiteral("could not create temp directory"), kFailureCode, true);
    if (!useTemporarySettings(dir.path()))
        return selfcheck::reportFailure(kFailureTitle,
            QStringLiteral("could not point the user settings at the temp directory"), kFailureCode,
            true);
    const QString path = dir.path();
    // The display test stands ahead of the first check that shows a canvas. On an unsupported
    // platform the run ends there, so the group below is not reached; its selection transform
    // check relies on that, as it shows a canvas too.
    if (!checkRecentProjects(path, &failure) || !checkMousePressMapping(&failure)
        || !checkNoOpDetection(&failure) || !checkToolOptionsBrushSize(&failure)
        || !canvasDisplayAvailable(&failure) || !checkWidgetStrokeGrouping(&failure)
        || !checkPointerRerouting(&failure))
        return failed();
    if (!checkLayerModel(&failure) || !checkFillEngine(&failure) || !checkLargeText(&failure)
        || !checkCompositeWithoutBackground(&failure) || !checkProjectMetadata(path, &failure)
        || !checkBlendModeMerge(&failure) || !checkAddImageLayer(&failure)
        || !checkExports(path, &failure) || !checkSelectionTransform(&failure))
        return failed();
    selfcheck::reportSuccess(kPassTitle, kCovered);
    return 0;
}
