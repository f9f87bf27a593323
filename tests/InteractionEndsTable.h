#pragma once

// The drags that can be cut short, and what each leaves behind, shared by the suite that ends
// them through the editing session and the one that ends them in the real window, so both
// run the same table.

#include "document/CanvasDocument.h"
#include "tools/Tool.h"

#include <QImage>
#include <QList>
#include <QMetaType>
#include <QPair>
#include <QPointF>
#include <QPolygonF>
#include <QRect>
#include <QStringList>
#include <QTest>

namespace interactionends {

enum class Interaction {
    Stroke,
    SelectionDrag,
    SelectionTransform,
    TransformRect,
    Shape,
    LayerMove
};

// Every interaction of the table with the name its rows carry.
inline QList<QPair<Interaction, const char *>> interactions()
{
    return {
        { Interaction::Stroke, "stroke" },
        { Interaction::SelectionDrag, "selection drag" },
        { Interaction::SelectionTransform, "selection transform" },
        { Interaction::TransformRect, "transform tool rectangle" },
        { Interaction::Shape, "shape" },
        { Interaction::LayerMove, "layer move" },
    };
}

// The columns and one row for every interaction cut short in every way of `endings`.
template<typename Ending>
void addEndedMidDragRows(const QList<QPair<Ending, const char *>> &endings)
{
    QTest::addColumn<Interaction>("interaction");
    QTest::addColumn<Ending>("ending");
    for (const auto &interaction : interactions()) {
        for (const auto &ending : endings) {
            QTest::addRow("%s by %s", interaction.second, ending.second)
                << interaction.first << ending.first;
        }
    }
}

inline QRect pixels(int left, int top, int right, int bottom)
{
    return QRect(QPoint(left, top), QPoint(right, bottom));
}

// What the user sees of the document, and the history behind it.
struct Seen
{
    QList<QImage> layers;
    int activeLayer = -1;
    QRect selection;
    QPolygonF outline;
    bool modified = false;
    QStringList history;
};

inline Seen seenOf(const CanvasDocument &document, const QRect &selection, const QPolygonF &outline,
    const QStringList &history)
{
    Seen state;
    for (const Layer &layer : document.layers())
        state.layers << layer.image.copy();
    state.activeLayer = document.activeLayerIndex();
    state.selection = selection;
    state.outline = outline;
    state.modified = document.isModified();
    state.history = history;
    return state;
}

inline bool sameDocument(const Seen &a, const Seen &b)
{
    return a.layers == b.layers && a.activeLayer == b.activeLayer && a.selection == b.selection
        && a.outline == b.outline && a.modified == b.modified;
}

inline ToolType toolOf(Interaction interaction)
{
    switch (interaction) {
    case Interaction::Stroke:
        return ToolType::Brush;
    case Interaction::SelectionDrag:
        return ToolType::Selection;
    case Interaction::SelectionTransform:
    case Interaction::TransformRect:
        return ToolType::Transform;
    case Interaction::Shape:
        return ToolType::Shape;
    case Interaction::LayerMove:
        return ToolType::Move;
    }
    return ToolType::Brush;
}

// The command the interaction leaves behind when it is ended, if any.
inline QString recordedBy(Interaction interaction)
{
    switch (interaction) {
    case Interaction::Stroke:
        return QStringLiteral("Brush Stroke");
    case Interaction::LayerMove:
        return QStringLiteral("Move Layer Pixels");
    default:
        return QString();
    }
}

// Where the drag starts and where it has got to when something else happens. The fixture both
// suites draw first: two filled rectangles, (40, 40)-(80, 80) and (120, 60)-(140, 80), and a
// selection around the first.
inline QPair<QPointF, QPointF> dragOf(Interaction interaction)
{
    switch (interaction) {
    case Interaction::Stroke:
        return { QPointF(30, 100), QPointF(150, 110) };
    case Interaction::SelectionDrag:
        return { QPointF(10, 10), QPointF(110, 120) };
    case Interaction::SelectionTransform:
        return { QPointF(60, 60), QPointF(100, 95) };
    case Interaction::TransformRect:
        return { QPointF(150, 20), QPointF(190, 140) };
    case Interaction::Shape:
        return { QPointF(20, 20), QPointF(100, 100) };
    case Interaction::LayerMove:
        return { QPointF(60, 60), QPointF(90, 75) };
    }
    return {};
}

} // namespace interactionends

Q_DECLARE_METATYPE(interactionends::Interaction)
