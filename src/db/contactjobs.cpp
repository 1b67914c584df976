#include "db/contactjobs.h"

#include "common/errors.h"
#include "common/text.h"
#include "db/numberindex.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QVariantList>

#include <stdexcept>

namespace {

constexpr int kProgressEvery = 2000;

struct TJobError : TTextError {
    using TTextError::TTextError;
};

void Require(bool ok, const QSqlQuery& query) {
    if (!ok)
        throw TJobError(query.lastError().text());
}

void Prepare(QSqlQuery& query, const QString& sql) {
    Require(query.prepare(sql), query);
}

void Exec(QSqlQuery& query, const QVariantList& params) {
    for (const QVariant& param : params)
        query.addBindValue(param);
    Require(query.exec(), query);
}

// Runs the job in one transaction: commit when it ran through, rollback on
// the first failure.
bool InTransaction(QSqlDatabase& db, QString* errorText, const std::function<void()>& job) {
    QString failure;
    if (!db.transaction()) {
        failure = db.lastError().text();
    } else {
        try {
            job();
            if (!db.commit())
                failure = db.lastError().text();
        } catch (const TJobError& error) {
            failure = ErrorText(error);
        }
        if (!failure.isEmpty())
            db.rollback();
    }
    if (failure.isEmpty())
        return true;
    if (errorText)
        *errorText = failure.trimmed().isEmpty() ? QStringLiteral("数据库错误") : failure;
    return false;
}

} // namespace

bool FillBirthDatesFromIdCards(QSqlDatabase db, const QString& uid, QString* errorText,
                               const TJobProgress& progress) {
    return InTransaction(db, errorText, [&] {
        QSqlQuery rows(db);
        rows.setForwardOnly(true);
        Prepare(rows, QStringLiteral("SELECT ID, PIDX FROM People WHERE UID=?"));
        Exec(rows, {uid});
        QSqlQuery update(db);
        Prepare(update, QStringLiteral("UPDATE People SET Born=? WHERE ID=?"));
        int count = 0;
        while (rows.next()) {
            const QString born = IdCardBirthDate(rows.value(1).toString());
            if (born.isEmpty())
                continue;
            Exec(update, {born, rows.value(0)});
            if (++count % kProgressEvery == 0 && progress)
                progress();
        }
        Require(rows.lastError().type() == QSqlError::NoError, rows);
    });
}

bool UpdateMessageContactNames(QSqlDatabase db, const QString& uid, QString* errorText,
                               const TJobProgress& progress) {
    TNumberIndex names;
    if (!LoadNumberIndex(db, uid, &names, errorText))
        return false;
    return InTransaction(db, errorText, [&] {
        int count = 0;
        for (const QString& table : {QStringLiteral("SMS"), QStringLiteral("MMS")}) {
            QSqlQuery rows(db);
            rows.setForwardOnly(true);
            Prepare(rows, QStringLiteral("SELECT ID, Phone1 FROM %1 WHERE UID=?").arg(table));
            Exec(rows, {uid});
            QSqlQuery update(db);
            Prepare(update, QStringLiteral("UPDATE %1 SET PeopleName=?, PID=? WHERE ID=?").arg(table));
            while (rows.next()) {
                const TNumberNames resolved = names.Resolve(rows.value(1).toString());
                Exec(update, {resolved.names, resolved.id, rows.value(0)});
                if (++count % kProgressEvery == 0 && progress)
                    progress();
            }
            Require(rows.lastError().type() == QSqlError::NoError, rows);
        }
    });
}
