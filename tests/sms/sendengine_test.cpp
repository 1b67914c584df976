/*
 * Tests of the SMS, MMS and modem send engine against the fixture's server. Drafts are written
 * into TSendRows with an Append/Finish pair per row; SendSmsBatches or SendMmsBatches then submits
 * the rows, writes each row's outcome (TID, sFlag, sMemo, counts, SendTime) and ends with a report
 * read back through the fixture's prompter. TRecordingProgress, made by Recording, copies every
 * progress call into a TRecordedProgress the test owns. Its stopWhen predicate lets a test cancel
 * the loop or stop the server at a chosen position. The interrupt tests check that an unfinished
 * row or an uncommitted TDraftWriting leaves nothing, and that a cancel or a lost server leaves
 * the unsent rows as drafts.
 */
#include "sms/sendservice.h"

#include "common/crypto.h"
#include "db/dm.h"
#include "session/global.h"

#include "smsfixture.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QThread>

#include <csignal>
#include <functional>
#include <memory>

namespace {

// Records what the send loop shows; asks to stop when told.
struct TRecordedProgress {
    // Stays -1 unless start() is called, so -1 means the loop showed no progress at all, as the
    // one-row test expects.
    int started = -1;
    QList<int> positions;
    QStringList texts;
    // Consulted on every cancelled() call with the record so far; left empty it never cancels. A
    // test may also use it only for a side effect, such as stopping the server, and return false.
    std::function<bool(const TRecordedProgress&)> stopWhen;
};

class TRecordingProgress final : public TSendProgress {
public:
    // Keeps a reference, so the TRecordedProgress must outlive every progress object the factory
    // creates.
    explicit TRecordingProgress(TRecordedProgress& seen) : seen_(seen) {}
    void start(int maximum) override { seen_.started = maximum; }
    void Process(int position, const QString& text) override {
        seen_.positions << position;
        seen_.texts << text;
    }
    // The send loop polls this between rows, so stopWhen sees the positions reported up to that
    // moment.
    bool cancelled() const override { return seen_.stopWhen && seen_.stopWhen(seen_); }

private:
    TRecordedProgress& seen_;
};

TSendProgressFactory Recording(TRecordedProgress& seen) {
    // The lambda captures seen by reference: every progress object the loop creates writes into
    // the same record.
    return [&seen] { return std::make_unique<TRecordingProgress>(seen); };
}

// Writes one SMS draft whose list count and message count both equal the number count, with
// contact "0" and no names. Returns the new row's ID, the last entry of rows.ids(). An empty delay
// means an immediate send.
qint64 AddSms(TSendRows& rows, const QString& text, const QStringList& numbers, const QString& delay = {}) {
    AppendSmsRow(rows, text, delay, QString());
    FinishSmsRow(rows, static_cast<int>(numbers.size()), static_cast<int>(numbers.size()),
                 QStringLiteral("0"), QString(), numbers.join(u','));
    return rows.ids().back();
}

class SmsEngineTest : public TSmsTest {
protected:
    // A server balance of 5: the one-number timed row fits, and afterwards too little is left for
    // the six-number row, which the server refuses.
    int balance() const override { return 5; }
};

TEST_F(SmsEngineTest, NumberAnswerSucceedsWordsFailAndShortTextNeverReachesTheServer) {
    TSendRows rows(TSendTable::Sms);
    const qint64 timed = AddSms(rows, QStringLiteral("会议改到周五下午"), {QStringLiteral("13800000001")},
                                "2030-01-02 03:04:05");
    const qint64 tooShort = AddSms(rows, QStringLiteral("你好"), {QStringLiteral("13800000002")});
    QStringList six;
    for (int i = 0; i < 6; ++i)
        six << QStringLiteral("1390000000%1").arg(i);
    const qint64 overBalance = AddSms(rows, QStringLiteral("余额只够四条了"), six);
    for (const qint64 id : rows.ids()) {
        const QVariantMap draft = row(QStringLiteral("SMS"), id);
        EXPECT_EQ(draft.value("TID").toInt(), 0);
        EXPECT_EQ(draft.value("sFlag").toString(), QStringLiteral("草稿"));
        EXPECT_TRUE(draft.value("SendTime").isNull());
        EXPECT_EQ(draft.value("UID").toString(), QStringLiteral("acme01"));
    }

    TRecordedProgress seen;
    const TSendTotals totals = SendSmsBatches(rows, Recording(seen));

    // Traced: total 8 = 1 + 1 + 6 numbers; success 1 is the timed row; failure 7 is the short-text
    // number plus the six refused ones.
    EXPECT_EQ(totals.total, 8);
    EXPECT_EQ(totals.success, 1);
    EXPECT_EQ(totals.failure, 7);
    // The report names the reason most numbers failed with.
    EXPECT_TRUE(prompter.lastText().startsWith(
        QStringLiteral("发送8条记录,成功1,失败7\r\n主要失败原因:短信余额不足")))
        << prompter.lastText().toStdString();
    EXPECT_TRUE(prompter.lastText().endsWith(QStringLiteral("(6个号码)")))
        << prompter.lastText().toStdString();
    // Three rows give start(3) and four positions, 0 to 3; the text at index 2 is shown after two
    // batches.
    EXPECT_EQ(seen.started, 3);
    EXPECT_EQ(seen.positions, (QList<int>{0, 1, 2, 3}));
    EXPECT_EQ(seen.texts.value(2), QStringLiteral("共[3]批，已经发送[2]批"));

    const QVariantMap sent = row(QStringLiteral("SMS"), timed);
    // TID 2 marks a row the server accepted. TID 3 marks a failed row, whether it failed locally
    // or was refused, while drafts keep TID 0.
    EXPECT_EQ(sent.value("TID").toInt(), 2);
    EXPECT_EQ(sent.value("sFlag").toString(), QStringLiteral("成功"));
    EXPECT_EQ(sent.value("sMemo").toString(), QString());
    EXPECT_EQ(sent.value("SCNT").toInt(), 1);
    EXPECT_EQ(sent.value("FCNT").toInt(), 0);
    EXPECT_FALSE(sent.value("SendTime").toString().isEmpty());

    const QVariantMap local = row(QStringLiteral("SMS"), tooShort);
    EXPECT_EQ(local.value("TID").toInt(), 3);
    EXPECT_EQ(local.value("sFlag").toString(), QStringLiteral("失败"));
    EXPECT_EQ(local.value("sMemo").toString(), QStringLiteral("发送内容不能少于3个字"));
    // A local failure keeps SendTime null; the refused row below has SendTime set, telling
    // never-submitted apart from submitted and refused.
    EXPECT_TRUE(local.value("SendTime").isNull());
    EXPECT_EQ(local.value("FCNT").toInt(), 1);

    const QVariantMap refused = row(QStringLiteral("SMS"), overBalance);
    EXPECT_EQ(refused.value("TID").toInt(), 3);
    EXPECT_EQ(refused.value("sFlag").toString(), QStringLiteral("失败"));
    EXPECT_TRUE(refused.value("sMemo").toString().startsWith(QStringLiteral("短信余额不足")))
        << refused.value("sMemo").toString().toStdString();
    EXPECT_EQ(refused.value("SCNT").toInt(), 0);
    EXPECT_EQ(refused.value("FCNT").toInt(), 6);
    EXPECT_FALSE(refused.value("SendTime").isNull());

    // Only the accepted batch reached the server, with its timed-send time.
    const auto batches = serverBatches();
    // The short text and the refused row add no batch, so only the timed row appears in the
    // server's batch table.
    ASSERT_EQ(batches.size(), 1u);
    EXPECT_EQ(batches[0].value("Phones").toString(), QStringLiteral("13800000001"));
    EXPECT_EQ(batches[0].value("sContent").toString(), QStringLiteral("会议改到周五下午"));
    EXPECT_TRUE(batches[0].value("DelayDate").toString().startsWith(QStringLiteral("2030-01-02")))
        << batches[0].value("DelayDate").toString().toStdString();
}

TEST_F(SmsEngineTest, OneRowShowsNoProgressAndReportsItsCount) {
    TSendRows rows(TSendTable::Sms);
    AddSms(rows, QStringLiteral("明天上午九点开会"), {QStringLiteral("13800000001")});
    TRecordedProgress seen;
    SendSmsBatches(rows, Recording(seen));
    // A single row starts no progress and reports no positions; only the final report is shown.
    EXPECT_EQ(seen.started, -1);
    EXPECT_TRUE(seen.positions.isEmpty());
    EXPECT_EQ(prompter.lastText(), QStringLiteral("发送1条记录,成功1,失败0"));
}

TEST_F(SmsEngineTest, ListRowKeepsNumbersAsGivenAndCleansNames) {
    struct TCase {
        const char* names;
        const char* stored;
    };
    // Runs of commas collapse and trailing commas go, but a leading comma stays, as the second
    // case shows; empty names stay empty.
    const TCase cases[] = {
        {"张三,,李四,,,王五,", "张三,李四,王五"},
        {",张三,,", ",张三"},
        {"", ""},
    };
    for (const TCase& c : cases) {
        TSendRows rows(TSendTable::Sms);
        // The fourth argument becomes ExtCode, checked as "01" below.
        AppendSmsRow(rows, QStringLiteral("通知"), QString(), QStringLiteral("01"));
        // LCNT and SmsCnt take the given 2 and 4, not values derived from the two numbers.
        FinishSmsRow(rows, 2, 4, QStringLiteral("0"), QString::fromUtf8(c.names),
                     QStringLiteral("13800000001,13800000002"));
        const QVariantMap stored = row(QStringLiteral("SMS"), rows.ids().back());
        EXPECT_EQ(stored.value("PeopleName").toString(), QString::fromUtf8(c.stored)) << c.names;
        EXPECT_EQ(stored.value("LCNT").toInt(), 2);
        EXPECT_EQ(stored.value("SmsCnt").toInt(), 4);
        EXPECT_EQ(stored.value("PID").toLongLong(), 0);
        EXPECT_EQ(stored.value("ExtCode").toString(), QStringLiteral("01"));
        EXPECT_TRUE(stored.value("SenddTime").isNull());
    }
}

TEST_F(SmsEngineTest, ModemRowsAreDraftsForOneNumber) {
    // Modem rows go to the SMSW table with a single number each, in PHONE1.
    TSendRows rows(TSendTable::Modem);
    AppendModemRow(rows, QStringLiteral("猫发的短信"), QStringLiteral("2030-05-06 07:08:09"));
    // The contact string "42" is stored as PID 42.
    FinishModemRow(rows, QStringLiteral("13800000009"), QStringLiteral("赵六"), QStringLiteral("42"));
    AppendModemRow(rows, QStringLiteral("立即发送"), QString());
    FinishModemRow(rows, QStringLiteral("13800000008"), QString(), QStringLiteral("0"));
    ASSERT_EQ(rows.count(), 2);
    const QVariantMap timed = row(QStringLiteral("SMSW"), rows.ids()[0]);
    EXPECT_EQ(timed.value("sFlag").toString(), QStringLiteral("草稿"));
    EXPECT_EQ(timed.value("DELAYTIME").toString(), QStringLiteral("2030-05-06 07:08:09"));
    EXPECT_EQ(timed.value("PHONE1").toString(), QStringLiteral("13800000009"));
    EXPECT_EQ(timed.value("PID").toLongLong(), 42);
    EXPECT_EQ(timed.value("PeopleName").toString(), QStringLiteral("赵六"));
    // An empty delay is stored as a null DELAYTIME, not an empty string.
    EXPECT_TRUE(row(QStringLiteral("SMSW"), rows.ids()[1]).value("DELAYTIME").isNull());
}

TEST_F(SmsEngineTest, MmsRowIsSubmittedWithItsDigestAndTooSmallOneFailsLocally) {
    TSendRows rows(TSendTable::Mms);
    const QByteArray twelve("0123456789AB");
    // A 12-byte body is accepted; the 11-byte one below fails without reaching the server, so TID
    // 3 and a null SendTime.
    AppendMmsRow(rows, twelve, twelve.size(), QStringLiteral("新品"), QString(), QString());
    // The trailing comma of "张三," is dropped on storage, as with SMS list names.
    FinishMmsRow(rows, 1, QStringLiteral("13800000001"), QStringLiteral("0"), QStringLiteral("张三,"));
    AppendMmsRow(rows, twelve.left(11), 11, QStringLiteral("新品"), QString(), QString());
    FinishMmsRow(rows, 1, QStringLiteral("13800000002"), QStringLiteral("0"), QString());
    const TSendTotals totals = SendMmsBatches(rows, {});
    EXPECT_EQ(totals.success, 1);
    EXPECT_EQ(totals.failure, 1);
    const QVariantMap sent = row(QStringLiteral("MMS"), rows.ids()[0]);
    EXPECT_EQ(sent.value("sFlag").toString(), QStringLiteral("成功"))
        << sent.value("sMemo").toString().toStdString();
    EXPECT_EQ(sent.value("PeopleName").toString(), QStringLiteral("张三"));
    const QVariantMap small = row(QStringLiteral("MMS"), rows.ids()[1]);
    EXPECT_EQ(small.value("TID").toInt(), 3);
    EXPECT_TRUE(small.value("SendTime").isNull());
    EXPECT_FALSE(small.value("sMemo").toString().isEmpty());
    const QVariantList params =
        MmsSendParams(QStringLiteral("t"), twelve, 12, QVariant(), QString(), QString());
    // Thirteen values. Index 4 is the 40-character SHA-1 hex of the body, index 5 an Int, and
    // index 10 a UChar holding 3.
    ASSERT_EQ(params.size(), 13);
    EXPECT_EQ(params[4].toString(), Sha1Hex(twelve));
    EXPECT_EQ(params[4].toString().size(), 40);
    EXPECT_EQ(params[5].typeId(), QMetaType::Int);
    EXPECT_EQ(params[10].typeId(), QMetaType::UChar);
    EXPECT_EQ(params[10].toInt(), 3);
}

TEST_F(SmsEngineTest, SmsParamsAreTheTenValuesInOrder) {
    const QVariantList params =
        SmsSendParams(QStringLiteral("内容"), QVariant(), QStringLiteral("7"), QStringLiteral("13800000001"));
    // Ten values: the session's account and password first, then nulls at 2 and 4 around the text,
    // the third argument at 5, three UChar values at 6 to 8, the numbers last.
    ASSERT_EQ(params.size(), 10);
    EXPECT_EQ(params[0].toString(), QStringLiteral("acme01"));
    EXPECT_EQ(params[1].toString(), QStringLiteral("pw1"));
    EXPECT_TRUE(params[2].isNull());
    EXPECT_EQ(params[3].toString(), QStringLiteral("内容"));
    EXPECT_TRUE(params[4].isNull());
    EXPECT_EQ(params[5].toString(), QStringLiteral("7"));
    for (int i : {6, 7, 8})
        EXPECT_EQ(params[i].typeId(), QMetaType::UChar) << i;
    EXPECT_EQ(params[7].toInt(), 3);
    EXPECT_EQ(params[9].toString(), QStringLiteral("13800000001"));
}

class SmsPersonalTest : public TSmsTest {};

TEST_F(SmsPersonalTest, PlaceholdersAreFilledPerRecipientAndUnknownNumbersGetEmptyText) {
    const qint64 zhang = addContact({{QStringLiteral("PeopleName"), QStringLiteral("张三")},
                                     {QStringLiteral("Phone1"), QStringLiteral("13800000001")},
                                     {QStringLiteral("Company"), QStringLiteral("宏达贸易")}});
    // A placeholder of a custom field the engine leaves alone.
    global->account.TSPeople << QStringLiteral("<%号码%>");
    global->account.TSPeopleF << QStringLiteral("PHONE1");
    // The fixture's account already defines this placeholder; the test only asserts it.
    ASSERT_TRUE(global->account.TSPeople.contains(QStringLiteral("<%姓名%>")));
    const QString text = QStringLiteral("<%姓名%>您好，<%公司名称%>的<%姓名%>，请回电<%手机号码%>，<%号码%>");

    struct TRecipient {
        QString number;
        QString contact;
        QString expected;
    };
    // Contact "0" and an empty contact behave alike: contact placeholders become empty, the
    // mobile-number placeholder still takes the recipient's number, and the custom one stays
    // untouched.
    const TRecipient recipients[] = {
        {QStringLiteral("13800000001"), QString::number(zhang),
         QStringLiteral("张三您好，宏达贸易的张三，请回电13800000001，<%号码%>")},
        {QStringLiteral("13900000000"), QStringLiteral("0"),
         QStringLiteral("您好，的，请回电13900000000，<%号码%>")},
        {QStringLiteral("13900000001"), QString(), QStringLiteral("您好，的，请回电13900000001，<%号码%>")},
    };
    TSendRows rows(TSendTable::Sms);
    for (const TRecipient& recipient : recipients) {
        const QString personal = ReplacePersonalFields(text, recipient.number, recipient.contact);
        EXPECT_EQ(personal, recipient.expected);
        AppendSmsRow(rows, personal, QString(), QString());
        // An empty contact is written as "0", matching the PID read back for the second row.
        FinishSmsRow(rows, 1, 1, recipient.contact.isEmpty() ? QStringLiteral("0") : recipient.contact,
                     QString(), recipient.number);
    }
    SendSmsBatches(rows, {});
    EXPECT_EQ(prompter.lastText(), QStringLiteral("发送3条记录,成功3,失败0"));
    EXPECT_EQ(row(QStringLiteral("SMS"), rows.ids()[0]).value("PID").toLongLong(), zhang);
    EXPECT_EQ(row(QStringLiteral("SMS"), rows.ids()[1]).value("PID").toString(), QStringLiteral("0"));
    const auto batches = serverBatches();
    // Each row went out as its own batch carrying its personalised text, in row order.
    ASSERT_EQ(batches.size(), 3u);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(batches[i].value("Phones").toString(), recipients[i].number);
        EXPECT_EQ(batches[i].value("sContent").toString(), recipients[i].expected);
    }
}

// A send stopped anywhere leaves every row a draft, sent or failed.
class SmsInterruptTest : public TSmsTest {
protected:
    // Returns sFlag in ID order, so tests compare the state of every row in the table
    // positionally.
    QStringList folders() const {
        QSqlQuery query(db());
        query.exec(QStringLiteral("SELECT sFlag FROM SMS ORDER BY ID"));
        QStringList flags;
        while (query.next())
            flags << query.value(0).toString();
        return flags;
    }
};

TEST_F(SmsInterruptTest, RowLeftUnfinishedIsNeverWritten) {
    {
        TSendRows rows(TSendTable::Sms);
        AddSms(rows, QStringLiteral("第一批"), {QStringLiteral("13800000001")});
        // Appended but never finished: when rows goes out of scope this row is not kept, so the
        // count stays 1.
        AppendSmsRow(rows, QStringLiteral("写到一半"), QString(), QString());
    }
    EXPECT_EQ(count(QStringLiteral("SMS")), 1);
    EXPECT_EQ(folders(), QStringList{QStringLiteral("草稿")});

    // Drafts written together: all or none.
    {
        TSendRows rows(TSendTable::Sms);
        // Without commit() the drafts written inside this scope are discarded when it ends.
        TDraftWriting drafts;
        AddSms(rows, QStringLiteral("第二批"), {QStringLiteral("13800000002")});
        AddSms(rows, QStringLiteral("第三批"), {QStringLiteral("13800000003")});
    }
    EXPECT_EQ(count(QStringLiteral("SMS")), 1) << "drafts not committed are not kept";
    // Declared outside the block so the committed IDs can still be sent after the TDraftWriting is
    // gone.
    TSendRows rows(TSendTable::Sms);
    {
        TDraftWriting drafts;
        AddSms(rows, QStringLiteral("第二批"), {QStringLiteral("13800000002")});
        AddSms(rows, QStringLiteral("第三批"), {QStringLiteral("13800000003")});
        drafts.commit();
    }
    EXPECT_EQ(count(QStringLiteral("SMS")), 3);
    SendSmsBatches(rows, {});
    // The first draft is not in rows, so it stays a draft while the two committed ones succeed.
    EXPECT_EQ(folders(), (QStringList{"草稿", "成功", "成功"}));
}

TEST_F(SmsInterruptTest, CancelLeavesTheRestDrafts) {
    TSendRows rows(TSendTable::Sms);
    for (int i = 0; i < 4; ++i)
        AddSms(rows, QStringLiteral("第%1批通知").arg(i), {QStringLiteral("1380000000%1").arg(i)});
    TRecordedProgress seen;
    // True once three positions are recorded; by then two rows have gone, so two stay drafts and
    // the report counts two unsent.
    seen.stopWhen = [](const TRecordedProgress& s) { return s.positions.size() >= 3; };
    const TSendTotals totals = SendSmsBatches(rows, Recording(seen));
    EXPECT_TRUE(totals.cancelled);
    EXPECT_EQ(folders(), (QStringList{"成功", "成功", "草稿", "草稿"}));
    EXPECT_TRUE(
        prompter.lastText().startsWith(QStringLiteral("发送2条记录,成功2,失败0,未发送2\r\n已停止发送")))
        << prompter.lastText().toStdString();
    EXPECT_EQ(serverBatches().size(), 2u);
}

// A server that cannot be reached ends the loop: nothing is marked failed
// that the server never saw, and the operator reads where the rest are.
TEST_F(SmsInterruptTest, ServerGoneMidBatchStopsTheLoopAndKeepsTheRestDrafts) {
    TSendRows rows(TSendTable::Sms);
    for (int i = 0; i < 3; ++i)
        AddSms(rows, QStringLiteral("第%1批通知").arg(i), {QStringLiteral("1380000000%1").arg(i)});
    TRecordedProgress seen;
    // Stops the server at the second position report, so the first row succeeds and the second
    // call finds no server.
    seen.stopWhen = [this](const TRecordedProgress& s) {
        if (s.positions.size() == 2)
            server.stop();
        return false;
    };
    const TSendTotals totals = SendSmsBatches(rows, Recording(seen));
    // A vanished server is reported as serverSilent, not as a cancel, and the rows after it remain
    // drafts.
    EXPECT_FALSE(totals.cancelled);
    EXPECT_TRUE(totals.serverSilent);
    EXPECT_EQ(folders(), (QStringList{"成功", "草稿", "草稿"}));
    EXPECT_FALSE(row(QStringLiteral("SMS"), rows.ids()[1]).value("sMemo").toString().isEmpty())
        << "the draft says why it was not sent";
    const QString report = prompter.lastText();
    EXPECT_TRUE(report.startsWith(QStringLiteral("发送1条记录,成功1,失败0,未发送2\r\n服务器无响应:")))
        << report.toStdString();
    EXPECT_TRUE(report.contains(QStringLiteral("草稿"))) << report.toStdString();
}

} // namespace
