#include "updater/stageddatabase.h"

#include "common/sqlfunctions.h"

#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QUuid>

#include <sqlite3.h>

namespace {

bool SameText(const char* text, const char* expected) {
    return text && qstricmp(text, expected) == 0;
}

// SQLite asks this before a statement may do each of its parts.
int Authorize(void* user, int action, const char* first, const char* second, const char*, const char*) {
    auto* guard = static_cast<TStagedDatabase::TGuard*>(user);
    bool deny = false;
    switch (action) {
    case SQLITE_ATTACH:
        // Plain VACUUM attaches a temporary database under an empty name
        // (kept in memory here); any named file, as VACUUM INTO and ATTACH
        // give, is another file.
        deny = first == nullptr || *first != '\0';
        break;
    case SQLITE_FUNCTION:
        deny = SameText(second, "load_extension");
        break;
    case SQLITE_PRAGMA:
        deny = SameText(first, "temp_store_directory") || SameText(first, "data_store_directory") ||
               SameText(first, "temp_store");
        break;
    default:
        break;
    }
    if (!deny)
        return SQLITE_OK;
    guard->denied = true;
    return SQLITE_DENY;
}

} // namespace

TStagedDatabase::TStagedDatabase(const QString& file)
    : name_(QStringLiteral("wrenupdate-") + QUuid::createUuid().toString(QUuid::WithoutBraces)),
      guard_(std::make_unique<TGuard>()) {
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name_);
    db.setDatabaseName(file);
    if (!db.open())
        return;
    // The file must really be a database: an unreadable one fails here.
    QSqlQuery probe(db);
    if (!probe.exec(QStringLiteral("SELECT count(*) FROM sqlite_master")))
        return;
    // An update's statements may write contacts, whose search index the
    // client's own SQL functions keep.
    if (!RegisterSqlFunctions(db))
        return;
    const QVariant handle = db.driver()->handle();
    sqlite3* connection = qstrcmp(handle.typeName(), "sqlite3*") == 0
                              ? *static_cast<sqlite3* const*>(handle.constData())
                              : nullptr;
    if (!connection)
        return;
    // Temporary tables and databases stay in memory, never in a folder of the system.
    if (!probe.exec(QStringLiteral("PRAGMA temp_store = MEMORY")))
        return;
    sqlite3_db_config(connection, SQLITE_DBCONFIG_ENABLE_LOAD_EXTENSION, 0, nullptr);
    open_ = sqlite3_set_authorizer(connection, &Authorize, guard_.get()) == SQLITE_OK;
}

TStagedDatabase::~TStagedDatabase() {
    close();
}

TStagedDatabase::TOutcome TStagedDatabase::exec(const QString& statement, QString* errorText) {
    guard_->denied = false;
    QSqlQuery query(database());
    if (query.exec(statement))
        return TOutcome::Done;
    if (errorText)
        *errorText = query.lastError().text();
    return guard_->denied ? TOutcome::Refused : TOutcome::Failed;
}

void TStagedDatabase::close() {
    if (name_.isEmpty())
        return;
    {
        QSqlDatabase db = QSqlDatabase::database(name_, false);
        db.close();
    }
    QSqlDatabase::removeDatabase(name_);
    name_.clear();
}
