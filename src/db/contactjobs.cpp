/*
 * Runs two long batch updates over one account's rows: birth dates taken from identity-card
 * numbers, and contact names copied into SMS and MMS. Each job is a lambda handed to
 * InTransaction, and any failing statement throws through Require or ExecOrThrow out of that
 * lambda. The rows are read forward-only and each one is written through a single prepared UPDATE.
 * A progress callback runs every kProgressEvery writes.
 */
#include "db/contactjobs.h"

#include "common/sqlexec.h"
#include "common/text.h"
#include "db/numberindex.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QVariantList>

#include <stdexcept>

namespace {

constexpr int kProgressEvery = 2000;

// Turns a false result into a TSqlError that carries the query's own error text. This makes any
// failing step end the job.
void Require(bool ok, const QSqlQuery& query) {
    if (!ok)
        throw TSqlError(query.lastError().text());
}

void Prepare(QSqlQuery& query, const QString& sql) {
    Require(query.prepare(sql), query);
}

// Runs the job in one transaction: commit when it ran through, rollback on
// the first failure.
bool InTransaction(QSqlDatabase& db, QString* errorText, const std::function<void()>& job) {
    QString failure;
    if (RunInTransaction(db, job, &failure))
        return true;
    if (errorText)
        *errorText = failure.trimmed().isEmpty() ? QStringLiteral("数据库错误") : failure;
    return false;
}

} // namespace

bool FillBirthDatesFromIdCards(QSqlDatabase db, const QString& uid, QString* errorText,
                               const TJobProgress& progress) {
    // The SELECT streams forward-only while a second query on the same connection writes each row,
    // so the whole table is never held in memory.
    return InTransaction(db, errorText, [&] {
        QSqlQuery rows(db);
        rows.setForwardOnly(true);
        ExecOrThrow(rows, QStringLiteral("SELECT ID, PIDX FROM People WHERE UID=?"), {uid});
        QSqlQuery update(db);
        Prepare(update, QStringLiteral("UPDATE People SET Born=? WHERE ID=?"));
        int count = 0;
        while (rows.next()) {
            const QString born = IdCardBirthDate(rows.value(1).toString());
            // Rows whose PIDX gives no date keep their Born. Only updates count toward progress,
            // not rows read.
            if (born.isEmpty())
                continue;
            update.addBindValue(born);
            update.addBindValue(rows.value(0));
            ExecOrThrow(update);
            if (++count % kProgressEvery == 0 && progress)
                progress();
        }
        // next() returns false both at the end and on a read error. Checking lastError keeps an
        // error from passing as a finished job.
        Require(rows.lastError().type() == QSqlError::NoError, rows);
    });
}

bool UpdateMessageContactNames(QSqlDatabase db, const QString& uid, QString* errorText,
                               const TJobProgress& progress) {
    TNumberIndex names;
    // The number index is loaded before the transaction. If loading fails, the job returns false
    // without writing anything.
    if (!LoadNumberIndex(db, uid, &names, errorText))
        return false;
    return InTransaction(db, errorText, [&] {
        // One counter spans both tables, so progress keeps its pace from SMS into MMS.
        int count = 0;
        for (const QString& table : {QStringLiteral("SMS"), QStringLiteral("MMS")}) {
            QSqlQuery rows(db);
            rows.setForwardOnly(true);
            // The table name is put in with arg, because identifiers cannot be bound; it only ever
            // comes from the two literals above.
            ExecOrThrow(rows, QStringLiteral("SELECT ID, Phone1 FROM %1 WHERE UID=?").arg(table), {uid});
            QSqlQuery update(db);
            Prepare(update, QStringLiteral("UPDATE %1 SET PeopleName=?, PID=? WHERE ID=?").arg(table));
            while (rows.next()) {
                // Every message row is written, including ones whose number matches no contact.
                // Those get whatever Resolve returns for an unknown number.
                const TNumberNames resolved = names.Resolve(rows.value(1).toString());
                update.addBindValue(resolved.names);
                update.addBindValue(resolved.id);
                update.addBindValue(rows.value(0));
                ExecOrThrow(update);
                if (++count % kProgressEvery == 0 && progress)
                    progress();
            }
            Require(rows.lastError().type() == QSqlError::NoError, rows);
        }
    });
}
