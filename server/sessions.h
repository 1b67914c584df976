#pragma once
// Session tokens handed out at login, and the lock that slows down guessing:
// after a number of wrong passwords in a row an account is refused for a
// while, whichever of its names (account id or service number) was tried.
// Both live in memory only; a restarted server asks for a new login.
#include <QDateTime>
#include <QHash>
#include <QString>

#include <mutex>

class TSessions {
public:
    TSessions(int idleMinutes, int lockoutFailures, int lockoutSeconds);

    // A new random token for the account.
    QString open(const QString& corpId);
    // The account of a live token (and keeps it alive), empty otherwise.
    QString account(const QString& token);
    void close(const QString& token);
    // Ends every session of the account but the one given.
    void closeOthers(const QString& corpId, const QString& keptToken);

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
    };
    struct TAttempts {
        int failures = 0;
        QDateTime lockedUntil;
        QDateTime last;
    };
    void pruneSessions(const QDateTime& now);
    void pruneCounters(const QDateTime& now);

    std::mutex mutex_;
    QHash<QString, TSession> sessions_;
    QHash<QString, TAttempts> attempts_;
    QDateTime lastCounterPrune_;
    int idleSeconds_;
    int lockoutFailures_;
    int lockoutSeconds_;
};
