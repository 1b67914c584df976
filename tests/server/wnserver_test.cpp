// The wnserver executable as a client meets it: JSON-RPC over HTTP(S) on a
// free loopback port, sessions, TLS, the simulation and the command line.
#include "storeparam.h"
#include "wnserverprocess.h"

#include "server/seeding.h"

#include "common/crypto.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QThread>

#include <httplib.h>

#include <gtest/gtest.h>

namespace {
// What one HTTP call brought back. transportFailed starts true and is cleared only once a response
// arrives, so a refused connection or failed TLS handshake leaves it set with status 0 and an
// empty body.
struct TAnswer {
    int status = 0;
    QJsonObject body;
    std::string session;
    std::string encoding;
    bool transportFailed = true;

    // The accessors walk body → result → Ret → $dataset → rows. A missing key at any step yields
    // an empty object or array rather than failing, so rows().size() is 0 on error answers and
    // refused logins.
    QJsonObject result() const { return body.value(QStringLiteral("result")).toObject(); }
    QString sErr() const { return result().value(QStringLiteral("sErr")).toString(); }
    QJsonValue ret() const { return result().value(QStringLiteral("Ret")); }
    QJsonArray rows() const {
        return ret()
            .toObject()
            .value(QStringLiteral("$dataset"))
            .toObject()
            .value(QStringLiteral("rows"))
            .toArray();
    }
};

// Posts a raw body to /rpc on the url's host and returns what came back; malformed JSON in the
// reply leaves body as an empty object.
TAnswer PostRaw(const QString& url, const std::string& body, const std::string& token,
                const QString& caFile = {}) {
    const QString base = url.section(u'/', 0, 2);
    httplib::Client client(base.toStdString());
    client.set_connection_timeout(5, 0);
    client.set_read_timeout(10, 0);
    // With no caFile, no authority is added here, so a certificate signed by the test's own CA
    // fails verification; the TLS test relies on that.
    if (!caFile.isEmpty())
        client.set_ca_cert_path(caFile.toStdString().c_str());
    client.enable_server_certificate_verification(true);
    // Asking for gzip lets the tests check the Content-Encoding the server chose; the header
    // values read below are empty strings when the server did not send them.
    httplib::Headers headers{{"User-Agent", "WNClient APP3"}, {"Accept-Encoding", "gzip"}};
    if (!token.empty())
        headers.emplace("Authorization", "Bearer " + token);
    const httplib::Result response = client.Post("/rpc", headers, body, "application/json");
    TAnswer answer;
    if (!response)
        return answer;
    answer.transportFailed = false;
    answer.status = response->status;
    answer.body = QJsonDocument::fromJson(QByteArray::fromStdString(response->body)).object();
    answer.session = response->get_header_value("X-WN-Session");
    answer.encoding = response->get_header_value("Content-Encoding");
    return answer;
}

// Wraps an operation as a JSON-RPC 2.0 request with a fixed id of 1, e.g. "GetValue" becomes
// method "WnServer.DService1.GetValue", and posts it compactly.
TAnswer Call(const QString& url, const QString& operation, const QJsonObject& params,
             const std::string& token = {}, const QString& caFile = {}) {
    const QJsonObject request{{QStringLiteral("jsonrpc"), QStringLiteral("2.0")},
                              {QStringLiteral("id"), 1},
                              {QStringLiteral("method"), QStringLiteral("WnServer.DService1.") + operation},
                              {QStringLiteral("params"), params}};
    return PostRaw(url, QJsonDocument(request).toJson(QJsonDocument::Compact).toStdString(), token, caFile);
}

// Parameters of the SQL operations (GetValue, GetSql, ExecSql); every call here sends Port 1.
QJsonObject Sql(const QString& sql) {
    return {{QStringLiteral("Sql"), sql}, {QStringLiteral("Port"), 1}};
}

// Parameters of the procedure operations; iType defaults to 0, and the login calls pass 1.
QJsonObject Proc(const QString& name, const QJsonArray& params, int type = 0) {
    return {{QStringLiteral("ProcName"), name},
            {QStringLiteral("Param"), params},
            {QStringLiteral("iType"), type},
            {QStringLiteral("Port"), 1}};
}

// Logs in through PP_LoginClient and returns the X-WN-Session header, which the other calls send
// as a bearer token; it is empty when the login is refused.
std::string Login(const QString& url, const QString& user, const QString& password,
                  const QString& caFile = {}) {
    return Call(url, QStringLiteral("GetProc"), Proc(QStringLiteral("PP_LoginClient"), {user, password}, 1),
                {}, caFile)
        .session;
}

// Each case gets a fresh store whose account 1001 starts with a balance of 100, a figure later
// cases compute with.
class TWnServerTest : public TStoreServerTest {
protected:
    TWnServerTest() : TStoreServerTest(100) {}
};

// What the HTTPS front alone decides runs on SQLite alone.
class TWnServerFrontTest : public ::testing::Test {
protected:
    // Not parameterised, so the server keeps its own SQLite file and the PostgreSQL server is
    // never asked for.
    void SetUp() override {
        ASSERT_TRUE(server.addAccount(QStringLiteral("1001"), QStringLiteral("10657001"),
                                      QStringLiteral("pw"),
                                      {QStringLiteral("--balance"), QStringLiteral("100")}));
    }
    TWnServerProcess server;
};
} // namespace

// Calls without a session, or with a token the server never issued, must be rejected at the HTTP
// level with 401 and a JSON-RPC error.
TEST_P(TWnServerTest, CallsNeedTheSessionOfALogin) {
    ASSERT_TRUE(server.start()) << server.output().toStdString();
    const QString balance = QStringLiteral("SELECT TOP 1 Balance From Account WHERE CorpID='1001'");
    const TAnswer anonymous = Call(server.url(), QStringLiteral("GetValue"), Sql(balance));
    EXPECT_EQ(anonymous.status, 401);
    EXPECT_TRUE(anonymous.body.contains(QStringLiteral("error")));
    EXPECT_EQ(Call(server.url(), QStringLiteral("GetValue"), Sql(balance), "forged").status, 401);

    // Logging in needs no token; the answer carries one row and a session header.
    const TAnswer login =
        Call(server.url(), QStringLiteral("GetProc"),
             Proc(QStringLiteral("PP_LoginClient"), {QStringLiteral("1001"), QStringLiteral("pw")}, 1));
    ASSERT_EQ(login.status, 200);
    EXPECT_EQ(login.sErr(), QStringLiteral("OK"));
    EXPECT_EQ(login.rows().size(), 1);
    ASSERT_FALSE(login.session.empty());
    // With the session the balance read is 100 from the fixture, and the reply comes back
    // gzip-encoded because PostRaw asked for it.
    const TAnswer value = Call(server.url(), QStringLiteral("GetValue"), Sql(balance), login.session);
    EXPECT_EQ(value.sErr(), QStringLiteral("OK"));
    EXPECT_EQ(value.ret().toInt(), 100);
    EXPECT_EQ(value.encoding, "gzip");

    // A wrong password returns no rows and no session header, not an HTTP error.
    const TAnswer wrong =
        Call(server.url(), QStringLiteral("GetProc"),
             Proc(QStringLiteral("PP_LoginClient"), {QStringLiteral("1001"), QStringLiteral("x")}, 1));
    EXPECT_EQ(wrong.rows().size(), 0);
    EXPECT_TRUE(wrong.session.empty());
}

// A second account lets the test check that account 1001's session cannot reach another account's
// rows. Each case pairs an operation and statement with the sErr it must produce: "Err", the
// message refusing other accounts' data, or the message refusing an unsupported statement.
TEST_P(TWnServerTest, StatementsOutsideTheWhitelistOrTheAccountAreRefused) {
    ASSERT_TRUE(server.addAccount(QStringLiteral("2002"), QStringLiteral("10657002"), QStringLiteral("pw2")));
    ASSERT_TRUE(server.start());
    const std::string token = Login(server.url(), QStringLiteral("1001"), QStringLiteral("pw"));
    ASSERT_FALSE(token.empty());
    struct TCase {
        const char* operation;
        const char* sql;
        const char* sErr;
    } cases[] = {
        {"GetValue", "SELECT TOP 1 Balance From Account WHERE CorpID='2002'", "Err"},
        {"GetSql", "SELECT TOP 1 * FROM Account WHERE CorpID='2002'", "无权访问其他账户的数据"},
        {"GetValue", "SELECT PwdX FROM Account", "Err"},
        {"GetSql", "SELECT * FROM Account", "不支持的语句"},
        {"ExecSql", "DELETE FROM Account", "不支持的语句"},
    };
    // Refusals are answered with status 200 and the reason in sErr; the statement is printed with
    // any mismatch.
    for (const TCase& item : cases) {
        const TAnswer answer =
            Call(server.url(), QString::fromLatin1(item.operation), Sql(QString::fromUtf8(item.sql)), token);
        EXPECT_EQ(answer.status, 200);
        EXPECT_EQ(answer.sErr(), QString::fromUtf8(item.sErr)) << item.sql;
    }
    // The refused DELETE reports 0 in Ret.
    EXPECT_EQ(Call(server.url(), QStringLiteral("ExecSql"), Sql(QStringLiteral("DELETE FROM Account")), token)
                  .ret()
                  .toInt(),
              0);
    // A procedure naming another account is refused too, with the reason in Ret instead of sErr.
    const TAnswer proc = Call(server.url(), QStringLiteral("ExecProc"),
                              Proc(QStringLiteral("PP_UpdPwd"),
                                   {QStringLiteral("2002"), QStringLiteral("pw2"), QStringLiteral("mine")}),
                              token);
    EXPECT_EQ(proc.ret().toString(), QStringLiteral("无权访问其他账户的数据"));

    // Broken requests are errors of the call.
    EXPECT_TRUE(PostRaw(server.url(), "{not json", token).body.contains(QStringLiteral("error")));
    // An operation name the server does not offer is answered as a JSON-RPC error.
    EXPECT_TRUE(Call(server.url(), QStringLiteral("Drop"), Sql(QString()), token)
                    .body.contains(QStringLiteral("error")));
}

// Writes a demo package into the server's folder and injects it as a received MMS for account 1001
// from the command line before the server starts; run() returning no output fails the case.
TEST_P(TWnServerTest, RowSetsCarryBytesAndDates) {
    const QByteArray package = DemoPackage(QStringLiteral("回复"));
    QFile file(server.folder() + QStringLiteral("/reply.tms"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(package);
    file.close();
    ASSERT_FALSE(
        server
            .run({QStringLiteral("inject-mms"), QStringLiteral("--corp"), QStringLiteral("1001"),
                  QStringLiteral("--phone"), QStringLiteral("13900000003"), QStringLiteral("--title"),
                  QStringLiteral("标题"), QStringLiteral("--file"), file.fileName()})
            .isEmpty());
    ASSERT_TRUE(server.start());
    const std::string token = Login(server.url(), QStringLiteral("1001"), QStringLiteral("pw"));
    const TAnswer answer =
        Call(server.url(), QStringLiteral("GetSql"),
             Sql(QStringLiteral("SELECT TOP 20 *,ISNULL(FixCode,'')+IsNull(ExtCode,'') AS Ext FROM "
                                "PX_MMSGET WHERE Flag=0 AND  CorpID='1001'")),
             token);
    // The row must carry the package unchanged as {"$bytes": base64} and its date as {"$date": ISO
    // text}.
    ASSERT_EQ(answer.rows().size(), 1);
    const QJsonArray columns = answer.ret()
                                   .toObject()
                                   .value(QStringLiteral("$dataset"))
                                   .toObject()
                                   .value(QStringLiteral("columns"))
                                   .toArray();
    const QJsonArray row = answer.rows()[0].toArray();
    bool sawBytes = false;
    bool sawDate = false;
    // Columns are looked up by name because SELECT * leaves their positions to the store; both
    // flags make sure each column was present.
    for (int i = 0; i < columns.size(); ++i) {
        const QString name = columns[i].toObject().value(QStringLiteral("name")).toString();
        if (name == QLatin1String("bContent")) {
            sawBytes = true;
            EXPECT_EQ(QByteArray::fromBase64(
                          row[i].toObject().value(QStringLiteral("$bytes")).toString().toLatin1()),
                      package);
        }
        if (name == QLatin1String("iDate")) {
            sawDate = true;
            EXPECT_TRUE(QDateTime::fromString(row[i].toObject().value(QStringLiteral("$date")).toString(),
                                              Qt::ISODate)
                            .isValid());
        }
    }
    EXPECT_TRUE(sawBytes);
    EXPECT_TRUE(sawDate);
}

TEST_P(TWnServerTest, SentMessagesReachTheLogsAndReports) {
    // Zero delays and a zero failure share let both messages be sent and reported as soon as the
    // server can.
    ASSERT_TRUE(
        server.start({QStringLiteral("--send-delay"), QStringLiteral("0"), QStringLiteral("--report-delay"),
                      QStringLiteral("0"), QStringLiteral("--failure-share"), QStringLiteral("0")}));
    const std::string token = Login(server.url(), QStringLiteral("1001"), QStringLiteral("pw"));
    // Two comma-separated recipients make two send rows; the Ret of PP_SMSSend must be text that
    // parses as an integer.
    const TAnswer sent = Call(
        server.url(), QStringLiteral("ExecProc"),
        Proc(QStringLiteral("PP_SMSSend"), {QStringLiteral("1001"), QStringLiteral("pw"), QJsonValue::Null,
                                            QStringLiteral("明天上午九点开会"), QJsonValue::Null, QString(),
                                            0, 3, 0, QStringLiteral("13800000001,13800000002")}),
        token);
    bool ok = false;
    sent.ret().toString().toLongLong(&ok);
    ASSERT_TRUE(ok) << sent.ret().toString().toStdString();

    const QString reports =
        QStringLiteral("SELECT TOP 1000  Phone,sContent,createdate,ReportDate,DelayDate,Report,"
                       "ReportFlag FROM vPX_SENDB WHERE   AFLAG<2 AND CorpId = '1001'");
    // Reports arrive asynchronously, so the rows are polled every 200 ms for up to 15 s until both
    // have ReportFlag (column 6) equal to 1; on timeout the last rows read are checked.
    QDeadlineTimer deadline(15000);
    QJsonArray rows;
    while (!deadline.hasExpired()) {
        rows = Call(server.url(), QStringLiteral("GetSql"), Sql(reports), token).rows();
        if (rows.size() == 2 && rows[0].toArray()[6].toInt() == 1 && rows[1].toArray()[6].toInt() == 1)
            break;
        QThread::msleep(200);
    }
    ASSERT_EQ(rows.size(), 2);
    // Column 5 is Report; with a failure share of 0 the first row must read DELIVRD.
    EXPECT_EQ(rows[0].toArray()[5].toString(), QStringLiteral("DELIVRD"));
    const TAnswer sums =
        Call(server.url(), QStringLiteral("GetSql"),
             Sql(QStringLiteral("SELECT SmsBatch+SmsOne as Sms,MmsOne+MmsBatch as Mms,iDate,NowSms,"
                                "NowMms FROM PX_SUM WHERE  CorpId = '1001'")),
             token);
    ASSERT_EQ(sums.rows().size(), 1);
    // Two SMS counted; the starting balance of 100 less those two is the 98 expected in NowSms.
    EXPECT_EQ(sums.rows()[0].toArray()[0].toInt(), 2);
    EXPECT_EQ(sums.rows()[0].toArray()[3].toInt(), 98);
}

TEST_F(TWnServerFrontTest, TlsIsTrustedOnlyWithItsAuthority) {
    const QString dir = server.folder();
    // Runs openssl in the server's folder so the relative file names below land there; success
    // means it finished within 30 s with exit code 0.
    auto openssl = [&](const QStringList& arguments) {
        QProcess process;
        process.setWorkingDirectory(dir);
        process.start(QStringLiteral("openssl"), arguments);
        return process.waitForFinished(30000) && process.exitCode() == 0;
    };
    QFile extensions(dir + QStringLiteral("/ext.cnf"));
    ASSERT_TRUE(extensions.open(QIODevice::WriteOnly));
    extensions.write("subjectAltName=IP:127.0.0.1,DNS:localhost\nbasicConstraints=CA:FALSE\n");
    extensions.close();
    // An unencrypted P-256 key (-nodes), so the server can load it without a passphrase.
    const QStringList ec{QStringLiteral("-newkey"), QStringLiteral("ec"), QStringLiteral("-pkeyopt"),
                         QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes")};
    // A self-signed authority valid for 2 days.
    ASSERT_TRUE(
        openssl(QStringList{QStringLiteral("req"), QStringLiteral("-x509")} + ec +
                QStringList{QStringLiteral("-keyout"), QStringLiteral("ca.key"), QStringLiteral("-out"),
                            QStringLiteral("ca.pem"), QStringLiteral("-days"), QStringLiteral("2"),
                            QStringLiteral("-subj"), QStringLiteral("/CN=Test Provider CA")}));
    // The server's key and signing request; the request carries no extensions, which come from
    // ext.cnf when the CA signs it.
    ASSERT_TRUE(openssl(QStringList{QStringLiteral("req")} + ec +
                        QStringList{QStringLiteral("-keyout"), QStringLiteral("server.key"),
                                    QStringLiteral("-out"), QStringLiteral("server.csr"),
                                    QStringLiteral("-subj"), QStringLiteral("/CN=127.0.0.1")}));
    // Signs the request with the authority, adding ext.cnf's extensions; -CAcreateserial writes
    // the serial file the first signature needs.
    ASSERT_TRUE(
        openssl({QStringLiteral("x509"), QStringLiteral("-req"), QStringLiteral("-in"),
                 QStringLiteral("server.csr"), QStringLiteral("-CA"), QStringLiteral("ca.pem"),
                 QStringLiteral("-CAkey"), QStringLiteral("ca.key"), QStringLiteral("-CAcreateserial"),
                 QStringLiteral("-out"), QStringLiteral("server.pem"), QStringLiteral("-days"),
                 QStringLiteral("2"), QStringLiteral("-extfile"), QStringLiteral("ext.cnf")}));

    // With a certificate and key the server serves HTTPS, which the url's scheme confirms.
    ASSERT_TRUE(server.start({QStringLiteral("--cert"), dir + QStringLiteral("/server.pem"),
                              QStringLiteral("--key"), dir + QStringLiteral("/server.key")}))
        << server.output().toStdString();
    ASSERT_TRUE(server.url().startsWith(QStringLiteral("https://")));
    const QString ca = dir + QStringLiteral("/ca.pem");
    // Handing over the authority's file makes verification pass, so the login gets a session.
    EXPECT_FALSE(Login(server.url(), QStringLiteral("1001"), QStringLiteral("pw"), ca).empty());
    // Without the provider's authority the certificate is not trusted.
    const TAnswer untrusted = Call(
        server.url(), QStringLiteral("GetProc"),
        Proc(QStringLiteral("PP_LoginClient"), {QStringLiteral("1001"), QStringLiteral("pw")}, 1), {}, {});
    EXPECT_TRUE(untrusted.transportFailed);
}

// Starts the executable directly, without a certificate, on every interface; it must exit within
// 10 s with a nonzero code and mention loopback in its error output.
TEST_F(TWnServerFrontTest, PlainHttpOffLoopbackIsRefused) {
    QProcess process;
    process.start(TWnServerProcess::executable(),
                  {QStringLiteral("serve"), QStringLiteral("--db"), server.databaseFile(),
                   QStringLiteral("--listen"), QStringLiteral("0.0.0.0:0")});
    ASSERT_TRUE(process.waitForFinished(10000));
    EXPECT_NE(process.exitCode(), 0);
    EXPECT_TRUE(process.readAllStandardError().contains("loopback"));
}

// The --help text must name the serve command and exit with 0.
TEST_P(TWnServerTest, CommandLine) {
    int code = -1;
    EXPECT_TRUE(server.run({QStringLiteral("--help")}, &code).contains(QStringLiteral("wnserver serve")));
    EXPECT_EQ(code, 0);
    // An account add with only --corp must exit with 2, as the unknown command below does.
    server.run(
        {QStringLiteral("account"), QStringLiteral("add"), QStringLiteral("--corp"), QStringLiteral("3003")},
        &code);
    EXPECT_EQ(code, 2);
    // Account 1001 already exists from SetUp, and adding it again must exit with 1, unlike the
    // usage errors that exit 2.
    server.run({QStringLiteral("account"), QStringLiteral("add"), QStringLiteral("--corp"),
                QStringLiteral("1001"), QStringLiteral("--cell"), QStringLiteral("1"),
                QStringLiteral("--password"), QStringLiteral("p")},
               &code);
    EXPECT_EQ(code, 1);
    server.run({QStringLiteral("nonsense")}, &code);
    EXPECT_EQ(code, 2);
    // Raising the balance from 100 to 250 and setting hide-phone to 1 must succeed; both show up
    // once the server runs.
    server.run({QStringLiteral("account"), QStringLiteral("set"), QStringLiteral("--corp"),
                QStringLiteral("1001"), QStringLiteral("--balance"), QStringLiteral("250"),
                QStringLiteral("--hide-phone"), QStringLiteral("1")},
               &code);
    EXPECT_EQ(code, 0);

    // The demo command prints the demo account's corp id and password.
    const QString demo = server.run({QStringLiteral("demo")}, &code);
    EXPECT_EQ(code, 0);
    EXPECT_TRUE(demo.contains(QStringLiteral("10001")));
    EXPECT_TRUE(demo.contains(QStringLiteral("demo1234")));

    ASSERT_TRUE(server.start());
    const std::string token = Login(server.url(), QStringLiteral("1001"), QStringLiteral("pw"));
    const TAnswer book = Call(server.url(), QStringLiteral("GetSql"),
                              Sql(QStringLiteral("SELECT  * FROM PX_BOOKS WHERE  CorpID = '1001'")), token);
    // Opening rows for SMS and MMS, then the top-up from 100 to 250.
    ASSERT_EQ(book.rows().size(), 3);
    // The third book row is the top-up: column 2 is 1, column 4 the 150 added and column 5 the new
    // 250.
    EXPECT_EQ(book.rows()[2].toArray()[2].toInt(), 1);
    EXPECT_EQ(book.rows()[2].toArray()[4].toInt(), 150);
    EXPECT_EQ(book.rows()[2].toArray()[5].toInt(), 250);
    const TAnswer login =
        Call(server.url(), QStringLiteral("GetProc"),
             Proc(QStringLiteral("PP_LoginClient"), {QStringLiteral("1001"), QStringLiteral("pw")}, 1));
    EXPECT_EQ(login.rows()[0].toArray()[10].toInt(), 1); // HidePhone
    // The demo account logs in with its service number and has replies waiting.
    const std::string demoToken =
        Login(server.url(), QStringLiteral("1065710001"), QStringLiteral("demo1234"));
    ASSERT_FALSE(demoToken.empty());
    // The demo account's first unread reply must have an id other than "REC0".
    EXPECT_NE(Call(server.url(), QStringLiteral("GetValue"),
                   Sql(QStringLiteral("SELECT TOP 1 ID FROM PX_SMSGET WHERE Flag=0 AND  CorpID='10001'")),
                   demoToken)
                  .ret()
                  .toString(),
              QStringLiteral("REC0"));
}

// Runs every TWnServerTest case once per store chosen by WREN_SERVER_STORES.
INSTANTIATE_FOR_STORES(TWnServerTest);
