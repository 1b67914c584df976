// The modem worker on its own thread against the simulated modem: start-up
// answers, sending the due drafts, stopping, a stalled modem.
#include "modemfixture.h"

#include "db/dm.h"
#include "modem/smsworker.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

// One worker run on a thread of its own, its signals collected here.
struct TWorkerRun {
    TWorkerRun(const QString& device, const QString& waveNo) {
        TSmsWorkerConfig config;
        config.portName = device;
        config.device = device;
        config.waveNo = waveNo;
        config.uid = kModemUid;
        worker = new TSms(config);
        worker->moveToThread(&thread);
        QObject::connect(&thread, &QThread::started, worker, &TSms::run);
        QObject::connect(worker, &TSms::info, &receiver, [this](const QString& text) { log << text; });
        QObject::connect(worker, &TSms::started, &receiver, [this] { started = true; });
        QObject::connect(worker, &TSms::startFailed, &receiver, [this] { failed = true; });
        QObject::connect(worker, &TSms::portClosed, &receiver, [this] { ++closes; });
        QObject::connect(worker, &TSms::finished, &receiver, [this] { done = true; });
        QObject::connect(worker, &TSms::finished, &thread, &QThread::quit);
        thread.start();
    }
    ~TWorkerRun() {
        worker->requestStop();
        thread.quit();
        thread.wait();
        delete worker;
    }
    bool logged(const QString& text) const { return log.contains(text); }
    bool finish() {
        worker->requestStop();
        return WaitFor([this] { return done; }) && thread.wait(5000);
    }

    QThread thread;
    QObject receiver;
    TSms* worker = nullptr;
    QStringList log;
    bool started = false;
    bool failed = false;
    bool done = false;
    int closes = 0;
};

} // namespace

using ModemWorker = TModemTest;

TEST_F(ModemWorker, StartUpFollowsTheModemsAnswers) {
    struct Case {
        const char* name;
        std::function<void(TModemSimulator&)> setUp;
        const char* waveNo;
        bool starts;
        const char* line;
    };
    const Case cases[] = {
        {"silent", [](TModemSimulator& s) { s.setStalled(true); }, "", false,
         "初始化失败，请检查SIM卡是否插入!"},
        {"error", [](TModemSimulator& s) { s.setAnswerError(true); }, "", false,
         "初始化失败，请检查SIM卡接触是否良好!"},
        {"card", [](TModemSimulator&) {}, "", true, "短信中心号码:8613800100500"},
        {"setting", [](TModemSimulator&) {}, "8613010888500", true, "短信中心号码:8613010888500"},
        {"bad card", [](TModemSimulator& s) { s.setCscaAnswer(QStringLiteral("+CSCA: 8613800100500,145")); },
         "", false, "初始化失败，短信中心号码设置错误"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sim.setStalled(false);
        sim.setAnswerError(false);
        sim.setCscaAnswer(QStringLiteral("+CSCA: \"+8613800100500\",145"));
        c.setUp(sim);
        TWorkerRun run(sim.devicePath(), QString::fromLatin1(c.waveNo));
        ASSERT_TRUE(WaitFor([&] { return run.started || run.failed; }));
        EXPECT_EQ(run.started, c.starts);
        EXPECT_TRUE(run.logged(QString::fromUtf8(c.line))) << run.log.join(u'\n').toStdString();
        EXPECT_EQ(run.logged(QStringLiteral("短信猫初始化成功!")), c.starts);
        ASSERT_TRUE(run.finish());
        EXPECT_EQ(run.closes, 1); // a refused start closes the port too, so the next start opens it again
    }
    TWorkerRun missing(QStringLiteral("/dev/nonexistent-modem"), QString());
    ASSERT_TRUE(WaitFor([&] { return missing.failed; }));
    EXPECT_TRUE(missing.log.at(0).startsWith(QStringLiteral("短信猫串口号关闭:/dev/nonexistent-modem")));
}

TEST_F(ModemWorker, DueDraftsAreSentAndMarked) {
    const qint64 good = addDraft(QStringLiteral("13912345678"), QStringLiteral("到期的短信"));
    const qint64 empty = addDraft(QStringLiteral("13912345678"), QStringLiteral("  "));
    const qint64 badNumber = addDraft(QStringLiteral("12345"), QStringLiteral("号码错"));
    const qint64 later = addDraft(QStringLiteral("13912345678"), QStringLiteral("以后发"),
                                  ToDbDateTime(QDateTime::currentDateTime().addSecs(3600)));
    TWorkerRun run(sim.devicePath(), QString());
    const QString flags = QStringLiteral("SELECT ID, sFlag, Status FROM SMSW ORDER BY ID");
    ASSERT_TRUE(WaitFor([&] {
        return rows(QStringLiteral("SELECT * FROM SMSW WHERE sFlag='草稿'")).size() == 1;
    })) << run.log.join(u'\n').toStdString();
    EXPECT_EQ(rows(flags), (QStringList{QStringLiteral("%1|成功|").arg(good),
                                        QStringLiteral("%1|失败|内容空或号码错误").arg(empty),
                                        QStringLiteral("%1|失败|内容空或号码错误").arg(badNumber),
                                        QStringLiteral("%1|草稿|").arg(later)}));
    EXPECT_EQ(sim.sentPdus().size(), 1);
    // Once its time has come, the timed draft goes out on a later pass.
    exec(QStringLiteral("UPDATE SMSW SET DELAYTIME='2000-01-01 00:00:00' WHERE ID=%1").arg(later));
    ASSERT_TRUE(
        WaitFor([&] { return rows(QStringLiteral("SELECT * FROM SMSW WHERE sFlag='草稿'")).isEmpty(); }));
    EXPECT_EQ(sim.sentPdus().size(), 2);
    // A send the network refuses is marked as failed with its reason.
    sim.setFailSends(true);
    const qint64 refused = addDraft(QStringLiteral("13912345678"), QStringLiteral("被拒"));
    ASSERT_TRUE(
        WaitFor([&] { return rows(QStringLiteral("SELECT * FROM SMSW WHERE sFlag='草稿'")).isEmpty(); }));
    EXPECT_EQ(rows(QStringLiteral("SELECT sFlag, Status FROM SMSW WHERE ID=%1").arg(refused)),
              QStringList{QStringLiteral("失败|短信发送失败Error")});
    EXPECT_TRUE(run.finish());
}

TEST_F(ModemWorker, StopDuringACommandClosesThePortOnceAfterIt) {
    TWorkerRun run(sim.devicePath(), QString());
    ASSERT_TRUE(WaitFor([&] { return run.started; }));
    sim.setStalled(true); // the worker now sits in a command waiting for its time-out
    ASSERT_TRUE(WaitFor(
        [&] { return sim.commands().size() > 0 && run.logged(QStringLiteral("获取SIM卡内短信......")); }));
    run.worker->requestStop();
    ASSERT_TRUE(WaitFor([&] { return run.done; }));
    EXPECT_EQ(run.closes, 1);
}

TEST_F(ModemWorker, StalledModemIsReportedAndRecovers) {
    TWorkerRun run(sim.devicePath(), QString());
    ASSERT_TRUE(WaitFor([&] { return run.started; }));
    sim.setStalled(true);
    ASSERT_TRUE(WaitFor([&] { return run.logged(QStringLiteral("短信猫无应答(超时)，请检查连接")); }));
    sim.setStalled(false);
    sim.storeSms(DeliverPdu(QStringLiteral("8613912345678"), QStringLiteral("恢复后")));
    ASSERT_TRUE(WaitFor([&] { return !rows(QStringLiteral("SELECT * FROM SMSGW")).isEmpty(); }))
        << run.log.join(u'\n').toStdString();
    EXPECT_EQ(rows(QStringLiteral("SELECT Content FROM SMSGW")), QStringList{QStringLiteral("恢复后")});
    EXPECT_TRUE(run.finish());
    // The next start opens the port again.
    TWorkerRun again(sim.devicePath(), QString());
    ASSERT_TRUE(WaitFor([&] { return again.started; }));
    EXPECT_TRUE(again.finish());
}
