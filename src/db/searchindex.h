#pragma once
// The index behind the contact lists' quick search. PeopleSearch holds, per
// contact (same ID), the texts the search looks in: "Keys" (name and number
// in lower case, one per line) and "Initials" (a mark and the name's pinyin
// initials in lower case). PeopleSearchIndex is a trigram full-text index
// over them, so a search text of three characters or more is answered from
// the index; shorter texts scan the narrow PeopleSearch table. Triggers on
// People keep both current on every insert, change of name or number, and
// delete, on every connection that has the client's SQL functions.
#include <QSqlDatabase>
#include <QString>

inline const QString kContactSearchTable = QStringLiteral("PeopleSearch");

// Creates the tables and triggers and indexes every contact already there.
// Runs on the caller's transaction; throws TTextError on failure.
void CreateContactSearch(QSqlDatabase& db);
// Whether the database has the search tables (an older file has not).
bool HasContactSearch(const QSqlDatabase& db);
