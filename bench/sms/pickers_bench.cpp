// The recipient lists over a million contacts: the contact picker
// "选择联系人" and the composer's grid of ticked contacts read in windows, so
// opening them, ticking all and counting must not read every contact. The
// process's peak memory is reported as a counter.
#include "benchbook.h"
#include "sms/ui/frmselpeople.h"
#include "sms/ui/recipients.h"

#include <QCoreApplication>
#include <QLabel>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

constexpr int kContacts = 1000000;
const QString kUid = QStringLiteral("1001");

struct TBook {
    TBenchBook& book = TBenchBook::Shared(kUid, kContacts, [](int i) { return 1 + i % 7; });
    TDM* dm = book.dm.get();
    void tickAll(bool tick) {
        QSqlQuery sql(dm->Conn());
        sql.prepare(QStringLiteral("UPDATE People SET IsSelect=? WHERE UID=?"));
        sql.addBindValue(tick ? 1 : 0);
        sql.addBindValue(kUid);
        sql.exec();
    }
};

TBook& Book() {
    static TBook book;
    return book;
}

void ReportPeak(benchmark::State& state) {
    ReportPeakMemory(state, kContacts);
}

void BM_PickerOpen(benchmark::State& state) {
    Book().tickAll(false);
    for (auto _ : state) {
        TFrmSelPeople picker;
        benchmark::DoNotOptimize(picker.list().count());
    }
    ReportPeak(state);
}
BENCHMARK(BM_PickerOpen)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_PickerTickAllThenCount(benchmark::State& state) {
    Book().tickAll(false);
    TFrmSelPeople picker;
    bool tick = true;
    for (auto _ : state) {
        picker.MUSELClick(tick ? TSelectionMode::TickAll : TSelectionMode::UntickAll);
        tick = !tick;
    }
    if (picker.list().fullyFetched())
        state.SkipWithError("the picker read every contact");
    ReportPeak(state);
}
BENCHMARK(BM_PickerTickAllThenCount)->Unit(benchmark::kMillisecond)->Iterations(6);

// 100 hand ticks in the first window, then "取消" puts them back.
void BM_PickerCancelHandTicks(benchmark::State& state) {
    Book().tickAll(false);
    for (auto _ : state) {
        state.PauseTiming();
        auto picker = std::make_unique<TFrmSelPeople>();
        TListModel& list = picker->list();
        state.ResumeTiming();
        for (int row = 0; row < 100; ++row)
            list.setData(list.index(row, list.selectField()), Qt::Checked, Qt::CheckStateRole);
        picker->Button2Click();
        state.PauseTiming();
        picker.reset();
        state.ResumeTiming();
    }
    ReportPeak(state);
}
BENCHMARK(BM_PickerCancelHandTicks)->Unit(benchmark::kMillisecond)->Iterations(5);

// Every contact ticked: the composer's grid lists them all.
void BM_TickedGridOpen(benchmark::State& state) {
    Book().tickAll(true);
    TRecipientPanel panel;
    for (auto _ : state)
        panel.showTickedContacts();
    if (panel.list().fullyFetched())
        state.SkipWithError("the grid read every contact");
    ReportPeak(state);
}
BENCHMARK(BM_TickedGridOpen)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_TickedGridRecipients(benchmark::State& state) {
    Book().tickAll(true);
    TRecipientPanel panel;
    panel.showTickedContacts();
    for (auto _ : state) {
        const TRecipients recipients = panel.recipients();
        if (recipients.contacts.size() != size_t(kContacts))
            state.SkipWithError("not every ticked contact");
    }
    ReportPeak(state);
}
BENCHMARK(BM_TickedGridRecipients)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
