/*
 * Builds the query text of the report lists and account books, turns stored codes into display
 * words, and reads the daily statistics into chart points. kSources gives the table or view for
 * each list kind and source, ServerLogStatement picks the columns for the kind, and Filters
 * appends the operator's conditions. Every date condition passes through StatementDate first, so a
 * date box that holds no date adds no condition at all. DailyStats depends on neither and reads an
 * opened data set by column name.
 */
#include "sms/serverlogs.h"

#include "common/text.h"

#include <algorithm>

namespace {
// Rows follow the order of TServerLogKind (SmsLog, MmsLog, SmsReport, MmsReport) and columns
// follow TServerLogSource (Current, Log, Log2, Queue), because ServerLogSourceName indexes by the
// cast enum values; reordering either enum breaks the lookup. The null entries are the reports'
// missing queue.
const char* const kSources[4][4] = {
    {"vPX_SENDA", "vPX_SENDA_LOG", "vPX_SENDA_LOG2", "PX_SMSTMP"},
    {"vPX_SENDMMSA", "vPX_SENDMMSA_LOG", "vPX_SENDMMSA_LOG2", "PX_MMSTMP"},
    {"vPX_SENDB", "vPX_SENDB_LOG", "vPX_SENDB_LOG2", nullptr},
    {"vPX_SENDMMSB", "vPX_SENDMMSB_LOG", "vPX_SENDMMSB_LOG2", nullptr},
};

// Each clause starts with " AND", so the statement it is appended to must already end in a WHERE.
// Phone and text match anywhere in the value (Like with % on both sides); text is searched in
// sTitle for MMS kinds and in sContent for SMS kinds. With datediff(day, date, field) the from
// date keeps rows on or after that day and the to date keeps rows on or before it, both days
// included.
QString Filters(TServerLogKind kind, const TServerLogFilter& filter, const QString& dateField) {
    QString sql;
    if (!filter.phone.isEmpty())
        sql += QStringLiteral(" AND Phone Like ") + QuotedStr(u'%' + filter.phone + u'%');
    if (!filter.text.isEmpty())
        sql +=
            (IsMmsLog(kind) ? QStringLiteral(" AND sTitle Like ") : QStringLiteral(" AND sContent Like ")) +
            QuotedStr(u'%' + filter.text + u'%');
    const QString from = StatementDate(filter.fromDate);
    if (!from.isEmpty())
        sql += QStringLiteral(" AND datediff(day,") + QuotedStr(from) + u',' + dateField +
               QStringLiteral(")>=0");
    const QString to = StatementDate(filter.toDate);
    if (!to.isEmpty())
        sql +=
            QStringLiteral(" AND datediff(day,") + QuotedStr(to) + u',' + dateField + QStringLiteral(")<=0");
    return sql;
}
} // namespace

bool IsSendLog(TServerLogKind kind) {
    return kind == TServerLogKind::SmsLog || kind == TServerLogKind::MmsLog;
}

bool IsMmsLog(TServerLogKind kind) {
    return kind == TServerLogKind::MmsLog || kind == TServerLogKind::MmsReport;
}

QString ServerLogSourceName(TServerLogKind kind, TServerLogSource source) {
    const char* name = kSources[static_cast<int>(kind)][static_cast<int>(source)];
    return name ? QString::fromLatin1(name) : QString();
}

QString StatementDate(const QString& text) {
    // Sent as the date box shows it.
    const QString trimmed = text.trimmed();
    // Text that is blank or not a date gives an empty string, which callers read as "no condition"
    // instead of sending a malformed date.
    return !trimmed.isEmpty() && IsValueOfKind(trimmed, TValueKind::Date) ? trimmed : QString();
}

QString ServerLogStatement(TServerLogKind kind, TServerLogSource source, const QString& uid, bool hidePhone,
                           const TServerLogFilter& filter) {
    // Reports have no queue (their kSources entry is null), so a queue request for a report reads
    // the current table; otherwise the name would be empty and the statement would read "FROM
    // WHERE".
    if (source == TServerLogSource::Queue && !IsSendLog(kind))
        source = TServerLogSource::Current;
    const QString from = ServerLogSourceName(kind, source);
    const QString account = SqlStr(uid);
    const bool mms = IsMmsLog(kind);
    QString sql;
    // The queue columns are aliased to the send-log names (Phones as Phone, an empty Status, a
    // null sendDate), so the list shows the same columns for every source; hidePhone is not
    // applied on this branch.
    if (source == TServerLogSource::Queue) {
        // Queued batches have no state and no send time yet; their numbers are never hidden.
        sql = (mms ? QStringLiteral("SELECT TOP 1000  Phones as Phone,sTitle,iLen,Flag,")
                   : QStringLiteral("SELECT TOP 1000  Phones as Phone,sContent,Flag,")) +
              QStringLiteral("''") +
              QStringLiteral(" AS Status,createdate,null as sendDate,DelayDate FROM ") + from +
              (mms ? QStringLiteral(" WHERE  AFLAG<2 AND  CorpId = ")
                   : QStringLiteral(" WHERE AFLAG<2 AND  CorpId = ")) +
              account;
    } else {
        QString columns;
        switch (kind) {
        case TServerLogKind::SmsLog:
            columns = QStringLiteral("sContent,Flag,Status,createdate,sendDate,DelayDate");
            break;
        case TServerLogKind::MmsLog:
            columns = QStringLiteral("sTitle,iLen,Flag,Status,createdate,sendDate,DelayDate");
            break;
        case TServerLogKind::SmsReport:
            columns = QStringLiteral("sContent,createdate,ReportDate,DelayDate,Report,ReportFlag");
            break;
        case TServerLogKind::MmsReport:
            columns = QStringLiteral("sTitle,iLen,createdate,ReportDate,DelayDate,Report,ReportFlag");
            break;
        }
        // The last four characters of the number are replaced, so "12345678" reads "1234****"; the
        // filters still test the stored Phone column.
        if (hidePhone)
            sql = QStringLiteral("SELECT TOP 1000  left(phone,len(phone)-4)+") +
                  QuotedStr(QStringLiteral("****")) + QStringLiteral(" as phone,") + columns +
                  QStringLiteral(" FROM ");
        else
            sql = QStringLiteral("SELECT TOP 1000  Phone,") + columns + QStringLiteral(" FROM ");
        sql += from + QStringLiteral(" WHERE   AFLAG<2 AND CorpId = ") + account;
    }
    // All four kinds filter on createdate, reports included.
    return sql + Filters(kind, filter, QStringLiteral("createdate"));
}

QString ServerLogListName(TServerLogKind kind) {
    switch (kind) {
    case TServerLogKind::SmsLog:
        return QStringLiteral("短信记录");
    case TServerLogKind::MmsLog:
        return QStringLiteral("彩信记录");
    case TServerLogKind::SmsReport:
        return QStringLiteral("短信报告");
    case TServerLogKind::MmsReport:
        return QStringLiteral("彩信报告");
    }
    return {};
}

// Money reads whole rows of the recharge book; DailySums adds the batch and single counts of each
// day into Sms and Mms. Both filter on iDate, with the same inclusive bounds as the report lists.
QString BookStatement(TBookKind kind, const QString& uid, const QString& fromDate, const QString& toDate) {
    QString sql =
        kind == TBookKind::Money
            ? QStringLiteral("SELECT  * FROM PX_BOOKS WHERE  CorpID = ") + SqlStr(uid)
            : QStringLiteral("SELECT SmsBatch+SmsOne as Sms,MmsOne+MmsBatch as Mms,iDate,NowSms,NowMms "
                             "FROM PX_SUM WHERE  CorpId = ") +
                  SqlStr(uid);
    const QString from = StatementDate(fromDate);
    if (!from.isEmpty())
        sql += QStringLiteral(" AND datediff(day,") + QuotedStr(from) + QStringLiteral(",iDate)>=0");
    const QString to = StatementDate(toDate);
    if (!to.isEmpty())
        sql += QStringLiteral(" AND datediff(day,") + QuotedStr(to) + QStringLiteral(",iDate)<=0");
    return sql;
}

QString BookListName(TBookKind kind) {
    return kind == TBookKind::Money ? QStringLiteral("充值对账列表") : QStringLiteral("发送统计列表");
}

QString OperationTypeText(const QString& flag) {
    static const char* const texts[] = {"短信建立帐户", "短信充值续费", "短信用充值卡", "短信建充值卡",
                                        "彩信建立帐户", "彩信充值续费", "彩信用充值卡", "彩信建充值卡",
                                        "短信注销回收", "彩信注销回收"};
    const QString code = flag.trimmed();
    // The code is compared as text, so "3" and " 3 " match the fourth entry, while "03" matches
    // nothing and falls through to "其他".
    for (int i = 0; i < 10; ++i)
        if (code == QString::number(i))
            return QString::fromUtf8(texts[i]);
    if (code == QLatin1String("52"))
        return QStringLiteral("补回短信余额");
    if (code == QLatin1String("53"))
        return QStringLiteral("补回彩信余额");
    return QStringLiteral("其他");
}

// A function-local static, built on the first call and shared afterwards; the order is the order
// the detail window lists.
const QVector<QPair<QString, QString>>& SendFlagChoices() {
    static const QVector<QPair<QString, QString>> choices{
        {QStringLiteral("0"), QStringLiteral("成功")},
        {QStringLiteral("1"), QStringLiteral("待发")},
        {QStringLiteral("2"), QStringLiteral("失败")},
        {QStringLiteral("4"), QStringLiteral("待审")},
        {QStringLiteral("9"), QStringLiteral("非法号码")},
        {QStringLiteral("10"), QStringLiteral("晚上禁发")},
        {QStringLiteral("11"), QStringLiteral("重复发送")},
    };
    return choices;
}

std::vector<TDailyStat> DailyStats(const TClientDataSet& dataSet) {
    std::vector<TDailyStat> days;
    // A closed data set gives no days.
    if (!dataSet.Active())
        return days;
    const TDataPacket packet = dataSet.Packet();
    // Columns are found by name regardless of case; a missing column gives -1.
    auto column = [&](const char* name) {
        for (int i = 0; i < packet.columns.size(); ++i)
            if (packet.columns.at(i).name.compare(QLatin1String(name), Qt::CaseInsensitive) == 0)
                return i;
        return -1;
    };
    const int date = column("iDate"), sms = column("Sms"), mms = column("Mms"), nowSms = column("NowSms"),
              nowMms = column("NowMms");
    // Without an iDate column no day can be placed, so the result is empty; any other missing
    // column only yields zeros through number.
    if (date < 0)
        return days;
    auto number = [](const QVariantList& row, int at) {
        return at >= 0 && at < row.size() ? row.at(at).toLongLong() : 0;
    };
    for (const QVariantList& row : packet.rows) {
        const QVariant when = date < row.size() ? row.at(date) : QVariant();
        // A date-time value keeps its date part; any other value is tried as a date, then as text
        // whose first ten characters are read as an ISO date, and a row whose date still does not
        // parse is skipped.
        QDate day = when.typeId() == QMetaType::QDateTime ? when.toDateTime().date() : when.toDate();
        if (!day.isValid())
            day = QDate::fromString(when.toString().left(10), Qt::ISODate);
        if (!day.isValid())
            continue;
        days.push_back({day, number(row, sms), number(row, mms), number(row, nowSms), number(row, nowMms)});
    }
    // The sort is stable, so rows sharing a day keep their order from the data set.
    std::stable_sort(days.begin(), days.end(),
                     [](const TDailyStat& a, const TDailyStat& b) { return a.day < b.day; });
    return days;
}
