/*
 * Collects and changes the ticked rows of a list from one of two sources. The first is the grid's
 * rows in memory, when TicksFromGrid says so. The second is one SQL statement over the list's
 * source with the tick field as its condition, which also reaches rows not fetched yet.
 * TickedRecords reads keys and fields, and UpdateTickedRows writes assignments inside a
 * transaction. RequeryKeepingPlace reloads the list afterwards and uses ReadUpToRow to fetch
 * windows until the former current key is loaded again. Each field or table name joined into SQL
 * text goes through IsSqlIdentifier first, and values go only through bind parameters.
 */
#include "ui/listframe/listticks.h"

#include "common/prompter.h"
#include "common/text.h"
#include "ui/listframe/listops.h"

#include <QSqlError>
#include <QSqlQuery>

namespace {

// Keeps the list's own condition and adds the tick test. With condition "TID=?" and tick field
// "Sel" it gives "(TID=?) AND Sel<>0". The parentheses stop an OR inside the condition from
// escaping the AND.
QString TickCondition(const TListModel& list, const TListQuery& query) {
    const QString tick = list.fieldName(list.selectField()) + QStringLiteral("<>0");
    return query.condition.isEmpty() ? tick : u'(' + query.condition + QStringLiteral(") AND ") + tick;
}

// Names are joined into statements as text, so any name that is not a plain identifier stops the
// operation with TListError before a statement is built.
void CheckNames(const QStringList& names) {
    for (const QString& name : names)
        if (!IsSqlIdentifier(name))
            throw TListError(QStringLiteral("不是一个字段:") + name);
}

// Keys of the ticked grid rows, in grid order.
QVariantList TickedGridIds(const TListModel& list, const TListGrid& grid) {
    QVariantList ids;
    for (int row = 0; row < grid.rowCount(); ++row) {
        // Grid rows can be sorted or filtered, so each one is mapped back to its model row before
        // its tick is read.
        const int source = grid.sourceRow(row);
        if (list.isSelected(source))
            ids << list.id(source);
    }
    return ids;
}

} // namespace

bool TicksFromGrid(const TListModel& list, const TListGrid& grid) {
    const TListQuery& query = list.query();
    // None of these cases has a statement to run: no query, the all-contacts list still pending,
    // no table, or ticks cached in the model.
    if (query.isEmpty() || query.pending || query.table.isEmpty() || list.ticksCached())
        return true;
    // Otherwise the grid decides only when every row is fetched and a column filter or the quick
    // search hides some rows, so ticked rows the operator cannot see are left alone.
    return list.fullyFetched() && (grid.hasColumnFilter() || list.isQuickFiltered());
}

std::vector<TTickedRecord> TickedRecords(const TListModel& list, const TListGrid& grid,
                                         const QStringList& fields) {
    std::vector<TTickedRecord> records;
    // Without the tick field or the key field no ticked row can be identified, so the result is
    // empty rather than an error.
    if (!list.isOpen() || list.selectField() < 0 || list.idField() < 0)
        return records;
    if (TicksFromGrid(list, grid)) {
        // Field names are resolved to columns once, before the row loop. An unknown name throws
        // even when no row is ticked.
        std::vector<int> columns;
        for (const QString& field : fields) {
            const int column = list.fieldIndex(field);
            if (column < 0)
                throw TListError(QStringLiteral("不是一个字段:") + field);
            columns.push_back(column);
        }
        for (int row = 0; row < grid.rowCount(); ++row) {
            const int source = grid.sourceRow(row);
            if (!list.isSelected(source))
                continue;
            TTickedRecord record{list.id(source), {}};
            for (int column : columns)
                record.values << list.value(source, column);
            records.push_back(std::move(record));
        }
        return records;
    }
    const TListQuery query = list.shownQuery();
    // The source, the key, the tick field and every requested field are checked here, because each
    // is joined into the SELECT text below.
    CheckNames(QStringList{query.from, list.fieldName(list.idField()), list.fieldName(list.selectField())} +
               fields);
    // In the grid's order, as the operator sees the rows.
    QString order = list.fieldName(list.idField());
    // A grid sorted descending on a column "Name" with key ID gives "Name DESC, ID". The key stays
    // last as a tie-breaker. A sort field that is not a plain identifier is ignored, leaving key
    // order.
    if (const int sorted = grid.sortField(); sorted >= 0 && IsSqlIdentifier(list.fieldName(sorted)))
        order =
            list.fieldName(sorted) +
            (grid.sortOrder() == Qt::DescendingOrder ? QStringLiteral(" DESC, ") : QStringLiteral(" ASC, ")) +
            order;
    QString columns = list.fieldName(list.idField());
    for (const QString& field : fields)
        columns += u',' + field;
    QSqlQuery sql(list.database());
    sql.setForwardOnly(true);
    if (!sql.prepare(QStringLiteral("SELECT ") + columns + QStringLiteral(" FROM ") + query.from +
                     QStringLiteral(" WHERE ") + TickCondition(list, query) + QStringLiteral(" ORDER BY ") +
                     order))
        throw TListError(QStringLiteral("读取选中记录失败:") + sql.lastError().text());
    // Only the list's own parameters are bound, in the order its condition uses them. The column
    // list and ORDER BY add none.
    for (const QVariant& value : query.values)
        sql.addBindValue(value);
    if (!sql.exec())
        throw TListError(QStringLiteral("读取选中记录失败:") + sql.lastError().text());
    const int count = static_cast<int>(fields.size());
    while (sql.next()) {
        TTickedRecord record{sql.value(0).toLongLong(), {}};
        record.values.reserve(count);
        for (int i = 1; i <= count; ++i)
            record.values << sql.value(i);
        records.push_back(std::move(record));
    }
    // next() returning false can also mean a read error. It is checked here so that a partial list
    // is not returned as if complete.
    if (sql.lastError().isValid())
        throw TListError(QStringLiteral("读取选中记录失败:") + sql.lastError().text());
    return records;
}

int UpdateTickedRows(TListModel& list, const TListGrid& grid, const QString& assignments,
                     const QVariantList& values, const QString& extraCondition) {
    if (!list.isOpen() || list.selectField() < 0 || list.idField() < 0)
        return 0;
    const QString table = list.writeTable();
    CheckNames({table, list.fieldName(list.idField())});
    const QString key = list.fieldName(list.idField());
    const QString extra =
        extraCondition.isEmpty() ? QString() : QStringLiteral(" AND (") + extraCondition + u')';
    QSqlDatabase db = list.database();
    TWaitCursor wait;
    // When no transaction could be started, the statements run on their own and neither commit nor
    // rollback is attempted.
    const bool inTransaction = db.transaction();
    int changed = 0;
    try {
        if (TicksFromGrid(list, grid)) {
            const QVariantList ids = TickedGridIds(list, grid);
            changed += ExecOverKeys(list,
                                    QStringLiteral("UPDATE ") + table + QStringLiteral(" SET ") +
                                        assignments + QStringLiteral(" WHERE ") + key,
                                    ids, extra, values);
        } else {
            const TListQuery query = list.shownQuery();
            CheckNames({query.from, list.fieldName(list.selectField())});
            // The list's own table takes the condition as it is; a list read
            // from a view names its ticked rows by key.
            const QString rows = query.from.compare(table, Qt::CaseInsensitive) == 0
                                     ? TickCondition(list, query)
                                     : key + QStringLiteral(" IN (SELECT ") + key + QStringLiteral(" FROM ") +
                                           query.from + QStringLiteral(" WHERE ") +
                                           TickCondition(list, query) + u')';
            // The assignment values are bound first because SET comes before WHERE. The list's
            // query values follow them for its condition.
            changed = list.exec(QStringLiteral("UPDATE ") + table + QStringLiteral(" SET ") + assignments +
                                    QStringLiteral(" WHERE ") + rows + extra,
                                values + query.values);
        }
        if (inTransaction && !db.commit())
            throw TListError(QStringLiteral("保存修改失败:") + db.lastError().text());
    } catch (...) {
        // Any exception, a failed commit included, rolls back and is rethrown to the caller.
        if (inTransaction)
            db.rollback();
        throw;
    }
    return changed;
}

int ReadUpToRow(TListModel& list, qint64 id) {
    if (id < 0 || !list.isOpen())
        return -1;
    int row = list.rowOfId(id);
    // A list read in windows is read in key order: a key above the last
    // one read may still come. A window that cannot be read is reported by
    // the list itself (editFailed) and ends the reading.
    while (row < 0 && list.canFetchMore({}) && list.count() > 0 && list.id(list.count() - 1) < id) {
        const int before = list.count();
        list.fetchMore({});
        // A fetch that adds no rows would otherwise repeat forever.
        if (list.count() == before)
            break;
        row = list.rowOfId(id);
    }
    return row;
}

void RequeryKeepingPlace(TListModel& list, TListGrid& grid) {
    grid.postEdits();
    const qint64 current = grid.currentId();
    const int rows = list.count();
    list.requery();
    SyncFieldLabels(list, grid);
    // Fetches windows until at least as many rows as before are loaded, so the view keeps its
    // depth. A current row further down is then reached by ReadUpToRow.
    while (list.count() < rows && list.canFetchMore({})) {
        const int before = list.count();
        list.fetchMore({});
        if (list.count() == before)
            break;
    }
    if (current >= 0) {
        ReadUpToRow(list, current);
        grid.setCurrentId(current);
    }
}
