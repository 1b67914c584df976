/*
 * Wraps QSqlTableModel so that a table opens with a fixed base condition plus an optional extra
 * filter, always loads every row, and offers simple lookups by field name. Open, SetRecordFilter
 * and Requery all go through ApplyFilter and SelectAll. open_ records whether the last Open
 * succeeded, and Requery and SetRecordFilter read it.
 */
#include "db/datamodel.h"

#include <QSqlDriver>
#include <QSqlField>
#include <QSqlRecord>

TDataSetModel::TDataSetModel(QObject* parent, const QSqlDatabase& db) : QSqlTableModel(parent, db) {
    // Changes are written when the caller submits them (submitAll), like a
    // posted row; nothing half-edited reaches the database on its own.
    setEditStrategy(QSqlTableModel::OnManualSubmit);
}

// Drops any earlier extra filter. The sort column is set only when the field exists, and a missing
// one just leaves the rows unsorted.
bool TDataSetModel::Open(const QString& table, const QString& baseCondition, const QString& orderField) {
    baseCondition_ = baseCondition;
    recordFilter_.clear();
    setTable(table);
    if (!orderField.isEmpty()) {
        const int column = fieldIndex(orderField);
        if (column >= 0)
            setSort(column, Qt::AscendingOrder);
    }
    ApplyFilter();
    open_ = SelectAll();
    return open_;
}

bool TDataSetModel::Requery() {
    // Returns false without touching the database when the table was never opened or was closed.
    if (!open_)
        return false;
    return SelectAll();
}

void TDataSetModel::Close() {
    clear();
    baseCondition_.clear();
    recordFilter_.clear();
    open_ = false;
}

bool TDataSetModel::SetRecordFilter(const QString& condition) {
    recordFilter_ = condition.trimmed();
    ApplyFilter();
    // On a closed model the filter is only stored, and takes effect at the next Open, unless Open
    // clears it first.
    return open_ ? SelectAll() : false;
}

// A linear scan of the loaded rows; it works because select loads them all. Returns -1 for an
// unknown field.
int TDataSetModel::FindRow(const QString& field, const QVariant& value) const {
    const int column = fieldIndex(field);
    if (column < 0)
        return -1;
    // Text values match without case, so "CUST1" finds "Cust1". Other types use QVariant equality.
    const bool text = value.metaType().id() == QMetaType::QString;
    for (int row = 0; row < rowCount(); ++row) {
        const QVariant cell = data(index(row, column));
        if (text ? cell.toString().compare(value.toString(), Qt::CaseInsensitive) == 0 : cell == value)
            return row;
    }
    return -1;
}

QVariant TDataSetModel::Value(int row, const QString& field) const {
    const int column = fieldIndex(field);
    // An unknown field or a row out of range gives an invalid QVariant rather than an error.
    if (column < 0 || row < 0 || row >= rowCount())
        return {};
    return data(index(row, column));
}

void TDataSetModel::ApplyFilter() {
    // Example: base "UID='5'" and filter "TID=1" give "(UID='5') AND (TID=1)". The parentheses
    // keep an OR inside either part from escaping.
    QString condition = baseCondition_;
    if (!recordFilter_.isEmpty())
        condition = condition.isEmpty() ? recordFilter_
                                        : QStringLiteral("(%1) AND (%2)").arg(condition, recordFilter_);
    setFilter(condition);
}

bool TDataSetModel::select() {
    if (!QSqlTableModel::select())
        return false;
    // Fetches batch after batch until the driver has nothing left.
    while (canFetchMore())
        fetchMore();
    return true;
}

bool TDataSetModel::SelectAll() {
    return select();
}

QString SqlLiteral(const QSqlDatabase& db, const QVariant& value) {
    // The driver's formatValue quotes the value as its own SQL would, so the result can go
    // straight into a filter string.
    QSqlField field(QStringLiteral("value"), value.metaType());
    field.setValue(value);
    return db.driver()->formatValue(field);
}
