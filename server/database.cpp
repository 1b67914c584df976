/*
 * Shared helpers over the TServerDb and TDbCursor interfaces: the row-lock clause that differs by
 * dialect, binding by name, one-shot read and write helpers, and the text form of dates and times.
 */
#include "server/database.h"

#include <QDateTime>

// Empty on SQLite, so callers can always append the result; the leading space keeps it apart from
// the SQL before it.
QString RowLock(const TServerDb& db, bool skipLocked) {
    if (db.dialect() == TDbDialect::Sqlite)
        return {};
    return skipLocked ? QStringLiteral(" FOR UPDATE SKIP LOCKED") : QStringLiteral(" FOR UPDATE");
}

void TSqlQuery::bind(const char* name, const QVariant& value) {
    const int index = cursor_->parameterIndex(name);
    // parameterIndex answers 0 for a name the statement does not use, and such a value is skipped.
    if (index > 0)
        cursor_->bind(index, value);
}

// Binds values to ?1, ?2, … in order and answers the first column of the first row; a missing row
// and a NULL value both give a null QVariant.
QVariant QueryValue(TServerDb& db, const QString& sql, const QVariantList& values) {
    TSqlQuery query(db, sql);
    for (int i = 0; i < values.size(); ++i)
        query.bind(i + 1, values.at(i));
    return query.next() ? query.value(0) : QVariant();
}

// Binds like QueryValue and answers the number of rows changed.
int ExecSql(TServerDb& db, const QString& sql, const QVariantList& values) {
    TSqlQuery query(db, sql);
    for (int i = 0; i < values.size(); ++i)
        query.bind(i + 1, values.at(i));
    return query.run();
}

QString DbDateTime(const QDateTime& when) {
    // Whole seconds with no time zone; milliseconds are dropped.
    return when.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

QString DbNow() {
    return DbDateTime(QDateTime::currentDateTime());
}

QString DbText(const QVariant& value) {
    if (value.typeId() == QMetaType::QDateTime)
        return DbDateTime(value.toDateTime());
    if (value.typeId() == QMetaType::QDate)
        return value.toDate().toString(Qt::ISODate);
    return value.toString();
}

// Bool counts as an integer.
bool IsIntegerValue(const QVariant& value) {
    switch (value.typeId()) {
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::UChar:
    case QMetaType::SChar:
    case QMetaType::Char:
        return true;
    default:
        return false;
    }
}
