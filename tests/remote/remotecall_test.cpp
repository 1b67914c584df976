// The call helpers against a real wnserver on a free loopback port.
#include "remote/channel.h"
#include "remote/dservice.h"
#include "remote/remotecall.h"
#include "session/global.h"
#include "testsupport.h"
#include "wnserverprocess.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QThread>
#include <QUrl>

#include <memory>

namespace {

// The account the tests log in as, with kCell as its service number, which also works as a login
// name.
const QString kCorp = QStringLiteral("1001");
const QString kCell = QStringLiteral("13900000001");
const QString kPassword = QStringLiteral("s3cret");

// Each test talks to its own wnserver process holding two accounts: 1001 with a balance of 500 for
// ordinary calls, and 2002, touched only by the cross-account cases. TearDown works in a fixed
// order: drop the client session, release the global settings, then stop the process.
class RemoteServer : public TProgramFolderTest {
protected:
    void SetUp() override {
        TProgramFolderTest::SetUp();
        // Stops the test at once if the server executable is absent, instead of letting every call
        // time out.
        ASSERT_TRUE(QFile::exists(TWnServerProcess::executable())) << "build the wnserver target";
        ASSERT_TRUE(
            server.addAccount(kCorp, kCell, kPassword, {QStringLiteral("--balance"), QStringLiteral("500")}));
        ASSERT_TRUE(server.addAccount(QStringLiteral("2002"), QStringLiteral("13900000002"),
                                      QStringLiteral("other")));
    }
    void TearDown() override {
        DisconnectServer();
        global.reset();
        server.stop();
        TProgramFolderTest::TearDown();
    }
    // Starts the server first and only then writes the settings, because the URL, and with it the
    // port, is known from the server after it starts.
    void StartAndConfigure(const QStringList& serveArguments = {}, const QString& extraSettings = {}) {
        ASSERT_TRUE(server.start(serveArguments)) << server.output().toStdString();
        Configure(QStringLiteral("URL=%1\n").arg(server.url()) + extraSettings);
    }
    // Writes Setting.ini in the program folder and builds a new TGlobal from it. The old global is
    // destroyed before the new one is made, so two never exist at once, and InitServer then reads
    // the fresh settings.
    void Configure(const QString& settings) {
        writeFile(QStringLiteral("Setting.ini"), (QStringLiteral("[Setting]\n") + settings).toUtf8());
        global.reset();
        global = std::make_unique<TGlobal>();
        InitServer(*global);
    }
    // The login call of the login dialog; the data set has the answer.
    void Login(TClientDataSet& ds, const QString& user = kCorp, const QString& password = kPassword) {
        RemoteGetProc(QStringLiteral("PP_LoginClient"), QVariantList{user, password}, ds, 1);
    }
    // Uses a fresh data set each time; a granted login is one that opens with exactly one row.
    bool LoggedIn() {
        TClientDataSet ds;
        Login(ds);
        return ds.Active() && ds.RecordCount() == 1;
    }
    // Returns the procedure's text answer, or an empty string if RemoteExecProc leaves it unset.
    QString ExecProc(const QString& name, const QVariantList& args) {
        QString answer;
        RemoteExecProc(name, args, answer);
        return answer;
    }

    // Owns the wnserver process; between starts it also runs one-off admin commands through run().
    TWnServerProcess server;
    // Held by pointer so Configure can replace it and TearDown can drop it before the server
    // stops.
    std::unique_ptr<TGlobal> global;
};

} // namespace

TEST_F(RemoteServer, LoginAnswersOneRowAndOpensASession) {
    StartAndConfigure();
    TClientDataSet ds;
    Login(ds, kCell);
    ASSERT_TRUE(ds.Active());
    ASSERT_EQ(ds.RecordCount(), 1);
    EXPECT_EQ(ds.FieldByName(QStringLiteral("corpid")).AsString(), kCorp) << "a service number logs in too";
    EXPECT_EQ(ds.FieldByName(QStringLiteral("Cell")).AsString(), kCell);
    // The token identifies the running session; comparing it after the next logins shows whether
    // they replaced or cleared it.
    const QString session = RemoteChannel().SessionToken();
    EXPECT_FALSE(session.isEmpty());

    // A refused login (a change of user that fails) keeps the running session.
    Login(ds, kCorp, QStringLiteral("wrong"));
    // Accepts either a closed set or one without exactly one row as a refusal.
    EXPECT_FALSE(ds.Active() && ds.RecordCount() == 1);
    EXPECT_EQ(RemoteChannel().SessionToken(), session)
        << "a failed login keeps the session it did not replace";
    EXPECT_TRUE(prompter.messages.empty());

    // Without a session before, a refused login leaves none.
    DisconnectServer();
    Login(ds, kCorp, QStringLiteral("wrong"));
    EXPECT_TRUE(RemoteChannel().SessionToken().isEmpty()) << "a failed login opens no session";
}

// Checks each helper's result convention on one account. RemoteGetValue gives the first column of
// the first row, or the marker string when there is no row. RemoteExecSql gives the affected-row
// count. RemoteGetSql fills the data set, and ExecProc gives the procedure's text answer. None of
// them shows a message or leaves the busy depth raised.
TEST_F(RemoteServer, ResultConventionsOfEveryHelper) {
    StartAndConfigure();
    ASSERT_TRUE(LoggedIn());
    // Kept quoted, since it is pasted straight into the SQL text.
    const QString corp = QStringLiteral("'1001'");

    // The 500 comes from the --balance argument given when the account was added in SetUp.
    EXPECT_EQ(
        RemoteGetValue(QStringLiteral("SELECT TOP 1 Balance From Account WHERE CorpID=") + corp).toInt(),
        500);
    EXPECT_EQ(
        RemoteGetValue(QStringLiteral("SELECT TOP 1 ID FROM PX_SMSGET WHERE Flag=0 AND CorpID=") + corp),
        QVariant(QStringLiteral("REC0")))
        << "no row";

    // The doubled quote is SQL escaping, so the stored name holds a single apostrophe, as the
    // read-back below checks.
    EXPECT_EQ(RemoteExecSql(QStringLiteral("INSERT PX_Group(CorpID,GroupName,FatherID)values(") + corp +
                            QStringLiteral(",'客户''s',0)")),
              1);
    TClientDataSet ds;
    RemoteGetSql(QStringLiteral("SELECT * FROM PX_Group WHERE CorpID=") + corp, ds);
    ASSERT_TRUE(ds.Active());
    ASSERT_EQ(ds.RecordCount(), 1);
    EXPECT_EQ(ds.FieldByName(QStringLiteral("GroupName")).AsString(), QStringLiteral("客户's"));
    // An error text of the server: the dataset stays closed, ExecSql gives -99.
    const QString group = ds.FieldByName(QStringLiteral("ID")).AsString();
    // A refusal from the server maps to -99, not to a count of zero rows.
    EXPECT_EQ(RemoteExecSql(QStringLiteral("INSERT PX_Group(CorpID,GroupName,FatherID)values(") + corp +
                            QStringLiteral(",'x',987654)")),
              -99)
        << "no such parent group";

    // A wrong old password returns the procedure's error text, and the right one returns OK. The
    // balance query then matches only against the new password's hash, which shows the stored
    // password really changed.
    EXPECT_EQ(ExecProc(QStringLiteral("PP_UpdPwd"), {kCorp, QStringLiteral("wrong"), QStringLiteral("new")}),
              QStringLiteral("原密码错误"));
    EXPECT_EQ(ExecProc(QStringLiteral("PP_UpdPwd"), {kCorp, kPassword, QStringLiteral("newer")}),
              QStringLiteral("OK"));
    EXPECT_EQ(RemoteGetValue(QStringLiteral("SELECT TOP 1 Balance From Account WHERE CorpID=") + corp +
                             QStringLiteral(" AND PwdX=HashBytes('md5','newer')"))
                  .toInt(),
              500);
    EXPECT_TRUE(prompter.messages.empty()) << "the helpers show no message of their own";
    EXPECT_EQ(prompter.busyDepth, 0);
}

// Three statements the server does not accept: a DROP, a read of the SQLite catalogue, and a WHERE
// widened with OR 1=1. All three helpers refuse them the same way: -99, null and a closed set. An
// unknown procedure does not answer OK, and the unchanged balance afterwards shows nothing was
// altered.
TEST_F(RemoteServer, UnknownStatementIsRefused) {
    StartAndConfigure();
    ASSERT_TRUE(LoggedIn());
    const QString statements[] = {QStringLiteral("DROP TABLE Account"),
                                  QStringLiteral("SELECT * FROM sqlite_master"),
                                  QStringLiteral("SELECT TOP 1 * FROM Account WHERE CorpID='1001' OR 1=1")};
    for (const QString& sql : statements) {
        SCOPED_TRACE(sql.toStdString());
        EXPECT_EQ(RemoteExecSql(sql), -99);
        EXPECT_TRUE(RemoteGetValue(sql).isNull()) << "\"Err\" reads as null";
        TClientDataSet ds;
        RemoteGetSql(sql, ds);
        EXPECT_FALSE(ds.Active());
    }
    EXPECT_NE(ExecProc(QStringLiteral("PP_DropEverything"), {kCorp}), QStringLiteral("OK"));
    EXPECT_EQ(RemoteGetValue(QStringLiteral("SELECT TOP 1 Balance From Account WHERE CorpID='1001'")).toInt(),
              500);
}

// A session for 1001 can neither read, write nor change the password of 2002. The final login,
// done after disconnecting, uses 2002's original password, so its success proves the password call
// changed nothing.
TEST_F(RemoteServer, StatementForAnotherAccountIsRefused) {
    StartAndConfigure();
    ASSERT_TRUE(LoggedIn());
    TClientDataSet ds;
    RemoteGetSql(QStringLiteral("SELECT TOP 1 * FROM Account WHERE CorpID='2002'"), ds);
    EXPECT_FALSE(ds.Active());
    EXPECT_TRUE(
        RemoteGetValue(QStringLiteral("SELECT TOP 1 Balance From Account WHERE CorpID='2002'")).isNull());
    EXPECT_EQ(RemoteExecSql(QStringLiteral("INSERT PX_Group(CorpID,GroupName,FatherID)values('2002','x',0)")),
              -99);
    EXPECT_NE(ExecProc(QStringLiteral("PP_UpdPwd"),
                       {QStringLiteral("2002"), QStringLiteral("other"), QStringLiteral("taken")}),
              QStringLiteral("OK"));
    // The other account's password is unchanged.
    DisconnectServer();
    TClientDataSet other;
    Login(other, QStringLiteral("2002"), QStringLiteral("other"));
    EXPECT_TRUE(other.Active());
    EXPECT_EQ(other.RecordCount(), 1);
}

// Round 0 runs before any login and round 1 after DisconnectServer. Both must give the no-session
// results: null, -100, a closed set and a non-empty refusal text. The round ends disconnected, so
// the second starts without a session.
TEST_F(RemoteServer, CallWithoutSessionIsRefused) {
    StartAndConfigure();
    const QString sql = QStringLiteral("SELECT TOP 1 Balance From Account WHERE CorpID='1001'");
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round == 0 ? "never logged in" : "after disconnecting");
        EXPECT_TRUE(RemoteGetValue(sql).isNull());
        EXPECT_EQ(
            RemoteExecSql(QStringLiteral("INSERT PX_Group(CorpID,GroupName,FatherID)values('1001','x',0)")),
            -100);
        TClientDataSet ds;
        RemoteGetSql(QStringLiteral("SELECT * FROM PX_Group WHERE CorpID='1001'"), ds);
        EXPECT_FALSE(ds.Active());
        const QString answer = ExecProc(QStringLiteral("PP_UpdPwd"), {kCorp, kPassword, QStringLiteral("x")});
        EXPECT_NE(answer, QStringLiteral("OK"));
        EXPECT_FALSE(answer.isEmpty());
        // Logging in and then getting 500 from the same query shows the refusals came from the
        // missing session, not from the statement.
        ASSERT_TRUE(LoggedIn());
        EXPECT_EQ(RemoteGetValue(sql).toInt(), 500);
        DisconnectServer();
    }
}

// The session drops out from under the client: by idle time-out, and by a
// restart of the server on the same address.
TEST_F(RemoteServer, ForgottenSessionIsRenewedWithTheSessionsAccount) {
    // Both starts use an idle limit of zero, so the server soon forgets the session. The first
    // query after the pause still answers, which means the client renewed the session by itself.
    const QStringList idle{QStringLiteral("--session-idle"), QStringLiteral("0")};
    StartAndConfigure(idle);
    ASSERT_TRUE(LoggedIn());
    const QString balance = QStringLiteral("SELECT TOP 1 Balance From Account WHERE CorpID='1001'");
    QThread::msleep(1100); // the server forgets a session idle for more than 0 minutes after a second
    EXPECT_EQ(RemoteGetValue(balance).toInt(), 500);

    // Starting again on the same port keeps the URL in Setting.ini valid while the new process
    // knows no session at all. The insert and read then succeed with no message, so the renewal
    // logged in again with the session's own account.
    const QString url = server.url();
    ASSERT_TRUE(server.start(
        idle + QStringList{QStringLiteral("--listen"), QStringLiteral("127.0.0.1:%1").arg(QUrl(url).port())}))
        << server.output().toStdString();
    ASSERT_EQ(server.url(), url);
    EXPECT_EQ(RemoteExecSql(QStringLiteral("INSERT PX_Group(CorpID,GroupName,FatherID)values('1001','x',0)")),
              1);
    TClientDataSet ds;
    RemoteGetSql(QStringLiteral("SELECT * FROM PX_Group WHERE CorpID='1001'"), ds);
    EXPECT_TRUE(ds.Active());
    EXPECT_TRUE(prompter.messages.empty()) << prompter.lastText().toStdString();
}

// Two ways a renewal is refused: the password was changed while the server was down, or a
// stranger's failed login locked the account. In each case the first call gives -100 and one
// message that names the lost login and the reason. The next call gives null and a second message
// without the reason.
TEST_F(RemoteServer, RefusedRenewalTellsTheOperatorWhyTheSessionEnded) {
    const struct {
        const char* what;
        QStringList serve;
        const char* reason;
    } cases[] = {
        {"password changed meanwhile", {}, "账号或密码已经不正确"},
        {"account locked out",
         {QStringLiteral("--lockout-failures"), QStringLiteral("1")},
         "登录错误次数过多"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        prompter.messages.clear();
        // Puts 1001 back on the original password before each case, since the first case leaves it
        // changed; the check reads the command's output.
        ASSERT_TRUE(server
                        .run({QStringLiteral("account"), QStringLiteral("set"), QStringLiteral("--corp"),
                              kCorp, QStringLiteral("--password"), kPassword})
                        .contains(QStringLiteral("changed")));
        StartAndConfigure(c.serve);
        ASSERT_TRUE(LoggedIn());
        const QString url = server.url();
        const QStringList sameAddress{QStringLiteral("--listen"),
                                      QStringLiteral("127.0.0.1:%1").arg(QUrl(url).port())};
        // Stopped between the login and the restart, so the client still holds a session that the
        // next process does not know.
        server.stop();
        if (c.serve.isEmpty()) {
            ASSERT_TRUE(server
                            .run({QStringLiteral("account"), QStringLiteral("set"), QStringLiteral("--corp"),
                                  kCorp, QStringLiteral("--password"), QStringLiteral("changed")})
                            .contains(QStringLiteral("changed")));
        }
        ASSERT_TRUE(server.start(c.serve + sameAddress)) << server.output().toStdString();
        // A second channel with the same settings sends one wrong login for 1001 straight through
        // DService1. With --lockout-failures 1, that locks the account before the client tries to
        // renew. The answer in sErr and Ret is ignored; only the failed attempt on the server
        // matters.
        if (!c.serve.isEmpty()) {
            // Someone else guesses wrong once under the same user name.
            TRemoteChannel other;
            other.Configure(RemoteChannel().Settings());
            QString sErr;
            QVariant Ret;
            DService1(other).GetProc(kLoginProcedure, QVariantList{kCorp, QStringLiteral("wrong")}, 1, 1,
                                     sErr, Ret);
        }

        EXPECT_EQ(
            RemoteExecSql(QStringLiteral("INSERT PX_Group(CorpID,GroupName,FatherID)values('1001','x',0)")),
            -100);
        // Exactly one message for the refused renewal.
        ASSERT_EQ(prompter.messages.size(), 1u);
        EXPECT_TRUE(prompter.lastText().contains(QStringLiteral("登录已失效")))
            << prompter.lastText().toStdString();
        EXPECT_TRUE(prompter.lastText().contains(QString::fromUtf8(c.reason)))
            << prompter.lastText().toStdString();
        // A refused renewal is not tried again with every call.
        EXPECT_TRUE(
            RemoteGetValue(QStringLiteral("SELECT TOP 1 Balance From Account WHERE CorpID='1001'")).isNull());
        // The second call adds a message of its own, but without the refusal reason.
        ASSERT_EQ(prompter.messages.size(), 2u);
        EXPECT_FALSE(prompter.lastText().contains(QString::fromUtf8(c.reason)));
        DisconnectServer();
    }
}

// A row injected into PX_MMSGET must come back through the client with its column types intact.
// That means bytes unchanged, the length as an integer, the Chinese title, a local-time SendDate
// within a few seconds of the injection, a null FixCode, and the empty string from ISNULL rather
// than null.
TEST_F(RemoteServer, DataSetRoundTripKeepsEveryValueType) {
    QByteArray package;
    // i % 256 over 512 steps puts each byte value in twice, zero and 0xFF included, and all of
    // them must survive the trip.
    for (int i = 0; i < 512; ++i)
        package.append(static_cast<char>(i % 256));
    const QString packageFile = QDir(server.folder()).filePath(QStringLiteral("in.tms"));
    {
        QFile file(packageFile);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(package);
    }
    // Two seconds of slack on each side of the injection time, for the SendDate the server
    // records.
    const QDateTime before = QDateTime::currentDateTime().addSecs(-2);
    int code = -1;
    // The inject-mms command writes the row before the server is started, and code receives the
    // command's exit status.
    server.run({QStringLiteral("inject-mms"), QStringLiteral("--corp"), kCorp, QStringLiteral("--phone"),
                QStringLiteral("13800138000"), QStringLiteral("--title"), QStringLiteral("新年好"),
                QStringLiteral("--file"), packageFile},
               &code);
    ASSERT_EQ(code, 0);
    StartAndConfigure();
    ASSERT_TRUE(LoggedIn());

    TClientDataSet ds;
    RemoteGetSql(QStringLiteral("SELECT TOP 20 *,ISNULL(FixCode,'')+IsNull(ExtCode,'') AS Ext FROM PX_MMSGET "
                                "WHERE Flag=0 AND CorpID='1001'"),
                 ds);
    ASSERT_TRUE(ds.Active());
    ASSERT_EQ(ds.RecordCount(), 1);
    EXPECT_EQ(ds.FieldType(ds.FindField(QStringLiteral("bContent"))), TFieldType::Bytes);
    EXPECT_EQ(ds.FieldByName(QStringLiteral("bContent")).AsBytes(), package);
    EXPECT_EQ(ds.FieldType(ds.FindField(QStringLiteral("iLen"))), TFieldType::Int);
    EXPECT_EQ(ds.FieldByName(QStringLiteral("iLen")).AsInteger(), package.size());
    EXPECT_EQ(ds.FieldByName(QStringLiteral("sTitle")).AsString(), QStringLiteral("新年好"));
    EXPECT_EQ(ds.FieldType(ds.FindField(QStringLiteral("SendDate"))), TFieldType::Date);
    const QDateTime sent = ds.FieldByName(QStringLiteral("SendDate")).AsDateTime();
    EXPECT_EQ(sent.timeSpec(), Qt::LocalTime);
    EXPECT_GE(sent, before);
    EXPECT_LE(sent, QDateTime::currentDateTime().addSecs(2));
    EXPECT_TRUE(ds.FieldByName(QStringLiteral("FixCode")).IsNull());
    EXPECT_EQ(ds.FieldByName(QStringLiteral("Ext")).Value(), QVariant(QString()));

    // Marking it fetched takes the id back as an integer.
    EXPECT_EQ(RemoteExecSql(QStringLiteral("Update PX_MMSGET SET Flag=1 WHERE ID=") +
                            ds.FieldByName(QStringLiteral("ID")).AsString()),
              1);
    // The same query after the update gives an active, empty set that still carries its columns.
    RemoteGetSql(QStringLiteral("SELECT TOP 20 *,ISNULL(FixCode,'')+IsNull(ExtCode,'') AS Ext FROM PX_MMSGET "
                                "WHERE Flag=0 AND CorpID='1001'"),
                 ds);
    ASSERT_TRUE(ds.Active());
    EXPECT_EQ(ds.RecordCount(), 0);
    EXPECT_GT(ds.FieldCount(), 0) << "an empty answer still has its columns";
}

// After the server stops, calls on the still-open channel give -100 and null without messages, and
// a login leaves the set closed. Once the channel is closed, a call inside RunUserAction shows one
// connection-failure message and ends the action.
TEST_F(RemoteServer, StoppedServerGivesTheFailureResults) {
    StartAndConfigure();
    ASSERT_TRUE(LoggedIn());
    server.stop();
    EXPECT_EQ(RemoteExecSql(QStringLiteral("INSERT PX_Group(CorpID,GroupName,FatherID)values('1001','x',0)")),
              -100);
    EXPECT_TRUE(
        RemoteGetValue(QStringLiteral("SELECT TOP 1 Balance From Account WHERE CorpID='1001'")).isNull());
    TClientDataSet ds;
    Login(ds);
    EXPECT_FALSE(ds.Active()) << "the login dialog shows 连接错误,请重试 for this";
    // Open channel: the procedure's answer is the error text.
    EXPECT_FALSE(ExecProc(QStringLiteral("PP_UpdPwd"), {kCorp, kPassword, QStringLiteral("x")}).isEmpty());
    EXPECT_TRUE(prompter.messages.empty());
    // Closed channel: one message and the action ends.
    DisconnectServer();
    bool after = false;
    // after stays false because control leaves the lambda at the failed call, yet RunUserAction
    // returns normally to the test.
    RunUserAction([&] {
        ExecProc(QStringLiteral("PP_UpdPwd"), {kCorp, kPassword, QStringLiteral("x")});
        after = true;
    });
    EXPECT_FALSE(after);
    ASSERT_EQ(prompter.messages.size(), 1u);
    EXPECT_TRUE(prompter.lastText().startsWith(QStringLiteral("服务器连接失败:")))
        << prompter.lastText().toStdString();
}

namespace {

// A throwaway certificate authority and a server certificate for 127.0.0.1.
bool MakeCertificates(const QString& folder, const QString& name) {
    const QDir dir(folder);
    // Runs openssl in the folder with a one-minute limit. Success needs a normal exit with code 0,
    // so a missing openssl binary also gives false.
    auto run = [&](const QStringList& arguments) {
        QProcess openssl;
        openssl.setWorkingDirectory(folder);
        openssl.start(QStringLiteral("openssl"), arguments);
        return openssl.waitForFinished(60000) && openssl.exitStatus() == QProcess::NormalExit &&
               openssl.exitCode() == 0;
    };
    QFile extensions(dir.filePath(name + QStringLiteral(".ext")));
    if (!extensions.open(QIODevice::WriteOnly))
        return false;
    extensions.write("subjectAltName=IP:127.0.0.1\nbasicConstraints=CA:FALSE\n"
                     "keyUsage=digitalSignature,keyEncipherment\nextendedKeyUsage=serverAuth\n");
    extensions.close();
    const QString ca = name + QStringLiteral("-ca");
    return run({QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"),
                QStringLiteral("rsa:2048"), QStringLiteral("-nodes"), QStringLiteral("-keyout"),
                ca + QStringLiteral(".key"), QStringLiteral("-out"), ca + QStringLiteral(".pem"),
                QStringLiteral("-days"), QStringLiteral("2"), QStringLiteral("-subj"),
                QStringLiteral("/CN=Throwaway test CA ") + name, QStringLiteral("-addext"),
                QStringLiteral("basicConstraints=critical,CA:TRUE"), QStringLiteral("-addext"),
                QStringLiteral("keyUsage=critical,keyCertSign,cRLSign")}) &&
           run({QStringLiteral("req"), QStringLiteral("-newkey"), QStringLiteral("rsa:2048"),
                QStringLiteral("-nodes"), QStringLiteral("-keyout"), name + QStringLiteral(".key"),
                QStringLiteral("-out"), name + QStringLiteral(".csr"), QStringLiteral("-subj"),
                QStringLiteral("/CN=127.0.0.1")}) &&
           run({QStringLiteral("x509"), QStringLiteral("-req"), QStringLiteral("-in"),
                name + QStringLiteral(".csr"), QStringLiteral("-CA"), ca + QStringLiteral(".pem"),
                QStringLiteral("-CAkey"), ca + QStringLiteral(".key"), QStringLiteral("-CAcreateserial"),
                QStringLiteral("-out"), name + QStringLiteral(".pem"), QStringLiteral("-days"),
                QStringLiteral("2"), QStringLiteral("-extfile"), name + QStringLiteral(".ext")});
}

} // namespace

// A TLS server signed by its own throwaway CA is refused twice: with the system's authorities
// alone, and with an unrelated CA in CAFile. Each refusal gives a closed login, -100, and
// ConnectServer throwing TSilentAbort after one message with the untrusted-certificate text.
// Naming the signing CA by a path relative to the program folder makes the connection and the
// calls succeed.
TEST_F(RemoteServer, TlsIsTrustedWithTheCaSettingAndRefusedWithout) {
    const QString folder = server.folder();
    ASSERT_TRUE(MakeCertificates(folder, QStringLiteral("server")));
    // An unrelated CA, so one case can name a CA that did not sign the server certificate.
    ASSERT_TRUE(MakeCertificates(folder, QStringLiteral("stranger")));
    ASSERT_TRUE(server.start({QStringLiteral("--cert"), QDir(folder).filePath(QStringLiteral("server.pem")),
                              QStringLiteral("--key"), QDir(folder).filePath(QStringLiteral("server.key"))}))
        << server.output().toStdString();
    // Given --cert and --key, the server reports an https URL, which Configure passes on to the
    // client.
    ASSERT_TRUE(server.url().startsWith(QStringLiteral("https://"))) << server.url().toStdString();

    // The system's authorities alone, then a CA that did not sign it: refused.
    const QString settings[] = {QString(), QStringLiteral("CAFile=") +
                                               QDir(folder).filePath(QStringLiteral("stranger-ca.pem")) +
                                               u'\n'};
    for (const QString& extra : settings) {
        SCOPED_TRACE(extra.toStdString());
        Configure(QStringLiteral("URL=%1\n").arg(server.url()) + extra);
        TClientDataSet ds;
        Login(ds);
        EXPECT_FALSE(ds.Active());
        EXPECT_EQ(
            RemoteExecSql(QStringLiteral("INSERT PX_Group(CorpID,GroupName,FatherID)values('1001','x',0)")),
            -100);
        DisconnectServer();
        prompter.messages.clear();
        // With the channel closed, ConnectServer reports the failure once itself and then aborts
        // silently.
        EXPECT_THROW(ConnectServer(), TSilentAbort);
        ASSERT_EQ(prompter.messages.size(), 1u);
        EXPECT_TRUE(prompter.lastText().startsWith(
            QStringLiteral("服务器连接失败:安全连接(TLS)建立失败:服务器证书不受信任")))
            << prompter.lastText().toStdString();
    }

    // The provider's CA named in the settings (relative to the program folder).
    ASSERT_TRUE(
        QFile::copy(QDir(folder).filePath(QStringLiteral("server-ca.pem")), path(QStringLiteral("ca.pem"))));
    Configure(QStringLiteral("URL=%1\nCAFile=ca.pem\n").arg(server.url()));
    EXPECT_TRUE(ConnectServer());
    ASSERT_TRUE(LoggedIn());
    EXPECT_EQ(RemoteGetValue(QStringLiteral("SELECT TOP 1 Balance From Account WHERE CorpID='1001'")).toInt(),
              500);
}
