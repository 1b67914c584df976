#include "db/searchindex.h"

#include "common/errors.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>

namespace {

struct TSearchIndexError : TTextError {
    using TTextError::TTextError;
};

// A contact's row in PeopleSearch is written by deleting and inserting, so
// an INSERT OR REPLACE of a contact (which deletes the old row without
// firing the delete trigger) still leaves exactly one row.
const QStringList& SearchStatements() {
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
        QStringLiteral("CREATE TRIGGER People_Search_Insert AFTER INSERT ON People BEGIN "
                       "DELETE FROM PeopleSearch WHERE ID=NEW.ID; "
                       "INSERT INTO PeopleSearch(ID, Keys, Initials) VALUES (NEW.ID, "
                       "wren_search_keys(NEW.PeopleName, NEW.Phone1), wren_initials(NEW.PeopleName)); END"),
        QStringLiteral("CREATE TRIGGER People_Search_Update AFTER UPDATE OF ID, PeopleName, Phone1 ON People "
                       "BEGIN DELETE FROM PeopleSearch WHERE ID=OLD.ID OR ID=NEW.ID; "
                       "INSERT INTO PeopleSearch(ID, Keys, Initials) VALUES (NEW.ID, "
                       "wren_search_keys(NEW.PeopleName, NEW.Phone1), wren_initials(NEW.PeopleName)); END"),
        QStringLiteral("CREATE TRIGGER People_Search_Delete AFTER DELETE ON People BEGIN "
                       "DELETE FROM PeopleSearch WHERE ID=OLD.ID; END"),
        QStringLiteral("INSERT INTO PeopleSearch(ID, Keys, Initials) SELECT ID, "
                       "wren_search_keys(PeopleName, Phone1), wren_initials(PeopleName) FROM People"),
    };
    return statements;
}

} // namespace

void CreateContactSearch(QSqlDatabase& db) {
    QSqlQuery query(db);
    for (const QString& statement : SearchStatements())
        if (!query.exec(statement))
            throw TSearchIndexError(QStringLiteral("建立联系人搜索索引失败:") + query.lastError().text());
}

bool HasContactSearch(const QSqlDatabase& db) {
    QSqlQuery query(db);
    return query.exec(QStringLiteral("SELECT 1 FROM sqlite_master WHERE name='PeopleSearchIndex'")) &&
           query.next();
}
