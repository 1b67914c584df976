// Never twice: a client killed at any moment of a send, started again,
// settles what it left in flight against the server's logs and sends the
// drafts again; the server then holds exactly one batch of every row, billed
// once. And a server that freezes mid-send: the operator learns it, the
// batch it was given stays unknown, and once the server has taken it after
// all the row is settled as sent, not sent again.
#include "sms/reconcile.h"
#include "sms/sendservice.h"

#include "common/activesend.h"
#include "remote/channel.h"
#include "rules/balance.h"
#include "session/global.h"

#include "smsfixture.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QProcess>
#include <QRandomGenerator>
#include <QThread>
#include <QTimer>

#include <csignal>
#include <iostream>

namespace {

class SmsKillTest : public TSmsTest {
protected:
    int balance() const override { return 10000000; }
    // Batches stay queued (no delivery, no pay-backs) so billing is exact.
    QStringList serverOptions() const override {
        return {QStringLiteral("--send-delay"), QStringLiteral("100000"), QStringLiteral("--failure-share"),
                QStringLiteral("0")};
    }

    QVariant serverValue(const QString& sql) const {
        QVariant value;
        {
            QSqlDatabase serverDb =
                QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("peek"));
            serverDb.setDatabaseName(server.databaseFile());
            serverDb.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY;QSQLITE_BUSY_TIMEOUT=5000"));
            if (serverDb.open()) {
                QSqlQuery query(serverDb);
                if (query.exec(sql) && query.next())
                    value = query.value(0);
            }
        }
        QSqlDatabase::removeDatabase(QStringLiteral("peek"));
        return value;
    }
    int serverBatchCount() const {
        return serverValue(QStringLiteral("SELECT COUNT(*) FROM PX_SMSTMP")).toInt();
    }

    QString localValue(const QString& sql) const {
        QSqlQuery query(db());
        return query.exec(sql) && query.next() ? query.value(0).toString() : QString();
    }

    // The drafts: rows of numbers each, every row its own text.
    void writeDrafts(int rowCount, int numbers, int round = 0) {
        TSendRows rows(TSendTable::Sms);
        TDraftWriting drafts;
        for (int r = 0; r < rowCount; ++r) {
            QStringList list;
            for (int i = 0; i < numbers; ++i)
                list << QStringLiteral("13%1").arg(r * numbers + i, 9, 10, QLatin1Char('0'));
            AppendSmsRow(rows, QStringLiteral("第%1轮第%2批会员通知").arg(round).arg(r), QString(),
                         QString());
            FinishSmsRow(rows, numbers, numbers, QStringLiteral("0"), QString(), list.join(u','));
        }
        drafts.commit();
    }

    void startChild(QProcess& child) const {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("WRENMMS_HOME"), home());
        child.setProcessEnvironment(environment);
        child.setProcessChannelMode(QProcess::MergedChannels);
        child.start(QCoreApplication::applicationDirPath() + QStringLiteral("/wren_sms_send_child"), {});
    }
};

TEST_F(SmsKillTest, KilledAtRandomMomentsEveryRowGoesOutExactlyOnce) {
    constexpr int kRows = 20;
    constexpr int kNumbers = 5000;
    const int kills =
        qEnvironmentVariableIsSet("WREN_SEND_KILLS") ? qEnvironmentVariableIntValue("WREN_SEND_KILLS") : 4;
    writeDrafts(kRows, kNumbers);
    const qint64 balanceBefore = serverValue(QStringLiteral("SELECT Balance FROM Account")).toLongLong();
    // The children use the same program folder; this session stays out of their way.
    DisconnectServer();
    const quint32 seed = qEnvironmentVariableIsSet("WREN_SEND_SEED")
                             ? static_cast<quint32>(qEnvironmentVariableIntValue("WREN_SEND_SEED"))
                             : QRandomGenerator::global()->generate();
    QRandomGenerator random(seed);
    SCOPED_TRACE("seed " + std::to_string(seed));
    int killsInTheGap = 0;
    int rounds = 1;
    for (int kill = 0; kill < kills; ++kill) {
        const int before = serverBatchCount();
        if (before >= rounds * kRows) {
            // All out: the next round of drafts, so every kill lands in a send.
            writeDrafts(kRows, kNumbers, rounds++);
        }
        QProcess child;
        startChild(child);
        ASSERT_TRUE(child.waitForStarted(10000));
        QElapsedTimer waited;
        waited.start();
        // Half the kills land right after the server took a batch, before the
        // client wrote its outcome; the others at a random moment.
        const bool atTheGap = kill % 2 == 0;
        const int after = static_cast<int>(random.bounded(50, 600));
        while (child.state() == QProcess::Running && waited.elapsed() < 30000) {
            if (atTheGap ? serverBatchCount() > before : waited.elapsed() >= after)
                break;
            QThread::usleep(300);
        }
        ::kill(static_cast<pid_t>(child.processId()), SIGKILL);
        child.waitForFinished(10000);
        if (!localValue(QStringLiteral("SELECT COUNT(*) FROM SMS WHERE sFlag='发送中'")).startsWith(u'0'))
            ++killsInTheGap;
    }
    std::cout << kills << " kills over " << rounds << " rounds of " << kRows
              << " batches; in the gap between the "
              << "server's commit and ours: " << killsInTheGap << "\n";

    // The operator starts the client once more: it settles and sends the rest.
    QProcess last;
    startChild(last);
    ASSERT_TRUE(last.waitForStarted(10000));
    ASSERT_TRUE(last.waitForFinished(120000));
    ASSERT_EQ(last.exitCode(), 0) << last.readAll().toStdString();

    const int rows = rounds * kRows;
    EXPECT_EQ(serverBatchCount(), rows) << "one batch per row";
    EXPECT_EQ(serverValue(QStringLiteral("SELECT COUNT(*) FROM (SELECT sContent FROM PX_SMSTMP GROUP BY "
                                         "sContent HAVING COUNT(*)>1)"))
                  .toInt(),
              0)
        << "no row sent twice";
    EXPECT_EQ(serverValue(QStringLiteral("SELECT SMSCount FROM Account")).toLongLong(),
              qint64(rows) * kNumbers)
        << "billed once";
    EXPECT_EQ(balanceBefore - serverValue(QStringLiteral("SELECT Balance FROM Account")).toLongLong(),
              qint64(rows) * kNumbers);
    EXPECT_EQ(
        localValue(QStringLiteral("SELECT COUNT(*) FROM SMS WHERE sFlag='成功' AND TID=2 AND SCNT=5000")),
        QString::number(rows))
        << "no row lost";
}

TEST_F(SmsKillTest, FrozenServerIsToldAndItsLateBatchIsSettledNotResent) {
    writeDrafts(4, 3);
    QList<qint64> ids;
    {
        QSqlQuery query(db());
        query.exec(QStringLiteral("SELECT ID FROM SMS ORDER BY ID"));
        while (query.next())
            ids << query.value(0).toLongLong();
    }
    RemoteChannel().SetTimeouts(2000, 1500);
    // A frozen server is not a wrong password.
    ::kill(static_cast<pid_t>(server.processId()), SIGSTOP);
    const QString balance = CheckSmsBalance(1);
    ::kill(static_cast<pid_t>(server.processId()), SIGCONT);
    EXPECT_TRUE(balance.startsWith(QStringLiteral("查询余额失败,服务器无响应"))) << balance.toStdString();
    // The server freezes once the first batch is sent and recorded; the
    // client gives the next call up after a short wait.
    bool frozen = false;
    QTimer freezer;
    QObject::connect(&freezer, &QTimer::timeout, [&] {
        if (!frozen &&
            localValue(QStringLiteral("SELECT COUNT(*) FROM SMS WHERE sFlag='成功'")) == QLatin1String("1")) {
            ::kill(static_cast<pid_t>(server.processId()), SIGSTOP);
            frozen = true;
        }
    });
    freezer.start(0);
    TSendRows rows(TSendTable::Sms, ids);
    const TSendTotals totals = SendSmsBatches(rows, {});
    freezer.stop();
    ::kill(static_cast<pid_t>(server.processId()), SIGCONT);
    RemoteChannel().SetTimeouts(10000, 60000);
    ASSERT_TRUE(frozen);
    EXPECT_TRUE(totals.serverSilent);
    EXPECT_EQ(totals.success, 3);
    EXPECT_EQ(totals.unknown, 3);
    EXPECT_TRUE(prompter.lastText().contains(QStringLiteral("服务器无响应")))
        << prompter.lastText().toStdString();
    EXPECT_EQ(localValue(
                  QStringLiteral("SELECT group_concat(sFlag, '|') FROM (SELECT sFlag FROM SMS ORDER BY ID)")),
              QStringLiteral("成功|结果未知|草稿|草稿"));

    // Thawed, the server takes the batch it was given; settling finds it.
    QElapsedTimer waited;
    waited.start();
    while (serverBatchCount() < 2 && waited.elapsed() < 10000)
        QThread::msleep(20);
    ASSERT_EQ(serverBatchCount(), 2);
    const QList<qint64> toSend = SettleBeforeResend(TSendTable::Sms, ids.mid(1));
    EXPECT_EQ(toSend, (QList<qint64>{ids[2], ids[3]}));
    EXPECT_TRUE(prompter.lastText().contains(QStringLiteral("1批在服务器的发送日志中找到")))
        << prompter.lastText().toStdString();
    TSendRows rest(TSendTable::Sms, toSend);
    SendSmsBatches(rest, {});
    EXPECT_EQ(serverBatchCount(), 4) << "the late batch is not sent again";
    EXPECT_EQ(localValue(QStringLiteral("SELECT COUNT(*) FROM SMS WHERE sFlag='成功'")), QStringLiteral("4"));
}

TEST_F(SmsKillTest, InterruptedRowUnknownToTheServerIsLeftToTheOperator) {
    writeDrafts(2, 2);
    QList<qint64> ids;
    {
        QSqlQuery query(db());
        query.exec(QStringLiteral("SELECT ID FROM SMS ORDER BY ID"));
        while (query.next())
            ids << query.value(0).toLongLong();
        // As a kill between the mark and the call leaves it.
        query.exec(
            QStringLiteral("UPDATE SMS SET sFlag='发送中', SendKey='k', SendTime=datetime('now','localtime') "
                           "WHERE ID=%1")
                .arg(ids[0]));
    }
    EXPECT_EQ(RowsToReconcile(TSendTable::Sms), QList<qint64>{ids[0]});
    // At the next start: not on the server, so unknown, in the drafts.
    const QString told = ReconcileInterruptedSends();
    EXPECT_TRUE(told.contains(QStringLiteral("短信1批结果未知"))) << told.toStdString();
    QMessageBox box(QMessageBox::Information, QStringLiteral("信息"), told, QMessageBox::Ok);
    box.show();
    shoot(box, QStringLiteral("默认-reconcile-message"));
    EXPECT_EQ(row(QStringLiteral("SMS"), ids[0]).value("sFlag").toString(), QStringLiteral("结果未知"));
    EXPECT_EQ(row(QStringLiteral("SMS"), ids[0]).value("TID").toInt(), 0);

    // The operator declines: the row stays, nothing goes.
    prompter.answer(TAnswer::Cancel);
    EXPECT_EQ(SettleBeforeResend(TSendTable::Sms, ids), QList<qint64>{ids[1]});
    // The operator agrees: it is sent once.
    prompter.answer(TAnswer::Ok);
    const QList<qint64> again = SettleBeforeResend(TSendTable::Sms, ids);
    EXPECT_EQ(again, ids);
    TSendRows rows(TSendTable::Sms, again);
    SendSmsBatches(rows, {});
    EXPECT_EQ(serverBatchCount(), 2);
    EXPECT_EQ(RowsToReconcile(TSendTable::Sms), QList<qint64>{});
}

// Settling looks the row up by its text in the server's logs: texts with
// quotes, wildcards, brackets, line breaks or great length are found all the
// same, so a batch the server took is never sent again.
TEST_F(SmsKillTest, TheServerTookItIsFoundWhateverTheText) {
    const QString texts[] = {
        QStringLiteral("it's 50% off_now, 'quoted' \"double\""),
        QStringLiteral("[签名]回复TD退订 [a-z]%_"),
        QStringLiteral("第一行\r\n第二行\t制表"),
        QString(240, QChar(u'长')),
    };
    for (const QString& text : texts) {
        SCOPED_TRACE(text.left(40).toStdString());
        const int before = serverBatchCount();
        TSendRows rows(TSendTable::Sms);
        {
            TDraftWriting drafts;
            AppendSmsRow(rows, text, QString(), QString());
            FinishSmsRow(rows, 2, 2, QStringLiteral("0"), QString(),
                         QStringLiteral("13900000001,13900000002"));
            drafts.commit();
        }
        const qint64 id = localValue(QStringLiteral("SELECT MAX(ID) FROM SMS")).toLongLong();
        TSendRows sent(TSendTable::Sms, {id});
        const TSendTotals totals = SendSmsBatches(sent, {});
        ASSERT_EQ(serverBatchCount(), before + 1) << SendReportText(totals).toStdString();
        // As a kill after the server took it and before the outcome was written leaves it.
        QSqlQuery query(db());
        ASSERT_TRUE(query.exec(QStringLiteral("UPDATE SMS SET sFlag='发送中', TID=0, SendKey='k', "
                                              "SendTime=datetime('now','localtime') WHERE ID=%1")
                                   .arg(id)));
        ReconcileInterruptedSends();
        EXPECT_EQ(row(QStringLiteral("SMS"), id).value("sFlag").toString(), QStringLiteral("成功"));
        EXPECT_EQ(serverBatchCount(), before + 1);
    }
}

TEST_F(SmsKillTest, OneSendAtATime) {
    writeDrafts(2, 1);
    TSendRows rows(TSendTable::Sms, {1, 2});
    // A second send asked while one runs is refused before anything changes.
    QString refused;
    QTimer second;
    second.setSingleShot(true);
    QObject::connect(&second, &QTimer::timeout, [&] {
        TSendRows again(TSendTable::Sms, {1, 2});
        try {
            SendSmsBatches(again, {});
        } catch (const TTextError& error) {
            refused = error.text();
        }
    });
    second.start(0);
    SendSmsBatches(rows, {});
    EXPECT_EQ(refused, TActiveSend::BusyText());
    EXPECT_EQ(serverBatchCount(), 2);
    EXPECT_FALSE(TActiveSend::instance().running());
}

} // namespace
