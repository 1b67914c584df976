/*
 * Refreshes the local phrase library from the server. DownloadPhrases reads three row sets in a
 * chain, each read only if the previous one came back, and writes nothing unless all three
 * arrived; then one transaction replaces the public groups and phrases and merges the account's
 * own phrases by server id. PhrasePostCheck is the save check for one phrase.
 */
#include "sms/phrasebook.h"

#include "common/sqlexec.h"
#include "common/text.h"
#include "remote/remotecall.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QVariantList>

#include <vector>

namespace {

// Both the Corpid of the server's public groups and the UID of their local copies.
const QString kPublic = QStringLiteral("-1");

// Keeps the phrases whose group belongs to owner: kPublic gives the public ones, the account's UID
// its own.
QString PhrasesSql(const QString& owner) {
    return QStringLiteral(
               "SELECT A.* FROM PX_Content A INNER JOIN PX_ContentType B ON A.TID=B.ID  where B.Corpid=") +
           SqlStr(owner);
}

} // namespace

QString PhrasePostCheck(const QString& content) {
    // Trimmed first, so content of only spaces is refused too.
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
    // Checked after the chain, so a failed first read, which also skips the later ones, lands
    // here.
    if (!groups.Active() || !publicPhrases.Active() || !ownPhrases.Active()) {
        result.outcome = TPhraseDownloadOutcome::ConnectionFailed;
        return result;
    }

    QString error;
    const bool written = RunInTransaction(
        db,
        [&] {
            QSqlQuery query(db);
            // Only rows marked IsSys under the public UID are removed; the account's own phrases
            // have IsSys 0 and stay.
            ExecOrThrow(query, QStringLiteral("DELETE FROM Letter WHERE IsSys<>0 AND UID=?"), {kPublic});
            ExecOrThrow(query, QStringLiteral("DELETE FROM LetterCat WHERE IsSys<>0 AND UID=?"), {kPublic});
            for (int row = 0; row < groups.RecordCount(); ++row) {
                // Server group IDs become local IDs, so the TID of each public phrase inserted
                // next points at its group.
                ExecOrThrow(
                    query,
                    QStringLiteral("INSERT INTO LetterCat(CatName,UPID,UID,ID,IsSys) VALUES(?,0,?,?,1)"),
                    {groups.Value(row, QStringLiteral("sType")).toString(), kPublic,
                     groups.Value(row, QStringLiteral("ID")).toLongLong()});
                ++result.publicGroups;
            }
            for (int row = 0; row < publicPhrases.RecordCount(); ++row) {
                ExecOrThrow(query,
                            QStringLiteral("INSERT INTO Letter(Content,TID,UID,IsSys) VALUES(?,?,?,1)"),
                            {publicPhrases.Value(row, QStringLiteral("Content")).toString(),
                             publicPhrases.Value(row, QStringLiteral("TID")).toLongLong(), kPublic});
                ++result.publicPhrases;
            }
            QSqlQuery find(db);
            if (!find.prepare(QStringLiteral("SELECT ID FROM Letter WHERE UID=? AND SYSID=? LIMIT 1")))
                throw TSqlError(find.lastError().text());
            for (int row = 0; row < ownPhrases.RecordCount(); ++row) {
                const qlonglong sysId = ownPhrases.Value(row, QStringLiteral("ID")).toLongLong();
                const QString content = ownPhrases.Value(row, QStringLiteral("Content")).toString();
                find.bindValue(0, uid);
                find.bindValue(1, sysId);
                ExecOrThrow(find);
                // A match is by account and SYSID alone, whatever group the row is in now; the
                // update moves it into kOwnPhraseGroup.
                const QVariant local = find.next() ? find.value(0) : QVariant();
                find.finish();
                if (local.isValid()) {
                    ExecOrThrow(query,
                                QStringLiteral(
                                    "UPDATE Letter SET Content=?, UID=?, SYSID=?, IsSys=0, TID=? WHERE ID=?"),
                                {content, uid, sysId, kOwnPhraseGroup, local.toLongLong()});
                    ++result.ownUpdated;
                } else {
                    ExecOrThrow(
                        query,
                        QStringLiteral(
                            "INSERT INTO Letter(Content,UID,SYSID,IsSys,TID,IsSelect) VALUES(?,?,?,0,?,0)"),
                        {content, uid, sysId, kOwnPhraseGroup});
                    ++result.ownAdded;
                }
            }
        },
        &error);
    if (!written) {
        // Counts from the failed attempt are discarded, so a Failed result reports zeros.
        result = TPhraseDownload();
        result.outcome = TPhraseDownloadOutcome::Failed;
        result.error = error;
    }
    return result;
}
