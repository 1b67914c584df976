#pragma once
// The server's database: one SQLite file with the tables and views the
// client queries, shared by the serving threads under one lock.
#include "server/sqlite.h"

#include <mutex>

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

// The store's database with its lock held for as long as this lives; it
// converts to the database for the functions that take one.
class TLockedDb {
public:
    TLockedDb(TSqliteDb& db, std::mutex& mutex) : lock_(mutex), db_(db) {}
    TSqliteDb& operator*() const { return db_; }
    TSqliteDb* operator->() const { return &db_; }
    operator TSqliteDb&() const { return db_; }

private:
    std::unique_lock<std::mutex> lock_;
    TSqliteDb& db_;
};

// Thread affinity: any thread. The serving threads share the one SQLite
// connection; every use goes through Lock(), which holds the store's lock
// (not recursive: never call Lock() while holding one).
class TServerStore {
public:
    // Opens the file, creating it and its schema when missing.
    explicit TServerStore(const QString& fileName);

    TLockedDb Lock() { return TLockedDb(db_, mutex_); }

private:
    TSqliteDb db_;
    std::mutex mutex_;
};

// Runs a block inside one transaction; rolls back when it throws.
class TTransaction {
public:
    explicit TTransaction(TSqliteDb& db);
    ~TTransaction();
    TTransaction(const TTransaction&) = delete;
    TTransaction& operator=(const TTransaction&) = delete;
    void commit();

private:
    TSqliteDb& db_;
    bool done_ = false;
};

void CreateSchema(TSqliteDb& db);

// Batch ids (the ids of PX_SMSTMP and PX_MMSTMP rows, which the sent
// numbers carry as BatchID) are never handed out twice, not even after the
// last batch is sent and its row deleted. The highest id handed out so far:
qint64 LastBatchId(TSqliteDb& db);
// Makes the next batch ids of both kinds larger than id (for ids written
// by other means, such as made-up history).
void KeepBatchIdsAbove(TSqliteDb& db, qint64 id);
