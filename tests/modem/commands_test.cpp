// The AT commands against the simulated modem: reading the SIM inbox into
// SMSGW, parts of long messages, failed inserts, sending.
#include "modemfixture.h"

#include "common/errors.h"
#include "modem/pdu.h"

#include <QFile>

#include <gtest/gtest.h>

using ModemCommands = TModemTest;

TEST_F(ModemCommands, InboxIsStoredWithItsContactThenDeletedAndNotReadAgain) {
    exec(QStringLiteral(
        "INSERT INTO People (TID, UID, PeopleName, Phone1) VALUES (1, 'modem01', '张三', '13912345678')"));
    sim.storeSms(DeliverPdu(QStringLiteral("8613912345678"), QStringLiteral("你好<b>'x'")));
    sim.storeSms(DeliverPdu(QStringLiteral("13700001111"), QStringLiteral("第二条")));
    TModemContext& modem = context();
    ASSERT_EQ(CountSimMessages(modem), 2);
    EXPECT_TRUE(ReadSimSms(modem, 0));
    EXPECT_TRUE(ReadSimSms(modem, 1));
    EXPECT_EQ(rows(QStringLiteral(
                  "SELECT PHONE1, Content, SENDTIME, PeopleName, PID>0, UID FROM SMSGW ORDER BY ID")),
              (QStringList{QStringLiteral("13912345678|你好<b>'x'|2026-12-31 10:12:34|张三|1|modem01"),
                           QStringLiteral("13700001111|第二条|2026-12-31 10:12:34||0|modem01")}));
    EXPECT_TRUE(sim.simStore().isEmpty());
    EXPECT_TRUE(log.contains(QStringLiteral("接收一条短信:13700001111=第二条")));
    // Nothing left: no slot is read again.
    const int reads = sim.commandCount(QStringLiteral("AT+CMGR"));
    EXPECT_EQ(CountSimMessages(modem), 0);
    EXPECT_EQ(sim.commandCount(QStringLiteral("AT+CMGR")), reads);
    EXPECT_EQ(rows(QStringLiteral("SELECT COUNT(*) FROM SMSGW")), QStringList{QStringLiteral("2")});
}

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
    EXPECT_TRUE(log.filter(QStringLiteral("无法解析短信:2=")).size() == 1) << log.join(u'\n').toStdString();
    // An empty slot and a refused read deal with nothing.
    EXPECT_FALSE(ReadSimSms(modem, 7));
    sim.setCmgrErrorCount(1);
    EXPECT_FALSE(ReadSimSms(modem, 0));
}

TEST_F(ModemCommands, LongMessageIsStoredOnceAllPartsArrived) {
    const QString sender = QStringLiteral("8613800001111");
    sim.storeSmsAt(0, DeliverPdu(sender, QStringLiteral("后半"), 9, 2, 2));
    sim.storeSmsAt(1, DeliverPdu(QStringLiteral("8613600002222"), QStringLiteral("别人的"), 9, 2, 1));
    TModemContext& modem = context();
    EXPECT_TRUE(ReadSimSms(modem, 0));
    EXPECT_TRUE(ReadSimSms(modem, 1));
    EXPECT_TRUE(rows(QStringLiteral("SELECT * FROM SMSGW")).isEmpty());
    EXPECT_EQ(sim.simStore().size(), 2); // parts wait on the card
    sim.storeSmsAt(2, DeliverPdu(sender, QStringLiteral("前半"), 9, 2, 1));
    EXPECT_TRUE(ReadSimSms(modem, 2));
    EXPECT_EQ(rows(QStringLiteral("SELECT PHONE1, Content FROM SMSGW")),
              QStringList{QStringLiteral("13800001111|前半后半")});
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
    exec(QStringLiteral(
        "CREATE TRIGGER refuse BEFORE INSERT ON SMSGW BEGIN SELECT RAISE(ABORT, 'disk full'); END"));
    TModemContext& modem = context();
    EXPECT_THROW(ReadSimSms(modem, 0), TTextError);
    EXPECT_EQ(sim.simStore().size(), 1);
    exec(QStringLiteral("DROP TRIGGER refuse"));
    EXPECT_TRUE(ReadSimSms(modem, 0));
    EXPECT_EQ(rows(QStringLiteral("SELECT Content FROM SMSGW")), QStringList{QStringLiteral("保留")});
    EXPECT_TRUE(sim.simStore().isEmpty());
}

TEST_F(ModemCommands, SendWaitsForThePromptAndSendsLongTextsInParts) {
    TModemContext& modem = context();
    QString error = QStringLiteral("x");
    ASSERT_TRUE(SendModemSms(modem, QStringLiteral("8613912345678"), QStringLiteral("8613800100500"),
                             QStringLiteral("你好"), &error));
    EXPECT_TRUE(error.isEmpty());
    EXPECT_EQ(sim.sentPdus(), QStringList{QStringLiteral("0011000D91683119325476F80008010"
                                                         "44F60597D")});
    EXPECT_TRUE(sim.commands().contains(QStringLiteral("AT+CSCA=+8613800100500;&W")));
    EXPECT_TRUE(sim.commands().contains(QStringLiteral("AT+CMGS=019")));

    const QString text = QString(100, u'长');
    ASSERT_TRUE(
        SendModemSms(modem, QStringLiteral("8613912345678"), QStringLiteral("8613800100500"), text, &error));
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

TEST_F(ModemCommands, SendFailuresAreReportedAsFailures) {
    struct Case {
        std::function<void(TModemSimulator&)> setUp;
        const char* error;
    };
    const Case cases[] = {{[](TModemSimulator& s) { s.setFailSends(true); }, "短信发送失败Error"},
                          {[](TModemSimulator& s) { s.setAnswerError(true); }, "短信发送失败Error"},
                          {[](TModemSimulator& s) { s.setStalled(true); }, "短信发送失败TIMEOUT"}};
    TModemContext& modem = context();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error);
        sim.setFailSends(false);
        sim.setAnswerError(false);
        sim.setStalled(false);
        c.setUp(sim);
        QString error;
        EXPECT_FALSE(SendModemSms(modem, QStringLiteral("8613912345678"), QStringLiteral("8613800100500"),
                                  QStringLiteral("x"), &error));
        EXPECT_EQ(error, QString::fromUtf8(c.error));
    }
    link.close();
    QString error;
    EXPECT_FALSE(SendModemSms(modem, QStringLiteral("8613912345678"), QStringLiteral("1"),
                              QStringLiteral("x"), &error));
    EXPECT_EQ(error, QStringLiteral("短信猫未初始化!"));
}

TEST_F(ModemCommands, SilentModemAnswersTimeoutAndServiceCentreIsParsed) {
    TModemContext& modem = context();
    sim.setStalled(true);
    EXPECT_EQ(ComCommand(*modem.link, QStringLiteral("AT\r")), QStringLiteral("TIMEOUT"));
    bool timedOut = false;
    EXPECT_EQ(CountSimMessages(modem, &timedOut), 0);
    EXPECT_TRUE(timedOut);
    EXPECT_FALSE(DeleteSimSms(modem, 3));
    EXPECT_TRUE(log.contains(QStringLiteral("删除短信超时!=3")));

    EXPECT_EQ(
        ServiceCentreOfAnswer(QStringLiteral("AT+CSCA?\r\r\n+CSCA: \"+8613800100500\",145\r\n\r\nOK\r\n")),
        QStringLiteral("8613800100500"));
    EXPECT_EQ(ServiceCentreOfAnswer(QStringLiteral("+CSCA: 8613800100500,145\r\nOK")), QString());
    QFile ucs2(SourceFolder() + QStringLiteral("/../shared/fixtures/realworld/modem/gammu/at-smsc/01.dump"));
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
    const Case cases[] = {{"COM1", "/dev/ttyUSB0"},
                          {"COM12", "/dev/ttyUSB11"},
                          {"/dev/pts/3", "/dev/pts/3"},
                          {"COMX", ""},
                          {"COM0", ""},
                          {"LPT1", ""}};
    for (const Case& c : cases)
        EXPECT_EQ(ModemDevicePath(QString::fromLatin1(c.name)), QString::fromLatin1(c.device)) << c.name;
    qputenv("WRENMMS_COM_DEVICE", "/dev/ttyS%1");
    EXPECT_EQ(ModemDevicePath(QStringLiteral("COM12")), QStringLiteral("/dev/ttyS11"));
    qunsetenv("WRENMMS_COM_DEVICE");
}
