// wnserver answering a GetSql of 10,000 rows over loopback HTTP: the
// download of a large server address book.
#include "server/accounts.h"
#include "server/httpfront.h"
#include "server/rpcservice.h"
#include "server/store.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QTemporaryDir>

#include <httplib.h>

#include <benchmark/benchmark.h>

#include <thread>

namespace {
constexpr int kRows = 10000;

struct TLoopbackServer {
    TLoopbackServer()
        : store(folder.filePath(QStringLiteral("bench.db"))), service(store, TServerConfig{}),
          front(service) {
        TAccountFields fields;
        fields.cell = QStringLiteral("10657001");
        fields.password = QStringLiteral("pw");
        AddAccount(store.db(), QStringLiteral("1001"), fields);
        TTransaction transaction(store.db());
        ExecSql(store.db(), QStringLiteral("INSERT INTO PX_Group(CorpID,GroupName) VALUES('1001','客户')"));
        for (int i = 0; i < kRows; ++i) {
            TSqlQuery row(store.db(),
                          QStringLiteral("INSERT INTO PX_PHONE(CorpID,GroupID,Phone,PhoneName,sex,"
                                         "birthday,workPhone,comPany,address,email,qq,Remarks) VALUES("
                                         "'1001',1,?1,?2,'1','1990-01-01','010-88886666','鹪鹩演示有限公司',"
                                         "'北京市海淀区中关村大街1号','demo@example.com','10001','')"));
            row.bind(1, QStringLiteral("138%1").arg(i, 8, 10, QLatin1Char('0')));
            row.bind(2, QStringLiteral("联系人%1").arg(i));
            row.run();
        }
        transaction.commit();
        QString error;
        TListenOptions options;
        options.port = 0;
        if (!front.bind(options, &error))
            throw std::runtime_error(error.toStdString());
        thread = std::thread([this] { front.run(); });
    }
    ~TLoopbackServer() {
        front.stop();
        thread.join();
    }

    QTemporaryDir folder;
    TServerStore store;
    TRpcService service;
    THttpFront front;
    std::thread thread;
};

std::string Request(const char* method, const QString& params) {
    return QStringLiteral("{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"WnServer.DService1.%1\",\"params\":%2}")
        .arg(QLatin1String(method), params)
        .toStdString();
}

void GetSqlOf10000Rows(benchmark::State& state, bool gzip) {
    static TLoopbackServer server;
    httplib::Client client(server.front.url().section(u'/', 0, 2).toStdString());
    const auto login = client.Post(
        "/rpc",
        Request("GetProc",
                QStringLiteral(R"({"ProcName":"PP_LoginClient","Param":["1001","pw"],"iType":1,"Port":1})")),
        "application/json");
    if (!login) {
        state.SkipWithError("no login");
        return;
    }
    httplib::Headers headers{{"Authorization", "Bearer " + login->get_header_value("X-WN-Session")}};
    if (gzip)
        headers.emplace("Accept-Encoding", "gzip");
    const std::string body = Request(
        "GetSql", QStringLiteral(R"({"Sql":"SELECT  * FROM vPX_PHONE WHERE CorpID='1001'","Port":1})"));
    size_t bytes = 0;
    for (auto _ : state) {
        const auto response = client.Post("/rpc", headers, body, "application/json");
        if (!response || response->status != 200) {
            state.SkipWithError("call failed");
            return;
        }
        // The client parses the answer too before it can show a row.
        const QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromStdString(response->body));
        benchmark::DoNotOptimize(document);
        bytes = response->body.size();
    }
    state.counters["rows"] = kRows;
    state.counters["json_bytes"] = static_cast<double>(bytes);
}
} // namespace

BENCHMARK_CAPTURE(GetSqlOf10000Rows, plain, false)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(GetSqlOf10000Rows, gzip, true)->Unit(benchmark::kMillisecond)->UseRealTime();
