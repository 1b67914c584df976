// A busy account's inbox must stay usable: one folder of 100,000 SMS rows
// (WREN_BENCH_SMS sets another size, e.g. 1000000) opens with its first
// rows painted, ticks every row, counts the ticks, marks every ticked row
// read, scrolls to the end and takes a quick-search keystroke. Every result
// carries the process's peak memory so far (peak_MB); the benchmarks run
// in that order, so the ones that read the whole folder come last.
#include "localsession.h"
#include "sms/ui/framesms.h"

#include "benchbook.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QScrollBar>
#include <QSqlQuery>
#include <QTableView>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

int MessageCount() {
    bool ok = false;
    const int count = qEnvironmentVariableIntValue("WREN_BENCH_SMS", &ok);
    return ok && count > 0 ? count : 100000;
}
const int kMessages = MessageCount();
const QString kUid = QStringLiteral("1001");
// The inbox: marking read has rows to mark.
const QString kFolder = QStringLiteral("4");

void PeakMemory(benchmark::State& state) {
    ReportPeakMemory(state, kMessages);
}

// Received messages submitted today (the folder opens on today's rows), in
// one transaction with one prepared statement.
void FillMessages(QSqlDatabase db, int count) {
    static const QString texts[] = {QStringLiteral("收到，明天上午十点到会议室"),
                                    QStringLiteral("请问周五的订单什么时候发货"), QStringLiteral("好的谢谢"),
                                    QStringLiteral("退订"), QStringLiteral("会议改到下午三点可以吗")};
    static const QString family = QStringLiteral("张王李赵刘陈杨黄周吴徐孙胡朱高林何郭马罗");
    const QString today = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
    db.transaction();
    QSqlQuery insert(db);
    insert.prepare(QStringLiteral("INSERT INTO SMS (UID, TID, sFlag, PeopleName, PHONE1, Content, SendTime, "
                                  "RevTime, IsRead, PID) VALUES (?, 4, '接收', ?, ?, ?, ?, ?, 0, 0)"));
    for (int i = 0; i < count; ++i) {
        insert.bindValue(0, kUid);
        insert.bindValue(1, QString(family[i % family.size()]) + QStringLiteral("先生"));
        insert.bindValue(2, QString::number(13800000000LL + i % 400000));
        insert.bindValue(3, texts[i % 5]);
        insert.bindValue(4, today);
        insert.bindValue(5, today);
        if (!insert.exec())
            qFatal("cannot fill the folder");
    }
    db.commit();
}

void EndFolder();

struct TFolder : TLocalSession {
    QTemporaryDir folder;

    TFolder() {
        UseBenchFolder(folder.path());
        begin(kUid);
        qAddPostRoutine(EndFolder);
        if (!dm->OpenConnection())
            qFatal("cannot open the database: %s", qPrintable(dm->LastError()));
        FillMessages(dm->Conn(), kMessages);
    }
    ~TFolder() { end(); }
};

TFolder& Folder() {
    static TFolder folder;
    return folder;
}

void EndFolder() {
    Folder().end();
}

// The inbox as the main window shows it, its first rows painted.
struct TOpenFolder {
    // The folder is filled before the frame reads it (any benchmark may run alone).
    TFolder& folder = Folder();
    TFrameSMS frame;

    TOpenFolder() {
        frame.resize(1200, 800);
        frame.show();
        frame.SetTID(kFolder, QStringLiteral("0"));
        QCoreApplication::processEvents();
    }
};

void Exec(const QString& sql) {
    QSqlQuery query(Folder().dm->Conn());
    if (!query.exec(sql))
        qFatal("statement failed");
}

// Opening the folder until its first rows are painted; the count of ticked
// rows follows at the next turn of the event loop (count_label_ms).
void BM_OpenFolder(benchmark::State& state) {
    Folder();
    double countLabel = 0;
    for (auto _ : state) {
        TFrameSMS frame;
        frame.resize(1200, 800);
        frame.SetTID(kFolder, QStringLiteral("0"));
        benchmark::DoNotOptimize(frame.grab());
        state.PauseTiming();
        QElapsedTimer count;
        count.start();
        QCoreApplication::processEvents();
        countLabel = std::max(countLabel, static_cast<double>(count.nsecsElapsed()) / 1e6);
        state.ResumeTiming();
    }
    state.counters["count_label_ms"] = countLabel;
    PeakMemory(state);
}
BENCHMARK(BM_OpenFolder)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_TickAll(benchmark::State& state) {
    TOpenFolder open;
    TSelectionMode mode = TSelectionMode::TickAll;
    for (auto _ : state) {
        open.frame.MUSELClick(mode);
        mode = mode == TSelectionMode::TickAll ? TSelectionMode::UntickAll : TSelectionMode::TickAll;
    }
    PeakMemory(state);
}
BENCHMARK(BM_TickAll)->Unit(benchmark::kMillisecond)->Iterations(4);

void BM_CountTicked(benchmark::State& state) {
    TOpenFolder open;
    open.frame.MUSELClick(TSelectionMode::TickAll);
    for (auto _ : state)
        benchmark::DoNotOptimize(CountSelectedRows(open.frame.list()));
    open.frame.MUSELClick(TSelectionMode::UntickAll);
    PeakMemory(state);
}
BENCHMARK(BM_CountTicked)->Unit(benchmark::kMillisecond);

// "标记为已读" with every row ticked and unread.
void BM_MarkAllRead(benchmark::State& state) {
    TOpenFolder open;
    for (auto _ : state) {
        state.PauseTiming();
        Exec(QStringLiteral("UPDATE SMS SET IsRead=0, IsSelect=1"));
        open.frame.BtnRefreshClick();
        state.ResumeTiming();
        open.frame.BtnReadClick();
        QCoreApplication::processEvents();
    }
    Exec(QStringLiteral("UPDATE SMS SET IsSelect=0"));
    PeakMemory(state);
}
BENCHMARK(BM_MarkAllRead)->Unit(benchmark::kMillisecond)->Iterations(3);

// The operator drags the scroll bar to the bottom again and again until the
// last message shows: one window read per step. Reports the slowest step.
void BM_ScrollToEnd(benchmark::State& state) {
    double slowest = 0;
    for (auto _ : state) {
        TOpenFolder open;
        slowest = std::max(slowest, ScrollToEnd(open.frame.grid()));
        if (open.frame.grid().rowCount() != kMessages)
            state.SkipWithError("the end of the folder was not reached");
    }
    state.counters["slowest_step_ms"] = slowest;
    PeakMemory(state);
}
BENCHMARK(BM_ScrollToEnd)->Unit(benchmark::kMillisecond)->Iterations(1);

// One keystroke in the quick search box, with text of the messages; the
// first one (the folder not read yet) is timed apart from the following.
void BM_QuickSearchKeystroke(benchmark::State& state) {
    TOpenFolder open;
    auto* box = open.frame.findChild<QLineEdit*>(QStringLiteral("Edit1"));
    QElapsedTimer first;
    first.start();
    box->setText(QStringLiteral("会"));
    QCoreApplication::processEvents();
    state.counters["first_keystroke_ms"] = static_cast<double>(first.nsecsElapsed()) / 1e6;
    // The last text is in no message: its search walks the whole folder,
    // reading on from the event loop after the keystroke.
    const QStringList typed = {QStringLiteral("会议"), QStringLiteral("会议改"), QStringLiteral("会"),
                               QStringLiteral("无此内容")};
    auto* list = open.frame.findChild<TListModel*>();
    int at = 0;
    double longestStep = 0;
    double slowest = 0;
    for (auto _ : state) {
        QElapsedTimer keystroke;
        keystroke.start();
        box->setText(typed[at]);
        QCoreApplication::processEvents();
        slowest = std::max(slowest, static_cast<double>(keystroke.nsecsElapsed()) / 1e6);
        state.PauseTiming();
        while (list && list->readingOn()) {
            QElapsedTimer turn;
            turn.start();
            QCoreApplication::processEvents();
            longestStep = std::max(longestStep, static_cast<double>(turn.nsecsElapsed()) / 1e6);
        }
        state.ResumeTiming();
        at = (at + 1) % typed.size();
    }
    box->clear();
    state.counters["max_keystroke_ms"] = slowest;
    // The longest turn of the event loop while a search read on.
    state.counters["step_max_ms"] = longestStep;
    PeakMemory(state);
}
BENCHMARK(BM_QuickSearchKeystroke)->Unit(benchmark::kMillisecond);

} // namespace
