/*
 * Runs one receiving pass for the session's account. It probes the server for waiting SMS, and for
 * MMS when the account has MMS. It then fetches each waiting kind, inserts the rows into the local
 * SMS or MMS table and marks each server row fetched. A global flag, reset on any exit, refuses a
 * second pass while one runs. One prepared contact lookup is shared by every row of both kinds.
 * The open lists are refreshed after each kind.
 */
#include "receive/receiving.h"

#include "common/errors.h"
#include "common/text.h"
#include "db/dm.h"
#include "lists/modelops.h"
#include "remote/clientdataset.h"
#include "remote/remotecall.h"
#include "session/global.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QScopedValueRollback>
#include <QSqlError>
#include <QSqlQuery>

namespace {

bool g_receiving = false;

struct TKind {
    const char* table;
    const char* serverTable;
    const char* contentField;
    int limit;
    const char* noun; // 短信 / 彩信
};

// limit becomes the TOP n of the fetch; serverTable is used for both the probe and the marking
// statement.
const TKind kSms{"SMS", "PX_SMSGET", "sContent", 100, "短信"};
const TKind kMms{"MMS", "PX_MMSGET", "bContent", 20, "彩信"};

// Probe answer: Null when the call failed, "REC0" when nothing waits.
enum class TProbe { Pending, Nothing, Failed };

// A null or invalid answer means Failed, "REC0" means Nothing, and any other answer means Pending.
// u is the quoted account id appended directly to the statement.
TProbe Probe(const TKind& kind, const QString& u) {
    const QVariant answer = RemoteGetValue(QStringLiteral("SELECT TOP 1 ID FROM %1 WHERE Flag=0 AND CorpID=")
                                               .arg(QLatin1String(kind.serverTable)) +
                                           u);
    if (answer.isNull() || !answer.isValid())
        return TProbe::Failed;
    if (answer.toString().trimmed() == QLatin1String("REC0"))
        return TProbe::Nothing;
    return TProbe::Pending;
}

// A null field gives an empty string, a valid date-time gives the database format, and anything
// else gives the field's trimmed text.
QString DateText(const TField& field) {
    if (field.IsNull())
        return {};
    const QDateTime when = field.AsDateTime();
    if (when.isValid())
        return ToDbDateTime(when);
    return field.AsString().trimmed();
}

// The contact of exactly that number: the first of the account's contacts.
struct TContactMatch {
    qint64 id = 0;
    QVariant name;
};

class TContactFinder {
public:
    TContactFinder(const QSqlDatabase& db, const QString& uid) : query_(db), uid_(uid) {
        query_.setForwardOnly(true);
        if (!query_.prepare(QStringLiteral(
                "SELECT ID, PeopleName FROM People WHERE UID=? AND PHONE1=? ORDER BY ID LIMIT 1")))
            throw TTextError(QStringLiteral("读取联系人失败:") + query_.lastError().text());
    }
    // Values are bound in the order of the placeholders, uid then phone. No match leaves id 0 and
    // a null name. finish releases the result, so the same prepared query can run again for the
    // next row.
    TContactMatch find(const QString& phone) {
        query_.addBindValue(uid_);
        query_.addBindValue(phone);
        if (!query_.exec())
            throw TTextError(QStringLiteral("读取联系人失败:") + query_.lastError().text());
        TContactMatch match;
        if (query_.next()) {
            match.id = query_.value(0).toLongLong();
            match.name = query_.value(1);
        }
        query_.finish();
        return match;
    }

private:
    QSqlQuery query_;
    QString uid_;
};

// Fetches and stores one kind; returns false when the fetch failed.
bool ReceiveKind(const TKind& kind, const QString& uid, const QString& u, TContactFinder& contacts,
                 const TReceiveOptions& options, int& stored) {
    TClientDataSet cds;
    RemoteGetSql(QStringLiteral("SELECT TOP %1 *,ISNULL(FixCode,'')+IsNull(ExtCode,'') AS Ext FROM %2 WHERE "
                                "Flag=0 AND CorpID=")
                         .arg(kind.limit)
                         .arg(QLatin1String(kind.serverTable)) +
                     u,
                 cds);
    // An inactive dataset means the fetch failed; the caller reports ConnectionFailed.
    if (!cds.Active())
        return false;
    const bool mms = &kind == &kMms;
    QSqlQuery insert(OpenedConnection());
    const QString columns =
        mms ? QStringLiteral("TID,RevTime,sFlag,UID,PHONE1,Content,Title,iLen,SendTime,SYSID,"
                             "IsRead,PID,PeopleName,ExtCode")
            : QStringLiteral("TID,RevTime,sFlag,UID,PHONE1,Content,SendTime,SYSID,IsRead,"
                             "PID,PeopleName,ExtCode");
    // Placeholders are counted as commas plus one: 12 for SMS and 14 for MMS, matching the values
    // built per row.
    const int count = int(columns.count(u',')) + 1;
    // A row whose UID and positive SYSID are already stored is skipped. It then affects no rows
    // and is not counted, which is why a refetched row is only marked.
    if (!insert.prepare(
            QStringLiteral("INSERT INTO %1 (%2) VALUES (%3) ON CONFLICT (UID, SYSID) WHERE SYSID > 0 "
                           "DO NOTHING")
                .arg(QLatin1String(kind.table), columns, QStringList(count, QStringLiteral("?")).join(u','))))
        throw TTextError(QStringLiteral("保存收到的信息失败:") + insert.lastError().text());

    const int rows = cds.RecordCount();
    const QString prefix =
        QStringLiteral("共有[%1]条新%2,已经获取[").arg(rows).arg(QString::fromUtf8(kind.noun));
    if (options.display) {
        // The maximum is at least 1, so an empty fetch does not set a zero range.
        options.display->setProgress(rows > 0 ? rows : 1, 0);
        options.display->setStatus(prefix + QStringLiteral("0]条"));
    }
    int done = 0;
    for (cds.First(); !cds.Eof(); cds.Next()) {
        const qint64 serverId = cds.FieldByName(QStringLiteral("ID")).AsLargeInt();
        const QString phone = cds.FieldByName(QStringLiteral("Phone")).AsString();
        const QString revTime = DateText(cds.FieldByName(QStringLiteral("iDate")));
        QString sendTime = DateText(cds.FieldByName(QStringLiteral("SendDate")));
        // With no send date, the receive time is used as the send time.
        if (sendTime.isEmpty())
            sendTime = revTime;
        const TContactMatch contact = contacts.find(phone);
        // The order must match columns: folder 4, receive time, flag, uid, phone, then the content
        // fields, then send time, server id, unread 0, contact id and name, Ext.
        QVariantList values{4, revTime, QStringLiteral("接收"), uid, phone};
        if (mms) {
            values << cds.FieldByName(QLatin1String(kind.contentField)).AsBytes()
                   << cds.FieldByName(QStringLiteral("sTitle")).AsString()
                   << cds.FieldByName(QStringLiteral("iLen")).AsLargeInt();
        } else {
            values << cds.FieldByName(QLatin1String(kind.contentField)).AsString();
        }
        values << sendTime << serverId << 0 << contact.id << contact.name
               << cds.FieldByName(QStringLiteral("Ext")).AsString();
        for (const QVariant& value : std::as_const(values))
            insert.addBindValue(value);
        if (!insert.exec())
            throw TTextError(QStringLiteral("保存收到的信息失败:") + insert.lastError().text());
        // Only rows actually inserted are counted, not skipped duplicates.
        if (insert.numRowsAffected() > 0)
            ++stored;
        insert.finish();
        ++done;
        if (options.display) {
            options.display->setProgress(rows > 0 ? rows : 1, done);
            options.display->setStatus(prefix + QString::number(done) + QStringLiteral("]条"));
        }
        // Stored first, then marked: a pass that stops here leaves the row
        // waiting, and the next pass only marks it.
        const QString statement = QStringLiteral("Update %1 SET Flag=1 WHERE ID=%2")
                                      .arg(QLatin1String(kind.serverTable))
                                      .arg(serverId);
        if (options.mark)
            options.mark(statement);
        else
            RemoteExecSql(statement);
        if (options.breathe)
            options.breathe();
    }
    return true;
}

} // namespace

bool ReceivingNow() {
    return g_receiving;
}

QString ReceiveSummary(const TReceiveResult& result) {
    return QStringLiteral("接受到[%1]条短信,[%2]条彩信").arg(result.sms).arg(result.mms);
}

TReceiveResult ReceiveMessages(const TReceiveOptions& given) {
    TReceiveResult result;
    // Checked before the flag is set, so a nested call throws without clearing the running pass's
    // flag.
    if (g_receiving)
        throw TTextError(QStringLiteral("正在接收信息,请稍候"));
    // The flag returns to false on every return and on every throw.
    const QScopedValueRollback receiving(g_receiving, true);
    TReceiveOptions options = given;
    if (!options.breathe)
        options.breathe = [] { QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents); };

    const TGlobal* global = Global();
    if (!global)
        throw TTextError(QStringLiteral("没有登录"));
    const QString uid = global->session.UID;
    const QString u = SqlStr(uid);
    const bool withMms = global->settings.IsMMS;

    const TProbe smsProbe = Probe(kSms, u);
    // MMS is not probed when the SMS probe failed; without MMS it counts as Nothing.
    const TProbe mmsProbe = smsProbe == TProbe::Failed ? TProbe::Failed
                            : withMms                  ? Probe(kMms, u)
                                                       : TProbe::Nothing;
    const bool smsPending = smsProbe == TProbe::Pending;
    const bool mmsPending = withMms && mmsProbe == TProbe::Pending;
    if (!smsPending && !mmsPending) {
        // A silent run still refreshes the open lists.
        if (!options.isShow)
            RefreshOpenFrame(withMms ? TFrameKind::MessageList : TFrameKind::SmsList);
        // ConnectionFailed comes only from a failed SMS probe; a failed MMS probe with no SMS
        // waiting reports NothingPending.
        result.outcome =
            smsProbe == TProbe::Failed ? TReceiveOutcome::ConnectionFailed : TReceiveOutcome::NothingPending;
        return result;
    }

    if (options.isShow && options.display)
        options.display->showWindow();
    if (options.display)
        options.display->setStatus(QStringLiteral("正在准备..."));
    TContactFinder contacts(OpenedConnection(), uid);
    if (options.display)
        options.display->setStatus(QStringLiteral("正在获取..."));
    options.breathe();

    // A failed SMS fetch returns before any MMS. Rows stored up to that point stay stored.
    if (smsPending && !ReceiveKind(kSms, uid, u, contacts, options, result.sms)) {
        result.outcome = TReceiveOutcome::ConnectionFailed;
        return result;
    }
    // The SMS list is refreshed even when only MMS was waiting.
    RefreshOpenFrame(TFrameKind::SmsList);
    if (mmsPending && !ReceiveKind(kMms, uid, u, contacts, options, result.mms)) {
        result.outcome = TReceiveOutcome::ConnectionFailed;
        return result;
    }
    if (withMms)
        RefreshOpenFrame(TFrameKind::MessageList);
    return result;
}
