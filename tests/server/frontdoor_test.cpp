// wnserver's front door under load and probing: hundreds of trickling
// connections from several addresses, logins timed to tell names apart,
// logins piling up sessions, and batch ids after the queue empties and the
// server restarts (also on a database made before ids were kept). Every
// case runs the real process on loopback.
#include "rawhttp.h"
#include "wnserverprocess.h"

#include "server/sqlite.h"

#include <QElapsedTimer>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <memory>
#include <thread>

#include <gtest/gtest.h>

namespace {
const QString kCorp = QStringLiteral("1001");
const QString kPassword = QStringLiteral("pw");

double MedianMs(std::vector<qint64> nanoseconds) {
    std::sort(nanoseconds.begin(), nanoseconds.end());
    return static_cast<double>(nanoseconds[nanoseconds.size() / 2]) / 1e6;
}

QByteArray SmsBody(const QString& numbers) {
    return ProcBody(QStringLiteral("PP_SMSSend"), {kCorp, kPassword, QJsonValue::Null, QStringLiteral("通知"),
                                                   QJsonValue::Null, QString(), 0, 3, 0, numbers});
}

// The batch id the server answers for one SMS batch; 0 when it refused.
qint64 SendBatch(const QString& url, const QString& token) {
    const THttpAnswer answer = Post(url, SmsBody(QStringLiteral("13800000001,13800000002")), token);
    return answer.body.value(QStringLiteral("result"))
        .toObject()
        .value(QStringLiteral("Ret"))
        .toString()
        .toLongLong();
}

class TFrontDoorTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(server.addAccount(kCorp, QStringLiteral("10657001"), kPassword,
                                      {QStringLiteral("--balance"), QStringLiteral("1000")}));
    }
    // Waits until every queued batch has gone out (its queue row is deleted).
    bool queueEmpties() {
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < 15000) {
            TSqliteDb db(server.databaseFile());
            if (QueryValue(db, QStringLiteral("SELECT COUNT(*) FROM PX_SMSTMP")).toLongLong() == 0)
                return true;
            QThread::msleep(100);
        }
        return false;
    }
    TWnServerProcess server;
};
} // namespace

TEST_F(TFrontDoorTest, TricklersFromTenAddressesLeaveRealLoginsQuick) {
    ASSERT_TRUE(server.start()) << server.output().toStdString();
    const QString url = server.url();
    // 30 connections from each of 10 addresses (under the per-address cap):
    // each has sent the start of a request and adds a byte now and then.
    std::vector<std::unique_ptr<TRawClient>> tricklers;
    for (int address = 2; address <= 11; ++address) {
        for (int i = 0; i < 30; ++i) {
            tricklers.push_back(std::make_unique<TRawClient>(url, QStringLiteral("127.0.0.%1").arg(address)));
            ASSERT_TRUE(tricklers.back()->connected()) << address;
            tricklers.back()->send("POST /rpc HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: ");
        }
    }
    std::vector<char> alive(tricklers.size(), 1);
    std::atomic<bool> stop{false};
    std::thread drip([&] {
        while (!stop) {
            for (size_t i = 0; i < tricklers.size(); ++i) {
                if (alive[i]) {
                    tricklers[i]->receive(0);
                    alive[i] = !tricklers[i]->closedByPeer() && tricklers[i]->send("a");
                }
            }
            for (int wait = 0; wait < 10 && !stop; ++wait)
                QThread::msleep(50);
        }
    });
    QThread::msleep(500);
    for (int attempt = 0; attempt < 8; ++attempt) {
        QElapsedTimer timer;
        timer.start();
        const QString token = Login(url, kCorp, kPassword);
        const qint64 ms = timer.elapsed();
        EXPECT_FALSE(token.isEmpty()) << "login " << attempt << " failed";
        EXPECT_LT(ms, 1000) << "login " << attempt;
        QThread::msleep(250);
    }
    stop = true;
    drip.join();
    // The server held every trickler all along (none is past its deadline yet).
    EXPECT_EQ(std::count(alive.begin(), alive.end(), 1), static_cast<long>(tricklers.size()));
}

TEST_F(TFrontDoorTest, AnUnknownNameAnswersAsLateAsAWrongPassword) {
    ASSERT_TRUE(server.start({QStringLiteral("--lockout-failures"), QStringLiteral("1000")}));
    ASSERT_FALSE(Login(server.url(), kCorp, kPassword).isEmpty());
    // The two kinds take turns, so a busy machine slows both alike. A round
    // whose medians lie apart may be the machine's doing; a server that
    // tells the names apart does so in every round.
    std::string rounds;
    bool alike = false;
    for (int round = 0; round < 3 && !alike; ++round) {
        std::vector<qint64> unknown;
        std::vector<qint64> known;
        for (int i = 0; i < 15; ++i) {
            for (const bool exists : {false, true}) {
                QElapsedTimer timer;
                timer.start();
                const THttpAnswer answer =
                    Post(server.url(), LoginBody(exists ? kCorp : QStringLiteral("777777"),
                                                 QStringLiteral("wrong%1").arg(i)));
                (exists ? known : unknown).push_back(timer.nsecsElapsed());
                ASSERT_EQ(answer.status, 200);
                EXPECT_EQ(answer.rowCount(), 0);
            }
        }
        const double unknownMs = MedianMs(unknown);
        const double knownMs = MedianMs(known);
        alike = std::abs(unknownMs - knownMs) < 10.0;
        rounds += "unknown name " + std::to_string(unknownMs) + " ms, wrong password " +
                  std::to_string(knownMs) + " ms; ";
    }
    EXPECT_TRUE(alike) << rounds;
}

TEST_F(TFrontDoorTest, LiveSessionsAreCappedPerAccountAndInAll) {
    ASSERT_TRUE(server.addAccount(QStringLiteral("2002"), QStringLiteral("10657002"), kPassword));
    ASSERT_TRUE(server.start({QStringLiteral("--max-sessions-per-account"), QStringLiteral("2"),
                              QStringLiteral("--max-sessions"), QStringLiteral("3")}));
    const QString url = server.url();
    const QByteArray query = SqlBody(QStringLiteral("GetValue"),
                                     QStringLiteral("SELECT TOP 1 Balance From Account WHERE CorpID='1001'"));
    auto live = [&](const QString& token) { return Post(url, query, token).status == 200; };
    const QString a1 = Login(url, kCorp, kPassword);
    const QString a2 = Login(url, kCorp, kPassword);
    ASSERT_TRUE(live(a1)); // a1 is now the fresher of the two
    // A third login of the account ends the one unused the longest.
    const QString a3 = Login(url, kCorp, kPassword);
    ASSERT_FALSE(a3.isEmpty());
    EXPECT_FALSE(live(a2));
    EXPECT_TRUE(live(a1));
    EXPECT_TRUE(live(a3));
    // Three sessions in all: a fourth ends the one unused the longest, of
    // whichever account.
    const QString b1 = Login(url, QStringLiteral("2002"), kPassword);
    const QString b2 = Login(url, QStringLiteral("2002"), kPassword);
    ASSERT_FALSE(b2.isEmpty());
    EXPECT_FALSE(live(a1));
    EXPECT_TRUE(live(a3));
    EXPECT_TRUE(live(b1));
    EXPECT_TRUE(live(b2));
}

TEST_F(TFrontDoorTest, BatchIdsAreNeverHandedOutTwice) {
    const QStringList fast{QStringLiteral("--send-delay"), QStringLiteral("0"),
                           QStringLiteral("--report-delay"), QStringLiteral("0")};
    ASSERT_TRUE(server.start(fast));
    QString token = Login(server.url(), kCorp, kPassword);
    const qint64 first = SendBatch(server.url(), token);
    ASSERT_GT(first, 0);
    // Sent and gone from the queue: the queue is empty again.
    ASSERT_TRUE(queueEmpties());
    const qint64 second = SendBatch(server.url(), token);
    EXPECT_GT(second, first);
    ASSERT_TRUE(queueEmpties());
    // And after a restart.
    ASSERT_TRUE(server.start(fast));
    token = Login(server.url(), kCorp, kPassword);
    EXPECT_GT(SendBatch(server.url(), token), second);
}

TEST(TBatchIds, ADatabaseFromBeforeKeepsItsIdsAndQueue) {
    TWnServerProcess server;
    {
        // The queue as it was first made (no AUTOINCREMENT, no SentCount),
        // with batch 40 waiting and batches up to 41 sent and deleted.
        TSqliteDb db(server.databaseFile());
        db.exec(QStringLiteral(
            "CREATE TABLE PX_SMSTMP(ID INTEGER PRIMARY KEY, CorpID TEXT NOT NULL COLLATE NOCASE,"
            " Phones TEXT NOT NULL, sContent TEXT NOT NULL, Flag INTEGER NOT NULL DEFAULT 1,"
            " AFLAG INTEGER NOT NULL DEFAULT 0, createdate DATETIME NOT NULL, DelayDate DATETIME,"
            " ExtCode TEXT NOT NULL DEFAULT '', Port INTEGER, PhoneCount INTEGER NOT NULL,"
            " FeeEach INTEGER NOT NULL);"
            "INSERT INTO PX_SMSTMP(ID,CorpID,Phones,sContent,Flag,createdate,DelayDate,PhoneCount,FeeEach)"
            " VALUES(40,'1001','13800000009','明早九点',1,'2024-01-01 08:00:00','2099-01-01 09:00:00',1,1);"
            "CREATE TABLE PX_SEND(ID INTEGER PRIMARY KEY, BatchID INTEGER NOT NULL, CorpID TEXT NOT NULL,"
            " Phone TEXT NOT NULL, sContent TEXT NOT NULL, Flag INTEGER NOT NULL,"
            " Status TEXT NOT NULL DEFAULT '', AFLAG INTEGER NOT NULL DEFAULT 0, createdate DATETIME NOT "
            "NULL,"
            " sendDate DATETIME, DelayDate DATETIME, ReportFlag INTEGER NOT NULL DEFAULT 0,"
            " Report TEXT NOT NULL DEFAULT '', ReportDate DATETIME, Fee INTEGER NOT NULL DEFAULT 0,"
            " ExtCode TEXT NOT NULL DEFAULT '', LogNo INTEGER NOT NULL DEFAULT 0);"
            "INSERT INTO PX_SEND(BatchID,CorpID,Phone,sContent,Flag,createdate)"
            " VALUES(41,'1001','13800000001','旧批次',0,'2024-01-01 08:00:00');"));
    }
    ASSERT_TRUE(server.addAccount(kCorp, QStringLiteral("10657001"), kPassword,
                                  {QStringLiteral("--balance"), QStringLiteral("100")}));
    ASSERT_TRUE(server.start());
    EXPECT_EQ(SendBatch(server.url(), Login(server.url(), kCorp, kPassword)), 42);
    server.stop();
    TSqliteDb db(server.databaseFile());
    EXPECT_EQ(QueryValue(db, QStringLiteral("SELECT Phones||'/'||sContent||'/'||SentCount FROM PX_SMSTMP "
                                            "WHERE ID=40"))
                  .toString(),
              QStringLiteral("13800000009/明早九点/0"));
}
