/*
 * Simulates a gateway over the queued SMS and MMS batches in three stages that RunDeliveryStep
 * runs in order. First, batches whose delay has passed are expanded into one send-log row per
 * number and then removed from the queue. Next, unreported send-log rows get a delivered or failed
 * report, and failed fees are paid back. Last, old send-log rows are moved on by LogNo. Each stage
 * runs through Slice, one transaction per slice, repeating while its work reports more, so the
 * store lock is free between slices. TDeliveryLoop repeats the pass on its own thread, and
 * ReviewBatch releases or rejects held batches outside it.
 */
#include "server/delivery.h"

#include "server/accounts.h"
#include "server/procedures.h"

#include "common/text.h"

#include <QRegularExpression>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <thread>

namespace {
// Splits a phone list on runs of commas, semicolons, full-width commas and whitespace, dropping
// empty pieces: "a, b;;c " gives three numbers, and an empty text gives none. Sending, billing and
// review all split with this one function, so a position stored in SentCount points into the same
// list each time.
QStringList Numbers(const QString& text) {
    // Compiled once and shared by every call.
    static const QRegularExpression separators(QStringLiteral("[,;，\\s]+"));
    return text.split(separators, Qt::SkipEmptyParts);
}

// One queued batch as DueBatches reads it, with fields in the order of its SELECT columns. For
// MMS, length comes from iLen and feeEach is the constant 1. For SMS, length is the constant 0 and
// feeEach comes from the FeeEach column.
struct TBatch {
    qint64 id;
    QString corp;
    QString phones;
    QString text;
    qint64 length;
    QString createdate;
    // Kept as read rather than converted to text, so it goes into the send-log rows as it stands.
    QVariant delay;
    QString extCode;
    int feeEach;
    // How many numbers of this batch earlier slices already wrote to the send log; sending resumes
    // at this position.
    qint64 sentCount;
};

// A pass works in slices of about this many rows, each in a transaction of
// its own, so a call waits for one slice at most. The rows a slice takes
// stay locked to it; another instance on the same PostgreSQL database
// passes over them (SKIP LOCKED) and takes the next ones, so several
// instances share the work and each row is sent and reported once.
constexpr int kSliceRows = 1000;
// At most this many batches are read per slice. Reading exactly this many sets *more, since
// further batches may be due.
constexpr int kSliceBatches = 64;
// Rows written by one statement.
constexpr int kRowsPerStatement = 100;

// Reads due batches in ID order: approved (Flag=1, AFLAG<2), created at or before the send cutoff,
// and either undelayed or with a delay date already reached. The RowLock clause is appended so the
// rows read stay with this slice's transaction.
std::vector<TBatch> DueBatches(TServerDb& db, bool mms, const QString& cutoff, const QString& now) {
    TSqlQuery query(
        db,
        (mms ? QStringLiteral("SELECT ID,CorpID,Phones,sTitle,iLen,createdate,DelayDate,ExtCode,1,SentCount "
                              "FROM PX_MMSTMP WHERE Flag=1 AND AFLAG<2 AND createdate<=?1 "
                              "AND (DelayDate IS NULL OR DelayDate<=?2) ORDER BY ID LIMIT ?3")
             : QStringLiteral(
                   "SELECT ID,CorpID,Phones,sContent,0,createdate,DelayDate,ExtCode,FeeEach,SentCount "
                   "FROM PX_SMSTMP WHERE Flag=1 AND AFLAG<2 AND createdate<=?1 "
                   "AND (DelayDate IS NULL OR DelayDate<=?2) ORDER BY ID LIMIT ?3")) +
            RowLock(db, true));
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

// Writes rows into a table, many to a statement; flush() writes the rest.
class TRowWriter {
public:
    // head is the INSERT up to VALUES, and columns is the number of values per row. Every row
    // given to add must have exactly that many values, since flush counts rows as values_.size() /
    // columns.
    TRowWriter(TServerDb& db, const QString& head, int columns) : db_(db), head_(head), columns_(columns) {}
    void add(const QVariantList& row) {
        values_ += row;
        // Example: with 14 columns, a statement goes out once 1400 values, that is 100 rows, have
        // gathered.
        if (values_.size() >= kRowsPerStatement * columns_)
            flush();
    }
    // With nothing buffered, no statement is written. The class has no destructor that flushes, so
    // the caller must call flush before its transaction commits.
    void flush() {
        if (values_.isEmpty())
            return;
        // One placeholder group such as (?,?,?) is repeated once per buffered row, so the values
        // bind in the order they were added.
        const QString one = u'(' + QStringList(columns_, QStringLiteral("?")).join(u',') + u')';
        const auto rows = values_.size() / columns_;
        ExecSql(db_, head_ + QStringList(rows, one).join(u','), values_);
        values_.clear();
    }

private:
    TServerDb& db_;
    QString head_;
    int columns_;
    QVariantList values_;
};

// What a slice adds to each account's statistics of the day.
struct TDailyCounts {
    // Sums of billed fees, split by channel and by whether the batch had more than one valid
    // number.
    qint64 smsBatch = 0;
    qint64 smsOne = 0;
    qint64 mmsOne = 0;
    qint64 mmsBatch = 0;
};

// Accounts in the order of their ids, so two slices that change the same
// accounts' rows lock them in the same order and never wait for each other.
void AddDailySums(TServerDb& db, const std::map<QString, TDailyCounts>& sums) {
    // std::map iterates in ascending key order, which gives the lock order the comment above
    // relies on.
    for (const auto& [corp, counts] : sums)
        AddDailySum(db, corp, counts.smsBatch, counts.smsOne, counts.mmsOne, counts.mmsBatch);
}

// Sends numbers until a slice's worth is done; a big batch goes out over
// several slices (SentCount keeps its place). *more when work is left.
int SendBatches(TServerDb& db, bool mms, const QString& cutoff, const QString& now, bool* more) {
    // Rows written in this slice across all its batches; this count is held against kSliceRows.
    int sent = 0;
    const std::vector<TBatch> batches = DueBatches(db, mms, cutoff, now);
    *more = batches.size() == static_cast<size_t>(kSliceBatches);
    std::map<QString, TDailyCounts> sums;
    // MMS rows carry iLen as one more column than SMS rows, hence 15 against 14.
    TRowWriter writer(
        db,
        mms ? QStringLiteral("INSERT INTO PX_SENDMMS(BatchID,CorpID,Phone,sTitle,iLen,Flag,Status,createdate,"
                             "sendDate,DelayDate,ReportFlag,Report,ReportDate,Fee,ExtCode) VALUES")
            : QStringLiteral("INSERT INTO PX_SEND(BatchID,CorpID,Phone,sContent,Flag,Status,createdate,"
                             "sendDate,DelayDate,ReportFlag,Report,ReportDate,Fee,ExtCode) VALUES"),
        mms ? 15 : 14);
    for (const TBatch& batch : batches) {
        // The budget ran out before this batch began, so the batch waits for the next slice.
        if (sent >= kSliceRows) {
            *more = true;
            break;
        }
        const QStringList numbers = Numbers(batch.phones);
        // Clamped so that a stored SentCount beyond the list gives an empty range instead of an
        // out-of-range index.
        const qsizetype from = std::min<qsizetype>(batch.sentCount, numbers.size());
        // Example: with sent at 900 and a 500-number batch at SentCount 0, from is 0 and to is
        // 100. Rows 0 to 99 are written, sent reaches 1000, and SentCount becomes 100 below.
        const qsizetype to = std::min<qsizetype>(numbers.size(), from + (kSliceRows - sent));
        // Gives 0 for an invalid number and 1 for any valid MMS number. For SMS it gives the
        // SmsFee value for the text length when the number starts with 0, and the batch's FeeEach
        // otherwise.
        auto feeOf = [&](const QString& number) -> qint64 {
            return !IsPhoneNumber(number)    ? 0
                   : mms                     ? 1
                   : number.startsWith(u'0') ? SmsFee(static_cast<int>(batch.text.size()), false, 0, 0)
                                             : batch.feeEach;
        };
        for (qsizetype index = from; index < to; ++index) {
            const QString& number = numbers.at(index);
            const bool ok = IsPhoneNumber(number);
            // Values follow the column order of the INSERT head. An invalid number is written
            // already failed, with Flag 9, ReportFlag 2, a report text and a report date. Report
            // takes only Flag=0 and ReportFlag=0 rows, so it never sees these.
            QVariantList values{batch.id,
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
                                feeOf(number),
                                batch.extCode};
            // For MMS, the length goes right after sTitle, matching the iLen column of that head.
            if (mms)
                values.insert(4, batch.length);
            writer.add(values);
            ++sent;
        }
        // The batch is only partly sent. Its position is saved, it stays queued for DueBatches,
        // and the loop ends because the slice budget is spent.
        if (to < numbers.size()) {
            ExecSql(db,
                    mms ? QStringLiteral("UPDATE PX_MMSTMP SET SentCount=?2 WHERE ID=?1")
                        : QStringLiteral("UPDATE PX_SMSTMP SET SentCount=?2 WHERE ID=?1"),
                    {batch.id, to});
            *more = true;
            break;
        }
        // Billing runs once, after the last number is written, and covers the whole list,
        // including numbers written by earlier slices.
        qint64 billed = 0;
        int valid = 0;
        for (const QString& number : numbers) {
            billed += feeOf(number);
            valid += IsPhoneNumber(number) ? 1 : 0;
        }
        // A batch leaves the queue only once fully sent, which is what keeps a partly sent one
        // coming back.
        ExecSql(db,
                mms ? QStringLiteral("DELETE FROM PX_MMSTMP WHERE ID=?1")
                    : QStringLiteral("DELETE FROM PX_SMSTMP WHERE ID=?1"),
                {batch.id});
        // A batch with more than one valid number counts as a batch send, otherwise as a single
        // send. Example: three numbers with two valid add the billed sum to smsBatch.
        const bool many = valid > 1;
        TDailyCounts& day = sums[batch.corp];
        (mms ? (many ? day.mmsBatch : day.mmsOne) : (many ? day.smsBatch : day.smsOne)) += billed;
    }
    // Buffered rows go out before the statistics change, all within the slice's transaction.
    writer.flush();
    AddDailySums(db, sums);
    return sent;
}

// Sets the report of rows, many to a statement.
void MarkReported(TServerDb& db, const QString& table, const std::vector<qint64>& ids, bool failed,
                  const QString& now) {
    // Works in chunks of 100 ids: 250 ids give statements of 100, 100 and 50, and no ids give no
    // statement.
    for (size_t at = 0; at < ids.size(); at += kRowsPerStatement) {
        const size_t count = std::min(ids.size() - at, static_cast<size_t>(kRowsPerStatement));
        // Each statement binds the three report values first and then its ids, matching the
        // placeholder order of the UPDATE. ReportFlag 1 marks delivered and 2 marks failed.
        QVariantList values{failed ? 2 : 1, failed ? QStringLiteral("UNDELIV") : QStringLiteral("DELIVRD"),
                            now};
        for (size_t i = at; i < at + count; ++i)
            values.append(ids[i]);
        ExecSql(db,
                QStringLiteral("UPDATE %1 SET ReportFlag=?, Report=?, ReportDate=? WHERE ID IN (%2)")
                    .arg(table, QStringList(static_cast<qsizetype>(count), QStringLiteral("?")).join(u',')),
                values);
    }
}

// Reports up to kSliceRows sent rows whose send date has reached the report cutoff. DeliveryFails
// picks each outcome from the row id, so a row gets the same outcome on every instance. Only
// Flag=0 rows qualify, which leaves out invalid numbers reported at send time.
int Report(TServerDb& db, bool mms, const TServerConfig& config, const QString& cutoff, const QString& now,
           bool* more) {
    const QString table = mms ? QStringLiteral("PX_SENDMMS") : QStringLiteral("PX_SEND");
    // The rows due are read in key order from the index of the unreported
    // rows (PX_SEND_Due). PostgreSQL would rather collect and sort every
    // row due when its statistics lag behind a fast-growing backlog; for
    // this transaction it is told not to.
    if (db.dialect() == TDbDialect::Postgres)
        db.exec(QStringLiteral("SET LOCAL enable_bitmapscan = off; SET LOCAL enable_sort = off"));
    // The RowLock clause keeps the rows read with this slice, as in DueBatches.
    TSqlQuery query(
        db, QStringLiteral("SELECT ID,CorpID,Fee FROM %1 WHERE ReportFlag=0 AND Flag=0 AND sendDate<=?1 "
                           "ORDER BY ID LIMIT ?2")
                    .arg(table) +
                RowLock(db, true));
    query.bind(1, cutoff);
    query.bind(2, kSliceRows);
    std::vector<qint64> delivered;
    std::vector<qint64> failed;
    // Refunds are summed per account, so each account gets one balance update and one book entry
    // per slice, in account order.
    std::map<QString, qint64> refunds;
    int rows = 0;
    while (query.next()) {
        const qint64 id = query.intValue(0);
        ++rows;
        if (!DeliveryFails(id, config.failureShare)) {
            delivered.push_back(id);
            continue;
        }
        failed.push_back(id);
        // Only a positive fee is paid back; a failed row billed at 0 adds nothing.
        if (query.intValue(2) > 0)
            refunds[query.textValue(1)] += query.intValue(2);
    }
    *more = rows == kSliceRows;
    // Delivered and failed rows are marked in separate statements because their report values
    // differ.
    MarkReported(db, table, delivered, false, now);
    MarkReported(db, table, failed, true, now);
    for (const auto& [corp, fee] : refunds) {
        ExecSql(db,
                mms ? QStringLiteral("UPDATE Account SET MmsBalance=MmsBalance+?2 WHERE CorpID=?1")
                    : QStringLiteral("UPDATE Account SET Balance=Balance+?2 WHERE CorpID=?1"),
                {corp, fee});
        // The amount goes into the SMS or the MMS argument of the book entry according to the
        // channel, with the other argument 0.
        AddBookEntry(db, corp, mms ? BookMmsRefund : BookSmsRefund, mms ? 0 : fee, mms ? fee : 0,
                     QStringLiteral("发送失败退回"));
        AddDailySum(db, corp, 0, 0, 0, 0);
    }
    return rows;
}

// Today's rows are "当前"; earlier days move to "日志", and those older than
// thirty days to "日志2".
int Archive(TServerDb& db, const QDateTime& now, bool* more) {
    // Both cutoffs are midnights, taken from the given time: the start of today and the start of
    // the day thirty days back.
    const QString today = DbDateTime(now.date().startOfDay());
    const QString month = DbDateTime(now.date().addDays(-30).startOfDay());
    int moved = 0;
    *more = false;
    // Each table gets both updates in the same slice.
    for (const char* table : {"PX_SEND", "PX_SENDMMS"}) {
        // Moves up to kSliceRows rows created before today from LogNo 0 to 1. The count ExecSql
        // returns decides whether more is left.
        const int toLog = ExecSql(db,
                                  QStringLiteral("UPDATE %1 SET LogNo=1 WHERE ID IN (SELECT ID FROM %1 WHERE "
                                                 "LogNo=0 AND createdate<?1 LIMIT ?2%2)")
                                      .arg(QLatin1String(table), RowLock(db, true)),
                                  {today, kSliceRows});
        // Moves up to kSliceRows rows older than the thirty-day cutoff to LogNo 2 from either 0 or
        // 1. A row that old still at 0 is caught by the update above and then by this one, in the
        // same slice.
        const int toLog2 =
            ExecSql(db,
                    QStringLiteral("UPDATE %1 SET LogNo=2 WHERE ID IN (SELECT ID FROM %1 WHERE "
                                   "LogNo<2 AND createdate<?1 LIMIT ?2%2)")
                        .arg(QLatin1String(table), RowLock(db, true)),
                    {month, kSliceRows});
        *more = *more || toLog == kSliceRows || toLog2 == kSliceRows;
        moved += toLog + toLog2;
    }
    return moved;
}

// Runs one slice of work in a transaction on a connection of its own; true
// while there is more. Between slices the connection is free for the calls
// that wait for it. A slice lost to another transaction runs again.
template <typename Work> bool Slice(TServerStore& store, Work work) {
    bool more = false;
    // Each attempt takes the store lock and opens a transaction inside the try, so a conflict
    // leaves both scopes before the next attempt. After the third conflict, the TDbConflict goes
    // to the caller.
    for (int attempt = 1;; ++attempt) {
        try {
            const TLockedDb db = store.Lock();
            TTransaction transaction(*db);
            // The result of work counts only once the commit succeeds.
            more = work(*db);
            transaction.commit();
            break;
        } catch (const TDbConflict&) {
            if (attempt == 3)
                throw;
        }
    }
    // The short pause lets calls waiting for the store lock take it before the next slice.
    if (more)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    return more;
}
} // namespace

// Maps a row id to a fixed bucket from 0 to 999 and fails the row when the bucket is below the
// share times 1000. Example: row 1 gives 2654435761 mod 1000 = 761, so it is delivered at share
// 0.5 and fails at share 0.8. A share at or below 0 never fails, and one at or above 1 always
// fails.
bool DeliveryFails(qint64 rowId, double failureShare) {
    if (failureShare <= 0)
        return false;
    if (failureShare >= 1)
        return true;
    // The product wraps in unsigned 64-bit arithmetic, which is defined, so large ids still land
    // in a bucket.
    const quint64 spread = (static_cast<quint64>(rowId) * 2654435761ULL) % 1000ULL;
    return static_cast<double>(spread) < failureShare * 1000.0;
}

// Both cutoffs and every written date come from the one now. Sending runs for SMS then MMS until
// no slice reports more, then reporting, then archiving. Rows sent in this pass have send date
// now, so they are reported in the same pass only when reportDelaySeconds is 0 or less.
TDeliveryCounts RunDeliveryStep(TServerStore& store, const TServerConfig& config, const QDateTime& now) {
    const QString nowText = DbDateTime(now);
    const QString sendCutoff = DbDateTime(now.addSecs(-config.sendDelaySeconds));
    const QString reportCutoff = DbDateTime(now.addSecs(-config.reportDelaySeconds));
    TDeliveryCounts counts;
    for (const bool mms : {false, true}) {
        // The lambda adds into counts across slices. The while body is empty because Slice does
        // the work and returns whether another slice is needed.
        while (Slice(store, [&](TServerDb& db) {
            bool more = false;
            counts.sent += SendBatches(db, mms, sendCutoff, nowText, &more);
            return more;
        })) {
        }
    }
    for (const bool mms : {false, true}) {
        while (Slice(store, [&](TServerDb& db) {
            bool more = false;
            counts.reported += Report(db, mms, config, reportCutoff, nowText, &more);
            return more;
        })) {
        }
    }
    while (Slice(store, [&](TServerDb& db) {
        bool more = false;
        counts.archived += Archive(db, now, &more);
        return more;
    })) {
    }
    return counts;
}

// Everything runs in one transaction. The batch must be held (Flag=4), and its row is locked. When
// the batch is not found, the error is thrown before commit.
void ReviewBatch(TServerDb& db, qint64 batchId, bool mms, bool approve) {
    TTransaction transaction(db);
    const QString table = mms ? QStringLiteral("PX_MMSTMP") : QStringLiteral("PX_SMSTMP");
    // The third column is the SMS content length used for the fee, or the constant 1 for MMS,
    // where it goes unused.
    TSqlQuery query(db, QStringLiteral("SELECT CorpID,Phones,%1 FROM %2 WHERE ID=?1 AND Flag=4")
                                .arg(mms ? QStringLiteral("1") : QStringLiteral("length(sContent)"), table) +
                            RowLock(db));
    query.bind(1, batchId);
    if (!query.next())
        throw TServerError(QStringLiteral("no batch %1 waits for review").arg(batchId));
    const QString corp = query.textValue(0);
    if (approve) {
        // Counted from now, so it goes out after the usual delay.
        ExecSql(db, QStringLiteral("UPDATE %1 SET Flag=1, createdate=?2 WHERE ID=?1").arg(table),
                {batchId, DbNow()});
    } else {
        // Recomputes the fee the way SendBatches bills it. MMS costs 1 per valid number. SMS uses
        // the SmsFee value for numbers starting with 0 and FeeEach for the others. Invalid numbers
        // add nothing.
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
        // The batch is deleted, the fee is added back to the balance and taken off the count, and
        // the refund is booked, all before the single commit.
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

// thread_ is the last member in the class, so store_, config_, the mutex and the flag are set up
// before the thread starts run.
TDeliveryLoop::TDeliveryLoop(TServerStore& store, const TServerConfig& config)
    : store_(store), config_(config), thread_([this] { run(); }) {}

// stopping_ is set under the mutex so run cannot miss it between its check and its wait. A pass
// already running finishes before join returns.
TDeliveryLoop::~TDeliveryLoop() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    thread_.join();
}

// The lock is held only around the stop check and the wait, never during a pass, so the destructor
// can set stopping_ meanwhile. Only TServerError is caught and logged, after which the loop goes
// on to the next pass.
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
        // Waits up to a second, or returns at once when stopping_ becomes true.
        wake_.wait_for(lock, std::chrono::seconds(1), [this] { return stopping_; });
    }
}
