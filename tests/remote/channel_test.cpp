/*
 * Tests the remote call channel against a local stub HTTP server that records every request it
 * gets and answers through a handler each test can swap. The fixture writes Setting.ini, rebuilds
 * the global state and runs InitServer, so each test starts from settings it chose. TearDown
 * disconnects, restores the timeouts and drops the global. Tests drive the Remote* helpers,
 * RemoteChannel and DService1 directly. They then check the recorded requests (request line,
 * headers, JSON-RPC body) together with the messages and busy counts collected by the prompter.
 */
#include "remote/channel.h"
#include "remote/dservice.h"
#include "remote/remotecall.h"
#include "session/global.h"
#include "stubserver.h"
#include "testsupport.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTimer>

#include <memory>

namespace {

// A one-column, one-row data set in the "$dataset" JSON shape. The result-conventions test looks
// it up as "corpid" and expects "1001", so a column named CorpID must be found under that name.
const QJsonValue kRowSet =
    QJsonDocument::fromJson(R"({"$dataset":{"columns":[{"name":"CorpID","type":"text"}],
    "rows":[["1001"]]}})")
        .object();

// Answers every operation successfully with a Ret of the right kind.
TStubResponse Successful(const TStubRequest& request) {
    // Methods arrive fully qualified, e.g. "WnServer.DService1.ExecSql", so dispatch goes by
    // suffix.
    const QString method = request.Json().value(QStringLiteral("method")).toString();
    // A Ret of 5 is what RemoteExecSql is expected to return on success.
    if (method.endsWith(QStringLiteral("ExecSql")))
        return TStubServer::Result(request, QStringLiteral("OK"), 5);
    if (method.endsWith(QStringLiteral("ExecProc")))
        return TStubServer::Result(request, QStringLiteral("OK"), QStringLiteral("12345"));
    // GetValue answers 250.5, which the helpers hand back as a double QVariant.
    if (method.endsWith(QStringLiteral("GetValue")))
        return TStubServer::Result(request, QStringLiteral("OK"), 250.5);
    // Every other method, such as the GetSql and GetProc calls, gets the row set.
    return TStubServer::Result(request, QStringLiteral("OK"), kRowSet);
}

class RemoteChannelStub : public TProgramFolderTest {
protected:
    void SetUp() override {
        TProgramFolderTest::SetUp();
        // The default handler; individual tests replace it with SetHandler.
        stub.SetHandler(Successful);
        // RecNo is written in hex: 0x10 is expected to reach the server as the Port parameter 16.
        Configure(QStringLiteral("URL=%1\nRecNo=0x10\n").arg(stub.Url()));
    }
    void TearDown() override {
        // Disconnecting first drops any session token before the global state it was built from
        // goes away.
        DisconnectServer();
        // Tests shorten the timeouts on the shared channel, so the values are set back here to
        // keep one test's limits out of the next.
        RemoteChannel().SetTimeouts(10000, 60000);
        global.reset();
        TProgramFolderTest::TearDown();
    }
    // Writes Setting.ini and configures the channel from it, as the data module does.
    void Configure(const QString& settings) {
        // Settings go into the program folder's Setting.ini under a [Setting] section, and
        // InitServer reads them from there.
        writeFile(QStringLiteral("Setting.ini"), (QStringLiteral("[Setting]\n") + settings).toUtf8());
        // The old global is destroyed before the new one is built, so at most one exists at a
        // time.
        global.reset();
        global = std::make_unique<TGlobal>();
        InitServer(*global);
    }
    // RemoteExecProc returns its answer through an out parameter; this wrapper turns it into a
    // return value.
    QString RunExecProc(const QString& name, const QVariantList& args) {
        QString answer;
        RemoteExecProc(name, args, answer);
        return answer;
    }

    // The stub keeps every request in stub.requests, in arrival order, until a test clears it.
    TStubServer stub;
    std::unique_ptr<TGlobal> global;
};

} // namespace

// Three calls of different kinds must each send exactly one request with the same transport
// headers.
TEST_F(RemoteChannelStub, CallsCarryTheAgreedHeadersAndParameters) {
    EXPECT_EQ(RemoteExecSql(QStringLiteral("UPDATE PX_SMSGET SET Flag=1 WHERE ID=3")), 5);
    const QDateTime when(QDate(2026, 12, 13), QTime(8, 30), Qt::LocalTime);
    // Argument kinds cover string, integer, bytes, date-time and null, one of each, so every JSON
    // encoding shows up in one array.
    EXPECT_EQ(RunExecProc(QStringLiteral("PP_MMSSend"), {QStringLiteral("1001"), qlonglong(7),
                                                         QByteArray("\x00\x01", 2), when, QVariant()}),
              QStringLiteral("12345"));
    TClientDataSet ds;
    // The last argument, 1, becomes iType in the request, while RemoteExecProc sends iType 0.
    RemoteGetProc(QStringLiteral("PP_PeopleUP"), QVariantList{1}, ds, 1);
    EXPECT_TRUE(ds.Active());

    ASSERT_EQ(stub.requests.size(), 3);
    for (const TStubRequest& request : stub.requests) {
        EXPECT_EQ(request.requestLine, QByteArray("POST /rpc HTTP/1.1"));
        EXPECT_EQ(request.Header("Content-Type"), QByteArray("application/json"));
        EXPECT_EQ(request.Header("User-Agent"), QByteArray("WNClient APP3"));
        EXPECT_EQ(request.Header("Accept-Encoding"), QByteArray("gzip"));
        // The raw headers map is checked with the lower-case name, while Header() is given the
        // usual capitalisation. Before any login no Authorization header is sent at all, not even
        // an empty one.
        EXPECT_FALSE(request.headers.contains("authorization"));
        EXPECT_EQ(request.Json().value(QStringLiteral("jsonrpc")).toString(), QStringLiteral("2.0"));
        EXPECT_TRUE(request.Json().value(QStringLiteral("id")).isDouble());
        // 16 here is RecNo=0x10 from SetUp, read as hex.
        EXPECT_EQ(
            request.Json().value(QStringLiteral("params")).toObject().value(QStringLiteral("Port")).toInt(),
            16)
            << "Port is RecNo";
    }
    const QJsonObject exec = stub.requests[0].Json();
    EXPECT_EQ(exec.value(QStringLiteral("method")).toString(), QStringLiteral("WnServer.DService1.ExecSql"));
    EXPECT_EQ(exec.value(QStringLiteral("params")).toObject().value(QStringLiteral("Sql")).toString(),
              QStringLiteral("UPDATE PX_SMSGET SET Flag=1 WHERE ID=3"));

    const QJsonObject proc = stub.requests[1].Json();
    EXPECT_EQ(proc.value(QStringLiteral("method")).toString(), QStringLiteral("WnServer.DService1.ExecProc"));
    const QJsonObject procParams = proc.value(QStringLiteral("params")).toObject();
    EXPECT_EQ(procParams.value(QStringLiteral("ProcName")).toString(), QStringLiteral("PP_MMSSend"));
    EXPECT_EQ(procParams.value(QStringLiteral("iType")).toInt(), 0);
    // Compared as compact JSON text, so order and encoding must match exactly. Bytes 00 01 become
    // {"$bytes":"AAE="}, the date becomes {"$date":...} and the null QVariant becomes null.
    EXPECT_EQ(
        QJsonDocument(procParams.value(QStringLiteral("Param")).toArray()).toJson(QJsonDocument::Compact),
        QByteArray(R"(["1001",7,{"$bytes":"AAE="},{"$date":"2026-12-13T08:30:00"},null])"));
    EXPECT_EQ(stub.requests[2]
                  .Json()
                  .value(QStringLiteral("params"))
                  .toObject()
                  .value(QStringLiteral("iType"))
                  .toInt(),
              1);
}

// Each case's answer is run through all four helpers in turn, so one table fixes the result
// convention of every helper for every kind of answer.
TEST_F(RemoteChannelStub, ResultConventionsForEveryKindOfAnswer) {
    QByteArray gzipped;
    struct TCase {
        const char* what;
        std::function<TStubResponse(const TStubRequest&)> answer;
        int execSql;
        QVariant value;
        QString procAnswer; // empty: the transport's error text, checked for not being empty
        bool dataSetOpen;
    };
    // A well-formed reply carrying the given sErr and a null Ret.
    const auto withSErr = [](const QString& sErr) {
        return [sErr](const TStubRequest& r) { return TStubServer::Result(r, sErr, QJsonValue()); };
    };
    // In this table, answers where the server reports an sErr other than OK give -99 from
    // RemoteExecSql. Transport, HTTP, decoding and id failures, as well as "OK without a row set",
    // give -100.
    const TCase cases[] = {
        {"success", Successful, 5, QVariant(250.5), QStringLiteral("12345"), true},
        {"success, compressed",
         [](const TStubRequest& r) {
             // The same answer as success, compressed and marked with Content-Encoding, must give
             // identical results.
             TStubResponse response = Successful(r);
             response.body = GzipForTest(response.body);
             response.AddHeader("Content-Encoding", "gzip");
             return response;
         },
         5, QVariant(250.5), QStringLiteral("12345"), true},
        {"server error text", withSErr(QStringLiteral("余额不足")), -99, QVariant(QStringLiteral("余额不足")),
         QStringLiteral("余额不足"), false},
        {"no value", withSErr(QStringLiteral("Err")), -99, QVariant(), QStringLiteral("Err"), false},
        {"row not found", withSErr(QStringLiteral("REC0")), -99, QVariant(QStringLiteral("REC0")),
         QStringLiteral("REC0"), false},
        {"status 500",
         [](const TStubRequest&) { return TStubServer::Body("oops", 500); },
         -100,
         QVariant(),
         {},
         false},
        {"status 401 with an error member",
         [](const TStubRequest&) {
             return TStubServer::Body(
                 R"({"jsonrpc":"2.0","id":1,"error":{"code":-32001,"message":"会话无效"}})", 401);
         },
         -100,
         QVariant(),
         {},
         false},
        {"malformed body",
         [](const TStubRequest&) { return TStubServer::Body("<html>busy</html>"); },
         -100,
         QVariant(),
         {},
         false},
        {"broken gzip",
         [](const TStubRequest&) { return TStubServer::Body(GzipForTest(QByteArray(500, 'x')).left(20)); },
         -100,
         QVariant(),
         {},
         false},
        {"error member",
         [](const TStubRequest& r) {
             // The error member echoes the request id, so it is taken as this call's answer, and
             // its message becomes the procedure's answer text.
             return TStubServer::Body(
                 QJsonDocument(QJsonObject{{QStringLiteral("jsonrpc"), QStringLiteral("2.0")},
                                           {QStringLiteral("id"), r.Json().value("id")},
                                           {QStringLiteral("error"),
                                            QJsonObject{{QStringLiteral("code"), -32601},
                                                        {QStringLiteral("message"),
                                                         QStringLiteral("Method not found")}}}})
                     .toJson());
         },
         -100, QVariant(), QStringLiteral("Method not found"), false},
        {"answer to another call",
         [](const TStubRequest&) {
             // The id 987654 cannot match the request, so a well-formed OK answer is still
             // rejected.
             return TStubServer::Body(R"({"jsonrpc":"2.0","id":987654,"result":{"sErr":"OK","Ret":1}})");
         },
         -100,
         QVariant(),
         {},
         false},
        {"OK without a row set", withSErr(QStringLiteral("OK")), -100, QVariant(), QStringLiteral(""), false},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.what);
        stub.SetHandler(c.answer);
        EXPECT_EQ(RemoteExecSql(QStringLiteral("UPDATE x")), c.execSql);
        const QVariant value = RemoteGetValue(QStringLiteral("SELECT x"));
        EXPECT_EQ(value, c.value);
        EXPECT_EQ(value.isNull(), c.value.isNull());
        const QString answer = RunExecProc(QStringLiteral("PP_UpdPwd"), {QStringLiteral("1001")});
        // A null procAnswer means any non-empty error text will do, an empty one means the answer
        // must be empty, and anything else must match exactly.
        if (c.procAnswer.isNull())
            EXPECT_FALSE(answer.isEmpty());
        else if (c.procAnswer.isEmpty())
            EXPECT_TRUE(answer.isEmpty());
        else
            EXPECT_EQ(answer, c.procAnswer);
        TClientDataSet ds;
        // The data set starts open with one row, so a failing GetSql has to close it and drop the
        // old rows, not leave them in place.
        ds.LoadPacket(TDataPacket{{{QStringLiteral("Old"), TFieldType::Int}}, {{1}}});
        RemoteGetSql(QStringLiteral("SELECT x"), ds);
        EXPECT_EQ(ds.Active(), c.dataSetOpen);
        if (c.dataSetOpen)
            EXPECT_EQ(ds.FieldByName(QStringLiteral("corpid")).AsString(), QStringLiteral("1001"));
        else
            EXPECT_EQ(ds.RecordCount(), 0) << "the old rows are gone";
        // Only the 401 case may show messages, and each must say the login has lapsed. Clearing
        // them keeps the final check meaningful.
        if (QByteArray(c.what).contains("401")) {
            // A session the server does not know, and none to renew: the operator is told.
            EXPECT_FALSE(prompter.messages.empty());
            for (const auto& message : prompter.messages)
                EXPECT_TRUE(message.text.contains(QStringLiteral("登录已失效")))
                    << message.text.toStdString();
            prompter.messages.clear();
        }
    }
    // Apart from the 401 case, every failure is left to the caller without any message.
    EXPECT_TRUE(prompter.messages.empty()) << "otherwise the helpers show no message of their own";
    // Every busy indication was undone, and at least one was shown.
    EXPECT_EQ(prompter.busyDepth, 0);
    EXPECT_GT(prompter.busyCalls, 0);
}

TEST_F(RemoteChannelStub, SessionTokenFollowsLoginAndDisconnection) {
    int logins = 0;
    // Only the PP_LoginClient procedure hands out a session header, numbered token-1 and token-2,
    // so each login can be told apart.
    stub.SetHandler([&](const TStubRequest& r) {
        TStubResponse response = Successful(r);
        if (r.Json()
                .value(QStringLiteral("params"))
                .toObject()
                .value(QStringLiteral("ProcName"))
                .toString() == QStringLiteral("PP_LoginClient"))
            response.AddHeader("X-WN-Session", "token-" + QByteArray::number(++logins));
        return response;
    });
    TClientDataSet ds;
    // Request 0: a login without a session yet.
    RemoteGetProc(QStringLiteral("PP_LoginClient"),
                  QVariantList{QStringLiteral("1001"), QStringLiteral("pw")}, ds, 1);
    ASSERT_TRUE(ds.Active());
    RemoteExecSql(QStringLiteral("UPDATE x"));
    // Request 2, a second login, sends no token and receives token-2.
    RemoteGetProc(QStringLiteral("PP_LoginClient"),
                  QVariantList{QStringLiteral("1002"), QStringLiteral("pw")}, ds, 1);
    RemoteGetValue(QStringLiteral("SELECT x"));
    // DisconnectServer sends nothing: five calls made, five requests recorded.
    DisconnectServer();
    RemoteGetValue(QStringLiteral("SELECT x"));

    ASSERT_EQ(stub.requests.size(), 5);
    EXPECT_EQ(stub.requests[0].Header("Authorization"), QByteArray());
    EXPECT_EQ(stub.requests[1].Header("Authorization"), QByteArray("Bearer token-1"));
    EXPECT_EQ(stub.requests[2].Header("Authorization"), QByteArray()) << "a new login drops the old session";
    EXPECT_EQ(stub.requests[3].Header("Authorization"), QByteArray("Bearer token-2"));
    EXPECT_EQ(stub.requests[4].Header("Authorization"), QByteArray()) << "disconnection drops the session";
}

TEST_F(RemoteChannelStub, SilentServerTimesOut) {
    stub.SetHandler([](const TStubRequest&) {
        TStubResponse response;
        // A silent response is never answered, so the client can only give up by timing out.
        response.silent = true;
        return response;
    });
    // With a 300 ms value, the silent stub makes each call give up well before the 5 s test would
    // take.
    RemoteChannel().SetTimeouts(5000, 300);
    // The wait turns the event loop: timers (and painting) go on meanwhile.
    int ticks = 0;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] { ++ticks; });
    // At 20 ms a tick, more than three ticks show the timer kept firing while the call waited.
    timer.start(20);
    // A timeout counts as a transport failure: -100.
    EXPECT_EQ(RemoteExecSql(QStringLiteral("UPDATE x")), -100);
    EXPECT_GT(ticks, 3);
    // RemoteExecProc reports the timeout as its answer text.
    EXPECT_EQ(RunExecProc(QStringLiteral("PP_UpdPwd"), {}), QStringLiteral("服务器应答超时"));
}

TEST_F(RemoteChannelStub, ACallStartedWhileAnotherWaitsFailsAtOnce) {
    stub.SetHandler([](const TStubRequest&) {
        TStubResponse response;
        response.silent = true;
        return response;
    });
    RemoteChannel().SetTimeouts(5000, 400);
    // A timer fires inside the first call's wait and tries a call of its own.
    QStringList refusals;
    bool busySeen = false;
    QTimer timer;
    timer.setSingleShot(true);
    // The timer fires 50 ms in, during the first call's 400 ms wait, and tries a second call from
    // inside it.
    QObject::connect(&timer, &QTimer::timeout, [&] {
        busySeen = RemoteChannel().Busy();
        try {
            // The nested call throws TRemoteError at once; it neither queues nor sends.
            RemoteChannel().Call(QStringLiteral("GetValue"), QJsonObject{});
        } catch (const TRemoteError& error) {
            refusals << error.text();
        }
    });
    timer.start(50);
    // The first call still ends in its own timeout, unaffected by the refused one.
    EXPECT_EQ(RunExecProc(QStringLiteral("PP_UpdPwd"), {}), QStringLiteral("服务器应答超时"));
    EXPECT_TRUE(busySeen);
    EXPECT_EQ(refusals, QStringList{QStringLiteral("上一次服务器调用还没有完成,请稍后再试")});
    EXPECT_EQ(stub.requests.size(), 1) << "the refused call never reached the server";
    // Busy is cleared once the timed-out call returns, so the next call goes through.
    EXPECT_FALSE(RemoteChannel().Busy());
    // Once the wait is over the next call goes out as usual.
    stub.SetHandler(Successful);
    EXPECT_EQ(RunExecProc(QStringLiteral("PP_UpdPwd"), {}), QStringLiteral("12345"));
}

TEST_F(RemoteChannelStub, AnAnswerBeyondTheLimitIsRefused) {
    // One byte over the limit. Spaces compress well, so the gzipped copy is small on the wire and
    // can only be caught after inflating.
    const QByteArray big(kMaxAnswerBytes + 1, ' ');
    const QString refused = QStringLiteral("服务器应答过大(超过 64 MB),已放弃接收");
    const struct {
        const char* what;
        QByteArray body;
    } cases[] = {
        {"as it comes", big},
        {"once inflated", GzipForTest(big)},
    };
    for (const auto& c : cases) {
        // Both bodies are sent without a Content-Encoding header.
        stub.SetHandler([&](const TStubRequest&) { return TStubServer::Body(c.body); });
        EXPECT_EQ(RunExecProc(QStringLiteral("PP_UpdPwd"), {}), refused) << c.what;
    }
    QByteArray plain;
    bool tooLarge = false;
    // Inflating past the limit fails and reports tooLarge, so the caller can tell this from a
    // broken stream.
    EXPECT_FALSE(GunzipBody(GzipForTest(big), &plain, &tooLarge));
    EXPECT_TRUE(tooLarge);
    // tooLarge was left true by the previous call; a successful inflate must set it back to false.
    ASSERT_TRUE(GunzipBody(GzipForTest(QByteArray(1000, ' ')), &plain, &tooLarge));
    EXPECT_FALSE(tooLarge);
}

TEST_F(RemoteChannelStub, UnreachableHostGivesTheFailureResults) {
    quint16 closedPort = 0;
    {
        // Listening on port 0 gets a free port, and the server closes at the end of this scope, so
        // connecting there is refused.
        QTcpServer probe;
        ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
        closedPort = probe.serverPort();
    }
    Configure(QStringLiteral("URL=http://127.0.0.1:%1/rpc\n").arg(closedPort));
    // While the channel is not connected, these helpers give their failure results and show
    // nothing.
    EXPECT_EQ(RemoteExecSql(QStringLiteral("UPDATE x")), -100);
    EXPECT_TRUE(RemoteGetValue(QStringLiteral("SELECT x")).isNull());
    TClientDataSet ds;
    RemoteGetSql(QStringLiteral("SELECT x"), ds);
    EXPECT_FALSE(ds.Active());
    EXPECT_TRUE(prompter.messages.empty());

    // With the channel closed, the procedure call connects first: one
    // message, and the action goes no further.
    DisconnectServer();
    bool after = false;
    // RunUserAction ends the action when the connection fails, so the line after RemoteExecProc
    // never runs.
    RunUserAction([&] {
        QString answer;
        RemoteExecProc(QStringLiteral("PP_UpdPwd"), QVariantList{}, answer);
        after = true;
    });
    EXPECT_FALSE(after);
    ASSERT_EQ(prompter.messages.size(), 1u);
    EXPECT_TRUE(prompter.lastText().startsWith(QStringLiteral("服务器连接失败:")))
        << prompter.lastText().toStdString();
    // The prefix must be followed by a reason, not stand alone.
    EXPECT_GT(prompter.lastText().size(), QStringLiteral("服务器连接失败:").size());
    EXPECT_EQ(prompter.messages[0].title, QStringLiteral("信息"));
    EXPECT_FALSE(RemoteChannel().Connected());
}

TEST_F(RemoteChannelStub, SettingsThatCannotWorkEndTheAction) {
    const QString cases[] = {
        QStringLiteral("URL=\n"), QStringLiteral("URL=ftp://127.0.0.1/rpc\n"),
        QStringLiteral("URL=%1\nCAFile=missing-ca.pem\n").arg(stub.Url()),
        // Plain HTTP would carry the passwords in clear to another machine.
        QStringLiteral("URL=http://example.com/rpc\n"),
        QStringLiteral("URL=http://10.0.0.1:%1/rpc\n").arg(stub.Port()),
        QStringLiteral("URL=http://127.0.0.1.example.com:%1/rpc\n").arg(stub.Port()),
        QStringLiteral("URL=http://example.com/rpc\nProxy=1\nProxyHost=127.0.0.1:%1\n").arg(stub.Port())};
    for (const QString& settings : cases) {
        SCOPED_TRACE(settings.toStdString());
        Configure(settings);
        // Unusable settings make the helpers throw TRemoteError instead of returning failure
        // codes.
        EXPECT_THROW(RemoteExecSql(QStringLiteral("UPDATE x")), TRemoteError);
        TClientDataSet ds;
        EXPECT_THROW(RemoteGetSql(QStringLiteral("SELECT x"), ds), TRemoteError);
        // Even when they throw, the helpers must undo the busy cursor and re-enable the data set.
        EXPECT_EQ(prompter.busyDepth, 0) << "the cursor comes back on every path";
        EXPECT_FALSE(ds.ControlsDisabled()) << "the data set's views come back on every path";
        EXPECT_FALSE(ds.EventsSuspended());
        prompter.messages.clear();
        // ConnectServer shows exactly one message and then ends the action silently.
        EXPECT_THROW(ConnectServer(), TSilentAbort);
        ASSERT_EQ(prompter.messages.size(), 1u);
        EXPECT_TRUE(prompter.lastText().startsWith(QStringLiteral("服务器连接失败:")));
    }
    // Every case is refused before sending anything, including the proxy case aimed at the stub
    // itself.
    EXPECT_TRUE(stub.requests.empty());
}

TEST_F(RemoteChannelStub, PlainHttpOnlyToThisMachine) {
    const QString refused = QStringLiteral("服务器地址不安全");
    try {
        Configure(QStringLiteral("URL=http://example.com/rpc\n"));
        // Open applies the URL check itself, without any call being made.
        RemoteChannel().Open();
        ADD_FAILURE() << "plain http to another host was accepted";
    } catch (const TRemoteError& error) {
        EXPECT_TRUE(error.text().startsWith(refused)) << error.what();
        EXPECT_TRUE(error.text().contains(QStringLiteral("https"))) << error.what();
    }
    // Loopback hosts are accepted by name in any case, with a trailing dot, and as any 127.x.y.z
    // address.
    for (const QString& host : {QStringLiteral("127.0.0.1"), QStringLiteral("localhost"),
                                QStringLiteral("LOCALHOST."), QStringLiteral("127.1.2.3")}) {
        SCOPED_TRACE(host.toStdString());
        Configure(QStringLiteral("URL=http://%1:%2/rpc\n").arg(host).arg(stub.Port()));
        EXPECT_NO_THROW(RemoteChannel().Open());
    }
}

// Every way the network can fail reaches the operator in Chinese.
TEST_F(RemoteChannelStub, NetworkFailuresAreWordedForTheOperator) {
    quint16 closedPort = 0;
    {
        QTcpServer probe;
        ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
        closedPort = probe.serverPort();
    }
    // A plain TCP server that replies with HTTP text, so a TLS client talking to it cannot finish
    // the handshake.
    QTcpServer plain;
    ASSERT_TRUE(plain.listen(QHostAddress::LocalHost, 0));
    QObject::connect(&plain, &QTcpServer::newConnection, [&plain] {
        while (QTcpSocket* socket = plain.nextPendingConnection())
            socket->write("HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\n\r\n");
    });
    const struct {
        QString url;
        const char* text;
    } cases[] = {
        {QStringLiteral("http://127.0.0.1:%1/rpc").arg(closedPort), "服务器拒绝连接(服务没有运行或端口不对)"},
        {QStringLiteral("https://nosuch.invalid/rpc"), "找不到服务器(地址无法解析)"},
        // A server that answers in plain text: the TLS handshake cannot succeed.
        {QStringLiteral("https://127.0.0.1:%1/rpc").arg(plain.serverPort()), "安全连接(TLS)建立失败"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url.toStdString());
        Configure(QStringLiteral("URL=%1\n").arg(c.url));
        RemoteChannel().SetTimeouts(5000, 5000);
        // The message path: RunUserAction catches the abort after one worded message.
        RunUserAction([&] { RunExecProc(QStringLiteral("PP_UpdPwd"), {}); });
        ASSERT_EQ(prompter.messages.size(), 1u);
        EXPECT_TRUE(
            prompter.lastText().startsWith(QStringLiteral("服务器连接失败:") + QString::fromUtf8(c.text)))
            << prompter.lastText().toStdString();
        prompter.messages.clear();
        // After reopening, a direct DService1 call must throw a TRemoteError whose text begins
        // with the same wording, without the connection-failure prefix.
        RemoteChannel().Open();
        try {
            QString sErr;
            QVariant Ret;
            DService1().GetValue(QStringLiteral("SELECT x"), 1, sErr, Ret);
            ADD_FAILURE() << "the call went through";
        } catch (const TRemoteError& error) {
            EXPECT_TRUE(error.text().startsWith(QString::fromUtf8(c.text))) << error.what();
        }
        DisconnectServer();
    }
}

TEST_F(RemoteChannelStub, ProxySettingsApplyToTheNextCall) {
    // The stub plays the proxy; the target host is never contacted directly.
    stub.SetHandler([](const TStubRequest& r) {
        // An absolute URL in the request line marks a proxied request. Without credentials, the
        // needs-login path gets a 407 Basic challenge.
        if (r.requestLine.startsWith("POST http://") && r.Header("Proxy-Authorization").isEmpty() &&
            r.requestLine.contains("needs-login")) {
            TStubResponse challenge = TStubServer::Body("", 407);
            challenge.reason = "Proxy Authentication Required";
            challenge.AddHeader("Proxy-Authenticate", "Basic realm=\"proxy\"");
            return challenge;
        }
        return Successful(r);
    });
    const QString proxy = QStringLiteral("Proxy=1\nProxyHost=127.0.0.1:%1\n").arg(stub.Port());
    // Nothing listens on localhost:8089; the test passes only if the request goes to the stub
    // acting as proxy.
    Configure(QStringLiteral("URL=http://localhost:8089/needs-login\nProxyLogin=agent\nProxyPass=s3cret\n") +
              proxy);
    EXPECT_EQ(RemoteExecSql(QStringLiteral("UPDATE x")), 5);
    ASSERT_FALSE(stub.requests.isEmpty());
    // The last request is checked because the first one may have been the challenged request
    // without credentials.
    EXPECT_EQ(stub.requests.back().requestLine,
              QByteArray("POST http://localhost:8089/needs-login HTTP/1.1"));
    EXPECT_EQ(stub.requests.back().Header("Proxy-Authorization"),
              "Basic " + QByteArray("agent:s3cret").toBase64());

    // Proxy without a login: no credentials are offered.
    stub.requests.clear();
    // With the proxy on and no ProxyLogin, no Proxy-Authorization header is sent at all.
    Configure(QStringLiteral("URL=http://localhost:8089/open\n") + proxy);
    EXPECT_EQ(RemoteExecSql(QStringLiteral("UPDATE x")), 5);
    ASSERT_EQ(stub.requests.size(), 1);
    EXPECT_FALSE(stub.requests[0].headers.contains("proxy-authorization"));

    // Switching the proxy off goes direct from the next call on.
    stub.requests.clear();
    // ProxyHost still points at port 1, but Proxy=0 makes the call go direct, as the origin-form
    // request line shows.
    Configure(QStringLiteral("URL=%1\nProxy=0\nProxyHost=127.0.0.1:1\n").arg(stub.Url()));
    EXPECT_EQ(RemoteExecSql(QStringLiteral("UPDATE x")), 5);
    ASSERT_EQ(stub.requests.size(), 1);
    EXPECT_EQ(stub.requests[0].requestLine, QByteArray("POST /rpc HTTP/1.1"));
}

TEST(RemoteGzip, OnlyCompleteGzipInflates) {
    const QByteArray text = QByteArray("{\"a\":1}").repeated(1000);
    QByteArray plain;
    // A full round trip gives back the original bytes.
    ASSERT_TRUE(GunzipBody(GzipForTest(text), &plain));
    EXPECT_EQ(plain, text);
    const QByteArray packed = GzipForTest(text);
    // Half a stream fails instead of yielding partial output, and plain text without a gzip
    // wrapper is rejected too.
    EXPECT_FALSE(GunzipBody(packed.left(packed.size() / 2), &plain));
    EXPECT_FALSE(GunzipBody(text, &plain));
}
