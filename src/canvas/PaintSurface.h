#pragma once

#include "document/CanvasDocument.h"
#include "document/TileBackup.h"
#include "engines/BrushEngine.h"

#include <QPointF>
#include <QRect>
#include <QString>

#include <functional>

// What the brush and eraser engines paint on during a stroke: the active layer of a document,
// with the tiles a step may touch kept for the undo record, the step's reach, alpha lock and
// the hand-off to the thread pool. It lives as long as the canvas, so the buffer it rebuilds
// the press state in is reused from one stroke to the next.
class PaintSurface final
{
public:
    explicit PaintSurface(CanvasDocument &document)
        : m_document(document)
    {
    }
    PaintSurface(const PaintSurface &) = delete;
    PaintSurface &operator=(const PaintSurface &) = delete;

    // Takes the press state of the document; the active layer's tiles are kept as they are
    // first touched rather than copied whole here.
    void begin();
    bool isActive() const { return m_active; }

    // Paints one step reaching `radius` around the segment from the previous step to
    // `position`; the changed rectangle is marked in the document.
    StrokeResult paintStep(
        const QPointF &position, double radius, const std::function<StrokeResult(QImage &)> &paint);

    // The document as it was at begin(). The kept tiles stay until clear(): freed before the
    // history has stored the stroke, their memory goes to the history's own copies and the
    // next stroke's first tiles then come from fresh pages, which costs its press dearly.
    DocumentState takePressState();
    // Forgets the stroke without touching the document.
    void clear();

private:
    QImage *stepImage(const QPointF &position, double radius);

    CanvasDocument &m_document;
    bool m_active = false;
    DocumentState m_pressState;
    TileBackup m_backup;
    QString m_backupLayerId;
    QPointF m_lastPosition; // the last finite sample handed to an engine in this stroke
    bool m_hasLastPosition = false;
};
