// The send engine against wnserver on loopback: one plain SMS row to 50,000
// numbers (one row, one call) and a personalised SMS to 1,000 contacts
// (1,000 rows and calls), each from the rows' writing to the last outcome.
#include "serversession.h"
#include "sms/sendservice.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSqlQuery>

#include <benchmark/benchmark.h>

// The fixture's wnserver lies beside the benchmark in the program folder.
QString BuiltProgramFolder() {
    return QCoreApplication::applicationDirPath();
}

namespace {

// The server's MAXNO setting is raised to this count in the setup below, so one row of 50,000
// numbers is within it.
constexpr int kNumbers = 50000;
constexpr int kContacts = 1000;
const QString kUid = QStringLiteral("acme01");

struct TSending : TServerSession {
    QString numbers;
    // Each contact is kept with its number and its People id, which the personalised text is
    // filled from.
    QList<std::pair<QString, QString>> contacts; // number, id

    TSending()
        : TServerSession(kUid, QStringLiteral("pw1"),
                         {QStringLiteral("--balance"), QStringLiteral("2000000000")},
                         [](TWnServerProcess& wnserver) {
                             // The session's setup callback runs wnserver's "setting set" command
                             // to raise MAXNO to kNumbers.
                             wnserver.run({QStringLiteral("setting"), QStringLiteral("set"),
                                           QStringLiteral("--name"), QStringLiteral("MAXNO"),
                                           QStringLiteral("--value"), QString::number(kNumbers)});
                         }) {

        QStringList list;
        // Numbers run "13" plus nine digits (i = 42 gives "13000000042"), joined by commas into
        // one recipient string.
        for (int i = 0; i < kNumbers; ++i)
            list << QStringLiteral("13%1").arg(i, 9, 10, QLatin1Char('0'));
        numbers = list.join(u',');

        QSqlDatabase db = dm->Conn();
        // The 1,000 contact inserts share one transaction.
        db.transaction();
        QSqlQuery insert(db);
        insert.prepare(QStringLiteral(
            "INSERT INTO People (UID, TID, PeopleName, Phone1, Company) VALUES (?, 1, ?, ?, ?)"));
        for (int i = 0; i < kContacts; ++i) {
            // Contact numbers use the prefix "139" with eight digits (i = 5 gives "13900000005").
            // Companies cycle through 50 names.
            const QString number = QStringLiteral("139%1").arg(i, 8, 10, QLatin1Char('0'));
            insert.bindValue(0, kUid);
            insert.bindValue(1, QStringLiteral("联系人%1").arg(i));
            insert.bindValue(2, number);
            insert.bindValue(3, QStringLiteral("公司%1").arg(i % 50));
            insert.exec();
            // lastInsertId is taken as the contact's id, which later becomes the row's id in
            // FinishSmsRow.
            contacts.append({number, insert.lastInsertId().toString()});
        }
        db.commit();
    }
};

TSending& Sending() {
    return ServerSession<TSending>();
}

void BM_PlainSmsTo50000Numbers(benchmark::State& state) {
    TSending& sending = Sending();
    for (auto _ : state) {
        // There is one row carrying all 50,000 numbers, so SendSmsBatches makes one call.
        TSendRows rows(TSendTable::Sms);
        AppendSmsRow(rows, QStringLiteral("本周六全场八折，欢迎光临"), QString(), QString());
        FinishSmsRow(rows, kNumbers, kNumbers, QStringLiteral("0"), QString(), sending.numbers);
        const TSendTotals totals = SendSmsBatches(rows, {});
        // Success must equal every number in the row.
        if (totals.success != kNumbers)
            state.SkipWithError("the batch was not accepted");
    }
}
BENCHMARK(BM_PlainSmsTo50000Numbers)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_PersonalisedSmsTo1000Contacts(benchmark::State& state) {
    TSending& sending = Sending();
    // The three placeholders are replaced per contact by ReplacePersonalFields.
    const QString text = QStringLiteral("<%姓名%>您好，<%公司名称%>的订单已发货，请留意<%手机号码%>的来电");
    double writingMs = 0;
    for (auto _ : state) {
        // This timer covers only writing the draft rows. Sending is outside rows_ms but still
        // inside the iteration time.
        QElapsedTimer writing;
        writing.start();
        TSendRows rows(TSendTable::Sms);
        TDraftWriting drafts;
        // Each contact gets its own row with a count of 1, giving 1,000 rows and 1,000 calls.
        for (const auto& [number, id] : std::as_const(sending.contacts)) {
            AppendSmsRow(rows, ReplacePersonalFields(text, number, id), QString(), QString());
            FinishSmsRow(rows, 1, 1, id, QString(), number);
        }
        drafts.commit();
        // The writing time is summed over iterations. kAvgIterations below divides it by the
        // iteration count.
        writingMs += static_cast<double>(writing.nsecsElapsed()) / 1e6;
        const TSendTotals totals = SendSmsBatches(rows, {});
        if (totals.success != kContacts)
            state.SkipWithError("not every row was accepted");
    }
    // Of the time above, writing the 1,000 draft rows.
    state.counters["rows_ms"] = benchmark::Counter(writingMs, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_PersonalisedSmsTo1000Contacts)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
