/*
 * Prepares a statement, binds its values in order and runs it, throwing TListError with the
 * database's reason on failure.
 */
#include "lists/listsql.h"

#include "lists/listerror.h"

#include <QSqlError>
#include <QSqlQuery>

void RunListStatement(QSqlQuery& sql, const TListStatement& statement, const QString& failure) {
    if (!sql.prepare(statement.sql))
        throw TListError(failure + sql.lastError().text());
    for (const QVariant& value : statement.values)
        sql.addBindValue(value);
    if (!sql.exec())
        throw TListError(failure + sql.lastError().text());
}
