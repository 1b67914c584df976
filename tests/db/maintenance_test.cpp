#include "db/maintenance.h"

#include "common/files.h"

#include "dbtestsupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlQuery>

namespace {

using MaintenanceTest = TDbTest;

// Fills the account with one row of everything "删除所有记录" is about.
void FillAccount(TDbTest& test, TDM& dm, const QString& uid) {
    Q_UNUSED(test);
    const qlonglong root =
        dm.GetValue(QStringLiteral("SELECT ID FROM PeopleCat WHERE UID=? AND CatName='本地地址簿'"), {uid})
            .toLongLong();
    const QVariantList u{uid};
    EXPECT_EQ(
        dm.ExecSql(QStringLiteral("INSERT INTO PeopleCat(CatName,UPID,UID,ImgIdx) VALUES('客户',?,?,1)"),
                   {root, uid}),
        1);
    EXPECT_EQ(
        dm.ExecSql(
            QStringLiteral("INSERT INTO People(UID,TID,PeopleName,Phone1) VALUES(?,?,'张三','13800000001')"),
            {uid, root}),
        1);
    EXPECT_EQ(
        dm.ExecSql(QStringLiteral("INSERT INTO SMS(UID,TID,PHONE1,Content) VALUES(?,2,'13800000001','你好')"),
                   u),
        1);
    EXPECT_EQ(
        dm.ExecSql(QStringLiteral("INSERT INTO MMS(UID,TID,PHONE1,Title) VALUES(?,2,'13800000001','贺卡')"),
                   u),
        1);
    EXPECT_EQ(
        dm.ExecSql(QStringLiteral("INSERT INTO MMSLetter(UID,Title,Content,iLen) VALUES(?,'贺卡',X'0102',2)"),
                   u),
        1);
    EXPECT_EQ(dm.ExecSql(QStringLiteral("INSERT INTO Letter(UID,TID,Content) VALUES(?,-1,'自己的短语')"), u),
              1);
    EXPECT_EQ(
        dm.ExecSql(QStringLiteral("INSERT INTO Letter(UID,TID,Content,IsSys) VALUES(?,7,'下载的短语',1)"), u),
        1);
    EXPECT_EQ(
        dm.ExecSql(QStringLiteral("INSERT INTO SMSW(UID,PHONE1,sFlag) VALUES(?,'13800000001','草稿')"), u),
        1);
    EXPECT_EQ(dm.ExecSql(QStringLiteral("INSERT INTO SMSGW(UID,PHONE1) VALUES(?,'13800000001')"), u), 1);
    EXPECT_EQ(dm.ExecSql(QStringLiteral("INSERT INTO xSetting(UID,TID,sValue) VALUES(?,0,'农业')"), u), 1);
}

TEST_F(MaintenanceTest, DeleteAllRecordsClearsOnlyTheAccountsOwnRecords) {
    ASSERT_TRUE(Login(QStringLiteral("other")));
    FillAccount(*this, *dm, QStringLiteral("other"));
    ASSERT_TRUE(Login(QStringLiteral("me")));
    FillAccount(*this, *dm, QStringLiteral("me"));
    // A server group and its downloaded child go as well.
    Exec(QStringLiteral("INSERT INTO PeopleCat(CatName,UPID,UID,ImgIdx,SYSID) VALUES('销售部',"
                        "(SELECT ID FROM PeopleCat WHERE UID='me' AND SYSID=-1),'me',1,88)"));

    // Declined: nothing happens.
    prompter.answer(TAnswer::Cancel);
    EXPECT_FALSE(DeleteAllRecords());
    EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM People WHERE UID='me'")), 1);

    prompter.answer(TAnswer::Ok);
    int reloaded = 0;
    EXPECT_TRUE(DeleteAllRecords([&] { ++reloaded; }));
    EXPECT_EQ(reloaded, 1);
    EXPECT_EQ(prompter.texts().back(), QStringLiteral("操作成功"));
    EXPECT_EQ(prompter.texts().at(1), QStringLiteral("你确定删除所有记录，包括联系人信息\n此操作不可恢复"));

    const struct {
        const char* sql;
        int me;
    } expected[] = {
        {"SELECT COUNT(*) FROM People WHERE UID=?", 0},
        {"SELECT COUNT(*) FROM SMS WHERE UID=?", 0},
        {"SELECT COUNT(*) FROM MMS WHERE UID=?", 0},
        {"SELECT COUNT(*) FROM MMSLetter WHERE UID=?", 0},
        {"SELECT COUNT(*) FROM Letter WHERE UID=? AND TID=-1", 0},
        {"SELECT COUNT(*) FROM Letter WHERE UID=? AND TID=7", 1},
        {"SELECT COUNT(*) FROM SMSW WHERE UID=?", 1},
        {"SELECT COUNT(*) FROM SMSGW WHERE UID=?", 1},
        {"SELECT COUNT(*) FROM xSetting WHERE UID=?", 1},
        {"SELECT COUNT(*) FROM xCust WHERE UID=?", 20},
        {"SELECT COUNT(*) FROM xSet WHERE UID=?", 3},
        {"SELECT COUNT(*) FROM PeopleCat WHERE UID=?", 1},
        {"SELECT COUNT(*) FROM PeopleCat WHERE UID=? AND CatName='本地地址簿' AND UPID=0", 1},
    };
    for (const auto& row : expected)
        EXPECT_EQ(Count(QString::fromUtf8(row.sql), {QStringLiteral("me")}), row.me) << row.sql;
    // The other account keeps everything.
    EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM People WHERE UID='other'")), 1);
    EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM PeopleCat WHERE UID='other'")), 5);
    EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM SMS WHERE UID='other'")), 1);
    // The shared group query follows the new state.
    EXPECT_EQ(dm->QPeopleCat->rowCount(), 1);
}

TEST_F(MaintenanceTest, CompactionKeepsTheDataAndReopensTheDatabase) {
    ASSERT_TRUE(Login(QStringLiteral("me")));
    FillAccount(*this, *dm, QStringLiteral("me"));
    for (int i = 0; i < 500; ++i)
        Exec(QStringLiteral("INSERT INTO SMS(UID,Content) VALUES('me',?)"), {QString(200, u'字')});
    Exec(QStringLiteral("DELETE FROM SMS WHERE Content<>'你好'"));

    int reopened = 0;
    EXPECT_TRUE(RepairDatabase([&] {
        ++reopened;
        EXPECT_TRUE(dm->IsOpen());
    }));
    EXPECT_EQ(prompter.lastText(), QStringLiteral("压缩成功"));
    EXPECT_EQ(reopened, 1);
    EXPECT_TRUE(dm->IsOpen());
    EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM SMS WHERE UID='me'")), 1);
    EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM People WHERE UID='me'")), 1);
    EXPECT_EQ(dm->QPeopleCat->rowCount(), 5);
    EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("mms.db.compact"))));
    // Writes work again after the file was replaced.
    Exec(QStringLiteral("INSERT INTO SMS(UID,Content) VALUES('me','再来')"));
    EXPECT_EQ(Value(QStringLiteral("PRAGMA integrity_check")), QVariant(QStringLiteral("ok")));
}

TEST_F(MaintenanceTest, AFailedCompactionLeavesTheDatabaseAsItWasAndOpen) {
    ASSERT_TRUE(Login(QStringLiteral("me")));
    FillAccount(*this, *dm, QStringLiteral("me"));
    // The compact copy cannot be written where a folder of its name stands.
    ASSERT_TRUE(QDir().mkpath(path(QStringLiteral("mms.db.compact/blocked"))));

    int reopened = 0;
    EXPECT_FALSE(RepairDatabase([&] { ++reopened; }));
    EXPECT_EQ(prompter.lastText(), QStringLiteral("压缩失败"));
    EXPECT_EQ(reopened, 1);
    EXPECT_TRUE(dm->IsOpen());
    EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM People WHERE UID='me'")), 1);
    EXPECT_EQ(Value(QStringLiteral("PRAGMA integrity_check")), QVariant(QStringLiteral("ok")));
}

TEST_F(MaintenanceTest, RestoreKeepsThePreviousDatabaseAndRefusesForeignFiles) {
    ASSERT_TRUE(Login(QStringLiteral("me")));
    FillAccount(*this, *dm, QStringLiteral("me"));
    // A backup of today's state, then more work that the restore undoes.
    ASSERT_TRUE(BackupDatabase(false));
    const QStringList backups = QDir(path(QStringLiteral("Backup"))).entryList(QDir::Files);
    ASSERT_EQ(backups.size(), 1);
    const QString backup = path(QStringLiteral("Backup/")) + backups.first();
    Exec(QStringLiteral("INSERT INTO People(UID,PeopleName,Phone1) VALUES('me','李四','13800000002')"));

    // Files that are not a database of this client change nothing.
    writeFile(QStringLiteral("notes.db"), "just text");
    QString error;
    EXPECT_FALSE(RestoreDatabase(path(QStringLiteral("notes.db")), &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_FALSE(RestoreDatabase(path(QStringLiteral("missing.db")), &error));
    EXPECT_EQ(error, QStringLiteral("文件不存在"));
    EXPECT_FALSE(RestoreDatabase(path(QStringLiteral("mms.db")), &error));
    EXPECT_TRUE(dm->IsOpen());
    EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM People WHERE UID='me'")), 2);

    EXPECT_TRUE(RestoreDatabase(backup, &error)) << error.toStdString();
    EXPECT_TRUE(dm->IsOpen());
    EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM People WHERE UID='me'")), 1);
    Exec(QStringLiteral("INSERT INTO People(UID,PeopleName,Phone1) VALUES('me','王五','13800000003')"));

    // The database before the restore is kept beside it, whole.
    const QString name = QStringLiteral("bak-check");
    {
        QSqlDatabase bak = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        bak.setDatabaseName(path(QStringLiteral("mms.db.bak")));
        ASSERT_TRUE(bak.open());
        QSqlQuery query(bak);
        ASSERT_TRUE(query.exec(QStringLiteral("SELECT group_concat(PeopleName) FROM People WHERE UID='me'")));
        ASSERT_TRUE(query.next());
        EXPECT_EQ(query.value(0).toString(), QStringLiteral("张三,李四"));
        query.finish();
        bak.close();
    }
    QSqlDatabase::removeDatabase(name);
}

TEST_F(MaintenanceTest, RestoreBeforeLoginNeedsNoOpenDatabase) {
    ASSERT_TRUE(Login(QStringLiteral("me")));
    FillAccount(*this, *dm, QStringLiteral("me"));
    ASSERT_TRUE(CopyDatabaseFile(path(QStringLiteral("mms.db")), path(QStringLiteral("saved.db"))));
    dm->CloseConnection();
    ASSERT_TRUE(QFile::remove(path(QStringLiteral("mms.db"))));

    QString error;
    EXPECT_TRUE(RestoreDatabase(path(QStringLiteral("saved.db")), &error)) << error.toStdString();
    EXPECT_FALSE(dm->IsOpen());
    EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("mms.db.bak"))));
    ASSERT_TRUE(Login(QStringLiteral("me")));
    EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM People WHERE UID='me'")), 1);
}

} // namespace
