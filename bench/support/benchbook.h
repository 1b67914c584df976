#pragma once
// What the list benchmarks share: the process's peak memory as a counter,
// scrolling a grid to its end, and one made-up address book in a temporary program folder, logged in,
// built once per benchmark program (a million contacts take a while) and
// closed with the application.
#include "contactbook.h"
#include "localsession.h"
#include "ui/listframe/listgrid.h"
#include "lists/listmodel.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QScrollBar>
#include <QTableView>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <functional>

#include <sys/resource.h>

// The process's peak memory so far as "peak_MB", and the rows benchmarked.
inline void ReportPeakMemory(benchmark::State& state, int rows) {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    state.counters["peak_MB"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
    state.counters["rows"] = rows;
}

// The operator drags the grid's scroll bar to the bottom again and again
// until the list is read to its end, one window per step; returns the
// slowest step in milliseconds.
inline double ScrollToEnd(TListGrid& grid) {
    QScrollBar* bar = grid.view()->verticalScrollBar();
    double slowest = 0;
    while (grid.listModel()->canFetchMore({})) {
        QElapsedTimer step;
        step.start();
        bar->setValue(bar->maximum());
        QCoreApplication::processEvents();
        slowest = std::max(slowest, static_cast<double>(step.nsecsElapsed()) / 1e6);
    }
    return slowest;
}

class TBenchBook : public TLocalSession {
public:
    // The book of the first call; later calls get the same one.
    static TBenchBook& Shared(const QString& uid, int contacts, const std::function<qint64(int)>& groupOf) {
        static TBenchBook book(uid, contacts, groupOf);
        return book;
    }
    const QString uid;

private:
    TBenchBook(const QString& account, int contacts, const std::function<qint64(int)>& groupOf) : uid(account) {
        UseBenchFolder(folder_.path());
        begin(uid);
        // The database closes while the application still stands, before its folder goes.
        open_ = this;
        qAddPostRoutine([] {
            if (open_)
                open_->end();
        });
        if (!logIn(uid))
            qFatal("cannot open the database: %s", qPrintable(dm->LastError()));
        FillContacts(dm->Conn(), uid, contacts, groupOf);
    }
    ~TBenchBook() {
        open_ = nullptr;
        end();
    }
    QTemporaryDir folder_;
    static inline TBenchBook* open_ = nullptr;
};
