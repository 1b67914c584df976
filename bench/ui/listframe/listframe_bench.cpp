// A large address book must stay usable: the all-contacts list of 100,000
// contacts (WREN_BENCH_CONTACTS sets another size, e.g. 1000000) shows its
// first rows, scrolls to the end, ticks every row, filters duplicate
// numbers and counts the ticks without freezing; a quick-search keystroke
// shows its first matches. Every result carries the process's peak memory so far (peak_MB).
#include "benchbook.h"
#include "contacts/contactlist.h"
#include "ui/listframe/listops.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QScrollBar>
#include <QSqlQuery>
#include <QTableView>

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

namespace {

int ContactCount() {
    bool ok = false;
    const int count = qEnvironmentVariableIntValue("WREN_BENCH_CONTACTS", &ok);
    return ok && count > 0 ? count : 100000;
}
const int kContacts = ContactCount();
// Rows read at a time, as the contact frame reads them.
constexpr int kWindow = 1000;

const QString kUid = QStringLiteral("1001");

// The address book every benchmark here shares.
TBenchBook& Book() {
    return TBenchBook::Shared(kUid, kContacts, [](int i) { return 1 + i % 20; });
}

void PeakMemory(benchmark::State& state) {
    ReportPeakMemory(state, kContacts);
}

// The all-contacts list as the contact frame shows it, loaded.
struct TOpenList {
    TListModel model;
    TListGrid grid;
    QString tid;

    TOpenList() : model(Book().dm->Conn()) {
        model.setFetchWindow(kWindow);
        grid.resize(1000, 700);
        grid.show();
        OpenFrameList(model, grid, ContactListRules(), QString(), QString(), tid, QStringLiteral("0"));
        RefreshFrameList(model, grid);
        QCoreApplication::processEvents();
    }
};

// Opening the all-contacts list until its first rows are painted.
void BM_OpenAllContacts(benchmark::State& state) {
    Book();
    for (auto _ : state) {
        TListModel model(Book().dm->Conn());
        model.setFetchWindow(kWindow);
        TListGrid grid;
        grid.resize(1000, 700);
        QString tid;
        OpenFrameList(model, grid, ContactListRules(), QString(), QString(), tid, QStringLiteral("0"));
        RefreshFrameList(model, grid);
        benchmark::DoNotOptimize(grid.grab());
        benchmark::DoNotOptimize(grid.footerText(0));
    }
    PeakMemory(state);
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
    PeakMemory(state);
}
BENCHMARK(BM_ScrollPage)->Unit(benchmark::kMillisecond);

// The operator drags the scroll bar to the bottom again and again until the
// last contact shows: one window read per step. Reports the slowest step.
void BM_ScrollToEnd(benchmark::State& state) {
    double slowest = 0;
    for (auto _ : state) {
        TOpenList list;
        slowest = std::max(slowest, ScrollToEnd(list.grid));
        if (list.grid.rowCount() != kContacts)
            state.SkipWithError("the end of the list was not reached");
    }
    state.counters["slowest_step_ms"] = slowest;
    PeakMemory(state);
}
BENCHMARK(BM_ScrollToEnd)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_TickAll(benchmark::State& state) {
    TOpenList list;
    TSelectionMode mode = TSelectionMode::TickAll;
    for (auto _ : state) {
        ChangeSelection(list.model, list.grid, mode, false);
        mode = mode == TSelectionMode::TickAll ? TSelectionMode::UntickAll : TSelectionMode::TickAll;
    }
    PeakMemory(state);
}
BENCHMARK(BM_TickAll)->Unit(benchmark::kMillisecond)->Iterations(4);

void BM_TickAllWalkingGrid(benchmark::State& state) {
    TOpenList list;
    TSelectionMode mode = TSelectionMode::TickAll;
    for (auto _ : state) {
        ChangeSelection(list.model, list.grid, mode, true);
        mode = mode == TSelectionMode::TickAll ? TSelectionMode::UntickAll : TSelectionMode::TickAll;
    }
    PeakMemory(state);
}
BENCHMARK(BM_TickAllWalkingGrid)->Unit(benchmark::kMillisecond)->Iterations(4);

void BM_CountSelected(benchmark::State& state) {
    TOpenList list;
    ChangeSelection(list.model, list.grid, TSelectionMode::TickAll, false);
    for (auto _ : state)
        benchmark::DoNotOptimize(CountSelectedRows(list.model));
    ChangeSelection(list.model, list.grid, TSelectionMode::UntickAll, false);
    PeakMemory(state);
}
BENCHMARK(BM_CountSelected)->Unit(benchmark::kMillisecond);

// One keystroke of the quick search until the grid is painted with its
// first matches (the footer's count waits for a pause in typing and is
// measured on its own below). Each text is typed in turn and cleared. A
// search that walks the keys reads on from the event loop after the
// keystroke; the longest of those steps is what the window can stall.
void BM_FilterKeystroke(benchmark::State& state, const QStringList& typed) {
    TOpenList list;
    int at = 0;
    double searching = 0;
    double longestStep = 0;
    double readingOn = 0;
    // The slowest keystroke of each text typed (the last clears the search).
    std::vector<double> slowest(static_cast<size_t>(typed.size()), 0.0);
    for (auto _ : state) {
        QElapsedTimer step;
        step.start();
        ApplyQuickFilter(typed[at], list.model);
        searching += static_cast<double>(step.nsecsElapsed()) / 1e6;
        benchmark::DoNotOptimize(list.grid.grab());
        double& worst = slowest[static_cast<size_t>(at)];
        worst = std::max(worst, static_cast<double>(step.nsecsElapsed()) / 1e6);
        state.PauseTiming();
        QElapsedTimer rest;
        rest.start();
        while (list.model.readingOn()) {
            QElapsedTimer turn;
            turn.start();
            QCoreApplication::processEvents();
            longestStep = std::max(longestStep, static_cast<double>(turn.nsecsElapsed()) / 1e6);
        }
        readingOn = std::max(readingOn, static_cast<double>(rest.nsecsElapsed()) / 1e6);
        QCoreApplication::processEvents();
        state.ResumeTiming();
        at = (at + 1) % typed.size();
    }
    ApplyQuickFilter(QString(), list.model);
    for (size_t text = 0; text < slowest.size(); ++text)
        state.counters["max_ms_" + std::to_string(text)] = slowest[text];
    // The search and the model's new rows alone, without painting.
    state.counters["search_ms"] = benchmark::Counter(searching, benchmark::Counter::kAvgIterations);
    // After the keystroke: the longest turn of the event loop while the
    // search read on, and the longest time until it rested.
    state.counters["step_max_ms"] = longestStep;
    state.counters["reading_on_max_ms"] = readingOn;
    PeakMemory(state);
}
BENCHMARK_CAPTURE(BM_FilterKeystroke, name,
                  QStringList{QStringLiteral("张"), QStringLiteral("张伟"), QStringLiteral("张伟芳"),
                              QString()})
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_FilterKeystroke, pinyin,
                  QStringList{QStringLiteral("z"), QStringLiteral("zw"), QStringLiteral("zwf"), QString()})
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_FilterKeystroke, number,
                  QStringList{QStringLiteral("1"), QStringLiteral("13"), QStringLiteral("1380001"),
                              QStringLiteral("13800012"), QString()})
    ->Unit(benchmark::kMillisecond);
// Texts that match few contacts or none: a short one scans the search
// table to its end, a longer one is answered by the index.
BENCHMARK_CAPTURE(BM_FilterKeystroke, rare,
                  QStringList{QStringLiteral("99"), QStringLiteral("099999"), QStringLiteral("无此人"),
                              QStringLiteral("ab"), QString()})
    ->Unit(benchmark::kMillisecond);

// The counts shown after the operator pauses in a search: the footer's
// rows and sums and the ticked rows of the whole search, counted in steps
// from the event loop. The time is until they are known; step_max_ms is
// the longest turn of the event loop meanwhile.
void BM_SearchCounts(benchmark::State& state, const QString& text) {
    TOpenList list;
    double longestStep = 0;
    for (auto _ : state) {
        state.PauseTiming();
        ApplyQuickFilter(QString(), list.model);
        ApplyQuickFilter(text, list.model);
        while (list.model.readingOn())
            QCoreApplication::processEvents();
        state.ResumeTiming();
        const std::vector<int> sums = list.grid.summedFields();
        list.model.countInSteps(sums);
        while (!list.model.countsKnown(sums)) {
            QElapsedTimer turn;
            turn.start();
            QCoreApplication::processEvents();
            longestStep = std::max(longestStep, static_cast<double>(turn.nsecsElapsed()) / 1e6);
        }
        benchmark::DoNotOptimize(list.grid.footerText(0));
        benchmark::DoNotOptimize(CountSelectedRows(list.model));
    }
    ApplyQuickFilter(QString(), list.model);
    state.counters["step_max_ms"] = longestStep;
    PeakMemory(state);
}
BENCHMARK_CAPTURE(BM_SearchCounts, common_name, QStringLiteral("张"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_SearchCounts, number, QStringLiteral("1380001"))->Unit(benchmark::kMillisecond);

// Every contact ticked, then the duplicate numbers unticked (the made-up
// book has none, so the statement runs over the whole list).
void BM_DuplicateFilter(benchmark::State& state) {
    TOpenList list;
    for (auto _ : state) {
        state.PauseTiming();
        ChangeSelection(list.model, list.grid, TSelectionMode::TickAll, false);
        state.ResumeTiming();
        FilterDuplicateNumbers(list.model, list.grid);
    }
    ChangeSelection(list.model, list.grid, TSelectionMode::UntickAll, false);
    PeakMemory(state);
}
BENCHMARK(BM_DuplicateFilter)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
