/*
 * Drives the contact-list frame TFramePeople against the fixture's seeded database by clicking its
 * buttons and reading its labels and list, then checks the People table directly through count.
 * Move and copy both go through BtnCM, which opens the TFrmCM group chooser as a modal dialog.
 * ChooseGroup must therefore queue its answer with AnswerNextModal before the click. Each action
 * first empties prompter.messages, so lastText reads only that action's message. SetTID picks the
 * node the frame shows: "0" is the all-contacts list, and the second argument is the node's SYSID
 * string ("-1" for the server book, the group's SYSID for a server group).
 */
#include "contacts/ui/framepeople.h"
#include "contacts/ui/frmcm.h"
#include "ui/featurewindows.h"

#include "contactsfixture.h"

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace {

class ContactListTest : public TContactsTest {
protected:
    // Answers "移动复制" with the group and the button ("Button1" move, "Button2" copy).
    static void ChooseGroup(qint64 groupId, const char* button) {
        // The lambda captures by value because it runs later, when the modal dialog opens inside
        // the BtnCM click, after ChooseGroup has already returned.
        AnswerNextModal([groupId, button](QWidget* dialog) {
            // qobject_cast yields null if the next modal dialog is not a TFrmCM; a failing ASSERT
            // inside the lambda only returns from the lambda, and the failure is still recorded.
            auto* cm = qobject_cast<TFrmCM*>(dialog);
            ASSERT_NE(cm, nullptr);
            // selectGroup reports false when the group is not among those the dialog offers, which
            // the parent-loop test relies on.
            ASSERT_TRUE(cm->selectGroup(groupId));
            cm->findChild<QPushButton*>(QLatin1String(button))->click();
        });
    }
    // Finds a QLabel by object name, such as LPATH (path caption with total) or LSCNT (ticked
    // count).
    static QString Text(const TFramePeople& frame, const char* label) {
        return frame.findChild<QLabel*>(QLatin1String(label))->text();
    }
};

// Each case seeds 张三 and 李四, both ticked when tickAny is set, plus 王五, never ticked. Only ticked
// rows that pass the search box are moved or copied.
TEST_F(ContactListTest, MoveAndCopyTakeOnlyTheTickedRowsTheGridShows) {
    const qint64 root = group(QStringLiteral("本地地址簿"));
    const struct {
        const char* what;
        const char* button;
        bool toSameGroup;
        // Text placed in Edit1 before the click. "zs" matches 张三 by initials and "张" by name, so
        // one of the two ticked rows stays visible: a move gives target 1 and source 2, a copy
        // gives target 1 and source 3.
        const char* search;
        // False leaves IsSelect at 0 on every row, which yields the no-selection message.
        bool tickAny;
        const char* message;
        int inDestination; // rows in the destination group afterwards
        // Rows left in the source group; checked only when the destination differs.
        int inSource;
    } cases[] = {
        {"copy to the same group is refused", "Button2", true, "", true, "目的地和当前一样", 3, 3},
        {"move to the same group changes nothing but counts", "Button1", true, "", true, "成功处理[2]条记录",
         3, 3},
        {"move skips ticked rows the search hides", "Button1", false, "zs", true, "成功处理[1]条记录", 1, 2},
        {"copy skips ticked rows the search hides", "Button2", false, "张", true, "成功处理[1]条记录", 1, 3},
        {"copy of every ticked row", "Button2", false, "", true, "成功处理[2]条记录", 2, 3},
        {"nothing ticked", "Button1", false, "", false, "没有选中记录", 0, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Fresh source and target groups for every case keep earlier cases' rows out of the TID
        // counts, though they remain in the whole-account count.
        const qint64 source = addGroup(QStringLiteral("源"), root);
        const qint64 target = addGroup(QStringLiteral("目标"), root);
        const QVariantMap ticked = {{QStringLiteral("IsSelect"), c.tickAny ? 1 : 0}};
        // The extra columns on 张三 let the copy check prove that every other column is carried into
        // the copy.
        QVariantMap extra = ticked;
        extra.insert(QStringLiteral("Company"), QStringLiteral("鸿图公司"));
        extra.insert(QStringLiteral("Cust4"), 12.5);
        const qint64 zhang = addContact(QStringLiteral("张三"), QStringLiteral("13800000001"), source, extra);
        addContact(QStringLiteral("李四"), QStringLiteral("13800000002"), source, ticked);
        addContact(QStringLiteral("王五"), QStringLiteral("13800000003"), source);

        TFramePeople frame;
        frame.SetTID(QString::number(source), QStringLiteral("0"));
        frame.findChild<QLineEdit*>(QStringLiteral("Edit1"))->setText(QString::fromUtf8(c.search));
        prompter.messages.clear();
        // Taken before the action so the final check can measure how many rows the action added
        // across the whole account.
        const int before = count(QStringLiteral("1=1"));
        // Queued before the click, because the click does not return until the modal chooser is
        // answered.
        ChooseGroup(c.toSameGroup ? source : target, c.button);
        frame.findChild<QPushButton*>(QStringLiteral("BtnCM"))->click();

        // Zero pending answers means the chooser opened and consumed the answer in every case,
        // including the one with nothing ticked.
        EXPECT_EQ(PendingModalAnswers(), 0);
        EXPECT_EQ(prompter.lastText(), QString::fromUtf8(c.message));
        const qint64 destination = c.toSameGroup ? source : target;
        // When the destination is the source, its three rows must all still be there: a refused
        // copy adds none and a same-group move leaves them in place.
        EXPECT_EQ(count(QStringLiteral("TID=?"), {destination}), c.inDestination);
        if (!c.toSameGroup) {
            EXPECT_EQ(count(QStringLiteral("TID=?"), {source}), c.inSource);
        }
        // The list shows what its group now holds.
        frame.findChild<QLineEdit*>(QStringLiteral("Edit1"))->clear();
        // With the search cleared, the list must match the group's current rows, e.g. 2 after
        // moving 张三 out.
        EXPECT_EQ(frame.list().count(), count(QStringLiteral("TID=?"), {source}));
        // Copies come unticked with every other column; the originals keep their ticks.
        if (QLatin1String(c.button) == QLatin1String("Button2") && !c.toSameGroup) {
            // The copies land with IsSelect 0, while both originals stay ticked in the source.
            EXPECT_EQ(count(QStringLiteral("TID=? AND IsSelect<>0"), {target}), 0);
            EXPECT_EQ(count(QStringLiteral("TID=? AND IsSelect<>0"), {source}), 2);
            // ID<>? excludes the original row, so the match must be a new row carrying the same
            // name, phone, company and Cust4.
            EXPECT_EQ(count(QStringLiteral("TID=? AND PeopleName='张三' AND Phone1='13800000001' AND "
                                           "Company='鸿图公司' AND Cust4=12.5 AND ID<>?"),
                            {target, zhang}),
                      1);
        }
        // Only a copy adds rows, and a refused one adds none.
        const bool copied = QLatin1String(c.button) == QLatin1String("Button2") && !c.toSameGroup;
        // For example, copying both ticked rows raises the account total from before to before +
        // 2, while a move keeps it unchanged.
        EXPECT_EQ(count(QStringLiteral("1=1")), before + (copied ? c.inDestination : 0));
    }
}

// A group larger than the rows the list reads at first: move and copy take
// its ticked rows from the whole group, read or not.
TEST_F(ContactListTest, MoveAndCopyReachTickedRowsNotReadYet) {
    // Rows 0 and 1001 to 1004 are ticked, which makes five, and most of them lie past the rows the
    // list has fetched when the click happens.
    const qint64 root = group(QStringLiteral("本地地址簿"));
    for (const char* button : {"Button1", "Button2"}) {
        SCOPED_TRACE(button);
        const qint64 source = addGroup(QStringLiteral("大组"), root);
        const qint64 target = addGroup(QStringLiteral("目标"), root);
        // All 1005 inserts run in one transaction that is committed before the frame opens.
        QSqlDatabase db = dm->Conn();
        ASSERT_TRUE(db.transaction());
        for (int i = 0; i < 1005; ++i)
            addContact(QStringLiteral("客户%1").arg(i), QString::number(13600000000LL + i), source,
                       {{QStringLiteral("IsSelect"), i == 0 || i > 1000 ? 1 : 0}});
        ASSERT_TRUE(db.commit());
        TFramePeople frame;
        frame.SetTID(QString::number(source), QStringLiteral("0"));
        // A precondition: if the list had already read every row, the test would not reach unread
        // rows.
        ASSERT_FALSE(frame.list().fullyFetched());
        prompter.messages.clear();
        ChooseGroup(target, button);
        frame.findChild<QPushButton*>(QStringLiteral("BtnCM"))->click();
        EXPECT_EQ(prompter.lastText(), QStringLiteral("成功处理[5]条记录"));
        EXPECT_EQ(count(QStringLiteral("TID=?"), {target}), 5);
        // 客户1004 is the last row inserted, so finding it in the target shows that the end of the
        // group was reached.
        EXPECT_EQ(count(QStringLiteral("TID=? AND PeopleName='客户1004'"), {target}), 1);
    }
}

// A copy of a downloaded contact (from the all-contacts list) is a new local
// contact: it does not carry the server's id, which a later download would
// take for the server's number.
TEST_F(ContactListTest, ACopyOfADownloadedContactIsANewLocalContact) {
    // The source is a server group (SYSID 77) holding a contact with server id 555; the copy
    // target is the local group 同事.
    const qint64 serverGroup =
        addGroup(QStringLiteral("服务器组"), group(QStringLiteral("服务器地址簿")), 77);
    const qint64 colleagues = group(QStringLiteral("同事"));
    const qint64 original = addContact(QStringLiteral("张三"), QStringLiteral("13800000001"), serverGroup,
                                       {{QStringLiteral("IsSelect"), 1}, {QStringLiteral("SYSID"), 555}});
    TFramePeople frame;
    frame.SetTID(QStringLiteral("0"), QStringLiteral("0"));
    // The all-contacts list holds no rows until BtnRefresh is clicked, as the path-caption test
    // shows.
    frame.findChild<QPushButton*>(QStringLiteral("BtnRefresh"))->click();
    ChooseGroup(colleagues, "Button2");
    frame.findChild<QPushButton*>(QStringLiteral("BtnCM"))->click();
    EXPECT_EQ(prompter.lastText(), QStringLiteral("成功处理[1]条记录"));
    EXPECT_EQ(count(QStringLiteral("TID=? AND PeopleName='张三' AND SYSID=0"), {colleagues}), 1);
    EXPECT_EQ(value(QStringLiteral("SELECT SYSID FROM People WHERE ID=?"), {original}).toInt(), 555);
    EXPECT_EQ(count(QStringLiteral("SYSID=555")), 1);
}

// Groups whose parents loop (written by another program, or an old
// database) are all offered by "移动复制", and their path caption ends.
TEST_F(ContactListTest, GroupsInALoopOfParentsAreStillOffered) {
    const qint64 root = group(QStringLiteral("本地地址簿"));
    const qint64 first = addGroup(QStringLiteral("甲"), root);
    const qint64 second = addGroup(QStringLiteral("乙"), first);
    const qint64 below = addGroup(QStringLiteral("丙"), second);
    const qint64 itself = addGroup(QStringLiteral("丁"), root);
    QSqlQuery loop(db());
    // Makes 甲 and 乙 each other's parent, leaving 丙 under 乙 inside the loop, and makes 丁 its own
    // parent.
    ASSERT_TRUE(loop.exec(QStringLiteral("UPDATE PeopleCat SET UPID=%1 WHERE ID=%2").arg(second).arg(first)));
    ASSERT_TRUE(loop.exec(QStringLiteral("UPDATE PeopleCat SET UPID=ID WHERE ID=%1").arg(itself)));
    // Requeried as addGroup does after an insert, so the group data read by the dialog and frame
    // includes the raw UPDATEs.
    dm->QPeopleCat->Requery();

    TFrmCM dialog;
    for (const qint64 id : {root, first, second, below, itself})
        EXPECT_TRUE(dialog.selectGroup(id)) << id;
    TFramePeople frame;
    frame.SetTID(QString::number(below), QStringLiteral("0"));
    // Walking up from 丙 goes 乙, then 甲, then back to 乙, where the walk stops. The caption
    // therefore shows 甲>>乙>>丙 without 本地地址簿, and the total is 0.
    EXPECT_EQ(Text(frame, "LPATH"), QStringLiteral("甲>>乙>>丙--合计(0)"));
}

TEST_F(ContactListTest, PathCaptionAndTheAllContactsList) {
    const qint64 friends = group(QStringLiteral("朋友"));
    const qint64 close = addGroup(QStringLiteral("密友"), friends);
    addContact(QStringLiteral("张三"), QStringLiteral("13800000001"), close);
    addContact(QStringLiteral("李四"), QStringLiteral("13800000002"), friends);
    insert(QStringLiteral("People"), {{QStringLiteral("UID"), QStringLiteral("2002")},
                                      {QStringLiteral("PeopleName"), QStringLiteral("别家")}});

    TFramePeople frame;
    frame.SetTID(QString::number(close), QStringLiteral("0"));
    // The path starts at the book, and the total counts only the group's own contact: 李四, who sits
    // in 朋友, is left out.
    EXPECT_EQ(Text(frame, "LPATH"), QStringLiteral("本地地址簿>>朋友>>密友--合计(1)"));

    frame.SetTID(QStringLiteral("0"), QStringLiteral("0"));
    // Before a refresh the all-contacts node shows an empty list with total 0.
    EXPECT_EQ(Text(frame, "LPATH"), QStringLiteral("所有联系人--合计(0)"));
    EXPECT_EQ(frame.list().count(), 0);
    frame.findChild<QPushButton*>(QStringLiteral("BtnRefresh"))->click();
    ASSERT_EQ(frame.list().count(), 2); // the account's contacts only
    EXPECT_EQ(Text(frame, "LPATH"), QStringLiteral("所有联系人--合计(2)"));
    QStringList groups;
    for (int row = 0; row < frame.list().count(); ++row)
        groups << frame.list().value(row, QStringLiteral("CatName")).toString();
    groups.sort();
    EXPECT_EQ(groups, QStringList({QStringLiteral("密友"), QStringLiteral("朋友")}));

    // Ticks through the selection menu show in the count at once.
    frame.findChild<QAction*>(QStringLiteral("MUSEL0"))->trigger();
    // MUSEL0 ticks every listed row, and LSCNT updates without a refresh.
    EXPECT_EQ(Text(frame, "LSCNT"), QStringLiteral("已选[2]条"));
    frame.findChild<QLineEdit*>(QStringLiteral("Edit1"))->setText(QStringLiteral("ls"));
    // With "ls" only 李四 stays listed, so the ticked count covers just the rows the search shows.
    EXPECT_EQ(Text(frame, "LSCNT"), QStringLiteral("已选[1]条"));
}

TEST_F(ContactListTest, EditingButtonsFollowTheNode) {
    const qint64 local = group(QStringLiteral("同事"));
    const qint64 serverRoot = group(QStringLiteral("服务器地址簿"));
    const qint64 serverGroup = addGroup(QStringLiteral("服务器组"), serverRoot, 77);
    const struct {
        const char* what;
        QString id;
        const char* sysId;
        bool addAndDelete;
        bool moveAndExport;
    } cases[] = {
        {"local group", QString::number(local), "0", true, true},
        {"all contacts", QStringLiteral("0"), "0", false, true},
        {"server address book", QString::number(serverRoot), "-1", false, false},
        {"server group", QString::number(serverGroup), "77", false, false},
    };
    // One frame serves every case, so each SetTID must reset the buttons left by the previous
    // node.
    TFramePeople frame;
    const auto enabled = [&frame](const char* name) {
        return frame.findChild<QPushButton*>(QLatin1String(name))->isEnabled();
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        frame.SetTID(c.id, QLatin1String(c.sysId));
        EXPECT_EQ(enabled("BtnAdd"), c.addAndDelete);
        EXPECT_EQ(enabled("BtnDel"), c.addAndDelete);
        EXPECT_EQ(enabled("BtnCM"), c.moveAndExport);
        EXPECT_EQ(enabled("BtnExport"), c.moveAndExport);
        // Uploading takes a local group; importing any local node.
        EXPECT_EQ(enabled("BtnUp"), c.addAndDelete);
        EXPECT_EQ(enabled("BtnImport"), c.moveAndExport);
        EXPECT_EQ(enabled("BtnImportT"), c.moveAndExport);
        // The composers come from the messages, which are not there yet.
        for (const char* later : {"BtnSendSMS", "BtnSendMMS"})
            EXPECT_FALSE(enabled(later)) << later;
    }
    // A composer the messages supply later enables its button.
    FeatureWindows().smsToGroup = [](QWidget*, const QString&) {};
    // The node is shown again after the composer is installed, and only the SMS button is expected
    // to follow.
    frame.SetTID(QString::number(local), QStringLiteral("0"));
    EXPECT_TRUE(enabled("BtnSendSMS"));
    EXPECT_FALSE(enabled("BtnSendMMS"));
    // The composer is set through FeatureWindows() rather than on the frame, so it is cleared here
    // to keep it out of later tests.
    FeatureWindows().smsToGroup = {};
}

} // namespace
