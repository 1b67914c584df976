// The made-up sending history the demo starts with: consistent with the
// balances, and in the state the delivery pass itself would leave.
#include "serverfixture.h"

#include "server/delivery.h"
#include "server/seeding.h"

class THistoryTest : public TServerDbTest {
protected:
    void SetUp() override {
        TServerDbTest::SetUp();
        if (IsSkipped())
            return;
        addAccount(QStringLiteral("2002"), QStringLiteral("10657002"), 0, 0);
    }
    qint64 number(const QString& sql, const QVariantList& values = {}) {
        return value(sql, values).toLongLong();
    }
    // A day before today, as the statistics write it.
    static QString daysAgo(int days) { return QDate::currentDate().addDays(-days).toString(Qt::ISODate); }
    const QDateTime now = QDateTime::currentDateTime();
};

TEST_P(THistoryTest, BooksStatisticsAndBalancesAgree) {
    ASSERT_GT(SeedHistory(db(), QStringLiteral("2002"), 60, now), 0);
    // Today's statistics end at the account's balances.
    EXPECT_EQ(
        number(QStringLiteral("SELECT NowSms FROM PX_SUM WHERE CorpID='2002' AND iDate=?1"), {daysAgo(0)}),
        number(QStringLiteral("SELECT Balance FROM Account WHERE CorpID='2002'")));
    EXPECT_EQ(
        number(QStringLiteral("SELECT NowMms FROM PX_SUM WHERE CorpID='2002' AND iDate=?1"), {daysAgo(0)}),
        number(QStringLiteral("SELECT MmsBalance FROM Account WHERE CorpID='2002'")));
    EXPECT_EQ(number(QStringLiteral("SELECT COUNT(*) FROM PX_SUM WHERE CorpID='2002' AND iDate>=?1"),
                     {daysAgo(60)}),
              61);
    // What came in minus what is left is what was sent (the counts of the
    // statistics) and what waits in the queues.
    const qint64 left = number(QStringLiteral("SELECT Balance FROM Account WHERE CorpID='2002'"));
    const qint64 in =
        number(QStringLiteral("SELECT SUM(SMS) FROM PX_BOOKS WHERE CorpID='2002' AND Flag<>52"));
    const qint64 queued =
        number(QStringLiteral("SELECT SUM(PhoneCount*FeeEach) FROM PX_SMSTMP WHERE CorpID='2002'"));
    const qint64 sent = number(QStringLiteral("SELECT SUM(SmsBatch+SmsOne) FROM PX_SUM WHERE CorpID='2002'"));
    const qint64 refunds =
        number(QStringLiteral("SELECT SUM(SMS) FROM PX_BOOKS WHERE CorpID='2002' AND Flag=52"));
    EXPECT_EQ(in + refunds - left, sent + queued);
    // Every failed delivery is paid back, and nothing else.
    EXPECT_EQ(number(QStringLiteral("SELECT SUM(SMS) FROM PX_BOOKS WHERE CorpID='2002' AND Flag=52")),
              number(QStringLiteral(
                  "SELECT SUM(Fee) FROM PX_SEND WHERE CorpID='2002' AND Flag=0 AND ReportFlag=2")));
    EXPECT_EQ(number(QStringLiteral("SELECT COUNT(*) FROM PX_SEND WHERE Flag=9 AND Fee<>0")), 0);
}

// The history needs nothing more from the delivery pass: nothing to send,
// report or archive (the queued batches are timed for tomorrow or held).
TEST_P(THistoryTest, IsInTheStateTheDeliveryPassLeaves) {
    SeedHistory(db(), QStringLiteral("2002"), 45, now);
    TServerConfig config;
    config.reportDelaySeconds = 300;
    const TDeliveryCounts counts = RunDeliveryStep(*store, config, now);
    EXPECT_EQ(counts.sent, 0);
    EXPECT_EQ(counts.reported, 0);
    EXPECT_EQ(counts.archived, 0);
    EXPECT_EQ(number(QStringLiteral("SELECT COUNT(*) FROM PX_SMSTMP WHERE CorpID='2002'")), 2);
    EXPECT_EQ(number(QStringLiteral("SELECT COUNT(*) FROM PX_MMSTMP WHERE CorpID='2002'")), 1);
    // Every archive is filled.
    for (int log = 0; log < 3; ++log) {
        EXPECT_GT(number(QStringLiteral("SELECT COUNT(*) FROM PX_SEND WHERE LogNo=%1").arg(log)), 0) << log;
        EXPECT_GT(number(QStringLiteral("SELECT COUNT(*) FROM PX_SENDMMS WHERE LogNo=%1").arg(log)), 0)
            << log;
    }
}

TEST_P(THistoryTest, RefusesAnUnknownAccountOrAnEmptySpan) {
    EXPECT_THROW(SeedHistory(db(), QStringLiteral("nobody"), 10, now), TServerError);
    EXPECT_THROW(SeedHistory(db(), QStringLiteral("2002"), 0, now), TServerError);
    EXPECT_EQ(number(QStringLiteral("SELECT COUNT(*) FROM PX_SEND")), 0);
}

INSTANTIATE_FOR_STORES(THistoryTest);
