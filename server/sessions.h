#pragma once
// Session tokens handed out at login, and the lock that slows down guessing:
// after a number of wrong passwords in a row a user name is refused for a
// while (an account under whichever of its names, account id or service
// number, was tried; a name that is no account counts the same way, so the
// lock tells nothing about which names exist). Both live in the database,
// so every instance of the server on a PostgreSQL database knows them and
// they outlive a restart of any one; a SQLite file's one serving process
// starts afresh. A session is kept as the SHA-256 of its token: what
// the database holds does not log anyone in.
//
// Live sessions are capped per account and in all: a login past a cap ends
// the session that has been unused the longest (of the account, or of all).
#include "server/database.h"

#include <QString>

#include <atomic>

struct TSessionLimits {
    int idleMinutes = 720;
    int lockoutFailures = 5;
    int lockoutSeconds = 300;
    int maxPerAccount = 16;
    int maxSessions = 20000;
};

// Thread affinity: any thread; the caller holds the connection it passes.
class TSessions {
public:
    explicit TSessions(const TSessionLimits& limits);
    TSessions(int idleMinutes, int lockoutFailures, int lockoutSeconds);

    // A new random token for the account; past a cap the session unused the
    // longest ends first.
    QString open(TServerDb& db, const QString& corpId);
    // The account of a live token (and keeps it alive), empty otherwise.
    QString account(TServerDb& db, const QString& token);
    void close(TServerDb& db, const QString& token);
    // Ends every session of the account but the one given.
    void closeOthers(TServerDb& db, const QString& corpId, const QString& keptToken);
    int sessionCount(TServerDb& db);
    // Ends every session and forgets every counter: a SQLite file has one
    // serving process, whose start so begins afresh as it always did.
    static void forgetAll(TServerDb& db);

    // Seconds the account (or another key, e.g. a card counter) stays
    // refused; 0 when it may try.
    qint64 lockedFor(TServerDb& db, const QString& key);
    // Counts a wrong password; the seconds of the lock it starts, else 0.
    qint64 recordFailure(TServerDb& db, const QString& key);
    void recordSuccess(TServerDb& db, const QString& key);

    // Keys longer than this are never counted: callers check names first.
    static constexpr int kMaxKeyLength = 64;
    // Counters kept at most; the oldest go first when it is reached.
    static constexpr int kMaxCounters = 10000;
    int counterCount(TServerDb& db);

private:
    qint64 idleSince(qint64 now) const;
    void pruneSessions(TServerDb& db, qint64 now);
    void pruneCounters(TServerDb& db, qint64 now);

    TSessionLimits limits_;
    // When this instance last looked for sessions and counters that ran out
    // (microseconds since the epoch).
    std::atomic<qint64> lastSessionPrune_{0};
    std::atomic<qint64> lastCounterPrune_{0};
};
