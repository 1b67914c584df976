// The send engine against wnserver on loopback: one plain SMS row to 50,000
// numbers (one row, one call) and a personalised SMS to 1,000 contacts
// (1,000 rows and calls), each from the rows' writing to the last outcome.
#include "account/accountlogic.h"
#include "contactbook.h"
#include "localsession.h"
#include "remote/remotecall.h"
#include "sms/sendengine.h"
#include "wnserverprocess.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <memory>

// The fixture's wnserver lies beside the benchmark in the program folder.
QString BuiltProgramFolder() {
    return QCoreApplication::applicationDirPath();
}

namespace {

constexpr int kNumbers = 50000;
constexpr int kContacts = 1000;
const QString kUid = QStringLiteral("acme01");

void EndSending();

struct TSending : TLocalSession {
    QTemporaryDir folder;
    TWnServerProcess server;
    QString numbers;
    QList<std::pair<QString, QString>> contacts; // number, id

    TSending() {
        UseBenchFolder(folder.path());
        if (!server.addAccount(kUid, QStringLiteral("1065701"), QStringLiteral("pw1"),
                               {QStringLiteral("--balance"), QStringLiteral("2000000000")}))
            qFatal("cannot add the account");
        server.run({QStringLiteral("setting"), QStringLiteral("set"), QStringLiteral("--name"),
                    QStringLiteral("MAXNO"), QStringLiteral("--value"), QString::number(kNumbers)});
        if (!server.start())
            qFatal("cannot start wnserver: %s", qPrintable(server.output()));
        QFile ini(folder.path() + QStringLiteral("/Setting.ini"));
        if (!ini.open(QIODevice::WriteOnly) ||
            ini.write(QStringLiteral("[Setting]\r\nURL=%1\r\n").arg(server.url()).toUtf8()) < 0)
            qFatal("cannot write Setting.ini");
        ini.close();
        begin(kUid);
        qAddPostRoutine(EndSending);
        InitServer(*global);
        if (LoginClient(kUid, QStringLiteral("pw1")) != TLoginOutcome::LoggedIn)
            qFatal("cannot log in");
        if (!logIn(kUid))
            qFatal("cannot open the database: %s", qPrintable(dm->LastError()));

        QStringList list;
        for (int i = 0; i < kNumbers; ++i)
            list << QStringLiteral("13%1").arg(i, 9, 10, QLatin1Char('0'));
        numbers = list.join(u',');

        QSqlDatabase db = dm->Conn();
        db.transaction();
        QSqlQuery insert(db);
        insert.prepare(QStringLiteral(
            "INSERT INTO People (UID, TID, PeopleName, Phone1, Company) VALUES (?, 1, ?, ?, ?)"));
        for (int i = 0; i < kContacts; ++i) {
            const QString number = QStringLiteral("139%1").arg(i, 8, 10, QLatin1Char('0'));
            insert.bindValue(0, kUid);
            insert.bindValue(1, QStringLiteral("联系人%1").arg(i));
            insert.bindValue(2, number);
            insert.bindValue(3, QStringLiteral("公司%1").arg(i % 50));
            insert.exec();
            contacts.append({number, insert.lastInsertId().toString()});
        }
        db.commit();
    }
    ~TSending() {
        DisconnectServer();
        end();
    }
};

std::unique_ptr<TSending>& Sending() {
    static std::unique_ptr<TSending> sending;
    if (!sending)
        sending = std::make_unique<TSending>();
    return sending;
}

// The session ends while the application stands.
void EndSending() {
    Sending().reset();
}

void BM_PlainSmsTo50000Numbers(benchmark::State& state) {
    TSending& sending = *Sending();
    for (auto _ : state) {
        TSendRows rows(TSendTable::Sms);
        AppendSmsRow(rows, QStringLiteral("本周六全场八折，欢迎光临"), QString(), QString());
        FinishSmsRow(rows, kNumbers, kNumbers, QStringLiteral("0"), QString(), sending.numbers);
        const TSendTotals totals = SendSmsBatches(rows, {});
        if (totals.success != kNumbers)
            state.SkipWithError("the batch was not accepted");
    }
}
BENCHMARK(BM_PlainSmsTo50000Numbers)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_PersonalisedSmsTo1000Contacts(benchmark::State& state) {
    TSending& sending = *Sending();
    const QString text = QStringLiteral("<%姓名%>您好，<%公司名称%>的订单已发货，请留意<%手机号码%>的来电");
    double writingMs = 0;
    for (auto _ : state) {
        QElapsedTimer writing;
        writing.start();
        TSendRows rows(TSendTable::Sms);
        TDraftWriting drafts;
        for (const auto& [number, id] : std::as_const(sending.contacts)) {
            AppendSmsRow(rows, ReplacePersonalFields(text, number, id), QString(), QString());
            FinishSmsRow(rows, 1, 1, id, QString(), number);
        }
        drafts.commit();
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
