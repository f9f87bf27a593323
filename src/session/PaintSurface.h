#pragma once

#include "commands/Command.h"
#include "document/CanvasDocument.h"
#include "document/TileBackup.h"
#include "engines/BrushEngine.h"
#include "engines/StrokeSurface.h"

#include <QRect>
#include <QString>

#include <memory>

// What the brush and eraser engines paint on during a stroke: the active layer of a document,
// with the tiles a dab is about to change kept for the undo record, alpha lock, the changed
// rectangle marked in the document and the hand-off to the thread pool. It lives as long as
// the canvas, so the buffer it rebuilds the press state in is reused from one stroke to the
// next.
class PaintSurface final : public StrokeSurface
{
public:
    explicit PaintSurface(CanvasDocument &document)
        : m_document(document)
    {
    }

    // Takes the press state of the document; the active layer's tiles are kept as they are
    // first touched rather than copied whole here.
    void begin();
    bool isActive() const { return m_active; }

    QSize size() const override;
    StrokeResult paintStep(const QRect &reach, const std::function<StrokeResult()> &dabs) override;
    QImage *aboutToChange(const QRect &rect) override;

    // The document as it was at begin(). The kept tiles stay until clear(): freed before the
    // history has stored the stroke, their memory goes to the history's own copies and the
    // next stroke's first tiles then come from fresh pages, which costs its press dearly.
    DocumentState takePressState();
    // The stroke as one undo step, built from the tiles it touched; the kept tiles it changed
    // are shared with the command. A stroke whose layer was copied whole at the press (alpha lock)
    // or that met a change of the layer list is recorded from both whole states instead.
    std::unique_ptr<DocumentSnapshotCommand> takeCommand(const QString &name);
    // Forgets the stroke without touching the document.
    void clear();

private:
    CanvasDocument &m_document;
    bool m_active = false;
    DocumentState m_pressState;
    TileBackup m_backup;
    QString m_backupLayerId;
    bool m_pressTransparent = false; // the painted layer was known to be all transparent
    QImage *m_stepImage = nullptr; // the layer a step paints on, only while it runs
};
