/*
 * Exercises the SMS and MMS message list frames against a test database. Rows are inserted
 * directly, a frame is opened on a folder with SetTID, and the tests check what the list model,
 * grid, buttons, detail windows, user registry and recorded prompts show. The fixture replaces the
 * reply composer and group chooser with lambdas that record or answer, and TearDown resets them
 * along with the contact editor and send progress hooks. A derived fixture reads folders a window
 * of rows at a time, to show that operations on ticked rows reach rows the list has not read yet.
 */
#include "sms/ui/framemms.h"
#include "sms/ui/framesms.h"
#include "sms/ui/frmmmsd.h"
#include "sms/ui/frmsmsd.h"
#include "ui/featurewindows.h"

#include "common/registry.h"
#include "sms/sendservice.h"

#include "smsfixture.h"

#include <QAbstractItemModelTester>
#include <QCoreApplication>
#include <QDate>
#include <QDateEdit>
#include <QElapsedTimer>
#include <QFont>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>

#include <functional>

namespace {

// Records the send loop's progress window.
struct TProgressSeen {
    // Stays -1 until start runs, so a send that never opens its progress window shows up in the
    // check.
    int started = -1;
    QStringList texts;
};

// Built through SendProgressFactory. It writes into a TProgressSeen owned by the test, which must
// outlive every object the factory makes.
class TRecordingProgress final : public TSendProgress {
public:
    explicit TRecordingProgress(TProgressSeen& seen) : seen_(seen) {}
    void start(int maximum) override { seen_.started = maximum; }
    void Process(int, const QString& text) override { seen_.texts << text; }

private:
    TProgressSeen& seen_;
};

// The number text and id text exactly as the reply composer received them.
struct TComposerCall {
    QString numbers;
    QString ids;
};

class MessageListTest : public TSmsTest {
protected:
    void SetUp() override {
        TSmsTest::SetUp();
        // Both hooks capture this, so TearDown must reset them before the fixture goes away.
        TMessageFrame::SetReplyComposer(TMessageKind::Sms,
                                        [this](QWidget*, const QString& numbers, const QString& ids) {
                                            composerCalls.push_back({numbers, ids});
                                        });
        // The chooser succeeds only when chosenGroup is positive. Setting it to 0 therefore plays
        // a cancelled choice.
        FeatureWindows().chooseGroup = [this](QWidget*, qint64* group) {
            *group = chosenGroup;
            return chosenGroup > 0;
        };
    }
    void TearDown() override {
        // Resets every hook a test may set, including editContact and the progress factory that
        // single tests install themselves, so no lambda outlives what it captured.
        TMessageFrame::SetReplyComposer(TMessageKind::Sms, {});
        FeatureWindows().chooseGroup = {};
        FeatureWindows().editContact = {};
        SendProgressFactory() = {};
        TSmsTest::TearDown();
    }

    qint64 addMessage(const QString& table, int folder, const QString& phones,
                      const QVariantMap& extra = {}) {
        // Indexed by folder, so folder must be 0 to 4.
        static const char* const flags[] = {"草稿", "", "成功", "失败", "接收"};
        // Defaults come first and extra overrides them, so a test can replace any of them, even
        // setting SendTime to null. LCNT counts comma-separated numbers: "a,b,c" gives 3. Drafts
        // (folder 0) get no send time.
        QVariantMap values{{QStringLiteral("UID"), QStringLiteral("acme01")},
                           {QStringLiteral("TID"), folder},
                           {QStringLiteral("sFlag"), QString::fromUtf8(flags[folder])},
                           {QStringLiteral("PHONE1"), phones},
                           {QStringLiteral("LCNT"), int(phones.split(u',').size())},
                           {QStringLiteral("SendTime"), folder == 0 ? QVariant() : QVariant(now())}};
        if (table == QLatin1String("SMS"))
            values.insert(QStringLiteral("Content"), QStringLiteral("会议改到周五下午"));
        for (auto it = extra.cbegin(); it != extra.cend(); ++it)
            values.insert(it.key(), it.value());
        // One placeholder per column. Both keys() and value iteration of a QVariantMap follow key
        // order, so the bound values line up with the column list.
        QStringList marks;
        for (int i = 0; i < values.size(); ++i)
            marks << QStringLiteral("?");
        QSqlQuery sql(db());
        sql.prepare(QStringLiteral("INSERT INTO ") + table + u'(' + values.keys().join(u',') +
                    QStringLiteral(") VALUES(") + marks.join(u',') + u')');
        for (const QVariant& value : std::as_const(values))
            sql.addBindValue(value);
        EXPECT_TRUE(sql.exec()) << sql.lastError().text().toStdString();
        // The new row's key, used by the tests to find the row in the list or table later.
        return sql.lastInsertId().toLongLong();
    }
    static QString now() {
        return QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    }
    static void tick(TMessageFrame& frame, qint64 id) {
        TListModel& list = frame.list();
        // Ticks a row by writing true into the model's select field. rowOfId must find the row, so
        // the frame must already have read it.
        list.setValue(list.rowOfId(id), list.selectField(), true);
    }
    static bool columnShown(TMessageFrame& frame, const char* field) {
        // A field missing from the grid gives a negative column and counts as hidden.
        const int column = frame.grid().columnOfField(QLatin1String(field));
        return column >= 0 && frame.grid().column(column).visible;
    }

    std::vector<TComposerCall> composerCalls;
    // The group the chooser hands back; 1 unless a test changes it.
    qint64 chosenGroup = 1;
};

TEST_F(MessageListTest, FoldersChooseDatesColumnsButtonsAndTheirOwnLayoutKey) {
    // Folder 2 gets one row sent now and one from 2020. Today's default dates list one of them,
    // and the wider range below lists both.
    addMessage(QStringLiteral("SMS"), 2, QStringLiteral("13800000001"));
    addMessage(QStringLiteral("SMS"), 2, QStringLiteral("13800000002"),
               {{QStringLiteral("SendTime"), QStringLiteral("2020-01-01 10:00:00")}});
    addMessage(QStringLiteral("SMS"), 0, QStringLiteral("13800000003"));
    addMessage(QStringLiteral("SMS"), 4, QStringLiteral("13800000004"));
    // Refused by the content rule: failed, never submitted, no send time.
    const qint64 refused = addMessage(QStringLiteral("SMS"), 3, QStringLiteral("13800000005"),
                                      {{QStringLiteral("SendTime"), QVariant()}});
    TFrameSMS frame;
    // Fatal testers abort the test on any inconsistent model signal while the folder changes
    // below.
    new QAbstractItemModelTester(&frame.list(), QAbstractItemModelTester::FailureReportingMode::Fatal,
                                 &frame);
    new QAbstractItemModelTester(frame.grid().proxy(), QAbstractItemModelTester::FailureReportingMode::Fatal,
                                 &frame);
    auto* start = frame.findChild<QDateEdit*>(QStringLiteral("Date1"));
    auto* end = frame.findChild<QDateEdit*>(QStringLiteral("Date2"));
    const auto shown = [](const QDateEdit* box) { return box->text().trimmed(); };
    const auto button = [&frame](const char* name) {
        return frame.findChild<QPushButton*>(QLatin1String(name));
    };

    // The drafts folder keeps the (empty) dates: drafts have no send time.
    frame.SetTID(QStringLiteral("0"), QStringLiteral("0"));
    // Drafts folder: the dates stay blank and the single draft is listed.
    EXPECT_EQ(shown(start), QString());
    EXPECT_EQ(frame.list().count(), 1);

    // Opening the sent folder fills both date boxes with today.
    frame.SetTID(QStringLiteral("2"), QStringLiteral("0"));
    const QString today = QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd"));
    EXPECT_EQ(shown(start), today);
    EXPECT_EQ(shown(end), today);
    EXPECT_EQ(frame.list().count(), 1) << "only today's submissions";
    // The sent folder hides the status and receive-time columns, shows the billed count, hides the
    // read and reply buttons, and allows sending.
    EXPECT_FALSE(columnShown(frame, "sFlag"));
    EXPECT_TRUE(columnShown(frame, "SmsCnt"));
    EXPECT_FALSE(columnShown(frame, "RevTime"));
    EXPECT_FALSE(button("BtnRead")->isVisibleTo(&frame));
    EXPECT_TRUE(button("BtnSend")->isEnabled());
    EXPECT_FALSE(button("BtnBack")->isVisibleTo(&frame));

    // "查询" with a wider range reads the older row too.
    start->setDate(QDate(2019, 12, 31));
    button("BtnRefresh")->click();
    EXPECT_EQ(frame.list().count(), 2);

    const int phone = frame.grid().columnOfField(QStringLiteral("Phone1"));
    // A width changed in folder 2 is saved only on leaving the folder. Reopening the same folder
    // writes nothing, while switching to folder 4 stores 177 under folder 2's key.
    frame.grid().setColumnWidth(phone, 177);
    frame.SetTID(QStringLiteral("2"), QStringLiteral("0"));
    EXPECT_EQ(ReadUserReg(QStringLiteral("TFrameSMSGrid2"), QStringLiteral("PHONE1WIDTH")), QString())
        << "the same folder again does nothing";

    frame.SetTID(QStringLiteral("4"), QStringLiteral("0"));
    EXPECT_EQ(ReadUserReg(QStringLiteral("TFrameSMSGrid2"), QStringLiteral("PHONE1WIDTH")),
              QStringLiteral("177"));
    // Folder 4 reads its own layout key, so the 177 does not carry over to it.
    EXPECT_NE(frame.grid().columnWidth(phone), 177);
    // The inbox swaps the billed count for the read flag and offers the read and reply buttons,
    // but not sending.
    EXPECT_TRUE(columnShown(frame, "IsRead"));
    EXPECT_FALSE(columnShown(frame, "SmsCnt"));
    EXPECT_TRUE(button("BtnRead")->isVisibleTo(&frame));
    EXPECT_FALSE(button("BtnSend")->isEnabled());
    EXPECT_TRUE(button("BtnBack")->isVisibleTo(&frame));

    frame.SetTID(QStringLiteral("2"), QStringLiteral("0"));
    EXPECT_EQ(frame.grid().columnWidth(phone), 177) << "folder 2's own layout comes back";
    frame.SetTID(QStringLiteral("3"), QStringLiteral("0"));
    EXPECT_FALSE(button("BtnBack")->isVisibleTo(&frame));
    EXPECT_FALSE(button("BtnBackMMS")->isVisibleTo(&frame));
    // The refused row has a null SendTime, so today's dates do not filter it out. It is the only
    // row in folder 3, hence row 0.
    EXPECT_EQ(frame.list().rowOfId(refused), 0) << "a row without a send time is not hidden by the dates";
    // Back in the drafts folder with today's dates kept, the draft still shows.
    frame.SetTID(QStringLiteral("0"), QStringLiteral("0"));
    EXPECT_EQ(shown(start), today);
    EXPECT_EQ(frame.list().count(), 1);
}

TEST_F(MessageListTest, RowsAreColouredByStatusOnlyInTheAllFoldersListAndTheInbox) {
    struct Case {
        int folder;
        const char* flag;
        bool read;
        QColor colour;
        bool bold;
    };
    // The two folder-0 rows differ only in sFlag, and only the first is coloured. The inbox rows
    // differ only in IsRead: read gives teal, unread gives no colour but bold.
    const Case cases[] = {
        {0, "待发", false, QColor(Qt::blue), false}, {2, "成功", false, QColor(0, 128, 0), false},
        {3, "失败", false, QColor(Qt::red), false},  {4, "接收", true, QColor(0, 128, 128), false},
        {4, "接收", false, QColor(), true},          {0, "草稿", false, QColor(), false},
    };
    std::vector<qint64> ids;
    for (const Case& c : cases)
        ids.push_back(addMessage(QStringLiteral("SMS"), c.folder,
                                 QStringLiteral("1380000000") + QString::number(ids.size()),
                                 {{QStringLiteral("sFlag"), QString::fromUtf8(c.flag)},
                                  {QStringLiteral("IsRead"), c.read ? 1 : 0},
                                  {QStringLiteral("SendTime"), now()}}));
    TFrameSMS frame;
    // Sized for the optional screenshot below.
    frame.resize(1100, 420);
    new QAbstractItemModelTester(&frame.list(), QAbstractItemModelTester::FailureReportingMode::Fatal,
                                 &frame);
    // -1 opens the list over all folders, the one place where rows get status colours.
    frame.SetTID(QStringLiteral("-1"), QStringLiteral("0"));
    const auto look = [&frame](qint64 id) {
        TListModel& list = frame.list();
        // Reads the foreground colour and the boldness of the row's Phone1 cell from the model's
        // roles.
        const QModelIndex cell = list.index(list.rowOfId(id), list.fieldIndex(QStringLiteral("Phone1")));
        return std::make_pair(list.data(cell, Qt::ForegroundRole).value<QColor>(),
                              list.data(cell, Qt::FontRole).value<QFont>().bold());
    };
    for (size_t i = 0; i < ids.size(); ++i) {
        SCOPED_TRACE(cases[i].flag);
        EXPECT_EQ(look(ids[i]).first, cases[i].colour);
        EXPECT_EQ(look(ids[i]).second, cases[i].bold);
    }
    // The frame is shown and saved only when a screenshot directory is set in the environment.
    if (qEnvironmentVariableIsSet("WREN_SCREENSHOT_DIR")) {
        frame.show();
        EXPECT_TRUE(frame.grab().save(qEnvironmentVariable("WREN_SCREENSHOT_DIR") +
                                      QStringLiteral("/framesms-all.png")));
    }

    // Making the unread reply current marks it read: it is drawn teal, not bold.
    const qint64 unread = ids[4];
    frame.grid().setCurrentId(unread, true);
    // The read flag is written into the model row, and the colour and boldness follow it.
    EXPECT_TRUE(frame.list().value(frame.list().rowOfId(unread), QStringLiteral("IsRead")).toBool());
    EXPECT_EQ(look(unread).first, QColor(0, 128, 128));
    EXPECT_FALSE(look(unread).second);

    // The inbox only makes unread rows bold; other folders draw nothing.
    QSqlQuery(db()).exec(QStringLiteral("UPDATE SMS SET IsRead=0 WHERE ID=%1").arg(unread));
    // The reset is made behind the model. It shows only once SetTID reads folder 4 again, where
    // the unread row is bold.
    frame.SetTID(QStringLiteral("4"), QStringLiteral("0"));
    EXPECT_TRUE(look(unread).second);
    // ids[3], the read inbox row, gets no colour in folder 4.
    EXPECT_FALSE(look(ids[3]).first.isValid());
    frame.SetTID(QStringLiteral("2"), QStringLiteral("0"));
    // The sent row ids[1] gets no colour outside the all-folders list.
    EXPECT_FALSE(look(ids[1]).first.isValid());
}

TEST_F(MessageListTest, ResendMakesANewRowOfASuccessAndSendsTheFailureInPlace) {
    const qint64 failed =
        addMessage(QStringLiteral("SMS"), 3, QStringLiteral("13800000001,13800000002,13800000003"),
                   {{QStringLiteral("sMemo"), QStringLiteral("余额不足")}, {QStringLiteral("LCNT"), 0}});
    // A success with two numbers.
    const qint64 sent = addMessage(QStringLiteral("SMS"), 2, QStringLiteral("13800000004,13800000005"),
                                   {{QStringLiteral("SCNT"), 2}});
    // The received row is ticked too but adds no numbers: 3 + 2 = 5 in the confirmation.
    const qint64 received = addMessage(QStringLiteral("SMS"), 4, QStringLiteral("13800000006"));
    TFrameSMS frame;
    frame.SetTID(QStringLiteral("-1"), QStringLiteral("0"));
    for (qint64 id : {failed, sent, received})
        tick(frame, id);
    TProgressSeen progress;
    // The send loop gets its progress window from this factory, which reports into progress.
    SendProgressFactory() = [&progress] { return std::make_unique<TRecordingProgress>(progress); };
    // Queued answers are used in order. The first prompt gets Ok, the send-time dialog its
    // immediate button, and the second prompt, the count confirmation checked as texts.at(1), gets
    // Ok.
    prompter.answer(TAnswer::Ok);
    AnswerNextModal(
        [](QWidget* dialog) { dialog->findChild<QPushButton*>(QStringLiteral("BtnNow"))->click(); });
    prompter.answer(TAnswer::Ok);
    // Apart from the recount of its numbers and billed parts.
    const auto withoutCounts = [this](qint64 id) {
        QVariantMap values = row(QStringLiteral("SMS"), id);
        values.remove(QStringLiteral("SmsCnt"));
        values.remove(QStringLiteral("LCNT"));
        return values;
    };
    // Taken before the send, so the success row can be compared field by field afterwards.
    const QVariantMap sentBefore = withoutCounts(sent);

    frame.BtnSendClick();

    const QStringList texts = prompter.texts();
    ASSERT_GE(texts.size(), 3);
    EXPECT_EQ(texts.at(1),
              QStringLiteral("共发送[5]个手机号码,计费条数[5,长短信计费条数[5]\r\n点确定发送，取消不保存"));
    // Two batches, matching the two batches the server received.
    EXPECT_EQ(progress.started, 2);
    // value(2) gives empty text when fewer than three texts were recorded, so a short run fails
    // the compare instead of reading out of range.
    EXPECT_EQ(progress.texts.value(2), QStringLiteral("共[2]批，已经发送[2]批"));
    EXPECT_EQ(prompter.lastText(), QStringLiteral("发送5条记录,成功5,失败0"));
    EXPECT_EQ(serverBatches().size(), 2u);
    EXPECT_TRUE(withoutCounts(sent) == sentBefore) << "a success stays as it was";
    // Three rows inserted plus one new copy of the success gives 4. The failure row is reused.
    EXPECT_EQ(count(QStringLiteral("SMS")), 4) << "one new row for the success";
    const QVariantMap again = row(QStringLiteral("SMS"), failed);
    // The failure moved to folder 2, its LCNT went from 0 to 3, and its memo was cleared.
    EXPECT_EQ(again.value(QStringLiteral("TID")).toInt(), 2);
    EXPECT_EQ(again.value(QStringLiteral("LCNT")).toInt(), 3) << "the recount is stored";
    EXPECT_EQ(again.value(QStringLiteral("sMemo")).toString(), QString());
    EXPECT_EQ(frame.list().count(), 4) << "the list was read again";
}

TEST_F(MessageListTest, ReplyPreloadsContactsByIdAndOtherNumbersAsTyped) {
    const qint64 contact = addContact({{QStringLiteral("PeopleName"), QStringLiteral("张三")},
                                       {QStringLiteral("PHONE1"), QStringLiteral("13800000001")}});
    const qint64 fromContact = addMessage(QStringLiteral("SMS"), 4, QStringLiteral("13800000001"),
                                          {{QStringLiteral("PID"), contact}});
    const qint64 stranger = addMessage(QStringLiteral("SMS"), 4, QStringLiteral("13900000009"));
    const qint64 sent = addMessage(QStringLiteral("SMS"), 2, QStringLiteral("13700000007"));
    TFrameSMS frame;
    frame.SetTID(QStringLiteral("-1"), QStringLiteral("0"));

    // With nothing ticked, replying only prompts.
    frame.BtnBackClick();
    EXPECT_EQ(prompter.lastText(), QStringLiteral("没有选中收到短信"));
    tick(frame, sent);
    frame.BtnBackClick();
    // The sent row is ticked alone, so the composer is never called.
    EXPECT_TRUE(composerCalls.empty()) << "a sent row is no reply target";

    tick(frame, fromContact);
    tick(frame, stranger);
    // Both inbox rows are now ticked, beside the sent row. The stranger is passed by number, and
    // the ids begin with 0 followed by the contact's key.
    frame.BtnBackClick();
    ASSERT_EQ(composerCalls.size(), 1u);
    EXPECT_EQ(composerCalls[0].numbers, QStringLiteral("13900000009"));
    EXPECT_EQ(composerCalls[0].ids, QStringLiteral("0,%1").arg(contact));

    // The detail window replies to its own row the same way.
    frame.grid().setCurrentId(stranger, true);
    // The detail window shares the frame's model and grid. It replies to the current row only, so
    // it passes the stranger's number and a single 0.
    TFrmSMSD detail(&frame, frame.list(), frame.grid());
    detail.reply(TMessageKind::Sms);
    ASSERT_EQ(composerCalls.size(), 2u);
    EXPECT_EQ(composerCalls[1].numbers, QStringLiteral("13900000009"));
    EXPECT_EQ(composerCalls[1].ids, QStringLiteral("0"));
}

TEST_F(MessageListTest, AddingNumbersToContactsTwiceAddsNothingTheSecondTime) {
    // The name on the message row is carried into the new contact.
    const qint64 first = addMessage(QStringLiteral("SMS"), 4, QStringLiteral("13900000001"),
                                    {{QStringLiteral("PeopleName"), QStringLiteral("王五")}});
    // The batch row's whole comma-joined number text becomes one contact, as the query result
    // below shows.
    const qint64 batch = addMessage(QStringLiteral("SMS"), 2, QStringLiteral("13900000002,13900000003"));
    TFrameSMS frame;
    frame.SetTID(QStringLiteral("-1"), QStringLiteral("0"));
    tick(frame, first);
    tick(frame, batch);
    frame.BtnPeopleClick();
    // The second click finds both numbers already in group 1 and adds none.
    EXPECT_EQ(prompter.lastText(), QStringLiteral("加入2个新号码"));
    frame.BtnPeopleClick();
    EXPECT_EQ(prompter.lastText(), QStringLiteral("加入0个新号码"));
    QSqlQuery query(db());
    ASSERT_TRUE(
        query.exec(QStringLiteral("SELECT group_concat(PHONE1 || ':' || IFNULL(PeopleName,''), '|') FROM "
                                  "People WHERE UID='acme01' AND TID=1")));
    ASSERT_TRUE(query.next());
    EXPECT_EQ(query.value(0).toString(), QStringLiteral("13900000001:王五|13900000002,13900000003:"));
    // The chooser now reports a cancel, so the click must add no prompt.
    chosenGroup = 0;
    const size_t shown = prompter.messages.size();
    frame.BtnPeopleClick();
    EXPECT_EQ(prompter.messages.size(), shown) << "a cancelled group choice does nothing";
}

TEST_F(MessageListTest, DetailWindowFollowsTheListAndShowsWhatTheRowIs) {
    const qint64 contact = addContact({{QStringLiteral("PeopleName"), QStringLiteral("张三")},
                                       {QStringLiteral("PHONE1"), QStringLiteral("13800000001")}});
    const qint64 sent = addMessage(QStringLiteral("SMS"), 2, QStringLiteral("13800000002"),
                                   {{QStringLiteral("sErr"), QStringLiteral("无")}});
    const qint64 reply = addMessage(QStringLiteral("SMS"), 4, QStringLiteral("13800000001"),
                                    {{QStringLiteral("PID"), contact}, {QStringLiteral("RevTime"), now()}});
    TFrameSMS frame;
    frame.SetTID(QStringLiteral("-1"), QStringLiteral("0"));
    // Starts on the sent row.
    frame.grid().setCurrentId(sent, true);
    TFrmSMSD detail(&frame, frame.list(), frame.grid());
    // For a sent row the window shows the billed count but no receive time, and the contact button
    // is off.
    EXPECT_EQ(detail.shown(QStringLiteral("Phone1")), QStringLiteral("13800000002"));
    EXPECT_TRUE(detail.fieldVisible(QStringLiteral("SmsCnt")));
    EXPECT_FALSE(detail.fieldVisible(QStringLiteral("RevTime")));
    EXPECT_FALSE(detail.findChild<QPushButton*>(QStringLiteral("BtnPeople"))->isEnabled());

    // Last moves both the window and the grid to the reply row and marks it read in the table.
    detail.Last();
    EXPECT_EQ(frame.grid().currentId(), reply) << "the list moves with the window";
    // The row's own PeopleName is unset, so the field shows empty even though PID points to a
    // contact.
    EXPECT_EQ(detail.shown(QStringLiteral("PeopleName")), QString());
    EXPECT_FALSE(detail.fieldVisible(QStringLiteral("SmsCnt")));
    EXPECT_TRUE(detail.fieldVisible(QStringLiteral("RevTime")));
    EXPECT_EQ(row(QStringLiteral("SMS"), reply).value(QStringLiteral("IsRead")).toInt(), 1);
    EXPECT_TRUE(detail.findChild<QPushButton*>(QStringLiteral("BtnPeople"))->isEnabled());
    if (qEnvironmentVariableIsSet("WREN_SCREENSHOT_DIR")) {
        detail.show();
        EXPECT_TRUE(
            detail.grab().save(qEnvironmentVariable("WREN_SCREENSHOT_DIR") + QStringLiteral("/frmsmsd.png")));
    }

    // The list is read again after a row above went: the window stays on its row.
    QSqlQuery(db()).exec(QStringLiteral("DELETE FROM SMS WHERE ID=%1").arg(sent));
    frame.BtnRefreshClick();
    // The sent row's removal shifts the reply up, yet the window still shows the reply's number.
    EXPECT_EQ(detail.shown(QStringLiteral("Phone1")), QStringLiteral("13800000001"));

    // The contact was deleted meanwhile: the row no longer points to it.
    QSqlQuery(db()).exec(QStringLiteral("DELETE FROM People WHERE ID=%1").arg(contact));
    bool opened = false;
    // Replaced so the click records the call instead of opening a window; TearDown clears it.
    FeatureWindows().editContact = [&opened](QWidget*, qint64) { opened = true; };
    detail.BtnPeopleClick();
    EXPECT_TRUE(opened);
    // With the contact gone, PID is reset to 0 in the table and the contact button turns off.
    EXPECT_EQ(row(QStringLiteral("SMS"), reply).value(QStringLiteral("PID")).toLongLong(), 0);
    EXPECT_FALSE(detail.findChild<QPushButton*>(QStringLiteral("BtnPeople"))->isEnabled());
}

TEST_F(MessageListTest, TheMmsListIsTheTwinWithoutContentAndBilledCount) {
    addMessage(QStringLiteral("MMS"), 4, QStringLiteral("13800000001"),
               {{QStringLiteral("Title"), QStringLiteral("彩信")},
                {QStringLiteral("Content"), QByteArray("TMS\0x", 5)}});
    TFrameMMS frame;
    new QAbstractItemModelTester(&frame.list(), QAbstractItemModelTester::FailureReportingMode::Fatal,
                                 &frame);
    frame.SetTID(QStringLiteral("-1"), QStringLiteral("0"));
    EXPECT_EQ(frame.list().count(), 1);
    // The MMS grid has neither a Content nor a SmsCnt column.
    EXPECT_LT(frame.grid().columnOfField(QStringLiteral("Content")), 0);
    EXPECT_LT(frame.grid().columnOfField(QStringLiteral("SmsCnt")), 0);
    EXPECT_TRUE(columnShown(frame, "Title"));
    EXPECT_FALSE(frame.findChild<QPushButton*>(QStringLiteral("BtnBackMMS"))->isEnabled())
        << "replying by MMS waits for the MMS composer";
    frame.BtnBackClick();
    EXPECT_EQ(prompter.lastText(), QStringLiteral("没有选中收到彩信"));

    // "预览彩信" hands the row's package, byte for byte, to the viewer's file.
    frame.grid().setCurrentId(frame.list().id(0));
    TFrmMMSD detail(&frame, frame.list(), frame.grid());
    auto* preview = detail.findChild<QPushButton*>(QStringLiteral("BtnPreview"));
    ASSERT_TRUE(preview->isEnabled());
    preview->click();
    // All 5 bytes, the zero included, must come back unchanged from the written file.
    EXPECT_EQ(readFile(QStringLiteral("tms/tmp.tms")), QByteArray("TMS\0x", 5));
}

TEST(MessageFrames, AreRegisteredByClassName) {
    // Fills the registry. create returns a frame the unique_ptr then owns and deletes.
    RegisterMessageFrames();
    for (const char* name : {"TFrameSMS", "TFrameMMS"}) {
        std::unique_ptr<TListFrameBase> frame(
            TFrameRegistry::instance().create(QLatin1String(name), nullptr));
        ASSERT_NE(frame, nullptr);
        EXPECT_EQ(frame->className(), QLatin1String(name));
        // Both frames share the TMessageFrame base.
        EXPECT_NE(dynamic_cast<TMessageFrame*>(frame.get()), nullptr);
    }
}

} // namespace

namespace {

TEST_F(MessageListTest, MarkingReadTouchesOnlyTheTickedReplies) {
    const qint64 ticked = addMessage(QStringLiteral("SMS"), 4, QStringLiteral("13800000001"));
    const qint64 untouched = addMessage(QStringLiteral("SMS"), 4, QStringLiteral("13800000002"));
    const qint64 sent = addMessage(QStringLiteral("SMS"), 2, QStringLiteral("13800000003"));
    TFrameSMS frame;
    frame.SetTID(QStringLiteral("-1"), QStringLiteral("0"));
    // A sent row as the current one marks nothing by itself.
    frame.grid().setCurrentId(sent);
    tick(frame, ticked);
    ASSERT_EQ(row(QStringLiteral("SMS"), ticked).value(QStringLiteral("IsRead")).toInt(), 0);
    // Only the ticked reply is marked. The unticked reply stays unread, and the current sent row
    // stays current.
    frame.BtnReadClick();
    EXPECT_EQ(row(QStringLiteral("SMS"), ticked).value(QStringLiteral("IsRead")).toInt(), 1);
    EXPECT_EQ(row(QStringLiteral("SMS"), untouched).value(QStringLiteral("IsRead")).toInt(), 0);
    EXPECT_EQ(frame.grid().currentId(), sent);
}

} // namespace

namespace {

// A folder larger than the few rows read at a time: every operation on the
// ticked rows must reach the rows not read yet.
class MessageWindowTest : public MessageListTest {
protected:
    // 130 rows over a window of 50 take three reads: 50, 100, then 130 rows.
    static constexpr int kWindow = 50;
    static constexpr int kRows = 130;

    // kRows rows, one number each (13900000000 + i), submitted today; the
    // i-th goes to folderOf(i). Returns their keys in order.
    std::vector<qint64> fill(const QString& table, const std::function<int(int)>& folderOf) {
        std::vector<qint64> ids;
        QSqlDatabase connection = db();
        // One transaction around all 130 inserts.
        connection.transaction();
        QSqlQuery insert(connection);
        insert.prepare(QStringLiteral("INSERT INTO ") + table +
                       QStringLiteral("(UID, TID, sFlag, PHONE1, PeopleName, LCNT, SendTime, IsRead) "
                                      "VALUES ('acme01', ?, ?, ?, ?, 1, ?, 0)"));
        for (int i = 0; i < kRows; ++i) {
            const int folder = folderOf(i);
            insert.bindValue(0, folder);
            // Folder 4 gets the received flag and any other folder the success flag.
            insert.bindValue(1, folder == 4 ? QStringLiteral("接收") : QStringLiteral("成功"));
            // 13900000000 + i lies beyond 32-bit int range, hence the 64-bit literal.
            insert.bindValue(2, QString::number(13900000000LL + i));
            insert.bindValue(3, QStringLiteral("客户%1").arg(i));
            insert.bindValue(4, now());
            EXPECT_TRUE(insert.exec()) << insert.lastError().text().toStdString();
            ids.push_back(insert.lastInsertId().toLongLong());
        }
        connection.commit();
        return ids;
    }
    // Opens the folder reading kWindow rows at a time. (The item model
    // tester asks for every row, so only lists read in full carry one.)
    static void open(TMessageFrame& frame, const char* folder) {
        // Must be set before SetTID, which makes the first read.
        frame.list().setFetchWindow(kWindow);
        frame.SetTID(QLatin1String(folder), QStringLiteral("0"));
    }
    qint64 scalar(const QString& sql) const {
        QSqlQuery query(db());
        // Gives -1 when the query fails or returns no row, so a failure can never pass for a
        // count.
        return query.exec(sql) && query.next() ? query.value(0).toLongLong() : -1;
    }
};

TEST_F(MessageWindowTest, TickedOperationsReachTheRowsNotReadYet) {
    // Every third row a reply, the others sent.
    fill(QStringLiteral("SMS"), [](int i) { return i % 3 == 0 ? 4 : 2; });
    // Rows 0, 3, …, 129 are replies: (130 + 2) / 3 = 44. The other 86 are sent rows.
    const int replies = (kRows + 2) / 3;
    TFrameSMS frame;
    open(frame, "-1");
    ASSERT_EQ(frame.list().count(), kWindow);
    // Every row is ticked, read or not, while the list keeps its first 50.
    frame.MUSELClick(TSelectionMode::TickAll);
    ASSERT_FALSE(frame.list().fullyFetched()) << "ticking all reads no rows";

    auto* countLabel = frame.findChild<QLabel*>(QStringLiteral("LSCNT"));
    const struct {
        const char* name;
        std::function<QString()> act;
        QString expected;
    } cases[] = {
        {"count",
         [&] {
             // The count of a list not read to its end comes in steps from the event loop.
             QElapsedTimer waited;
             waited.start();
             // Waits at most 5 seconds, pumping events in 10 ms slices. If the count never
             // arrives, the label text fails the compare.
             while (!frame.list().countsKnown() && waited.elapsed() < 5000)
                 QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
             return countLabel->text();
         },
         QStringLiteral("已选[%1]条").arg(kRows)},
        {"reply",
         [&] {
             frame.BtnBackClick();
             const QStringList numbers = composerCalls.back().numbers.split(u',');
             return QString::number(numbers.size()) + u' ' + numbers.back();
         },
         QStringLiteral("%1 %2").arg(replies).arg(13900000000LL + (kRows - 1) / 3 * 3)},
        {"add to contacts",
         [&] {
             frame.BtnPeopleClick();
             return prompter.lastText();
         },
         QStringLiteral("加入%1个新号码").arg(kRows)},
        {"send again, stopped at the total",
         [&] {
             // Ok for the first prompt, the immediate button in the time dialog, then Cancel at
             // the total, so nothing is sent. The first comma section of the last prompt holds 86
             // = 130 - 44.
             prompter.answer(TAnswer::Ok);
             AnswerNextModal(
                 [](QWidget* dialog) { dialog->findChild<QPushButton*>(QStringLiteral("BtnNow"))->click(); });
             prompter.answer(TAnswer::Cancel);
             frame.BtnSendClick();
             return prompter.lastText().section(u',', 0, 0);
         },
         QStringLiteral("共发送[%1]个手机号码").arg(kRows - replies)},
        {"delete",
         [&] {
             // Ok confirms the delete. A table count of 0 shows that the unread rows went too.
             prompter.answer(TAnswer::Ok);
             frame.findChild<QPushButton*>(QStringLiteral("BtnDel"))->click();
             return prompter.lastText() + u' ' + QString::number(count(QStringLiteral("SMS")));
         },
         QStringLiteral("成功删除%1条记录 0").arg(kRows)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.act(), c.expected);
    }
    // The last row, number 13900000129 with name index 129, lies beyond the first window. Finding
    // it in the group shows the add read past that window.
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM People WHERE UID='acme01' AND TID=1 "
                                    "AND PHONE1='%1' AND PeopleName='客户%2'")
                         .arg(13900000000LL + kRows - 1)
                         .arg(kRows - 1)),
              1)
        << "the last row's number and name reached the group";
}

TEST_F(MessageWindowTest, MarkingReadReachesTheRowsNotReadYetAndKeepsThePlace) {
    const std::vector<qint64> ids = fill(QStringLiteral("SMS"), [](int) { return 4; });
    TFrameSMS frame;
    // Shown, so that making a row current scrolls no further than to it.
    frame.resize(1000, 600);
    frame.show();
    open(frame, "4");
    frame.MUSELClick(TSelectionMode::TickAll);
    // The grid scrolled to the second window; one reply there left unticked.
    TListModel& list = frame.list();
    // Reads the second window, giving 100 rows while the folder is still not read in full.
    list.fetchMore({});
    QCoreApplication::processEvents();
    ASSERT_FALSE(list.fullyFetched());
    // ids[70] is unticked, ids[60] current and ids[80] shown unread, all in the second window.
    const qint64 untouched = ids[kWindow + 20];
    list.setValue(list.rowOfId(untouched), list.selectField(), false);
    const qint64 current = ids[kWindow + 10];
    frame.grid().setCurrentId(current);
    QCoreApplication::processEvents();
    // Counted before the mark and compared after: the list must read back exactly as many rows as
    // it showed.
    const int rowsRead = list.count();
    const qint64 shownUnread = ids[kWindow + 30];
    ASSERT_FALSE(list.value(list.rowOfId(shownUnread), QStringLiteral("IsRead")).toBool());

    ASSERT_FALSE(list.fullyFetched());
    frame.BtnReadClick();

    // All 130 started unread. The 129 ticked are marked, leaving only the unticked row.
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM SMS WHERE IsRead=0")), 1)
        << "every ticked reply, read into the list or not";
    EXPECT_EQ(row(QStringLiteral("SMS"), untouched).value(QStringLiteral("IsRead")).toInt(), 0);
    EXPECT_EQ(frame.grid().currentId(), current) << "the current row past the first window stays";
    EXPECT_EQ(list.count(), rowsRead);
    EXPECT_TRUE(list.value(list.rowOfId(shownUnread), QStringLiteral("IsRead")).toBool())
        << "the rows shown were read again";
}

TEST_F(MessageWindowTest, AFilteredGridActsOnTheTickedRowsItShows) {
    fill(QStringLiteral("SMS"), [](int) { return 4; });
    // Only the last row, 13900000129, matches either filter.
    const QString shownNumber = QString::number(13900000000LL + kRows - 1);
    const struct {
        const char* name;
        std::function<void(TMessageFrame&)> filter;
    } cases[] = {
        {"column filter",
         [&](TMessageFrame& frame) {
             // The column filter case reads the whole folder before filtering.
             frame.list().fetchAll();
             frame.grid().setColumnFilter(QStringLiteral("Phone1"), shownNumber);
         }},
        {"quick search",
         [&](TMessageFrame& frame) {
             frame.findChild<QLineEdit*>(QStringLiteral("Edit1"))->setText(shownNumber);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        composerCalls.clear();
        // Before each case every row is ticked and unread again, because the previous case marked
        // one row read.
        QSqlQuery(db()).exec(QStringLiteral("UPDATE SMS SET IsSelect=1, IsRead=0"));
        TFrameSMS frame;
        open(frame, "4");
        c.filter(frame);
        // Added after the filter, once the rows the tester will ask for are read.
        new QAbstractItemModelTester(&frame.list(), QAbstractItemModelTester::FailureReportingMode::Fatal,
                                     &frame);
        ASSERT_EQ(frame.grid().rowCount(), 1) << prompter.texts().join(u'|').toStdString();
        frame.BtnReadClick();
        // Exactly one row is read: the ticked rows hidden by the filter stay unread.
        EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM SMS WHERE IsRead=1")), 1);
        // Replying reads the list again without the search: last.
        frame.BtnBackClick();
        ASSERT_EQ(composerCalls.size(), 1u);
        EXPECT_EQ(composerCalls[0].numbers, shownNumber);
    }
}

TEST_F(MessageWindowTest, TheDetailWindowStepsPastTheRowsRead) {
    const std::vector<qint64> ids = fill(QStringLiteral("MMS"), [](int) { return 2; });
    TFrameMMS frame;
    open(frame, "2");
    // ids[49] is the last row of the first window, so Next must read further to reach ids[50].
    frame.grid().setCurrentId(ids[kWindow - 1]);
    TFrmMMSD detail(&frame, frame.list(), frame.grid());
    detail.Next();
    EXPECT_EQ(detail.id(), ids[kWindow]);
    EXPECT_EQ(frame.grid().currentId(), ids[kWindow]);
    // Row 50's number is 13900000050.
    EXPECT_EQ(detail.shown(QStringLiteral("Phone1")), QString::number(13900000000LL + kWindow));

    detail.Last();
    EXPECT_EQ(detail.id(), ids.back()) << "the last row of the folder, not of the rows read";
    detail.Prior();
    // Prior from the last row, ids[129], gives ids[128].
    EXPECT_EQ(detail.id(), ids[kRows - 2]);

    // "查询" reads the first window again; the window stays on its row.
    frame.BtnRefreshClick();
    // The refresh reads only the first 50 rows again, yet row 128 stays current in both the grid
    // and the window.
    EXPECT_EQ(frame.grid().currentId(), ids[kRows - 2]);
    EXPECT_EQ(detail.shown(QStringLiteral("Phone1")), QString::number(13900000000LL + kRows - 2));
}

} // namespace
