#pragma once
// The server's database: the tables and views the client queries, and
// what every instance of the server must share (sessions, lockout
// counters, the queues, the books).
#include "server/database.h"

#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

struct TServerConfig {
    // Seconds a queued batch waits before it counts as sent.
    int sendDelaySeconds = 3;
    // Seconds after sending until the delivery report arrives.
    int reportDelaySeconds = 3;
    // Share (0..1) of delivery reports that come back failed.
    double failureShare = 0.1;
    // Minutes a session token stays valid without use.
    int sessionIdleMinutes = 720;
    // Wrong passwords in a row that lock a user name, and for how long.
    int lockoutFailures = 5;
    int lockoutSeconds = 300;
    // Live sessions kept per account and in all; a login past either cap
    // ends the session unused the longest.
    int maxSessionsPerAccount = 16;
    int maxSessions = 20000;
};

// A connection of the store, held by one caller for as long as this lives;
// it converts to the connection for the functions that take one.
class TServerStore;
class TLockedDb {
public:
    TLockedDb(TServerStore& store, TServerDb& db) : store_(&store), db_(&db) {}
    ~TLockedDb();
    TLockedDb(TLockedDb&& other) noexcept : store_(other.store_), db_(other.db_) { other.db_ = nullptr; }
    TLockedDb(const TLockedDb&) = delete;
    TLockedDb& operator=(const TLockedDb&) = delete;
    TLockedDb& operator=(TLockedDb&&) = delete;
    TServerDb& operator*() const { return *db_; }
    TServerDb* operator->() const { return db_; }
    operator TServerDb&() const { return *db_; }

private:
    TServerStore* store_;
    TServerDb* db_;
};

// Thread affinity: any thread. The store is a SQLite file (one connection
// the serving threads share in turn) or a PostgreSQL database named by a
// "postgresql://" URL (a pool of connections, one per caller at a time,
// shared with other instances of the server). Every use goes through
// Lock(), which waits for a free connection (not recursive: never call
// Lock() while holding one).
class TServerStore {
public:
    // Opens the file or connects, creating the schema when missing.
    // connections: the most a PostgreSQL store opens at once.
    explicit TServerStore(const QString& location, int connections = 16);
    ~TServerStore();
    TServerStore(const TServerStore&) = delete;
    TServerStore& operator=(const TServerStore&) = delete;

    TLockedDb Lock();
    TDbDialect dialect() const { return dialect_; }

private:
    friend class TLockedDb;
    void release(TServerDb* db);

    QString location_;
    TDbDialect dialect_;
    int limit_;
    std::mutex mutex_;
    std::condition_variable freed_;
    std::vector<std::unique_ptr<TServerDb>> all_;
    std::vector<TServerDb*> idle_;
    int opening_ = 0;
};

// Runs a block inside one transaction; rolls back when it throws.
class TTransaction {
public:
    explicit TTransaction(TServerDb& db);
    ~TTransaction();
    TTransaction(const TTransaction&) = delete;
    TTransaction& operator=(const TTransaction&) = delete;
    void commit();

private:
    TServerDb& db_;
    bool done_ = false;
};

// A bare connection to a SQLite file or a "postgresql://" URL, without the
// schema (the store makes it); throws TServerError when it cannot.
std::unique_ptr<TServerDb> ConnectDb(const QString& location);

// The schema in SQLite's words; a PostgreSQL store translates it.
QString SchemaSql();
void CreateSchema(TServerDb& db);

// Batch ids (the ids of PX_SMSTMP and PX_MMSTMP rows, which the sent
// numbers carry as BatchID) are never handed out twice, not even after the
// last batch is sent and its row deleted. The highest id handed out so far:
qint64 LastBatchId(TServerDb& db);
// Makes the next batch ids of both kinds larger than id (for ids written
// by other means, such as made-up history).
void KeepBatchIdsAbove(TServerDb& db, qint64 id);
