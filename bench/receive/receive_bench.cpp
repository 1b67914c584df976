// Receiving 100 waiting replies against wnserver on loopback while the
// account has 100,000 contacts to match the numbers with: probe, fetch,
// 100 local rows with their contacts and 100 marking calls.
#include "receive/receiving.h"
#include "serversession.h"

#include <QCoreApplication>
#include <QSqlQuery>

#include <benchmark/benchmark.h>

// The wnserver lies beside the benchmark in the program folder.
QString BuiltProgramFolder() {
    return QCoreApplication::applicationDirPath();
}

namespace {

constexpr int kContacts = 100000;
constexpr int kReplies = 100;
const QString kUid = QStringLiteral("acme01");

struct TReceiving : TServerSession {
    TReceiving() : TServerSession(kUid, QStringLiteral("pw1"), {}) {
        FillContacts(dm->Conn(), kUid, kContacts, [](int i) { return 1 + i % 5; });
    }

    // Leaves the replies waiting: most from contacts spread over the book,
    // every fifth from an unknown number.
    void inject(int round) {
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("inject"));
            db.setDatabaseName(server.databaseFile());
            db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=10000"));
            if (!db.open())
                qFatal("cannot open the server's database");
            db.transaction();
            QSqlQuery insert(db);
            insert.prepare(QStringLiteral("INSERT INTO PX_SMSGET(CorpID,Flag,Phone,sContent,SendDate,iDate) "
                                          "VALUES(?,0,?,?,datetime('now'),datetime('now'))"));
            for (int i = 0; i < kReplies; ++i) {
                const qint64 number = i % 5 == 4 ? 15900000000LL + round * kReplies + i
                                                 : 13800000000LL + (i * 997 + round) % kContacts;
                insert.addBindValue(kUid);
                insert.addBindValue(QString::number(number));
                insert.addBindValue(QStringLiteral("收到，谢谢！第%1轮").arg(round));
                insert.exec();
            }
            db.commit();
        }
        QSqlDatabase::removeDatabase(QStringLiteral("inject"));
    }
};

TReceiving& Receiving() {
    return ServerSession<TReceiving>();
}

void BM_Receive100RepliesAgainst100000Contacts(benchmark::State& state) {
    TReceiving& receiving = Receiving();
    int round = 0;
    for (auto _ : state) {
        state.PauseTiming();
        receiving.inject(round++);
        state.ResumeTiming();
        TReceiveOptions options;
        const TReceiveResult result = ReceiveMessages(options);
        if (result.sms != kReplies)
            state.SkipWithError("not every reply was stored");
    }
}
BENCHMARK(BM_Receive100RepliesAgainst100000Contacts)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace
