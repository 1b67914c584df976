#pragma once
// Session tokens handed out at login, and the lock that slows down guessing:
// after a number of wrong passwords in a row a user name is refused for a
// while (an account under whichever of its names, account id or service
// number, was tried; a name that is no account counts the same way, so the
// lock tells nothing about which names exist). Both live in memory only; a
// restarted server asks for a new login.
//
// Live sessions are capped per account and in all: a login past a cap ends
// the session that has been unused the longest (of the account, or of all).
#include <QDateTime>
#include <QHash>
#include <QString>
#include <QStringList>

#include <mutex>

struct TSessionLimits {
    int idleMinutes = 720;
    int lockoutFailures = 5;
    int lockoutSeconds = 300;
    int maxPerAccount = 16;
    int maxSessions = 20000;
};

class TSessions {
public:
    explicit TSessions(const TSessionLimits& limits);
    TSessions(int idleMinutes, int lockoutFailures, int lockoutSeconds);

    // A new random token for the account; past a cap the session unused the
    // longest ends first.
    QString open(const QString& corpId);
    // The account of a live token (and keeps it alive), empty otherwise.
    QString account(const QString& token);
    void close(const QString& token);
    // Ends every session of the account but the one given.
    void closeOthers(const QString& corpId, const QString& keptToken);
    int sessionCount();

    // Seconds the account (or another key, e.g. a card counter) stays
    // refused; 0 when it may try.
    qint64 lockedFor(const QString& key);
    // Counts a wrong password; the seconds of the lock it starts, else 0.
    qint64 recordFailure(const QString& key);
    void recordSuccess(const QString& key);

    // Keys longer than this are never counted: callers check names first.
    static constexpr int kMaxKeyLength = 64;
    // Counters kept at most; the oldest go first when it is reached.
    static constexpr int kMaxCounters = 10000;
    int counterCount();

private:
    struct TSession {
        QString corpId;
        QDateTime lastUse;
        // Orders the uses (the clock may show two as the same millisecond).
        quint64 turn = 0;
    };
    struct TAttempts {
        int failures = 0;
        QDateTime lockedUntil;
        QDateTime last;
    };
    using TSessionMap = QHash<QString, TSession>;
    TSessionMap::iterator endSession(TSessionMap::iterator it);
    void endLeastRecent(const QStringList& tokens);
    void pruneSessions(const QDateTime& now);
    void pruneCounters(const QDateTime& now);

    std::mutex mutex_;
    TSessionMap sessions_;
    // The tokens of each account, keyed by the account id in lower case.
    QHash<QString, QStringList> byAccount_;
    QHash<QString, TAttempts> attempts_;
    quint64 turns_ = 0;
    QDateTime lastSessionPrune_;
    QDateTime lastCounterPrune_;
    TSessionLimits limits_;
};
