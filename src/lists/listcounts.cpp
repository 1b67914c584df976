// The list model's counts of a list read in windows: whole-list values
// from the database, kept until the list changes, and the count of a
// large search in steps from the event loop, walking its keys.
#include "common/text.h"
#include "lists/listmodel.h"
#include "lists/listsql.h"

#include <QElapsedTimer>
#include <QSqlError>
#include <QSqlQuery>

#include <algorithm>

// Wraps the shown query as a subquery, so the expression covers the whole list as shown rather
// than the window read; extraCondition filters the subquery's rows. A statement that returns no
// row raises a TListError.
QVariant TListModel::wholeListValue(const QString& expression, const QString& extraCondition) const {
    const TListQuery shown = shownQuery();
    TListStatement statement{QStringLiteral("SELECT ") + expression + QStringLiteral(" FROM (") +
                                 shown.sql() + QStringLiteral(")"),
                             shown.values};
    if (!extraCondition.isEmpty())
        statement.sql += QStringLiteral(" WHERE ") + extraCondition;
    QSqlQuery sql(db_);
    RunListStatement(sql, statement);
    if (!sql.next())
        throw TListError(ReadFailedText() + sql.lastError().text());
    return sql.value(0);
}

// Once every row is read, or nothing is open, the rows shown are the total; otherwise one COUNT(*)
// is cached in counts until something forgets it.
int TListModel::totalCount() const {
    if (atEnd_ || !open_)
        return count();
    TListCounts& counts = columns_.counts();
    if (counts.total < 0)
        counts.total = wholeListValue(QStringLiteral("COUNT(*)"), {}).toInt();
    return counts.total;
}

int TListModel::selectedTotal() const {
    // Ticks are counted in memory when every row is read, when ticks are kept in memory or when
    // there is no tick field; otherwise the database counts nonzero ticks once and counts keeps
    // the answer.
    if (atEnd_ || !open_ || ticksCached() || selectField() < 0) {
        int ticked = 0;
        for (int row = 0; row < count(); ++row)
            ticked += isSelected(row) ? 1 : 0;
        return ticked;
    }
    TListCounts& counts = columns_.counts();
    if (counts.ticked < 0)
        counts.ticked = wholeListValue(QStringLiteral("COUNT(*)"),
                                       QuotedSqlName(fieldName(selectField())) + QStringLiteral("<>0"))
                            .toInt();
    return counts.ticked;
}

double TListModel::sumOfField(int field) const {
    if (field < 0 || field >= fieldCount())
        return 0;
    const TListCounts& counts = columns_.counts();
    if (!atEnd_ && open_ && counts.sums.contains(field))
        return counts.sums.value(field);
    if (atEnd_ || !open_) {
        double sum = 0;
        for (int row = 0; row < count(); ++row)
            sum += value(row, field).toDouble();
        return sum;
    }
    // A sum asked for here is not cached; only a finished countInSteps stores sums.
    return wholeListValue(QStringLiteral("TOTAL(") + QuotedSqlName(fieldName(field)) + u')', {}).toDouble();
}

bool TListModel::countsKnown(const std::vector<int>& sumFields) const {
    if (!open_ || atEnd_)
        return true;
    const TListCounts& counts = columns_.counts();
    // The ticked count is needed only where the database, not memory, must count it.
    if (counts.total < 0 || (selectField() >= 0 && !ticksCached() && counts.ticked < 0))
        return false;
    return std::all_of(sumFields.begin(), sumFields.end(),
                       [&counts](int field) { return counts.sums.contains(field); });
}

void TListModel::countInSteps(const std::vector<int>& sumFields) {
    if (countsKnown(sumFields)) {
        emit counted();
        return;
    }
    // The same sum fields asked for again while a count runs change nothing; other fields start
    // the walk afresh.
    if (tallying_ && tallySums_ == sumFields)
        return;
    try {
        tally_.start(db_, walkedTable());
    } catch (const TListError& error) {
        emit editFailed(error.text());
        return;
    }
    tallySums_ = sumFields;
    tallying_ = true;
    // Kept so that tallyOn can tell the list changed during the walk.
    tallyChanges_ = columns_.counts().changes;
    tallyTotal_ = tallyTicked_ = 0;
    tallySumValues_.assign(sumFields.size(), 0.0);
    tally_.goOn();
}

TListStatement TListModel::tallyStatement(qint64 after, qint64 bound) const {
    // COUNT(*), the ticked rows and a TOTAL per field summed, over one range of keys.
    const QString prefix = searchedByTable() ? QuotedSqlName(query_.from) + u'.' : QString();
    // Column 0 is the row count, column 1 the ticked count or a constant 0, and sums start at
    // column 2, which is the order tallyOn reads them in.
    QStringList select{QStringLiteral("COUNT(*)")};
    select << (selectField() >= 0 ? QStringLiteral("TOTAL(") + prefix +
                                        QuotedSqlName(fieldName(selectField())) + QStringLiteral("<>0)")
                                  : QStringLiteral("0"));
    for (int field : tallySums_)
        select << QStringLiteral("TOTAL(") + prefix + QuotedSqlName(fieldName(field)) + u')';
    return keyRangeStatement(select.join(u','), after, true, bound);
}

void TListModel::tallyOn() {
    if (!tallying_ || !open_)
        return;
    // While ticks are written or a reset is announced nothing is read; the walk waits for a later
    // turn.
    if (busy_ || announcing_) {
        tally_.waitOn();
        return;
    }
    TListCounts& counts = columns_.counts();
    if (tallyChanges_ != counts.changes) {
        // The list changed meanwhile: count it again from its first key.
        tallyChanges_ = counts.changes;
        tally_.restart();
        tallyTotal_ = tallyTicked_ = 0;
        std::fill(tallySumValues_.begin(), tallySumValues_.end(), 0.0);
    }
    QElapsedTimer spent;
    spent.start();
    // A statement of the trigram index costs about the same whatever its
    // range (it opens the index's lists of every trigram of the text):
    // its range stays as set instead of following the time taken.
    const bool byIndex = searchedByTable() && IndexFinds(sqlFilter_);
    // Reads range after range until the step's time is spent; an unfinished walk resumes on a
    // later turn through goOn.
    while (!tally_.done()) {
        const qint64 bound = tally_.bound(tally_.at(), byIndex);
        const TListStatement statement = tallyStatement(tally_.at(), bound);
        QElapsedTimer took;
        took.start();
        QSqlQuery sql(db_);
        sql.setForwardOnly(true);
        try {
            RunListStatement(sql, statement);
            if (!sql.next())
                throw TListError(ReadFailedText() + sql.lastError().text());
            tallyTotal_ += sql.value(0).toLongLong();
            // TOTAL gives a float, so the ticked count is cast back to an integer.
            tallyTicked_ += static_cast<qint64>(sql.value(1).toDouble());
            for (size_t at = 0; at < tallySumValues_.size(); ++at)
                tallySumValues_[at] += sql.value(static_cast<int>(at) + 2).toDouble();
            // The next range begins at the next key there is.
            tally_.passed(bound);
        } catch (const TListError& error) {
            // A failed range ends the walk without touching counts.
            tallying_ = false;
            emit editFailed(error.text());
            return;
        }
        // Only statements whose range follows the time taken feed their duration back.
        if (!byIndex)
            tally_.took(took.nsecsElapsed());
        if (!tally_.timeLeft(spent))
            break;
    }
    if (!tally_.done()) {
        tally_.goOn();
        return;
    }
    // Counts are published only when the whole list has been walked, so counts never hold a
    // partial total.
    tallying_ = false;
    counts.total = static_cast<int>(tallyTotal_);
    if (selectField() >= 0)
        counts.ticked = static_cast<int>(tallyTicked_);
    for (size_t at = 0; at < tallySums_.size(); ++at)
        counts.sums.insert(tallySums_[at], tallySumValues_[at]);
    emit counted();
}
