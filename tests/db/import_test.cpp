// The import of an older installation's database. No tool here writes Access
// files, so the mapping is checked on a SQLite file of the old layout read
// through the same reader interface; the Access reader itself is checked on
// a real Jet 4 sample.
#include "db/importold.h"
#include "db/olddb.h"
#include "db/ui/importolddialog.h"

#include "dbtestsupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSqlError>
#include <QUuid>

namespace {

// Writes a database of the old client's layout.
class TOldFixture {
public:
    // create: lay out the old tables in a new file; else open an existing one.
    explicit TOldFixture(const QString& file, bool create = true) : name_(QUuid::createUuid().toString()) {
        // Each fixture registers its own connection under a fresh UUID name, so it never replaces
        // the default connection the test's database uses. It also never collides with another
        // fixture's connection.
        db_ = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name_);
        db_.setDatabaseName(file);
        EXPECT_TRUE(db_.open());
        // With create false the file already holds the old tables, and the fixture only reopens it
        // to alter what WriteTypicalOldDatabase wrote.
        if (!create)
            return;
        // The column names follow the old layout the import reads. The inserts below fill only a
        // few of them.
        Exec("CREATE TABLE PeopleCat (ID INTEGER PRIMARY KEY, CatName TEXT, UPID INTEGER, UID TEXT, ImgIdx "
             "INTEGER)");
        Exec("CREATE TABLE People (ID INTEGER PRIMARY KEY, UID TEXT, TID INTEGER, IsSelect INTEGER, "
             "PeopleName TEXT, "
             "Sex TEXT, PIDX TEXT, Born TEXT, sDate1 TEXT, sDate2 TEXT, sDate3 TEXT, isSendBorn INTEGER, "
             "isSend1 INTEGER, "
             "isSend2 INTEGER, isSend3 INTEGER, Phone1 TEXT, Company TEXT, CompanyDept TEXT, CompanyLevel "
             "TEXT, "
             "CompanyTel TEXT, CompanyFax TEXT, CompanyAddr TEXT, CompanyCat TEXT, HomeAddr TEXT, HomeTel "
             "TEXT, QQ TEXT, "
             "MSN TEXT, Email TEXT, sMemo TEXT, Cust1 TEXT, Cust2 TEXT, Cust3 TEXT, Cust4 REAL, Cust5 REAL, "
             "Cust6 REAL, "
             "Cust7 TEXT, Cust8 INTEGER, Cust9 INTEGER, cust10 TEXT, Cust11 TEXT, Cust12 TEXT, Cust13 TEXT, "
             "Cust14 TEXT, "
             "Cust15 TEXT, Cust16 TEXT, Cust17 TEXT, Cust18 TEXT, Cust19 TEXT, Cust20 TEXT)");
        Exec("CREATE TABLE xCust (TID INTEGER, FLD TEXT, Caption TEXT, sType TEXT, UID TEXT, Visible "
             "INTEGER, sList TEXT)");
        Exec("CREATE TABLE sms (ID INTEGER PRIMARY KEY, TID INTEGER, UID TEXT, PID INTEGER, IsSelect "
             "INTEGER, sFlag TEXT, "
             "PeopleName TEXT, PHONE1 TEXT, Content TEXT, SmsCnt INTEGER, SendTime TEXT, SenddTime TEXT, "
             "RevTime TEXT, "
             "IsAuto INTEGER, IsRead INTEGER, sMemo TEXT, sErr TEXT, ExtCode TEXT)");
    }
    ~TOldFixture() {
        db_.close();
        // Dropping the member's handle before removeDatabase leaves no QSqlDatabase still
        // referring to the named connection, which Qt requires before removing it.
        db_ = QSqlDatabase();
        QSqlDatabase::removeDatabase(name_);
    }
    // Parameters bind positionally in list order. A failing ASSERT here returns only from Exec, so
    // the calling test records the failure and carries on.
    void Exec(const char* sql, const QVariantList& params = {}) {
        QSqlQuery query(db_);
        ASSERT_TRUE(query.prepare(QString::fromUtf8(sql))) << sql;
        for (const QVariant& param : params)
            query.addBindValue(param);
        ASSERT_TRUE(query.exec()) << sql << " " << query.lastError().text().toStdString();
    }
    // ImgIdx is always 1 here; the mapping test later checks that this 1 survives on an imported
    // group.
    void Group(int id, const QString& name, int parent, const QString& uid = QStringLiteral("me")) {
        Exec("INSERT INTO PeopleCat(ID,CatName,UPID,UID,ImgIdx) VALUES(?,?,?,?,1)", {id, name, parent, uid});
    }
    void Person(int group, const QString& name, const QString& phone,
                const QString& uid = QStringLiteral("me")) {
        // Every person gets the same fixed values: Born with a 'T' separator, Cust3 as a bare
        // date, Cust4 as the text '12.5', Cust7 as 'True' and IsSelect NULL. The mapping test
        // expects them to arrive as "1980-02-03 00:00:00", "2009-10-11 00:00:00", 12.5, 1 and 0.
        Exec("INSERT INTO People(UID,TID,PeopleName,Phone1,IsSelect,Born,Cust3,Cust4,Cust7) "
             "VALUES(?,?,?,?,NULL,'1980-02-03T00:00:00','2009-10-11','12.5','True')",
             {uid, group, name, phone});
    }
    // Only the folder, account and phone vary per message. PID 77, IsSelect 1, SmsCnt 1, IsAuto 0
    // and IsRead 1 are fixed, and the expected rows show what each becomes.
    void Sms(int folder, const QString& phone, const QString& uid = QStringLiteral("me")) {
        Exec("INSERT INTO "
             "sms(TID,UID,PID,IsSelect,sFlag,PeopleName,PHONE1,Content,SmsCnt,SendTime,IsAuto,IsRead) "
             "VALUES(?,?,77,1,'成功','张三',?,'旧短信',1,'2008-05-06T10:20:30',0,1)",
             {folder, uid, phone});
    }

private:
    QString name_;
    QSqlDatabase db_;
};

class ImportOldTest : public TDbTest {
protected:
    void SetUp() override {
        TDbTest::SetUp();
        // Rows written with the fixtures' default uid "me" belong to the logged-in account. Rows
        // under "other" must be left out.
        ASSERT_TRUE(logIn(QStringLiteral("me")));
        oldFile = path(QStringLiteral("old/sms.db"));
        // The SQLite driver creates a missing file on open but not its directory, so "old" is made
        // first.
        QDir().mkpath(path(QStringLiteral("old")));
    }

    // The old installation: root "联系人" with 同事 (a name the new database
    // has) and 老客户, which has a child VIP; another account's group; SMS in
    // four folders.
    void WriteTypicalOldDatabase() {
        // Group 1 has parent 0 and is the old root; group 5 is another account's. Group 3 holds a
        // second contact whose phone the mapping test puts in the new database first. The xCust
        // rows spell the same field 'cust3' for "me" and 'Cust3' for "other".
        TOldFixture old(oldFile);
        old.Group(1, QStringLiteral("联系人"), 0);
        old.Group(2, QStringLiteral("同事"), 1);
        old.Group(3, QStringLiteral("老客户"), 1);
        old.Group(4, QStringLiteral("VIP"), 3);
        old.Group(5, QStringLiteral("别人的组"), 0, QStringLiteral("other"));
        old.Person(1, QStringLiteral("根里的人"), QStringLiteral("13900000001"));
        old.Person(2, QStringLiteral("老同事"), QStringLiteral("13900000002"));
        old.Person(3, QStringLiteral("老客户甲"), QStringLiteral("13900000003"));
        old.Person(4, QStringLiteral("大客户"), QStringLiteral("13900000004"));
        old.Person(3, QStringLiteral("已有号码"), QStringLiteral("13700000000"));
        old.Person(5, QStringLiteral("别人的联系人"), QStringLiteral("13900000005"), QStringLiteral("other"));
        old.Exec("INSERT INTO xCust VALUES(1,'cust3','合同日期','日期','me',1,'')");
        old.Exec("INSERT INTO xCust VALUES(1,'Cust11','等级','下拉列表','me',1,'金,银,铜')");
        old.Exec("INSERT INTO xCust VALUES(1,'Cust3','别人的字段','日期','other',1,'')");
        // Each message's phone ends in its folder number. The insert order 2, 3, 0, 4 is the order
        // the mapping test expects by ID.
        for (int folder : {2, 3, 0, 4})
            old.Sms(folder, QStringLiteral("1390000000") + QString::number(folder));
    }

    // Looks up a group of account "me" in the new database, not in the old file.
    qlonglong GroupId(const QString& name) {
        return Value(QStringLiteral("SELECT ID FROM PeopleCat WHERE UID='me' AND CatName=?"), {name})
            .toLongLong();
    }

    // Opening the old file and running the import both report through error; a failure in either
    // step returns false.
    bool Import(QString* error, TImportOldResult* result = nullptr) {
        std::unique_ptr<TOldDatabase> old = OpenOldDatabase(oldFile, error);
        if (!old)
            return false;
        return ImportOldDatabase(*old, *dm, QStringLiteral("me"), result, error);
    }

    QString oldFile;
};

TEST_F(ImportOldTest, GroupsContactsCustomFieldsAndSmsAreMapped) {
    // The existing contact's phone equals that of the old contact in group 3, so that old contact
    // is skipped. The group it goes into must already exist for GroupId to find it.
    Exec(QStringLiteral("INSERT INTO People(UID,TID,PeopleName,Phone1) VALUES('me',?,'现有','13700000000')"),
         {GroupId(QStringLiteral("朋友"))});
    WriteTypicalOldDatabase();
    QString error;
    TImportOldResult result;
    ASSERT_TRUE(Import(&error, &result)) << error.toStdString();
    // Worked counts: two of the five old groups belong to "me" and are new names (老客户, VIP). The
    // root maps onto an existing group, 同事 already exists, and group 5 is foreign. Five old
    // contacts are "me"'s; one is skipped for its phone, leaving 4.
    EXPECT_EQ(result.groupsAdded, 2);
    EXPECT_EQ(result.contactsAdded, 4);
    EXPECT_EQ(result.contactsSkipped, 1);
    EXPECT_EQ(result.smsAdded, 4);

    // The group the old root's contacts land in, taken as the first top-level group per the
    // comment below.
    const qlonglong local = GroupId(QStringLiteral("本地地址簿"));
    // The old root's contacts go straight into the first top-level group, its
    // children under it; an existing name gets no second group.
    EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM PeopleCat WHERE UID='me' AND CatName='同事'")), 1);
    EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM PeopleCat WHERE UID='me' AND CatName='联系人'")), 0);
    EXPECT_EQ(Value(QStringLiteral("SELECT UPID FROM PeopleCat WHERE UID='me' AND CatName='老客户'")),
              QVariant(local));
    EXPECT_EQ(Value(QStringLiteral("SELECT ImgIdx FROM PeopleCat WHERE UID='me' AND CatName='老客户'")),
              QVariant(1));
    EXPECT_EQ(Value(QStringLiteral("SELECT UPID FROM PeopleCat WHERE UID='me' AND CatName='VIP'")),
              QVariant(GroupId(QStringLiteral("老客户"))));
    // No UID filter, so the foreign group must be absent under every account.
    EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM PeopleCat WHERE CatName='别人的组'")), 0);

    const struct {
        const char* name;
        const char* group;
    } placed[] = {{"根里的人", "本地地址簿"}, {"老同事", "同事"}, {"老客户甲", "老客户"}, {"大客户", "VIP"}};
    // Each listed contact's TID must equal the ID of the new group of the named name.
    for (const auto& p : placed)
        EXPECT_EQ(Value(QStringLiteral("SELECT TID FROM People WHERE UID='me' AND PeopleName=?"),
                        {QString::fromUtf8(p.name)}),
                  QVariant(GroupId(QString::fromUtf8(p.group))))
            << p.name;
    // Neither the duplicate-phone contact nor the foreign contact appears under any account.
    EXPECT_EQ(
        Count(QStringLiteral("SELECT COUNT(*) FROM People WHERE PeopleName IN ('已有号码','别人的联系人')")),
        0);
    // Values arrive in the new storage: ISO dates, 0/1 switches, numbers.
    EXPECT_EQ(
        Value(QStringLiteral("SELECT Born || '|' || Cust3 || '|' || Cust4 || '|' || Cust7 || '|' || IsSelect "
                             "FROM People WHERE PeopleName='大客户'")),
        QVariant(QStringLiteral("1980-02-03 00:00:00|2009-10-11 00:00:00|12.5|1|0")));

    // The old row spells the field 'cust3' yet is found as Cust3. Caption and Visible are
    // concatenated, so "1" means visible. The other account's Cust3 row does not override it.
    EXPECT_EQ(Value(QStringLiteral("SELECT Caption || Visible FROM xCust WHERE UID='me' AND FLD='Cust3'")),
              QVariant(QStringLiteral("合同日期1")));
    // A drop-down list's choices are carried over verbatim.
    EXPECT_EQ(Value(QStringLiteral("SELECT sList FROM xCust WHERE UID='me' AND FLD='Cust11'")),
              QVariant(QStringLiteral("金,银,铜")));

    QSqlQuery sms(dm->Conn());
    ASSERT_TRUE(sms.exec(
        QStringLiteral("SELECT TID,LCNT,SCNT,FCNT,PID,SendTime FROM SMS WHERE UID='me' ORDER BY ID")));
    QStringList rows;
    while (sms.next())
        rows << QStringLiteral("%1:%2%3%4:%5:%6")
                    .arg(sms.value(0).toInt())
                    .arg(sms.value(1).toInt())
                    .arg(sms.value(2).toInt())
                    .arg(sms.value(3).toInt())
                    .arg(sms.value(4).toInt())
                    .arg(sms.value(5).toString());
    // Each row reads TID:LCNT SCNT FCNT:PID:SendTime. For example, "2:110:0:..." keeps folder 2 as
    // TID, sets LCNT 1, SCNT 1 and FCNT 0, and the old PID 77 becomes 0. Folder 3 yields 101 and
    // folders 0 and 4 yield 100. Every SendTime loses its 'T'.
    EXPECT_EQ(rows, (QStringList{QStringLiteral("2:110:0:2008-05-06 10:20:30"),
                                 QStringLiteral("3:101:0:2008-05-06 10:20:30"),
                                 QStringLiteral("0:100:0:2008-05-06 10:20:30"),
                                 QStringLiteral("4:100:0:2008-05-06 10:20:30")}));
}

TEST_F(ImportOldTest, AFailureHalfwayLeavesTheDatabaseUnchanged) {
    WriteTypicalOldDatabase();
    {
        TOldFixture old(oldFile, false);
        // Groups, contacts and custom fields are written before SMS, so dropping the table makes
        // the import fail after those steps have run.
        old.Exec("DROP TABLE sms"); // the SMS step comes last
    }
    // Counted before the import so the check below can show the old groups were rolled back.
    const int groups = Count(QStringLiteral("SELECT COUNT(*) FROM PeopleCat"));
    QString error;
    EXPECT_FALSE(Import(&error));
    EXPECT_TRUE(error.contains(QStringLiteral("SMS"), Qt::CaseInsensitive)) << error.toStdString();
    // Unchanged group count, no contacts and the default caption still on Cust3 show that every
    // earlier step was undone, not only the SMS step.
    EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM PeopleCat")), groups);
    EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM People")), 0);
    EXPECT_EQ(Value(QStringLiteral("SELECT Caption FROM xCust WHERE UID='me' AND FLD='Cust3'")),
              QVariant(QStringLiteral("自定义日期3")));
}

TEST_F(ImportOldTest, FilesThatAreNoDatabaseAreRefused) {
    // Text that is no database at all must be refused by the opener itself, with a message.
    writeFile(QStringLiteral("old/sms.db"), "plain text, not a database");
    QString error;
    EXPECT_EQ(OpenOldDatabase(oldFile, &error), nullptr);
    EXPECT_FALSE(error.isEmpty());
}

TEST_F(ImportOldTest, TheDialogImportsReportsAndStaysOpenOnErrors) {
    WriteTypicalOldDatabase();
    TFrmImportOld dialog;
    // Widgets are found by objectName, so renaming them in the dialog breaks this test.
    auto* fileEdit = dialog.findChild<QLineEdit*>(QStringLiteral("Edit1"));
    auto* browseButton = dialog.findChild<QPushButton*>(QStringLiteral("Button1"));
    auto* okButton = dialog.findChild<QPushButton*>(QStringLiteral("Button2"));
    ASSERT_TRUE(fileEdit && browseButton && okButton);
    EXPECT_TRUE(dialog.findChild<QLabel*>(QStringLiteral("Label1"))
                    ->text()
                    .startsWith(QStringLiteral("选择旧版安装目录")));

    // Empty: nothing happens.
    fileEdit->setText(QStringLiteral("   "));
    // Whitespace-only input is treated as empty: no prompt is shown and no import starts.
    okButton->click();
    EXPECT_TRUE(prompter.messages.empty());

    // The prompter answers the browse button's file question with this path, which the dialog
    // copies into the edit.
    prompter.pick(path(QStringLiteral("old/none.mdb")));
    browseButton->click();
    EXPECT_EQ(fileEdit->text(), path(QStringLiteral("old/none.mdb")));
    okButton->click();
    // A missing file is reported and the dialog stays unaccepted.
    EXPECT_EQ(prompter.lastText(), QStringLiteral("文件不存在"));
    EXPECT_EQ(dialog.result(), QDialog::Rejected);

    // Looks like an Access file at first glance, but is cut short.
    writeFile(QStringLiteral("old/broken.mdb"),
              QByteArray(4, '\0') + QByteArray("Standard Jet DB") + QByteArray(200, '\1'));
    // The file carries a Jet-like signature but is far too short to be read, so it must fail past
    // the first check.
    fileEdit->setText(path(QStringLiteral("old/broken.mdb")));
    okButton->click();
    EXPECT_NE(prompter.lastText(), QStringLiteral("导入完成"));
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
    // A busy depth back at 0 after a failed import shows the busy indicator was closed on the
    // error path too.
    EXPECT_EQ(prompter.busyDepth, 0);

    // Surrounding spaces are trimmed before the path is used.
    fileEdit->setText(QStringLiteral(" ") + oldFile + QStringLiteral(" "));
    okButton->click();
    EXPECT_EQ(prompter.lastText(), QStringLiteral("导入完成"));
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    // No contact was added beforehand in this test, so all five of "me"'s old contacts are
    // imported, the duplicate-phone one included.
    EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM People WHERE UID='me'")), 5);
    EXPECT_GT(prompter.busyCalls, 0);
    EXPECT_EQ(prompter.busyDepth, 0);
}

TEST_F(ImportOldTest, TheDatabaseInUseIsRefusedUnderAnyOfItsNames) {
    // One SMS row whose count must stay 1 after every refused attempt.
    Exec(QStringLiteral("INSERT INTO SMS(UID,TID,PHONE1,Content) VALUES('me',2,'13800000001','你好')"));
    ASSERT_TRUE(QFile::link(path(QStringLiteral("mms.db")), path(QStringLiteral("link.db"))));
    // The same file spelled four ways: plain, through "old/..", through "./", and through the
    // symbolic link made above.
    const QString names[] = {path(QStringLiteral("mms.db")), path(QStringLiteral("old/../mms.db")),
                             path(QStringLiteral("./mms.db")), path(QStringLiteral("link.db"))};
    // Created so that the path running through "old/.." leads through an existing directory.
    ASSERT_TRUE(QDir().mkpath(path(QStringLiteral("old"))));
    TFrmImportOld dialog;
    auto* fileEdit = dialog.findChild<QLineEdit*>(QStringLiteral("Edit1"));
    auto* okButton = dialog.findChild<QPushButton*>(QStringLiteral("Button2"));
    ASSERT_TRUE(fileEdit && okButton);
    for (const QString& name : names) {
        SCOPED_TRACE(name.toStdString());
        fileEdit->setText(name);
        okButton->click();
        EXPECT_EQ(prompter.lastText(), QStringLiteral("所选文件是当前正在使用的数据库，不能导入自身"));
        EXPECT_EQ(dialog.result(), QDialog::Rejected);
        // Checked on each pass, so any spelling that slipped through would show up as extra rows.
        EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM SMS WHERE UID='me'")), 1);
    }
}

TEST(AccessReader, ReadsTablesColumnsAndValuesOfARealJet4File) {
    // The environment variable, when set, takes precedence over the source directory fixed at
    // build time.
    QString source = qEnvironmentVariable("WREN_SOURCE_DIR");
    if (source.isEmpty())
        source = QStringLiteral(WREN_TEST_SOURCE_DIR);
    const QString file = source + QStringLiteral("/../shared/fixtures/access/DateTestDatabase.mdb");
    // The sample is optional, so its absence skips the test instead of failing it.
    if (!QFileInfo::exists(file))
        GTEST_SKIP() << "Access sample not found at " << file.toStdString()
                     << " (it lives in ../shared beside the checkout and is not part of the repository)";
    QString error;
    std::unique_ptr<TOldDatabase> old = OpenOldDatabase(file, &error);
    ASSERT_NE(old, nullptr) << error.toStdString();
    EXPECT_EQ(old->Tables(), QStringList{QStringLiteral("DateTest")});
    // "datetest" finds DateTest, so table lookup ignores case. Columns come back in the table's
    // own order.
    EXPECT_EQ(old->Columns(QStringLiteral("datetest")),
              (QStringList{QStringLiteral("IDCol"), QStringLiteral("DateTimeCol"), QStringLiteral("DateCol"),
                           QStringLiteral("TimeCol"), QStringLiteral("LongTextCol"),
                           QStringLiteral("ShortTextCol")}));
    // An unknown table yields an empty column list, not an error.
    EXPECT_TRUE(old->Columns(QStringLiteral("People")).isEmpty());

    std::vector<TOldRow> rows;
    // The callback is invoked once per row; the return value reports whether the table could be
    // read.
    ASSERT_TRUE(old->ReadRows(QStringLiteral("DateTest"), [&](const TOldRow& row) { rows.push_back(row); }));
    ASSERT_EQ(rows.size(), 6u);
    // Column lookup ignores case too, and integers come back as qlonglong.
    EXPECT_EQ(rows[0].Value(QStringLiteral("idcol")), QVariant(qlonglong(1)));
    // Date/time values come back as "yyyy-MM-dd HH:mm:ss" text, the same form the import stores.
    EXPECT_EQ(rows[0].Value(QStringLiteral("DateTimeCol")), QVariant(QStringLiteral("2021-12-02 00:00:00")));
    EXPECT_EQ(rows[0].Value(QStringLiteral("ShortTextCol")), QVariant(QStringLiteral("Hello")));
    EXPECT_EQ(rows[5].Value(QStringLiteral("IDCol")), QVariant(qlonglong(6)));
    // Long text keeps its embedded CR LF unchanged.
    EXPECT_EQ(rows[5].Value(QStringLiteral("LongTextCol")), QVariant(QStringLiteral("New line\r\nin field")));
    // A date the library cannot express comes back empty rather than as a false date.
    EXPECT_TRUE(rows[1].Value(QStringLiteral("DateCol")).isNull());
    // Asking for a column the row lacks returns a null QVariant.
    EXPECT_TRUE(rows[0].Value(QStringLiteral("NoSuchColumn")).isNull());
    // Reading a table that does not exist fails instead of yielding zero rows.
    EXPECT_FALSE(old->ReadRows(QStringLiteral("People"), [](const TOldRow&) {}));
}

} // namespace
