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
    prune(now);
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

qint64 TSessions::lockedFor(const QString& user) {
    const QDateTime now = QDateTime::currentDateTimeUtc();
    std::lock_guard<std::mutex> lock(mutex_);
    const auto it = attempts_.constFind(user.toLower());
    if (it == attempts_.constEnd() || !it->lockedUntil.isValid() || it->lockedUntil <= now)
        return 0;
    return now.secsTo(it->lockedUntil) + 1;
}

void TSessions::recordFailure(const QString& user) {
    const QDateTime now = QDateTime::currentDateTimeUtc();
    std::lock_guard<std::mutex> lock(mutex_);
    TAttempts& attempts = attempts_[user.toLower()];
    // A lock that ran out, or failures long ago, start a fresh count.
    if ((attempts.lockedUntil.isValid() && attempts.lockedUntil <= now) ||
        (attempts.last.isValid() && attempts.last.secsTo(now) > lockoutSeconds_))
        attempts = {};
    attempts.last = now;
    if (++attempts.failures >= lockoutFailures_ && lockoutFailures_ > 0)
        attempts.lockedUntil = now.addSecs(lockoutSeconds_);
}

void TSessions::recordSuccess(const QString& user) {
    std::lock_guard<std::mutex> lock(mutex_);
    attempts_.remove(user.toLower());
}

void TSessions::prune(const QDateTime& now) {
    for (auto it = sessions_.begin(); it != sessions_.end();) {
        if (it->lastUse.secsTo(now) > idleSeconds_)
            it = sessions_.erase(it);
        else
            ++it;
    }
    for (auto it = attempts_.begin(); it != attempts_.end();) {
        const bool lockOver = !it->lockedUntil.isValid() || it->lockedUntil <= now;
        if (lockOver && it->last.secsTo(now) > lockoutSeconds_)
            it = attempts_.erase(it);
        else
            ++it;
    }
}
