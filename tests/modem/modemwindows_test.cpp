// The modem window driving the worker on the simulated modem, and the two
// lists of the modem's tables.
#include "modemfixture.h"

#include "db/dm.h"
#include "modem/ui/framemodem.h"
#include "modem/ui/frmwavecom.h"
#include "sms/ui/framesms.h"
#include "ui/featurewindows.h"

#include <QComboBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <QTextBlock>
#include <QToolButton>

#include <gtest/gtest.h>

namespace {

// Screenshots go to WREN_SCREENSHOT_DIR when it is set, otherwise to the given fallback (callers
// pass home()).
QString ShotFolder(const QString& fallback) {
    return qEnvironmentVariable("WREN_SCREENSHOT_DIR", fallback);
}

} // namespace

using ModemWindow = TModemTest;

TEST_F(ModemWindow, SettingsAreCheckedAndSaved) {
    TFrmWaveCom window(nullptr);
    window.findChild<QComboBox*>(QStringLiteral("ComboBox2"))->setCurrentText(QStringLiteral("96x"));
    // The baud rate "96x" is refused with a prompt before anything is saved.
    window.findChild<QPushButton*>(QStringLiteral("Button1"))->click();
    EXPECT_EQ(prompter.lastText(), QStringLiteral("波特率必须整数"));
    window.findChild<QComboBox*>(QStringLiteral("ComboBox1"))->setCurrentText(QStringLiteral(" COMX "));
    window.findChild<QComboBox*>(QStringLiteral("ComboBox2"))->setCurrentText(QStringLiteral("115200"));
    window.findChild<QLineEdit*>(QStringLiteral("Edit1"))->setText(QStringLiteral(" 8613800100500 "));
    // On save, the port and service centre number are trimmed of spaces, and the baud rate is
    // written to Setting.ini.
    window.findChild<QPushButton*>(QStringLiteral("Button1"))->click();
    EXPECT_EQ(prompter.lastText(), QStringLiteral("保存成功，请重启短信猫"));
    EXPECT_EQ(global->settings.WavePort, QStringLiteral("COMX"));
    EXPECT_EQ(global->settings.WaveNo, QStringLiteral("8613800100500"));
    EXPECT_TRUE(
        QString::fromUtf8(readFile(QStringLiteral("Setting.ini"))).contains(QStringLiteral("115200")));
    // A port that is neither COM + number nor a device does not start.
    window.findChild<QPushButton*>(QStringLiteral("BtnStart"))->click();
    EXPECT_EQ(prompter.lastText(), QStringLiteral("端口号必须是COM+数字"));
    EXPECT_FALSE(window.running());
    EXPECT_TRUE(window.findChild<QPushButton*>(QStringLiteral("BtnStart"))->isEnabled());
}

TEST_F(ModemWindow, StartSendStopThroughTheWindow) {
    // The port is the simulator's device path itself, and the centre number is empty. One draft
    // waits in SMSW and one message waits on the card for the worker.
    global->settings.WavePort = sim.devicePath();
    global->settings.WaveNo.clear();
    addDraft(QStringLiteral("13912345678"), QStringLiteral("窗口发出的短信"));
    sim.storeSms(DeliverPdu(QStringLiteral("8613912345678"), QStringLiteral("收到一条")));
    QWidget owner;
    // The owner's tool button named BtnWaveCom is the one whose text the window switches to 短信猫开
    // while running and back on stop.
    auto* modemButton = new QToolButton(&owner);
    modemButton->setObjectName(QStringLiteral("BtnWaveCom"));
    TFrmWaveCom* window = TFrmWaveCom::Instance(&owner);
    window->show();
    auto* start = window->findChild<QPushButton*>(QStringLiteral("BtnStart"));
    auto* stop = window->findChild<QPushButton*>(QStringLiteral("BtnStop"));
    auto* info = window->findChild<QPlainTextEdit*>(QStringLiteral("Info"));
    start->click();
    // Start is disabled as soon as it is clicked, and Stop becomes enabled only once the worker is
    // up.
    EXPECT_FALSE(start->isEnabled());
    ASSERT_TRUE(WaitFor([&] { return stop->isEnabled(); })) << info->toPlainText().toStdString();
    ASSERT_TRUE(WaitFor([&] { return info->toPlainText().contains(QStringLiteral("短信发送成功!")); }))
        << info->toPlainText().toStdString();
    EXPECT_TRUE(info->toPlainText().contains(QStringLiteral("\t接收一条短信:13912345678=收到一条")));
    EXPECT_EQ(modemButton->text(), QStringLiteral("短信猫开"));
    EXPECT_TRUE(window->grab().save(ShotFolder(home()) + QStringLiteral("/modem-window-send.png")));
    // Closing only hides it: the worker keeps going, the same window comes back.
    window->close();
    EXPECT_TRUE(window->running());
    // Showing the window again for the same owner gives back the existing instance.
    ShowModemWindow(&owner);
    EXPECT_EQ(TFrmWaveCom::Instance(&owner), window);
    stop->click();
    ASSERT_TRUE(WaitFor([&] { return start->isEnabled(); }));
    EXPECT_FALSE(stop->isEnabled());
    // After stopping, the log ends with a tab and 停止, and the draft's flag is 成功.
    EXPECT_TRUE(info->toPlainText().endsWith(QStringLiteral("\t停止")));
    EXPECT_EQ(modemButton->text(), QStringLiteral("短信猫"));
    EXPECT_EQ(rows(QStringLiteral("SELECT sFlag FROM SMSW")), QStringList{QStringLiteral("成功")});
    delete window;
}

TEST_F(ModemWindow, StopDuringAStalledModemReturnsWithinTwoSeconds) {
    // Stop must return within 2 s although each wait can last 3 s or 30 s. The first case stalls
    // every command, and the draft stays 草稿. The second holds the answer after the PDU has gone
    // out, and the draft becomes 结果未知.
    ModemTiming() = TModemTiming(); // a real modem's waits: 3 s per command, 30 s per send
    struct Case {
        const char* name;
        // Stalls the modem once the worker is at the point to test; true when it got there.
        std::function<bool(TModemSimulator&)> stall;
        const char* flag; // the draft's flag afterwards
    };
    const Case cases[] = {
        {"reading the card",
         [](TModemSimulator& s) {
             s.setStalled(true);
             return true;
         },
         "草稿"},
        {"waiting for the network's answer to a send",
         [](TModemSimulator& s) {
             s.setHoldSends(true);
             return WaitFor([&] { return !s.sentPdus().isEmpty(); }, 15000);
         },
         "结果未知"},
    };
    global->settings.WavePort = sim.devicePath();
    global->settings.WaveNo = QStringLiteral("8613800100500");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Faults are cleared and SMSW is refilled with a single draft per case, so the expected
        // flag comes from this case alone.
        sim.setStalled(false);
        sim.setHoldSends(false);
        exec(QStringLiteral("DELETE FROM SMSW"));
        addDraft(QStringLiteral("13912345678"), QStringLiteral("停止时的短信"));
        TFrmWaveCom window(nullptr);
        auto* start = window.findChild<QPushButton*>(QStringLiteral("BtnStart"));
        auto* stop = window.findChild<QPushButton*>(QStringLiteral("BtnStop"));
        auto* info = window.findChild<QPlainTextEdit*>(QStringLiteral("Info"));
        start->click();
        ASSERT_TRUE(WaitFor([&] { return stop->isEnabled(); })) << info->toPlainText().toStdString();
        ASSERT_TRUE(c.stall(sim)) << info->toPlainText().toStdString();
        QThread::msleep(300); // well inside the modem's wait
        QElapsedTimer stopping;
        stopping.start();
        stop->click();
        // WaitFor allows 10 s, but only an elapsed time under 2000 ms passes.
        ASSERT_TRUE(WaitFor([&] { return start->isEnabled(); }, 10000));
        EXPECT_LT(stopping.elapsed(), 2000) << info->toPlainText().toStdString();
        EXPECT_FALSE(window.running());
        EXPECT_TRUE(info->toPlainText().endsWith(QStringLiteral("\t停止")));
        EXPECT_EQ(rows(QStringLiteral("SELECT sFlag FROM SMSW")), QStringList{QString::fromUtf8(c.flag)});
        // Held sends from the second case are discarded before the next case starts.
        sim.dropHeldSends();
    }
}

TEST_F(ModemWindow, LogKeepsOnlyTheLastLines) {
    TFrmWaveCom window(nullptr);
    auto* info = window.findChild<QPlainTextEdit*>(QStringLiteral("Info"));
    const int lines = TFrmWaveCom::kLogLines + 200;
    for (int i = 1; i <= lines; ++i)
        window.AddInfo(QStringLiteral("第%1行").arg(i));
    EXPECT_EQ(info->blockCount(), TFrmWaveCom::kLogLines);
    EXPECT_TRUE(info->document()->firstBlock().text().endsWith(QStringLiteral("\t第201行")));
    EXPECT_TRUE(info->document()->lastBlock().text().endsWith(QStringLiteral("\t第%1行").arg(lines)));
}

using ModemFrames = TModemTest;

TEST_F(ModemFrames, OutboxResendQueuesTickedRowsAgainAndColoursByFlag) {
    exec(QStringLiteral(
        "INSERT INTO SMSW (UID, PHONE1, Content, sFlag, Status, CREATETIME, IsSelect) VALUES "
        "('modem01','13900000001','发送失败的','失败','短信发送失败:短信中心号码错误(+CMS ERROR "
        "330)',datetime('now','localtime'),1),"
        "('modem01','13900000002','发送成功的','成功','',datetime('now','localtime'),1),"
        "('modem01','13900000003','没选中的','失败','',datetime('now','localtime'),0),"
        "('other','13900000004','别的账号','失败','',datetime('now','localtime'),1),"
        "('modem01','13900000005','昨天的','失败','',datetime('now','localtime','-1 day'),1)"));
    TFrameSMSW frame;
    frame.SetTID(QStringLiteral("51"), QString());
    // The list shows modem01's rows created today, unticked or not. The other account's row and
    // yesterday's row are left out.
    ASSERT_EQ(frame.list().rowCount(), 3); // today's rows of the account
    const int flag = frame.list().fieldIndex(QStringLiteral("sFlag"));
    for (int row = 0; row < frame.list().rowCount(); ++row) {
        const QString text = frame.list().displayText(row, flag);
        // The foreground is green (0, 128, 0) for 成功 and red for every other flag.
        EXPECT_EQ(frame.list().rowStyle(row).foreground,
                  text == QStringLiteral("成功") ? QColor(0, 128, 0) : QColor(Qt::red));
    }
    prompter.answer(TAnswer::Ok);
    frame.findChild<QPushButton*>(QStringLiteral("BtnSend"))->click();
    // Resend turns only the ticked rows of the list back into 草稿, including the successful one.
    // The unticked row and the two unlisted rows keep 失败.
    EXPECT_EQ(rows(QStringLiteral("SELECT PHONE1, sFlag FROM SMSW ORDER BY ID")),
              (QStringList{QStringLiteral("13900000001|草稿"), QStringLiteral("13900000002|草稿"),
                           QStringLiteral("13900000003|失败"), QStringLiteral("13900000004|失败"),
                           QStringLiteral("13900000005|失败")}));
}

TEST_F(ModemFrames, InboxMarksReadRepliesAndAddsContacts) {
    exec(QStringLiteral(
        "INSERT INTO People (TID, UID, PeopleName, Phone1) VALUES (1, 'modem01', '张三', '13912345678')"));
    // GETTIME at 23:59 today checks that the end-date filter takes in the whole current day.
    const QString today =
        QStringLiteral("datetime('now','localtime','start of day','+23 hours','+59 minutes')");
    exec(QStringLiteral("INSERT INTO SMSGW (UID, PHONE1, PID, PeopleName, Content, SENDTIME, GETTIME, "
                        "IsRead, IsSelect) VALUES "
                        "('modem01','13912345678',(SELECT ID FROM People WHERE "
                        "Phone1='13912345678'),'张三','第一条','2026-12-13 08:00:00',%1,0,1),"
                        "('modem01','13912345678',(SELECT ID FROM People WHERE "
                        "Phone1='13912345678'),'张三','第二条','2026-12-13 08:01:00',%1,0,1),"
                        "('modem01','13700001111',0,'','陌生人','2026-12-13 08:02:00',%1,1,1)")
             .arg(today));
    QString numbers;
    QString ids;
    TMessageFrame::SetReplyComposer(TMessageKind::Sms, [&](QWidget*, const QString& n, const QString& i) {
        numbers = n;
        ids = i;
    });
    TFrameSMSGW frame;
    frame.resize(900, 300);
    frame.SetTID(QStringLiteral("52"), QString());
    ASSERT_EQ(frame.list().rowCount(), 3); // late today is within the end date
    // Unread rows are bold, and the row already read is not.
    EXPECT_TRUE(frame.list().rowStyle(0).bold);
    EXPECT_FALSE(frame.list().rowStyle(2).bold);
    EXPECT_TRUE(frame.grab().save(ShotFolder(home()) + QStringLiteral("/modem-inbox.png")));

    EXPECT_FALSE(frame.findChild<QPushButton*>(QStringLiteral("BtnBackMMS"))->isEnabled())
        << "no MMS composer to reply with";
    frame.findChild<QPushButton*>(QStringLiteral("BtnBack"))->click();
    const QString contact = rows(QStringLiteral("SELECT ID FROM People WHERE Phone1='13912345678'")).value(0);
    // The composer receives the People ID of every listed row, with 0 for the row without a
    // contact, but only that row's number.
    EXPECT_EQ(ids, QStringLiteral("0,%1,%1").arg(contact));
    EXPECT_EQ(numbers, QStringLiteral("13700001111"));
    // The stub composer is removed so that later tests do not call it.
    TMessageFrame::SetReplyComposer(TMessageKind::Sms, {});

    frame.findChild<QPushButton*>(QStringLiteral("BtnRead"))->click();
    // Marking read sets IsRead on all three rows.
    EXPECT_EQ(rows(QStringLiteral("SELECT SUM(IsRead) FROM SMSGW")), QStringList{QStringLiteral("3")});

    // The stub picks group 1 without a dialog and is removed right after the click.
    FeatureWindows().chooseGroup = [](QWidget*, qint64* group) {
        *group = 1;
        return true;
    };
    frame.findChild<QPushButton*>(QStringLiteral("BtnPeople"))->click();
    FeatureWindows().chooseGroup = {};
    // Only the one number without a contact is added, giving the account two People rows.
    EXPECT_EQ(prompter.lastText(), QStringLiteral("加入1个新号码"));
    EXPECT_EQ(rows(QStringLiteral("SELECT COUNT(*) FROM People WHERE UID='modem01'")),
              QStringList{QStringLiteral("2")});
}

TEST_F(ModemFrames, SelectingAnUnreadRowMarksItRead) {
    exec(QStringLiteral("INSERT INTO SMSGW (UID, PHONE1, Content, GETTIME, IsRead) VALUES "
                        "('modem01','13700001111','未读',datetime('now','localtime'),0)"));
    TFrameSMSGW frame;
    frame.SetTID(QStringLiteral("52"), QString());
    ASSERT_EQ(frame.list().rowCount(), 1);
    // Selecting the unread row writes IsRead = 1 to the table at once.
    frame.grid().view()->selectRow(0);
    EXPECT_EQ(rows(QStringLiteral("SELECT IsRead FROM SMSGW")), QStringList{QStringLiteral("1")});
}
