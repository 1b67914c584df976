/*
 * Exercises the data module against a fresh program folder. It covers creating the database on
 * first login with its delivered navigation tree and template rows, seeding each new account once
 * from the template, and upgrading an older schema. It also covers reading account settings with
 * defaults, building placeholder lists, filtering shared models per account, running bound
 * statements, and letting a second thread write while a read is open. Most tests log in through
 * the fixture and inspect tables through Value and Count. A separate fixture checks that
 * constructing TDM configures the remote channel without opening the database, and a plain test
 * checks the auto-receive interval parser.
 */
#include "dbtestsupport.h"
#include "remote/channel.h"

#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QSqlError>
#include <QSqlRecord>

#include <atomic>
#include <thread>

namespace {

using DataModuleTest = TDbTest;

// Every table of an account, for "nothing was added" comparisons.
const QStringList kAccountTables = {QStringLiteral("People"), QStringLiteral("PeopleCat"),
                                    QStringLiteral("SMS"),    QStringLiteral("MMS"),
                                    QStringLiteral("Letter"), QStringLiteral("LetterCat"),
                                    QStringLiteral("xCust"),  QStringLiteral("xSetting"),
                                    QStringLiteral("xSet"),   QStringLiteral("MMSLetter")};

// The template's industry list ("联系人-公司行业"), in its order.
QStringList Industries(TDM& dm, const QString& uid) {
    // Reads rows in id order so two accounts' lists can be compared for order as well as content;
    // a failed query gives an empty list, which looks the same as an emptied one.
    QStringList values;
    QSqlQuery query(dm.Conn());
    query.prepare(QStringLiteral("SELECT sValue FROM xSetting WHERE UID=? AND TID=0 ORDER BY ID"));
    query.addBindValue(uid);
    if (query.exec())
        while (query.next())
            values << query.value(0).toString();
    return values;
}

// Counts the rows of every account table plus LeftPanel across all accounts, so two snapshots show
// whether a repeated login added anything anywhere.
QMap<QString, int> RowCounts(TDbTest& test, TDM& dm) {
    Q_UNUSED(test);
    QMap<QString, int> counts;
    for (const QString& table : kAccountTables + QStringList{QStringLiteral("LeftPanel")})
        counts[table] = dm.GetValue(QStringLiteral("SELECT COUNT(*) FROM ") + table).toInt();
    return counts;
}

TEST_F(DataModuleTest, AMissingDatabaseIsCreatedWithItsDeliveredRows) {
    ASSERT_FALSE(QFileInfo::exists(path(QStringLiteral("mms.db"))));
    ASSERT_TRUE(logIn(QStringLiteral("0")));
    EXPECT_TRUE(QFileInfo::exists(path(QStringLiteral("mms.db"))));
    // No build file is left beside the new database.
    EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("mms.db.new"))));
    // No prompt was shown; if one was, its last text is printed.
    EXPECT_TRUE(prompter.messages.empty()) << prompter.lastText().toStdString();

    // Every frame class is reachable from a shown top-level node.
    QSqlQuery rows(dm->Conn());
    ASSERT_TRUE(rows.exec(QStringLiteral("SELECT ID,UPID,OID,TplName,Caption,Tag FROM LeftPanel")));
    QMap<int, QPair<int, int>> parentAndOrder;
    QMap<int, QString> tplOf;
    while (rows.next()) {
        parentAndOrder[rows.value(0).toInt()] = {rows.value(1).toInt(), rows.value(2).toInt()};
        tplOf[rows.value(0).toInt()] = rows.value(3).toString();
        EXPECT_FALSE(rows.value(4).toString().isEmpty());
        EXPECT_FALSE(rows.value(5).toString().isEmpty());
    }
    QSet<QString> reachable;
    // Walks each node up through UPID to a top-level ancestor; the depth cap of 10 stops a cycle
    // from looping forever, and such a node ends on a non-top ancestor and counts as hidden.
    for (auto it = parentAndOrder.cbegin(); it != parentAndOrder.cend(); ++it) {
        int id = it.key();
        bool shown = true;
        for (int depth = 0; depth < 10 && parentAndOrder[id].first != 0; ++depth)
            id = parentAndOrder[id].first;
        // A top-level ancestor makes its subtree shown only with a nonzero OID, e.g. a node whose
        // top ancestor has UPID 0 and OID 0 stays hidden, as does one whose parent id is absent,
        // since operator[] then supplies {0,0}.
        shown = parentAndOrder[id].first == 0 && parentAndOrder[id].second != 0;
        if (shown && !tplOf[it.key()].isEmpty())
            reachable << tplOf[it.key()];
    }
    for (const char* tpl :
         {"TFramePeopleAll", "TFrameSMS", "TFrameMMS", "TFrameLetter", "TFrameSMSLOG", "TFrameMMSLOG",
          "TFrameSMSLOG2", "TFrameMMSLOG2", "TFrameMoney", "TFrameLog", "TFrameSMSW", "TFrameSMSGW"})
        EXPECT_TRUE(reachable.contains(QString::fromLatin1(tpl))) << tpl;

    // The contacts node comes first (it holds the groups), with the all-contacts id "0".
    EXPECT_EQ(
        Value(QStringLiteral("SELECT TplName FROM LeftPanel WHERE UPID=0 AND OID<>0 ORDER BY OID LIMIT 1")),
        QVariant(QStringLiteral("TFramePeopleAll")));
    EXPECT_EQ(Value(QStringLiteral("SELECT Tag FROM LeftPanel WHERE TplName='TFramePeopleAll'")),
              QVariant(QStringLiteral("0")));
    // Report nodes 40 and 41 sit under node 34, and both send-window frames under node 50.
    EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM LeftPanel WHERE ID IN (40,41) AND UPID=34")), 2);
    EXPECT_EQ(
        Count(QStringLiteral(
            "SELECT COUNT(*) FROM LeftPanel WHERE UPID=50 AND TplName IN ('TFrameSMSW','TFrameSMSGW')")),
        2);
    // Message folders: all, drafts, sent, failed, received.
    EXPECT_EQ(Value(QStringLiteral(
                  "SELECT group_concat(Tag) FROM (SELECT Tag FROM LeftPanel WHERE TplName='TFrameSMS' "
                  "ORDER BY OID)")),
              QVariant(QStringLiteral("-1,0,2,3,4")));

    // Template custom fields: twenty, the eleventh with a drop-down list.
    EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM xCust WHERE UID='0' AND TID=1")), 20);
    // group_concat over every template field of that type returning just Cust11 shows that no
    // other field is a list.
    EXPECT_EQ(Value(QStringLiteral("SELECT group_concat(FLD) FROM xCust WHERE UID='0' AND sType='下拉列表'")),
              QVariant(QStringLiteral("Cust11")));
    // Three named settings for the template, matching the three copies a new account gets.
    EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM xSet WHERE UID='0'")), 3);
    EXPECT_GT(Count(QStringLiteral("SELECT COUNT(*) FROM xSetting WHERE UID='0' AND TID=0")), 5);
    EXPECT_EQ(Value(QStringLiteral("SELECT Caption FROM xFld WHERE Fld='PHONE1'")),
              QVariant(QStringLiteral("手机号码")));

    // Column names are matched without case.
    EXPECT_GE(
        dm->ExecSql(QStringLiteral("INSERT INTO sms(phone1, sysid, uid) VALUES('13800000000', 5, '0')")), 1);
    EXPECT_EQ(Value(QStringLiteral("SELECT Phone1 FROM SMS WHERE SysID=5")),
              QVariant(QStringLiteral("13800000000")));
}

TEST_F(DataModuleTest, ANewAccountGetsItsDefaultRowsOnceBesideOtherAccounts) {
    // Two accounts in a row, so the second's seeding must not be disturbed by rows the first
    // already owns.
    ASSERT_TRUE(logIn(QStringLiteral("1001")));
    ASSERT_TRUE(logIn(QStringLiteral("2002")));

    QSqlQuery groups(dm->Conn());
    groups.prepare(
        QStringLiteral("SELECT ID,CatName,UPID,SYSID,ImgIdx FROM PeopleCat WHERE UID=? ORDER BY ID"));
    groups.addBindValue(QStringLiteral("2002"));
    ASSERT_TRUE(groups.exec());
    QStringList seen;
    // Starts at -1 so that a child read before its root shows as '?'; rows come in id order.
    qlonglong root = -1;
    while (groups.next()) {
        const QString name = groups.value(1).toString();
        if (name == QStringLiteral("本地地址簿"))
            root = groups.value(0).toLongLong();
        const qlonglong parent = groups.value(2).toLongLong();
        // Each group becomes name:parent-kind:SYSID:ImgIdx, e.g. '同事:root:0:1' for a group under
        // the root with SYSID 0 and image 1.
        seen << QStringLiteral("%1:%2:%3:%4")
                    .arg(name, parent == 0      ? QStringLiteral("top")
                               : parent == root ? QStringLiteral("root")
                                                : QStringLiteral("?"))
                    .arg(groups.value(3).toInt())
                    .arg(groups.value(4).toInt());
    }
    EXPECT_EQ(seen, (QStringList{QStringLiteral("本地地址簿:top:0:0"), QStringLiteral("同事:root:0:1"),
                                 QStringLiteral("朋友:root:0:1"), QStringLiteral("服务器地址簿:top:-1:0")}));
    // The groups model holds the same four rows, so it was loaded for the logged-in account.
    EXPECT_EQ(dm->QPeopleCat->rowCount(), 4);
    EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM xCust WHERE UID='2002'")), 20);
    // All twenty copied custom fields start hidden.
    EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM xCust WHERE UID='2002' AND Visible<>0")), 0);
    EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM LetterCat WHERE UID='2002' AND ID=-1")), 1);
    // Setting names are copied, values start empty.
    EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM xSet WHERE UID='2002' AND sValue IS NULL")), 3);
    // The industry list is the template's, in its order.
    const QStringList industries = Industries(*dm, QStringLiteral("0"));
    EXPECT_EQ(industries.size(), 11);
    EXPECT_EQ(Industries(*dm, QStringLiteral("2002")), industries);
    EXPECT_EQ(Industries(*dm, QStringLiteral("1001")), industries);
    // With the copied setting values still null, the flags read as off and the interval as 10.
    EXPECT_FALSE(global->account.NoticeBackup);
    EXPECT_FALSE(global->account.AutoRev);
    EXPECT_EQ(global->account.AutoRevTime, 10);

    // Logging in again as either account must add no row to any table.
    const auto before = RowCounts(*this, *dm);
    ASSERT_TRUE(logIn(QStringLiteral("2002")));
    ASSERT_TRUE(logIn(QStringLiteral("1001")));
    EXPECT_EQ(RowCounts(*this, *dm), before);

    // A list the operator emptied stays empty; the guest is the template itself.
    Exec(QStringLiteral("DELETE FROM xSetting WHERE UID='2002'"));
    // A login after the delete must leave the list empty rather than copy the template again.
    ASSERT_TRUE(logIn(QStringLiteral("2002")));
    EXPECT_TRUE(Industries(*dm, QStringLiteral("2002")).isEmpty());
    // The guest account '0' owns the template rows, so its list is still the full eleven.
    ASSERT_TRUE(logIn(QStringLiteral("0")));
    EXPECT_EQ(Industries(*dm, QStringLiteral("0")), industries);
}

TEST_F(DataModuleTest, MissingReportNodesAreAddedAtTheNextLoginOnly) {
    ASSERT_TRUE(logIn(QStringLiteral("0")));
    // Removes the two report nodes so the next login has to put them back.
    Exec(QStringLiteral("DELETE FROM LeftPanel WHERE ID IN (40,41)"));
    ASSERT_TRUE(logIn(QStringLiteral("0")));
    QSqlQuery rows(dm->Conn());
    ASSERT_TRUE(rows.exec(QStringLiteral("SELECT ID,Caption,TplName,ImgIdx,UPID,Tag,OID FROM LeftPanel "
                                         "WHERE ID IN (40,41) ORDER BY ID")));
    QStringList got;
    while (rows.next()) {
        QStringList cells;
        for (int i = 0; i < 7; ++i)
            cells << rows.value(i).toString();
        got << cells.join(u'|');
    }
    // Each row joins ID|Caption|TplName|ImgIdx|UPID|Tag|OID; both return under node 34 with Tag -1
    // and OID equal to ID.
    EXPECT_EQ(got, (QStringList{QStringLiteral("40|短信报告|TFrameSMSLOG2|23|34|-1|40"),
                                QStringLiteral("41|彩信报告|TFrameMMSLOG2|24|34|-1|41")}));
    // A further login with both nodes present must add nothing, so the repair inserts no
    // duplicates.
    const int total = Count(QStringLiteral("SELECT COUNT(*) FROM LeftPanel"));
    ASSERT_TRUE(logIn(QStringLiteral("0")));
    EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM LeftPanel")), total);
}

TEST_F(DataModuleTest, AccountSettingsAreReadWithTheirDefaults) {
    const struct {
        const char* notice;
        const char* autoRev;
        const char* autoRevTime; // nullptr: the row is missing
        const char* wantNotice;
        const char* wantRev;
        int wantTime;
    } cases[] = {
        {" 1 ", "1", "15", "1", "1", 15},
        {"0", " 0", "abc", "0", "0", 10},
        {"1", "1", " 7 ", "1", "1", 7},
        {"1", "1", "", "1", "1", 10},
        {"1", "1", nullptr, "1", "1", 10},
        // Beyond the integers: the longest interval, not 0 (off).
        {"1", "1", "99999999999", "1", "1", kMaxAutoRevTime},
    };
    // Setting names are matched without case ('noticebackup', 'AUTOREVTIME') and values are
    // trimmed, e.g. ' 7 ' gives 7, while 'abc', '' or a missing row give 10.
    ASSERT_TRUE(logIn(QStringLiteral("3003")));
    for (const auto& c : cases) {
        Exec(QStringLiteral("DELETE FROM xSet WHERE UID='3003'"));
        Exec(QStringLiteral("INSERT INTO xSet(UID,sName,sValue) VALUES('3003','noticebackup',?)"),
             {QString::fromUtf8(c.notice)});
        Exec(QStringLiteral("INSERT INTO xSet(UID,sName,sValue) VALUES('3003','AutoRev',?)"),
             {QString::fromUtf8(c.autoRev)});
        if (c.autoRevTime)
            Exec(QStringLiteral("INSERT INTO xSet(UID,sName,sValue) VALUES('3003','AUTOREVTIME',?)"),
                 {QString::fromUtf8(c.autoRevTime)});
        dm->SetParam();
        // The flag is expected true exactly when the wanted text is '1'.
        EXPECT_EQ(global->account.NoticeBackup, qstrcmp(c.wantNotice, "1") == 0) << c.notice;
        EXPECT_EQ(global->account.AutoRev, qstrcmp(c.wantRev, "1") == 0) << c.autoRev;
        EXPECT_EQ(global->account.AutoRevTime, c.wantTime) << (c.autoRevTime ? c.autoRevTime : "(missing)");
    }
}

TEST_F(DataModuleTest, PlaceholdersFollowTheViewColumnsAndVisibleCustomFields) {
    ASSERT_TRUE(logIn(QStringLiteral("4004")));
    // Before any custom field is switched on only standard columns are offered.
    EXPECT_FALSE(global->account.TSPeople.contains(QStringLiteral("<%自定义日期3%>")));
    EXPECT_FALSE(global->account.TSPeopleF.contains(QStringLiteral("ISSELECT")));
    EXPECT_FALSE(global->account.TSPeopleF.contains(QStringLiteral("ID")));
    EXPECT_FALSE(global->account.TSPeopleF.contains(QStringLiteral("UID")));

    // Gives Cust3 and Cust11 captions and makes them visible, while Cust4 gets a caption but stays
    // hidden; the model is requeried first so SetQPeopleFld reads the changed rows.
    Exec(QStringLiteral("UPDATE xCust SET Caption='合同日期', Visible=1 WHERE UID='4004' AND FLD='Cust3'"));
    Exec(QStringLiteral("UPDATE xCust SET Caption='积分', Visible=0 WHERE UID='4004' AND FLD='Cust4'"));
    Exec(QStringLiteral("UPDATE xCust SET Caption='等级', Visible=1 WHERE UID='4004' AND FLD='Cust11'"));
    ASSERT_TRUE(dm->QxCust->Requery());
    dm->SetQPeopleFld();

    // TSPeople and TSPeopleF are parallel: the placeholder at index i stands for the field at the
    // same index, which fieldOf relies on.
    ASSERT_EQ(global->account.TSPeople.size(), global->account.TSPeopleF.size());
    // Returns the field for a placeholder, or an empty string when the placeholder is absent.
    auto fieldOf = [&](const QString& placeholder) {
        const int i = global->account.TSPeople.indexOf(placeholder);
        return i < 0 ? QString() : global->account.TSPeopleF[i];
    };
    // Captions become <%caption%> placeholders and fields come back upper-cased, e.g. Cust3 as
    // CUST3.
    EXPECT_EQ(fieldOf(QStringLiteral("<%合同日期%>")), QStringLiteral("CUST3"));
    EXPECT_EQ(fieldOf(QStringLiteral("<%等级%>")), QStringLiteral("CUST11"));
    // The hidden Cust4 gets no placeholder even though it has a caption.
    EXPECT_EQ(fieldOf(QStringLiteral("<%积分%>")), QString());
    EXPECT_EQ(fieldOf(QStringLiteral("<%手机号码%>")), QStringLiteral("PHONE1"));
    EXPECT_EQ(fieldOf(QStringLiteral("<%姓名%>")), QStringLiteral("PEOPLENAME"));
    EXPECT_EQ(fieldOf(QStringLiteral("<%所属分组%>")), QStringLiteral("CATNAME"));
    EXPECT_FALSE(global->account.TSPeopleF.contains(QStringLiteral("CUST4")));
    // Column order of the view: the name comes before the custom fields, the group name last.
    EXPECT_LT(global->account.TSPeopleF.indexOf(QStringLiteral("PEOPLENAME")),
              global->account.TSPeopleF.indexOf(QStringLiteral("CUST3")));
    EXPECT_EQ(global->account.TSPeopleF.last(), QStringLiteral("CATNAME"));
    // Building the lists leaves the custom-field model filtered to TID=1.
    EXPECT_EQ(dm->QxCust->RecordFilter(), QStringLiteral("TID=1"));
}

TEST_F(DataModuleTest, StatementsTakeBoundValuesAndReportErrorsQuietly) {
    ASSERT_TRUE(logIn(QStringLiteral("0")));
    // Quotes, a semicolon and SQL text in a bound value must be stored verbatim, not run.
    const QString name = QStringLiteral("O'Brien \"x\"; DROP TABLE People");
    EXPECT_EQ(dm->ExecSql(QStringLiteral("INSERT INTO People(UID,PeopleName,Phone1) VALUES(?,?,?)"),
                          {QStringLiteral("0"), name, QStringLiteral("13900000001")}),
              1);
    Exec(QStringLiteral("INSERT INTO People(UID,PeopleName,Phone1) VALUES('0','b','13900000002')"));
    EXPECT_EQ(Value(QStringLiteral("SELECT PeopleName FROM People WHERE Phone1=?"),
                    {QStringLiteral("13900000001")}),
              QVariant(name));
    // Exactly one row, or null.
    EXPECT_TRUE(Value(QStringLiteral("SELECT PeopleName FROM People WHERE UID='0'")).isNull());
    EXPECT_TRUE(Value(QStringLiteral("SELECT PeopleName FROM People WHERE ID=-5")).isNull());
    // A statement that cannot be prepared also gives null, without a prompt.
    EXPECT_TRUE(Value(QStringLiteral("SELECT nothing FROM nowhere")).isNull());
    // ExecSql returns the affected row count, here both rows of account '0'.
    EXPECT_EQ(dm->ExecSql(QStringLiteral("UPDATE People SET IsSelect=1 WHERE UID=?"), {QStringLiteral("0")}),
              2);
    // A failing statement returns -99 instead of prompting, as the empty prompter below confirms.
    EXPECT_EQ(dm->ExecSql(QStringLiteral("UPDATE nowhere SET x=1")), -99);
    EXPECT_TRUE(prompter.messages.empty());
}

TEST_F(DataModuleTest, EachAccountSeesOnlyItsOwnSharedRows) {
    // A1 adds an industry of its own and a shared letter category with UID '-1'; B2 then adds its
    // own industry and logs in again so the models reload.
    ASSERT_TRUE(logIn(QStringLiteral("A1")));
    Exec(QStringLiteral("INSERT INTO xSetting(UID,TID,sValue) VALUES('A1',0,'农业')"));
    Exec(QStringLiteral("INSERT INTO LetterCat(ID,CatName,UPID,UID,IsSys) VALUES(7,'节日祝福',0,'-1',1)"));
    ASSERT_TRUE(logIn(QStringLiteral("B2")));
    Exec(QStringLiteral("INSERT INTO xSetting(UID,TID,sValue) VALUES('B2',0,'渔业')"));
    ASSERT_TRUE(logIn(QStringLiteral("B2")));

    // Collects one field from every row the model currently holds.
    auto column = [](TDataSetModel* model, const QString& field) {
        QStringList values;
        for (int row = 0; row < model->rowCount(); ++row)
            values << model->Value(row, field).toString();
        return values;
    };
    const QStringList groupOwners = column(dm->QPeopleCat, QStringLiteral("UID"));
    // Only B2's four groups are loaded, none of A1's.
    EXPECT_EQ(groupOwners.count(QStringLiteral("B2")), 4);
    EXPECT_EQ(groupOwners.size(), 4);
    const QStringList industries = Industries(*dm, QStringLiteral("0"));
    // B2's list is the template's industries followed by its own entry; A1's entry is filtered
    // out.
    EXPECT_EQ(column(dm->QxSetting, QStringLiteral("sValue")),
              industries + QStringList{QStringLiteral("渔业")});
    EXPECT_EQ(column(dm->QxCust, QStringLiteral("UID")).count(QStringLiteral("B2")), 20);
    EXPECT_EQ(dm->QxCust->rowCount(), 20);
    // Own "自定义短语" plus the shared categories, ordered by id.
    EXPECT_EQ(column(dm->QLetterCat, QStringLiteral("CatName")),
              (QStringList{QStringLiteral("自定义短语"), QStringLiteral("节日祝福")}));
    // The shared category has UID '-1', and B2 sees it even though A1 inserted it.
    EXPECT_EQ(column(dm->QLetterCat, QStringLiteral("UID")),
              (QStringList{QStringLiteral("B2"), QStringLiteral("-1")}));

    // The settings dialog appends and deletes list entries through the shared query.
    QSqlRecord entry = dm->QxSetting->record();
    entry.setValue(QStringLiteral("UID"), QStringLiteral("B2"));
    entry.setValue(QStringLiteral("TID"), 0);
    entry.setValue(QStringLiteral("sValue"), QStringLiteral("林业"));
    ASSERT_TRUE(dm->QxSetting->insertRecord(-1, entry));
    ASSERT_TRUE(dm->QxSetting->submitAll());
    // Two more rows than the industries: B2's earlier entry plus the new one.
    EXPECT_EQ(dm->QxSetting->rowCount(), industries.size() + 2);
    // FindRow locates the entry by value; removing that row and submitting deletes it from the
    // table.
    ASSERT_TRUE(
        dm->QxSetting->removeRow(dm->QxSetting->FindRow(QStringLiteral("sValue"), QStringLiteral("渔业"))));
    ASSERT_TRUE(dm->QxSetting->submitAll());
    EXPECT_EQ(column(dm->QxSetting, QStringLiteral("sValue")),
              industries + QStringList{QStringLiteral("林业")});
    // The table holds B2's copied industries plus its one remaining entry.
    EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM xSetting WHERE UID='B2'")), industries.size() + 1);

    // A record filter narrows the model to the two top-level groups, and an empty filter brings
    // back all four.
    ASSERT_TRUE(dm->QPeopleCat->SetRecordFilter(QStringLiteral("UPID=0")));
    EXPECT_EQ(dm->QPeopleCat->rowCount(), 2);
    ASSERT_TRUE(dm->QPeopleCat->SetRecordFilter(QString()));
    EXPECT_EQ(dm->QPeopleCat->rowCount(), 4);
}

TEST_F(DataModuleTest, AnUnreadableDatabaseIsReportedAndNotReplaced) {
    // 4096 bytes of 'x' are not a SQLite database, so opening it must fail.
    writeFile(QStringLiteral("mms.db"), QByteArray(4096, 'x'));
    EXPECT_FALSE(logIn(QStringLiteral("1001")));
    // Exactly one prompt, reporting the connection failure and ending with the permissions hint.
    ASSERT_EQ(prompter.messages.size(), 1u);
    EXPECT_TRUE(prompter.lastText().startsWith(QStringLiteral("连接数据库失败,")));
    EXPECT_TRUE(prompter.lastText().endsWith(
        QStringLiteral("\n可能权限不足，请在安装目录设置足够的权限，如Everyone--完全控制")));
    // The unreadable file is left byte for byte as it was, not replaced by a new database.
    EXPECT_EQ(readFile(QStringLiteral("mms.db")), QByteArray(4096, 'x'));
    EXPECT_FALSE(dm->IsOpen());
}

TEST_F(DataModuleTest, AnotherThreadWritesWhileTheWindowReadsAList) {
    ASSERT_TRUE(logIn(QStringLiteral("0")));
    // Two thousand contacts in one transaction, so the list below has many rows left after its
    // first one.
    ASSERT_TRUE(dm->Conn().transaction());
    QSqlQuery insert(dm->Conn());
    insert.prepare(QStringLiteral("INSERT INTO People(UID,Phone1) VALUES('0',?)"));
    for (int i = 0; i < 2000; ++i) {
        insert.addBindValue(QStringLiteral("139%1").arg(i, 8, 10, QLatin1Char('0')));
        ASSERT_TRUE(insert.exec());
    }
    ASSERT_TRUE(dm->Conn().commit());

    // A list left half-read keeps its statement open, as a grid model does.
    QSqlQuery list(dm->Conn());
    ASSERT_TRUE(list.exec(QStringLiteral("SELECT * FROM vPeople WHERE UID='0'")));
    ASSERT_TRUE(list.next());

    // Stays -1 until the worker's insert reports its affected rows.
    std::atomic<int> written{-1};
    QString threadError;
    std::thread worker([&] {
        {
            QSqlDatabase db = TDM::OpenThreadConnection(QStringLiteral("modem-test"), &threadError);
            QSqlQuery query(db);
            if (query.exec(
                    QStringLiteral("INSERT INTO SMSW(UID,PHONE1,sFlag) VALUES('0','13800000000','草稿')")))
                written = query.numRowsAffected();
            else
                threadError = query.lastError().text();
        }
        TDM::CloseThreadConnection(QStringLiteral("modem-test"));
    });
    // Joined before checking, so the write finishes while the main connection's read is still
    // open.
    worker.join();
    EXPECT_EQ(written.load(), 1) << threadError.toStdString();
    // The open read continues after the other connection's commit.
    EXPECT_TRUE(list.next());
    list.finish();
    // The worker's draft is visible on the main connection once the read is finished.
    EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM SMSW")), 1);
}

} // namespace

namespace {

using DataModuleCreationTest = TProgramFolderTest;

TEST_F(DataModuleCreationTest, CreatingTheDataModuleConfiguresTheRemoteChannelWithoutOpeningTheDatabase) {
    TGlobal global;
    // A URL set before TDM exists, to check that it is copied into the remote channel.
    global.settings.URL = QStringLiteral("http://127.0.0.1:9/configured");
    // Saved so the channel's settings can be restored after dm is gone.
    const TChannelSettings before = RemoteChannel().Settings();
    {
        TDM dm(global);
        // Constructing TDM makes it the module returned by DM(); destroying it clears that, as
        // checked at the end.
        EXPECT_EQ(DM(), &dm);
        EXPECT_EQ(RemoteChannel().Settings().url, global.settings.URL);
        // The constructor opens no connection and creates no database file.
        EXPECT_FALSE(dm.IsOpen());
        EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("mms.db"))));
    }
    RemoteChannel().Configure(before);
    EXPECT_EQ(DM(), nullptr);
}

} // namespace

namespace {

TEST_F(DataModuleTest, TheDatabaseIsCreatedForItsOwnerOnly) {
    ASSERT_TRUE(logIn(QStringLiteral("me")));
    // The database file is readable and writable by its owner only.
    EXPECT_EQ(QFileInfo(path(QStringLiteral("mms.db"))).permissions(),
              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser |
                  QFileDevice::WriteUser);
    // The WAL and shared-memory files that SQLite creates beside it grant no read to group or
    // others.
    for (const char* log : {"mms.db-wal", "mms.db-shm"})
        EXPECT_EQ(QFileInfo(path(QLatin1String(log))).permissions() &
                      (QFileDevice::ReadOther | QFileDevice::ReadGroup),
                  0)
            << log;
}

TEST_F(DataModuleTest, AnOlderDatabaseIsBroughtUpToDateAtLogin) {
    ASSERT_TRUE(logIn(QStringLiteral("me")));
    // As an earlier version left it: LetterCat without its unique key, a
    // category twice, and the template's Cust10 offered as a list.
    Exec(QStringLiteral("DROP INDEX UX_LetterCat_UID_ID"));
    Exec(QStringLiteral("CREATE INDEX IX_LetterCat_UID_ID ON LetterCat (UID, ID)"));
    Exec(QStringLiteral("DROP INDEX IX_SMS_UID_TID_ID"));
    // A second own category with ID -1 besides the seeded one, a shared category, and a phrase
    // filed under -1.
    Exec(QStringLiteral("INSERT INTO LetterCat(CatName,UPID,ID,IsSys,UID) VALUES('自定义短语',0,-1,0,'me')"));
    Exec(QStringLiteral("INSERT INTO LetterCat(CatName,UPID,ID,IsSys,UID) VALUES('节日',0,7,1,'-1')"));
    Exec(QStringLiteral("INSERT INTO Letter(UID,TID,Content) VALUES('me',-1,'自己的短语')"));
    // Marks the template's Cust10 as a list as well.
    Exec(QStringLiteral(
        "UPDATE xCust SET sType='下拉列表', Caption='自定义列表1' WHERE UID='0' AND FLD='Cust10'"));
    ASSERT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM LetterCat WHERE UID='me' AND ID=-1")), 2);

    // This login must remove the duplicate, keep the shared category and the phrase, restore both
    // indexes and undo the Cust10 change.
    ASSERT_TRUE(logIn(QStringLiteral("me")));
    EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM LetterCat WHERE UID='me' AND ID=-1")), 1);
    EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM LetterCat WHERE UID='-1' AND ID=7")), 1);
    EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM Letter WHERE UID='me' AND TID=-1")), 1);
    EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM sqlite_master WHERE name='IX_SMS_UID_TID_ID'")), 1)
        << "a folder is read a window at a time by its index";
    // The unique key is back, so another own category with ID -1 is refused.
    EXPECT_LT(dm->ExecSql(QStringLiteral(
                  "INSERT INTO LetterCat(CatName,UPID,ID,IsSys,UID) VALUES('再来',0,-1,0,'me')")),
              0);
    // Only the template's Cust11 is a list; a new account copies that.
    EXPECT_EQ(Value(QStringLiteral("SELECT group_concat(FLD) FROM xCust WHERE UID='0' AND sType='下拉列表'")),
              QVariant(QStringLiteral("Cust11")));
    // A new account created after the repair copies only Cust11 as a list.
    ASSERT_TRUE(logIn(QStringLiteral("new")));
    EXPECT_EQ(
        Value(QStringLiteral("SELECT group_concat(FLD) FROM xCust WHERE UID='new' AND sType='下拉列表'")),
        QVariant(QStringLiteral("Cust11")));
}

TEST_F(DataModuleTest, AnOlderDatabaseGetsTheContactSearchIndexAtLogin) {
    ASSERT_TRUE(logIn(QStringLiteral("me")));
    // As an earlier version left it: no search tables, contacts already there.
    for (const char* statement :
         {"DROP TRIGGER People_Search_Note_Insert", "DROP TRIGGER People_Search_Note_Update",
          "DROP TRIGGER People_Search_Note_Delete", "DROP TABLE PeopleSearchQueue",
          "DROP TABLE PeopleSearchIndex", "DROP TABLE PeopleSearch"})
        Exec(QLatin1String(statement));
    // A contact inserted while no search tables or triggers exist, so only the login's rebuild can
    // index it.
    Exec(QStringLiteral(
        "INSERT INTO People (UID, TID, PeopleName, Phone1) VALUES ('me', 1, '王小明', '13911112222')"));

    ASSERT_TRUE(logIn(QStringLiteral("me")));
    // Keys holds the name and phone joined by a newline, and Initials from its second character
    // holds the initials, e.g. 王小明 gives wxm.
    EXPECT_EQ(Value(QStringLiteral("SELECT Keys || '|' || substr(Initials, 2) FROM PeopleSearch")),
              QVariant(QStringLiteral("王小明\n13911112222|wxm")));
    // The full-text index finds the contact by a phrase spanning the end of the name and the start
    // of the phone.
    EXPECT_EQ(Count(QStringLiteral(
                  "SELECT COUNT(*) FROM PeopleSearchIndex WHERE PeopleSearchIndex MATCH '\"小明\n139\"'")),
              1);
    // And it is kept from now on.
    Exec(QStringLiteral("UPDATE People SET PeopleName='李四'"));
    // The entry follows the rename without another login, e.g. 李四 gives ls.
    EXPECT_EQ(Value(QStringLiteral("SELECT substr(Initials, 2) FROM PeopleSearch")),
              QVariant(QStringLiteral("ls")));
}

// Numbers are clamped to 0..1440 minutes, including values too large for an int, e.g. 2147483648
// gives 1440 and a huge negative value gives 0, while text that is not an integer, including ''
// and '1.5', gives 10.
TEST(AutoRevTimeFromText, NumbersAreClampedAndWordsGiveTen) {
    const struct {
        const char* text;
        int minutes;
    } cases[] = {{"5", 5},
                 {" 30 ", 30},
                 {"0", 0},
                 {"-3", 0},
                 {"1440", 1440},
                 {"1441", 1440},
                 {"2147483648", 1440},
                 {"99999999999999999999999", 1440},
                 {"-99999999999999999999999", 0},
                 {"abc", 10},
                 {"", 10},
                 {"1.5", 10}};
    for (const auto& c : cases)
        EXPECT_EQ(AutoRevTimeFromText(QLatin1String(c.text)), c.minutes) << c.text;
}

} // namespace
