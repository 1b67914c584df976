// 20 clients making 200 calls each, through one wnserver instance on
// SQLite, and through one and through two instances on one PostgreSQL
// database (started for the run on loopback). Each client is a company of
// its own with one kept-alive connection; its calls cycle through a
// balance check, its send log and a one-number SMS batch. Reports calls per
// second and the latency percentiles of the same run.
#include "pgcluster.h"
#include "rpcrequest.h"

#include "server/accounts.h"
#include "server/delivery.h"
#include "server/httpfront.h"
#include "server/rpcservice.h"
#include "server/store.h"

#include <QTemporaryDir>

#include <httplib.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace {
// 20 clients times 200 calls gives 4,000 latencies for each run.
constexpr int kClients = 20;
constexpr int kCalls = 200;

// One wnserver as "wnserver serve" runs it: its own connections to the
// store, sessions, HTTP front and delivery pass.
struct TInstance {
    // The store gets two connections beyond the front's default thread count. Port 0 lets the
    // system pick a free port, and a bind failure throws, so the benchmark never runs against an
    // instance that is not listening.
    explicit TInstance(const QString& location)
        : store(location, TFrontLimits{}.threads + 2), service(store, TServerConfig{}), front(service),
          delivery(store, TServerConfig{}) {
        QString error;
        TListenOptions options;
        options.port = 0;
        if (!front.bind(options, &error))
            throw std::runtime_error(error.toStdString());
        // The front is served on its own thread; the destructor must call stop first, because join
        // waits for run to return.
        thread = std::thread([this] { front.run(); });
    }
    ~TInstance() {
        front.stop();
        thread.join();
    }
    // Members are built in declaration order, so the store exists before the service, front and
    // delivery pass that take it, and it is destroyed after them.
    TServerStore store;
    TRpcService service;
    THttpFront front;
    TDeliveryLoop delivery;
    std::thread thread;
};

// Client 0 is company "3001" and client 19 is "3020", so each client logs in as a company of its
// own.
QString Corp(int client) {
    return QString::number(3001 + client);
}

// A store of its own is opened only for seeding and is gone before the instances open the same
// location. Client 5 gets cell "10657005"; every company starts with a balance of 100000.
void AddCompanies(const QString& location) {
    TServerStore store(location);
    for (int client = 0; client < kClients; ++client) {
        TAccountFields fields;
        fields.cell = QStringLiteral("106570%1").arg(client, 2, 10, QLatin1Char('0'));
        fields.password = QStringLiteral("pw");
        fields.balance = 100000;
        AddAccount(store.Lock(), Corp(client), fields);
    }
}

// Runs the clients against the instances (client i uses instance i mod n);
// answers every call's latency in microseconds, and the seconds of the run.
std::vector<double> RunClients(const std::vector<std::unique_ptr<TInstance>>& instances, double* seconds,
                               bool* failed) {
    // Each thread gathers its latencies in a local vector and merges them here once, under the
    // mutex, so the lock stays out of the timed calls.
    std::vector<double> latencies;
    std::mutex mutex;
    std::vector<std::thread> clients;
    const auto start = std::chrono::steady_clock::now();
    for (int client = 0; client < kClients; ++client) {
        // The client index is captured by value; everything else is captured by reference and
        // stays valid because every thread is joined before this function returns.
        clients.emplace_back([&, client] {
            const QString corp = Corp(client);
            // Client i uses instance i mod n: with two instances, client 3 talks to instance 1.
            // section(u'/', 0, 2) keeps only the scheme and the host:port of the front's URL.
            httplib::Client http(instances[static_cast<size_t>(client) % instances.size()]
                                     ->front.url()
                                     .section(u'/', 0, 2)
                                     .toStdString());
            http.set_keep_alive(true);
            // Without it the kept-alive calls wait for delayed ACKs (40 ms each).
            http.set_tcp_nodelay(true);
            // The login is not timed. Its session header is what authorises every later call.
            const auto login = http.Post(
                "/rpc",
                Request("GetProc",
                        QStringLiteral(R"({"ProcName":"PP_LoginClient","Param":["%1","pw"],"iType":1})")
                            .arg(corp)),
                "application/json");
            // A failed login marks the whole run as failed, and that client makes no calls.
            if (!login || login->get_header_value("X-WN-Session").empty()) {
                *failed = true;
                return;
            }
            const httplib::Headers headers{
                {"Authorization", "Bearer " + login->get_header_value("X-WN-Session")}};
            // call % 3 cycles through balance, send log and one-number SMS; over 200 calls that is
            // 67, 67 and 66 calls of each.
            const std::string calls[] = {
                Request("GetValue",
                        QStringLiteral(R"({"Sql":"SELECT TOP 1 Balance From Account WHERE CorpID='%1'"})")
                            .arg(corp)),
                Request(
                    "GetSql",
                    QStringLiteral(R"({"Sql":"SELECT TOP 1000 Phone,sContent,Flag,Status,createdate,)"
                                   R"(sendDate,DelayDate FROM vPX_SENDA WHERE AFLAG<2 AND CorpId = '%1'"})")
                        .arg(corp)),
                Request(
                    "ExecProc",
                    QStringLiteral(R"({"ProcName":"PP_SMSSend","Param":["%1","pw",null,"通知",null,"",0,3,0,)"
                                   R"("13800000001"],"Port":1})")
                        .arg(corp)),
            };
            std::vector<double> mine;
            for (int call = 0; call < kCalls; ++call) {
                // The latency of each call runs from just before the Post to the return of the
                // answer, in microseconds.
                const auto before = std::chrono::steady_clock::now();
                const auto response = http.Post("/rpc", headers, calls[call % 3], "application/json");
                mine.push_back(
                    std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - before)
                        .count());
                // A call counts as failed if there is no answer, if the status is not 200, or if
                // the body lacks "sErr":"OK".
                if (!response || response->status != 200 ||
                    response->body.find("\"sErr\":\"OK\"") == std::string::npos)
                    *failed = true;
            }
            std::lock_guard<std::mutex> lock(mutex);
            latencies.insert(latencies.end(), mine.begin(), mine.end());
        });
    }
    for (std::thread& client : clients)
        client.join();
    *seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // The latencies are sorted so that Percentile can pick its value by index.
    std::sort(latencies.begin(), latencies.end());
    return latencies;
}

// The index is share × size, capped at the last element. For 4,000 latencies, p50 reads index
// 2000, p95 reads 3800 and p99 reads 3960. The result is returned in milliseconds.
double Percentile(const std::vector<double>& sorted, double share) {
    if (sorted.empty())
        return 0;
    const size_t at =
        std::min(sorted.size() - 1, static_cast<size_t>(share * static_cast<double>(sorted.size())));
    return sorted[at] / 1000.0;
}

// The default location is an SQLite file in a temporary folder. For PostgreSQL it is replaced by a
// fresh database on the shared cluster, so each case starts empty.
void Calls(benchmark::State& state, bool postgres, int instanceCount) {
    QTemporaryDir folder;
    QString location = folder.filePath(QStringLiteral("bench.db"));
    if (postgres) {
        QString why;
        TPgCluster* cluster = TPgCluster::shared(&why);
        // With no cluster available, the case is skipped and the reason is reported.
        if (!cluster) {
            state.SkipWithError(why.toStdString().c_str());
            return;
        }
        location = cluster->freshDatabase();
    }
    // The companies exist before any instance starts serving.
    AddCompanies(location);
    std::vector<std::unique_ptr<TInstance>> instances;
    for (int i = 0; i < instanceCount; ++i)
        instances.push_back(std::make_unique<TInstance>(location));
    std::vector<double> latencies;
    double seconds = 0;
    bool failed = false;
    // Each case runs one iteration (see registrations below), so this loop body runs once.
    for (auto _ : state)
        latencies = RunClients(instances, &seconds, &failed);
    if (failed) {
        state.SkipWithError("a call failed");
        return;
    }
    // Calls per second is 4,000 divided by the wall seconds of the run.
    state.counters["calls_per_s"] = static_cast<double>(latencies.size()) / seconds;
    state.counters["p50_ms"] = Percentile(latencies, 0.50);
    state.counters["p95_ms"] = Percentile(latencies, 0.95);
    state.counters["p99_ms"] = Percentile(latencies, 0.99);
}
} // namespace

// Real time is used because the work happens on client and server threads, not on the benchmark
// thread.
BENCHMARK_CAPTURE(Calls, sqlite_one_instance, false, 1)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(Calls, postgresql_one_instance, true, 1)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(Calls, postgresql_two_instances, true, 2)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
