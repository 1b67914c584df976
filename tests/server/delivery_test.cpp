// The delivery simulation: queued batches reach the send log after the
// delay, reports follow, and failed deliveries are paid back.
#include "serverfixture.h"

#include "server/delivery.h"
#include "server/procedures.h"

// Runs delivery passes against a store on a chosen clock, with corporation 1001 sending batches
// through the PP_SMSSend procedure.
class TDeliveryTest : public TServerDbTest {
protected:
    // The batch id comes back as the Ret string; when it does not parse, the test fails and 0 is
    // returned.
    qint64 send(const QString& phones, const QVariant& delay = {}) {
        const TCallResult result =
            ExecProcedure(*store, sessions, QStringLiteral("PP_SMSSend"),
                          {QStringLiteral("1001"), QString::fromLatin1(kPassword), QVariant(),
                           QStringLiteral("您好，会议改到三点"), delay, QString(), 0, 3, 0, phones},
                          1, QStringLiteral("1001"));
        bool ok = false;
        const qint64 id = result.ret.toString().toLongLong(&ok);
        EXPECT_TRUE(ok) << result.ret.toString().toStdString();
        return id;
    }
    TDeliveryCounts step(int secondsLater) {
        // Each pass runs as if the clock were secondsLater ahead, so send and report delays are
        // tested without waiting.
        return RunDeliveryStep(*store, config, QDateTime::currentDateTime().addSecs(secondsLater));
    }
    int count(const QString& sql) { return value(sql).toInt(); }

    TSessions sessions{60, 5, 300};
    TServerConfig config;
};

TEST_P(TDeliveryTest, BatchesMoveToTheLogAfterTheDelayThenReportsFollow) {
    config.sendDelaySeconds = 30;
    config.reportDelaySeconds = 30;
    config.failureShare = 0;
    send(QStringLiteral("13800000001,13800000002,123"));
    // With a 30-second send delay, a pass right away sends nothing and the batch stays as one
    // queue row.
    EXPECT_EQ(step(0).sent, 0);
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM PX_SMSTMP")), 1);

    // At 31 seconds all three numbers leave the queue, the malformed one included in the sent
    // count.
    EXPECT_EQ(step(31).sent, 3);
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM PX_SMSTMP")), 0);
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM PX_SEND WHERE Flag=0")), 2);
    // The malformed number is logged as such and never billed.
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM PX_SEND WHERE Flag=9 AND Phone='123'")), 1);
    EXPECT_EQ(count(QStringLiteral("SELECT SmsBatch FROM PX_SUM WHERE CorpID='1001'")), 2);
    // Only the two valid numbers are billed: a balance of 100 drops by 2 to 98.
    EXPECT_EQ(count(QStringLiteral("SELECT NowSms FROM PX_SUM WHERE CorpID='1001'")), 98);

    // Reports come a delay after sending.
    EXPECT_EQ(step(40).reported, 0);
    // Reports are due 30 seconds after the send at 31, i.e. at 61: none at 40, both at 62.
    EXPECT_EQ(step(62).reported, 2);
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM PX_SEND WHERE ReportFlag=1 AND Report='DELIVRD'")),
              2);
    // Delivered reports leave the balance at 98, with no refund.
    EXPECT_EQ(count(QStringLiteral("SELECT Balance FROM Account WHERE CorpID='1001'")), 98);
}

TEST_P(TDeliveryTest, FailedDeliveriesArePaidBack) {
    config.sendDelaySeconds = 0;
    config.reportDelaySeconds = 0;
    // A failure share of 1 makes every delivery fail.
    config.failureShare = 1;
    send(QStringLiteral("13800000001,13800000002"));
    // The first pass sends; the second, a second later, writes the failed reports.
    step(1);
    step(2);
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM PX_SEND WHERE ReportFlag=2")), 2);
    // Both failed deliveries are refunded, so the balance returns to 100.
    EXPECT_EQ(count(QStringLiteral("SELECT Balance FROM Account WHERE CorpID='1001'")), 100);
    // The refund is booked as one Flag=52 row for 2 messages, ending at 100.
    EXPECT_EQ(count(QStringLiteral("SELECT SMS FROM PX_BOOKS WHERE Flag=52")), 2);
    EXPECT_EQ(count(QStringLiteral("SELECT NowSms FROM PX_BOOKS WHERE Flag=52")), 100);
}

TEST_P(TDeliveryTest, FailureShareIsKeptOverManyRows) {
    int failed = 0;
    for (qint64 id = 1; id <= 1000; ++id)
        failed += DeliveryFails(id, 0.1) ? 1 : 0;
    EXPECT_NEAR(failed, 100, 15);
    // The same id never fails at share 0 and always fails at share 1.
    EXPECT_FALSE(DeliveryFails(7, 0));
    EXPECT_TRUE(DeliveryFails(7, 1));
}

TEST_P(TDeliveryTest, TimedAndHeldBatchesWait) {
    config.sendDelaySeconds = 0;
    // The delay argument times this batch one hour ahead.
    const qint64 timed = send(QStringLiteral("13800000001"), QDateTime::currentDateTime().addSecs(3600));
    TAccountFields fields;
    fields.shCount = 2;
    // With shCount at 2, the next two-number batch is held instead of being released.
    SetAccount(db(), QStringLiteral("1001"), fields);
    const qint64 held = send(QStringLiteral("13800000001,13800000002"));
    // Neither the timed nor the held batch goes at 10 seconds, so both queue rows remain.
    EXPECT_EQ(step(10).sent, 0);
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM PX_SMSTMP")), 2);
    // Past the hour only the timed batch goes; the held one still waits.
    EXPECT_EQ(step(3700).sent, 1);
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM PX_SMSTMP WHERE ID=%1").arg(timed)), 0);

    // Rejecting a held batch pays it back; approving one lets it go.
    ReviewBatch(db(), held, false, false);
    // 100 minus 1 for the timed batch, minus 2 for the held one, plus its refund of 2, leaves 99.
    EXPECT_EQ(count(QStringLiteral("SELECT Balance FROM Account WHERE CorpID='1001'")), 99);
    const qint64 again = send(QStringLiteral("13800000001,13800000002"));
    // A batch already rejected cannot be reviewed again.
    EXPECT_THROW(ReviewBatch(db(), held, false, true), TServerError);
    ReviewBatch(db(), again, false, true);
    // The approved batch sends both its numbers on the next pass.
    EXPECT_EQ(step(10).sent, 2);
}

TEST_P(TDeliveryTest, EarlierDaysMoveToTheLogViews) {
    // Two rows are written straight into the send log, dated 2 and 40 days back.
    ExecSql(db(),
            QStringLiteral("INSERT INTO PX_SEND(BatchID,CorpID,Phone,sContent,Flag,createdate) VALUES"
                           "(1,'1001','13800000001','a',0,?1),(1,'1001','13800000001','b',0,?2)"),
            {DbDateTime(QDateTime::currentDateTime().addDays(-2)),
             DbDateTime(QDateTime::currentDateTime().addDays(-40))});
    // One pass moves both rows out, and their age decides which log view shows each.
    step(0);
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM vPX_SENDA_LOG WHERE sContent='a'")), 1);
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM vPX_SENDA_LOG2 WHERE sContent='b'")), 1);
}

INSTANTIATE_FOR_STORES(TDeliveryTest);
