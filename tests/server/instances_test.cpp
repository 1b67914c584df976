// Two wnserver instances on one database, as a provider runs them behind a
// load balancer: a session from one is valid on the other, a lockout counts
// guesses made through both, and sends through both at once never overdraw
// an account and are billed and delivered once each.
#include "rawhttp.h"
#include "storeparam.h"
#include "wnserverprocess.h"

#include "server/store.h"

#include <QDeadlineTimer>
#include <QThread>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace {
const QString kCorp = QStringLiteral("1001");
const QString kPassword = QStringLiteral("pw");

// Parameterised by database dialect. Both process objects point at one fresh database, so each
// test sees every row written through either instance.
class TTwoInstancesTest : public ::testing::TestWithParam<TDbDialect> {
protected:
    void SetUp() override {
        // location receives a new database for the dialect under test, and both instances are
        // pointed at it before either one starts.
        USE_FRESH_DATABASE(location, GetParam(), first.databaseFile());
        first.useDatabase(location);
        second.useDatabase(location);
        // The balance of 100 is set before start; the send test's figures of 33 batches and 1 left
        // over depend on it.
        ASSERT_TRUE(first.addAccount(kCorp, QStringLiteral("10657001"), kPassword,
                                     {QStringLiteral("--balance"), QStringLiteral("100")}));
    }
    // Both instances get the same extra arguments, so they behave alike behind the test.
    void startBoth(const QStringList& extra = {}) {
        ASSERT_TRUE(first.start(extra)) << first.output().toStdString();
        ASSERT_TRUE(second.start(extra)) << second.output().toStdString();
    }
    // Opens its own connection on each call and reads the first value as an integer, so checks go
    // straight to the database and bypass both servers.
    qint64 number(const QString& sql) { return QueryValue(*ConnectDb(location), sql).toLongLong(); }

    QString location;
    TWnServerProcess first;
    TWnServerProcess second;
};

// A query that needs a valid session; its HTTP status shows whether a token is accepted.
QByteArray BalanceBody() {
    return SqlBody(QStringLiteral("GetValue"),
                   QStringLiteral("SELECT TOP 1 Balance From Account WHERE CorpID='1001'"));
}
} // namespace

TEST_P(TTwoInstancesTest, ASessionFromOneIsValidOnTheOther) {
    startBoth();
    // The token comes from the first instance and is then used on the second, so sessions must
    // live in the shared database.
    const QString token = Login(first.url(), kCorp, kPassword);
    ASSERT_FALSE(token.isEmpty());
    EXPECT_EQ(Post(second.url(), BalanceBody(), token).status, 200);
    // A password changed through the second ends the account's other
    // sessions on the first as well.
    const QString other = Login(second.url(), kCorp, kPassword);
    // The change is made through the session other, so other is expected to survive it while token
    // is not.
    const THttpAnswer changed =
        Post(second.url(), ProcBody(QStringLiteral("PP_UpdPwd"), {kCorp, kPassword, QStringLiteral("new1")}),
             other);
    ASSERT_EQ(changed.status, 200);
    EXPECT_EQ(Post(first.url(), BalanceBody(), token).status, 401);
    EXPECT_EQ(Post(first.url(), BalanceBody(), other).status, 200);
    // A token no instance ever issued also gets 401, so 401 is the answer for any unknown session.
    EXPECT_EQ(Post(first.url(), BalanceBody(), QStringLiteral("forged")).status, 401);
}

TEST_P(TTwoInstancesTest, ALockoutCountsGuessesThroughBoth) {
    startBoth();
    THttpAnswer last;
    // Even i goes to first and odd i to second: three guesses through first, two through second,
    // so the lockout only triggers if both instances count into one shared tally.
    for (int i = 0; i < 5; ++i)
        last = Post((i % 2 ? second : first).url(), LoginBody(kCorp, QStringLiteral("guess%1").arg(i)));
    EXPECT_TRUE(last.sErr().contains(QStringLiteral("锁定"))) << last.sErr().toStdString();
    // After the lockout the right password is refused on both, and no session header is issued.
    for (const TWnServerProcess* server : {&first, &second}) {
        const THttpAnswer right = Post(server->url(), LoginBody(kCorp, kPassword));
        EXPECT_TRUE(right.sErr().contains(QStringLiteral("锁定"))) << right.sErr().toStdString();
        EXPECT_TRUE(right.header("X-WN-Session").isEmpty());
    }
}

TEST_P(TTwoInstancesTest, ParallelSendsThroughBothNeverOverdrawAndBillOnce) {
    // Zero delays and no simulated failures, so delivery finishes quickly and every message gets a
    // report.
    startBoth({QStringLiteral("--send-delay"), QStringLiteral("0"), QStringLiteral("--report-delay"),
               QStringLiteral("0"), QStringLiteral("--failure-share"), QStringLiteral("0")});
    const QString tokens[] = {Login(first.url(), kCorp, kPassword), Login(second.url(), kCorp, kPassword)};
    const QString urls[] = {first.url(), second.url()};
    ASSERT_FALSE(tokens[0].isEmpty());
    ASSERT_FALSE(tokens[1].isEmpty());
    // Three numbers a batch, one message each: 100 pays for 33 batches.
    const QByteArray body =
        ProcBody(QStringLiteral("PP_SMSSend"),
                 {kCorp, kPassword, QJsonValue::Null, QStringLiteral("通知"), QJsonValue::Null, QString(), 0,
                  3, 0, QStringLiteral("13800000001,13800000002,13800000003")});
    std::atomic<int> accepted{0};
    std::atomic<int> refused{0};
    std::atomic<int> other{0};
    std::vector<std::thread> senders;
    // 12 threads of 6 calls make 72 attempts, split evenly by i % 2 between the instances; 72 is
    // more than the 33 affordable batches, so refusals are certain.
    for (int i = 0; i < 12; ++i) {
        senders.emplace_back([&, i] {
            for (int call = 0; call < 6; ++call) {
                const THttpAnswer answer = Post(urls[i % 2], body, tokens[i % 2]);
                const QString ret = answer.body.value(QStringLiteral("result"))
                                        .toObject()
                                        .value(QStringLiteral("Ret"))
                                        .toString();
                // A numeric Ret counts as accepted, the insufficient-balance text as refused, and
                // anything else as other, which must stay at zero.
                bool isId = false;
                ret.toLongLong(&isId);
                if (isId)
                    ++accepted;
                else if (ret.contains(QStringLiteral("余额不足")))
                    ++refused;
                else
                    ++other;
            }
        });
    }
    for (std::thread& sender : senders)
        sender.join();
    EXPECT_EQ(other.load(), 0);
    // Exactly 33 batches of 3 numbers: 33 × 3 = 99 messages, leaving 100 − 99 = 1 on the balance.
    EXPECT_EQ(accepted.load(), 33);
    EXPECT_EQ(refused.load(), 12 * 6 - 33);
    EXPECT_EQ(number(QStringLiteral("SELECT Balance FROM Account WHERE CorpID='1001'")), 1);
    EXPECT_EQ(number(QStringLiteral("SELECT SMSCount FROM Account WHERE CorpID='1001'")), 99);

    // Both delivery passes work the queue: every number goes out once.
    QDeadlineTimer deadline(30000);
    // Polls every 100 ms for up to 30 s until all 99 rows are reported; on timeout it falls
    // through and the checks below fail.
    while (!deadline.hasExpired() &&
           number(QStringLiteral("SELECT COUNT(*) FROM PX_SEND WHERE ReportFlag=1")) < 99)
        QThread::msleep(100);
    EXPECT_EQ(number(QStringLiteral("SELECT COUNT(*) FROM PX_SEND")), 99);
    // Distinct (BatchID, Phone) pairs equal to the row count means no number was sent twice.
    EXPECT_EQ(
        number(QStringLiteral("SELECT COUNT(*) FROM (SELECT DISTINCT BatchID, Phone FROM PX_SEND) AS sent")),
        99);
    EXPECT_EQ(number(QStringLiteral("SELECT COUNT(*) FROM PX_SMSTMP")), 0);
    // The per-account totals add up to 99, so each message was billed once.
    EXPECT_EQ(number(QStringLiteral("SELECT SUM(SmsBatch+SmsOne) FROM PX_SUM WHERE CorpID='1001'")), 99);
}

INSTANTIATE_FOR_STORES(TTwoInstancesTest);
