/*
 * Creates the painter's four actions and groups them for the window. They are made here without
 * any effect of their own; other code connects their signals and puts them on a widget. Mirror
 * View starts disabled and waits for setDocumentAvailable.
 */
#include "ui/PainterActions.h"

#include <QAction>
#include <QKeySequence>

namespace {

QAction *makeAction(QObject *parent, const QString &text, const QString &shortcut,
    const QString &tip, bool checkable)
{
    auto *action = new QAction(text, parent);
    // Portable text is parsed the same way whatever the user's language.
    action->setShortcut(QKeySequence(shortcut, QKeySequence::PortableText));
    action->setShortcutContext(Qt::WindowShortcut);
    action->setToolTip(tip);
    action->setStatusTip(tip);
    action->setCheckable(checkable);
    return action;
}

} // namespace

PainterActions::PainterActions(QObject *parent)
    : QObject(parent)
{
    // Ctrl+M is free among the window's keys; the painter's usual M selects.
    mirrorViewAction = makeAction(this, QStringLiteral("&Mirror View"), QStringLiteral("Ctrl+M"),
        QStringLiteral("Flip the canvas view left to right"), true);
    brushOutlineAction = makeAction(this, QStringLiteral("Brush &Outline"), QString(),
        QStringLiteral("Show the brush size under the pointer"), true);
    smallerBrushAction = makeAction(this, QStringLiteral("Smaller Brush"), QStringLiteral("["),
        QStringLiteral("Make the brush or eraser smaller"), false);
    largerBrushAction = makeAction(this, QStringLiteral("Larger Brush"), QStringLiteral("]"),
        QStringLiteral("Make the brush or eraser larger"), false);
    setDocumentAvailable(false);
}

QList<QAction *> PainterActions::documentKeyActions() const
{
    // Brush Outline is left out, so its action is not among the keys handed to the document key
    // filter.
    return { mirrorViewAction, smallerBrushAction, largerBrushAction };
}

void PainterActions::setDocumentAvailable(bool available)
{
    // Only Mirror View depends on a document; the size and outline actions keep their enabled
    // state.
    mirrorViewAction->setEnabled(available);
}
