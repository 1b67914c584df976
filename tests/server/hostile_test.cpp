// wnserver against clients that do not play fair: oversized and inflating
// bodies, huge names, trickling connections, a big delivery backlog, password
// guessing, a second session after a password change, secrets at rest and
// TLS suites. Every case runs the real process on loopback and stops by itself.
#include "rawhttp.h"
#include "storeparam.h"
#include "wnserverprocess.h"

#include "server/accounts.h"
#include "server/sessions.h"
#include "server/store.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSslCipher>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QThread>

#include <zlib.h>

#include <atomic>
#include <thread>

#include <gtest/gtest.h>

namespace {
// Peak resident memory of a process, in KiB.
qint64 PeakKiB(qint64 pid) {
    // Reads the VmHWM line of the Linux /proc status file; -1 when the file cannot be opened or
    // has no such line.
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    return -1;
}

// Compresses data into one gzip stream with a single deflate call.
QByteArray GzipOf(const QByteArray& data) {
    // compressBound plus 64 bytes leaves room for the gzip header and trailer, so one Z_FINISH
    // call fits.
    QByteArray out(static_cast<qsizetype>(compressBound(static_cast<uLong>(data.size()))) + 64,
                   Qt::Uninitialized);
    z_stream stream{};
    // Window bits 15 + 16 select the gzip wrapper; level 9 and memory level 9 are zlib's highest.
    deflateInit2(&stream, 9, Z_DEFLATED, 15 + 16, 9, Z_DEFAULT_STRATEGY);
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.constData()));
    stream.avail_in = static_cast<uInt>(data.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    deflate(&stream, Z_FINISH);
    // Shrinks the buffer to the bytes deflate wrote.
    out.resize(static_cast<qsizetype>(stream.total_out));
    deflateEnd(&stream);
    return out;
}

class THostileClientTest : public TStoreServerTest {
protected:
    // The value matches the 300000 balance that the secrets case reads back for account 1001.
    THostileClientTest() : TStoreServerTest(300000) {}
};

// The cases that never reach past the front door (and a login) do not
// depend on the store: they run on SQLite alone.
class THostileFrontTest : public ::testing::Test {
protected:
    // Each case gets account 1001, with password pw and a balance of 300000, before it starts the
    // server.
    void SetUp() override {
        ASSERT_TRUE(server.addAccount(QStringLiteral("1001"), QStringLiteral("10657001"),
                                      QStringLiteral("pw"),
                                      {QStringLiteral("--balance"), QStringLiteral("300000")}));
    }
    TWnServerProcess server;
};
} // namespace

TEST_F(THostileFrontTest, OversizedBodiesAreRefusedBeforeParsingWithMemoryFlat) {
    ASSERT_TRUE(server.start()) << server.output().toStdString();
    ASSERT_FALSE(Login(server.url(), QStringLiteral("1001"), QStringLiteral("pw")).isEmpty());
    // The baseline is taken after one login, so startup and the first login's allocations are not
    // charged to the hostile bodies.
    const qint64 before = PeakKiB(server.processId());
    ASSERT_GT(before, 0);
    // A JSON body of 20 MB: one long user name.
    const QByteArray huge = LoginBody(QString(20 * 1024 * 1024, u'9'), QStringLiteral("pw"));
    const QByteArray bomb = GzipOf(huge);
    // A body of one repeated character compresses far below 200 KiB.
    ASSERT_LT(bomb.size(), 200 * 1024);

    // Sent in chunks, so no length is declared up front.
    {
        TRawClient client(server.url());
        ASSERT_TRUE(client.connected());
        // Chunked transfer declares no length, so the server must count bytes as they arrive.
        QByteArray head = "POST /rpc HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
                          "Transfer-Encoding: chunked\r\n\r\n";
        bool sent = client.send(head);
        // Sends 64 KiB chunks, each led by its size in hex, and stops at the first failed send,
        // i.e. once the server has closed.
        for (qsizetype at = 0; sent && at < huge.size(); at += 65536) {
            const QByteArray piece = huge.mid(at, 65536);
            sent = client.send(QByteArray::number(piece.size(), 16) + "\r\n" + piece + "\r\n");
        }
        // The closing zero-size chunk is sent only when every chunk went through.
        if (sent)
            client.send("0\r\n\r\n");
        const THttpAnswer answer = Parse(client.receive(20000));
        EXPECT_EQ(answer.status, 413);
        // The refusal carries JSON-RPC error code -32002 as well as HTTP 413.
        EXPECT_EQ(answer.errorCode(), -32002);
    }
    // Small on the wire, 20 MB once inflated.
    const THttpAnswer inflated = Post(server.url(), bomb, {}, "Content-Encoding: gzip\r\n");
    EXPECT_EQ(inflated.status, 413);
    EXPECT_EQ(inflated.errorCode(), -32002);
    // A declared length over the limit is refused from the headers.
    TRawClient declared(server.url());
    // A declared 20 MiB (20971520 bytes) with no body sent must be refused on the headers alone.
    ASSERT_TRUE(declared.send("POST /rpc HTTP/1.1\r\nHost: x\r\nContent-Length: 20971520\r\n\r\n"));
    EXPECT_EQ(Parse(declared.receive(5000)).status, 413);

    const qint64 after = PeakKiB(server.processId());
    // Over all three attacks the peak may grow by less than 12 MiB, under the 20 MiB body, so no
    // one body was held whole.
    EXPECT_LT(after - before, 12 * 1024) << "peak grew from " << before << " KiB to " << after << " KiB";
    // A compressed body within the limit is served.
    const THttpAnswer small =
        Post(server.url(), GzipOf(LoginBody(QStringLiteral("1001"), QStringLiteral("pw"))), {},
             "Content-Encoding: gzip\r\n");
    // One row back means the compressed login succeeded.
    EXPECT_EQ(small.rowCount(), 1);
}

TEST_F(THostileFrontTest, HugeUserNamesAreNeitherLookedUpNorKept) {
    ASSERT_TRUE(server.start());
    const qint64 before = PeakKiB(server.processId());
    for (int i = 0; i < 30; ++i) {
        const THttpAnswer answer =
            Post(server.url(), LoginBody(QString(1024 * 1024, QChar(u'a' + i % 26)), QStringLiteral("x")));
        ASSERT_EQ(answer.status, 200);
        EXPECT_EQ(answer.rowCount(), 0);
    }
    const qint64 after = PeakKiB(server.processId());
    // 30 MiB of names went in, yet the peak may grow by less than 20 MiB.
    EXPECT_LT(after - before, 20 * 1024) << "peak grew from " << before << " KiB to " << after << " KiB";
    // After the flood the real account still logs in.
    EXPECT_FALSE(Login(server.url(), QStringLiteral("1001"), QStringLiteral("pw")).isEmpty());
}

class TLockoutCounters : public ::testing::TestWithParam<TDbDialect> {};

TEST_P(TLockoutCounters, AreBoundedBySizeAndAgeWithoutAnyLogin) {
    QTemporaryDir folder;
    QString location;
    USE_FRESH_DATABASE(location, GetParam(), folder.filePath(QStringLiteral("server.db")));
    TServerStore store(location);
    const TLockedDb db = store.Lock();
    TSessions sessions(720, 5, 1);
    // 500 more distinct names than kMaxCounters, so the counters must be kept below their limit by
    // dropping some.
    for (int i = 0; i < TSessions::kMaxCounters + 500; ++i)
        sessions.recordFailure(db, QStringLiteral("user%1").arg(i));
    EXPECT_LE(sessions.counterCount(db), TSessions::kMaxCounters);
    // Names longer than any account's are not counted at all.
    sessions.recordFailure(db, QString(TSessions::kMaxKeyLength + 1, u'x'));
    EXPECT_LE(sessions.counterCount(db), TSessions::kMaxCounters);
    // After 2.1 seconds the test expects every earlier counter to be gone, leaving only the one
    // for "late".
    QThread::msleep(2100);
    sessions.recordFailure(db, QStringLiteral("late"));
    EXPECT_EQ(sessions.counterCount(db), 1);
}

TEST_F(THostileFrontTest, TricklingConnectionsNeitherStallALoginNorLastBeyondTheirDeadline) {
    // Requests that are not complete within 3 seconds are cut off.
    ASSERT_TRUE(server.start({QStringLiteral("--request-timeout"), QStringLiteral("3")}));
    constexpr int kTricklers = 10;
    std::atomic<int> cut{0};
    std::atomic<bool> stop{false};
    std::vector<std::thread> tricklers;
    const QString url = server.url();
    for (int i = 0; i < kTricklers; ++i) {
        // Each thread owns its client; cut counts the tricklers the server closed before they
        // finished.
        tricklers.emplace_back([&cut, &stop, url] {
            TRawClient client(url);
            // Only the request line and one header, so the header block never ends.
            bool alive = client.send("POST /rpc HTTP/1.1\r\nHost: 127.0.0.1\r\n");
            // One header line every 300 ms, for 6 s at most.
            for (int line = 0; alive && line < 20 && !stop; ++line) {
                QThread::msleep(300);
                alive = client.send("X-Slow: " + QByteArray::number(line) + "\r\n");
                if (alive) {
                    // A 1 ms receive lets a close by the server be noticed.
                    client.receive(1);
                    alive = !client.closedByPeer();
                }
            }
            if (!alive)
                ++cut;
        });
    }
    // Lets the tricklers get under way before the timed login.
    QThread::msleep(600);
    QElapsedTimer timer;
    timer.start();
    const QString token = Login(url, QStringLiteral("1001"), QStringLiteral("pw"));
    const qint64 loginMs = timer.elapsed();
    EXPECT_FALSE(token.isEmpty());
    // The login must finish within a second despite ten stalled connections.
    EXPECT_LT(loginMs, 1000);
    for (std::thread& thread : tricklers)
        thread.join();
    // The 3-second deadline ends them well before their 6 s of trickling.
    EXPECT_EQ(cut.load(), kTricklers);
}

TEST_F(THostileFrontTest, ConnectionsFromOneAddressAreCapped) {
    // At most three connections from one address.
    ASSERT_TRUE(server.start({QStringLiteral("--max-connections-per-address"), QStringLiteral("3")}));
    std::vector<std::unique_ptr<TRawClient>> held;
    for (int i = 0; i < 3; ++i) {
        held.push_back(std::make_unique<TRawClient>(server.url()));
        // A request line alone keeps each connection open and unfinished.
        ASSERT_TRUE(held.back()->send("POST /rpc HTTP/1.1\r\n"));
    }
    // Gives the server time to register the three connections before the fourth arrives.
    QThread::msleep(200);
    TRawClient extra(server.url());
    // The fourth, though a complete request, is expected to be closed without an answer.
    extra.send("POST /rpc HTTP/1.1\r\nHost: x\r\nContent-Length: 2\r\n\r\n{}");
    extra.receive(2000);
    EXPECT_TRUE(extra.closedByPeer());
    // Destroying the held clients frees their slots; after 200 ms a login from the same address
    // succeeds.
    held.clear();
    QThread::msleep(200);
    EXPECT_FALSE(Login(server.url(), QStringLiteral("1001"), QStringLiteral("pw")).isEmpty());
}

TEST_P(THostileClientTest, AQueryAnswersPromptlyWhileABigBacklogIsDelivered) {
    // Zero send and report delays let delivery start on the queued batches at once.
    ASSERT_TRUE(server.start({QStringLiteral("--send-delay"), QStringLiteral("0"),
                              QStringLiteral("--report-delay"), QStringLiteral("0")}));
    const QString token = Login(server.url(), QStringLiteral("1001"), QStringLiteral("pw"));
    ASSERT_FALSE(token.isEmpty());
    // 40 batches of 5,000 numbers: 200,000 numbers queued.
    for (int batch = 0; batch < 40; ++batch) {
        QStringList numbers;
        for (int i = 0; i < 5000; ++i)
            numbers.append(QStringLiteral("13%1").arg(batch * 5000 + i, 9, 10, QLatin1Char('0')));
        const THttpAnswer sent =
            Post(server.url(),
                 ProcBody(QStringLiteral("PP_SMSSend"),
                          {QStringLiteral("1001"), QStringLiteral("pw"), QJsonValue::Null,
                           QStringLiteral("通知"), QJsonValue::Null, QString(), 0, 3, 0, numbers.join(u',')}),
                 token);
        ASSERT_EQ(sent.sErr(), QStringLiteral("OK")) << batch;
    }
    const QByteArray query = SqlBody(QStringLiteral("GetValue"),
                                     QStringLiteral("SELECT TOP 1 Balance From Account WHERE CorpID='1001'"));
    // The delivery pass takes the store's lock in short turns, so queries are
    // answered while the backlog is still being worked off. A pass that kept
    // the lock for the whole backlog would answer nothing until it ended.
    int answeredWhilePending = 0;
    const std::unique_ptr<TServerDb> db = ConnectDb(server.database());
    QElapsedTimer total;
    total.start();
    // Until every number is sent and reported, or 90 s.
    const auto any = [&db](const char* sql) { return !QueryValue(*db, QString::fromLatin1(sql)).isNull(); };
    while (total.elapsed() < 90000) {
        const THttpAnswer answer = Post(server.url(), query, token);
        ASSERT_EQ(answer.status, 200);
        // Ends once the queue is empty and no sent row still waits for its report.
        if (!any("SELECT ID FROM PX_SMSTMP LIMIT 1") &&
            !any("SELECT ID FROM PX_SEND WHERE ReportFlag=0 LIMIT 1"))
            break;
        // Answered after the delivery had begun and before it ended.
        if (any("SELECT ID FROM PX_SEND LIMIT 1"))
            ++answeredWhilePending;
        QThread::msleep(50);
    }
    // Every one of the 200,000 numbers ends with a report.
    EXPECT_EQ(
        QueryValue(*db, QStringLiteral("SELECT COUNT(*) FROM PX_SEND WHERE ReportFlag<>0")).toLongLong(),
        200000);
    EXPECT_GE(answeredWhilePending, 3) << "queries waited for the whole backlog";
}

TEST_P(THostileClientTest, FiveGuessesAcrossBothNamesLockTheAccount) {
    ASSERT_TRUE(server.start());
    // Corp id and cell number name the same account; alternating them checks that guesses are
    // counted per account, not per name.
    const QString names[] = {QStringLiteral("1001"), QStringLiteral("10657001")};
    THttpAnswer last;
    for (int i = 0; i < 5; ++i)
        last = Post(server.url(), LoginBody(names[i % 2], QStringLiteral("guess%1").arg(i)));
    // The fifth guess already answers with the lock and its length.
    EXPECT_TRUE(last.sErr().contains(QStringLiteral("锁定"))) << last.sErr().toStdString();
    EXPECT_TRUE(last.sErr().contains(QStringLiteral("300秒"))) << last.sErr().toStdString();
    for (const QString& name : names) {
        const THttpAnswer right = Post(server.url(), LoginBody(name, QStringLiteral("pw")));
        EXPECT_TRUE(right.sErr().contains(QStringLiteral("锁定")));
        // Even the right password is refused while locked: the answer carries no session header.
        EXPECT_TRUE(right.header("X-WN-Session").isEmpty());
    }
}

TEST_P(THostileClientTest, APasswordChangeEndsTheAccountsOtherSessions) {
    ASSERT_TRUE(server.start());
    const QString mine = Login(server.url(), QStringLiteral("1001"), QStringLiteral("pw"));
    // A second session of the same account, opened through its cell number.
    const QString other = Login(server.url(), QStringLiteral("10657001"), QStringLiteral("pw"));
    ASSERT_FALSE(mine.isEmpty());
    ASSERT_FALSE(other.isEmpty());
    const QByteArray balance = SqlBody(
        QStringLiteral("GetValue"), QStringLiteral("SELECT TOP 1 Balance From Account WHERE CorpID='1001'"));
    const THttpAnswer changed =
        Post(server.url(),
             ProcBody(QStringLiteral("PP_UpdPwd"),
                      {QStringLiteral("1001"), QStringLiteral("pw"), QStringLiteral("new1")}),
             mine);
    EXPECT_EQ(changed.body.value(QStringLiteral("result")).toObject().value(QStringLiteral("Ret")).toString(),
              QStringLiteral("OK"));
    EXPECT_EQ(Post(server.url(), balance, mine).status, 200);
    // After the change made through mine, mine stays valid and other is ended with 401.
    EXPECT_EQ(Post(server.url(), balance, other).status, 401);
    const THttpAnswer back =
        Post(server.url(),
             ProcBody(QStringLiteral("PP_UpdPwd"),
                      {QStringLiteral("1001"), QStringLiteral("new1"), QStringLiteral("pw")}),
             other);
    // The ended session cannot change the password back.
    EXPECT_EQ(back.status, 401);
    EXPECT_FALSE(Login(server.url(), QStringLiteral("1001"), QStringLiteral("new1")).isEmpty());
}

TEST_P(THostileClientTest, SecretsAtRestAreSaltedSlowDigestsInAnOwnerOnlyFile) {
    // SetUp created the database (a SQLite file, or a database on the server).
    const bool file = GetParam() == TDbDialect::Sqlite;
    // Only SQLite keeps a file whose permissions can be checked; group and other bits must all be
    // clear.
    if (file) {
        EXPECT_EQ(QFileInfo(server.databaseFile()).permissions() &
                      (QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther | QFile::WriteOther),
                  QFile::Permissions());
    }
    // A password from standard input, and a card PIN from a file.
    QProcess add;
    // "--password-file -" reads the password from standard input, which is closed after writing so
    // the process sees its end.
    add.start(TWnServerProcess::executable(),
              {QStringLiteral("account"), QStringLiteral("add"), QStringLiteral("--db"), server.database(),
               QStringLiteral("--corp"), QStringLiteral("2002"), QStringLiteral("--cell"),
               QStringLiteral("10657002"), QStringLiteral("--password-file"), QStringLiteral("-")});
    ASSERT_TRUE(add.waitForStarted(10000));
    add.write("from-stdin\n");
    add.closeWriteChannel();
    ASSERT_TRUE(add.waitForFinished(30000));
    ASSERT_EQ(add.exitCode(), 0) << add.readAllStandardError().toStdString();
    const QString pinFile = server.folder() + QStringLiteral("/pin.txt");
    QFile pin(pinFile);
    ASSERT_TRUE(pin.open(QIODevice::WriteOnly));
    pin.write("888001\n");
    pin.close();
    // Starts at -1 so a run that never sets the exit code fails the check.
    int code = -1;
    server.run({QStringLiteral("card"), QStringLiteral("add"), QStringLiteral("--card"), QStringLiteral("C1"),
                QStringLiteral("--password-file"), pinFile, QStringLiteral("--amount"), QStringLiteral("10")},
               &code);
    ASSERT_EQ(code, 0);
    const std::unique_ptr<TServerDb> db = ConnectDb(server.database());
    {
        const QString account =
            QueryValue(*db, QStringLiteral("SELECT PwdX FROM Account WHERE CorpID='2002'")).toString();
        const QString card =
            QueryValue(*db, QStringLiteral("SELECT PwdX FROM PX_CARD WHERE CardNo='C1'")).toString();
        // Account 1001's digest, made from "pw" when the account was added.
        const QString same =
            QueryValue(*db, QStringLiteral("SELECT PwdX FROM Account WHERE CorpID='1001'")).toString();
        for (const QString& digest : {account, card})
            EXPECT_TRUE(digest.startsWith(QStringLiteral("pbkdf2-sha256$"))) << digest.toStdString();
        EXPECT_TRUE(VerifyPassword(card, QStringLiteral("888001")));
        EXPECT_FALSE(VerifyPassword(card, QStringLiteral("888002")));
        // The same password twice gives two digests.
        EXPECT_NE(same, PasswordDigest(QStringLiteral("pw")));
        EXPECT_TRUE(VerifyPassword(same, QStringLiteral("pw")));
        // An MD5 digest of an older database still logs in and is replaced.
        ExecSql(*db, QStringLiteral(
                         "UPDATE Account SET PwdX='5ebe2294ecd0e0f08eab7690d2a6ee69' WHERE CorpID='1001'"));
    }
    ASSERT_TRUE(server.start());
    EXPECT_FALSE(Login(server.url(), QStringLiteral("2002"), QStringLiteral("from-stdin")).isEmpty());
    EXPECT_FALSE(Login(server.url(), QStringLiteral("1001"), QStringLiteral("secret")).isEmpty());
    EXPECT_TRUE(QueryValue(*db, QStringLiteral("SELECT PwdX FROM Account WHERE CorpID='1001'"))
                    .toString()
                    .startsWith(QStringLiteral("pbkdf2-sha256$")));
    // The balance check of the composers keeps its shape.
    const QString token = Login(server.url(), QStringLiteral("1001"), QStringLiteral("secret"));
    // The composer's query still compares PwdX to an MD5 of the password and must return the
    // balance, 300000, though the stored digest is now pbkdf2.
    const THttpAnswer check = Post(
        server.url(),
        SqlBody(
            QStringLiteral("GetValue"),
            QStringLiteral(
                "SELECT TOP 1 Balance From Account WHERE CorpID='1001' AND PwdX=HashBytes('md5','secret')")),
        token);
    EXPECT_EQ(check.body.value(QStringLiteral("result")).toObject().value(QStringLiteral("Ret")).toInt(),
              300000);
    // The WAL and shared-memory files beside the database must not be readable by group or others
    // either.
    for (const char* suffix : {"", "-wal", "-shm"}) {
        const QFileInfo written(server.databaseFile() + QLatin1String(suffix));
        if (file && written.exists()) {
            EXPECT_EQ(written.permissions() & (QFile::ReadOther | QFile::ReadGroup), QFile::Permissions())
                << suffix;
        }
    }
}

TEST_P(THostileClientTest, AFailureOnTheLoginPathAnswersTheContractsErrorWithoutDetails) {
    ASSERT_TRUE(server.start());
    // Renaming the Account table under the running server makes the login query fail.
    ConnectDb(server.database())->exec(QStringLiteral("ALTER TABLE Account RENAME TO Gone"));
    TRawClient client(server.url());
    const QByteArray body = LoginBody(QStringLiteral("1001"), QStringLiteral("pw"));
    ASSERT_TRUE(client.send("POST /rpc HTTP/1.1\r\nHost: x\r\nConnection: close\r\nContent-Length: " +
                            QByteArray::number(body.size()) + "\r\n\r\n" + body));
    const QByteArray raw = client.receive(10000);
    const THttpAnswer answer = Parse(raw);
    EXPECT_EQ(answer.status, 500);
    // The failure answers with HTTP 500 and JSON-RPC code -32603.
    EXPECT_EQ(answer.errorCode(), -32603);
    // The raw answer must carry neither the SQL error text nor the table's name.
    EXPECT_FALSE(raw.contains("no such table")) << raw.toStdString();
    EXPECT_FALSE(raw.contains("Account")) << raw.toStdString();
}

TEST_F(THostileFrontTest, TlsOffersOnlyForwardSecretAeadSuites) {
    const QString dir = server.folder();
    QProcess openssl;
    openssl.setWorkingDirectory(dir);
    // Makes a self-signed certificate and unencrypted key in the server's folder with the openssl
    // command line.
    openssl.start(QStringLiteral("openssl"),
                  {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"),
                   QStringLiteral("rsa:2048"), QStringLiteral("-nodes"), QStringLiteral("-keyout"),
                   QStringLiteral("key.pem"), QStringLiteral("-out"), QStringLiteral("cert.pem"),
                   QStringLiteral("-days"), QStringLiteral("2"), QStringLiteral("-subj"),
                   QStringLiteral("/CN=127.0.0.1")});
    ASSERT_TRUE(openssl.waitForFinished(60000) && openssl.exitCode() == 0);
    ASSERT_TRUE(server.start({QStringLiteral("--cert"), dir + QStringLiteral("/cert.pem"),
                              QStringLiteral("--key"), dir + QStringLiteral("/key.pem")}))
        << server.output().toStdString();
    const int port = QUrl(server.url()).port();
    struct TCase {
        const char* cipher;
        QSsl::SslProtocol protocol;
        bool accepted;
    } cases[] = {
        {"AES128-SHA", QSsl::TlsV1_2, false},           // static RSA, CBC
        {"AES256-GCM-SHA384", QSsl::TlsV1_2, false},    // static RSA
        {"ECDHE-RSA-AES128-SHA", QSsl::TlsV1_2, false}, // CBC
        {"ECDHE-RSA-AES128-GCM-SHA256", QSsl::TlsV1_2, true},
        {"ECDHE-RSA-CHACHA20-POLY1305", QSsl::TlsV1_2, true},
    };
    // Each case offers a single cipher, so the handshake succeeds only if the server accepts that
    // suite.
    for (const TCase& item : cases) {
        QSslSocket socket;
        QSslConfiguration config = QSslConfiguration::defaultConfiguration();
        config.setProtocol(item.protocol);
        config.setCiphers({QSslCipher(QString::fromLatin1(item.cipher))});
        // The certificate is self-signed, so peer verification is off.
        config.setPeerVerifyMode(QSslSocket::VerifyNone);
        socket.setSslConfiguration(config);
        socket.connectToHostEncrypted(QStringLiteral("127.0.0.1"), static_cast<quint16>(port));
        EXPECT_EQ(socket.waitForEncrypted(10000), item.accepted) << item.cipher;
    }
    // TLS 1.3 is offered.
    QSslSocket modern;
    QSslConfiguration config = QSslConfiguration::defaultConfiguration();
    // TLS 1.3 with the default ciphers must complete the handshake.
    config.setProtocol(QSsl::TlsV1_3);
    config.setPeerVerifyMode(QSslSocket::VerifyNone);
    modern.setSslConfiguration(config);
    modern.connectToHostEncrypted(QStringLiteral("127.0.0.1"), static_cast<quint16>(port));
    EXPECT_TRUE(modern.waitForEncrypted(10000));
}

// Runs the client cases once per store dialect.
INSTANTIATE_FOR_STORES(THostileClientTest);
INSTANTIATE_FOR_STORES(TLockoutCounters);
