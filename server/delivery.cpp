#include "server/delivery.h"

#include "server/accounts.h"
#include "server/procedures.h"

#include "common/text.h"

#include <QRegularExpression>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>

namespace {
QStringList Numbers(const QString& text) {
    static const QRegularExpression separators(QStringLiteral("[,;，\\s]+"));
    return text.split(separators, Qt::SkipEmptyParts);
}

struct TBatch {
    qint64 id;
    QString corp;
    QString phones;
    QString text;
    qint64 length;
    QString createdate;
    QVariant delay;
    QString extCode;
    int feeEach;
    qint64 sentCount;
};

// A pass works in slices of about this many rows, each in a transaction of
// its own under the store's lock, so a call waits for one slice at most.
constexpr int kSliceRows = 1000;
constexpr int kSliceBatches = 64;

std::vector<TBatch> DueBatches(TSqliteDb& db, bool mms, const QString& cutoff, const QString& now) {
    TSqlQuery query(
        db,
        mms ? QStringLiteral("SELECT ID,CorpID,Phones,sTitle,iLen,createdate,DelayDate,ExtCode,1,SentCount "
                             "FROM PX_MMSTMP WHERE Flag=1 AND AFLAG<2 AND createdate<=?1 "
                             "AND (DelayDate IS NULL OR DelayDate<=?2) ORDER BY ID LIMIT ?3")
            : QStringLiteral(
                  "SELECT ID,CorpID,Phones,sContent,0,createdate,DelayDate,ExtCode,FeeEach,SentCount "
                  "FROM PX_SMSTMP WHERE Flag=1 AND AFLAG<2 AND createdate<=?1 "
                  "AND (DelayDate IS NULL OR DelayDate<=?2) ORDER BY ID LIMIT ?3"));
    query.bind(1, cutoff);
    query.bind(2, now);
    query.bind(3, kSliceBatches);
    std::vector<TBatch> batches;
    while (query.next())
        batches.push_back({query.intValue(0), query.textValue(1), query.textValue(2), query.textValue(3),
                           query.intValue(4), query.textValue(5), query.value(6), query.textValue(7),
                           static_cast<int>(query.intValue(8)), query.intValue(9)});
    return batches;
}

// Sends numbers until a slice's worth is done; a big batch goes out over
// several slices (SentCount keeps its place). *more when work is left.
int SendBatches(TSqliteDb& db, bool mms, const QString& cutoff, const QString& now, bool* more) {
    int sent = 0;
    const std::vector<TBatch> batches = DueBatches(db, mms, cutoff, now);
    *more = batches.size() == static_cast<size_t>(kSliceBatches);
    for (const TBatch& batch : batches) {
        if (sent >= kSliceRows) {
            *more = true;
            break;
        }
        const QStringList numbers = Numbers(batch.phones);
        const qsizetype from = std::min<qsizetype>(batch.sentCount, numbers.size());
        const qsizetype to = std::min<qsizetype>(numbers.size(), from + (kSliceRows - sent));
        auto feeOf = [&](const QString& number) -> qint64 {
            return !IsPhoneNumber(number)    ? 0
                   : mms                     ? 1
                   : number.startsWith(u'0') ? SmsFee(static_cast<int>(batch.text.size()), false, 0, 0)
                                             : batch.feeEach;
        };
        for (qsizetype index = from; index < to; ++index) {
            const QString& number = numbers.at(index);
            const bool ok = IsPhoneNumber(number);
            const qint64 fee = feeOf(number);
            const QVariantList values{batch.id,
                                      batch.corp,
                                      number,
                                      batch.text,
                                      ok ? 0 : 9,
                                      ok ? QStringLiteral("提交成功") : QStringLiteral("非法号码"),
                                      batch.createdate,
                                      now,
                                      batch.delay,
                                      ok ? 0 : 2,
                                      ok ? QString() : QStringLiteral("非法号码"),
                                      ok ? QVariant() : QVariant(now),
                                      fee,
                                      batch.extCode};
            if (mms) {
                QVariantList mmsValues = values;
                mmsValues.insert(4, batch.length);
                ExecSql(db,
                        QStringLiteral(
                            "INSERT INTO PX_SENDMMS(BatchID,CorpID,Phone,sTitle,iLen,Flag,Status,createdate,"
                            "sendDate,DelayDate,ReportFlag,Report,ReportDate,Fee,ExtCode) "
                            "VALUES(?1,?2,?3,?4,?5,?6,?7,?8,?9,?10,?11,?12,?13,?14,?15)"),
                        mmsValues);
            } else {
                ExecSql(
                    db,
                    QStringLiteral("INSERT INTO PX_SEND(BatchID,CorpID,Phone,sContent,Flag,Status,createdate,"
                                   "sendDate,DelayDate,ReportFlag,Report,ReportDate,Fee,ExtCode) "
                                   "VALUES(?1,?2,?3,?4,?5,?6,?7,?8,?9,?10,?11,?12,?13,?14)"),
                    values);
            }
            ++sent;
        }
        if (to < numbers.size()) {
            ExecSql(db,
                    mms ? QStringLiteral("UPDATE PX_MMSTMP SET SentCount=?2 WHERE ID=?1")
                        : QStringLiteral("UPDATE PX_SMSTMP SET SentCount=?2 WHERE ID=?1"),
                    {batch.id, to});
            *more = true;
            break;
        }
        qint64 billed = 0;
        int valid = 0;
        for (const QString& number : numbers) {
            billed += feeOf(number);
            valid += IsPhoneNumber(number) ? 1 : 0;
        }
        ExecSql(db,
                mms ? QStringLiteral("DELETE FROM PX_MMSTMP WHERE ID=?1")
                    : QStringLiteral("DELETE FROM PX_SMSTMP WHERE ID=?1"),
                {batch.id});
        const bool many = valid > 1;
        if (mms)
            AddDailySum(db, batch.corp, 0, 0, many ? 0 : billed, many ? billed : 0);
        else
            AddDailySum(db, batch.corp, many ? billed : 0, many ? 0 : billed, 0, 0);
    }
    return sent;
}

int Report(TSqliteDb& db, bool mms, const TServerConfig& config, const QString& cutoff, const QString& now,
           bool* more) {
    const QString table = mms ? QStringLiteral("PX_SENDMMS") : QStringLiteral("PX_SEND");
    TSqlQuery query(
        db, QStringLiteral("SELECT ID,CorpID,Fee FROM %1 WHERE ReportFlag=0 AND Flag=0 AND sendDate<=?1 "
                           "ORDER BY ID LIMIT ?2")
                .arg(table));
    query.bind(1, cutoff);
    query.bind(2, kSliceRows);
    struct TRow {
        qint64 id;
        QString corp;
        qint64 fee;
    };
    std::vector<TRow> rows;
    while (query.next())
        rows.push_back({query.intValue(0), query.textValue(1), query.intValue(2)});
    *more = rows.size() == static_cast<size_t>(kSliceRows);
    QHash<QString, qint64> refunds;
    for (const TRow& row : rows) {
        const bool failed = DeliveryFails(row.id, config.failureShare);
        ExecSql(
            db,
            QStringLiteral("UPDATE %1 SET ReportFlag=?2, Report=?3, ReportDate=?4 WHERE ID=?1").arg(table),
            {row.id, failed ? 2 : 1, failed ? QStringLiteral("UNDELIV") : QStringLiteral("DELIVRD"), now});
        if (failed && row.fee > 0)
            refunds[row.corp] += row.fee;
    }
    for (auto it = refunds.cbegin(); it != refunds.cend(); ++it) {
        ExecSql(db,
                mms ? QStringLiteral("UPDATE Account SET MmsBalance=MmsBalance+?2 WHERE CorpID=?1")
                    : QStringLiteral("UPDATE Account SET Balance=Balance+?2 WHERE CorpID=?1"),
                {it.key(), it.value()});
        AddBookEntry(db, it.key(), mms ? BookMmsRefund : BookSmsRefund, mms ? 0 : it.value(),
                     mms ? it.value() : 0, QStringLiteral("发送失败退回"));
        AddDailySum(db, it.key(), 0, 0, 0, 0);
    }
    return static_cast<int>(rows.size());
}

// Today's rows are "当前"; earlier days move to "日志", and those older than
// thirty days to "日志2".
int Archive(TSqliteDb& db, const QDateTime& now, bool* more) {
    const QString today = DbDateTime(now.date().startOfDay());
    const QString month = DbDateTime(now.date().addDays(-30).startOfDay());
    int moved = 0;
    *more = false;
    for (const char* table : {"PX_SEND", "PX_SENDMMS"}) {
        const int toLog = ExecSql(db,
                                  QStringLiteral("UPDATE %1 SET LogNo=1 WHERE ID IN (SELECT ID FROM %1 WHERE "
                                                 "LogNo=0 AND createdate<?1 LIMIT ?2)")
                                      .arg(QLatin1String(table)),
                                  {today, kSliceRows});
        const int toLog2 =
            ExecSql(db,
                    QStringLiteral("UPDATE %1 SET LogNo=2 WHERE ID IN (SELECT ID FROM %1 WHERE "
                                   "LogNo<2 AND createdate<?1 LIMIT ?2)")
                        .arg(QLatin1String(table)),
                    {month, kSliceRows});
        *more = *more || toLog == kSliceRows || toLog2 == kSliceRows;
        moved += toLog + toLog2;
    }
    return moved;
}

// Runs one slice of work in a transaction under the store's lock; true
// while there is more. Between slices the lock is free for the calls that
// wait for it.
template <typename Work> bool Slice(TServerStore& store, Work work) {
    bool more = false;
    {
        const TLockedDb db = store.Lock();
        TTransaction transaction(*db);
        more = work(*db);
        transaction.commit();
    }
    if (more)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    return more;
}
} // namespace

bool DeliveryFails(qint64 rowId, double failureShare) {
    if (failureShare <= 0)
        return false;
    if (failureShare >= 1)
        return true;
    const quint64 spread = (static_cast<quint64>(rowId) * 2654435761ULL) % 1000ULL;
    return static_cast<double>(spread) < failureShare * 1000.0;
}

TDeliveryCounts RunDeliveryStep(TServerStore& store, const TServerConfig& config, const QDateTime& now) {
    const QString nowText = DbDateTime(now);
    const QString sendCutoff = DbDateTime(now.addSecs(-config.sendDelaySeconds));
    const QString reportCutoff = DbDateTime(now.addSecs(-config.reportDelaySeconds));
    TDeliveryCounts counts;
    for (const bool mms : {false, true}) {
        while (Slice(store, [&](TSqliteDb& db) {
            bool more = false;
            counts.sent += SendBatches(db, mms, sendCutoff, nowText, &more);
            return more;
        })) {
        }
    }
    for (const bool mms : {false, true}) {
        while (Slice(store, [&](TSqliteDb& db) {
            bool more = false;
            counts.reported += Report(db, mms, config, reportCutoff, nowText, &more);
            return more;
        })) {
        }
    }
    while (Slice(store, [&](TSqliteDb& db) {
        bool more = false;
        counts.archived += Archive(db, now, &more);
        return more;
    })) {
    }
    return counts;
}

void ReviewBatch(TSqliteDb& db, qint64 batchId, bool mms, bool approve) {
    TTransaction transaction(db);
    const QString table = mms ? QStringLiteral("PX_MMSTMP") : QStringLiteral("PX_SMSTMP");
    TSqlQuery query(db, QStringLiteral("SELECT CorpID,Phones,%1 FROM %2 WHERE ID=?1 AND Flag=4")
                            .arg(mms ? QStringLiteral("1") : QStringLiteral("length(sContent)"), table));
    query.bind(1, batchId);
    if (!query.next())
        throw TServerError(QStringLiteral("no batch %1 waits for review").arg(batchId));
    const QString corp = query.textValue(0);
    if (approve) {
        // Counted from now, so it goes out after the usual delay.
        ExecSql(db, QStringLiteral("UPDATE %1 SET Flag=1, createdate=?2 WHERE ID=?1").arg(table),
                {batchId, DbNow()});
    } else {
        qint64 fee = 0;
        if (mms) {
            for (const QString& number : Numbers(query.textValue(1)))
                fee += IsPhoneNumber(number) ? 1 : 0;
        } else {
            const qint64 each =
                QueryValue(db, QStringLiteral("SELECT FeeEach FROM PX_SMSTMP WHERE ID=?1"), {batchId})
                    .toLongLong();
            for (const QString& number : Numbers(query.textValue(1)))
                if (IsPhoneNumber(number))
                    fee += number.startsWith(u'0') ? SmsFee(static_cast<int>(query.intValue(2)), false, 0, 0)
                                                   : each;
        }
        ExecSql(db, QStringLiteral("DELETE FROM %1 WHERE ID=?1").arg(table), {batchId});
        ExecSql(db,
                mms ? QStringLiteral(
                          "UPDATE Account SET MmsBalance=MmsBalance+?2, Mmscount=Mmscount-?2 WHERE CorpID=?1")
                    : QStringLiteral(
                          "UPDATE Account SET Balance=Balance+?2, SMSCount=SMSCount-?2 WHERE CorpID=?1"),
                {corp, fee});
        AddBookEntry(db, corp, mms ? BookMmsRefund : BookSmsRefund, mms ? 0 : fee, mms ? fee : 0,
                     QStringLiteral("审核未通过退回"));
    }
    transaction.commit();
}

TDeliveryLoop::TDeliveryLoop(TServerStore& store, const TServerConfig& config)
    : store_(store), config_(config), thread_([this] { run(); }) {}

TDeliveryLoop::~TDeliveryLoop() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    thread_.join();
}

void TDeliveryLoop::run() {
    std::unique_lock<std::mutex> lock(mutex_);
    while (!stopping_) {
        lock.unlock();
        try {
            RunDeliveryStep(store_, config_, QDateTime::currentDateTime());
        } catch (const TServerError& error) {
            std::fprintf(stderr, "wnserver: delivery pass failed: %s\n", error.what());
        }
        lock.lock();
        wake_.wait_for(lock, std::chrono::seconds(1), [this] { return stopping_; });
    }
}
