#include "server/sessions.h"

#include <QRandomGenerator>

#include <algorithm>

TSessions::TSessions(const TSessionLimits& limits) : limits_(limits) {
    limits_.maxPerAccount = std::max(limits_.maxPerAccount, 1);
    limits_.maxSessions = std::max(limits_.maxSessions, 1);
}

TSessions::TSessions(int idleMinutes, int lockoutFailures, int lockoutSeconds)
    : TSessions(TSessionLimits{idleMinutes, lockoutFailures, lockoutSeconds}) {}

QString TSessions::open(const QString& corpId) {
    QByteArray bytes(32, Qt::Uninitialized);
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32*>(bytes.data()), bytes.size() / 4);
    const QString token = QString::fromLatin1(bytes.toHex());
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const QString owner = corpId.toLower();
    std::lock_guard<std::mutex> lock(mutex_);
    pruneSessions(now);
    if (byAccount_.value(owner).size() >= limits_.maxPerAccount)
        endLeastRecent(byAccount_.value(owner));
    if (sessions_.size() >= limits_.maxSessions)
        endLeastRecent(sessions_.keys());
    sessions_.insert(token, {corpId, now, ++turns_});
    byAccount_[owner].append(token);
    return token;
}

QString TSessions::account(const QString& token) {
    const QDateTime now = QDateTime::currentDateTimeUtc();
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = sessions_.find(token);
    if (it == sessions_.end())
        return {};
    if (it->lastUse.secsTo(now) > limits_.idleMinutes * 60) {
        endSession(it);
        return {};
    }
    it->lastUse = now;
    it->turn = ++turns_;
    return it->corpId;
}

void TSessions::close(const QString& token) {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto it = sessions_.find(token);
    if (it != sessions_.end())
        endSession(it);
}

void TSessions::closeOthers(const QString& corpId, const QString& keptToken) {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const QString& token : byAccount_.value(corpId.toLower())) {
        const auto it = sessions_.find(token);
        if (token != keptToken && it != sessions_.end())
            endSession(it);
    }
}

int TSessions::sessionCount() {
    std::lock_guard<std::mutex> lock(mutex_);
    return static_cast<int>(sessions_.size());
}

TSessions::TSessionMap::iterator TSessions::endSession(TSessionMap::iterator it) {
    const QString owner = it->corpId.toLower();
    const auto tokens = byAccount_.find(owner);
    if (tokens != byAccount_.end()) {
        tokens->removeOne(it.key());
        if (tokens->isEmpty())
            byAccount_.erase(tokens);
    }
    return sessions_.erase(it);
}

// Ends the session among the tokens that has been unused the longest.
void TSessions::endLeastRecent(const QStringList& tokens) {
    auto oldest = sessions_.end();
    for (const QString& token : tokens) {
        const auto it = sessions_.find(token);
        if (it != sessions_.end() && (oldest == sessions_.end() || it->turn < oldest->turn))
            oldest = it;
    }
    if (oldest != sessions_.end())
        endSession(oldest);
}

qint64 TSessions::lockedFor(const QString& key) {
    const QDateTime now = QDateTime::currentDateTimeUtc();
    std::lock_guard<std::mutex> lock(mutex_);
    const auto it = attempts_.constFind(key.toLower());
    if (it == attempts_.constEnd() || !it->lockedUntil.isValid() || it->lockedUntil <= now)
        return 0;
    return now.secsTo(it->lockedUntil) + 1;
}

qint64 TSessions::recordFailure(const QString& key) {
    if (key.size() > kMaxKeyLength || limits_.lockoutFailures <= 0)
        return 0;
    const QDateTime now = QDateTime::currentDateTimeUtc();
    std::lock_guard<std::mutex> lock(mutex_);
    pruneCounters(now);
    const QString name = key.toLower();
    if (!attempts_.contains(name) && attempts_.size() >= kMaxCounters) {
        // Full even of fresh counters: the one untouched longest goes.
        auto oldest = attempts_.begin();
        for (auto it = attempts_.begin(); it != attempts_.end(); ++it)
            if (it->last < oldest->last)
                oldest = it;
        attempts_.erase(oldest);
    }
    TAttempts& attempts = attempts_[name];
    // A lock that ran out, or failures long ago, start a fresh count.
    if ((attempts.lockedUntil.isValid() && attempts.lockedUntil <= now) ||
        (attempts.last.isValid() && attempts.last.secsTo(now) > limits_.lockoutSeconds))
        attempts = {};
    attempts.last = now;
    if (++attempts.failures >= limits_.lockoutFailures) {
        attempts.lockedUntil = now.addSecs(limits_.lockoutSeconds);
        return limits_.lockoutSeconds;
    }
    return 0;
}

void TSessions::recordSuccess(const QString& key) {
    std::lock_guard<std::mutex> lock(mutex_);
    attempts_.remove(key.toLower());
}

int TSessions::counterCount() {
    std::lock_guard<std::mutex> lock(mutex_);
    return static_cast<int>(attempts_.size());
}

// Sessions idle past their time end; looked over at most once a second
// unless a cap is reached.
void TSessions::pruneSessions(const QDateTime& now) {
    if (lastSessionPrune_.isValid() && lastSessionPrune_.msecsTo(now) < 1000 &&
        sessions_.size() < limits_.maxSessions)
        return;
    lastSessionPrune_ = now;
    for (auto it = sessions_.begin(); it != sessions_.end();) {
        if (it->lastUse.secsTo(now) > limits_.idleMinutes * 60)
            it = endSession(it);
        else
            ++it;
    }
}

// Counters whose lock is over and whose last failure is older than the lock
// time count for nothing any more. Looked over at most once a second.
void TSessions::pruneCounters(const QDateTime& now) {
    if (lastCounterPrune_.isValid() && lastCounterPrune_.msecsTo(now) < 1000 &&
        attempts_.size() < kMaxCounters)
        return;
    lastCounterPrune_ = now;
    for (auto it = attempts_.begin(); it != attempts_.end();) {
        const bool lockOver = !it->lockedUntil.isValid() || it->lockedUntil <= now;
        if (lockOver && it->last.secsTo(now) > limits_.lockoutSeconds)
            it = attempts_.erase(it);
        else
            ++it;
    }
}
