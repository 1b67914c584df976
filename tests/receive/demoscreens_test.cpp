// The demo account's history fills the send log and the statistics chart.
// WREN_SCREENSHOT_DIR keeps pictures of both.
#include "wnserverlogin.h"

#include "receive/ui/framebooks.h"
#include "receive/ui/framesendlog.h"
#include "receive/ui/statchart.h"

#include <QApplication>
#include <QRadioButton>

class TDemoHistoryTest : public TServerSessionTest {
protected:
    // Seeds the server with its "demo" command, which must exit with 0, then starts it; a failed
    // start prints the server's output so the reason shows in the failure. The login as the demo
    // account comes last, once the server is running.
    void SetUp() override {
        TProgramFolderTest::SetUp();
        int exitCode = -1;
        server.run({QStringLiteral("demo")}, &exitCode);
        ASSERT_EQ(exitCode, 0);
        ASSERT_TRUE(server.start()) << server.output().toStdString();
        logInAt(QStringLiteral("10001"), QStringLiteral("demo1234"));
    }
    // The environment variable wins when it is set; otherwise the picture lands in the fixture's
    // home folder.
    QString picture(const QString& name) const {
        return qEnvironmentVariable("WREN_SCREENSHOT_DIR", home()) + u'/' + name;
    }
};

TEST_F(TDemoHistoryTest, SendLogAndStatisticsChartAreFull) {
    TFrameSMSLOG log;
    log.resize(1280, 720);
    log.show();
    log.SetTID(QStringLiteral("35"), QStringLiteral("0"));
    log.BtnRefreshClick();
    EXPECT_GT(log.grid().rowCount(), 0);
    // After one refresh of the default source must find rows, R2 with a From date seven days back
    // reads a second source, which must hold more than 50 rows.
    log.findChild<QRadioButton*>(QStringLiteral("R2"))->click();
    log.findChild<TDateBox*>(QStringLiteral("Date1"))->setDate(QDate::currentDate().addDays(-7));
    log.BtnRefreshClick();
    EXPECT_GT(log.grid().rowCount(), 50);
    // Lets pending layout and paint events run, so grab captures the filled grid and not a
    // half-drawn frame.
    QApplication::processEvents();
    EXPECT_TRUE(log.grab().save(picture(QStringLiteral("sendlog.png"))));

    TFrameLog stats;
    stats.resize(1280, 720);
    stats.show();
    stats.SetTID(QStringLiteral("44"), QStringLiteral("0"));
    stats.findChild<TDateBox*>(QStringLiteral("Date1"))->setDate(QDate::currentDate().addDays(-60));
    stats.BtnRefreshClick();
    // A From date 60 days back through today spans 61 days, both ends counted, so the chart must
    // hold one day per date.
    EXPECT_EQ(stats.chart().dayCount(), 61);
    QApplication::processEvents();
    EXPECT_TRUE(stats.grab().save(picture(QStringLiteral("statistics.png"))));
    EXPECT_TRUE(prompter.messages.empty()) << prompter.lastText().toStdString();
}
