// Excel短信 (one SMS per sheet row) against a real wnserver, and the
// workbook number reader the composer opens.
#include "common/activesend.h"
#include "db/dm.h"
#include "rules/msgrules.h"
#include "sms/ui/frmexcelphone.h"
#include "sms/ui/frmexcelsms.h"
#include "sms/ui/frmprocess.h"

#include "sheetfiles.h"
#include "smsfixture.h"

#include <QCalendarWidget>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QTimeEdit>
#include <QTimer>

namespace {

// Fixture whose workbook 群发.xlsx has a sheet 名单 with a header and six data rows, each aimed at one
// rule. Row 1 is complete, with placeholders, extension 12 and a time. Row 2 repeats row 1's
// number. Row 3 has the short number 12345. Row 4 has blank content. Row 5 has a space-padded
// number, extension 「abc」 and time 「明天」. Row 6 has a fixed-line number and 60 characters. The
// tests expect rows 1, 5 and 6 to become records. A second sheet 空 holds only a header.
class ExcelSmsTest : public TSmsTest {
protected:
    void SetUp() override {
        TSmsTest::SetUp();
        // A fatal failure in the base SetUp leaves no usable database or server, so nothing more
        // is built on it.
        if (HasFatalFailure())
            return;
        book = path(QStringLiteral("群发.xlsx"));
        // Sixty characters give the fixed-line row a length at which its part count differs from a
        // mobile number's, which the drafts test checks.
        fixedText = QString(60, u'固');
        ASSERT_TRUE(WriteXlsxWriterBook(
            book, {{QStringLiteral("名单"),
                    {{QStringLiteral("手机"), QStringLiteral("内容"), QStringLiteral("扩展码"),
                      QStringLiteral("时间")},
                     {13800138000.0, QStringLiteral("您好<%手机号码%>，<%姓名%>欢迎"), 12.0,
                      QStringLiteral("2030-01-02 10:00:00")},
                     {13800138000.0, QStringLiteral("重复的号码")},
                     {QStringLiteral("12345"), QStringLiteral("坏号码")},
                     {13900139000.0, QStringLiteral("  ")},
                     {QStringLiteral(" 13700137000 "), QStringLiteral("第五行"), QStringLiteral("abc"),
                      QStringLiteral("明天")},
                     {QStringLiteral("01088886666"), fixedText}}},
                   {QStringLiteral("空"), {{QStringLiteral("手机"), QStringLiteral("内容")}}}}));
        // This contact shares row 5's number after trimming, so that row is expected to carry 老王
        // as PeopleName and this ID as PID.
        contact = addContact({{QStringLiteral("PeopleName"), QStringLiteral("老王")},
                              {QStringLiteral("Phone1"), QStringLiteral("13700137000")}});
    }

    // Opens the dialog on the book and picks the extension and time columns.
    std::unique_ptr<TFrmExcelSMS> open(bool withColumns = true) {
        auto dialog = std::make_unique<TFrmExcelSMS>();
        // EXPECT rather than ASSERT, because a fatal assertion cannot return from a function that
        // yields a value. A failed load still hands back the dialog, and the caller's checks
        // report what went wrong.
        EXPECT_TRUE(dialog->loadFile(book));
        // With withColumns false the extension and time combos keep the choice the dialog made on
        // load. The timed-send test relies on that to show that every row then takes the dialog's
        // time.
        if (withColumns) {
            dialog->findChild<QComboBox*>(QStringLiteral("ComboBox3"))->setCurrentIndex(2);
            dialog->findChild<QComboBox*>(QStringLiteral("ComboBox4"))->setCurrentIndex(3);
        }
        return dialog;
    }
    void click(TFrmExcelSMS& dialog, const char* button) {
        // Buttons are found by object name, so renaming a button in the form breaks every test
        // that clicks it.
        dialog.findChild<QPushButton*>(QLatin1String(button))->click();
    }
    // Rows come back in ID order, which is insertion order, so rows[i] lines up with the sheet's
    // good lines in sheet order.
    std::vector<QVariantMap> smsRows() const {
        std::vector<QVariantMap> rows;
        QSqlQuery query(db());
        query.exec(QStringLiteral("SELECT ID FROM SMS ORDER BY ID"));
        while (query.next())
            rows.push_back(row(QStringLiteral("SMS"), query.value(0).toLongLong()));
        return rows;
    }

    QString book;
    QString fixedText;
    qint64 contact = 0;
};

TEST_F(ExcelSmsTest, DraftsOneRowPerGoodLine) {
    auto dialog = open();
    // The label counts every data row under the header, six here, before any row is checked or
    // deduplicated.
    EXPECT_EQ(dialog->findChild<QLabel*>(QStringLiteral("LINFO"))->text(), QStringLiteral("共有[6]条记录"));
    dialog->show();
    // The picture goes to WREN_SCREENSHOT_DIR when that is set, otherwise to the fixture's home
    // folder.
    EXPECT_TRUE(dialog->grab().save(qEnvironmentVariable("WREN_SCREENSHOT_DIR", home()) +
                                    QStringLiteral("/frmexcelsms.png")));
    click(*dialog, "BtnSendDraft");
    // Three of six rows are saved. Row 2 is dropped as a duplicate, row 3 for its number and row 4
    // for blank content.
    EXPECT_EQ(prompter.lastText(), QStringLiteral("成功保存3条记录"));
    const std::vector<QVariantMap> rows = smsRows();
    ASSERT_EQ(rows.size(), 3u);
    // Placeholders: the number is filled, every other one is emptied.
    EXPECT_EQ(rows[0].value(QStringLiteral("Content")).toString(), QStringLiteral("您好13800138000，欢迎"));
    EXPECT_EQ(rows[0].value(QStringLiteral("PHONE1")).toString(), QStringLiteral("13800138000"));
    EXPECT_EQ(rows[0].value(QStringLiteral("ExtCode")).toString(), QStringLiteral("12"));
    EXPECT_EQ(rows[0].value(QStringLiteral("SenddTime")).toString(), QStringLiteral("2030-01-02 10:00:00"));
    EXPECT_EQ(rows[0].value(QStringLiteral("sFlag")).toString(), QStringLiteral("草稿"));
    // A bad extension code and a bad time are dropped, the row is kept.
    EXPECT_EQ(rows[1].value(QStringLiteral("PHONE1")).toString(), QStringLiteral("13700137000"));
    EXPECT_EQ(rows[1].value(QStringLiteral("ExtCode")).toString(), QString());
    EXPECT_TRUE(rows[1].value(QStringLiteral("SenddTime")).toString().isEmpty());
    // The padded 「 13700137000 」 is trimmed before the contact lookup, which is why row 5 links to
    // 老王.
    EXPECT_EQ(rows[1].value(QStringLiteral("PeopleName")).toString(), QStringLiteral("老王"));
    EXPECT_EQ(rows[1].value(QStringLiteral("PID")).toLongLong(), contact);
    // A fixed-line number is billed by the fixed-line divisor.
    EXPECT_EQ(rows[2].value(QStringLiteral("PHONE1")).toString(), QStringLiteral("01088886666"));
    EXPECT_EQ(rows[2].value(QStringLiteral("SmsCnt")).toInt(), CountSmsParts(60, false));
    // The second argument selects mobile (true) or fixed-line (false) counting. For 60 characters
    // the fixed-line count is the larger one, so the SmsCnt check above really shows which divisor
    // was used.
    EXPECT_GT(CountSmsParts(60, false), CountSmsParts(60, true));

    // Without the duplicate filter the repeated number is a row of its own.
    dialog->findChild<QCheckBox*>(QStringLiteral("CheckBox2"))->setChecked(false);
    // The first three drafts stay. Without the filter, row 2 adds a fourth record, so the table
    // holds 3 + 4 = 7.
    click(*dialog, "BtnSendDraft");
    EXPECT_EQ(prompter.lastText(), QStringLiteral("成功保存4条记录"));
    EXPECT_EQ(count(QStringLiteral("SMS")), 7);
}

TEST_F(ExcelSmsTest, SendNowAsksWithTheCountsThenSendsEveryRow) {
    auto dialog = open(false);
    // Ok answers the summary prompt, so the rows are sent rather than kept as drafts.
    prompter.answer(TAnswer::Ok);
    click(*dialog, "BtnSend");
    // The expected totals add each kept row's parts. Row 1 is the filled text, as a mobile number.
    // Row 5's 「第五行」 is 3 characters, as a mobile number. Row 6 is 60 characters, on the fixed-line
    // scale. The same three lengths give the long-message total.
    const int billed = CountSmsParts(static_cast<int>(QStringLiteral("您好13800138000，欢迎").size()), true) +
                       CountSmsParts(3, true) + CountSmsParts(60, false);
    const int billedLong =
        CountLongSmsParts(static_cast<int>(QStringLiteral("您好13800138000，欢迎").size()), true) +
        CountLongSmsParts(3, true) + CountLongSmsParts(60, false);
    const QStringList texts = prompter.texts();
    ASSERT_GE(texts.size(), 2);
    // The summary is the second-to-last message, because the send's result message follows it.
    EXPECT_EQ(texts[texts.size() - 2],
              QStringLiteral("共发送[3]个手机号码,计费条数[%1],长短信计费条数[%2]\r\n"
                             "点确定发送，取消存为草稿")
                  .arg(billed)
                  .arg(billedLong));
    EXPECT_EQ(texts.back(), QStringLiteral("发送3条记录,成功3,失败0"));
    const auto batches = serverBatches();
    ASSERT_EQ(batches.size(), 3u);
    // One batch per row, in sheet order, so the middle batch is row 5's trimmed number.
    EXPECT_EQ(batches[1].value(QStringLiteral("Phones")).toString(), QStringLiteral("13700137000"));
    EXPECT_EQ(count(QStringLiteral("SMS")), 3);
}

// A second click and 退出 during the send neither send twice nor close the
// window under the send: 退出 stops it after the batch under way.
TEST_F(ExcelSmsTest, ASecondClickAndExitDuringTheSendNeitherSendTwiceNorCloseIt) {
    const TSendProgressFactory before = SendProgressFactory();
    // The progress-window factory is swapped in so that a real TFrmProcess appears during the
    // send. The old factory is kept so it can be put back.
    SendProgressFactory() = &MakeProcessWindowProgress;
    auto dialog = open(false);
    dialog->setWindowModality(Qt::ApplicationModal);
    dialog->show();
    prompter.answer(TAnswer::Ok);
    bool tried = false;
    bool sendEnabled = true;
    QTimer during;
    // A zero-interval timer fires on every pass of the event loop that the send runs. The
    // running() check waits for the send to start, and tried makes the timer act only once.
    QObject::connect(&during, &QTimer::timeout, [&] {
        if (tried || !TActiveSend::instance().running())
            return;
        tried = true;
        sendEnabled = dialog->findChild<QPushButton*>(QStringLiteral("BtnSend"))->isEnabled();
        if (auto* progress = dialog->findChild<TFrmProcess*>())
            shoot(*dialog, QStringLiteral("默认-sending-excelsms"), progress);
        click(*dialog, "BtnSend");
        click(*dialog, "BtnExit");
    });
    during.start(0);
    // This click returns only after the send has finished, so every check below sees its end
    // state.
    click(*dialog, "BtnSend");
    during.stop();
    // The factory is restored before any ASSERT, so an early return cannot leave the progress
    // window on for later tests.
    SendProgressFactory() = before;
    ASSERT_TRUE(tried);
    EXPECT_FALSE(sendEnabled);
    EXPECT_TRUE(dialog->isVisible()) << "退出 waits for the send";
    EXPECT_EQ(count(QStringLiteral("SMS")), 3) << "no second set of rows";
    QSqlQuery sent(db());
    sent.exec(QStringLiteral("SELECT COUNT(*) FROM SMS WHERE sFlag='成功'"));
    ASSERT_TRUE(sent.next());
    // 退出 stops the send after the batch under way, so fewer than three rows reach 成功. The server
    // has received one batch per success.
    EXPECT_LT(sent.value(0).toInt(), 3);
    EXPECT_EQ(static_cast<int>(serverBatches().size()), sent.value(0).toInt());
    EXPECT_TRUE(prompter.lastText().contains(QStringLiteral("已停止发送")))
        << prompter.lastText().toStdString();
    // Once the send has ended, the send button is enabled again.
    EXPECT_TRUE(dialog->findChild<QPushButton*>(QStringLiteral("BtnSend"))->isEnabled());
    // After the send 退出 closes it.
    click(*dialog, "BtnExit");
    EXPECT_FALSE(dialog->isVisible());
}

TEST_F(ExcelSmsTest, CancelKeepsDraftsAndAnEmptySheetCountsZero) {
    auto dialog = open();
    // Cancel at the summary keeps the rows as drafts and sends nothing.
    prompter.answer(TAnswer::Cancel);
    click(*dialog, "BtnSend");
    EXPECT_EQ(prompter.lastText(), QStringLiteral("成功保存3条记录"));
    EXPECT_TRUE(serverBatches().empty());
    EXPECT_EQ(count(QStringLiteral("SMS")), 3);

    // A header-only sheet: 0 records, and a confirmation for 0 numbers.
    const QString empty = path(QStringLiteral("空.xlsx"));
    ASSERT_TRUE(WriteXlsxWriterBook(
        empty, {{QStringLiteral("空"), {{QStringLiteral("手机"), QStringLiteral("内容")}}}}));
    TFrmExcelSMS second;
    ASSERT_TRUE(second.loadFile(empty));
    EXPECT_EQ(second.findChild<QLabel*>(QStringLiteral("LINFO"))->text(), QStringLiteral("共有[0]条记录"));
    prompter.answer(TAnswer::Cancel);
    // Even with no rows, Send still shows the summary, with every count at zero, and Cancel then
    // saves nothing.
    second.findChild<QPushButton*>(QStringLiteral("BtnSend"))->click();
    EXPECT_TRUE(
        prompter.texts().contains(QStringLiteral("共发送[0]个手机号码,计费条数[0],长短信计费条数[0]\r\n"
                                                 "点确定发送，取消存为草稿")));
    EXPECT_EQ(count(QStringLiteral("SMS")), 3);

    // A damaged file leaves the send bar off.
    writeFile(QStringLiteral("坏.xlsx"), QByteArray("PK\x03\x04 not really", 16));
    // A damaged file makes loadFile fail with a message and leaves the draft button off, so
    // nothing can be saved from it.
    EXPECT_FALSE(second.loadFile(path(QStringLiteral("坏.xlsx"))));
    EXPECT_FALSE(prompter.lastText().isEmpty());
    EXPECT_FALSE(second.findChild<QPushButton*>(QStringLiteral("BtnSendDraft"))->isEnabled());
}

TEST_F(ExcelSmsTest, TimedSendTakesTheDialogsTimeOnlyWithoutATimeColumn) {
    const QDateTime when = QDateTime::currentDateTime().addDays(2);
    // Fills the time dialog with a date and time two days ahead and confirms with BtnTimed.
    const auto answerTime = [when](QWidget* window) {
        window->findChild<QCalendarWidget*>(QStringLiteral("Calendar1"))->setSelectedDate(when.date());
        window->findChild<QTimeEdit*>(QStringLiteral("Time1"))->setTime(when.time());
        window->findChild<QPushButton*>(QStringLiteral("BtnTimed"))->click();
    };
    for (const bool timeColumn : {true, false}) {
        // Clears the table so that each pass counts only its own three rows.
        QSqlQuery(db()).exec(QStringLiteral("DELETE FROM SMS"));
        auto dialog = open(timeColumn);
        AnswerNextModal(answerTime);
        // Cancel at the summary keeps the timed rows as drafts, so SenddTime can be read without a
        // server send.
        prompter.answer(TAnswer::Cancel);
        click(*dialog, "BtnSendDelay");
        EXPECT_EQ(prompter.lastText(), QStringLiteral("成功保存3条记录"));
        const std::vector<QVariantMap> rows = smsRows();
        ASSERT_EQ(rows.size(), 3u);
        const QString chosen = ToDbDateTime(when);
        // With the time column, row 1 keeps its sheet time and the rest stay empty, because the
        // dialog's time is not used. Without the column, every row takes the chosen time.
        const QStringList expected =
            timeColumn ? QStringList{QStringLiteral("2030-01-02 10:00:00"), QString(), QString()}
                       : QStringList{chosen, chosen, chosen};
        for (size_t i = 0; i < rows.size(); ++i)
            EXPECT_EQ(rows[i].value(QStringLiteral("SenddTime")).toString(), expected[static_cast<int>(i)])
                << timeColumn << " row " << i;
    }
    // Both passes used their queued time-dialog answer, so none is left over for later tests.
    EXPECT_EQ(PendingModalAnswers(), 0);
}

TEST_F(ExcelSmsTest, NumberReaderReturnsTheChosenColumn) {
    AnswerNextModal([](QWidget* window) {
        auto* dialog = qobject_cast<TFrmExcelPhone*>(window);
        ASSERT_NE(dialog, nullptr);
        // Index 0 of ComboBox2 is the 手机 column here, as the expected list shows.
        dialog->findChild<QComboBox*>(QStringLiteral("ComboBox2"))->setCurrentIndex(0);
        dialog->findChild<QPushButton*>(QStringLiteral("BtnOK"))->click();
    });
    QStringList numbers;
    ASSERT_TRUE(PickSpreadsheetNumbers(nullptr, book, &numbers));
    // The reader returns every cell of the column in sheet order. It does not deduplicate or check
    // numbers, though it trims spaces and shows numeric cells without a decimal part.
    EXPECT_EQ(numbers, (QStringList{QStringLiteral("13800138000"), QStringLiteral("13800138000"),
                                    QStringLiteral("12345"), QStringLiteral("13900139000"),
                                    QStringLiteral("13700137000"), QStringLiteral("01088886666")}));

    // The second sheet has no rows; a damaged book is refused and cancelled.
    AnswerNextModal([](QWidget* window) {
        // Index 1 of ComboBox1 is the second sheet 空. It has only a header, so the call succeeds
        // with an empty list.
        window->findChild<QComboBox*>(QStringLiteral("ComboBox1"))->setCurrentIndex(1);
        window->findChild<QPushButton*>(QStringLiteral("BtnOK"))->click();
    });
    ASSERT_TRUE(PickSpreadsheetNumbers(nullptr, book, &numbers));
    EXPECT_TRUE(numbers.isEmpty());
    writeFile(QStringLiteral("坏.xls"), QByteArray("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1 broken", 15));
    AnswerNextModal([](QWidget* window) {
        // For a damaged book OK stays disabled, so Cancel is the only way out, and the reader
        // returns false with a message.
        EXPECT_FALSE(window->findChild<QPushButton*>(QStringLiteral("BtnOK"))->isEnabled());
        window->findChild<QPushButton*>(QStringLiteral("BtnCancel"))->click();
    });
    EXPECT_FALSE(PickSpreadsheetNumbers(nullptr, path(QStringLiteral("坏.xls")), &numbers));
    EXPECT_EQ(prompter.lastText(), QStringLiteral("文件已损坏，不能读取"));
}

} // namespace
