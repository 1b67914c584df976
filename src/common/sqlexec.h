#pragma once
// Running local statements whose failure ends the work: a failed statement
// throws TSqlError, and RunInTransaction turns it into a rollback and the
// database's reason.
#include "common/errors.h"

#include <QSqlDatabase>
#include <QString>
#include <QVariantList>

#include <functional>

class QSqlQuery;

// A local statement failed: what the caller named ("what:") and the
// database's reason.
struct TSqlError : TTextError {
    using TTextError::TTextError;
};

// Runs the prepared (and bound) query; on failure throws TSqlError with
// "what:reason", or the reason alone when what is empty.
void ExecOrThrow(QSqlQuery& query, const QString& what = {});
// Prepares sql, binds values in order and runs it; throws as above.
void ExecOrThrow(QSqlQuery& query, const QString& sql, const QVariantList& values, const QString& what = {});

// Runs job in one transaction of db: commits when it ran through and rolls
// back when it threw (a TSqlError ends here, anything else goes on after
// the rollback). False with the database's reason in errorText when nothing
// was committed.
bool RunInTransaction(QSqlDatabase db, const std::function<void()>& job, QString* errorText);
