#pragma once
// A walk over the keys (ID) of a table a range at a time, for work no
// index answers over a large list (a search of one or two letters, the
// counts of a search): each statement looks at the keys after the walk's
// place up to a bound; the next range begins at the next key there is, so
// a stretch without keys costs no statement; and the keys a statement
// looks at follow the time the last one took, so that a step costs a few
// milliseconds whatever a row costs to test. The walk reads on from the
// event loop: its owner's step runs from a timer, a step at a time.
#include <QSqlDatabase>
#include <QString>

#include <functional>
#include <limits>
#include <memory>

class QElapsedTimer;
class QTimer;

class TKeyWalk {
public:
    // A bound past every key: the statement looks at all the keys left.
    static constexpr qint64 kRest = std::numeric_limits<qint64>::max();

    // step runs from the event loop when the walk goes on.
    explicit TKeyWalk(std::function<void()> step);
    ~TKeyWalk();
    TKeyWalk(const TKeyWalk&) = delete;
    TKeyWalk& operator=(const TKeyWalk&) = delete;

    // Keys a statement looks at (0: each walk in one statement) and the
    // time a step of the event loop may take (0: one statement a step).
    void setSpan(int keys, int stepMs);
    int span() const { return span_; }
    int stepMs() const { return stepMs_; }

    // Begins a walk over the keys of this table (quoted) from its lowest
    // key; false when it has none, and the walk is over at once. Throws
    // TListError when the keys cannot be read.
    bool start(const QSqlDatabase& db, const QString& table);
    // Walks again from the lowest key (of the table as it was at the start).
    void restart();
    bool done() const { return done_; }
    // Every key up to this one has been looked at.
    qint64 at() const { return at_; }
    // The last key of the next statement from `from` (the walk's place at
    // least); kRest when no more than a span's keys are left. asSet: a
    // span as set, not as the time taken made it.
    qint64 bound(qint64 from, bool asSet = false) const;
    // A statement looked at every key up to bound: the walk goes on at the
    // next key there is, or is over. Throws TListError when it cannot be read.
    void passed(qint64 bound);
    // A statement stopped at this key (its rows were enough).
    void stoppedAt(qint64 key) { at_ = key; }
    // A statement over a whole range took this long: the next follows it.
    void took(qint64 ns);

    // The owner's step runs again soon, or after a pause (the list is busy).
    void goOn();
    void waitOn();
    // A step is due.
    bool goingOn() const;
    void stop();
    // A step begun at `spent` may run another statement.
    bool timeLeft(const QElapsedTimer& spent) const;

private:
    void startTimer(int ms);

    std::function<void()> step_;
    std::unique_ptr<QTimer> timer_;
    QSqlDatabase db_;
    QString table_;
    int span_ = 25000;
    int keys_ = 25000;
    int stepMs_ = 15;
    qint64 first_ = 0;
    qint64 last_ = 0;
    qint64 at_ = 0;
    bool hasKeys_ = false;
    bool done_ = true;
};
