#pragma once

#include <QString>

class EditingSession;
class HistoryJournal;
class RecoveryStore;
struct RecoveryEntry;

// Brings back the undo history of a copy just recovered into the session, from the journal
// the dead program kept beside it, and makes `journal` carry it on. Returns why the history
// was set aside, or nothing when it was restored or there was none.
QString recoverHistory(const RecoveryEntry &entry, RecoveryStore &store, EditingSession &session,
    HistoryJournal *journal);
