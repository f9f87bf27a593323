#pragma once

#include "commands/HistoryStep.h"
#include "io/HistoryJournalFormat.h"

#include <QByteArrayView>
#include <QPolygonF>
#include <QRect>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

class CanvasDocument;
class CommandManager;
struct DocumentState;

// A history read back from a journal, checked against the recovery copy it belongs to.
struct RecoveredHistory
{
    // Oldest first: the copy shows the state after the first `position`; the rest can be
    // redone from there.
    std::vector<std::shared_ptr<const HistoryStepData>> steps;
    int position = 0;
    qint64 cleanPosition = -1; // an index into the states, as the history counts them
};

namespace HistoryJournalReader {

enum class Outcome {
    Empty, // no journal, or one without a step: nothing to say
    Restored,
    Refused, // set aside; the error says why
};

// The journal at `path` of the copy at `copyPath`, whose pixels now are `copy`. Read within
// the limits of a project file; anything the journal says is checked before it is believed.
Outcome read(const QString &path, const QString &copyPath, const DocumentState &copy,
    RecoveredHistory *history, QString *error);
// The same from bytes already at hand, the copy known by its file identity.
Outcome readBytes(QByteArrayView bytes, const HistoryJournalFormat::FileIdentity &copyIdentity,
    const DocumentState &copy, RecoveredHistory *history, QString *error);

// Puts the steps into the history of `document`, which shows the copy. `select` puts back
// a selection a step changed.
using SelectFunction = std::function<void(const QRect &rect, const QPolygonF &outline)>;
void restore(CommandManager &history, CanvasDocument &document, const RecoveredHistory &steps,
    const SelectFunction &select);

} // namespace HistoryJournalReader
