/*
 * Drives the SMS composer against a real wnserver through the fixture's prompter, which answers
 * message boxes from a queue, and through AnswerNextModal for dialogs. Tests type numbers and
 * text, tick contacts, press a button and then read the SMS, SMSW and Letter tables and the
 * batches the server received. The tests cover how recipients turn into rows, how parts are
 * billed, refusals that leave drafts behind, batch splitting, stopping a send in progress, timed
 * sends, guest and modem sessions, the opening modes and the personal-field combo. Prompter
 * answers are queued in the order the composer asks its questions.
 */
#include "sms/ui/frmsendsms.h"

#include "common/activesend.h"
#include "composerfixture.h"
#include "lists/modelops.h"
#include "sms/ui/frmprocess.h"
#include "ui/listframe/listops.h"

#include <QCalendarWidget>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QTest>
#include <QTimeEdit>
#include <QTimer>
#include <QTreeView>

namespace {

using SmsComposerTest = TComposerTest;

// The summary question, answered, and the text it showed.
QString SummaryOf(const TScriptedPrompter& prompter) {
    // Returns the text of the first message that contains 「点确定发送」, or an empty string if no
    // summary was shown.
    for (const auto& message : prompter.messages)
        if (message.text.contains(QStringLiteral("点确定发送")))
            return message.text;
    return {};
}

TEST_F(SmsComposerTest, PersonalisedTextGivesOneRowPerTypedNumberAndPerTickedContact) {
    const qint64 zhang =
        contact(QStringLiteral("张三"), QStringLiteral("13800000011"), QStringLiteral("同事"), true);
    const qint64 li =
        contact(QStringLiteral("李四"), QStringLiteral("13800000012"), QStringLiteral("朋友"), true);
    contact(QStringLiteral("王五"), QStringLiteral("13800000013"), QStringLiteral("朋友"), false);
    auto composer = open();
    // 张三's number is typed too: he gets a row as a typed number and one as a contact.
    write(*composer, QStringLiteral("13900000002, 13800000011\n13900000001"),
          QStringLiteral("<%姓名%>您好,周五开会"));
    // The first answer accepts the notice that personalised texts are slower. The second accepts
    // the summary.
    prompter.answer(TAnswer::Ok); // 个性短信较慢
    prompter.answer(TAnswer::Ok); // the summary
    press(*composer, "BtnSend");

    const std::vector<QVariantMap> rows = smsRows();
    ASSERT_EQ(rows.size(), 5u) << prompter.texts().join(u'|').toStdString();
    struct Expected {
        const char* phone;
        qint64 pid;
        const char* name;
        const char* content;
    };
    // Typed numbers come first, in sorted order, and then ticked contacts. The typed 13800000011
    // is matched to 张三, so it carries his ID and name. 王五 is not ticked and gets no row.
    const Expected expected[] = {
        {"13800000011", zhang, "张三", "张三您好,周五开会"},
        {"13900000001", 0, "", "您好,周五开会"},
        {"13900000002", 0, "", "您好,周五开会"},
        {"13800000011", zhang, "张三", "张三您好,周五开会"},
        {"13800000012", li, "李四", "李四您好,周五开会"},
    };
    for (size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(rows[i].value("PHONE1").toString(), QString::fromUtf8(expected[i].phone));
        EXPECT_EQ(rows[i].value("PID").toLongLong(), expected[i].pid);
        EXPECT_EQ(rows[i].value("PeopleName").toString(), QString::fromUtf8(expected[i].name));
        EXPECT_EQ(rows[i].value("Content").toString(), QString::fromUtf8(expected[i].content));
        EXPECT_EQ(rows[i].value("LCNT").toInt(), 1);
        EXPECT_EQ(rows[i].value("TID").toInt(), 2) << rows[i].value("sMemo").toString().toStdString();
    }
    // The summary counts distinct numbers, four here, although there are five rows and five
    // batches.
    EXPECT_TRUE(SummaryOf(prompter).contains(QStringLiteral("共发送[4]个手机号码")))
        << SummaryOf(prompter).toStdString();
    EXPECT_EQ(serverBatches().size(), 5u);
    EXPECT_EQ(prompter.lastText(), QStringLiteral("发送5条记录,成功5,失败0"));
    EXPECT_TRUE(composer->recipients().numbersText().isEmpty()) << "a finished send clears the numbers";
    EXPECT_TRUE(composer->IsSend());
}

TEST_F(SmsComposerTest, PlainTextIsOneRowOfDistinctSortedNumbers) {
    const qint64 zhang =
        contact(QStringLiteral("张三"), QStringLiteral("13800000011"), QStringLiteral("同事"), true);
    struct Case {
        const char* name;
        const char* typed;
        bool tickZhang;
        const char* phones;
        int count;
        qint64 pid;
    };
    // Numbers are deduplicated, blanks are dropped, and the rest are sorted and joined by commas
    // into one row, with LCNT as their count. PID is set only when a single ticked contact is the
    // whole recipient list.
    const Case cases[] = {
        {"duplicates and blanks", "13900000002,13900000001, 13900000002\n13900000001", false,
         "13900000001,13900000002", 2, 0},
        {"typed and ticked merge", "13900000001,13800000011", true, "13800000011,13900000001", 2, 0},
        {"one ticked contact keeps its id", "", true, "13800000011", 1, zhang},
        {"one typed number has none", "13900000001", false, "13900000001", 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QSqlQuery(db()).exec(QStringLiteral("DELETE FROM SMS"));
        QSqlQuery tick(db());
        // Each case sets 张三's tick itself, so the result does not depend on the case before it.
        tick.prepare(QStringLiteral("UPDATE People SET IsSelect=? WHERE ID=?"));
        tick.addBindValue(c.tickZhang ? 1 : 0);
        tick.addBindValue(zhang);
        ASSERT_TRUE(tick.exec());
        auto composer = open();
        write(*composer, QString::fromUtf8(c.typed), QStringLiteral("明天上午九点开会"));
        prompter.answer(TAnswer::Ok);
        press(*composer, "BtnSend");
        const std::vector<QVariantMap> rows = smsRows();
        ASSERT_EQ(rows.size(), 1u) << prompter.texts().join(u'|').toStdString();
        EXPECT_EQ(rows[0].value("PHONE1").toString(), QString::fromUtf8(c.phones));
        EXPECT_EQ(rows[0].value("LCNT").toInt(), c.count);
        EXPECT_EQ(rows[0].value("PID").toLongLong(), c.pid);
        EXPECT_EQ(rows[0].value("TID").toInt(), 2);
        EXPECT_EQ(serverBatches().back().value("Phones").toString(), QString::fromUtf8(c.phones));
    }
    // One batch per case, four in all.
    EXPECT_EQ(serverBatches().size(), 4u);
}

// The counts show what the provider bills: a PHS number by its own divisor
// in every kind of message, a long text by the long-message divisor, and the
// signature the provider adds.
TEST_F(SmsComposerTest, BillingCountsWhatTheProviderBills) {
    const QString sixty = QString(60, QChar(u'会'));
    struct Case {
        const char* name;
        QString content;
        const char* billed;
        std::vector<int> rowCounts;
    };
    const Case cases[] = {
        // 60 characters: one mobile message; the PHS number needs two.
        {"plain", sixty, "计费条数[3],长短信计费条数[3]", {3}},
        {"personalised", QStringLiteral("<%姓名%>") + sixty, "计费条数[3],长短信计费条数[3]", {2, 1}},
        // 135 characters: three parts of 67, not two of 70.
        {"long", QString(135, QChar(u'会')), "计费条数[6]", {6}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        prompter.messages.clear();
        QSqlQuery(db()).exec(QStringLiteral("DELETE FROM SMS"));
        auto composer = open();
        write(*composer, QStringLiteral("13900000001,01012345678"), c.content);
        // Only placeholder texts raise the question about personalised texts, so its answer is
        // queued only for them.
        if (c.content.contains(QStringLiteral("<%")))
            prompter.answer(TAnswer::Ok);
        prompter.answer(TAnswer::Cancel); // the summary: Cancel keeps drafts
        press(*composer, "BtnSend");
        EXPECT_TRUE(SummaryOf(prompter).contains(QString::fromUtf8(c.billed)))
            << SummaryOf(prompter).toStdString();
        EXPECT_EQ(prompter.lastText(), QStringLiteral("保存成功"));
        const std::vector<QVariantMap> rows = smsRows();
        ASSERT_EQ(rows.size(), c.rowCounts.size());
        for (size_t i = 0; i < rows.size(); ++i) {
            EXPECT_EQ(rows[i].value("SmsCnt").toInt(), c.rowCounts[i]);
            EXPECT_EQ(rows[i].value("TID").toInt(), 0);
            EXPECT_EQ(rows[i].value("sFlag").toString(), QStringLiteral("草稿"));
        }
    }
    EXPECT_TRUE(serverBatches().empty());
}

TEST_F(SmsComposerTest, RefusalsAfterTheRowsLeaveDraftsAndTheDialogAsItWas) {
    int exitCode = -1;
    // Adds 发票 to the server's forbidden words, so the second case is refused by the server after
    // the rows exist.
    server.run(
        {QStringLiteral("keyword"), QStringLiteral("add"), QStringLiteral("--word"), QStringLiteral("发票")},
        &exitCode);
    ASSERT_EQ(exitCode, 0);
    struct Case {
        const char* name;
        int maxNo;
        const char* content;
        const char* message;
        TAnswer answer; // to the offer to split, or to the counts
    };
    const Case cases[] = {
        {"over the batch limit, not split", 2, "明天上午九点开会", "每批数量不能大于2", TAnswer::Cancel},
        {"a forbidden word", 5000, "代开发票请联系", "发送内容包含黑字典关键字[发票] 发送取消", TAnswer::Ok},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        prompter.messages.clear();
        QSqlQuery(db()).exec(QStringLiteral("DELETE FROM SMS"));
        // A batch limit of 2 is below the three typed numbers, so the first case is offered a
        // split. With 5000 the second case gets no such offer.
        global->billing.MAXNO = c.maxNo;
        auto composer = open();
        const QString numbers = QStringLiteral("13900000001,13900000002,13900000003");
        write(*composer, numbers, QString::fromUtf8(c.content));
        // Clears any answers left from the previous case, so this case's single answer goes to the
        // question it is meant for.
        prompter.answers.clear();
        prompter.answer(c.answer);
        press(*composer, "BtnSend");
        EXPECT_EQ(prompter.lastText(), QString::fromUtf8(c.message));
        const std::vector<QVariantMap> rows = smsRows();
        // Both refusals come after the row is written. It stays a draft (TID 0) holding all three
        // numbers, while the typed numbers, the text and the grid stay as they were.
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_EQ(rows[0].value("TID").toInt(), 0);
        EXPECT_EQ(rows[0].value("LCNT").toInt(), 3);
        EXPECT_EQ(composer->recipients().numbersText(), numbers);
        EXPECT_EQ(composer->contentBox()->toPlainText(), QString::fromUtf8(c.content));
        EXPECT_TRUE(composer->recipients().grid().isEnabled());
    }
    EXPECT_TRUE(serverBatches().empty());
}

// A balance too low for the send is told before anything is billed; the
// rows stay drafts.
TEST_F(SmsComposerTest, ASendTheBalanceCannotPayIsRefusedAndKeptAsDrafts) {
    int exitCode = -1;
    // Sets the account's balance to 2 parts, one short of the three mobile numbers below.
    server.run({QStringLiteral("account"), QStringLiteral("set"), QStringLiteral("--corp"),
                QStringLiteral("acme01"), QStringLiteral("--balance"), QStringLiteral("2")},
               &exitCode);
    ASSERT_EQ(exitCode, 0);
    auto composer = open(TSmsComposerMode::Numbers, QString());
    write(*composer, QStringLiteral("13900000001,13900000002,13900000003"),
          QStringLiteral("明天上午九点开会"));
    prompter.answer(TAnswer::Ok); // the counts
    press(*composer, "BtnSend");
    EXPECT_EQ(prompter.lastText(), QStringLiteral("短信余额不足,剩余[2]条,需要[3]条"));
    const std::vector<QVariantMap> rows = smsRows();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].value("sFlag").toString(), QStringLiteral("草稿"));
    EXPECT_TRUE(serverBatches().empty());
    EXPECT_EQ(composer->contentBox()->toPlainText(), QStringLiteral("明天上午九点开会"));
}

// More numbers than a batch holds: the operator may split them into
// batches of the limit, one row each, each sent on its own.
TEST_F(SmsComposerTest, NumbersOverTheBatchLimitCanBeSplitIntoBatches) {
    global->billing.MAXNO = 2;
    auto composer = open(TSmsComposerMode::Numbers, QString());
    // The five unsorted numbers are sorted and cut into batches of 2: 1–2, 3–4 and 5. That gives
    // three rows and three server batches.
    write(*composer, QStringLiteral("13900000005,13900000001,13900000004,13900000002,13900000003"),
          QStringLiteral("明天上午九点开会"));
    prompter.answer(TAnswer::Ok); // split
    prompter.answer(TAnswer::Ok); // the counts
    press(*composer, "BtnSend");
    // The split offer is the first question, before the summary.
    EXPECT_TRUE(prompter.texts().value(0).startsWith(QStringLiteral("共[5]个手机号码,每批最多[2]个。")))
        << prompter.texts().join(u'|').toStdString();
    const std::vector<QVariantMap> rows = smsRows();
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].value("PHONE1").toString(), QStringLiteral("13900000001,13900000002"));
    EXPECT_EQ(rows[2].value("PHONE1").toString(), QStringLiteral("13900000005"));
    for (const QVariantMap& row : rows)
        EXPECT_EQ(row.value("sFlag").toString(), QStringLiteral("成功"));
    EXPECT_EQ(serverBatches().size(), 3u);
    EXPECT_TRUE(prompter.lastText().startsWith(QStringLiteral("发送5条记录,成功5,失败0")));
}

// During a send the composer neither sends twice nor closes: Escape and
// 关闭 stop the send after the batch under way.
TEST_F(SmsComposerTest, ASecondClickAndEscapeDuringTheSendNeitherSendTwiceNorClose) {
    const TSendProgressFactory before = SendProgressFactory();
    SendProgressFactory() = &MakeProcessWindowProgress;
    auto composer = open(TSmsComposerMode::Numbers, QString());
    composer->setWindowModality(Qt::ApplicationModal);
    composer->show();
    write(*composer, QStringLiteral("13900000001,13900000002,13900000003,13900000004"),
          QStringLiteral("<%手机号码%>您好,会议改到周五"));
    // A placeholder text makes one row per number, four rows in all, so the send has four batches
    // to stop among.
    prompter.answer(TAnswer::Ok); // personalised
    prompter.answer(TAnswer::Ok); // the counts
    bool tried = false;
    bool sendEnabled = true;
    QString closeText;
    QTimer during;
    QObject::connect(&during, &QTimer::timeout, [&] {
        if (tried || !TActiveSend::instance().running())
            return;
        tried = true;
        sendEnabled = part<QPushButton>(*composer, "BtnSend")->isEnabled();
        // While the send runs, the close button reads 「停止发送」 instead of closing.
        closeText = part<QPushButton>(*composer, "BtnClose")->text();
        // The progress window stands over the composer and takes its input.
        auto* progress = composer->findChild<TFrmProcess*>();
        EXPECT_NE(progress, nullptr);
        if (progress) {
            // Sets the bar to one batch done so that the screenshot shows the window partway
            // through.
            progress->Process(1, QStringLiteral("共[4]批，已经发送[1]批"));
            shoot(*composer, QStringLiteral("默认-sending-composer"), progress);
        }
        press(*composer, "BtnSend");
        // Both Escape and 关闭 during the send ask the send to stop; neither closes the composer.
        QTest::keyClick(composer.get(), Qt::Key_Escape);
        press(*composer, "BtnClose");
    });
    during.start(0);
    press(*composer, "BtnSend");
    during.stop();
    // Restored before the ASSERTs, so a failure cannot leave the progress window on for later
    // tests.
    SendProgressFactory() = before;
    ASSERT_TRUE(tried);
    EXPECT_FALSE(sendEnabled);
    EXPECT_EQ(closeText, QStringLiteral("停止发送"));
    EXPECT_TRUE(composer->isVisible()) << "the composer stays while its send runs";
    const std::vector<QVariantMap> rows = smsRows();
    EXPECT_EQ(rows.size(), 4u) << "no second set of rows";
    int sent = 0;
    for (const QVariantMap& row : rows)
        sent += row.value("sFlag").toString() == QStringLiteral("成功") ? 1 : 0;
    EXPECT_LT(sent, 4) << "the send stopped";
    EXPECT_EQ(static_cast<int>(serverBatches().size()), sent);
    EXPECT_TRUE(prompter.lastText().contains(QStringLiteral("已停止发送")))
        << prompter.lastText().toStdString();
    // The text went to rows: closing now asks nothing.
    press(*composer, "BtnClose");
    EXPECT_FALSE(composer->isVisible());
}

// What a composer ticks (a dropped group, its 全选) stays in the composer: the
// address book and the next composer start from the ticks they had.
TEST_F(SmsComposerTest, TicksMadeInAComposerDoNotCarryOver) {
    const qint64 ann =
        contact(QStringLiteral("安"), QStringLiteral("13900000001"), QStringLiteral("同事"), true);
    contact(QStringLiteral("博"), QStringLiteral("13900000002"), QStringLiteral("同事"));
    contact(QStringLiteral("程"), QStringLiteral("13900000003"), QStringLiteral("朋友"));
    {
        auto composer = open();
        // Inside the composer, this and 全选 make two contacts ticked. Once the composer is
        // destroyed, ticked() is back to 安 alone.
        composer->recipients().TickGroup({group(QStringLiteral("朋友")), 1, 0});
        composer->recipients().MUSELClick(TSelectionMode::TickAll);
        EXPECT_EQ(ticked().size(), 2);
    }
    EXPECT_EQ(ticked(), QList<qint64>{ann}) << "the address book keeps its own ticks";
    {
        // Mode 0 from a group unticks the contacts outside it, for the composer only.
        auto composer = open(TSmsComposerMode::Group, QString::number(group(QStringLiteral("朋友"))));
        EXPECT_TRUE(ticked().isEmpty());
    }
    EXPECT_EQ(ticked(), QList<qint64>{ann});
}

// A typed message is not thrown away unasked, and blanks are no message.
TEST_F(SmsComposerTest, UnsavedTextAsksBeforeClosingAndBlanksAreRefused) {
    auto composer = open(TSmsComposerMode::Numbers, QString());
    composer->show();
    // Blank content is refused before any row is written.
    write(*composer, QStringLiteral("13900000001"), QStringLiteral("   "));
    press(*composer, "BtnSendDraft");
    EXPECT_EQ(prompter.lastText(), QStringLiteral("发送内容不能为空"));
    EXPECT_TRUE(smsRows().empty());
    composer->contentBox()->setPlainText(QStringLiteral("明天上午九点开会"));
    // Cancel at the close question keeps the composer open; the Ok queued next lets 关闭 close it.
    prompter.answer(TAnswer::Cancel);
    QTest::keyClick(composer.get(), Qt::Key_Escape);
    EXPECT_EQ(prompter.lastText(), QStringLiteral("短信内容还没有发送或保存,确定关闭吗?"));
    EXPECT_TRUE(composer->isVisible());
    prompter.answer(TAnswer::Ok);
    press(*composer, "BtnClose");
    EXPECT_FALSE(composer->isVisible());
}

TEST_F(SmsComposerTest, StoppingBeforeTheRowsLeavesNoRow) {
    struct Case {
        const char* name;
        const char* button;
        const char* content;
        std::vector<TAnswer> answers;
        const char* timeButton; // the time dialog's answer, or null
        const char* message;    // the last message, or null
    };
    const Case cases[] = {
        {"time dialog cancelled", "BtnSendDelay", "明天上午九点开会", {}, "BtnCancel", nullptr},
        {"personalised question cancelled",
         "BtnSend",
         "<%姓名%>明天开会",
         {TAnswer::Cancel},
         nullptr,
         nullptr},
        {"content too short", "BtnSendDraft", "你好", {}, nullptr, "发送内容不能少于3个字"},
        {"no recipient", "BtnSendDraft", "明天上午九点开会", {}, nullptr, "请选择联系人或输入合法手机号码"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        prompter.messages.clear();
        auto composer = open();
        // Only the 「no recipient」 case leaves the numbers box empty.
        write(*composer, std::string(c.name) == "no recipient" ? QString() : QStringLiteral("13900000001"),
              QString::fromUtf8(c.content));
        for (TAnswer answer : c.answers)
            prompter.answer(answer);
        if (c.timeButton) {
            const char* timeButton = c.timeButton;
            AnswerNextModal([timeButton](QWidget* dialog) {
                dialog->findChild<QPushButton*>(QLatin1String(timeButton))->click();
            });
        }
        press(*composer, c.button);
        // The time dialog is queued only in the first case, and each case must use what it queued.
        EXPECT_EQ(PendingModalAnswers(), 0);
        EXPECT_EQ(count(QStringLiteral("SMS")), 0);
        if (c.message) {
            EXPECT_EQ(prompter.lastText(), QString::fromUtf8(c.message));
        }
        // Stopping before rows leaves the typed text in place.
        EXPECT_EQ(composer->contentBox()->toPlainText(), QString::fromUtf8(c.content));
    }
    EXPECT_TRUE(serverBatches().empty());
}

TEST_F(SmsComposerTest, TimedSendCarriesTheChosenTime) {
    auto composer = open();
    write(*composer, QStringLiteral("13900000001"), QStringLiteral("明天上午九点开会"));
    const QDateTime when = QDateTime::currentDateTime().addDays(1);
    AnswerNextModal([when](QWidget* dialog) {
        dialog->findChild<QCalendarWidget*>(QStringLiteral("Calendar1"))->setSelectedDate(when.date());
        dialog->findChild<QTimeEdit*>(QStringLiteral("Time1"))->setTime(when.time());
        dialog->findChild<QPushButton*>(QStringLiteral("BtnTimed"))->click();
    });
    // Ok answers the summary, so the timed row is sent. The server batch then carries a non-empty
    // DelayDate.
    prompter.answer(TAnswer::Ok);
    press(*composer, "BtnSendDelay");
    const std::vector<QVariantMap> rows = smsRows();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].value("SenddTime").toString(), ToDbDateTime(when));
    EXPECT_EQ(rows[0].value("TID").toInt(), 2) << rows[0].value("sMemo").toString().toStdString();
    ASSERT_EQ(serverBatches().size(), 1u);
    EXPECT_FALSE(serverBatches()[0].value("DelayDate").toString().isEmpty());
}

TEST_F(SmsComposerTest, GuestSessionOnlySavesDrafts) {
    // A trial session disables Send and timed Send but still allows drafts.
    global->session.IsTry = true;
    auto composer = open();
    EXPECT_FALSE(part<QPushButton>(*composer, "BtnSend")->isEnabled());
    EXPECT_FALSE(part<QPushButton>(*composer, "BtnSendDelay")->isEnabled());
    write(*composer, QStringLiteral("13900000001"), QStringLiteral("明天上午九点开会"));
    press(*composer, "BtnSendDraft");
    EXPECT_EQ(prompter.lastText(), QStringLiteral("保存成功"));
    const std::vector<QVariantMap> rows = smsRows();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].value("TID").toInt(), 0);
    EXPECT_TRUE(serverBatches().empty());

    // Closing after a draft refreshes the SMS list the main window shows.
    QObject smsList;
    int refreshed = 0;
    // A fake open frame showing the SMS table; rejecting the composer after a draft must call its
    // refresh exactly once.
    RegisterOpenFrame(&smsList, {QStringLiteral("SMS")}, [&refreshed] { ++refreshed; });
    SetShownFrame(&smsList);
    composer->reject();
    EXPECT_EQ(refreshed, 1);
}

TEST_F(SmsComposerTest, ModemRouteQueuesOneOutboxRowPerNumberAndRefusesDrafts) {
    // PTYPE 1 makes the modem checkbox visible. Ticking it routes the send to the SMSW outbox
    // instead of the server.
    global->settings.PTYPE = 1;
    contact(QStringLiteral("张三"), QStringLiteral("13800000011"), QStringLiteral("同事"), true);
    auto composer = open();
    auto* modem = part<QCheckBox>(*composer, "UseWaveCom");
    composer->show();
    ASSERT_TRUE(modem->isVisible());
    modem->setChecked(true);
    write(*composer, QStringLiteral("13900000001"), QStringLiteral("<%姓名%>明天开会"));
    press(*composer, "BtnSendDraft");
    EXPECT_EQ(prompter.lastText(), QStringLiteral("短信猫不能存草稿"));
    prompter.answer(TAnswer::Ok);
    press(*composer, "BtnSend");
    EXPECT_TRUE(prompter.lastText().endsWith(QStringLiteral("保存成功，请开启短信猫发送")))
        << prompter.lastText().toStdString();
    // One SMSW row per number, the typed one plus 张三, with no SMS rows, no server batch and no
    // billing summary.
    EXPECT_EQ(count(QStringLiteral("SMSW")), 2);
    // The outbox lists its rows by the day they were queued: today.
    QSqlQuery queued(db());
    ASSERT_TRUE(queued.exec(
        QStringLiteral("SELECT COUNT(*) FROM SMSW WHERE date(CREATETIME)=date('now','localtime')")));
    ASSERT_TRUE(queued.next());
    EXPECT_EQ(queued.value(0).toInt(), 2);
    EXPECT_EQ(count(QStringLiteral("SMS")), 0);
    EXPECT_TRUE(serverBatches().empty());
    EXPECT_FALSE(prompter.texts().join(u'|').contains(QStringLiteral("计费条数")));
}

TEST_F(SmsComposerTest, ModesPreloadTheGridAndTheBoxes) {
    const qint64 colleague =
        contact(QStringLiteral("张三"), QStringLiteral("13800000011"), QStringLiteral("同事"), true);
    const qint64 friendId =
        contact(QStringLiteral("李四"), QStringLiteral("13800000012"), QStringLiteral("朋友"), true);
    {
        // The contact list of 同事: contacts of other groups lose their tick.
        auto composer = open(TSmsComposerMode::Group, QString::number(group(QStringLiteral("同事"))));
        EXPECT_EQ(ticked(), QList<qint64>{colleague});
        EXPECT_EQ(composer->recipients().list().count(), 1);
    }
    {
        // In Contacts mode the second argument names the contacts to list, and the third argument
        // fills the numbers box.
        auto composer = open(TSmsComposerMode::Contacts, QStringLiteral("0,%1").arg(friendId),
                             QStringLiteral("13900000001"));
        ASSERT_EQ(composer->recipients().list().count(), 1);
        EXPECT_EQ(composer->recipients().list().id(0), friendId);
        EXPECT_EQ(composer->recipients().numbersText(), QStringLiteral("13900000001"));
    }
    {
        auto composer = open(TSmsComposerMode::Phrase, QString(), QStringLiteral("节日快乐"));
        EXPECT_EQ(composer->recipients().list().count(), 0);
        EXPECT_EQ(composer->contentBox()->toPlainText(), QStringLiteral("节日快乐"));
        // The counter shows the four characters of 「节日快乐」 as one part on both scales.
        EXPECT_EQ(part<QLabel>(*composer, "LINFO")->text(),
                  QStringLiteral("短信内容:4字符,手机将分为1条,小灵通分为1条"));
        EXPECT_TRUE(part<QLabel>(*composer, "Ltip")->text().contains(QStringLiteral("现在短信剩余1000条")))
            << part<QLabel>(*composer, "Ltip")->text().toStdString();
    }
}

TEST_F(SmsComposerTest, PersonalFieldIsInsertedAtTheCaretAndContentSavedAsPhrase) {
    auto composer = open();
    composer->contentBox()->setPlainText(QStringLiteral("您好,"));
    QTextCursor caret = composer->contentBox()->textCursor();
    caret.setPosition(0);
    composer->contentBox()->setTextCursor(caret);
    auto* fields = part<QComboBox>(*composer, "ComboBox1");
    const int name = fields->findText(QStringLiteral("<%姓名%>"));
    ASSERT_GT(name, 0);
    fields->setCurrentIndex(name);
    // The handler is called directly after the index is set, and it inserts the field at the
    // caret, here at the start.
    composer->ComboBox1Change(name);
    EXPECT_EQ(composer->contentBox()->toPlainText(), QStringLiteral("<%姓名%>您好,"));
    // Saved exactly as written, placeholders and quotes included.
    composer->contentBox()->setPlainText(QStringLiteral("  <%姓名%>'s 生日快乐  "));
    press(*composer, "BtnSave");
    EXPECT_EQ(prompter.lastText(), QStringLiteral("已保存到自定义短信"));
    QSqlQuery query(db());
    query.exec(QStringLiteral("SELECT TID, Content FROM Letter WHERE UID='acme01' ORDER BY ID DESC LIMIT 1"));
    ASSERT_TRUE(query.next());
    // The phrase is stored with TID -1 under the session's UID. The test expects the outer spaces
    // gone but the quote and the placeholder kept.
    EXPECT_EQ(query.value(0).toInt(), -1);
    EXPECT_EQ(query.value(1).toString(), QStringLiteral("<%姓名%>'s 生日快乐"));
}

TEST_F(SmsComposerTest, ShowsTheGroupsTheTickedContactsAndTheCounterOfAPersonalisedText) {
    contact(QStringLiteral("张三"), QStringLiteral("13800000011"), QStringLiteral("同事"), true);
    contact(QStringLiteral("李四"), QStringLiteral("13800000012"), QStringLiteral("朋友"), true);
    auto composer = open();
    composer->resize(980, 680);
    write(*composer, QStringLiteral("13900000001,13900000002,0101234567"),
          QStringLiteral("<%姓名%>您好,本周五下午三点在三楼会议室开季度总结会,请准时参加。【鸿笺】"));
    composer->show();
    QCoreApplication::processEvents();
    // The two ticked contacts are counted in LSCNT, and the tree's root 本地地址簿 shows expanded with
    // its two groups.
    EXPECT_EQ(part<QLabel>(*composer, "LSCNT")->text(), QStringLiteral("已选[2]条"));
    EXPECT_EQ(part<QLabel>(*composer, "LINFO")->text(),
              QStringLiteral("短信内容:39字符,手机将分为1条,小灵通分为1条"));
    auto* tree = part<QTreeView>(*composer, "TreeCat");
    const QModelIndex root = tree->model()->index(0, 0);
    EXPECT_EQ(root.data().toString(), QStringLiteral("本地地址簿"));
    EXPECT_EQ(tree->model()->rowCount(root), 2);
    EXPECT_TRUE(tree->isExpanded(root));
    const QString folder = qEnvironmentVariable("WREN_SCREENSHOT_DIR", home());
    EXPECT_TRUE(composer->grab().save(folder + QStringLiteral("/frmsendsms.png")));
}

} // namespace
