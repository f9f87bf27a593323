#include "ui/HistoryJournalRecovery.h"

#include "commands/CommandManager.h"
#include "io/HistoryJournal.h"
#include "io/HistoryJournalReader.h"
#include "io/RecoveryStore.h"
#include "session/EditingSession.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

QString recoverHistory(const RecoveryEntry &entry, RecoveryStore &store, EditingSession &session,
    HistoryJournal *journal)
{
    const QString orphanJournal = HistoryJournal::pathBeside(entry.copyPath);
    // The copy was renamed to this program's own name, which keeps the file it is.
    const QString copyPath = store.copyInfoFor(QString()).copyPath;
    RecoveredHistory history;
    QString problem;
    const HistoryJournalReader::Outcome outcome = HistoryJournalReader::read(
        orphanJournal, copyPath, session.document().snapshot(), &history, &problem);
    // Read or refused, it has served: the journal of this program replaces it. A rewrite the
    // kill interrupted may have left its unfinished file beside it.
    QFile::remove(orphanJournal);
    const QFileInfo journalFile(orphanJournal);
    const QDir journalFolder = journalFile.dir();
    for (const QString &name :
        journalFolder.entryList({ journalFile.fileName() + QStringLiteral(".*") }, QDir::Files))
        QFile::remove(journalFolder.filePath(name));
    if (outcome == HistoryJournalReader::Outcome::Restored) {
        // A copy is only ever written of unsaved work; the document stays so until it is
        // saved, or its copy would outlive the program.
        if (history.cleanPosition == history.position)
            history.cleanPosition = -1;
        HistoryJournalReader::restore(session.commandManager(), session.document(), history,
            [&session](const QRect &rect, const QPolygonF &outline) {
                session.setSelectionShape(rect, outline);
            });
        if (journal)
            journal->adopt(history.steps, history.position, history.cleanPosition);
    }
    if (journal) {
        // The recovered copy is the journal's first copy: a kill before the next autosave
        // still finds the history.
        journal->copyWritten(journal->copyStarting(), copyPath);
    }
    return outcome == HistoryJournalReader::Outcome::Refused ? problem : QString();
}
