#pragma once
// The embedded store: one SQLite file. Date-times are kept as
// "yyyy-MM-dd HH:mm:ss" text so SQLite's date functions work.
#include "server/database.h"

struct sqlite3;

class TSqliteDb : public TServerDb {
public:
    // Opens (and creates) the file; throws TServerError when it cannot.
    explicit TSqliteDb(const QString& fileName);
    ~TSqliteDb() override;
    TSqliteDb(const TServerDb&) = delete;
    TServerDb& operator=(const TServerDb&) = delete;

    void exec(const QString& sql) override;
    std::unique_ptr<TDbCursor> prepare(const QString& sql) override;
    TDbDialect dialect() const override { return TDbDialect::Sqlite; }
    // Takes the file's write lock at once (BEGIN IMMEDIATE), so two
    // writers never meet half-way.
    void begin() override;
    void settle() override;

private:
    sqlite3* db_ = nullptr;
};
