/*
 * Settles SMS and MMS rows left in flight or unknown by an interrupted send by checking the
 * server's send logs. RowsToReconcile picks the pending rows, ReadPending loads each one's text,
 * first number and mark time, ServerBatches collects matching server batches from four log
 * sources, RowsAccountedFor subtracts local sent rows that already explain some of them, and
 * Settle marks the row sent or returns it to the drafts. ReconcileInterruptedSends reports the
 * outcome as text, and SettleBeforeResend trims a resend list, asking the user about rows still
 * unknown.
 */
#include "sms/reconcile.h"

#include "common/errors.h"
#include "common/prompter.h"
#include "common/sqlexec.h"
#include "common/text.h"
#include "db/dm.h"
#include "remote/clientdataset.h"
#include "remote/remotecall.h"
#include "session/global.h"
#include "sms/serverlogs.h"

#include <QDateTime>
#include <QRegularExpression>
#include <QSet>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>

namespace {

using namespace SendState;

// The server's clock and ours may differ by this much.
constexpr int kClockSkewSecs = 300;

// Throws when there is no settings object, so every function here that reads the account's rows or
// the server needs one.
QString SessionUid() {
    const TGlobal* global = Global();
    if (!global)
        throw TTextError(QStringLiteral("没有登录"));
    return global->session.UID;
}

QString TableName(TSendTable table) {
    return TSendRows(table).tableName();
}

// Splits on ASCII commas and semicolons, full-width commas and whitespace, dropping empty parts:
// "a, b;c" gives a, b and c.
QStringList Numbers(const QString& text) {
    static const QRegularExpression separators(QStringLiteral("[,;，\\s]+"));
    return text.split(separators, Qt::SkipEmptyParts);
}

// id stays 0 when the row was not found; size is the MMS package length and 0 for an SMS.
struct TPending {
    qint64 id = 0;
    QString text; // SMS: the content; MMS: the title
    qint64 size = 0;
    QString firstNumber;
    QDateTime marked;
};

// The server's batches that match a row: their creation times, one per
// batch (a batch half delivered shows in the queue and in the log).
enum class TServerAnswer { Checked, Unreachable };

TServerAnswer ServerBatches(TSendTable table, const TPending& row, QSet<QString>* batches, QString* why) {
    const bool mms = table == TSendTable::Mms;
    const TServerLogKind kind = mms ? TServerLogKind::MmsLog : TServerLogKind::SmsLog;
    TServerLogFilter filter;
    filter.phone = row.firstNumber;
    filter.text = row.text;
    // Both bounds start kClockSkewSecs before the mark: a row marked at 00:02 also searches the
    // previous day, and earliest admits batches created up to five minutes before the mark.
    filter.fromDate = row.marked.addSecs(-kClockSkewSecs).date().toString(QStringLiteral("yyyy-MM-dd"));
    const QDateTime earliest = row.marked.addSecs(-kClockSkewSecs);
    for (const TServerLogSource source : {TServerLogSource::Queue, TServerLogSource::Current,
                                          TServerLogSource::Log, TServerLogSource::Log2}) {
        TClientDataSet found;
        RemoteGetSql(ServerLogStatement(kind, source, SessionUid(), false, filter), found);
        // Any source that does not answer leaves the whole row unchecked, even if earlier sources
        // matched.
        if (!found.Active()) {
            *why = QStringLiteral("不能读取服务器的发送日志");
            return TServerAnswer::Unreachable;
        }
        for (int i = 0; i < found.RecordCount(); ++i) {
            const QStringList numbers = Numbers(found.Value(i, QStringLiteral("Phone")).toString());
            if (!numbers.contains(row.firstNumber))
                continue;
            const QString text =
                found.Value(i, mms ? QStringLiteral("sTitle") : QStringLiteral("sContent")).toString();
            // The provider may sign the text after it.
            if (mms ? text.trimmed() != row.text.trimmed() : !text.startsWith(row.text))
                continue;
            if (mms && found.Value(i, QStringLiteral("iLen")).toLongLong() != row.size)
                continue;
            const QDateTime created = FromDbDateTime(found.Value(i, QStringLiteral("createdate")));
            if (!created.isValid() || created < earliest)
                continue;
            // Batches are keyed by creation time, so one batch found in several sources counts
            // once.
            batches->insert(created.toString(Qt::ISODate));
        }
    }
    return TServerAnswer::Checked;
}

// Sent rows of ours that account for server batches of the same text and
// first number since the row's mark.
int RowsAccountedFor(TSendTable table, const TPending& row) {
    QSqlQuery query(OpenedConnection());
    const bool mms = table == TSendTable::Mms;
    query.prepare(
        QStringLiteral("SELECT PHONE1 FROM %1 WHERE UID=? AND ID<>? AND TID=? AND %2=? AND SendTime>=?")
            .arg(TableName(table), mms ? QStringLiteral("Title") : QStringLiteral("Content")));
    query.addBindValue(SessionUid());
    query.addBindValue(row.id);
    query.addBindValue(kFolderSent);
    query.addBindValue(row.text);
    query.addBindValue(ToDbDateTime(row.marked.addSecs(-kClockSkewSecs)));
    ExecOrThrow(query, QStringLiteral("读取发送记录失败"));
    int rows = 0;
    while (query.next())
        if (Numbers(query.value(0).toString()).contains(row.firstNumber))
            ++rows;
    return rows;
}

void Settle(TSendTable table, qint64 id, bool found) {
    QSqlQuery query(OpenedConnection());
    if (found) {
        // sFlag IN (in flight, unknown) keeps a row settled in the meantime from being
        // overwritten. A found row gets SCNT from LCNT, FCNT 0 and no SendKey.
        query.prepare(QStringLiteral("UPDATE %1 SET TID=?, sFlag=?, sMemo=?, SCNT=LCNT, FCNT=0, SendKey=NULL "
                                     "WHERE ID=? AND sFlag IN (?,?)")
                          .arg(TableName(table)));
        query.addBindValue(kFolderSent);
        query.addBindValue(kSent);
        query.addBindValue(QStringLiteral("已与服务器发送日志核对"));
    } else {
        query.prepare(QStringLiteral("UPDATE %1 SET TID=?, sFlag=?, sMemo=? WHERE ID=? AND sFlag IN (?,?)")
                          .arg(TableName(table)));
        // A row not found goes back to the drafts but stays unknown, so RowsToReconcile still
        // picks it up later.
        query.addBindValue(kFolderDraft);
        query.addBindValue(kUnknown);
        query.addBindValue(QStringLiteral("服务器发送日志中没有这一批,可能没有发出"));
    }
    query.addBindValue(id);
    query.addBindValue(kInFlight);
    query.addBindValue(kUnknown);
    ExecOrThrow(query, QStringLiteral("保存发送结果失败"));
}

TPending ReadPending(TSendTable table, qint64 id) {
    QSqlQuery query(OpenedConnection());
    const bool mms = table == TSendTable::Mms;
    query.prepare(
        QStringLiteral("SELECT %1, PHONE1, SendTime FROM %2 WHERE ID=?")
            .arg(mms ? QStringLiteral("Title, iLen") : QStringLiteral("Content, 0"), TableName(table)));
    query.addBindValue(id);
    ExecOrThrow(query, QStringLiteral("读取发送记录失败"));
    TPending row;
    if (!query.next())
        return row;
    row.id = id;
    row.text = query.value(0).toString();
    row.size = query.value(1).toLongLong();
    // The first entry IsPhoneNumber accepts is kept; with none, firstNumber stays empty.
    for (const QString& number : Numbers(query.value(2).toString()))
        if (IsPhoneNumber(number)) {
            row.firstNumber = number;
            break;
        }
    row.marked = FromDbDateTime(query.value(3));
    return row;
}

} // namespace

QList<qint64> RowsToReconcile(TSendTable table, const QList<qint64>& ids) {
    QSqlQuery query(OpenedConnection());
    query.prepare(
        QStringLiteral("SELECT ID FROM %1 WHERE UID=? AND sFlag IN (?,?) ORDER BY ID").arg(TableName(table)));
    query.addBindValue(SessionUid());
    query.addBindValue(kInFlight);
    query.addBindValue(kUnknown);
    ExecOrThrow(query, QStringLiteral("读取发送记录失败"));
    // An empty ids means every pending row of the account; otherwise only those listed, in ID
    // order rather than the order of ids.
    const QSet<qint64> wanted(ids.cbegin(), ids.cend());
    QList<qint64> rows;
    while (query.next()) {
        const qint64 id = query.value(0).toLongLong();
        if (ids.isEmpty() || wanted.contains(id))
            rows << id;
    }
    return rows;
}

TReconcileTotals ReconcileRows(TSendTable table, const QList<qint64>& ids) {
    TReconcileTotals totals;
    const QList<qint64> rows = RowsToReconcile(table, ids);
    for (int i = 0; i < rows.size(); ++i) {
        const TPending row = ReadPending(table, rows.at(i));
        if (row.id == 0)
            continue;
        bool found = false;
        // A row with no usable number or mark time is settled as not found without asking the
        // server.
        if (!row.firstNumber.isEmpty() && row.marked.isValid()) {
            QSet<QString> batches;
            if (ServerBatches(table, row, &batches, &totals.why) == TServerAnswer::Unreachable) {
                // The failing row and every row after it count as unreachable and stay untouched:
                // with five rows and a failure at index 2, three are unreachable.
                totals.unreachable += static_cast<int>(rows.size()) - i;
                break;
            }
            // Found only if the server has more matching batches than other sent rows explain: two
            // batches against one already sent row mean this row reached the server; one against
            // one means it did not.
            found = batches.size() > RowsAccountedFor(table, row);
        }
        Settle(table, row.id, found);
        ++(found ? totals.found : totals.unknown);
    }
    return totals;
}

QString ReconcileReportText(const TReconcileTotals& sms, const TReconcileTotals& mms) {
    // Empty when neither table has anything to report; otherwise one CRLF-separated line per
    // non-zero count, SMS before MMS.
    if (!sms.any() && !mms.any())
        return {};
    QString text = QStringLiteral("上次的发送被中断,已与服务器的发送日志核对:");
    const auto part = [&text](const QString& what, const TReconcileTotals& totals) {
        if (!totals.any())
            return;
        if (totals.found > 0)
            text += QStringLiteral("\r\n%1%2批服务器已收到,已标为发送成功").arg(what).arg(totals.found);
        if (totals.unknown > 0)
            text += QStringLiteral("\r\n%1%2批结果未知(服务器日志中没有),在草稿中,请查看后决定是否重发")
                        .arg(what)
                        .arg(totals.unknown);
        if (totals.unreachable > 0)
            text += QStringLiteral("\r\n%1%2批暂时不能核对(%3),重发前会再核对")
                        .arg(what)
                        .arg(totals.unreachable)
                        .arg(totals.why);
    };
    part(QStringLiteral("短信"), sms);
    part(QStringLiteral("彩信"), mms);
    return text;
}

QString ReconcileInterruptedSends() {
    const TReconcileTotals sms = ReconcileRows(TSendTable::Sms);
    const TReconcileTotals mms = ReconcileRows(TSendTable::Mms);
    return ReconcileReportText(sms, mms);
}

QList<qint64> SettleBeforeResend(TSendTable table, const QList<qint64>& ids) {
    const QList<qint64> unsettled = RowsToReconcile(table, ids);
    if (unsettled.isEmpty())
        return ids;
    const TReconcileTotals checked = ReconcileRows(table, unsettled);
    // Rows settled as not found are still unknown and so still open; only rows the server had drop
    // out here.
    const QList<qint64> open = RowsToReconcile(table, unsettled);
    QSet<qint64> leaveOut;
    for (qint64 id : unsettled)
        if (!open.contains(id))
            leaveOut.insert(id); // the server had it: now sent
    QString told;
    if (checked.found > 0)
        told +=
            QStringLiteral("%1批在服务器的发送日志中找到,已标为发送成功,这次不再发送。").arg(checked.found);
    if (checked.unreachable > 0) {
        // What could not be checked is not sent again now.
        for (qint64 id : open)
            leaveOut.insert(id);
        // The count told is every still-open row, checked ones included, since all of them are
        // held back.
        told += QStringLiteral("%1批上次的发送结果现在不能与服务器核对(%2),这次不发送。")
                    .arg(open.size())
                    .arg(checked.why);
    }
    if (!told.isEmpty())
        ShowInfo(told);
    // The question comes only when every row could be checked; cancelling holds back the unknown
    // rows, OK resends them.
    if (checked.unreachable == 0 && !open.isEmpty() &&
        AskOkCancel(
            QStringLiteral("%1批的发送结果未知:服务器的发送日志中没有它们,可能没有发出。\r\n"
                           "点确定一起重发(如果服务器其实已经收到,会重复发送并计费),取消则这次不发送它们")
                .arg(open.size())) != TAnswer::Ok)
        for (qint64 id : open)
            leaveOut.insert(id);
    QList<qint64> kept;
    // Rows of ids that were never pending pass through, and the original order is kept.
    for (qint64 id : ids)
        if (!leaveOut.contains(id))
            kept << id;
    return kept;
}
