// Opening the SMS send log over loopback: 查询 on the old archive of an
// account with 90 days of history, which answers the limit of 1,000 rows,
// from the statement to the filled grid. The target is under half a second.
#include "account/accountlogic.h"
#include "contactbook.h"
#include "localsession.h"
#include "receive/ui/framesendlog.h"
#include "remote/remotecall.h"
#include "wnserverprocess.h"

#include <QCoreApplication>
#include <QFile>
#include <QRadioButton>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <memory>

// The fixture's wnserver lies beside the benchmark in the program folder.
QString BuiltProgramFolder() {
    return QCoreApplication::applicationDirPath();
}

namespace {

const QString kUid = QStringLiteral("acme01");

void EndLogs();

struct TLogs : TLocalSession {
    QTemporaryDir folder;
    TWnServerProcess server;

    TLogs() {
        UseBenchFolder(folder.path());
        if (!server.addAccount(kUid, QStringLiteral("1065701"), QStringLiteral("pw1"), {}))
            qFatal("cannot add the account");
        int exitCode = -1;
        server.run({QStringLiteral("history"), QStringLiteral("--corp"), kUid, QStringLiteral("--days"),
                    QStringLiteral("90")},
                   &exitCode);
        if (exitCode != 0)
            qFatal("cannot write the history");
        if (!server.start())
            qFatal("cannot start wnserver: %s", qPrintable(server.output()));
        QFile ini(folder.path() + QStringLiteral("/Setting.ini"));
        if (!ini.open(QIODevice::WriteOnly) ||
            ini.write(QStringLiteral("[Setting]\r\nURL=%1\r\n").arg(server.url()).toUtf8()) < 0)
            qFatal("cannot write Setting.ini");
        ini.close();
        begin(kUid);
        qAddPostRoutine(EndLogs);
        InitServer(*global);
        if (LoginClient(kUid, QStringLiteral("pw1")) != TLoginOutcome::LoggedIn)
            qFatal("cannot log in");
        if (!logIn(kUid))
            qFatal("cannot open the database: %s", qPrintable(dm->LastError()));
    }
    ~TLogs() {
        DisconnectServer();
        end();
    }
};

std::unique_ptr<TLogs>& Logs() {
    static std::unique_ptr<TLogs> logs;
    if (!logs)
        logs = std::make_unique<TLogs>();
    return logs;
}

// The session ends while the application stands.
void EndLogs() {
    Logs().reset();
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
