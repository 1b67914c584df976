#include "server/sessions.h"

#include <QCryptographicHash>
#include <QRandomGenerator>

#include <algorithm>
#include <chrono>

namespace {
constexpr qint64 kSecond = 1000000;

// Microseconds since the epoch: the order of uses, and the clock of the
// idle time and the locks.
qint64 Now() {
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// True at most once a second for each clock kept in last.
bool Due(std::atomic<qint64>& last, qint64 now) {
    qint64 seen = last.load();
    return now - seen >= kSecond && last.compare_exchange_strong(seen, now);
}

QString Digest(const QString& token) {
    return QString::fromLatin1(
        QCryptographicHash::hash(token.toLatin1(), QCryptographicHash::Sha256).toHex());
}
} // namespace

TSessions::TSessions(const TSessionLimits& limits) : limits_(limits) {
    limits_.maxPerAccount = std::max(limits_.maxPerAccount, 1);
    limits_.maxSessions = std::max(limits_.maxSessions, 1);
}

TSessions::TSessions(int idleMinutes, int lockoutFailures, int lockoutSeconds)
    : TSessions(TSessionLimits{idleMinutes, lockoutFailures, lockoutSeconds}) {}

QString TSessions::open(TServerDb& db, const QString& corpId) {
    QByteArray bytes(32, Qt::Uninitialized);
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32*>(bytes.data()), bytes.size() / 4);
    const QString token = QString::fromLatin1(bytes.toHex());
    const qint64 now = Now();
    pruneSessions(db, now);
    // Past a cap, the sessions unused the longest make room.
    const auto makeRoom = [&db](const QString& where, const QVariantList& values, qint64 cap) {
        const qint64 live =
            QueryValue(db, QStringLiteral("SELECT COUNT(*) FROM WnSession") + where, values).toLongLong();
        if (live < cap)
            return;
        ExecSql(db,
                QStringLiteral("DELETE FROM WnSession WHERE Token IN (SELECT Token FROM WnSession%1 "
                               "ORDER BY LastUse LIMIT %2)")
                    .arg(where)
                    .arg(live - cap + 1),
                values);
    };
    makeRoom(QStringLiteral(" WHERE CorpID=?1"), {corpId}, limits_.maxPerAccount);
    makeRoom(QString(), {}, limits_.maxSessions);
    ExecSql(db, QStringLiteral("INSERT INTO WnSession(Token,CorpID,LastUse) VALUES(?1,?2,?3)"),
            {Digest(token), corpId, now});
    return token;
}

// A session is over once it has been idle for more whole seconds than its
// minutes allow: last used at or before this.
qint64 TSessions::idleSince(qint64 now) const {
    return now - (qint64(limits_.idleMinutes) * 60 + 1) * kSecond;
}

QString TSessions::account(TServerDb& db, const QString& token) {
    const qint64 now = Now();
    TSqlQuery query(db, QStringLiteral("UPDATE WnSession SET LastUse=?2 WHERE Token=?1 AND LastUse>?3 "
                                       "RETURNING CorpID"));
    query.bind(1, Digest(token));
    query.bind(2, now);
    query.bind(3, idleSince(now));
    return query.next() ? query.textValue(0) : QString();
}

void TSessions::close(TServerDb& db, const QString& token) {
    ExecSql(db, QStringLiteral("DELETE FROM WnSession WHERE Token=?1"), {Digest(token)});
}

void TSessions::closeOthers(TServerDb& db, const QString& corpId, const QString& keptToken) {
    ExecSql(db, QStringLiteral("DELETE FROM WnSession WHERE CorpID=?1 AND Token<>?2"),
            {corpId, Digest(keptToken)});
}

int TSessions::sessionCount(TServerDb& db) {
    return QueryValue(db, QStringLiteral("SELECT COUNT(*) FROM WnSession")).toInt();
}

void TSessions::forgetAll(TServerDb& db) {
    db.exec(QStringLiteral("DELETE FROM WnSession; DELETE FROM WnAttempt"));
}

qint64 TSessions::lockedFor(TServerDb& db, const QString& key) {
    const qint64 now = Now();
    const qint64 until =
        QueryValue(db, QStringLiteral("SELECT LockedUntil FROM WnAttempt WHERE Name=?1"), {key.toLower()})
            .toLongLong();
    return until > now ? (until - now) / kSecond + 1 : 0;
}

qint64 TSessions::recordFailure(TServerDb& db, const QString& key) {
    if (key.size() > kMaxKeyLength || limits_.lockoutFailures <= 0)
        return 0;
    const qint64 now = Now();
    const QString name = key.toLower();
    pruneCounters(db, now);
    // A new name when every counter is taken (a known name counts as 0).
    if (QueryValue(db,
                   QStringLiteral("SELECT CASE WHEN EXISTS(SELECT 1 FROM WnAttempt WHERE Name=?1) THEN 0 "
                                  "ELSE (SELECT COUNT(*) FROM WnAttempt) END"),
                   {name})
            .toLongLong() >= kMaxCounters) {
        // Full even of fresh counters: the one untouched longest goes.
        ExecSql(db, QStringLiteral("DELETE FROM WnAttempt WHERE Name IN (SELECT Name FROM WnAttempt "
                                   "ORDER BY LastFailure LIMIT 1)"));
    }
    // One statement counts, so failures through several instances at once
    // all count. A lock that ran out, or failures long ago, start afresh.
    const qint64 lockLength = qint64(limits_.lockoutSeconds) * kSecond;
    const QString fresh = QStringLiteral(
        "(WnAttempt.LockedUntil>0 AND WnAttempt.LockedUntil<=?2) OR WnAttempt.LastFailure<?2-?3");
    TSqlQuery query(
        db, QStringLiteral("INSERT INTO WnAttempt(Name,Failures,LockedUntil,LastFailure) "
                           "VALUES(?1,1,CASE WHEN ?4<=1 THEN ?2+?3 ELSE 0 END,?2) "
                           "ON CONFLICT(Name) DO UPDATE SET "
                           "Failures=CASE WHEN %1 THEN 1 ELSE WnAttempt.Failures+1 END, "
                           "LockedUntil=CASE WHEN (CASE WHEN %1 THEN 1 ELSE WnAttempt.Failures+1 END)>=?4 "
                           "THEN ?2+?3 ELSE 0 END, LastFailure=?2 RETURNING Failures")
                .arg(fresh));
    query.bind(1, name);
    query.bind(2, now);
    query.bind(3, lockLength);
    query.bind(4, limits_.lockoutFailures);
    const qint64 failures = query.next() ? query.intValue(0) : 0;
    return failures >= limits_.lockoutFailures ? limits_.lockoutSeconds : 0;
}

void TSessions::recordSuccess(TServerDb& db, const QString& key) {
    ExecSql(db, QStringLiteral("DELETE FROM WnAttempt WHERE Name=?1"), {key.toLower()});
}

int TSessions::counterCount(TServerDb& db) {
    return QueryValue(db, QStringLiteral("SELECT COUNT(*) FROM WnAttempt")).toInt();
}

// Sessions idle past their time end; looked over at most once a second.
void TSessions::pruneSessions(TServerDb& db, qint64 now) {
    if (!Due(lastSessionPrune_, now))
        return;
    ExecSql(db, QStringLiteral("DELETE FROM WnSession WHERE LastUse<=?1"), {idleSince(now)});
}

// Counters whose lock is over and whose last failure is older than the lock
// time count for nothing any more. Looked over at most once a second.
void TSessions::pruneCounters(TServerDb& db, qint64 now) {
    if (!Due(lastCounterPrune_, now))
        return;
    ExecSql(db, QStringLiteral("DELETE FROM WnAttempt WHERE LockedUntil<=?1 AND LastFailure<?2"),
            {now, now - qint64(limits_.lockoutSeconds) * kSecond});
}
