#include "server/sessions.h"

#include <QRandomGenerator>

TSessions::TSessions(int idleMinutes, int lockoutFailures, int lockoutSeconds)
    : idleSeconds_(idleMinutes * 60), lockoutFailures_(lockoutFailures), lockoutSeconds_(lockoutSeconds) {}

QString TSessions::open(const QString& corpId) {
    QByteArray bytes(32, Qt::Uninitialized);
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32*>(bytes.data()), bytes.size() / 4);
    const QString token = QString::fromLatin1(bytes.toHex());
    const QDateTime now = QDateTime::currentDateTimeUtc();
    std::lock_guard<std::mutex> lock(mutex_);
    pruneSessions(now);
    sessions_.insert(token, {corpId, now});
    return token;
}

QString TSessions::account(const QString& token) {
    const QDateTime now = QDateTime::currentDateTimeUtc();
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = sessions_.find(token);
    if (it == sessions_.end())
        return {};
    if (it->lastUse.secsTo(now) > idleSeconds_) {
        sessions_.erase(it);
        return {};
    }
    it->lastUse = now;
    return it->corpId;
}

void TSessions::close(const QString& token) {
    std::lock_guard<std::mutex> lock(mutex_);
    sessions_.remove(token);
}

void TSessions::closeOthers(const QString& corpId, const QString& keptToken) {
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto it = sessions_.begin(); it != sessions_.end();) {
        if (it.key() != keptToken && it->corpId.compare(corpId, Qt::CaseInsensitive) == 0)
            it = sessions_.erase(it);
        else
            ++it;
    }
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
    if (key.size() > kMaxKeyLength || lockoutFailures_ <= 0)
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
        (attempts.last.isValid() && attempts.last.secsTo(now) > lockoutSeconds_))
        attempts = {};
    attempts.last = now;
    if (++attempts.failures >= lockoutFailures_) {
        attempts.lockedUntil = now.addSecs(lockoutSeconds_);
        return lockoutSeconds_;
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

void TSessions::pruneSessions(const QDateTime& now) {
    for (auto it = sessions_.begin(); it != sessions_.end();) {
        if (it->lastUse.secsTo(now) > idleSeconds_)
            it = sessions_.erase(it);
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
        if (lockOver && it->last.secsTo(now) > lockoutSeconds_)
            it = attempts_.erase(it);
        else
            ++it;
    }
}
