#pragma once

#include "engines/ImageFilters.h"

#include <QImage>
#include <QRect>
#include <QString>

class CanvasDocument;
class CommandManager;

// What an edit came to, for whoever shows it: a warning to the artist when `warningTitle` is
// set, otherwise `message` for the status bar; nothing at all when both are empty.
struct EditOutcome
{
    QString message;
    QString warningTitle;
    QImage copied; // what copy and cut put on the clipboard; null when nothing was copied

    bool isWarning() const { return !warningTitle.isEmpty(); }
};

// The edits of the Edit and Filter menus that are no pointer gesture: copy, cut, clear, paste,
// the colour filters and the import of a reference image. Each works on the active layer (or
// adds one) and records at most one step in the history; the selection is handed in, a null
// rectangle meaning none. No widget, clipboard or dialog is reached from here: the window
// brings the clipboard's image and the chosen filter, and shows what the outcome says.
class DocumentEdits final
{
public:
    DocumentEdits(CanvasDocument &document, CommandManager &history);

    // Why the active layer takes no edits ("No active layer", "Layer is locked"); empty when
    // it takes them.
    static QString activeLayerRefusal(const CanvasDocument &document);
    // Whether the active layer may be edited. Without a document or layer nothing is said;
    // for a locked one `refusal` (when given) gets the status message.
    bool activeLayerEditable(EditOutcome *refusal = nullptr) const;

    // The selected part of the active layer (all of it without a selection), cut at the
    // image's edges, in straight alpha.
    EditOutcome copy(const QRect &selection) const;
    // The copy, then the copied area cleared; a locked layer gives up both.
    EditOutcome cut(const QRect &selection);
    EditOutcome clear(const QRect &selection);
    // The image as a new top layer, centred; only what lands on the canvas is kept.
    EditOutcome paste(const QImage &image);
    // `name` is the filter's name as the artist chose it, for the history and the message.
    EditOutcome applyFilter(ImageFilter filter, const QString &name, const QRect &selection);
    // The image file as a locked, partly transparent layer on top, to paint over.
    EditOutcome importReference(const QString &path);

private:
    CanvasDocument &m_document;
    CommandManager &m_history;
};
