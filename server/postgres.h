#pragma once
// The store of a provider that runs several instances: a PostgreSQL
// database, reached with libpq through a connection URL
// ("postgresql://user@host:port/name?sslmode=verify-full").
//
// The server's SQL is translated as it is prepared: "?1" and ":name"
// parameters become "$n", LIKE becomes ILIKE without an escape character
// (SQLite's LIKE ignores the case of ASCII letters and knows no escape),
// and result columns get back the spelling the SQL or the schema gives
// them (PostgreSQL folds unquoted names to lower case).
#include "server/database.h"

#include <QStringList>

struct pg_conn;

class TPostgresDb : public TServerDb {
public:
    // Connects; throws TServerError when it cannot.
    explicit TPostgresDb(const QString& url);
    ~TPostgresDb() override;
    TPostgresDb(const TPostgresDb&) = delete;
    TPostgresDb& operator=(const TPostgresDb&) = delete;

    void exec(const QString& sql) override;
    std::unique_ptr<TDbCursor> prepare(const QString& sql) override;
    TDbDialect dialect() const override { return TDbDialect::Postgres; }
    // READ COMMITTED: each statement sees what others committed before
    // it; a transaction that changes a balance first locks the account's
    // row (RowLock), so the check and the change see the same balance.
    void begin() override;
    // Rolls back a transaction left open and reconnects a broken link.
    void settle() override;

private:
    pg_conn* conn_ = nullptr;
};

// Whether a --db argument names a PostgreSQL database.
bool IsPostgresUrl(const QString& location);

// The schema, written for SQLite, as PostgreSQL tables: 64-bit integers,
// identity keys, timestamps, byte arrays, and case-blind account ids.
QString PostgresSchema(const QString& sqliteSchema);
