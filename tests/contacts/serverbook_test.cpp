/*
 * Exercises the server address book for account acme01. It downloads the server's PX_Group and
 * PX_PHONE rows into the local PeopleCat and People tables, matching them through SYSID, and
 * uploads ticked contacts into a server group. It also covers editing server groups in TFrmTree1
 * and how downloaded contacts behave after a copy or an edit. The fixture adds TServerRows on top
 * of TSmsTest's server, so tests write server tables directly. Its helpers flatten local rows into
 * strings, so a whole book compares in one assertion. Dialogs are answered in advance with
 * AnswerNextModal, and then the action runs inside RunUserAction.
 */
#include "contacts/contactgroups.h"
#include "contacts/contactlist.h"
#include "contacts/contactrecord.h"
#include "contacts/serverbook.h"
#include "contacts/ui/frmtree1.h"
#include "lists/listquery.h"

#include "../sms/serverrows.h"
#include "../sms/smsfixture.h"

#include <QCheckBox>
#include <QDate>
#include <QInputDialog>
#include <QPushButton>
#include <QTest>
#include <QTreeView>

#include <memory>
#include <ostream>

// Texts in failure messages as text.
inline void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}

namespace {

class ServerAddressBookTest : public TSmsTest {
protected:
    // If the base setup failed fatally, the server rows wrapper is not built.
    void SetUp() override {
        TSmsTest::SetUp();
        if (HasFatalFailure())
            return;
        rows = std::make_unique<TServerRows>(server);
    }
    // The server rows wrapper is dropped before the base fixture tears down.
    void TearDown() override {
        rows.reset();
        TSmsTest::TearDown();
    }

    // Inserts a server group and returns what exec gives back, which the tests use as its ID.
    // father 0 makes a top-level group. corp lets a test add another company's group.
    qint64 serverGroup(const QString& name, qint64 father = 0,
                       const QString& corp = QStringLiteral("acme01")) {
        return rows->exec(QStringLiteral("INSERT INTO PX_Group(CorpID,GroupName,FatherID) VALUES(?,?,?)"),
                          {corp, name, father});
    }
    // Adds a server number in the given group. Every number gets the company 甲公司, which the
    // download checks.
    qint64 serverNumber(qint64 group, const QString& phone, const QString& name, const QString& sex = {},
                        const QString& birthday = {}) {
        return rows->exec(
            QStringLiteral("INSERT INTO PX_PHONE(CorpID,GroupID,Phone,PhoneName,sex,birthday,comPany) "
                           "VALUES('acme01',?,?,?,?,?,'甲公司')"),
            {group, phone + QStringLiteral(""), name, sex + QStringLiteral(""),
             birthday + QStringLiteral("")});
    }
    // Returns the first column of the first row, or an invalid QVariant when the query fails or
    // finds nothing.
    QVariant local(const QString& sql, const QVariantList& values = {}) const {
        QSqlQuery query(db());
        query.prepare(sql);
        for (const QVariant& value : values)
            query.addBindValue(value);
        return query.exec() && query.next() ? query.value(0) : QVariant();
    }
    // Collects the first column of every row as text, in the query's order.
    QStringList localRows(const QString& sql) const {
        QStringList texts;
        QSqlQuery query(db());
        query.exec(sql);
        while (query.next())
            texts << query.value(0).toString();
        return texts;
    }
    // The account's local group with SYSID -1. Downloaded top-level server groups are placed under
    // it.
    qint64 root() const {
        return local(QStringLiteral("SELECT ID FROM PeopleCat WHERE UID='acme01' AND SYSID=-1")).toLongLong();
    }
    // Maps a server group ID to the local group that stores it in SYSID.
    qint64 localGroupOf(qint64 sysId) const {
        return local(QStringLiteral("SELECT ID FROM PeopleCat WHERE UID='acme01' AND SYSID=?"), {sysId})
            .toLongLong();
    }
    // The account's downloaded groups: local id, name, parent and server id.
    QStringList bookGroups() const {
        // One "ID:name<parent#server ID" string per downloaded group, ordered by server ID.
        return localRows(
            QStringLiteral("SELECT ID || ':' || CatName || '<' || UPID || '#' || SYSID FROM PeopleCat "
                           "WHERE UID='acme01' AND SYSID>0 ORDER BY SYSID"));
    }
    // One "ID:name|phone|sex|born|company@group#server ID" string per downloaded contact. NULLs
    // are shown as empty text so the strings stay comparable.
    QStringList bookContacts() const {
        return localRows(QStringLiteral(
            "SELECT ID || ':' || PeopleName || '|' || Phone1 || '|' || IFNULL(Sex,'') || '|' || "
            "IFNULL(Born,'') || '|' || IFNULL(Company,'') || '@' || TID || '#' || SYSID "
            "FROM People WHERE UID='acme01' AND SYSID>0 ORDER BY SYSID"));
    }
    // Answers the confirmation question with Ok before starting the download. The download runs
    // with no parent window.
    bool download() {
        prompter.answer(TAnswer::Ok);
        return DownloadServerAddressBook(nullptr, {});
    }

    std::unique_ptr<TServerRows> rows;
};

// The parent 9999 does not exist, so the lost group is stored at local parent 0. VIP客户 is placed
// under the local copy of 客户. The other company's group is not downloaded. Sex "1" and "2" become
// 男 and 女, and the birthday "不是日期" becomes empty. The number without a phone is left out, leaving
// two contacts.
TEST_F(ServerAddressBookTest, DownloadTwiceUpdatesGroupsAndContactsInPlace) {
    const qint64 customers = serverGroup(QStringLiteral("客户"));
    const qint64 vip = serverGroup(QStringLiteral("VIP客户"), customers);
    const qint64 lost = serverGroup(QStringLiteral("失散的组"), 9999);
    const qint64 zhang = serverNumber(customers, QStringLiteral("13800000001"), QStringLiteral("张三"),
                                      QStringLiteral("1"), QStringLiteral("1990-05-01"));
    const qint64 li = serverNumber(vip, QStringLiteral("13800000002"), QStringLiteral("李四"),
                                   QStringLiteral("2"), QStringLiteral("不是日期"));
    serverNumber(lost, QString(), QStringLiteral("没有号码"));
    serverGroup(QStringLiteral("别家的组"), 0, QStringLiteral("other"));
    // Another account's downloaded group and this account's own contact stay as they are.
    QSqlQuery setup(db());
    ASSERT_TRUE(setup.exec(QStringLiteral("INSERT INTO PeopleCat(CatName,UPID,UID,ImgIdx,SYSID) "
                                          "VALUES('别人的服务器组',0,'other',1,77)")));
    const qint64 mine = addContact({{QStringLiteral("PeopleName"), QStringLiteral("本地联系人")},
                                    {QStringLiteral("Phone1"), QStringLiteral("13900000009")}});

    ASSERT_TRUE(download());
    EXPECT_EQ(prompter.texts(),
              (QStringList{QStringLiteral("你是否要从服务器下载所有联系人信息,本地信息不会被删除\r\n"
                                          "此操作可能耗时较长"),
                           QStringLiteral("更新完成")}));
    const qint64 customersLocal = localGroupOf(customers);
    const qint64 vipLocal = localGroupOf(vip);
    const qint64 lostLocal = localGroupOf(lost);
    EXPECT_EQ(bookGroups(),
              (QStringList{QStringLiteral("%1:客户<%2#%3").arg(customersLocal).arg(root()).arg(customers),
                           QStringLiteral("%1:VIP客户<%2#%3").arg(vipLocal).arg(customersLocal).arg(vip),
                           QStringLiteral("%1:失散的组<0#%2").arg(lostLocal).arg(lost)}));
    const QStringList first = bookContacts();
    ASSERT_EQ(first.size(), 2);
    EXPECT_TRUE(first[0].endsWith(
        QStringLiteral(":张三|13800000001|男|1990-05-01|甲公司@%1#%2").arg(customersLocal).arg(zhang)))
        << first[0].toStdString();
    EXPECT_TRUE(first[1].endsWith(QStringLiteral(":李四|13800000002|女||甲公司@%1#%2").arg(vipLocal).arg(li)))
        << first[1].toStdString();

    // The server renames a group, drops one, changes and moves a number.
    rows->exec(QStringLiteral("UPDATE PX_Group SET GroupName='老客户' WHERE ID=?"), {customers});
    rows->exec(QStringLiteral("UPDATE PX_PHONE SET PhoneName='张三丰', GroupID=? WHERE ID=?"), {lost, zhang});
    rows->exec(QStringLiteral("DELETE FROM PX_PHONE WHERE ID=?"), {li});
    rows->exec(QStringLiteral("DELETE FROM PX_Group WHERE ID=?"), {vip});
    prompter.messages.clear();
    ASSERT_TRUE(download());
    EXPECT_EQ(prompter.lastText(), QStringLiteral("更新完成"));
    EXPECT_EQ(bookGroups(),
              (QStringList{QStringLiteral("%1:老客户<%2#%3").arg(customersLocal).arg(root()).arg(customers),
                           QStringLiteral("%1:失散的组<0#%2").arg(lostLocal).arg(lost)}));
    const QStringList second = bookContacts();
    ASSERT_EQ(second.size(), 2) << "a number gone from the server stays here";
    EXPECT_EQ(second[0], QStringLiteral("%1:张三丰|13800000001|男|1990-05-01|甲公司@%2#%3")
                             .arg(first[0].section(u':', 0, 0))
                             .arg(lostLocal)
                             .arg(zhang));
    EXPECT_TRUE(second[1].startsWith(first[1].section(u'@', 0, 0) + QStringLiteral("@%1#").arg(root())))
        << "its group went, so it waits in the root: " << second[1].toStdString();
    EXPECT_EQ(local(QStringLiteral("SELECT COUNT(*) FROM PeopleCat WHERE UID='other' AND SYSID=77")).toInt(),
              1);
    EXPECT_EQ(local(QStringLiteral("SELECT PeopleName FROM People WHERE ID=?"), {mine}).toString(),
              QStringLiteral("本地联系人"));
}

// After the server stops, the download returns false with a connection error and no completion
// message, and both local lists are unchanged.
TEST_F(ServerAddressBookTest, FailedDownloadLeavesTheLocalBookAndSaysSo) {
    serverNumber(serverGroup(QStringLiteral("客户")), QStringLiteral("13800000001"), QStringLiteral("张三"));
    ASSERT_TRUE(download());
    const QStringList groups = bookGroups();
    const QStringList contacts = bookContacts();
    prompter.messages.clear();

    server.stop();
    EXPECT_FALSE(download());
    EXPECT_EQ(prompter.lastText(), QStringLiteral("连接错误,请重试"));
    EXPECT_FALSE(prompter.texts().contains(QStringLiteral("更新完成")));
    EXPECT_EQ(bookGroups(), groups);
    EXPECT_EQ(bookContacts(), contacts);

    // Cancelling the question changes nothing and asks the server nothing.
    prompter.messages.clear();
    // Cancelling the confirmation returns false, and the question is the only prompt shown.
    prompter.answer(TAnswer::Cancel);
    EXPECT_FALSE(DownloadServerAddressBook(nullptr, {}));
    EXPECT_EQ(prompter.texts().size(), 1);
}

// Answers the group dialog: picks the group, sets the check box and presses 导入.
void ChooseServerGroup(const QString& name, bool keepExisting) {
    // Searches the whole tree for the first item showing the name. If none is found, the current
    // item is left as it was. The check box decides whether existing server numbers are kept.
    AnswerNextModal([name, keepExisting](QWidget* dialog) {
        auto* tree = dialog->findChild<QTreeView*>(QStringLiteral("Tree1"));
        const QModelIndexList found =
            tree->model()->match(tree->model()->index(0, 0), Qt::DisplayRole, name, 1, Qt::MatchRecursive);
        if (!found.isEmpty())
            tree->setCurrentIndex(found.first());
        dialog->findChild<QCheckBox*>(QStringLiteral("CheckBox1"))->setChecked(keepExisting);
        dialog->findChild<QPushButton*>(QStringLiteral("BtnImport"))->click();
    });
}

// Only the two ticked contacts are uploaded, as the "2 of 3" message reports. The server columns
// receive sex 男 as "1", CompanyTel as workPhone, CompanyAddr as address and sMemo as Remarks. 赵六's
// empty fields must arrive as empty text. A NULL would make the whole entry NULL, and GROUP_CONCAT
// would drop it.
TEST_F(ServerAddressBookTest, UploadThenDownloadRoundTripsTheTickedContacts) {
    const qint64 target = serverGroup(QStringLiteral("上传组"));
    const QVariantMap full{{QStringLiteral("PeopleName"), QStringLiteral("王五")},
                           {QStringLiteral("Phone1"), QStringLiteral("13700000001")},
                           {QStringLiteral("Sex"), QStringLiteral("男")},
                           {QStringLiteral("Born"), QStringLiteral("1985-02-03")},
                           {QStringLiteral("CompanyTel"), QStringLiteral("010-1234")},
                           {QStringLiteral("Company"), QStringLiteral("丙公司")},
                           {QStringLiteral("CompanyAddr"), QStringLiteral("北京路1号")},
                           {QStringLiteral("Email"), QStringLiteral("w@example.com")},
                           {QStringLiteral("QQ"), QStringLiteral("10001")},
                           {QStringLiteral("sMemo"), QStringLiteral("老朋友")},
                           {QStringLiteral("IsSelect"), 1}};
    const qint64 wang = addContact(full);
    addContact({{QStringLiteral("PeopleName"), QStringLiteral("赵六")},
                {QStringLiteral("Phone1"), QStringLiteral("13700000002")},
                {QStringLiteral("IsSelect"), 1}});
    addContact({{QStringLiteral("PeopleName"), QStringLiteral("未勾选")},
                {QStringLiteral("Phone1"), QStringLiteral("13700000003")}});
    TListModel list(db());
    list.open(ContactListQuery(QStringLiteral("acme01"), QStringLiteral("1")));

    ChooseServerGroup(QStringLiteral("上传组"), true);
    RunUserAction([&] { UploadContactsToServer(nullptr, list); });
    EXPECT_EQ(prompter.lastText(), QStringLiteral("已经更新3中的2条联系人"));
    EXPECT_EQ(rows->value(QStringLiteral(
                              "SELECT GROUP_CONCAT(PhoneName || '|' || sex || '|' || birthday || '|' || "
                              "workPhone || '|' || comPany || '|' || address || '|' || email || '|' || qq "
                              "|| '|' || Remarks, ';') FROM (SELECT * FROM PX_PHONE WHERE GroupID=? "
                              "ORDER BY ID)"),
                          {target})
                  .toString(),
              QStringLiteral(
                  "王五|1|1985-02-03|010-1234|丙公司|北京路1号|w@example.com|10001|老朋友;赵六||||||||"));

    // "如果服务器号码已存在不更新": a second upload changes the server row only when unchecked.
    QSqlQuery rename(db());
    ASSERT_TRUE(rename.exec(QStringLiteral("UPDATE People SET PeopleName='王五改' WHERE ID=%1").arg(wang)));
    list.requery();
    // Keeping existing numbers leaves the server name 王五. Unchecking it writes the local rename.
    // Neither run adds a third server row.
    for (const bool keep : {true, false}) {
        ChooseServerGroup(QStringLiteral("上传组"), keep);
        RunUserAction([&] { UploadContactsToServer(nullptr, list); });
        EXPECT_EQ(rows->value(QStringLiteral("SELECT PhoneName FROM PX_PHONE WHERE Phone='13700000001'"))
                      .toString(),
                  keep ? QStringLiteral("王五") : QStringLiteral("王五改"));
        EXPECT_EQ(rows->value(QStringLiteral("SELECT COUNT(*) FROM PX_PHONE")).toInt(), 2);
    }

    // Downloading after the upload brings every uploaded field back into the local row, in the
    // local copy of the target group.
    ASSERT_TRUE(download());
    const qint64 group = localGroupOf(target);
    EXPECT_EQ(
        localRows(
            QStringLiteral("SELECT PeopleName || '|' || Phone1 || '|' || Sex || '|' || Born || '|' || "
                           "CompanyTel || '|' || Company || '|' || CompanyAddr || '|' || Email || '|' || QQ "
                           "|| '|' || sMemo || '@' || TID FROM People WHERE UID='acme01' AND SYSID>0 "
                           "AND Phone1='13700000001'")),
        QStringList{QStringLiteral("王五改|13700000001|男|1985-02-03|010-1234|丙公司|北京路1号|w@example.com|"
                                   "10001|老朋友@%1")
                        .arg(group)});
}

// The group is deleted while the dialog is open. The upload then reports a single failure message
// and no count of updated contacts.
TEST_F(ServerAddressBookTest, RefusedUploadIsReportedAsFailure) {
    const qint64 target = serverGroup(QStringLiteral("会消失的组"));
    addContact({{QStringLiteral("PeopleName"), QStringLiteral("王五")},
                {QStringLiteral("Phone1"), QStringLiteral("13700000001")},
                {QStringLiteral("IsSelect"), 1}});
    TListModel list(db());
    list.open(ContactListQuery(QStringLiteral("acme01"), QStringLiteral("1")));
    AnswerNextModal([&](QWidget* dialog) {
        auto* tree = dialog->findChild<QTreeView*>(QStringLiteral("Tree1"));
        tree->setCurrentIndex(tree->model()->index(0, 0));
        // Someone deletes the group meanwhile.
        rows->exec(QStringLiteral("DELETE FROM PX_Group WHERE ID=?"), {target});
        dialog->findChild<QPushButton*>(QStringLiteral("BtnImport"))->click();
    });
    RunUserAction([&] { UploadContactsToServer(nullptr, list); });
    ASSERT_EQ(prompter.texts().size(), 1);
    EXPECT_TRUE(prompter.lastText().startsWith(QStringLiteral("更新发生失败")))
        << prompter.lastText().toStdString();
    EXPECT_FALSE(prompter.lastText().contains(QStringLiteral("已经更新")));
}

// Answers the next name box with the text (an empty text cancels it).
void AnswerName(const QString& text) {
    // Checks the box's title and label before answering. An empty text rejects the box, like
    // pressing cancel.
    AnswerNextModal([text](QWidget* dialog) {
        auto* input = qobject_cast<QInputDialog*>(dialog);
        ASSERT_NE(input, nullptr);
        EXPECT_EQ(input->windowTitle(), QStringLiteral("系统提示"));
        EXPECT_EQ(input->labelText(), QStringLiteral("输入分组名称"));
        if (text.isEmpty()) {
            input->reject();
            return;
        }
        input->setTextValue(text);
        input->accept();
    });
}

// Each press clears the prompter first, so a check sees only that action's messages.
TEST_F(ServerAddressBookTest, GroupDialogKeepsTheServerGroups) {
    TFrmTree1 dialog;
    const auto groups = [this] {
        return rows
            ->value(QStringLiteral("SELECT GROUP_CONCAT(GroupName || '<' || FatherID, ';') FROM "
                                   "(SELECT * FROM PX_Group WHERE CorpID='acme01' ORDER BY ID)"))
            .toString();
    };
    const auto press = [&](TServerGroupAction action) {
        prompter.messages.clear();
        RunUserAction([&] { dialog.GroupButtonClick(action); });
    };
    // Without a current group only a top-level group can be added.
    press(TServerGroupAction::AddChild);
    EXPECT_EQ(prompter.lastText(), QStringLiteral("请先选择上级分组"));
    for (const TServerGroupAction action : {TServerGroupAction::Rename, TServerGroupAction::Delete}) {
        press(action);
        EXPECT_EQ(prompter.lastText(), QStringLiteral("请先选择分组"));
    }
    RunUserAction([&] { dialog.BtnImportClick(); });
    EXPECT_EQ(prompter.lastText(), QStringLiteral("请先选择分组"));

    // The name is stored trimmed, as a top-level group with parent 0.
    AnswerName(QStringLiteral(" 华东 "));
    press(TServerGroupAction::AddRoot);
    ASSERT_EQ(groups(), QStringLiteral("华东<0"));
    const qint64 east =
        rows->value(QStringLiteral("SELECT ID FROM PX_Group WHERE GroupName='华东'")).toLongLong();
    dialog.setCurrentGroup(east);
    AnswerName(QStringLiteral("上海"));
    press(TServerGroupAction::AddChild);
    EXPECT_EQ(groups(), QStringLiteral("华东<0;上海<%1").arg(east));
    EXPECT_EQ(dialog.currentGroup(), east) << "the group that was current stays current";
    // A rejected name box adds nothing. The rename then shows the groups unchanged except for the
    // new name, and no prompt appeared in either step.
    AnswerName(QString());
    press(TServerGroupAction::AddRoot);
    AnswerName(QStringLiteral("华东区"));
    press(TServerGroupAction::Rename);
    EXPECT_EQ(groups(), QStringLiteral("华东区<0;上海<%1").arg(east));
    EXPECT_TRUE(prompter.messages.empty());

    // A group that holds a number cannot be deleted. The empty 上海 group can.
    serverNumber(east, QStringLiteral("13800000001"), QStringLiteral("张三"));
    press(TServerGroupAction::Delete);
    EXPECT_EQ(prompter.lastText(), QStringLiteral("本分组存在明细，不能删除"));
    const qint64 shanghai =
        rows->value(QStringLiteral("SELECT ID FROM PX_Group WHERE GroupName='上海'")).toLongLong();
    dialog.setCurrentGroup(shanghai);
    press(TServerGroupAction::Delete);
    EXPECT_TRUE(prompter.messages.empty());
    EXPECT_EQ(groups(), QStringLiteral("华东区<0"));
    dialog.setCurrentGroup(east);
    AnswerName(QStringLiteral("杭州"));
    press(TServerGroupAction::AddChild);
    dialog.show();
    // Gives the shown dialog a moment to paint before it is grabbed.
    QTest::qWait(20);
    EXPECT_TRUE(dialog.grab().save(qEnvironmentVariable("WREN_SCREENSHOT_DIR", home()) +
                                   QStringLiteral("/frmtree1.png")));
    dialog.hide();
    rows->exec(QStringLiteral("DELETE FROM PX_Group WHERE GroupName='杭州'"));

    // The server refuses a subgroup of a group that is gone.
    dialog.setCurrentGroup(east);
    rows->exec(QStringLiteral("DELETE FROM PX_PHONE"));
    rows->exec(QStringLiteral("DELETE FROM PX_Group"));
    AnswerName(QStringLiteral("孤儿"));
    press(TServerGroupAction::AddChild);
    EXPECT_EQ(prompter.texts(), QStringList{QStringLiteral("更新失败")});
    EXPECT_EQ(groups(), QString());

    // With the server stopped, loading groups fails with a connection error and leaves the tree
    // empty.
    server.stop();
    prompter.messages.clear();
    EXPECT_FALSE(dialog.loadGroups());
    EXPECT_EQ(prompter.texts(), QStringList{QStringLiteral("连接错误,请重试")});
    EXPECT_EQ(dialog.groupCount(), 0);
}

// A downloaded contact copied into a local group stays a local contact:
// the next download updates the original in its server group and leaves
// the copy where the operator put it.
TEST_F(ServerAddressBookTest, ACopyOfADownloadedContactStaysWhereItWasCopied) {
    // The copy gets SYSID 0, so the next download does not touch it. The original, matched by its
    // server ID, is renamed and stays in its server group.
    const qint64 customers = serverGroup(QStringLiteral("客户"));
    const qint64 zhang = serverNumber(customers, QStringLiteral("13800000001"), QStringLiteral("张三"));
    ASSERT_TRUE(download());
    const qint64 original =
        local(QStringLiteral("SELECT ID FROM People WHERE SYSID=?"), {zhang}).toLongLong();
    const qint64 colleagues =
        local(QStringLiteral("SELECT ID FROM PeopleCat WHERE UID='acme01' AND CatName='同事'")).toLongLong();
    TListModel list(db());
    list.open(ContactListQuery(QStringLiteral("acme01"), QString::number(localGroupOf(customers))));
    ASSERT_EQ(MoveOrCopyContactIds(list, {original}, colleagues, TGroupAction::Copy), 1);

    rows->exec(QStringLiteral("UPDATE PX_PHONE SET PhoneName='张三丰' WHERE ID=?"), {zhang});
    ASSERT_TRUE(download());
    EXPECT_EQ(localRows(QStringLiteral("SELECT PeopleName || '@' || TID || '#' || SYSID FROM People WHERE "
                                       "UID='acme01' ORDER BY ID")),
              (QStringList{QStringLiteral("张三丰@%1#%2").arg(localGroupOf(customers)).arg(zhang),
                           QStringLiteral("张三@%1#0").arg(colleagues)}));
}

// A downloaded contact can be edited; the next download writes over exactly
// the fields the editor names (DownloadOverwriteNote), puts the contact back
// in its server group and keeps every other edit.
TEST_F(ServerAddressBookTest, ADownloadWritesOverTheFieldsTheEditorNames) {
    // Every listed column is set to the same marker, and the phone, sex, dates and group are
    // changed too. After a download, the columns whose value no longer matches the edit must be
    // exactly DownloadedContactColumns.
    const qint64 customers = serverGroup(QStringLiteral("客户"));
    const qint64 zhang = serverNumber(customers, QStringLiteral("13800000001"), QStringLiteral("张三"),
                                      QStringLiteral("1"), QStringLiteral("1990-05-01"));
    ASSERT_TRUE(download());
    const qint64 id = local(QStringLiteral("SELECT ID FROM People WHERE SYSID=?"), {zhang}).toLongLong();
    QVariantMap edits;
    for (const char* column :
         {"PeopleName", "Company", "CompanyTel", "CompanyAddr", "Email", "QQ", "sMemo", "PIDX", "CompanyDept",
          "CompanyLevel", "CompanyFax", "CompanyCat", "HomeAddr", "HomeTel", "MSN", "Cust12"})
        edits.insert(QLatin1String(column), QStringLiteral("改过"));
    edits.insert(QStringLiteral("Phone1"), QStringLiteral("13911110000"));
    edits.insert(QStringLiteral("Sex"), QStringLiteral("女"));
    edits.insert(QStringLiteral("Born"), QStringLiteral("2001-02-03"));
    edits.insert(QStringLiteral("sDate1"), QStringLiteral("2002-03-04"));
    edits.insert(QStringLiteral("TID"), 1);
    QString error;
    TContactValues values;
    ASSERT_TRUE(ReadContact(db(), QStringLiteral("acme01"), id, &values, &error)) << error.toStdString();
    // The two date columns are passed to SaveContact as QDate values parsed from ISO text. Every
    // other edit is passed as given.
    for (auto it = edits.cbegin(); it != edits.cend(); ++it)
        values.insert(it.key(), it.key() == QLatin1String("Born") || it.key() == QLatin1String("sDate1")
                                    ? QVariant(QDate::fromString(it.value().toString(), Qt::ISODate))
                                    : it.value());
    ASSERT_EQ(SaveContact(db(), id, values, &error), id) << error.toStdString();

    ASSERT_TRUE(download());
    const QVariantMap after = row(QStringLiteral("People"), id);
    QStringList overwritten;
    // TID is left out here and checked on its own below, because the download moves the contact
    // back to its server group.
    for (auto it = edits.cbegin(); it != edits.cend(); ++it)
        if (it.key() != QLatin1String("TID") && after.value(it.key()).toString() != it.value().toString())
            overwritten << it.key();
    QStringList named = DownloadedContactColumns();
    named.sort();
    overwritten.sort();
    EXPECT_EQ(overwritten, named);
    EXPECT_EQ(after.value(QStringLiteral("TID")).toLongLong(), localGroupOf(customers));
    // The note shown to the editor must name each overwritten field by its caption.
    const QString note = DownloadOverwriteNote(db());
    for (const char* caption :
         {"手机号码", "姓名", "性别", "生日", "公司名称", "公司电话", "公司地址", "Email", "QQ", "备注"})
        EXPECT_TRUE(note.contains(QString::fromUtf8(caption))) << caption;
}

} // namespace
