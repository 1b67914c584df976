// The list model's reading in windows: each window follows the last by
// key; a search no index answers walks the keys a range at a time and
// reads on from the event loop; work over the whole list visits the rows
// not read yet a batch at a time.
#include "common/text.h"
#include "lists/listmodel.h"
#include "lists/listsql.h"

#include <QElapsedTimer>
#include <QScopedValueRollback>
#include <QSqlError>
#include <QSqlQuery>

#include <algorithm>
#include <limits>

TListStatement TListModel::keyRangeStatement(const QString& select, qint64 after, bool bounded,
                                             qint64 bound) const {
    TListStatement statement;
    if (searchedByTable()) {
        // The search table's matches lead, in key order, and each is looked
        // up in the list: a search stops as soon as a window is full instead
        // of walking every contact of the account.
        const TListStatement hits = searchHits(sqlFilter_, QStringLiteral("wren_hit"), bounded);
        const QString from = QuotedSqlName(query_.from);
        statement.sql = QStringLiteral("SELECT ") + select + QStringLiteral(" FROM (") + hits.sql +
                        QStringLiteral(") AS wren_hits CROSS JOIN ") + from + QStringLiteral(" ON ") + from +
                        QStringLiteral(".ID=wren_hits.wren_hit");
        if (!query_.condition.isEmpty())
            statement.sql += QStringLiteral(" WHERE (") + query_.condition + u')';
        statement.values = hits.values;
        statement.values << after;
        if (bounded)
            statement.values << bound;
        statement.values += query_.values;
        return statement;
    }
    const TListQuery shown = shownQuery();
    statement.sql = QStringLiteral("SELECT ") + select + QStringLiteral(" FROM ") + shown.from +
                    QStringLiteral(" WHERE ");
    if (!shown.condition.isEmpty())
        statement.sql += u'(' + shown.condition + QStringLiteral(") AND ");
    statement.sql += bounded ? QStringLiteral("ID>? AND ID<=?") : QStringLiteral("ID>?");
    statement.values = shown.values;
    statement.values << after;
    if (bounded)
        statement.values << bound;
    return statement;
}

TListStatement TListModel::windowStatement(qint64 after, int limit, qint64 bound) const {
    // Windows follow one another by key, so the last window of a long
    // list costs what the first does.
    const bool byHits = searchedByTable();
    const QString columns = byHits && query_.columns.trimmed() == QLatin1String("*")
                                ? QuotedSqlName(query_.from) + QStringLiteral(".*")
                                : query_.columns;
    TListStatement statement = keyRangeStatement(columns, after, scanning_, bound);
    statement.sql += byHits ? QStringLiteral(" ORDER BY wren_hits.wren_hit LIMIT ?")
                            : QStringLiteral(" ORDER BY ID LIMIT ?");
    statement.values << limit;
    return statement;
}

bool TListModel::canFetchMore(const QModelIndex& parent) const {
    return !parent.isValid() && open_ && !atEnd_ && !busy_ && !fetchFailed_ && !announcing_;
}

void TListModel::fetchMore(const QModelIndex& parent) {
    if (!canFetchMore(parent))
        return;
    try {
        readWindow(fetchWindow_);
    } catch (const TListError& error) {
        // A view asked while scrolling: the rows read so far stay, and the
        // view does not ask again (and again) until the list is read anew.
        fetchFailed_ = true;
        emit editFailed(error.text());
    }
}

void TListModel::fetchAll() {
    if (announcing_)
        throw ListBusyError();
    if (open_ && !atEnd_ && !busy_)
        readWindow(0);
}

void TListModel::visitUnreadRows(int batch, const std::function<void(const TListModel&)>& visit) const {
    if (!open_ || atEnd_ || busy_ || batch <= 0)
        return;
    qint64 after = count() > 0 ? id(count() - 1) : std::numeric_limits<qint64>::min();
    for (;;) {
        // A list of its own per batch, read as this one reads its windows.
        TListModel rows(db_);
        rows.booleanFields_ = booleanFields_;
        rows.displayFormats_ = displayFormats_;
        rows.searchFields_ = searchFields_;
        rows.writeTable_ = writeTable_;
        rows.query_ = query_;
        // The batch is of the search already: every row of it passes.
        rows.keysInMemory_ = false;
        rows.readStatement(windowStatement(after, batch, TKeyWalk::kRest), batch);
        if (rows.count() == 0)
            return;
        visit(rows);
        if (rows.count() < batch)
            return;
        after = rows.id(rows.count() - 1);
    }
}

int TListModel::readSlice(int limit) {
    const int first = columns_.stored();
    qint64 after = first > 0 ? columns_.id(first - 1) : std::numeric_limits<qint64>::min();
    if (scanning_)
        after = std::max(after, scan_.at());
    const qint64 bound = scanBound(after, limit);
    const TListStatement statement = windowStatement(after, limit > 0 ? limit : -1, bound);
    QElapsedTimer took;
    took.start();
    QSqlQuery sql(db_);
    sql.setForwardOnly(true);
    RunListStatement(sql, statement);
    int rows = 0;
    while (sql.next()) {
        columns_.append(sql);
        ++rows;
    }
    if (sql.lastError().isValid()) {
        columns_.truncate(first);
        throw TListError(ReadFailedText() + sql.lastError().text());
    }
    if (scanning_) {
        noteScan(first, rows, limit, bound);
        // Only a statement that looked at its whole range says what a range costs.
        if (limit <= 0 || rows < limit)
            scan_.took(took.nsecsElapsed());
    } else {
        atEnd_ = limit <= 0 || rows < limit;
    }
    return rows;
}

void TListModel::readWindow(int limit) {
    if (announcing_)
        throw ListBusyError();
    // The rows are stored past the end first; the model shows them only
    // once the insertion is announced. A scan reads ranges of keys until
    // the window is full or its time is up; the rest follows from the
    // event loop.
    QElapsedTimer spent;
    spent.start();
    const int first = count();
    int rows = 0;
    do
        rows += readSlice(limit > 0 ? limit - rows : 0);
    while (scanning_ && limit > 0 && rows < limit && !atEnd_ && scan_.timeLeft(spent));
    if (scanning_ && limit > 0 && rows < limit && !atEnd_)
        continueScan(first + limit);
    if (rows == 0)
        return;
    // Receivers of the new rows read no further rows while they are told.
    const QScopedValueRollback<bool> announcing(announcing_, true);
    beginInsertRows({}, first, first + rows - 1);
    columns_.show(rows);
    rowsJoined(first);
    endInsertRows();
}

qint64 TListModel::scanBound(qint64 after, int limit) const {
    if (!scanning_ || limit <= 0)
        return TKeyWalk::kRest;
    return scan_.bound(after);
}

void TListModel::noteScan(int first, int rows, int limit, qint64 bound) {
    // A full window stops at its last row.
    if (limit > 0 && rows >= limit) {
        scan_.stoppedAt(columns_.id(first + rows - 1));
        atEnd_ = false;
        return;
    }
    // Otherwise the whole range was looked at.
    scan_.passed(bound);
    atEnd_ = scan_.done();
}

bool TListModel::readingOn() const {
    return scan_.goingOn();
}

void TListModel::continueScan(int wantedRows) {
    scanWanted_ = std::max(scanWanted_, wantedRows);
    scan_.goOn();
}

void TListModel::scanOn() {
    if (!open_ || atEnd_ || !scanning_ || fetchFailed_ || count() >= scanWanted_)
        return;
    if (busy_ || announcing_) {
        scan_.waitOn();
        return;
    }
    try {
        readWindow(scanWanted_ - count());
    } catch (const TListError& error) {
        fetchFailed_ = true;
        emit editFailed(error.text());
    }
}
