#pragma once
// Session tokens handed out at login, and the lock that slows down guessing:
// after a number of wrong passwords in a row a user name is refused for a
// while. Both live in memory only; a restarted server asks for a new login.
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

    // Seconds the user name stays refused; 0 when it may try.
    qint64 lockedFor(const QString& user);
    void recordFailure(const QString& user);
    void recordSuccess(const QString& user);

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
    void prune(const QDateTime& now);

    std::mutex mutex_;
    QHash<QString, TSession> sessions_;
    QHash<QString, TAttempts> attempts_;
    int idleSeconds_;
    int lockoutFailures_;
    int lockoutSeconds_;
};
