// A large address book must stay usable: the all-contacts list of 100,000
// contacts opens, scrolls, ticks every row and counts them without
// freezing, and a quick-search keystroke filters well under 50 ms.
#include "contactbook.h"
#include "localsession.h"
#include "ui/listframe/listops.h"

#include <QCoreApplication>
#include <QRandomGenerator>
#include <QScrollBar>
#include <QSqlQuery>
#include <QTableView>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <memory>

namespace {

constexpr int kContacts = 100000;
const QString kUid = QStringLiteral("1001");

// One address book shared by every benchmark: building it takes a while.
void EndBook();

struct TBook : TLocalSession {
    QTemporaryDir folder;

    TBook() {
        UseBenchFolder(folder.path());
        begin(kUid);
        qAddPostRoutine(EndBook);
        if (!dm->OpenConnection())
            qFatal("cannot open the database: %s", qPrintable(dm->LastError()));
        FillContacts(dm->Conn(), kUid, kContacts, [](int i) { return 1 + i % 20; });
    }
    // The database closes before its folder goes.
    ~TBook() { end(); }
};

TBook& Book() {
    static TBook book;
    return book;
}

// The session ends while the application still stands.
void EndBook() {
    Book().end();
}

// The all-contacts list as the contact frame shows it, loaded.
struct TOpenList {
    TListModel model;
    TListGrid grid;
    QString tid;

    TOpenList() : model(Book().dm->Conn()) {
        grid.resize(1000, 700);
        grid.show();
        OpenFrameList(model, grid, QStringLiteral("TFramePeople"), QString(), QString(), tid,
                      QStringLiteral("0"));
        RefreshFrameList(model, grid);
        QCoreApplication::processEvents();
    }
};

void BM_OpenAllContacts(benchmark::State& state) {
    Book();
    for (auto _ : state) {
        TListModel model(Book().dm->Conn());
        TListGrid grid;
        QString tid;
        OpenFrameList(model, grid, QStringLiteral("TFramePeople"), QString(), QString(), tid,
                      QStringLiteral("0"));
        RefreshFrameList(model, grid);
        benchmark::DoNotOptimize(model.count());
    }
    state.counters["rows"] = kContacts;
}
BENCHMARK(BM_OpenAllContacts)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_ScrollPage(benchmark::State& state) {
    TOpenList list;
    QScrollBar* bar = list.grid.view()->verticalScrollBar();
    int at = 0;
    for (auto _ : state) {
        at = (at + bar->pageStep() * 37) % std::max(1, bar->maximum());
        bar->setValue(at);
        benchmark::DoNotOptimize(list.grid.grab());
    }
}
BENCHMARK(BM_ScrollPage)->Unit(benchmark::kMillisecond);

void BM_TickAll(benchmark::State& state) {
    TOpenList list;
    TSelectionMode mode = TSelectionMode::TickAll;
    for (auto _ : state) {
        ChangeSelection(list.model, list.grid, mode, false);
        mode = mode == TSelectionMode::TickAll ? TSelectionMode::UntickAll : TSelectionMode::TickAll;
    }
}
BENCHMARK(BM_TickAll)->Unit(benchmark::kMillisecond)->Iterations(4);

void BM_TickAllWalkingGrid(benchmark::State& state) {
    TOpenList list;
    TSelectionMode mode = TSelectionMode::TickAll;
    for (auto _ : state) {
        ChangeSelection(list.model, list.grid, mode, true);
        mode = mode == TSelectionMode::TickAll ? TSelectionMode::UntickAll : TSelectionMode::TickAll;
    }
}
BENCHMARK(BM_TickAllWalkingGrid)->Unit(benchmark::kMillisecond)->Iterations(4);

void BM_CountSelected(benchmark::State& state) {
    TOpenList list;
    ChangeSelection(list.model, list.grid, TSelectionMode::TickAll, false);
    for (auto _ : state)
        benchmark::DoNotOptimize(CountSelectedRows(list.model));
    ChangeSelection(list.model, list.grid, TSelectionMode::UntickAll, false);
}
BENCHMARK(BM_CountSelected)->Unit(benchmark::kMillisecond);

// One keystroke of the quick search, grid and footer updated.
void BM_FilterKeystroke(benchmark::State& state, const QStringList& typed) {
    TOpenList list;
    int at = 0;
    for (auto _ : state) {
        ApplyQuickFilter(typed[at], list.model);
        benchmark::DoNotOptimize(list.grid.footerText(0));
        QCoreApplication::processEvents();
        at = (at + 1) % typed.size();
    }
    ApplyQuickFilter(QString(), list.model);
}
BENCHMARK_CAPTURE(BM_FilterKeystroke, name,
                  QStringList{QStringLiteral("张"), QStringLiteral("张伟"), QString()})
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_FilterKeystroke, pinyin,
                  QStringList{QStringLiteral("z"), QStringLiteral("zw"), QString()})
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_FilterKeystroke, number,
                  QStringList{QStringLiteral("1380001"), QStringLiteral("13800012"), QString()})
    ->Unit(benchmark::kMillisecond);

} // namespace
