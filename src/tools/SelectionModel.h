#pragma once

#include "document/CanvasDocument.h"

#include <QImage>
#include <QPointF>
#include <QPolygonF>
#include <QRect>
#include <QSize>
#include <QString>

// State of a Transform tool drag, also the answer of its hit test.
enum class TransformDragMode : int {
    Idle = 0,
    Select = 1,
    Move = 2,
    Resize = 3,
    Rotate = 4,
};

// Where a Transform tool drag started and what it grabbed; `target` turns a pointer position
// into the outline the selection would take there.
struct TransformDragGeometry
{
    TransformDragMode mode = TransformDragMode::Idle;
    QPointF pressPosition;
    int handleIndex = -1;
    QRect sourceRect;
    QPolygonF startPolygon;
    double startAngle = 0.0;

    // Fewer than four points when the position gives no usable outline.
    QPolygonF target(const QPointF &position) const;

private:
    QPolygonF resizeTarget(const QPointF &position) const;
};

// The rectangular selection: its pixels, the outline a transform left it with, the mode rules
// that combine a dragged rectangle with it and the hit testing of its transform handles.
class SelectionModel
{
public:
    static constexpr int kMaximumFeather = 256;

    QRect rect() const { return m_rect; }
    // As set; may be empty for a plain rectangle.
    QPolygonF polygon() const { return m_polygon; }
    // On pixel edges; a general quadrilateral once the selection has been transformed.
    QPolygonF outline() const;
    bool isValid() const { return m_rect.isValid(); }

    void set(const QRect &rect, const QPolygonF &outline);
    void setRect(const QRect &rect);
    void clear();

    void setOptions(const QString &mode, int feather, bool antiAlias);
    QString mode() const { return m_mode; }
    int feather() const { return m_feather; }
    bool antiAlias() const { return m_antiAlias; }

    // What a finished drag of `dragged` over `base` selects under the current mode and
    // feather; null when the selection ends up empty.
    QRect dragResult(const QRect &base, const QRect &dragged, const QSize &canvasSize) const;
    QRect combined(const QRect &base, const QRect &dragged) const;

    TransformDragMode hitTest(const QPointF &position, double radius) const;
    int nearestHandle(const QPointF &position) const;
    // What a Transform tool press at `position` grabs; Idle for a selection-less move.
    TransformDragGeometry beginTransform(
        const QPointF &position, double radius, const QRect &canvasRect) const;

private:
    QRect m_rect;
    QPolygonF m_polygon;
    QString m_mode = QStringLiteral("Replace");
    int m_feather = 0;
    bool m_antiAlias = true;
};

// Handles are larger than drawn so they are easy to grab, and constant on screen.
double transformHitRadius(double zoom);

// A rectangle of at least two by two pixels: smaller drags clear the selection.
bool selectableRect(const QRect &rect);

QString noMemoryForTransform();

// `before` with the pixels of `sourcePolygon` (inside `sourceRect` of the active layer, copied
// as `sourceImage`) mapped onto `targetPolygon`; false, with `error` set when memory ran out,
// when nothing usable results.
bool transformedSelectionState(const DocumentState &before, const QRect &sourceRect,
    const QImage &sourceImage, const QPolygonF &sourcePolygon, const QPolygonF &targetPolygon,
    DocumentState *outState, QRect *outRect, QPolygonF *outPolygon, QString *error = nullptr);
