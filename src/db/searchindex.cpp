/*
 * Builds and maintains the contact search table and its trigram index in the SQLite file. The work
 * is split between triggers stored in the file, in plain SQL, and per-connection work that needs
 * the client's wren_ functions. ContactSearchState classifies a file from sqlite_master, and
 * CreateContactSearch or UpgradeContactSearch bring it to the current layout inside the caller's
 * transaction. KeepContactSearch then adds the connection's TEMP trigger, and CatchUpContactSearch
 * takes in notes left by other writers. kKeysOfPeople ends in "WHERE ", so each caller appends its
 * own condition.
 */
#include "db/searchindex.h"

#include "common/errors.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>

namespace {

// Derives from TTextError, so callers that catch TTextError also catch these failures.
struct TSearchIndexError : TTextError {
    using TTextError::TTextError;
};

// The search keys of the People rows a condition picks (client connections only).
const QString kKeysOfPeople =
    QStringLiteral("INSERT INTO PeopleSearch(ID, Keys, Initials) SELECT ID, "
                   "wren_search_keys(PeopleName, Phone1), wren_initials(PeopleName) "
                   "FROM main.People WHERE ");

// The triggers an earlier version kept the index with (they call the
// client's functions, so no other tool could write a contact).
const QStringList& OldTriggers() {
    // UpgradeContactSearch drops these with IF EXISTS, so a file lacking any of them is still
    // upgraded.
    static const QStringList names = {QStringLiteral("People_Search_Insert"),
                                      QStringLiteral("People_Search_Update"),
                                      QStringLiteral("People_Search_Delete")};
    return names;
}

// Plain SQL, stored in the file: every tool's change of a contact's ID, name
// or number is noted. A write that changes none of them notes nothing.
const QStringList& NoteStatements() {
    // When an update changes the ID, both the old and the new ID are noted: the old ID's search
    // row is removed and the new one is built. IS NOT compares NULLs as values, so a change from a
    // NULL name to a name also counts. IF NOT EXISTS makes a second run harmless.
    static const QStringList statements = {
        QStringLiteral(
            "CREATE TABLE IF NOT EXISTS PeopleSearchQueue (Seq INTEGER PRIMARY KEY, ID INTEGER NOT NULL)"),
        QStringLiteral("CREATE TRIGGER IF NOT EXISTS People_Search_Note_Insert AFTER INSERT ON People BEGIN "
                       "INSERT INTO PeopleSearchQueue(ID) VALUES (NEW.ID); END"),
        QStringLiteral(
            "CREATE TRIGGER IF NOT EXISTS People_Search_Note_Update AFTER UPDATE OF ID, PeopleName, "
            "Phone1 ON People WHEN OLD.ID IS NOT NEW.ID OR OLD.PeopleName IS NOT NEW.PeopleName OR "
            "OLD.Phone1 IS NOT NEW.Phone1 BEGIN "
            "INSERT INTO PeopleSearchQueue(ID) SELECT OLD.ID WHERE OLD.ID IS NOT NEW.ID; "
            "INSERT INTO PeopleSearchQueue(ID) VALUES (NEW.ID); END"),
        QStringLiteral("CREATE TRIGGER IF NOT EXISTS People_Search_Note_Delete AFTER DELETE ON People BEGIN "
                       "INSERT INTO PeopleSearchQueue(ID) VALUES (OLD.ID); END"),
    };
    return statements;
}

// The search table and its full-text index, which follows the table through
// triggers of plain SQL. A contact's row is written by deleting and inserting.
const QStringList& TableStatements() {
    // With external content, fts5 reads the text from PeopleSearch by ID. Removing an entry needs
    // the old values passed to the 'delete' command, which is why rows are deleted and reinserted,
    // never updated. These statements lack IF NOT EXISTS, so they suit only a file without the
    // index.
    static const QStringList statements = {
        QStringLiteral("CREATE TABLE PeopleSearch (ID INTEGER PRIMARY KEY, Keys TEXT, Initials TEXT)"),
        QStringLiteral("CREATE VIRTUAL TABLE PeopleSearchIndex USING fts5(Keys, Initials, "
                       "content='PeopleSearch', content_rowid='ID', tokenize='trigram', columnsize=0)"),
        QStringLiteral("CREATE TRIGGER PeopleSearch_Insert AFTER INSERT ON PeopleSearch BEGIN "
                       "INSERT INTO PeopleSearchIndex(rowid, Keys, Initials) "
                       "VALUES (NEW.ID, NEW.Keys, NEW.Initials); END"),
        QStringLiteral("CREATE TRIGGER PeopleSearch_Delete AFTER DELETE ON PeopleSearch BEGIN "
                       "INSERT INTO PeopleSearchIndex(PeopleSearchIndex, rowid, Keys, Initials) "
                       "VALUES ('delete', OLD.ID, OLD.Keys, OLD.Initials); END"),
    };
    return statements;
}

// Prefixes the driver's message with the caller's fixed text, so every failure names the operation
// that failed.
void Run(QSqlQuery& query, const QString& statement, const QString& failed) {
    if (!query.exec(statement))
        throw TSearchIndexError(failed + query.lastError().text());
}

void RunAll(QSqlDatabase& db, const QStringList& statements, const QString& failed) {
    QSqlQuery query(db);
    for (const QString& statement : statements)
        Run(query, statement, failed);
}

// True only when the statement runs and returns a row. A failing statement counts as no, so a file
// without PeopleSearchQueue makes CatchUpContactSearch return 0.
bool Exists(const QSqlDatabase& db, const QString& sql) {
    QSqlQuery query(db);
    return query.exec(sql) && query.next();
}

} // namespace

// The LIKE escapes the underscore, which would otherwise match any character. A missing index is
// decided first, since the other checks only sort files that have one.
TContactSearchState ContactSearchState(const QSqlDatabase& db) {
    if (!Exists(db, QStringLiteral("SELECT 1 FROM sqlite_master WHERE name='PeopleSearchIndex'")))
        return TContactSearchState::Missing;
    // Any stored trigger that needs the client's functions keeps others from writing.
    const bool programTriggers =
        Exists(db, QStringLiteral("SELECT 1 FROM sqlite_master WHERE type='trigger' AND "
                                  "sql LIKE '%wren\\_%' ESCAPE '\\'"));
    const bool noted = Exists(db, QStringLiteral("SELECT 1 FROM sqlite_master WHERE type='table' AND "
                                                 "name='PeopleSearchQueue'"));
    // Example: the index and queue table are present with no wren_ trigger, giving Current. The
    // index is present but there is no queue table, giving Old.
    return programTriggers || !noted ? TContactSearchState::Old : TContactSearchState::Current;
}

// The table and its fts triggers come before the fill, so the fill, with condition "1" meaning
// every People row, reaches the index through PeopleSearch_Insert. The fill calls wren_ functions,
// so this connection must have them.
void CreateContactSearch(QSqlDatabase& db) {
    const QString failed = QStringLiteral("建立联系人搜索索引失败:");
    RunAll(db, TableStatements(), failed);
    RunAll(db, NoteStatements(), failed);
    QSqlQuery query(db);
    Run(query, kKeysOfPeople + QStringLiteral("1"), failed);
}

void UpgradeContactSearch(QSqlDatabase& db) {
    const QString failed = QStringLiteral("升级联系人搜索索引失败:");
    QSqlQuery query(db);
    for (const QString& name : OldTriggers())
        Run(query, QStringLiteral("DROP TRIGGER IF EXISTS ") + name, failed);
    // Only triggers change; the existing PeopleSearch rows stay as they are.
    RunAll(db, NoteStatements(), failed);
}

bool KeepContactSearch(const QSqlDatabase& db, QString* errorText) {
    // Missing and Old files get no trigger and still report success, so a caller can call this on
    // any file.
    if (ContactSearchState(db) != TContactSearchState::Current)
        return true;
    // Fires inside the statement that wrote the contact: the index is never
    // behind the client's own writes. Gone when the connection closes.
    QSqlQuery query(db);
    // On each note, the trigger deletes the contact's search row, rebuilds it from People if the
    // contact still exists (a deleted contact gets none), then removes that note. Example:
    // renaming contact 7 notes 7; row 7 is rebuilt and the queue is empty again.
    if (query.exec(QStringLiteral("CREATE TEMP TRIGGER IF NOT EXISTS PeopleSearch_Take AFTER INSERT ON "
                                  "main.PeopleSearchQueue BEGIN "
                                  "DELETE FROM PeopleSearch WHERE ID=NEW.ID; ") +
                   kKeysOfPeople +
                   QStringLiteral("ID=NEW.ID; DELETE FROM PeopleSearchQueue WHERE Seq=NEW.Seq; END")))
        return true;
    if (errorText)
        *errorText = QStringLiteral("建立联系人搜索索引失败:") + query.lastError().text();
    return false;
}

int CatchUpContactSearch(QSqlDatabase& db) {
    const QString failed = QStringLiteral("更新联系人搜索索引失败:");
    // With nothing noted, this returns 0 without opening a transaction.
    if (!Exists(db, QStringLiteral("SELECT 1 FROM PeopleSearchQueue LIMIT 1")))
        return 0;
    if (!db.transaction())
        throw TSearchIndexError(failed + db.lastError().text());
    try {
        QSqlQuery query(db);
        // One contact may be noted several times, for example added and then renamed, but it is
        // reindexed once, so distinct IDs are counted.
        Run(query, QStringLiteral("SELECT COUNT(DISTINCT ID) FROM PeopleSearchQueue"), failed);
        const int noted = query.next() ? query.value(0).toInt() : 0;
        // Releases the SELECT's result before the same query object runs the next statement.
        query.finish();
        const QString notedRows = QStringLiteral("ID IN (SELECT ID FROM PeopleSearchQueue)");
        Run(query, QStringLiteral("DELETE FROM PeopleSearch WHERE ") + notedRows, failed);
        // Only IDs still in People are reinserted; noted IDs of deleted contacts simply lose their
        // row.
        Run(query, kKeysOfPeople + notedRows, failed);
        // The queue is cleared last, in the same transaction, so a failure before the commit
        // leaves every note for the next catch-up.
        Run(query, QStringLiteral("DELETE FROM PeopleSearchQueue"), failed);
        if (!db.commit())
            throw TSearchIndexError(failed + db.lastError().text());
        return noted;
    } catch (...) {
        // Any throw, including a failed commit, rolls back before rethrowing, so the caller's
        // TTextError means nothing changed.
        db.rollback();
        throw;
    }
}
