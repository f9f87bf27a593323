#pragma once

#include "commands/StateDelta.h"

#include <QHash>
#include <QImage>
#include <QPolygonF>
#include <QRect>
#include <QString>

// A selection a step changes besides the pixels: where it was before the step and after.
struct SelectionChange
{
    QRect beforeRect;
    QPolygonF beforeOutline;
    QRect afterRect;
    QPolygonF afterOutline;
};

// Everything one step of the history holds, as plain values: what the history journal
// writes, and what a step rebuilt from the journal is made of. The deltas and images share
// their pixels with the step they were taken from.
struct HistoryStepData
{
    QString name;
    StateDelta undo;
    StateDelta redo;
    // The whole images the undo delta supplies, by layer id.
    QHash<QString, QImage> kept;
    bool hasSelection = false;
    SelectionChange selection;
};
