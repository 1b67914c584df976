// wnserver answering a GetSql of 10,000 rows over loopback HTTP: the
// download of a large server address book.
#include "rpcrequest.h"
#include "server/accounts.h"
#include "server/httpfront.h"
#include "server/rpcservice.h"
#include "server/store.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QUrl>

#include <httplib.h>

#include <benchmark/benchmark.h>

#include <thread>

namespace {
// This count is both what the server book holds and what the rows counter reports.
constexpr int kRows = 10000;

// Binds the front to a free loopback port and serves it on a thread of its own.
std::thread ServeOnLoopback(THttpFront& front) {
    // Port 0 asks for a free port. The returned thread captures the front by reference, so the
    // caller must keep the front alive and call stop before joining.
    QString error;
    TListenOptions options;
    options.port = 0;
    if (!front.bind(options, &error))
        throw std::runtime_error(error.toStdString());
    return std::thread([&front] { front.run(); });
}

// The server is filled with 10,000 contacts of company 1001 before it starts serving.
struct TLoopbackServer {
    TLoopbackServer()
        : store(folder.filePath(QStringLiteral("bench.db"))), service(store, TServerConfig{}),
          front(service) {
        TAccountFields fields;
        fields.cell = QStringLiteral("10657001");
        fields.password = QStringLiteral("pw");
        {
            // The lock lives only in this block, so it is released before the front starts
            // serving.
            const TLockedDb db = store.Lock();
            AddAccount(*db, QStringLiteral("1001"), fields);
            // One transaction around all 10,000 inserts, committed once below.
            TTransaction transaction(*db);
            ExecSql(*db, QStringLiteral("INSERT INTO PX_Group(CorpID,GroupName) VALUES('1001','客户')"));
            for (int i = 0; i < kRows; ++i) {
                TSqlQuery row(
                    *db, QStringLiteral("INSERT INTO PX_PHONE(CorpID,GroupID,Phone,PhoneName,sex,"
                                        "birthday,workPhone,comPany,address,email,qq,Remarks) VALUES("
                                        "'1001',1,?1,?2,'1','1990-01-01','010-88886666','鹪鹩演示有限公司',"
                                        "'北京市海淀区中关村大街1号','demo@example.com','10001','')"));
                // The phone for i = 42 is "138" plus 42 padded to eight digits: "13800000042". The
                // name for that row is "联系人42".
                row.bind(1, QStringLiteral("138%1").arg(i, 8, 10, QLatin1Char('0')));
                row.bind(2, QStringLiteral("联系人%1").arg(i));
                row.run();
            }
            transaction.commit();
        }
        // Serving starts only after the rows are committed.
        thread = ServeOnLoopback(front);
    }
    // stop comes before join, as in ServeOnLoopback's contract.
    ~TLoopbackServer() {
        front.stop();
        thread.join();
    }

    // folder is declared before store because store's initialiser reads folder.filePath.
    QTemporaryDir folder;
    TServerStore store;
    TRpcService service;
    THttpFront front;
    std::thread thread;
};

// The server is static: it is built on the first call and shared by the plain and gzip cases, so
// the 10,000 inserts happen once and are never timed.
void GetSqlOf10000Rows(benchmark::State& state, bool gzip) {
    static TLoopbackServer server;
    httplib::Client client(server.front.url().section(u'/', 0, 2).toStdString());
    // The login happens once per case, outside the timed loop.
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
    // Accept-Encoding is the only difference between the two cases.
    if (gzip)
        headers.emplace("Accept-Encoding", "gzip");
    const std::string body = Request(
        "GetSql", QStringLiteral(R"({"Sql":"SELECT  * FROM vPX_PHONE WHERE CorpID='1001'","Port":1})"));
    size_t bytes = 0;
    // Each timed iteration covers the request, the server's query, the transfer and the
    // client-side JSON parse.
    for (auto _ : state) {
        const auto response = client.Post("/rpc", headers, body, "application/json");
        // Any failed call ends the case with an error instead of timing a broken answer.
        if (!response || response->status != 200) {
            state.SkipWithError("call failed");
            return;
        }
        // The client parses the answer too before it can show a row.
        const QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromStdString(response->body));
        benchmark::DoNotOptimize(document);
        // The size of the last answer body, as the client holds it.
        bytes = response->body.size();
    }
    state.counters["rows"] = kRows;
    state.counters["json_bytes"] = static_cast<double>(bytes);
}
} // namespace

// Real time is used because the server does its work on its own thread.
BENCHMARK_CAPTURE(GetSqlOf10000Rows, plain, false)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(GetSqlOf10000Rows, gzip, true)->Unit(benchmark::kMillisecond)->UseRealTime();

// Query latency while the delivery pass works through 200,000 queued
// numbers, a login while 10 or 300 slow peers trickle their headers, and
// the answer time of a wrong login for a known and an unknown name.
#include "server/delivery.h"
#include "server/procedures.h"

#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {
struct TBacklogServer {
    // Both delays are zero so the delivery pass works on queued rows at once.
    TBacklogServer()
        : store(folder.filePath(QStringLiteral("backlog.db"))), service(store, Config()), front(service) {
        TAccountFields fields;
        fields.cell = QStringLiteral("10657001");
        fields.password = QStringLiteral("pw");
        // The company starts with a balance of 300000 for the queued sends.
        fields.balance = 300000;
        AddAccount(store.Lock(), QStringLiteral("1001"), fields);
        thread = ServeOnLoopback(front);
    }
    ~TBacklogServer() {
        front.stop();
        thread.join();
    }
    static TServerConfig Config() {
        TServerConfig config;
        config.sendDelaySeconds = 0;
        config.reportDelaySeconds = 0;
        return config;
    }
    // Sends go through ExecProcedure directly rather than over HTTP, in batches of 5,000. Batch 3,
    // item 7 is 3 × 5000 + 7 = 15007 padded to nine digits: "13000015007".
    void queue(int batches) {
        TSessions sessions(720, 5, 300);
        for (int batch = 0; batch < batches; ++batch) {
            QStringList numbers;
            for (int i = 0; i < 5000; ++i)
                numbers.append(QStringLiteral("13%1").arg(batch * 5000 + i, 9, 10, QLatin1Char('0')));
            ExecProcedure(store, sessions, QStringLiteral("PP_SMSSend"),
                          {QStringLiteral("1001"), QStringLiteral("pw"), QVariant(), QStringLiteral("通知"),
                           QVariant(), QString(), 0, 3, 0, numbers.join(u',')},
                          1, QStringLiteral("1001"));
        }
    }
    QTemporaryDir folder;
    TServerStore store;
    TRpcService service;
    THttpFront front;
    std::thread thread;
};

// The correct login shared by the three cases below.
std::string LoginBody() {
    return Request(
        "GetProc",
        QStringLiteral(R"({"ProcName":"PP_LoginClient","Param":["1001","pw"],"iType":1,"Port":1})"));
}

void QueryDuringBacklog(benchmark::State& state) {
    TBacklogServer server;
    // 40 batches of 5,000 give 200,000 queued numbers, the figure reported in queued_numbers.
    server.queue(40);
    httplib::Client client(server.front.url().section(u'/', 0, 2).toStdString());
    const auto login = client.Post("/rpc", LoginBody(), "application/json");
    if (!login) {
        state.SkipWithError("no login");
        return;
    }
    httplib::Headers headers{{"Authorization", "Bearer " + login->get_header_value("X-WN-Session")}};
    const std::string body = Request(
        "GetValue",
        QStringLiteral(R"({"Sql":"SELECT TOP 1 Balance From Account WHERE CorpID='1001'","Port":1})"));
    // The delivery pass is constructed only after the queue is full and the login done, and it
    // lives until the function returns, across all timed queries.
    TDeliveryLoop delivery(server.store, TBacklogServer::Config());
    double slowest = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const auto response = client.Post("/rpc", headers, body, "application/json");
        const double ms =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        if (!response || response->status != 200) {
            state.SkipWithError("query failed");
            return;
        }
        // The slowest query is reported rather than an average, since a stall while delivery works
        // would show there.
        slowest = std::max(slowest, ms);
        // The pause spreads the 150 queries over at least 3 seconds (150 × 20 ms) of the backlog.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    state.counters["slowest_ms"] = slowest;
    state.counters["queued_numbers"] = 200000;
}

// state.range(0) peers from 10 loopback addresses (127.0.0.2 …), each
// sending the start of a request and then a header byte every 200 ms.
void LoginUnderSlowPeers(benchmark::State& state) {
    // The server is static, so the 10- and 300-peer cases share one server.
    static TBacklogServer server;
    const QUrl url(server.front.url());
    const int count = static_cast<int>(state.range(0));
    std::atomic<bool> stop{false};
    std::thread peers([&stop, &url, count] {
        std::vector<int> fds;
        for (int i = 0; i < count; ++i) {
            const int fd = socket(AF_INET, SOCK_STREAM, 0);
            sockaddr_in source{};
            source.sin_family = AF_INET;
            // Each socket is bound to its source address before connecting: peer i = 13 uses
            // 127.0.0.(2 + 13 % 10) = 127.0.0.5.
            source.sin_addr.s_addr = htonl(INADDR_LOOPBACK + 1 + static_cast<uint32_t>(i % 10));
            bind(fd, reinterpret_cast<sockaddr*>(&source), sizeof source);
            sockaddr_in address{};
            address.sin_family = AF_INET;
            address.sin_port = htons(static_cast<uint16_t>(url.port()));
            address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            // Only the request line and an unfinished header are sent, so the server keeps waiting
            // for the headers to end. The fd is kept even if connect fails.
            if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
                const char head[] = "POST /rpc HTTP/1.1\r\nHost: x\r\nX-Slow: ";
                send(fd, head, sizeof head - 1, MSG_NOSIGNAL);
            }
            fds.push_back(fd);
        }
        // One byte every 200 ms per socket, sent with MSG_DONTWAIT so a full socket buffer does
        // not stall the loop for the others.
        while (!stop) {
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            for (const int fd : fds)
                send(fd, "a", 1, MSG_NOSIGNAL | MSG_DONTWAIT);
        }
        for (const int fd : fds)
            close(fd);
    });
    // The 500 ms pause gives the peers time to connect before the first timed login.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    // RemovePath leaves the scheme, host and port.
    httplib::Client client(url.toString(QUrl::RemovePath).toStdString());
    double slowest = 0;
    int failed = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const auto response = client.Post("/rpc", LoginBody(), "application/json");
        slowest = std::max(
            slowest,
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        // Failed logins are counted rather than ending the case, so the run still reports its
        // latency.
        if (!response || response->get_header_value("X-WN-Session").empty())
            ++failed;
    }
    // The stop is set only after timing. The peer thread notices it within one 200 ms sleep and
    // then closes every socket.
    stop = true;
    peers.join();
    state.counters["slowest_ms"] = slowest;
    state.counters["failed_logins"] = failed;
    state.counters["slow_peers"] = count;
}

// The answer time of a login with a wrong password (state.range(0) = 1) and
// of one with a name that is no account (0): the two must not tell the
// names apart.
void WrongLogin(benchmark::State& state) {
    static TBacklogServer server;
    httplib::Client client(server.front.url().section(u'/', 0, 2).toStdString());
    // Argument 1 tests the known name "1001"; argument 0 tests unknown names.
    const bool known = state.range(0) == 1;
    // No lock gets in the way: an unknown name is a new one each time, and
    // the account's counter is cleared by a right login every fourth round.
    int round = 0;
    for (auto _ : state) {
        // Unknown names run "90", "91", "92", …, so no name is ever repeated.
        const QString name = known ? QStringLiteral("1001") : QStringLiteral("9%1").arg(round);
        const std::string body =
            Request("GetProc", QStringLiteral(R"({"ProcName":"PP_LoginClient","Param":["%1","wrong"],)"
                                              R"("iType":1,"Port":1})")
                                   .arg(name));
        const auto response = client.Post("/rpc", body, "application/json");
        if (!response) {
            state.SkipWithError("no answer");
            break;
        }
        // For the known name, every fourth round makes a correct login outside the timing. round
        // advances here for known names and in the else branch for unknown ones.
        if (known && ++round % 4 == 0) {
            state.PauseTiming();
            client.Post("/rpc", LoginBody(), "application/json");
            state.ResumeTiming();
        } else if (!known) {
            ++round;
        }
    }
}
} // namespace

// 150 iterations keep the queries running while the 200,000-number backlog is being worked.
BENCHMARK(QueryDuringBacklog)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(150);
BENCHMARK(LoginUnderSlowPeers)
    ->Arg(10)
    ->Arg(300)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(50);
// 20 wrong logins for each name kind.
BENCHMARK(WrongLogin)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(20);
