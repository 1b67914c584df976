/*
 * Submits the rows of a TSendRows to the server one at a time and writes each outcome into its
 * row. For each row a sender reads its fields, applies the content rule, marks the row in flight
 * under a fresh key, calls the send procedure while a timer watches for the operator's stop and
 * long waits, then writes the outcome only where that key still stands. SendBatches drives the
 * loop, adds numbers up per outcome, stops at the first call that did not reach the server or
 * ended unknown, counts the untouched rows as not sent, and shows the report even when an
 * exception escapes. The single-row entry points skip progress and report.
 */
#include "sms/sendservice.h"

#include "common/activesend.h"
#include "common/errors.h"
#include "common/prompter.h"
#include "common/sqlexec.h"
#include "common/text.h"
#include "db/dm.h"
#include "remote/channel.h"
#include "remote/remotecall.h"
#include "rules/msgrules.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QHash>
#include <QScopeGuard>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTimer>
#include <QUuid>

#include <utility>

namespace {

using namespace SendState;

// A call the operator stopped is given up after this long without an answer.
constexpr int kGiveUpAfterStopMs = 1000;
// A call that waits longer than this says so in the progress window.
constexpr int kShowWaitAfterMs = 2000;

// The current row's fields, read by id.
QSqlRecord CurrentRow(const TSendRows& rows, const QString& columns) {
    // A row deleted since it was listed throws instead of being sent with empty fields.
    QSqlQuery query(OpenedConnection());
    ExecOrThrow(query, QStringLiteral("SELECT %1 FROM %2 WHERE ID=?").arg(columns, rows.tableName()),
                {rows.currentId()}, QStringLiteral("读取发送记录失败"));
    if (!query.next())
        throw TTextError(QStringLiteral("发送记录已不存在"));
    return query.record();
}

// Null for immediate sending, else the timed-send date and time.
QVariant DelayValue(const QVariant& stored) {
    // A null or blank value means immediate sending; a value FromDbDateTime can read goes on as a
    // date and time, anything else as its trimmed text.
    const QString text = stored.toString().trimmed();
    if (stored.isNull() || text.isEmpty())
        return QVariant();
    const QDateTime when = FromDbDateTime(stored);
    return when.isValid() ? QVariant(when) : QVariant(text);
}

QString Now() {
    return ToDbDateTime(QDateTime::currentDateTime());
}

// Marks the current row as being sent, in its own committed write, and
// returns the key its outcome must be written over. A row already in flight
// (another sender has it) is refused.
QString MarkInFlight(const TSendRows& rows) {
    // The WHERE guard makes the mark a compare-and-set: a row already 发送中 changes nothing and is
    // refused, as does a row that no longer exists. The row stays in the draft folder, its old
    // memo is cleared and SendTime records the moment it was marked.
    const QString key = QUuid::createUuid().toString(QUuid::WithoutBraces);
    QSqlQuery query(OpenedConnection());
    ExecOrThrow(query,
                QStringLiteral("UPDATE %1 SET TID=?, sFlag=?, SendKey=?, SendTime=?, sMemo=NULL "
                               "WHERE ID=? AND IFNULL(sFlag,'')<>?")
                    .arg(rows.tableName()),
                {kFolderDraft, kInFlight, key, Now(), rows.currentId(), kInFlight},
                QStringLiteral("保存发送状态失败"));
    if (query.numRowsAffected() != 1)
        throw TTextError(QStringLiteral("这一批正在发送中,不能再发送"));
    return key;
}

// RuleFailed rows were never submitted; NotReached calls cannot have reached the server; Unknown
// calls may have.
enum class TRowOutcome { RuleFailed, Sent, Refused, NotReached, Unknown };

// count is the row's number count (LCNT); text is the refusal or failure reason.
struct TRowResult {
    TRowOutcome outcome = TRowOutcome::Unknown;
    QString text;
    int count = 0;
};

// Writes what became of a row over its in-flight mark.
void RecordOutcome(const TSendRows& rows, const QString& key, const TRowResult& result) {
    // Each update also matches the key written by MarkInFlight, so an outcome only overwrites this
    // call's own mark; a row whose key has changed is left untouched. The case-specific values are
    // bound first, then the id and key, in the statements' order.
    QSqlQuery query(OpenedConnection());
    const QString table = rows.tableName();
    switch (result.outcome) {
    case TRowOutcome::Sent:
    case TRowOutcome::Refused: {
        // Sent moves the row to folder 2 with all numbers in SCNT and no memo; Refused moves it to
        // folder 3 with all numbers in FCNT and the server's answer as memo.
        const bool ok = result.outcome == TRowOutcome::Sent;
        query.prepare(QStringLiteral("UPDATE %1 SET TID=?, sFlag=?, sMemo=?, SCNT=?, FCNT=?, SendTime=?, "
                                     "SendKey=NULL WHERE ID=? AND SendKey=?")
                          .arg(table));
        query.addBindValue(ok ? kFolderSent : kFolderFailed);
        query.addBindValue(ok ? kSent : kFailed);
        query.addBindValue(ok ? QString() : result.text);
        query.addBindValue(ok ? result.count : 0);
        query.addBindValue(ok ? 0 : result.count);
        query.addBindValue(Now());
        break;
    }
    case TRowOutcome::NotReached:
        // The server cannot have it: the row is a draft again, with the reason.
        query.prepare(QStringLiteral("UPDATE %1 SET TID=?, sFlag=?, sMemo=?, SendTime=NULL, SendKey=NULL "
                                     "WHERE ID=? AND SendKey=?")
                          .arg(table));
        query.addBindValue(kFolderDraft);
        query.addBindValue(kDraft);
        query.addBindValue(result.text);
        break;
    // Unknown keeps SendTime and SendKey, so the row keeps the day it was marked, which
    // reconciliation filters on.
    case TRowOutcome::Unknown:
        query.prepare(
            QStringLiteral("UPDATE %1 SET TID=?, sFlag=?, sMemo=? WHERE ID=? AND SendKey=?").arg(table));
        query.addBindValue(kFolderDraft);
        query.addBindValue(kUnknown);
        query.addBindValue(result.text);
        break;
    // A rule failure was already written by RecordRuleFailure.
    case TRowOutcome::RuleFailed:
        return;
    }
    query.addBindValue(rows.currentId());
    query.addBindValue(key);
    ExecOrThrow(query, QStringLiteral("保存发送结果失败"));
}

// A row the content rule refuses is never submitted: failed, without a send time.
void RecordRuleFailure(const TSendRows& rows, const QString& error, int count) {
    // Not matched on a key, since the row was never marked in flight.
    QSqlQuery query(OpenedConnection());
    ExecOrThrow(query,
                QStringLiteral("UPDATE %1 SET TID=?, sFlag=?, sMemo=?, SCNT=0, FCNT=?, SendTime=NULL, "
                               "SendKey=NULL WHERE ID=?")
                    .arg(rows.tableName()),
                {kFolderFailed, kFailed, error, count, rows.currentId()}, QStringLiteral("保存发送结果失败"));
}

// What the loop needs while a call waits: the operator's stop gives the
// call up, and a long wait shows in the progress window.
struct TCallWatch {
    // Called with the milliseconds waited so far.
    std::function<void(int waitedMs)> waiting;
};

TRowResult Submit(const TSendRows& rows, const QString& procedure, const QVariantList& params, int count,
                  const TCallWatch& watch) {
    // The mark is written before the call, so a client stopped mid-call leaves the row 发送中 rather
    // than a draft that could go out twice.
    const QString key = MarkInFlight(rows);
    QElapsedTimer waited;
    waited.start();
    QTimer watchdog;
    watchdog.setInterval(250);
    // The timer ticks every 250 ms, only while the event loop turns during the call. After a stop
    // it aborts the call once 1000 ms have passed: a stop at 400 ms takes effect on the tick at
    // 1000 ms, one at 3000 ms on the next tick. From 2000 ms each tick reports the wait.
    QObject::connect(&watchdog, &QTimer::timeout, [&] {
        const int ms = static_cast<int>(waited.elapsed());
        if (TActiveSend::instance().stopRequested() && ms >= kGiveUpAfterStopMs)
            RemoteChannel().AbortCall();
        if (ms >= kShowWaitAfterMs && watch.waiting)
            watch.waiting(ms);
    });
    watchdog.start();
    const TSubmitAnswer answer = RemoteSubmitProc(procedure, QVariant(params));
    watchdog.stop();
    TRowResult result;
    result.count = count;
    result.text = answer.text;
    switch (answer.outcome) {
    case TSubmitOutcome::Answered:
        // A batch id means accepted; anything else is the reason.
        if (IsValueOfKind(answer.text.trimmed(), TValueKind::Integer)) {
            result.outcome = TRowOutcome::Sent;
            result.text = QStringLiteral("OK");
        } else {
            result.outcome = TRowOutcome::Refused;
        }
        break;
    case TSubmitOutcome::NotReached:
        result.outcome = TRowOutcome::NotReached;
        break;
    case TSubmitOutcome::Unknown:
        result.outcome = TRowOutcome::Unknown;
        break;
    }
    RecordOutcome(rows, key, result);
    return result;
}

TRowResult SendSms(TSendRows& rows, const TCallWatch& watch) {
    const QSqlRecord row = CurrentRow(rows, QStringLiteral("LCNT, Content, ExtCode, PHONE1, SenddTime"));
    // Values are read by position in the column list: 0 LCNT, 1 Content, 2 ExtCode, 3 PHONE1, 4
    // SenddTime.
    const int count = row.value(0).toInt();
    QString content = row.value(1).toString();
    if (const QString error = CheckSmsContent(content); !error.isEmpty()) {
        RecordRuleFailure(rows, error, count);
        return {TRowOutcome::RuleFailed, error, count};
    }
    return Submit(
        rows, QStringLiteral("PP_SMSSend"),
        SmsSendParams(content, DelayValue(row.value(4)), row.value(2).toString(), row.value(3).toString()),
        count, watch);
}

TRowResult SendMms(TSendRows& rows, const TCallWatch& watch) {
    const QSqlRecord row =
        CurrentRow(rows, QStringLiteral("LCNT, iLen, Title, Content, ExtCode, PHONE1, SenddTime"));
    const int count = row.value(0).toInt();
    const qint64 size = row.value(1).toLongLong();
    const QString title = row.value(2).toString();
    // The MMS rule checks the title and size, not the content bytes; a refused row charges all its
    // numbers to failure.
    if (const QString error = CheckMmsContent(title, size); !error.isEmpty()) {
        RecordRuleFailure(rows, error, count);
        return {TRowOutcome::RuleFailed, error, count};
    }
    return Submit(rows, QStringLiteral("PP_MMSSend"),
                  MmsSendParams(title, row.value(3).toByteArray(), size, DelayValue(row.value(6)),
                                row.value(4).toString(), row.value(5).toString()),
                  count, watch);
}

// Sent adds the row's numbers to success, Refused and RuleFailed to failure, NotReached and
// Unknown to neither. Returns false only for a rule failure, i.e. true whenever the row was
// submitted.
bool Counted(const TRowResult& result, int& success, int& failure) {
    switch (result.outcome) {
    case TRowOutcome::Sent:
        success += result.count;
        break;
    case TRowOutcome::Refused:
    case TRowOutcome::RuleFailed:
        failure += result.count;
        break;
    case TRowOutcome::NotReached:
    case TRowOutcome::Unknown:
        break;
    }
    return result.outcome != TRowOutcome::RuleFailed;
}

using TRowSender = TRowResult (*)(TSendRows&, const TCallWatch&);

// Numbers of the rows from the loop's position on, which it never took up.
int NumbersLeft(TSendRows& rows) {
    // Advances the rows to their end as it counts. One prepared query is rebound per row, and
    // finish() releases the previous result so it can run again; a row no longer in the table adds
    // nothing.
    int numbers = 0;
    QSqlQuery query(OpenedConnection());
    query.prepare(QStringLiteral("SELECT LCNT FROM %1 WHERE ID=?").arg(rows.tableName()));
    for (; !rows.eof(); rows.next()) {
        query.addBindValue(rows.currentId());
        ExecOrThrow(query, QStringLiteral("读取发送记录失败"));
        if (query.next())
            numbers += query.value(0).toInt();
        query.finish();
    }
    return numbers;
}

TSendTotals SendBatches(TSendRows& rows, const TSendProgressFactory& factory, TRowSender send) {
    const TActiveSendScope active;
    // While a call waits the progress window and the composer take Escape and 取消.
    TRemoteChannel& channel = RemoteChannel();
    channel.SetInputDuringCalls(true);
    const auto inputOff = qScopeGuard([&channel] { channel.SetInputDuringCalls(false); });

    TSendTotals totals;
    QHash<QString, int> refusals;
    rows.first();
    const int count = rows.count();
    // Picks the refusal text with the most numbers, e.g. {A: 30, B: 50} gives B with 50; on a tie
    // the first met in the hash's unordered walk wins.
    const auto report = [&] {
        for (auto refusal = refusals.cbegin(); refusal != refusals.cend(); ++refusal)
            if (refusal.value() > totals.commonFailureRows) {
                totals.commonFailure = refusal.key();
                totals.commonFailureRows = refusal.value();
            }
        ShowInfo(SendReportText(totals));
    };
    try {
        std::unique_ptr<TSendProgress> progress;
        // Only the batch count is filled now; the sent count is filled on each update, e.g. five
        // rows give "共[5]批，已经发送[0]批" first.
        const QString pattern = QStringLiteral("共[%1]批，已经发送[%2]批").arg(count);
        // A progress window appears only for two or more rows and only when a factory is set.
        if (count >= 2 && factory) {
            progress = factory();
            if (progress) {
                progress->start(count);
                progress->Process(0, pattern.arg(0));
            }
        }
        TCallWatch watch;
        watch.waiting = [&](int waitedMs) {
            if (progress)
                progress->Process(rows.position(),
                                  pattern.arg(rows.position()) +
                                      QStringLiteral("，正在等待服务器应答(已等%1秒)").arg(waitedMs / 1000));
        };
        while (!rows.eof()) {
            // Events are processed before each row so a stop or a cancel in the progress window is
            // seen before the next call.
            QCoreApplication::processEvents();
            if (TActiveSend::instance().stopRequested() || (progress && progress->cancelled())) {
                totals.cancelled = true;
                break;
            }
            const TRowResult result = send(rows, watch);
            ++totals.batches;
            totals.total += result.count;
            Counted(result, totals.success, totals.failure);
            if (result.outcome == TRowOutcome::Refused || result.outcome == TRowOutcome::RuleFailed)
                refusals[result.text] += result.count;
            if (progress && count > 1)
                progress->Process(rows.position() + 1, pattern.arg(rows.position() + 1));
            // The position moves past the row just tried before any break, so NumbersLeft does not
            // count it again.
            rows.next();
            // Unknown numbers stay in the total; numbers that never reached the server leave it
            // and join the not-sent count. Three rows of 10 numbers with the second unknown give
            // total 20, success 10, unknown 10 and, with the third row, not sent 10.
            if (result.outcome == TRowOutcome::NotReached || result.outcome == TRowOutcome::Unknown) {
                if (result.outcome == TRowOutcome::Unknown) {
                    totals.unknown += result.count;
                } else {
                    // Never reached the server: not sent, as the rows after it.
                    totals.total -= result.count;
                    totals.notSent += result.count;
                }
                // An operator's stop during the call is a stop, not a silent server.
                if (TActiveSend::instance().stopRequested()) {
                    totals.cancelled = true;
                } else {
                    totals.serverSilent = true;
                    totals.silentText = result.text;
                }
                break;
            }
        }
        // Adds the rows after a stop or break; a loop that ran to the end adds 0.
        totals.notSent += NumbersLeft(rows);
    } catch (...) {
        // The operator still sees the totals so far before the error goes on.
        report();
        throw;
    }
    report();
    return totals;
}

} // namespace

bool SendSmsRow(TSendRows& rows, int& success, int& failure) {
    // Without a watch the call can neither be given up after a stop nor show its wait.
    return Counted(SendSms(rows, {}), success, failure);
}

bool SendMmsRow(TSendRows& rows, int& success, int& failure) {
    return Counted(SendMms(rows, {}), success, failure);
}

TSendProgressFactory& SendProgressFactory() {
    // Empty until set, in which case SendBatches runs without a progress window.
    static TSendProgressFactory factory;
    return factory;
}

TSendTotals SendSmsBatches(TSendRows& rows, const TSendProgressFactory& progress) {
    return SendBatches(rows, progress, &SendSms);
}

TSendTotals SendMmsBatches(TSendRows& rows, const TSendProgressFactory& progress) {
    return SendBatches(rows, progress, &SendMms);
}

// E.g. total 20, success 10, failure 0, unknown 10 and not sent 10 begin
// "发送20条记录,成功10,失败0,结果未知10,未发送10". A silent server is reported in place of a stop, and the hint
// lines follow only for counts above zero.
QString SendReportText(const TSendTotals& totals) {
    QString text = QStringLiteral("发送%1条记录,成功%2,失败%3")
                       .arg(totals.total)
                       .arg(totals.success)
                       .arg(totals.failure);
    if (totals.unknown > 0)
        text += QStringLiteral(",结果未知%1").arg(totals.unknown);
    if (totals.notSent > 0)
        text += QStringLiteral(",未发送%1").arg(totals.notSent);
    if (totals.serverSilent)
        text += QStringLiteral("\r\n服务器无响应:") + totals.silentText;
    else if (totals.cancelled)
        text += QStringLiteral("\r\n已停止发送");
    if (totals.notSent > 0)
        text += QStringLiteral("\r\n没有发送的批次仍在原来的文件夹(草稿或失败)中,可以稍后重发");
    if (totals.unknown > 0)
        text += QStringLiteral("\r\n结果未知的批次在草稿中,下次登录或重发前会先与服务器的发送日志核对");
    if (totals.commonFailureRows > 0)
        text += QStringLiteral("\r\n主要失败原因:%1(%2个号码)")
                    .arg(totals.commonFailure)
                    .arg(totals.commonFailureRows);
    return text;
}
