#include "lists/keywalk.h"

#include "lists/listerror.h"
#include "lists/listsql.h"

#include <QElapsedTimer>
#include <QSqlError>
#include <QSqlQuery>
#include <QTimer>

#include <algorithm>

namespace {

// The keys the next statement of a walk looks at: a statement should take
// about a third of a step, whatever a row of the list costs to test (a
// message's text costs more than a contact's search keys). Between a 25th
// and four times the span set; a walk without a time (step 0) keeps it.
int AdaptedSpan(int keys, int span, qint64 tookNs, int stepMs) {
    if (stepMs <= 0)
        return keys;
    const qint64 aimNs = static_cast<qint64>(stepMs) * 1000000 / 3;
    if (tookNs > aimNs)
        return std::max(std::max(1, span / 25), keys / 2);
    if (tookNs < aimNs / 2)
        return std::min(span * 4, keys * 2);
    return keys;
}

// The key before this one, or the lowest key there is.
qint64 KeyBefore(qint64 key) {
    return key == std::numeric_limits<qint64>::min() ? key : key - 1;
}

// No more than `keys` keys lie after `from` up to `last` (no overflow at
// either end of the key range).
bool WithinKeys(qint64 from, qint64 last, qint64 keys) {
    return from >= last ||
           static_cast<quint64>(last) - static_cast<quint64>(from) <= static_cast<quint64>(keys);
}

} // namespace

TKeyWalk::TKeyWalk(std::function<void()> step) : step_(std::move(step)) {}

TKeyWalk::~TKeyWalk() = default;

void TKeyWalk::setSpan(int keys, int stepMs) {
    span_ = std::max(keys, 0);
    keys_ = std::max(1, span_);
    stepMs_ = std::max(stepMs, 0);
}

bool TKeyWalk::start(const QSqlDatabase& db, const QString& table) {
    db_ = db;
    table_ = table;
    hasKeys_ = false;
    done_ = true;
    QSqlQuery sql(db_);
    // Each from the key's own order (MIN and MAX in one select would read every row).
    RunListStatement(sql, {QStringLiteral("SELECT (SELECT MIN(ID) FROM ") + table +
                               QStringLiteral("), (SELECT MAX(ID) FROM ") + table + u')',
                           {}});
    if (!sql.next())
        throw TListError(ReadFailedText() + sql.lastError().text());
    if (sql.value(0).isNull())
        return false;
    first_ = KeyBefore(sql.value(0).toLongLong());
    last_ = sql.value(1).toLongLong();
    hasKeys_ = true;
    restart();
    return true;
}

void TKeyWalk::restart() {
    at_ = first_;
    done_ = !hasKeys_;
}

qint64 TKeyWalk::bound(qint64 from, bool asSet) const {
    if (span_ <= 0)
        return kRest;
    const qint64 keys = asSet ? std::max(1, span_) : keys_;
    from = std::max(from, at_);
    return WithinKeys(from, last_, keys) ? kRest : from + keys;
}

void TKeyWalk::passed(qint64 bound) {
    at_ = bound;
    done_ = true;
    if (bound == kRest)
        return;
    QSqlQuery sql(db_);
    RunListStatement(
        sql, {QStringLiteral("SELECT MIN(ID) FROM ") + table_ + QStringLiteral(" WHERE ID>?"), {bound}});
    if (!sql.next())
        throw TListError(ReadFailedText() + sql.lastError().text());
    if (sql.value(0).isNull())
        return;
    at_ = sql.value(0).toLongLong() - 1;
    done_ = false;
}

void TKeyWalk::took(qint64 ns) {
    keys_ = AdaptedSpan(keys_, span_, ns, stepMs_);
}

void TKeyWalk::startTimer(int ms) {
    if (!timer_) {
        timer_ = std::make_unique<QTimer>();
        timer_->setSingleShot(true);
        QObject::connect(timer_.get(), &QTimer::timeout, timer_.get(), [this] { step_(); });
    }
    timer_->start(ms);
}

void TKeyWalk::goOn() {
    // Not due at once: the event loop paints and takes input between steps
    // (a timer of 0 ms restarted from its own timeout runs on in one turn).
    startTimer(1);
}

void TKeyWalk::waitOn() {
    startTimer(std::max(stepMs_, 10));
}

bool TKeyWalk::goingOn() const {
    return timer_ && timer_->isActive();
}

void TKeyWalk::stop() {
    if (timer_)
        timer_->stop();
}

bool TKeyWalk::timeLeft(const QElapsedTimer& spent) const {
    return spent.elapsed() < stepMs_;
}
