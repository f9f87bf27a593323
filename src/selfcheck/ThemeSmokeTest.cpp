/*
 * Verifies the running application's look and returns a separate exit code for each kind of fault.
 * The checks fill one ThemeFailure, and the first that fails ends the run, so the code and message
 * belong together. The style sheet and icons are tested first; only then is an ActionRegistry
 * built, which the shortcut and side tool checks share. The application must already have its
 * style sheet applied, as nothing here sets it.
 */
#include "selfcheck/SelfCheck.h"
#include "selfcheck/SelfCheckReport.h"

#include "runtime/AppTheme.h"
#include "tools/Tool.h"
#include "ui/ActionRegistry.h"

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QIcon>
#include <QKeySequence>
#include <QPixmap>

// Checks what the compiled-in look depends on: the dark style sheet, the tool icons, a few
// shortcuts and the contents of the left tool bar.

using selfcheck::fail;

namespace {

const QString kFailureTitle = QStringLiteral("Theme smoke test failed:");
const QString kPassTitle = QStringLiteral("Theme smoke test passed");
const QString kCovered = QStringLiteral(
    "dark stylesheet loaded, required SVG icons loaded, rotate-left/right shortcuts, Transform "
    "shortcut, left sidebar excludes Move/Hand/Zoom");

// Filled through failWith, which sets both members; the code stays 0 as long as no check has
// failed.
struct ThemeFailure
{
    QString message;
    int code = 0;
};

// Unlike `fail`, this needs a non-null `failure`. It returns false, so checks can return its
// result directly.
bool failWith(ThemeFailure *failure, int code, const QString &message)
{
    failure->code = code;
    return fail(&failure->message, message);
}

// An unreadable file gives an empty string, which cannot pass for a match because the caller
// rejects an empty applied sheet first.
QString readSheet(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    return QString::fromUtf8(file.readAll());
}

bool checkStyleSheet(ThemeFailure *failure)
{
    const QString path = AppTheme::styleSheetPath();
    const QString applied = qApp->styleSheet();
    // The sheet in use must be the one the theme file holds, not merely something non-empty.
    if (!QFileInfo::exists(path) || applied.trimmed().isEmpty() || applied != readSheet(path))
        return failWith(failure, 31, QStringLiteral("theme stylesheet was not loaded"));
    return true;
}

// A missing SVG still gives a non-null QIcon, so the icon must also draw something.
bool iconDraws(const QString &path)
{
    if (!QFileInfo::exists(path))
        return false;
    const QIcon icon(path);
    if (icon.isNull())
        return false;
    const QImage image = icon.pixmap(QSize(24, 24)).toImage();
    // A fully transparent pixmap sums to 0 and counts as not drawn; a single visible pixel is
    // enough to pass.
    return !image.isNull() && selfcheck::alphaSum(image) > 0;
}

bool checkIcons(ThemeFailure *failure)
{
    for (const char *name :
        { "brush", "eraser", "bucket", "color-picker", "file-plus", "device-floppy" }) {
        // The name "brush" becomes ":/icons/brush.svg", a path in the Qt resources built into the
        // program.
        const QString path = QStringLiteral(":/icons/%1.svg").arg(QLatin1String(name));
        if (!iconDraws(path))
            return failWith(
                failure, 32, QStringLiteral("icon resource did not load: %1").arg(path));
    }
    return true;
}

// A null action counts as a missing shortcut, so callers can pass registry members without testing
// them.
bool hasShortcut(const QAction *action, const char *keys)
{
    return action && action->shortcut() == QKeySequence(QLatin1String(keys));
}

// Codes 35 to 37 tell the three actions apart. They are tested before the side tools, so a run
// with faults in both reports one of these and not 33 or 34.
bool checkShortcuts(const ActionRegistry &actions, ThemeFailure *failure)
{
    if (!hasShortcut(actions.rotateLeftAction, "Ctrl+["))
        return failWith(failure, 35, QStringLiteral("rotate-left action or shortcut is missing"));
    if (!hasShortcut(actions.rotateRightAction, "Ctrl+]"))
        return failWith(failure, 36, QStringLiteral("rotate-right action or shortcut is missing"));
    if (!hasShortcut(actions.transformAction, "Ctrl+T"))
        return failWith(failure, 37, QStringLiteral("transform action or shortcut is missing"));
    return true;
}

bool isNavigationTool(const QAction *action)
{
    // Actions that are no tool (Deselect) carry no tool type.
    if (!action->data().isValid())
        return false;
    const auto type = static_cast<ToolType>(action->data().toInt());
    return type == ToolType::Move || type == ToolType::Hand || type == ToolType::Zoom;
}

bool checkSideTools(const ActionRegistry &actions, ThemeFailure *failure)
{
    for (const QAction *action : actions.sideToolActions()) {
        // Tested before the icon, so a navigation tool that also lacks an icon is reported as 33,
        // not 34.
        if (isNavigationTool(action))
            return failWith(failure, 33,
                QStringLiteral("left sidebar contains duplicate navigation tool: %1")
                    .arg(action->text()));
        if (action->icon().isNull())
            return failWith(
                failure, 34, QStringLiteral("side tool has no icon: %1").arg(action->text()));
    }
    return true;
}

bool runChecks(ThemeFailure *failure)
{
    if (!checkStyleSheet(failure) || !checkIcons(failure))
        return false;
    const ActionRegistry actions;
    return checkShortcuts(actions, failure) && checkSideTools(actions, failure);
}

} // namespace

// Here failures are written to the diagnostics log as well, and a pass goes only to the
// information channel, with no log entry.
int runThemeSmokeTest()
{
    ThemeFailure failure;
    if (!runChecks(&failure))
        return selfcheck::reportFailure(kFailureTitle, failure.message, failure.code, true);
    selfcheck::reportSuccess(kPassTitle, kCovered);
    return 0;
}
