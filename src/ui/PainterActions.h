#pragma once

#include <QList>
#include <QObject>

class QAction;

// The actions a painter's habits add to the window: Mirror View and Brush Outline in the View
// menu, and the `[` and `]` keys that step the brush size.
class PainterActions final : public QObject
{
    Q_OBJECT

public:
    explicit PainterActions(QObject *parent);

    // Keys that act on the document while the pointer is over the canvas.
    QList<QAction *> documentKeyActions() const;
    void setDocumentAvailable(bool available);

    QAction *mirrorViewAction = nullptr;
    QAction *brushOutlineAction = nullptr;
    QAction *smallerBrushAction = nullptr;
    QAction *largerBrushAction = nullptr;
};
