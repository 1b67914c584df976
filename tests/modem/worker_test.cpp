// The modem worker on its own thread against the simulated modem: start-up
// answers, sending the due drafts, stopping, a stalled modem.
#include "modemfixture.h"

#include "db/dm.h"
#include "modem/smsworker.h"
#include "modem/ui/framemodem.h"

#include <QProcess>
#include <QPushButton>

#include <csignal>
#include <memory>

#include <gtest/gtest.h>

namespace {

// One worker run on a thread of its own, its signals collected here.
struct TWorkerRun {
    // The worker is made on this thread and moved to its own, and run starts when that thread
    // starts; each signal is handled through receiver, which lives in the test thread, so the
    // flags and log are set only as the test thread processes events.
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
        // When run returns, the thread's event loop ends too.
        QObject::connect(worker, &TSms::finished, &thread, &QThread::quit);
        thread.start();
    }
    // Stops the worker and joins the thread before deleting the worker, which belongs to that
    // thread.
    ~TWorkerRun() {
        worker->requestStop();
        thread.quit();
        thread.wait();
        delete worker;
    }
    bool logged(const QString& text) const { return log.contains(text); }
    // True only if finished arrives and the thread then ends within 5 s.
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
    // Counts portClosed signals, so a test can check that the port closed exactly once.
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
    // One simulator serves every case, so each case first restores a responsive modem and a
    // well-formed CSCA answer.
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
    // A device that cannot be opened fails at once, and the first log line names the device path.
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
    // Waits until only one row is still a draft or being sent, which here can only be the timed
    // draft.
    ASSERT_TRUE(WaitFor([&] {
        return rows(QStringLiteral("SELECT * FROM SMSW WHERE sFlag IN ('草稿','发送中')")).size() == 1;
    })) << run.log.join(u'\n').toStdString();
    // Rows read as "ID|sFlag|Status": the blank text and the five-digit number fail without
    // reaching the modem.
    EXPECT_EQ(rows(flags), (QStringList{QStringLiteral("%1|成功|").arg(good),
                                        QStringLiteral("%1|失败|内容空或号码错误").arg(empty),
                                        QStringLiteral("%1|失败|内容空或号码错误").arg(badNumber),
                                        QStringLiteral("%1|草稿|").arg(later)}));
    // Only the valid due draft reached the modem.
    EXPECT_EQ(sim.sentPdus().size(), 1);
    // Once its time has come, the timed draft goes out on a later pass.
    exec(QStringLiteral("UPDATE SMSW SET DELAYTIME='2000-01-01 00:00:00' WHERE ID=%1").arg(later));
    ASSERT_TRUE(WaitFor([&] {
        return rows(QStringLiteral("SELECT * FROM SMSW WHERE sFlag IN ('草稿','发送中')")).isEmpty();
    }));
    EXPECT_EQ(sim.sentPdus().size(), 2);
    // A send the network refuses is marked as failed with its reason.
    sim.setSendError(QStringLiteral("+CMS ERROR: 330"));
    const qint64 refused = addDraft(QStringLiteral("13912345678"), QStringLiteral("被拒"));
    ASSERT_TRUE(WaitFor([&] {
        return rows(QStringLiteral("SELECT * FROM SMSW WHERE sFlag IN ('草稿','发送中')")).isEmpty();
    }));
    // The status names the error and its code.
    EXPECT_EQ(rows(QStringLiteral("SELECT sFlag, Status FROM SMSW WHERE ID=%1").arg(refused)),
              QStringList{QStringLiteral("失败|短信发送失败:短信中心号码错误(+CMS ERROR 330)")});
    EXPECT_TRUE(run.finish());
}

TEST_F(ModemWorker, StopDuringACommandClosesThePortOnceAfterIt) {
    TWorkerRun run(sim.devicePath(), QString());
    ASSERT_TRUE(WaitFor([&] { return run.started; }));
    // Stalls the modem after start-up, then waits until the worker is reading the SIM store with a
    // command already issued.
    sim.setStalled(true); // the worker now sits in a command waiting for its time-out
    ASSERT_TRUE(WaitFor(
        [&] { return sim.commands().size() > 0 && run.logged(QStringLiteral("获取SIM卡内短信......")); }));
    run.worker->requestStop();
    ASSERT_TRUE(WaitFor([&] { return run.done; }));
    // The stop lands during that command; the port closes once, after the command ends.
    EXPECT_EQ(run.closes, 1);
}

TEST_F(ModemWorker, StalledModemIsReportedAndRecovers) {
    TWorkerRun run(sim.devicePath(), QString());
    ASSERT_TRUE(WaitFor([&] { return run.started; }));
    sim.setStalled(true);
    ASSERT_TRUE(WaitFor([&] { return run.logged(QStringLiteral("短信猫无应答(超时)，请检查连接")); }));
    sim.setStalled(false);
    // The message stored after recovery must still reach SMSGW, which shows that the worker went
    // on polling after the time-out.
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

TEST_F(ModemWorker, RowWhoseOutcomeCannotBeSavedIsNotSentAgain) {
    const qint64 id = addDraft(QStringLiteral("13912345678"), QStringLiteral("只发一次"));
    // The claim goes through; every outcome write fails, as on a full disk.
    exec(QStringLiteral("CREATE TRIGGER refuse BEFORE UPDATE OF sFlag ON SMSW WHEN NEW.sFlag<>'发送中' "
                        "BEGIN SELECT RAISE(ABORT, 'disk full'); END"));
    TWorkerRun run(sim.devicePath(), QString());
    ASSERT_TRUE(WaitFor([&] {
        // Three failed saves mean the worker has gone round several times and still not resent the
        // row.
        return run.log.filter(QStringLiteral("发送错误=保存发送结果失败")).size() >= 3;
    })) << run.log.join(u'\n').toStdString();
    EXPECT_EQ(sim.sentPdus().size(), 1) << "sent again while its outcome was not saved";
    EXPECT_EQ(rows(QStringLiteral("SELECT sFlag FROM SMSW WHERE ID=%1").arg(id)),
              QStringList{QStringLiteral("发送中")});
    // Once the database takes writes again, the outcome kept is saved.
    exec(QStringLiteral("DROP TRIGGER refuse"));
    ASSERT_TRUE(WaitFor([&] { return rows(QStringLiteral("SELECT sFlag FROM SMSW")).value(0) == "成功"; }));
    EXPECT_EQ(sim.sentPdus().size(), 1);
    EXPECT_TRUE(run.finish());
}

TEST_F(ModemWorker, ResendAskedDuringTheSendOfTheSameRowIsNotLost) {
    // A long send wait keeps the worker inside the first send while the resend is asked.
    ModemTiming().sendWaitMs = 10000;
    exec(QStringLiteral("INSERT INTO SMSW (UID, PHONE1, Content, sFlag, CREATETIME, IsSelect) VALUES "
                        "('modem01','13912345678','再发一次','草稿',datetime('now','localtime'),1)"));
    sim.setHoldSends(true); // the modem has the message but has not answered yet
    TWorkerRun run(sim.devicePath(), QString());
    ASSERT_TRUE(WaitFor([&] { return sim.sentPdus().size() == 1; })) << run.log.join(u'\n').toStdString();
    EXPECT_EQ(rows(QStringLiteral("SELECT sFlag FROM SMSW")), QStringList{QStringLiteral("发送中")});
    TFrameSMSW frame;
    frame.SetTID(QStringLiteral("51"), QString());
    prompter.answer(TAnswer::Ok);
    frame.findChild<QPushButton*>(QStringLiteral("BtnSend"))->click();
    // The resend button sets the row back to draft at once, while the first send is still waiting
    // for its answer.
    ASSERT_EQ(rows(QStringLiteral("SELECT sFlag FROM SMSW")), QStringList{QStringLiteral("草稿")});
    sim.setHoldSends(false);
    // The first send's outcome does not swallow the re-send: it goes again.
    ASSERT_TRUE(WaitFor([&] { return sim.sentPdus().size() == 2; })) << run.log.join(u'\n').toStdString();
    // The first send's success arrives after the reset; the row must still go out a second time,
    // then end as sent.
    ASSERT_TRUE(WaitFor([&] { return rows(QStringLiteral("SELECT sFlag FROM SMSW")).value(0) == "成功"; }));
    EXPECT_TRUE(run.finish());
    EXPECT_EQ(sim.sentPdus().size(), 2);
}

TEST_F(ModemWorker, KilledDuringASendTheRowWaitsForTheOperator) {
    const qint64 id = addDraft(QStringLiteral("13912345678"), QStringLiteral("发出去没有?"));
    exec(QStringLiteral("UPDATE SMSW SET IsSelect=1"));
    sim.setHoldSends(true);
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The child uses the same program folder, and so the same database, as this test.
    environment.insert(QStringLiteral("WRENMMS_HOME"), home());
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationDirPath() + QStringLiteral("/wren_modem_worker_child"),
                {sim.devicePath(), kModemUid});
    ASSERT_TRUE(child.waitForStarted(10000));
    QDeadlineTimer deadline(15000);
    // Polls until the child has handed over a PDU, has exited, or 15 s have passed.
    while (sim.sentPdus().isEmpty() && !deadline.hasExpired() && child.state() == QProcess::Running)
        QThread::msleep(5);
    ::kill(static_cast<pid_t>(child.processId()), SIGKILL);
    child.waitForFinished(10000);
    ASSERT_EQ(sim.sentPdus().size(), 1) << child.readAll().toStdString();
    sim.dropHeldSends(); // the answer would go to the killed worker
    sim.setHoldSends(false);
    EXPECT_EQ(rows(QStringLiteral("SELECT sFlag FROM SMSW")), QStringList{QStringLiteral("发送中")});

    // The outbox shows it as unknown, not as being sent.
    TFrameSMSW frame;
    frame.SetTID(QStringLiteral("51"), QString());
    const int flag = frame.list().fieldIndex(QStringLiteral("sFlag"));
    ASSERT_EQ(frame.list().rowCount(), 1);
    EXPECT_EQ(frame.list().displayText(0, flag), QStringLiteral("结果未知"));
    // A colour other than the default marks the unknown row.
    EXPECT_NE(frame.list().rowStyle(0).foreground, QColor());

    // The next worker does not send it by itself; 重发送 does.
    TWorkerRun run(sim.devicePath(), QString());
    // Two fetch passes show that the new worker has looked at the row and still left it alone.
    ASSERT_TRUE(WaitFor([&] { return run.log.count(QStringLiteral("获取需要发送的短信......")) >= 2; }));
    EXPECT_EQ(sim.sentPdus().size(), 1);
    EXPECT_EQ(rows(QStringLiteral("SELECT sFlag, Status FROM SMSW WHERE ID=%1").arg(id)),
              QStringList{QStringLiteral("结果未知|发送时程序中断,结果未知,请核对后重发送")});
    prompter.answer(TAnswer::Ok);
    frame.findChild<QPushButton*>(QStringLiteral("BtnSend"))->click();
    // Only the operator's resend sends it again.
    ASSERT_TRUE(WaitFor([&] { return rows(QStringLiteral("SELECT sFlag FROM SMSW")).value(0) == "成功"; }));
    EXPECT_EQ(sim.sentPdus().size(), 2);
    EXPECT_TRUE(run.finish());
}

TEST_F(ModemWorker, HugeMessageCountStillEndsThePass) {
    // The store claims 2,000,000,000 messages but holds 20.
    sim.setReportedCount(2000000000, 20); // a store of 20 that claims two thousand million
    TWorkerRun run(sim.devicePath(), QString());
    ASSERT_TRUE(WaitFor([&] { return run.log.contains(QStringLiteral("获取需要发送的短信......")); }));
    const int reads = sim.commandCount(QStringLiteral("AT+CMGR"));
    EXPECT_TRUE(run.finish());
    // The pass reads at most one slot beyond the 20 that exist and then reaches the send step,
    // rather than walking the claimed count.
    EXPECT_LE(reads, 21);
    EXPECT_GE(reads, 1);
}
