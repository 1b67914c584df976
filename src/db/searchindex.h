#pragma once
// The index behind the contact lists' quick search. PeopleSearch holds, per
// contact (same ID), the texts the search looks in: "Keys" (name and number
// in lower case, one per line) and "Initials" (a mark and the name's pinyin
// initials in lower case). PeopleSearchIndex is a trigram full-text index
// over them, so a search text of three characters or more is answered from
// the index; shorter texts scan the narrow PeopleSearch table.
//
// The keys need the client's own SQL functions (pinyin, Unicode lower
// case), which no other tool has; so nothing stored in mms.db calls them,
// and the sqlite3 shell or a database browser can write contacts freely:
//   - triggers on People, in plain SQL, note the ID of every contact added,
//     deleted, renamed or renumbered in PeopleSearchQueue;
//   - each of the client's connections keeps a trigger of its own (a TEMP
//     trigger, gone with the connection) that takes every noted contact into
//     PeopleSearch at once, in the statement that wrote it, and clears its note;
//   - what other tools wrote stays noted, and CatchUpContactSearch takes it
//     in when the client next logs in (or the contact list is refreshed).
#include <QSqlDatabase>
#include <QString>

inline const QString kContactSearchTable = QStringLiteral("PeopleSearch");

enum class TContactSearchState {
    Missing, // a file made before the quick search had its index
    Old,     // kept by triggers in the file that call the client's functions
    Current,
};

TContactSearchState ContactSearchState(const QSqlDatabase& db);

// Creates the tables and triggers and indexes every contact already there.
// Runs on the caller's transaction; throws TTextError on failure.
void CreateContactSearch(QSqlDatabase& db);
// Replaces the triggers of an Old index by the current ones (the index
// itself is up to date). Runs on the caller's transaction; throws TTextError.
void UpgradeContactSearch(QSqlDatabase& db);
// Puts the connection's own trigger in place (nothing when the file has no
// current index). The connection needs the client's SQL functions. False
// with the reason when it cannot be made.
bool KeepContactSearch(const QSqlDatabase& db, QString* errorText = nullptr);
// Takes the contacts other tools wrote into the index, in one transaction
// of its own; returns how many were noted. Throws TTextError on failure
// (nothing changed then).
int CatchUpContactSearch(QSqlDatabase& db);
