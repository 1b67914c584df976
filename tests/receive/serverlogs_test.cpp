// The server's send logs, reports, account book and statistics against a
// real wnserver with 90 days of history.
#include "serverlogsfixture.h"

#include "receive/ui/framebooks.h"
#include "receive/ui/framesendlog.h"
#include "receive/ui/frmdetailx.h"
#include "receive/ui/statchart.h"
#include "rules/msgrules.h"
#include "sms/serverlogs.h"

#include <QAbstractItemModelTester>
#include <QDialog>
#include <QHeaderView>
#include <QImage>
#include <QLineEdit>
#include <QLineSeries>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QTableView>
#include <QToolButton>

#include <functional>
#include <memory>

namespace {

// The frames are checked through their models the whole time.
template <typename F> struct TOpenFrame {
    // frame is declared first because members are built in declaration order and both testers read
    // the frame's models as they are built.
    std::unique_ptr<F> frame = std::make_unique<F>();
    // Fatal mode stops the test at the first breach of the model contract, at any time during the
    // test and not only at explicit checks.
    std::unique_ptr<QAbstractItemModelTester> listTester = std::make_unique<QAbstractItemModelTester>(
        &frame->list(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    std::unique_ptr<QAbstractItemModelTester> gridTester = std::make_unique<QAbstractItemModelTester>(
        frame->grid().view()->model(), QAbstractItemModelTester::FailureReportingMode::Fatal);

    // SetTID with the node and "0" is what opens a frame on a list; tests that need another list
    // pass its node.
    explicit TOpenFrame(const QString& node = QStringLiteral("35")) {
        frame->SetTID(node, QStringLiteral("0"));
    }
    // Lets tests call frame methods directly, as in log->BtnRefreshClick().
    F* operator->() const { return frame.get(); }
    F& operator*() const { return *frame; }
    void choose(const char* radio) const {
        // The template keyword is needed because findChild is a member template called through a
        // dependent type.
        frame->template findChild<QRadioButton*>(QLatin1String(radio))->click();
    }
    void dates(const QDate& from, const QDate& to) const {
        // An invalid date clears the box, so passing {} leaves that end of the range open.
        auto set = [this](const char* name, const QDate& day) {
            auto* box = frame->template findChild<TDateBox*>(QLatin1String(name));
            if (day.isValid())
                box->setDate(day);
            else
                box->clear();
        };
        set("Date1", from);
        set("Date2", to);
    }
    void filter(const QString& phone, const QString& text) const {
        frame->template findChild<QLineEdit*>(QStringLiteral("Edit1"))->setText(phone);
        frame->template findChild<QLineEdit*>(QStringLiteral("Edit2"))->setText(text);
    }
    int rows() const { return frame->grid().rowCount(); }
    // text gives what the grid shows, such as a word for a code; value gives the raw stored value.
    QString text(int row, const char* field) const {
        return frame->list().displayText(row, frame->list().fieldIndex(QLatin1String(field)));
    }
    QVariant value(int row, const char* field) const {
        return frame->list().value(row, QLatin1String(field));
    }
};

QDate Today() {
    return QDate::currentDate();
}

QDate DayOf(const QVariant& value) {
    // Only the day counts; the time of day is dropped.
    return value.toDateTime().date();
}

} // namespace

// Each list reads its own table for each source: today's rows, the
// archive, the old archive and the queue, with the right columns and words.
TEST_F(TServerLogTest, EachSourceOfEachListReadsItsOwnRows) {
    // make builds a fresh frame, radio picks its source, countSql counts the same rows on the
    // server, and flagField names the status column whose words are checked.
    struct TCase {
        std::function<TListFrameBase*()> make;
        const char* radio;
        const char* countSql;
        // Rows' submission days: 0 today, 1 the last 30 days, 2 older, -1 queued.
        int age;
        const char* flagField;
    };
    const TCase cases[] = {
        {[] { return new TFrameSMSLOG; }, "R1", "SELECT COUNT(*) FROM PX_SEND WHERE LogNo=0", 0, "Flag"},
        {[] { return new TFrameSMSLOG; }, "R2", "SELECT COUNT(*) FROM PX_SEND WHERE LogNo=1", 1, "Flag"},
        {[] { return new TFrameSMSLOG; }, "R4", "SELECT COUNT(*) FROM PX_SMSTMP", -1, "Flag"},
        {[] { return new TFrameMMSLOG; }, "R2", "SELECT COUNT(*) FROM PX_SENDMMS WHERE LogNo=1", 1, "Flag"},
        {[] { return new TFrameMMSLOG; }, "R3", "SELECT COUNT(*) FROM PX_SENDMMS WHERE LogNo=2", 2, "Flag"},
        {[] { return new TFrameMMSLOG; }, "R4", "SELECT COUNT(*) FROM PX_MMSTMP", -1, "Flag"},
        {[] { return new TFrameSMSLOG2; }, "R1", "SELECT COUNT(*) FROM PX_SEND WHERE LogNo=0", 0,
         "ReportFlag"},
        {[] { return new TFrameSMSLOG2; }, "R2", "SELECT COUNT(*) FROM PX_SEND WHERE LogNo=1", 1,
         "ReportFlag"},
        {[] { return new TFrameMMSLOG2; }, "R1", "SELECT COUNT(*) FROM PX_SENDMMS WHERE LogNo=0", 0,
         "ReportFlag"},
        {[] { return new TFrameMMSLOG2; }, "R3", "SELECT COUNT(*) FROM PX_SENDMMS WHERE LogNo=2", 2,
         "ReportFlag"},
    };
    // Each case gets its own frame and model tester, so one source's state cannot leak into the
    // next.
    for (const TCase& c : cases) {
        std::unique_ptr<TListFrameBase> owner(c.make());
        auto* frame = static_cast<TSendLogFrame*>(owner.get());
        SCOPED_TRACE(frame->className().toStdString() + " " + c.radio);
        QAbstractItemModelTester tester(&frame->list(),
                                        QAbstractItemModelTester::FailureReportingMode::Fatal);
        frame->SetTID(QStringLiteral("35"), QStringLiteral("0"));
        frame->findChild<QRadioButton*>(QLatin1String(c.radio))->click();
        // Both date boxes are cleared so the source alone decides which rows come back.
        frame->findChild<TDateBox*>(QStringLiteral("Date1"))->clear();
        frame->findChild<TDateBox*>(QStringLiteral("Date2"))->clear();
        frame->BtnRefreshClick();
        EXPECT_TRUE(prompter.messages.empty()) << prompter.lastText().toStdString();

        // The expected count is capped at 1000 because a list shows at most the newest thousand
        // rows.
        const qint64 expected = std::min<qint64>(serverValue(QLatin1String(c.countSql)).toLongLong(), 1000);
        ASSERT_GT(expected, 0);
        ASSERT_EQ(frame->grid().rowCount(), expected);
        const TListModel& list = frame->list();
        // For the queue (age -1) rows are expected to be created today, like today's log.
        for (int row = 0; row < list.count(); ++row) {
            const QDate day = DayOf(list.value(row, QStringLiteral("createdate")));
            const int age = static_cast<int>(day.daysTo(Today()));
            switch (c.age) {
            case 0:
                ASSERT_EQ(age, 0) << row;
                break;
            case 1:
                ASSERT_TRUE(age >= 1 && age <= 30) << row << " " << age;
                break;
            case 2:
                ASSERT_GT(age, 30) << row;
                break;
            default:
                ASSERT_EQ(age, 0) << row;
            }
            // Flag columns read through SendStatusText and ReportFlag columns through
            // ReportStatusText, so each grid must show the words of its own kind of list.
            const QString code = list.value(row, QLatin1String(c.flagField)).toString();
            const QString shown = list.displayText(row, list.fieldIndex(QLatin1String(c.flagField)));
            if (QLatin1String(c.flagField) == QLatin1String("Flag"))
                ASSERT_EQ(shown, SendStatusText(code));
            else
                ASSERT_EQ(shown, ReportStatusText(code));
        }
        // The grid shows the captions of its kind of list.
        const int phoneColumn = frame->grid().columnOfField(QStringLiteral("Phone"));
        // The footer under the Phone column carries the row count, e.g. 条数:1000 at the cap.
        EXPECT_EQ(frame->grid().footerText(phoneColumn), QStringLiteral("条数:%1").arg(expected));
    }
}

TEST_F(TServerLogTest, NumberTextAndDateFiltersNarrowTheRowsOnTheServer) {
    // fromBack and toBack count days before today, and countSql repeats the same filter on the
    // server.
    struct TCase {
        bool mms;
        const char* phone;
        const char* text;
        int fromBack; // days before today, -1 for an empty box
        int toBack;
        const char* countSql;
    };
    const TCase cases[] = {
        {false, "13800000001", "", -1, -1,
         "SELECT COUNT(*) FROM PX_SEND WHERE LogNo=1 AND Phone LIKE '%13800000001%'"},
        {false, "", "会议", -1, -1, "SELECT COUNT(*) FROM PX_SEND WHERE LogNo=1 AND sContent LIKE '%会议%'"},
        {false, "138", "", 12, 5,
         "SELECT COUNT(*) FROM PX_SEND WHERE LogNo=1 AND Phone LIKE '%138%' AND date(createdate) BETWEEN "
         "date('now','localtime','-12 day') AND date('now','localtime','-5 day')"},
        // Filled in below from the newest archived MMS, so there is one to find.
        {true, "", "", 25, -1,
         "SELECT COUNT(*) FROM PX_SENDMMS WHERE LogNo=1 AND sTitle LIKE ?1 AND date(createdate) >= "
         "date('now','localtime','-25 day')"},
    };
    // The newest archived MMS's title is read so that its last two characters make a text filter
    // with at least one match.
    const QString title =
        serverValue(QStringLiteral("SELECT sTitle FROM PX_SENDMMS WHERE LogNo=1 ORDER BY ID DESC LIMIT 1"))
            .toString();
    ASSERT_FALSE(title.isEmpty());
    for (const TCase& c : cases) {
        SCOPED_TRACE(std::string(c.phone) + "|" + c.text + "|" + std::to_string(c.fromBack));
        const QString text = c.mms ? title.right(2) : QString::fromUtf8(c.text);
        std::unique_ptr<TSendLogFrame> frame;
        if (c.mms)
            frame = std::make_unique<TFrameMMSLOG>();
        else
            frame = std::make_unique<TFrameSMSLOG>();
        frame->SetTID(QStringLiteral("35"), QStringLiteral("0"));
        frame->findChild<QRadioButton*>(QStringLiteral("R2"))->click();
        // Blanks around the filters are trimmed in the boxes too.
        frame->findChild<QLineEdit*>(QStringLiteral("Edit1"))
            ->setText(QStringLiteral(" %1 ").arg(QLatin1String(c.phone)));
        frame->findChild<QLineEdit*>(QStringLiteral("Edit2"))->setText(text);
        auto* from = frame->findChild<TDateBox*>(QStringLiteral("Date1"));
        auto* to = frame->findChild<TDateBox*>(QStringLiteral("Date2"));
        // A negative day count leaves the box empty, so that end of the range stays open.
        c.fromBack < 0 ? from->clear() : from->setDate(Today().addDays(-c.fromBack));
        c.toBack < 0 ? to->clear() : to->setDate(Today().addDays(-c.toBack));
        frame->BtnRefreshClick();
        ASSERT_TRUE(prompter.messages.empty()) << prompter.lastText().toStdString();
        EXPECT_EQ(frame->findChild<QLineEdit*>(QStringLiteral("Edit1"))->text(), QLatin1String(c.phone));

        // Only the MMS case binds ?1, to %text%; the other statements have no parameter.
        const qint64 expected = serverValue(QString::fromUtf8(c.countSql),
                                            c.mms ? QVariantList{u'%' + text + u'%'} : QVariantList{})
                                    .toLongLong();
        ASSERT_GT(expected, 0);
        ASSERT_EQ(frame->list().count(), expected);
        for (int row = 0; row < frame->list().count(); ++row) {
            // An empty filter matches every row here, since each string contains the empty string.
            EXPECT_TRUE(frame->list()
                            .value(row, QStringLiteral("Phone"))
                            .toString()
                            .contains(QLatin1String(c.phone)));
            EXPECT_TRUE(frame->list()
                            .value(row, c.mms ? QStringLiteral("sTitle") : QStringLiteral("sContent"))
                            .toString()
                            .contains(text));
            const QDate day = DayOf(frame->list().value(row, QStringLiteral("createdate")));
            // Each end is checked only when it was set, so a row just inside the range passes.
            if (c.fromBack >= 0) {
                EXPECT_GE(day, Today().addDays(-c.fromBack));
            }
            if (c.toBack >= 0) {
                EXPECT_LE(day, Today().addDays(-c.toBack));
            }
        }
    }
}

// Empty and blank-only filter entries must add no Like and no datediff condition to the statement.
TEST(ServerLogStatement, EmptyBoxesAddNoCondition) {
    const QString plain =
        ServerLogStatement(TServerLogKind::SmsLog, TServerLogSource::Log, QStringLiteral("a1"), false,
                           {QString(), QString(), QStringLiteral(" "), QString()});
    EXPECT_FALSE(plain.contains(QLatin1String("Like"), Qt::CaseInsensitive));
    EXPECT_FALSE(plain.contains(QLatin1String("datediff")));
    // A quote typed in a filter cannot end the text it is in.
    const QString quoted =
        ServerLogStatement(TServerLogKind::MmsReport, TServerLogSource::Log2, QStringLiteral("a1"), true,
                           {QStringLiteral("1'3"), QStringLiteral("x' OR '1'='1"), {}, {}});
    EXPECT_TRUE(
        quoted.endsWith(QStringLiteral(" AND Phone Like '%1''3%' AND sTitle Like '%x'' OR ''1''=''1%'")))
        << quoted.toStdString();
}

// Hidden numbers show their first seven digits and "****", while the number
// filter matches the full number on the server; queued numbers are never hidden.
TEST_F(TServerLogTest, HiddenNumbersAreMaskedButStillFoundByTheFullNumber) {
    // Hiding is switched on before any frame opens.
    global->billing.HidePhone = true;
    TOpenFrame<TFrameSMSLOG> log;
    log.choose("R2");
    log.dates({}, {});
    log.filter(QStringLiteral("13800000001"), QString());
    log->BtnRefreshClick();
    ASSERT_TRUE(prompter.messages.empty()) << prompter.lastText().toStdString();
    const qint64 expected =
        serverValue(QStringLiteral("SELECT COUNT(*) FROM PX_SEND WHERE LogNo=1 AND Phone='13800000001'"))
            .toLongLong();
    ASSERT_GT(expected, 0);
    // The server count compares Phone with the full number, so a match here shows the filter used
    // the full number, not the masked form.
    ASSERT_EQ(log.rows(), expected);
    for (int row = 0; row < log.rows(); ++row)
        EXPECT_EQ(log.value(row, "Phone").toString(), QStringLiteral("1380000****"));

    TOpenFrame<TFrameSMSLOG2> reports;
    reports.choose("R2");
    reports.dates({}, {});
    reports.filter(QStringLiteral("13800000001"), QString());
    reports->BtnRefreshClick();
    ASSERT_EQ(reports.rows(), expected);
    EXPECT_EQ(reports.value(0, "Phone").toString(), QStringLiteral("1380000****"));

    // Every list asks in the masked form the server accepts.
    for (const std::function<TSendLogFrame*()>& make : std::initializer_list<std::function<TSendLogFrame*()>>{
             [] { return new TFrameMMSLOG; }, [] { return new TFrameMMSLOG2; }}) {
        std::unique_ptr<TSendLogFrame> frame(make());
        frame->SetTID(QStringLiteral("37"), QStringLiteral("0"));
        frame->findChild<QRadioButton*>(QStringLiteral("R2"))->click();
        frame->BtnRefreshClick();
        ASSERT_TRUE(prompter.messages.empty()) << prompter.lastText().toStdString();
        ASSERT_TRUE(frame->list().isOpen());
        for (int row = 0; row < frame->list().count(); ++row)
            EXPECT_TRUE(
                frame->list().value(row, QStringLiteral("Phone")).toString().endsWith(QLatin1String("****")));
    }

    // A masked number is never handed to the composer.
    AnswerNextModal([](QWidget* window) {
        window->findChild<QPushButton*>(QStringLiteral("BtnSMS"))->click();
        window->findChild<QPushButton*>(QStringLiteral("BtnClose"))->click();
    });
    log->View1DblClick();
    EXPECT_EQ(prompter.lastText(), QStringLiteral("号码的后四位已隐藏(****),不能向隐藏的号码发送"));
    EXPECT_EQ(PendingModalAnswers(), 0);
    prompter.messages.clear();

    // The queue source shows numbers unmasked even with hiding on.
    log.choose("R4");
    log.filter(QString(), QString());
    log->BtnRefreshClick();
    ASSERT_GT(log.rows(), 0);
    for (int row = 0; row < log.rows(); ++row)
        EXPECT_FALSE(log.value(row, "Phone").toString().contains(u'*'));
}

// On node 36 the queue holds two SMS rows and one MMS row; none has a status or send time, each
// number field is a comma-separated list, and a delay, when set, falls on tomorrow.
TEST_F(TServerLogTest, QueuedRowsHaveNoStatusAndNoSendTime) {
    for (const bool mms : {false, true}) {
        std::unique_ptr<TSendLogFrame> frame;
        if (mms)
            frame = std::make_unique<TFrameMMSLOG>();
        else
            frame = std::make_unique<TFrameSMSLOG>();
        frame->SetTID(QStringLiteral("36"), QStringLiteral("0"));
        frame->findChild<QRadioButton*>(QStringLiteral("R4"))->click();
        frame->BtnRefreshClick();
        ASSERT_EQ(frame->list().count(), mms ? 1 : 2);
        for (int row = 0; row < frame->list().count(); ++row) {
            const TListModel& list = frame->list();
            EXPECT_EQ(list.displayText(row, list.fieldIndex(QStringLiteral("Status"))), QString());
            EXPECT_EQ(list.displayText(row, list.fieldIndex(QStringLiteral("sendDate"))), QString());
            EXPECT_TRUE(list.value(row, QStringLiteral("Phone")).toString().contains(u','));
            EXPECT_TRUE(list.value(row, QStringLiteral("DelayDate")).isNull() ||
                        DayOf(list.value(row, QStringLiteral("DelayDate"))) == Today().addDays(1));
        }
    }
}

// The old archive holds more than 1000 rows. The grid must show 1000, and its first row must carry
// the newest day, so the list is sorted newest first before being cut.
TEST_F(TServerLogTest, AtMostTheNewestThousandRowsAreShown) {
    TOpenFrame<TFrameSMSLOG> log;
    log.choose("R3");
    log.dates({}, {});
    log->BtnRefreshClick();
    ASSERT_GT(serverValue(QStringLiteral("SELECT COUNT(*) FROM PX_SEND WHERE LogNo=2")).toLongLong(), 1000);
    ASSERT_EQ(log.rows(), 1000);
    EXPECT_EQ(
        DayOf(log.value(0, "createdate")),
        serverValue(QStringLiteral("SELECT date(max(createdate)) FROM PX_SEND WHERE LogNo=2")).toDate());
    EXPECT_EQ(log->grid().footerText(0), QStringLiteral("条数:1000"));
}

// After one good refresh the server stops; the next refresh must show the connection error and
// drop the old rows, not keep them.
TEST_F(TServerLogTest, AFailedQueryLeavesTheListEmptyAndSaysSo) {
    TOpenFrame<TFrameSMSLOG> log;
    log->BtnRefreshClick();
    ASSERT_GT(log.rows(), 0);
    server.stop();
    log->BtnRefreshClick();
    EXPECT_EQ(prompter.lastText(), QStringLiteral("连接错误,请重试"));
    EXPECT_EQ(log.rows(), 0);
    EXPECT_FALSE(log->dataSet().Active());
}

// In a guest session the refresh button is disabled, and calling refreshList directly opens no
// list and shows no message.
TEST_F(TServerLogTest, TheGuestSessionCannotQuery) {
    global->session.IsTry = true;
    TOpenFrame<TFrameMoney> book;
    EXPECT_FALSE(book->findChild<QPushButton*>(QStringLiteral("BtnRefresh"))->isEnabled());
    book->refreshList();
    EXPECT_FALSE(book->list().isOpen());
    EXPECT_TRUE(prompter.messages.empty());
}

// The detail window shows the row double-clicked, moves through the rows
// and shows the row's Flag among its states.
TEST_F(TServerLogTest, DetailWindowShowsAndWalksTheRows) {
    // With MMS off, the MMS button in the detail window is hidden.
    global->settings.IsMMS = false;
    TOpenFrame<TFrameSMSLOG> log;
    log.choose("R2");
    log.dates({}, {});
    log->BtnRefreshClick();
    ASSERT_GT(log.rows(), 3);
    // The current view row is 2; sourceRow maps it to the model row the window must open on.
    log->grid().view()->setCurrentIndex(log->grid().view()->model()->index(2, 0));
    const int row = log->grid().sourceRow(2);
    bool seen = false;
    AnswerNextModal([&](QWidget* window) {
        auto* dialog = qobject_cast<TFrmSmsDetailX*>(window);
        ASSERT_NE(dialog, nullptr);
        seen = true;
        EXPECT_EQ(dialog->windowTitle(), QStringLiteral("短信详细"));
        auto* phones = dialog->findChild<QPlainTextEdit*>(QStringLiteral("MemoPhone"));
        EXPECT_EQ(phones->toPlainText(), log.value(row, "Phone").toString());
        EXPECT_EQ(dialog->findChild<QPlainTextEdit*>(QStringLiteral("MemoContent"))->toPlainText(),
                  log.value(row, "sContent").toString());
        const QString flag = log.value(row, "Flag").toString();
        // The radio named RadioFlag plus the row's Flag value must be the checked one.
        EXPECT_TRUE(dialog->findChild<QRadioButton*>(QStringLiteral("RadioFlag") + flag)->isChecked());
        EXPECT_FALSE(dialog->findChild<QPushButton*>(QStringLiteral("BtnMMS"))->isVisibleTo(dialog));
        dialog->findChild<QToolButton*>(QStringLiteral("BtnNext"))->click();
        // Before any sort, the next view row is the next model row.
        EXPECT_EQ(phones->toPlainText(), log.value(row + 1, "Phone").toString());
        dialog->findChild<QToolButton*>(QStringLiteral("BtnFirst"))->click();
        EXPECT_EQ(phones->toPlainText(), log.value(0, "Phone").toString());
        // On the first row Prior is disabled, and on the last row Next is disabled.
        EXPECT_FALSE(dialog->findChild<QToolButton*>(QStringLiteral("BtnPrior"))->isEnabled());
        dialog->findChild<QToolButton*>(QStringLiteral("BtnLast"))->click();
        EXPECT_EQ(phones->toPlainText(), log.value(log.rows() - 1, "Phone").toString());
        EXPECT_FALSE(dialog->findChild<QToolButton*>(QStringLiteral("BtnNext"))->isEnabled());
        dialog->findChild<QPushButton*>(QStringLiteral("BtnClose"))->click();
    });
    log->View1DblClick();
    EXPECT_TRUE(seen);
    EXPECT_EQ(PendingModalAnswers(), 0);

    // Sorted by number, the window steps as the grid shows the rows, and the grid follows.
    log->grid().sortByField(QStringLiteral("Phone"), Qt::DescendingOrder);
    log->grid().view()->setCurrentIndex(log->grid().view()->model()->index(0, 0));
    AnswerNextModal([&](QWidget* window) {
        auto* phones = window->findChild<QPlainTextEdit*>(QStringLiteral("MemoPhone"));
        EXPECT_EQ(phones->toPlainText(), log.value(log->grid().sourceRow(0), "Phone").toString());
        window->findChild<QToolButton*>(QStringLiteral("BtnNext"))->click();
        EXPECT_EQ(phones->toPlainText(), log.value(log->grid().sourceRow(1), "Phone").toString());
        EXPECT_EQ(log->grid().view()->currentIndex().row(), 1) << "the grid follows";
        window->findChild<QToolButton*>(QStringLiteral("BtnLast"))->click();
        EXPECT_EQ(phones->toPlainText(),
                  log.value(log->grid().sourceRow(log->grid().rowCount() - 1), "Phone").toString());
        window->findChild<QPushButton*>(QStringLiteral("BtnClose"))->click();
    });
    log->View1DblClick();
    EXPECT_EQ(PendingModalAnswers(), 0);

    // The MMS window: title and length, and no MMS composer to start yet.
    TOpenFrame<TFrameMMSLOG> mms;
    mms.choose("R2");
    mms.dates({}, {});
    mms->BtnRefreshClick();
    ASSERT_GT(mms.rows(), 0);
    AnswerNextModal([&](QWidget* window) {
        auto* dialog = qobject_cast<TFrmMmsDetailX*>(window);
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->findChild<QLineEdit*>(QStringLiteral("EditTitle"))->text(),
                  mms.value(0, "sTitle").toString());
        EXPECT_EQ(dialog->findChild<QLineEdit*>(QStringLiteral("EditLen"))->text(),
                  mms.value(0, "iLen").toString());
        EXPECT_FALSE(dialog->findChild<QPushButton*>(QStringLiteral("BtnMMS"))->isEnabled());
        dialog->reject();
    });
    mms->View1DblClick();
}

// Codes are trimmed (" 9 " reads like "9"); an unknown code such as "10" and an empty one both
// read as the fallback word.
TEST(OperationType, CodesReadAsTheirWords) {
    const struct {
        const char* code;
        const char* text;
    } cases[] = {
        {"0", "短信建立帐户"},  {"2", "短信用充值卡"},  {"5", "彩信充值续费"}, {" 9 ", "彩信注销回收"},
        {"52", "补回短信余额"}, {"53", "补回彩信余额"}, {"10", "其他"},        {"", "其他"}};
    for (const auto& c : cases)
        EXPECT_EQ(OperationTypeText(QLatin1String(c.code)), QString::fromUtf8(c.text)) << c.code;
}

// The book lists all of PX_BOOKS, shows code 52 as its word, and its SMS and MMS footers equal the
// server's sums.
TEST_F(TServerLogTest, AccountBookShowsOperationWordsAndSums) {
    TOpenFrame<TFrameMoney> book;
    book.dates({}, {});
    book->BtnRefreshClick();
    ASSERT_TRUE(prompter.messages.empty()) << prompter.lastText().toStdString();
    ASSERT_EQ(book.rows(), serverValue(QStringLiteral("SELECT COUNT(*) FROM PX_BOOKS")).toLongLong());
    int refunds = 0;
    for (int row = 0; row < book.rows(); ++row)
        if (book.value(row, "Flag").toString() == QLatin1String("52")) {
            EXPECT_EQ(book.text(row, "Flag"), QStringLiteral("补回短信余额"));
            ++refunds;
        }
    EXPECT_GT(refunds, 0);
    EXPECT_EQ(book->grid().footerText(book->grid().columnOfField(QStringLiteral("SMS"))),
              serverValue(QStringLiteral("SELECT SUM(SMS) FROM PX_BOOKS")).toString());
    EXPECT_EQ(book->grid().footerText(book->grid().columnOfField(QStringLiteral("MMS"))),
              serverValue(QStringLiteral("SELECT SUM(MMS) FROM PX_BOOKS")).toString());

    // The file says what the grid says: the operation as words, not its code.
    const QString file = path(QStringLiteral("book.xlsx"));
    QString error;
    // The export must succeed; error receives the reason when it fails.
    ASSERT_TRUE(WriteGridToXlsx(book->grid(), file, &error)) << error.toStdString();
    QProcess unpack;
    // Every part of the workbook: the texts are in its sheet or its string table.
    unpack.start(QStringLiteral("bsdtar"), {QStringLiteral("-xOf"), file});
    ASSERT_TRUE(unpack.waitForFinished(10000));
    const QString strings = QString::fromUtf8(unpack.readAllStandardOutput());
    EXPECT_TRUE(strings.contains(QStringLiteral("补回短信余额")));
    EXPECT_TRUE(strings.contains(QStringLiteral("操作类别")));

    // A date range keeps the rows of those days.
    book.dates(Today().addDays(-30), Today());
    book->BtnRefreshClick();
    EXPECT_EQ(book.rows(), serverValue(QStringLiteral("SELECT COUNT(*) FROM PX_BOOKS WHERE date(iDate) >= "
                                                      "date('now','localtime','-30 day')"))
                               .toLongLong());
}

// An account without MMS never sees the MMS columns, also when a layout
// saved while they were shown is restored; with MMS they come back.
TEST_F(TServerLogTest, MmsColumnsFollowTheAccountEvenAfterASavedLayout) {
    const struct {
        std::function<TServerListFrame*()> make;
        QStringList mmsFields;
    } cases[] = {
        {[] { return new TFrameMoney; }, {QStringLiteral("MMS"), QStringLiteral("NowMms")}},
        {[] { return new TFrameLog; }, {QStringLiteral("Mms"), QStringLiteral("NowMms")}},
    };
    for (const auto& c : cases) {
        for (const bool mmsThen : {true, false}) {
            global->settings.IsMMS = mmsThen;
            {
                std::unique_ptr<TServerListFrame> before(c.make());
                before->SetTID(QStringLiteral("43"), QStringLiteral("0"));
                before->grid().setColumnWidth(before->grid().columnOfField(c.mmsFields.first()), 123);
            }
            global->settings.IsMMS = !mmsThen;
            std::unique_ptr<TServerListFrame> frame(c.make());
            SCOPED_TRACE(frame->className().toStdString() + (mmsThen ? " saved with MMS" : " saved without"));
            frame->SetTID(QStringLiteral("43"), QStringLiteral("0"));
            frame->BtnRefreshClick();
            ASSERT_TRUE(frame->list().isOpen());
            const QHeaderView* header = frame->grid().view()->horizontalHeader();
            for (const QString& field : c.mmsFields) {
                const int column = frame->grid().columnOfField(field);
                // The grid's column flag and the header section, found through the model's field
                // index, must agree with the current setting.
                EXPECT_EQ(frame->grid().column(column).visible, !mmsThen) << field.toStdString();
                EXPECT_EQ(header->isSectionHidden(frame->list().fieldIndex(field)), mmsThen)
                    << field.toStdString();
            }
        }
    }
}

// The chart draws the rows of the grid over the date range asked for.
TEST_F(TServerLogTest, ChartFollowsTheDateRange) {
    global->settings.IsMMS = false;
    TOpenFrame<TFrameLog> stats(QStringLiteral("44"));
    stats.dates(Today().addDays(-13), Today());
    stats->BtnRefreshClick();
    ASSERT_TRUE(prompter.messages.empty()) << prompter.lastText().toStdString();
    TStatChart& chart = stats->chart();
    ASSERT_EQ(stats.rows(), 14);
    EXPECT_EQ(chart.axisFrom(), Today().addDays(-13));
    EXPECT_EQ(chart.axisTo(), Today());
    QLineSeries* sent = chart.series(QStringLiteral("短信发送"));
    ASSERT_NE(sent, nullptr);
    ASSERT_EQ(sent->count(), 14);
    for (int row = 0; row < stats.rows(); ++row) {
        const QPointF point = sent->at(row);
        EXPECT_EQ(QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(point.x())).date(),
                  DayOf(stats.value(row, "iDate")));
        EXPECT_EQ(static_cast<qint64>(point.y()), stats.value(row, "Sms").toLongLong());
    }
    // The remaining-SMS line is drawn; no MMS line exists while MMS is off.
    EXPECT_NE(chart.series(QStringLiteral("短信剩余")), nullptr);
    EXPECT_EQ(chart.series(QStringLiteral("彩信发送")), nullptr);

    // Open ends take the days of the whole history; MMS lines with MMS.
    global->settings.IsMMS = true;
    stats.dates({}, {});
    stats->BtnRefreshClick();
    EXPECT_EQ(stats.rows(), 91);
    EXPECT_EQ(chart.axisFrom(), Today().addDays(-90));
    EXPECT_EQ(chart.axisTo(), Today());
    ASSERT_NE(chart.series(QStringLiteral("彩信发送")), nullptr);
    EXPECT_EQ(chart.series(QStringLiteral("彩信发送"))->count(), 91);

    // A range reaching before the history still spans the range asked for.
    stats.dates(Today().addDays(-120), Today().addDays(-80));
    stats->BtnRefreshClick();
    EXPECT_EQ(stats.rows(), 11);
    EXPECT_EQ(chart.dayCount(), 11);
    EXPECT_EQ(chart.axisFrom(), Today().addDays(-120));
    EXPECT_EQ(chart.axisTo(), Today().addDays(-80));

    // A failed query empties the chart as well as the grid.
    server.stop();
    stats->BtnRefreshClick();
    EXPECT_EQ(chart.dayCount(), 0);
    EXPECT_EQ(chart.series(QStringLiteral("短信发送"))->count(), 0);
}

// prompter.pick supplies the save path. A name without an extension gets ".png", a real image must
// be written, no failure message shown and no ".png.part" file left.
TEST_F(TServerLogTest, ChartIsExportedAsAPictureOrTheFailureIsShown) {
    TOpenFrame<TFrameLog> stats(QStringLiteral("44"));
    stats.dates(Today().addDays(-30), Today());
    stats->resize(1000, 500);
    stats->BtnRefreshClick();
    const QString file = path(QStringLiteral("统计图"));
    prompter.pick(file);
    stats->findChild<QPushButton*>(QStringLiteral("BtnExportChart"))->click();
    const QImage picture(file + QStringLiteral(".png"));
    EXPECT_FALSE(picture.isNull());
    EXPECT_FALSE(prompter.lastText().contains(QStringLiteral("失败")));
    EXPECT_FALSE(QFile::exists(file + QStringLiteral(".png.part")));

    // A folder that does not exist must give the export failure message and leave no file.
    prompter.pick(path(QStringLiteral("没有的目录/统计图.png")));
    stats->findChild<QPushButton*>(QStringLiteral("BtnExportChart"))->click();
    EXPECT_TRUE(prompter.lastText().startsWith(QStringLiteral("导出图片失败:")))
        << prompter.lastText().toStdString();
    EXPECT_FALSE(QFile::exists(path(QStringLiteral("没有的目录/统计图.png"))));
}

// After registration the registry must build each frame from its class name, checked with
// qobject_cast against the class it names.
TEST(ServerReportFrames, AreRegisteredByClassName) {
    RegisterServerReportFrames();
    const struct {
        const char* name;
        std::function<bool(QObject*)> is;
    } cases[] = {
        {"TFrameSMSLOG", [](QObject* o) { return qobject_cast<TFrameSMSLOG*>(o) != nullptr; }},
        {"TFrameMMSLOG", [](QObject* o) { return qobject_cast<TFrameMMSLOG*>(o) != nullptr; }},
        {"TFrameSMSLOG2", [](QObject* o) { return qobject_cast<TFrameSMSLOG2*>(o) != nullptr; }},
        {"TFrameMMSLOG2", [](QObject* o) { return qobject_cast<TFrameMMSLOG2*>(o) != nullptr; }},
        {"TFrameMoney", [](QObject* o) { return qobject_cast<TFrameMoney*>(o) != nullptr; }},
        {"TFrameLog", [](QObject* o) { return qobject_cast<TFrameLog*>(o) != nullptr; }},
    };
    for (const auto& c : cases) {
        std::unique_ptr<TListFrameBase> frame(
            TFrameRegistry::instance().create(QLatin1String(c.name), nullptr));
        EXPECT_TRUE(frame && c.is(frame.get())) << c.name;
    }
}
