/*
 * Wraps query execution so a failed prepare or exec throws TSqlError, which RunInTransaction
 * catches, rolls back and returns as text.
 */
#include "common/sqlexec.h"

#include <QSqlError>
#include <QSqlQuery>

namespace {

// With what "insert" and reason "no such table", the message is "insert:no such table".
[[noreturn]] void Fail(const QSqlQuery& query, const QString& what) {
    const QString reason = query.lastError().text();
    throw TSqlError(what.isEmpty() ? reason : what + u':' + reason);
}

} // namespace

void ExecOrThrow(QSqlQuery& query, const QString& what) {
    if (!query.exec())
        Fail(query, what);
}

void ExecOrThrow(QSqlQuery& query, const QString& sql, const QVariantList& values, const QString& what) {
    if (!query.prepare(sql))
        Fail(query, what);
    for (const QVariant& value : values)
        query.addBindValue(value);
    ExecOrThrow(query, what);
}

bool RunInTransaction(QSqlDatabase db, const std::function<void()>& job, QString* errorText) {
    QString failure;
    if (!db.transaction()) {
        failure = db.lastError().text();
    } else {
        try {
            job();
            if (db.commit())
                return true;
            failure = db.lastError().text();
        } catch (const TSqlError& error) {
            failure = error.text();
        } catch (...) {
            db.rollback();
            throw;
        }
        // Reached after a failed commit or a TSqlError. A failed transaction() start skips this,
        // since nothing was begun.
        db.rollback();
    }
    if (errorText)
        *errorText = failure;
    return false;
}
