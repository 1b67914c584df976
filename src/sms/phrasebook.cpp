#include "sms/phrasebook.h"

#include "common/text.h"
#include "remote/remotecall.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QVariantList>

#include <vector>

namespace {

const QString kPublic = QStringLiteral("-1");

// A local statement failed: its text for the operator.
struct TLocalFailure {
    QString text;
};

void Exec(QSqlQuery& query, const QString& sql, const QVariantList& values) {
    if (!query.prepare(sql))
        throw TLocalFailure{query.lastError().text()};
    for (const QVariant& value : values)
        query.addBindValue(value);
    if (!query.exec())
        throw TLocalFailure{query.lastError().text()};
}

QString PhrasesSql(const QString& owner) {
    return QStringLiteral(
               "SELECT A.* FROM PX_Content A INNER JOIN PX_ContentType B ON A.TID=B.ID  where B.Corpid=") +
           SqlStr(owner);
}

} // namespace

QString PhrasePostCheck(const QString& content) {
    return content.trimmed().isEmpty() ? QStringLiteral("必须输入内容") : QString();
}

TPhraseDownload DownloadPhrases(const QSqlDatabase& db, const QString& uid) {
    TPhraseDownload result;
    TClientDataSet groups;
    TClientDataSet publicPhrases;
    TClientDataSet ownPhrases;
    RemoteGetSql(QStringLiteral("SELECT * FROM PX_ContentType where Corpid=") + SqlStr(kPublic) +
                     QStringLiteral(" Order BY ID"),
                 groups);
    if (groups.Active())
        RemoteGetSql(PhrasesSql(kPublic), publicPhrases);
    if (publicPhrases.Active())
        RemoteGetSql(PhrasesSql(uid), ownPhrases);
    if (!groups.Active() || !publicPhrases.Active() || !ownPhrases.Active()) {
        result.outcome = TPhraseDownloadOutcome::ConnectionFailed;
        return result;
    }

    QSqlDatabase conn = db;
    if (!conn.transaction()) {
        result.outcome = TPhraseDownloadOutcome::Failed;
        result.error = conn.lastError().text();
        return result;
    }
    try {
        QSqlQuery query(conn);
        Exec(query, QStringLiteral("DELETE FROM Letter WHERE IsSys<>0 AND UID=?"), {kPublic});
        Exec(query, QStringLiteral("DELETE FROM LetterCat WHERE IsSys<>0 AND UID=?"), {kPublic});
        for (int row = 0; row < groups.RecordCount(); ++row) {
            Exec(query, QStringLiteral("INSERT INTO LetterCat(CatName,UPID,UID,ID,IsSys) VALUES(?,0,?,?,1)"),
                 {groups.Value(row, QStringLiteral("sType")).toString(), kPublic,
                  groups.Value(row, QStringLiteral("ID")).toLongLong()});
            ++result.publicGroups;
        }
        for (int row = 0; row < publicPhrases.RecordCount(); ++row) {
            Exec(query, QStringLiteral("INSERT INTO Letter(Content,TID,UID,IsSys) VALUES(?,?,?,1)"),
                 {publicPhrases.Value(row, QStringLiteral("Content")).toString(),
                  publicPhrases.Value(row, QStringLiteral("TID")).toLongLong(), kPublic});
            ++result.publicPhrases;
        }
        QSqlQuery find(conn);
        if (!find.prepare(QStringLiteral("SELECT ID FROM Letter WHERE UID=? AND SYSID=? LIMIT 1")))
            throw TLocalFailure{find.lastError().text()};
        for (int row = 0; row < ownPhrases.RecordCount(); ++row) {
            const qlonglong sysId = ownPhrases.Value(row, QStringLiteral("ID")).toLongLong();
            const QString content = ownPhrases.Value(row, QStringLiteral("Content")).toString();
            find.bindValue(0, uid);
            find.bindValue(1, sysId);
            if (!find.exec())
                throw TLocalFailure{find.lastError().text()};
            const QVariant local = find.next() ? find.value(0) : QVariant();
            find.finish();
            if (local.isValid()) {
                Exec(query,
                     QStringLiteral("UPDATE Letter SET Content=?, UID=?, SYSID=?, IsSys=0, TID=? WHERE ID=?"),
                     {content, uid, sysId, kOwnPhraseGroup, local.toLongLong()});
                ++result.ownUpdated;
            } else {
                Exec(query,
                     QStringLiteral(
                         "INSERT INTO Letter(Content,UID,SYSID,IsSys,TID,IsSelect) VALUES(?,?,?,0,?,0)"),
                     {content, uid, sysId, kOwnPhraseGroup});
                ++result.ownAdded;
            }
        }
        if (!conn.commit())
            throw TLocalFailure{conn.lastError().text()};
    } catch (const TLocalFailure& failure) {
        conn.rollback();
        result = TPhraseDownload();
        result.outcome = TPhraseDownloadOutcome::Failed;
        result.error = failure.text;
    }
    return result;
}
