// Opening the SMS send log over loopback: 查询 on the old archive of an
// account with 90 days of history, which answers the limit of 1,000 rows,
// from the statement to the filled grid. The target is under half a second.
#include "receive/ui/framesendlog.h"
#include "serversession.h"

#include <QCoreApplication>
#include <QRadioButton>

#include <benchmark/benchmark.h>

// The fixture's wnserver lies beside the benchmark in the program folder.
QString BuiltProgramFolder() {
    return QCoreApplication::applicationDirPath();
}

namespace {

const QString kUid = QStringLiteral("acme01");

struct TLogs : TServerSession {
    TLogs()
        : TServerSession(kUid, QStringLiteral("pw1"), {}, [](TWnServerProcess& wnserver) {
              int exitCode = -1;
              wnserver.run({QStringLiteral("history"), QStringLiteral("--corp"), kUid,
                            QStringLiteral("--days"), QStringLiteral("90")},
                           &exitCode);
              if (exitCode != 0)
                  qFatal("cannot write the history");
          }) {}
};

TLogs& Logs() {
    return ServerSession<TLogs>();
}

void BM_Open1000RowSendLog(benchmark::State& state) {
    Logs();
    TFrameSMSLOG frame;
    frame.resize(1200, 700);
    frame.show();
    frame.SetTID(QStringLiteral("35"), QStringLiteral("0"));
    frame.findChild<QRadioButton*>(QStringLiteral("R3"))->click();
    frame.findChild<TDateBox*>(QStringLiteral("Date1"))->clear();
    frame.findChild<TDateBox*>(QStringLiteral("Date2"))->clear();
    for (auto _ : state) {
        frame.BtnRefreshClick();
        // Painted, footer included.
        QCoreApplication::processEvents();
        if (frame.grid().rowCount() != 1000)
            state.SkipWithError("the log did not answer 1000 rows");
    }
}
BENCHMARK(BM_Open1000RowSendLog)->Unit(benchmark::kMillisecond)->Iterations(10);

} // namespace
