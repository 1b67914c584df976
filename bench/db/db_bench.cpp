// A large address book must stay quick: 100,000 contacts are written, listed
// through vPeople and looked up by number, as the send engine and the
// receiving task do for every message.
#include "app/session/global.h"
#include "db/dm.h"

#include <QCoreApplication>
#include <QRandomGenerator>
#include <QSqlQuery>
#include <QSqlQueryModel>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <memory>

namespace {

constexpr int kContacts = 100000;
const QString kAccount = QStringLiteral("bench");

// The index is zero-padded to eight digits after 139. For example, i = 42 gives 13900000042, so
// each index below 100,000,000 gives its own 11-digit number.
QString Number(int i) {
    return QStringLiteral("139%1").arg(i, 8, 10, QLatin1Char('0'));
}

// A program folder with a fresh database and a logged-in account.
class TBenchDatabase {
public:
    // Both variables point into the temporary folder and are set first, before TGlobal and TDM are
    // built.
    TBenchDatabase() {
        qputenv("WRENMMS_HOME", dir_.path().toLocal8Bit());
        qputenv("XDG_CONFIG_HOME", (dir_.path() + QStringLiteral("/config")).toLocal8Bit());
        global_ = std::make_unique<TGlobal>();
        // The account is set before TDM is constructed from the global.
        global_->session.UID = kAccount;
        dm_ = std::make_unique<TDM>(*global_);
        if (!dm_->SetData())
            qFatal("cannot open the benchmark database");
        // The ID of the account's 同事 group, which every inserted contact uses. A null result
        // becomes 0.
        group_ = dm_->GetValue(QStringLiteral("SELECT ID FROM PeopleCat WHERE UID=? AND CatName='同事'"),
                               {kAccount})
                     .toLongLong();
    }

    // All rows go in one transaction and one prepared statement, with seven values bound per row.
    void InsertContacts(int count) {
        QSqlDatabase db = dm_->Conn();
        db.transaction();
        QSqlQuery insert(db);
        insert.prepare(QStringLiteral("INSERT INTO People(UID,TID,PeopleName,Sex,Phone1,Company,CompanyCat) "
                                      "VALUES(?,?,?,?,?,?,?)"));
        for (int i = 0; i < count; ++i) {
            insert.addBindValue(kAccount);
            insert.addBindValue(group_);
            insert.addBindValue(QStringLiteral("联系人%1").arg(i));
            insert.addBindValue(i % 2 ? QStringLiteral("男") : QStringLiteral("女"));
            insert.addBindValue(Number(i));
            insert.addBindValue(QStringLiteral("公司%1").arg(i % 500));
            insert.addBindValue(QStringLiteral("信息技术"));
            insert.exec();
        }
        db.commit();
    }

    TDM& dm() { return *dm_; }

private:
    QTemporaryDir dir_;
    std::unique_ptr<TGlobal> global_;
    std::unique_ptr<TDM> dm_;
    qlonglong group_ = 0;
};

// Built and filled with 100,000 contacts on the first call only. The list and lookup benchmarks
// share it, so none of them pays for the inserts.
TBenchDatabase& Filled() {
    static TBenchDatabase* db = [] {
        auto* made = new TBenchDatabase;
        made->InsertContacts(kContacts);
        return made;
    }();
    return *db;
}

void BM_Insert100kContacts(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        // Each round gets a fresh, empty database. Construction and destruction are paused, so
        // only the inserts are timed.
        auto db = std::make_unique<TBenchDatabase>();
        state.ResumeTiming();
        db->InsertContacts(kContacts);
        state.PauseTiming();
        db.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kContacts);
}
BENCHMARK(BM_Insert100kContacts)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_List100kThroughVPeople(benchmark::State& state) {
    TDM& dm = Filled().dm();
    for (auto _ : state) {
        QSqlQuery list(dm.Conn());
        // A forward-only query lets the driver skip keeping rows for scrolling back.
        list.setForwardOnly(true);
        list.prepare(QStringLiteral("SELECT * FROM vPeople WHERE UID=?"));
        list.addBindValue(kAccount);
        list.exec();
        int rows = 0;
        while (list.next()) {
            // Reads CatName on each row, so the row is fetched and its value read rather than only
            // stepped over.
            benchmark::DoNotOptimize(list.value(QStringLiteral("CatName")));
            ++rows;
        }
        // The check holds only while the shared database has exactly kContacts rows for the
        // account.
        if (rows != kContacts)
            state.SkipWithError("wrong row count");
    }
    state.SetItemsProcessed(state.iterations() * kContacts);
}
BENCHMARK(BM_List100kThroughVPeople)->Unit(benchmark::kMillisecond);

// The all-contacts grid: a query model fetched to the end.
void BM_List100kIntoAGridModel(benchmark::State& state) {
    TDM& dm = Filled().dm();
    for (auto _ : state) {
        QSqlQuery list(dm.Conn());
        list.prepare(QStringLiteral("SELECT * FROM vPeople WHERE UID=?"));
        list.addBindValue(kAccount);
        list.exec();
        QSqlQueryModel model;
        model.setQuery(std::move(list));
        // QSqlQueryModel fetches rows in batches. The loop fetches until canFetchMore is false, so
        // rowCount covers every row.
        while (model.canFetchMore())
            model.fetchMore();
        if (model.rowCount() != kContacts)
            state.SkipWithError("wrong row count");
    }
    state.SetItemsProcessed(state.iterations() * kContacts);
}
BENCHMARK(BM_List100kIntoAGridModel)->Unit(benchmark::kMillisecond);

void BM_LookUpANumberAmong100k(benchmark::State& state) {
    TDM& dm = Filled().dm();
    // The fixed seed repeats the same sequence. bounded(kContacts) yields 0 to 99,999, which is
    // always an inserted index.
    QRandomGenerator random(11);
    for (auto _ : state) {
        const QVariant id = dm.GetValue(QStringLiteral("SELECT ID FROM People WHERE UID=? AND Phone1=?"),
                                        {kAccount, Number(random.bounded(kContacts))});
        // A null value means no row matched the number.
        if (id.isNull())
            state.SkipWithError("number not found");
        benchmark::DoNotOptimize(id);
    }
}
BENCHMARK(BM_LookUpANumberAmong100k)->Unit(benchmark::kMicrosecond);

} // namespace
