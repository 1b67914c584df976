#pragma once
// What the server recorded about the account, as the report lists read it:
// the statements of the send logs, queues, delivery reports, account book
// and daily statistics, and the words their codes are shown as. No widgets.
#include "remote/clientdataset.h"

#include <QDate>
#include <QPair>
#include <QString>
#include <QVector>

#include <vector>

// The four report lists: send logs and delivery reports, SMS and MMS.
enum class TServerLogKind { SmsLog, MmsLog, SmsReport, MmsReport };
// Which of the server's tables a list reads: today's rows ("当前"), the
// archive ("日志"), the old archive ("日志2") or the batches still queued
// ("队列", send logs only).
enum class TServerLogSource { Current, Log, Log2, Queue };

// What the operator filters by; a date is a date box's text, empty (or not
// a date) for none.
struct TServerLogFilter {
    QString phone;
    QString text;
    QString fromDate;
    QString toDate;
};

// The table or view a list reads from a source; empty when the list has no
// such source (reports have no queue).
QString ServerLogSourceName(TServerLogKind kind, TServerLogSource source);
// The query of a report list for the account, at most 1000 rows. With
// hidePhone the last four digits of every number read "****" (never in the
// queue), while the number filter still matches the full number.
QString ServerLogStatement(TServerLogKind kind, TServerLogSource source, const QString& uid, bool hidePhone,
                           const TServerLogFilter& filter);
// "短信记录", "彩信记录", "短信报告", "彩信报告": the name of an exported list.
QString ServerLogListName(TServerLogKind kind);
bool IsSendLog(TServerLogKind kind);
bool IsMmsLog(TServerLogKind kind);

// The account's books: the recharge and balance book and the daily statistics.
enum class TBookKind { Money, DailySums };
QString BookStatement(TBookKind kind, const QString& uid, const QString& fromDate, const QString& toDate);
QString BookListName(TBookKind kind);

// The account book's operation type ("52" → "补回短信余额"; unknown → "其他").
QString OperationTypeText(const QString& flag);
// The states a send-log row's Flag may hold, as the detail window lists them.
const QVector<QPair<QString, QString>>& SendFlagChoices();

// A date box's text as the statements send it (as the box shows it), empty
// when it holds no date.
QString StatementDate(const QString& text);

// One day of the statistics as the chart draws it.
struct TDailyStat {
    QDate day;
    qint64 sms = 0;
    qint64 mms = 0;
    qint64 nowSms = 0;
    qint64 nowMms = 0;
};
// The days of a daily-statistics row set, in date order; rows without a
// date are left out.
std::vector<TDailyStat> DailyStats(const TClientDataSet& dataSet);
