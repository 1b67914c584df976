// The AT commands against the simulated modem: reading the SIM inbox into
// SMSGW, parts of long messages, failed inserts, sending.
#include "modemfixture.h"

#include "common/errors.h"
#include "modem/pdu.h"

#include <QFile>

#include <thread>

#include <gtest/gtest.h>

using ModemCommands = TModemTest;

// Two deliveries are read from slots 0 and 1. The first sender's number carries an 86 prefix, but
// the expected row has PHONE1 13912345678, the contact's name and a positive PID. The second
// sender has no People row, so it gets an empty name and PID 0. The text with angle brackets and
// quotes checks that content is stored exactly as received.
TEST_F(ModemCommands, InboxIsStoredWithItsContactThenDeletedAndNotReadAgain) {
    exec(QStringLiteral(
        "INSERT INTO People (TID, UID, PeopleName, Phone1) VALUES (1, 'modem01', '张三', '13912345678')"));
    sim.storeSms(DeliverPdu(QStringLiteral("8613912345678"), QStringLiteral("你好<b>'x'")));
    sim.storeSms(DeliverPdu(QStringLiteral("13700001111"), QStringLiteral("第二条")));
    TModemContext& modem = context();
    // The reads below assume the two stored messages sit in slots 0 and 1, so the count must be
    // exactly 2 before going on.
    ASSERT_EQ(CountSimMessages(modem), 2);
    EXPECT_TRUE(ReadSimSms(modem, 0));
    EXPECT_TRUE(ReadSimSms(modem, 1));
    // Both rows share the SENDTIME taken from the fixed timestamp that DeliverPdu writes, and UID
    // is the fixture's account. PID>0 turns the generated contact ID into 1 or 0, so the test
    // needn't know it.
    EXPECT_EQ(rows(QStringLiteral(
                  "SELECT PHONE1, Content, SENDTIME, PeopleName, PID>0, UID FROM SMSGW ORDER BY ID")),
              (QStringList{QStringLiteral("13912345678|你好<b>'x'|2026-12-31 10:12:34|张三|1|modem01"),
                           QStringLiteral("13700001111|第二条|2026-12-31 10:12:34||0|modem01")}));
    // Each message that reached SMSGW is deleted from the card, so after the two reads the store
    // is empty.
    EXPECT_TRUE(sim.simStore().isEmpty());
    EXPECT_TRUE(log.contains(QStringLiteral("接收一条短信:13700001111=第二条")));
    // Nothing left: no slot is read again.
    const int reads = sim.commandCount(QStringLiteral("AT+CMGR"));
    EXPECT_EQ(CountSimMessages(modem), 0);
    EXPECT_EQ(sim.commandCount(QStringLiteral("AT+CMGR")), reads);
    // Still two rows: nothing was stored a second time.
    EXPECT_EQ(rows(QStringLiteral("SELECT COUNT(*) FROM SMSGW")), QStringList{QStringLiteral("2")});
}

// None of the three PDUs is a storable delivery. Each read still returns true, yet SMSGW stays
// empty and all three stay on the card.
TEST_F(ModemCommands, ReportsOutgoingAndUnreadableMessagesStayOnTheCard) {
    sim.storeSmsAt(0,
                   QStringLiteral("0006D60B911326880736F4111011719551401110117195714000")); // status report
    sim.storeSmsAt(1,
                   QStringLiteral("0011000D91683118325476F80008010A4F60597D4E164E16754C")); // stored SUBMIT
    sim.storeSmsAt(2, QStringLiteral("0891683108100005F0040D91"));                          // cut short
    TModemContext& modem = context();
    for (int slot = 0; slot < 3; ++slot)
        EXPECT_TRUE(ReadSimSms(modem, slot));
    EXPECT_EQ(sim.simStore().size(), 3);
    EXPECT_TRUE(rows(QStringLiteral("SELECT * FROM SMSGW")).isEmpty());
    // Only the truncated PDU in slot 2 counts as unparseable, and it is logged exactly once. The
    // whole log is printed if this fails.
    EXPECT_TRUE(log.filter(QStringLiteral("无法解析短信:2=")).size() == 1) << log.join(u'\n').toStdString();
    // An empty slot and a refused read deal with nothing.
    EXPECT_FALSE(ReadSimSms(modem, 7));
    sim.setCmgrErrorCount(1);
    EXPECT_FALSE(ReadSimSms(modem, 0));
}

// Both senders use reference 9 of a 2-part message. The sender's part 2 arrives first, and the
// other sender's part 1 must not complete it. Parts are therefore matched by sender as well as
// reference.
TEST_F(ModemCommands, LongMessageIsStoredOnceAllPartsArrived) {
    const QString sender = QStringLiteral("8613800001111");
    sim.storeSmsAt(0, DeliverPdu(sender, QStringLiteral("后半"), 9, 2, 2));
    sim.storeSmsAt(1, DeliverPdu(QStringLiteral("8613600002222"), QStringLiteral("别人的"), 9, 2, 1));
    TModemContext& modem = context();
    EXPECT_TRUE(ReadSimSms(modem, 0));
    EXPECT_TRUE(ReadSimSms(modem, 1));
    // Neither lone part is stored yet.
    EXPECT_TRUE(rows(QStringLiteral("SELECT * FROM SMSGW")).isEmpty());
    EXPECT_EQ(sim.simStore().size(), 2); // parts wait on the card
    sim.storeSmsAt(2, DeliverPdu(sender, QStringLiteral("前半"), 9, 2, 1));
    // The arrival of part 1 completes the message. Its text is joined in part order, not arrival
    // order, and PHONE1 loses the 86 prefix.
    EXPECT_TRUE(ReadSimSms(modem, 2));
    EXPECT_EQ(rows(QStringLiteral("SELECT PHONE1, Content FROM SMSGW")),
              QStringList{QStringLiteral("13800001111|前半后半")});
    // Slots 0 and 2 leave the card together. Slot 1, the other sender's lone part, remains.
    EXPECT_EQ(sim.simStore().keys(), QList<int>{1});
    // A part whose partner never comes is stored as it is after the time-out.
    ModemTiming().partsTimeoutSecs = 0;
    EXPECT_TRUE(ReadSimSms(modem, 1));
    EXPECT_EQ(rows(QStringLiteral("SELECT Content FROM SMSGW WHERE PHONE1='13600002222'")),
              QStringList{QStringLiteral("别人的")});
    EXPECT_TRUE(sim.simStore().isEmpty());
}

TEST_F(ModemCommands, MessageSurvivesAFailedInsertAndIsReadAgain) {
    sim.storeSms(DeliverPdu(QStringLiteral("8613912345678"), QStringLiteral("保留")));
    // The trigger aborts every insert into SMSGW, which ReadSimSms reports by throwing TTextError.
    exec(QStringLiteral(
        "CREATE TRIGGER refuse BEFORE INSERT ON SMSGW BEGIN SELECT RAISE(ABORT, 'disk full'); END"));
    TModemContext& modem = context();
    EXPECT_THROW(ReadSimSms(modem, 0), TTextError);
    // The failed insert leaves the message on the card. That is why the read after dropping the
    // trigger can still store it.
    EXPECT_EQ(sim.simStore().size(), 1);
    exec(QStringLiteral("DROP TRIGGER refuse"));
    EXPECT_TRUE(ReadSimSms(modem, 0));
    EXPECT_EQ(rows(QStringLiteral("SELECT Content FROM SMSGW")), QStringList{QStringLiteral("保留")});
    EXPECT_TRUE(sim.simStore().isEmpty());
}

TEST_F(ModemCommands, SendWaitsForThePromptAndSendsLongTextsInParts) {
    TModemContext& modem = context();
    // The error is preset to "x" so that the check below proves a successful send clears it.
    QString error = QStringLiteral("x");
    ASSERT_EQ(SendModemSms(modem, QStringLiteral("8613912345678"), QStringLiteral("8613800100500"),
                           QStringLiteral("你好"), &error),
              TModemSend::Sent);
    EXPECT_TRUE(error.isEmpty());
    EXPECT_EQ(sim.sentPdus(), QStringList{QStringLiteral("0011000D91683119325476F80008010"
                                                         "44F60597D")});
    // The service centre number is sent with a leading + and combined with &W in one command.
    EXPECT_TRUE(sim.commands().contains(QStringLiteral("AT+CSCA=+8613800100500;&W")));
    EXPECT_TRUE(sim.commands().contains(QStringLiteral("AT+CMGS=019")));

    // A single UCS2 PDU holds at most 70 characters, so 100 characters go out in two parts. mid(1)
    // skips the PDU of the first send, and decoding and joining both parts must give back the text
    // exactly.
    const QString text = QString(100, u'长');
    ASSERT_EQ(
        SendModemSms(modem, QStringLiteral("8613912345678"), QStringLiteral("8613800100500"), text, &error),
        TModemSend::Sent);
    const QStringList pdus = sim.sentPdus().mid(1);
    ASSERT_EQ(pdus.size(), 2);
    QString joined;
    for (const QString& pdu : pdus) {
        TReceivedSms sms;
        ASSERT_TRUE(DecodeSmsPdu(pdu, &sms, nullptr));
        joined += sms.text;
    }
    EXPECT_EQ(joined, text);
    EXPECT_TRUE(log.contains(QStringLiteral("短信发送成功!8613912345678")));
}

// Numeric CMS and CME codes map to a reason followed by the code, and 999 has no reason, so it
// gets 未知错误. A non-numeric CMS text or a bare ERROR is quoted as the modem gave it. A stalled
// modem gives the timeout text.
TEST_F(ModemCommands, SendFailuresSayTheModemsOwnReason) {
    struct Case {
        std::function<void(TModemSimulator&)> setUp;
        const char* error;
    };
    const Case cases[] = {
        {[](TModemSimulator& s) { s.setSendError(QStringLiteral("+CMS ERROR: 330")); },
         "短信发送失败:短信中心号码错误(+CMS ERROR 330)"},
        {[](TModemSimulator& s) { s.setSendError(QStringLiteral("+CMS ERROR: 1")); },
         "短信发送失败:号码不存在(+CMS ERROR 1)"},
        {[](TModemSimulator& s) { s.setSendError(QStringLiteral("+CMS ERROR: 999")); },
         "短信发送失败:未知错误(+CMS ERROR 999)"},
        {[](TModemSimulator& s) { s.setSendError(QStringLiteral("+CME ERROR: 10")); },
         "短信发送失败:SIM卡未插入(+CME ERROR 10)"},
        {[](TModemSimulator& s) { s.setSendError(QStringLiteral("+CMS ERROR: SMSC address unknown")); },
         "短信发送失败:短信猫返回错误(+CMS ERROR: SMSC address unknown)"},
        {[](TModemSimulator& s) { s.setSendError(QStringLiteral("ERROR")); },
         "短信发送失败:短信猫返回错误(ERROR)"},
        {[](TModemSimulator& s) { s.setAnswerError(true); }, "短信发送失败:短信猫返回错误(ERROR)"},
        {[](TModemSimulator& s) { s.setStalled(true); }, "短信发送失败:短信猫无应答(超时)"},
    };
    TModemContext& modem = context();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error);
        // Each case first clears all three simulator faults so that none carries over from the
        // previous case.
        sim.setSendError(QString());
        sim.setAnswerError(false);
        sim.setStalled(false);
        c.setUp(sim);
        QString error;
        EXPECT_EQ(SendModemSms(modem, QStringLiteral("8613912345678"), QStringLiteral("8613800100500"),
                               QStringLiteral("x"), &error),
                  TModemSend::Failed);
        EXPECT_EQ(error, QString::fromUtf8(c.error));
        // The same failure text is also the last log line.
        EXPECT_EQ(log.last(), error);
    }
    // A refused second part says that the first one went out: the first is
    // answered "+CMGS" once the refusal of the next is set.
    sim.setStalled(false);
    sim.setSendError(QString());
    // Held sends keep the first part unanswered. sendWaitMs is raised from the fixture's 600 ms so
    // that this part does not time out before the helper thread sets the refusal and releases it.
    sim.setHoldSends(true);
    ModemTiming().sendWaitMs = 5000;
    const qsizetype before = sim.sentPdus().size();
    std::thread refuseSecond([&] {
        QDeadlineTimer deadline(5000);
        while (sim.sentPdus().size() == before && !deadline.hasExpired())
            QThread::msleep(5);
        sim.setSendError(QStringLiteral("+CMS ERROR: 42"));
        sim.setHoldSends(false);
    });
    QString error;
    EXPECT_EQ(SendModemSms(modem, QStringLiteral("8613912345678"), QStringLiteral("8613800100500"),
                           QString(100, u'长'), &error),
              TModemSend::Failed);
    refuseSecond.join();
    // Both parts reached the simulator: the first was answered, and the second was refused with
    // code 42.
    EXPECT_EQ(sim.sentPdus().size(), before + 2);
    EXPECT_EQ(error, QStringLiteral("短信发送失败:网络拥塞(+CMS ERROR 42),已发出1/2部分"));

    // With the link closed, sending fails with the not-initialised message instead of a modem
    // error.
    link.close();
    EXPECT_EQ(SendModemSms(modem, QStringLiteral("8613912345678"), QStringLiteral("1"), QStringLiteral("x"),
                           &error),
              TModemSend::Failed);
    EXPECT_EQ(error, QStringLiteral("短信猫未初始化!"));
}

// Each coding is written into the DCS byte while the text stays UCS2. Every case is still stored,
// with empty content, and deleted from the card. Only 0x04 goes unlogged.
TEST_F(ModemCommands, UnreadableCodingsAreStoredEmptyAndLeaveTheCard) {
    struct Case {
        int coding;
        bool logged; // the operator is told the text could not be read
    };
    // 8-bit data, compressed UCS2, a reserved alphabet, a reserved coding group.
    const Case cases[] = {{0x04, false}, {0x28, true}, {0x0C, true}, {0x84, true}};
    TModemContext& modem = context();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.coding);
        const int slot = sim.storeSms(
            DeliverPdu(QStringLiteral("8613912345678"), QStringLiteral("读不出"), -1, 1, 1, c.coding));
        // The log is cleared per case so that an earlier case's line cannot satisfy this one.
        log.clear();
        EXPECT_TRUE(ReadSimSms(modem, slot));
        EXPECT_TRUE(sim.simStore().isEmpty());
        // The coding appears as two lowercase hex digits, for example 0x0C as "0c".
        EXPECT_EQ(log.contains(QStringLiteral("短信编码不支持(%1),内容保存为空:13912345678")
                                   .arg(c.coding, 2, 16, QLatin1Char('0'))),
                  c.logged)
            << log.join(u'\n').toStdString();
    }
    // There are four rows, one per case, each with empty content.
    EXPECT_EQ(rows(QStringLiteral("SELECT PHONE1, Content FROM SMSGW")),
              QStringList(4, QStringLiteral("13912345678|")));
}

TEST_F(ModemCommands, CountIsBoundedByWhatTheCardHolds) {
    struct Case {
        int used;
        int total;
        int count;
    };
    const Case cases[] = {
        {3, 30, 3}, {1000000, 30, 30}, {2147483647, 2147483647, kMaxSimMessages}, {40, 0, 40}, {-5, 30, 0}};
    TModemContext& modem = context();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.used);
        sim.setReportedCount(c.used, c.total);
        EXPECT_EQ(CountSimMessages(modem), c.count);
    }
}

TEST_F(ModemCommands, SilentModemAnswersTimeoutAndServiceCentreIsParsed) {
    TModemContext& modem = context();
    // With the modem stalled, a raw command returns the literal TIMEOUT. Counting returns 0 and
    // sets timedOut. Deleting returns false and logs the slot.
    sim.setStalled(true);
    EXPECT_EQ(ComCommand(*modem.link, QStringLiteral("AT\r")), QStringLiteral("TIMEOUT"));
    bool timedOut = false;
    EXPECT_EQ(CountSimMessages(modem, &timedOut), 0);
    EXPECT_TRUE(timedOut);
    EXPECT_FALSE(DeleteSimSms(modem, 3));
    EXPECT_TRUE(log.contains(QStringLiteral("删除短信超时!=3")));

    // The number is taken from the quoted field without its leading +. An unquoted number yields
    // an empty string.
    EXPECT_EQ(
        ServiceCentreOfAnswer(QStringLiteral("AT+CSCA?\r\r\n+CSCA: \"+8613800100500\",145\r\n\r\nOK\r\n")),
        QStringLiteral("8613800100500"));
    EXPECT_EQ(ServiceCentreOfAnswer(QStringLiteral("+CSCA: 8613800100500,145\r\nOK")), QString());
    QFile ucs2(SourceFolder() + QStringLiteral("/../shared/fixtures/realworld/modem/gammu/at-smsc/01.dump"));
    // The dump file is optional, so the test is skipped rather than failed when it is absent.
    if (!ucs2.exists())
        GTEST_SKIP() << "../shared/fixtures/realworld/modem is not there";
    ASSERT_TRUE(ucs2.open(QIODevice::ReadOnly));
    EXPECT_EQ(ServiceCentreOfAnswer(QString::fromLatin1(ucs2.readAll())),
              QStringLiteral("97254120032")); // the twelve UCS2 units of the answer
}

TEST(ModemPortName, ComNamesMapToDevicesAndPathsStay) {
    struct Case {
        const char* name;
        const char* device;
    };
    // COMn maps to ttyUSB with n-1, so COM1 becomes ttyUSB0 and COM12 becomes ttyUSB11. A path
    // passes through unchanged. A non-numeric suffix, COM0 and other prefixes give an empty
    // string.
    const Case cases[] = {{"COM1", "/dev/ttyUSB0"},
                          {"COM12", "/dev/ttyUSB11"},
                          {"/dev/pts/3", "/dev/pts/3"},
                          {"COMX", ""},
                          {"COM0", ""},
                          {"LPT1", ""}};
    for (const Case& c : cases)
        EXPECT_EQ(ModemDevicePath(QString::fromLatin1(c.name)), QString::fromLatin1(c.device)) << c.name;
    // WRENMMS_COM_DEVICE supplies a pattern whose %1 receives n-1. It is unset afterwards so that
    // later tests see the default mapping.
    qputenv("WRENMMS_COM_DEVICE", "/dev/ttyS%1");
    EXPECT_EQ(ModemDevicePath(QStringLiteral("COM12")), QStringLiteral("/dev/ttyS11"));
    qunsetenv("WRENMMS_COM_DEVICE");
}
