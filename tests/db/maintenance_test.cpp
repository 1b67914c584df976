/*
 * Runs the maintenance commands (delete all records, repair by compaction, backup and restore)
 * against a real database through the TDbTest fixture, checking the prompts the user sees and what
 * each table holds afterwards. FillAccount seeds one row per table for an account. FileValue reads
 * any file through a connection of its own. RunVictim starts a helper process that crashes at a
 * chosen compaction step, and BreakNextOpening spoils a sound file so the next opening fails.
 * Tests that let another process touch the file close the data module's connection first and log
 * in again afterwards, to see what a fresh start finds.
 */
#include "db/maintenance.h"

#include "common/files.h"

#include "dbtestsupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSqlError>
#include <QSqlQuery>
#include <QTimer>

namespace {

using MaintenanceTest = TDbTest;

// Fills the account with one row of everything "删除所有记录" is about.
void FillAccount(TDbTest& test, TDM& dm, const QString& uid) {
    Q_UNUSED(test);
    // The account's root group is looked up by its name; toLongLong gives 0 when no row matches,
    // and the new group and contact are hung under whatever it returns.
    const qlonglong root =
        dm.GetValue(QStringLiteral("SELECT ID FROM PeopleCat WHERE UID=? AND CatName='本地地址簿'"), {uid})
            .toLongLong();
    // One bound value, shared by every insert that needs only the account.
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
    // Two phrases: TID -1 is the account's own and TID 7 with IsSys=1 a downloaded one. The delete
    // test expects only the first to go.
    EXPECT_EQ(dm.ExecSql(QStringLiteral("INSERT INTO Letter(UID,TID,Content) VALUES(?,-1,'自己的短语')"), u),
              1);
    EXPECT_EQ(
        dm.ExecSql(QStringLiteral("INSERT INTO Letter(UID,TID,Content,IsSys) VALUES(?,7,'下载的短语',1)"), u),
        1);
    // The SMSW, SMSGW and xSetting rows are ones DeleteAllRecords must leave, as the expected
    // counts of 1, 1 and 12 show.
    EXPECT_EQ(
        dm.ExecSql(QStringLiteral("INSERT INTO SMSW(UID,PHONE1,sFlag) VALUES(?,'13800000001','草稿')"), u),
        1);
    EXPECT_EQ(dm.ExecSql(QStringLiteral("INSERT INTO SMSGW(UID,PHONE1) VALUES(?,'13800000001')"), u), 1);
    EXPECT_EQ(dm.ExecSql(QStringLiteral("INSERT INTO xSetting(UID,TID,sValue) VALUES(?,0,'农业')"), u), 1);
}

// "other" is filled first, so the later login leaves "me" as the current account, and any row of
// "other" that disappears shows the delete reached too far.
TEST_F(MaintenanceTest, DeleteAllRecordsClearsOnlyTheAccountsOwnRecords) {
    ASSERT_TRUE(logIn(QStringLiteral("other")));
    FillAccount(*this, *dm, QStringLiteral("other"));
    ASSERT_TRUE(logIn(QStringLiteral("me")));
    FillAccount(*this, *dm, QStringLiteral("me"));
    // A server group and its downloaded child go as well.
    Exec(QStringLiteral("INSERT INTO PeopleCat(CatName,UPID,UID,ImgIdx,SYSID) VALUES('销售部',"
                        "(SELECT ID FROM PeopleCat WHERE UID='me' AND SYSID=-1),'me',1,88)"));

    // Declined: nothing happens.
    prompter.answer(TAnswer::Cancel);
    // Answering Cancel makes DeleteAllRecords return false before touching anything, so the single
    // contact is still there.
    EXPECT_FALSE(DeleteAllRecords());
    EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM People WHERE UID='me'")), 1);

    prompter.answer(TAnswer::Ok);
    int reloaded = 0;
    // The callback counts reloads; a confirmed, successful delete must call it exactly once.
    EXPECT_TRUE(DeleteAllRecords([&] { ++reloaded; }));
    EXPECT_EQ(reloaded, 1);
    EXPECT_EQ(prompter.texts().back(), QStringLiteral("操作成功"));
    // texts() holds every message in the order shown: the second is the confirmation question and
    // the last the success notice.
    EXPECT_EQ(prompter.texts().at(1), QStringLiteral("你确定删除所有记录，包括联系人信息\n此操作不可恢复"));

    // Each row pairs a count bound to "me" with the count expected after the delete. Contacts,
    // messages, MMS and the account's own phrases go. Downloaded phrases, SMSW, SMSGW and settings
    // stay: 12 xSetting rows are 11 from a new account plus FillAccount's one. PeopleCat falls to
    // the root alone, so the '客户' group and the server group with SYSID 88 both go.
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
        {"SELECT COUNT(*) FROM xSetting WHERE UID=?", 12}, // the 11 industries of a new account and its own
        {"SELECT COUNT(*) FROM xCust WHERE UID=?", 20},
        {"SELECT COUNT(*) FROM xSet WHERE UID=?", 3},
        {"SELECT COUNT(*) FROM PeopleCat WHERE UID=?", 1},
        {"SELECT COUNT(*) FROM PeopleCat WHERE UID=? AND CatName='本地地址簿' AND UPID=0", 1},
    };
    // The statement is streamed after a failure so the failing table can be seen.
    for (const auto& row : expected)
        EXPECT_EQ(Count(QString::fromUtf8(row.sql), {QStringLiteral("me")}), row.me) << row.sql;
    // The other account keeps everything.
    EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM People WHERE UID='other'")), 1);
    // The other account keeps all five of its groups: the ones its login made plus FillAccount's.
    EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM PeopleCat WHERE UID='other'")), 5);
    EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM SMS WHERE UID='other'")), 1);
    // The shared group query follows the new state.
    EXPECT_EQ(dm->QPeopleCat->rowCount(), 1);
}

TEST_F(MaintenanceTest, CompactionKeepsTheDataAndReopensTheDatabase) {
    ASSERT_TRUE(logIn(QStringLiteral("me")));
    FillAccount(*this, *dm, QStringLiteral("me"));
    // 500 SMS of 200 characters each, then all deleted but FillAccount's '你好', leave free pages
    // for compaction to reclaim; one SMS must remain.
    for (int i = 0; i < 500; ++i)
        Exec(QStringLiteral("INSERT INTO SMS(UID,Content) VALUES('me',?)"), {QString(200, u'字')});
    Exec(QStringLiteral("DELETE FROM SMS WHERE Content<>'你好'"));

    int reopened = 0;
    // The callback runs after the database is reopened, so the connection is already open inside
    // it.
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
    // The temporary .compact copy must be gone after a successful compaction.
    EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("mms.db.compact"))));
    // Writes work again after the file was replaced.
    Exec(QStringLiteral("INSERT INTO SMS(UID,Content) VALUES('me','再来')"));
    // A new write proves the replaced file takes writes; integrity_check returns the single row
    // "ok" for a sound file.
    EXPECT_EQ(Value(QStringLiteral("PRAGMA integrity_check")), QVariant(QStringLiteral("ok")));
}

TEST_F(MaintenanceTest, AFailedCompactionLeavesTheDatabaseAsItWasAndOpen) {
    ASSERT_TRUE(logIn(QStringLiteral("me")));
    FillAccount(*this, *dm, QStringLiteral("me"));
    // The compact copy cannot be written where a folder of its name stands.
    ASSERT_TRUE(QDir().mkpath(path(QStringLiteral("mms.db.compact/blocked"))));

    int reopened = 0;
    EXPECT_FALSE(RepairDatabase([&] { ++reopened; }));
    EXPECT_TRUE(prompter.lastText().startsWith(QStringLiteral("压缩失败")))
        << prompter.lastText().toStdString();
    EXPECT_EQ(reopened, 1);
    EXPECT_TRUE(dm->IsOpen());
    EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM People WHERE UID='me'")), 1);
    EXPECT_EQ(Value(QStringLiteral("PRAGMA integrity_check")), QVariant(QStringLiteral("ok")));
}

TEST_F(MaintenanceTest, RestoreKeepsThePreviousDatabaseAndRefusesForeignFiles) {
    ASSERT_TRUE(logIn(QStringLiteral("me")));
    FillAccount(*this, *dm, QStringLiteral("me"));
    // A backup of today's state, then more work that the restore undoes.
    ASSERT_TRUE(BackupDatabase(false));
    // Exactly one file is expected in Backup; its path is kept for the restore below.
    const QStringList backups = QDir(path(QStringLiteral("Backup"))).entryList(QDir::Files);
    ASSERT_EQ(backups.size(), 1);
    const QString backup = path(QStringLiteral("Backup/")) + backups.first();
    // 李四 is added after the backup, so a successful restore must drop him.
    Exec(QStringLiteral("INSERT INTO People(UID,PeopleName,Phone1) VALUES('me','李四','13800000002')"));

    // Files that are not a database of this client change nothing.
    writeFile(QStringLiteral("notes.db"), "just text");
    QString error;
    // Three refusals: a text file (with some error text), a missing file (with "文件不存在"), and the
    // live database itself. None of them changes the open database, which still holds both
    // contacts.
    EXPECT_FALSE(RestoreDatabase(path(QStringLiteral("notes.db")), &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_FALSE(RestoreDatabase(path(QStringLiteral("missing.db")), &error));
    EXPECT_EQ(error, QStringLiteral("文件不存在"));
    EXPECT_FALSE(RestoreDatabase(path(QStringLiteral("mms.db")), &error));
    EXPECT_TRUE(dm->IsOpen());
    EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM People WHERE UID='me'")), 2);

    // After the restore only 张三 remains. 王五 is then written to show the restored file takes
    // writes, and to check he never reaches the kept copy.
    EXPECT_TRUE(RestoreDatabase(backup, &error)) << error.toStdString();
    EXPECT_TRUE(dm->IsOpen());
    EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM People WHERE UID='me'")), 1);
    Exec(QStringLiteral("INSERT INTO People(UID,PeopleName,Phone1) VALUES('me','王五','13800000003')"));

    // The database before the restore is kept beside it, whole.
    const QString name = QStringLiteral("bak-check");
    {
        // A separate named connection reads mms.db.bak, the file as it was before the restore: 张三
        // and 李四, without 王五. The inner scope drops every QSqlDatabase handle before
        // removeDatabase, which Qt needs to remove the connection cleanly.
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

// The connection is closed and mms.db deleted, as at a start before login. The restore succeeds
// without opening the database, keeps no .bak because no previous file existed, and the next login
// sees the saved contact.
TEST_F(MaintenanceTest, RestoreBeforeLoginNeedsNoOpenDatabase) {
    ASSERT_TRUE(logIn(QStringLiteral("me")));
    FillAccount(*this, *dm, QStringLiteral("me"));
    ASSERT_TRUE(CopyDatabaseFile(path(QStringLiteral("mms.db")), path(QStringLiteral("saved.db"))));
    dm->CloseConnection();
    ASSERT_TRUE(QFile::remove(path(QStringLiteral("mms.db"))));

    QString error;
    EXPECT_TRUE(RestoreDatabase(path(QStringLiteral("saved.db")), &error)) << error.toStdString();
    EXPECT_FALSE(dm->IsOpen());
    EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("mms.db.bak"))));
    ASSERT_TRUE(logIn(QStringLiteral("me")));
    EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM People WHERE UID='me'")), 1);
}

// A value of a database file read through a connection of its own.
QVariant FileValue(const QString& file, const QString& sql) {
    // A fixed connection name, so calls must not overlap. The result is the first column of the
    // first row, the query's error text when the query fails, or a null QVariant when the file
    // cannot be opened.
    const QString name = QStringLiteral("file-value");
    QVariant value;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(file);
        if (db.open()) {
            QSqlQuery query(db);
            if (query.exec(sql) && query.next())
                value = query.value(0);
            else
                value = query.lastError().text();
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    return value;
}

// Runs the helper that dies where it is told; true when it was killed.
bool RunVictim(const QStringList& arguments, QString* output = nullptr) {
    QProcess victim;
    // The helper is taken from the build folder and waited on for up to 20 seconds; stdout and
    // stderr are joined into output when asked.
    victim.start(BuiltProgramFolder() + QStringLiteral("/wren_compact_victim"), arguments);
    const bool finished = victim.waitForFinished(20000);
    if (output)
        *output = QString::fromUtf8(victim.readAllStandardOutput() + victim.readAllStandardError());
    // True only for a crash exit: a normal exit or a timeout both give false.
    return finished && victim.exitStatus() == QProcess::CrashExit;
}

// Each compaction step with a name for the traces; the step's value as an int is passed to the
// helper to choose where it dies.
const struct {
    const char* name;
    TCompactStep step;
} kCompactSteps[] = {
    {"checkpoint", TCompactStep::Checkpoint},  {"copy", TCompactStep::WriteCopy},
    {"log check", TCompactStep::CheckLog},     {"rename", TCompactStep::PutInPlace},
    {"log removal", TCompactStep::RemoveLogs},
};

// Each step is tried twice. "failed" has CompactDatabaseFile's callback refuse that step in
// process; "killed" has the helper crash there. Before each round the connection is closed and the
// helper commits 5,000 rows and crashes, so they sit only in the -wal file. Afterwards login must
// find all 5,000 rows, a sound file and no .compact or .compact.part beside it.
TEST_F(MaintenanceTest, CompactionStoppedAtAnyStepKeepsEveryCommittedRow) {
    ASSERT_TRUE(logIn(QStringLiteral("me")));
    const QString file = path(QStringLiteral("mms.db"));
    Exec(QStringLiteral("DELETE FROM SMS WHERE UID='me'"));
    for (const auto& at : kCompactSteps) {
        for (const bool killed : {false, true}) {
            SCOPED_TRACE(std::string(at.name) + (killed ? ", killed" : ", failed"));
            dm->CloseConnection();
            // A client commits 5,000 rows and is killed: they are in the log only.
            QString said;
            ASSERT_TRUE(RunVictim({QStringLiteral("fill"), file, QStringLiteral("5000")}, &said))
                << said.toStdString();
            ASSERT_GT(QFileInfo(file + QStringLiteral("-wal")).size(), 0);
            if (killed) {
                EXPECT_TRUE(
                    RunVictim({QStringLiteral("compact"), file, QString::number(int(at.step))}, &said))
                    << said.toStdString();
            } else {
                QString error;
                EXPECT_FALSE(
                    CompactDatabaseFile(file, &error, [&](TCompactStep step) { return step != at.step; }));
                EXPECT_EQ(error, QStringLiteral("压缩被中断"));
                EXPECT_FALSE(QFileInfo::exists(file + QStringLiteral(".compact")));
            }
            // The next start finds every committed row and no copy beside the file.
            ASSERT_TRUE(logIn(QStringLiteral("me")));
            EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM SMS WHERE UID='me'")), 5000);
            EXPECT_EQ(Value(QStringLiteral("PRAGMA integrity_check")), QVariant(QStringLiteral("ok")));
            EXPECT_FALSE(QFileInfo::exists(file + QStringLiteral(".compact")));
            EXPECT_FALSE(QFileInfo::exists(file + QStringLiteral(".compact.part")));
            // A small database again for the next round.
            Exec(QStringLiteral("DELETE FROM SMS WHERE UID='me'"));
        }
    }
    // Uninterrupted, a real process compacts the same way.
    dm->CloseConnection();
    ASSERT_TRUE(RunVictim({QStringLiteral("fill"), file, QStringLiteral("5000")}));
    QString said;
    // 99 matches no step, so the helper runs to the end and exits normally. RunVictim then gives
    // false, and the helper prints "compacted".
    EXPECT_FALSE(RunVictim({QStringLiteral("compact"), file, QStringLiteral("99")}, &said));
    EXPECT_EQ(said.trimmed(), QStringLiteral("compacted"));
    ASSERT_TRUE(logIn(QStringLiteral("me")));
    EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM SMS WHERE UID='me'")), 5000);
}

// A sound .compact copy left beside the file is moved into Backup as mms_compact_*.db at the next
// login, and the half-written .part is deleted. FileValue then checks that the kept copy still
// holds the contact.
TEST_F(MaintenanceTest, ACopyLeftBesideTheDatabaseIsCleanedAtStart) {
    ASSERT_TRUE(logIn(QStringLiteral("me")));
    FillAccount(*this, *dm, QStringLiteral("me"));
    const QString file = path(QStringLiteral("mms.db"));
    // What an interrupted compaction of an older version left: a sound copy
    // (which may hold rows the file lost) and a half-written one.
    ASSERT_TRUE(CopyDatabaseFile(file, file + QStringLiteral(".compact")));
    writeFile(QStringLiteral("mms.db.compact.part"), "half a copy");
    dm->CloseConnection();
    ASSERT_TRUE(logIn(QStringLiteral("me")));
    EXPECT_FALSE(QFileInfo::exists(file + QStringLiteral(".compact")));
    EXPECT_FALSE(QFileInfo::exists(file + QStringLiteral(".compact.part")));
    const QStringList kept =
        QDir(path(QStringLiteral("Backup"))).entryList({QStringLiteral("mms_compact_*.db")}, QDir::Files);
    ASSERT_EQ(kept.size(), 1);
    EXPECT_EQ(FileValue(path(QStringLiteral("Backup/")) + kept.first(),
                        QStringLiteral("SELECT COUNT(*) FROM People WHERE UID='me'")),
              QVariant(1));

    // A copy that is not a sound database is simply removed.
    dm->CloseConnection();
    // A .compact with a valid header but filler after it is only deleted at login; Backup still
    // holds just the earlier copy.
    writeFile(QStringLiteral("mms.db.compact"), QByteArray("SQLite format 3") + QByteArray(3000, '\x5a'));
    ASSERT_TRUE(logIn(QStringLiteral("me")));
    EXPECT_FALSE(QFileInfo::exists(file + QStringLiteral(".compact")));
    EXPECT_EQ(QDir(path(QStringLiteral("Backup"))).entryList(QDir::Files).size(), 1);
    EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM People WHERE UID='me'")), 1);
}

TEST_F(MaintenanceTest, CompactionShrinksTheFileForTheOwnerOnlyAndRefusesWhatItCannotCompact) {
    ASSERT_TRUE(logIn(QStringLiteral("me")));
    for (int i = 0; i < 500; ++i)
        Exec(QStringLiteral("INSERT INTO SMS(UID,Content) VALUES('me',?)"), {QString(200, u'字')});
    // Deleting every even ID leaves 250 of the 500 rows, plus free pages. The file is made
    // readable by group and others first, so the test can check that the compacted file keeps
    // owner access only.
    Exec(QStringLiteral("DELETE FROM SMS WHERE ID % 2 = 0"));
    dm->CloseConnection();
    const QString file = path(QStringLiteral("mms.db"));
    ASSERT_TRUE(QFile::setPermissions(file, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                QFileDevice::ReadGroup | QFileDevice::ReadOther));
    const qint64 before = QFileInfo(file).size();
    QString error;
    ASSERT_TRUE(CompactDatabaseFile(file, &error)) << error.toStdString();
    EXPECT_LT(QFileInfo(file).size(), before);
    EXPECT_EQ(QFileInfo(file).permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther), 0);
    EXPECT_EQ(FileValue(file, QStringLiteral("SELECT COUNT(*) FROM SMS")), QVariant(250));

    // A reader in the middle of its reading keeps the log from being emptied.
    ASSERT_TRUE(logIn(QStringLiteral("me")));
    // With automatic checkpoints off the new row stays in the log. The open query below holds a
    // read snapshot, so compaction cannot empty the log; it must refuse with the in-use message
    // and leave no copy.
    Exec(QStringLiteral("PRAGMA wal_autocheckpoint=0"));
    Exec(QStringLiteral("INSERT INTO SMS(UID,Content) VALUES('me','在日志里')"));
    {
        QSqlQuery reading(dm->Conn());
        ASSERT_TRUE(reading.exec(QStringLiteral("SELECT ID FROM SMS")) && reading.next());
        EXPECT_FALSE(CompactDatabaseFile(file, &error));
        EXPECT_TRUE(error.contains(QStringLiteral("数据库正被其他程序使用"))) << error.toStdString();
    }
    EXPECT_FALSE(QFileInfo::exists(file + QStringLiteral(".compact")));
    dm->CloseConnection();

    // A damaged file and a missing one: refused, left as they are.
    const QByteArray garbage = QByteArray("SQLite format 3") + QByteArray(5000, '\x5a');
    writeFile(QStringLiteral("broken.db"), garbage);
    EXPECT_FALSE(CompactDatabaseFile(path(QStringLiteral("broken.db")), &error));
    EXPECT_EQ(readFile(QStringLiteral("broken.db")), garbage);
    EXPECT_FALSE(CompactDatabaseFile(path(QStringLiteral("absent.db")), &error));
    EXPECT_TRUE(error.startsWith(QStringLiteral("文件不存在")));
    EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("absent.db"))));
}

TEST_F(MaintenanceTest, RestoreAfterACrashNeverReplaysTheOldLogIntoTheRestoredFile) {
    ASSERT_TRUE(logIn(QStringLiteral("me")));
    FillAccount(*this, *dm, QStringLiteral("me"));
    ASSERT_TRUE(CopyDatabaseFile(path(QStringLiteral("mms.db")), path(QStringLiteral("saved.db"))));

    // Work that is still only in the log when the client is killed: new
    // tables and indexes move pages, so replaying the log into another file
    // breaks its schema.
    Exec(QStringLiteral("PRAGMA wal_autocheckpoint=0"));
    // The new table, index and 200 contacts stay in the WAL because automatic checkpoints are off.
    // Copying the database, -wal and -shm files while still open, then putting those copies back
    // after closing, recreates what a killed client leaves behind.
    Exec(QStringLiteral("CREATE TABLE Extra (ID INTEGER PRIMARY KEY, sText TEXT)"));
    Exec(QStringLiteral("CREATE INDEX IX_Extra ON Extra (sText)"));
    for (int i = 0; i < 200; ++i)
        Exec(QStringLiteral("INSERT INTO People(UID,PeopleName,Phone1) VALUES('me',?,'13800000009')"),
             {QStringLiteral("后来的%1").arg(i)});
    const QStringList names = {QStringLiteral("mms.db"), QStringLiteral("mms.db-wal"),
                               QStringLiteral("mms.db-shm")};
    ASSERT_TRUE(QDir().mkpath(path(QStringLiteral("crash"))));
    for (const QString& name : names)
        ASSERT_TRUE(QFile::copy(path(name), path(QStringLiteral("crash/") + name))) << name.toStdString();
    ASSERT_GT(QFileInfo(path(QStringLiteral("mms.db-wal"))).size(), 0);
    // The files as the killed client left them.
    dm->CloseConnection();
    for (const QString& name : names) {
        QFile::remove(path(name));
        ASSERT_TRUE(QFile::copy(path(QStringLiteral("crash/") + name), path(name)));
    }

    // The next start restores from the login dialog, before any login.
    QString error;
    // The restore must not let the stale log be applied to saved.db. The restored file must check
    // "ok" and hold one contact, while mms.db.bak holds 201 (1 + 200), showing the log went into
    // the kept copy.
    ASSERT_TRUE(RestoreDatabase(path(QStringLiteral("saved.db")), &error)) << error.toStdString();
    EXPECT_EQ(FileValue(path(QStringLiteral("mms.db")), QStringLiteral("PRAGMA integrity_check")),
              QVariant(QStringLiteral("ok")));
    ASSERT_TRUE(logIn(QStringLiteral("me")));
    EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM People WHERE UID='me'")), 1);
    EXPECT_EQ(Value(QStringLiteral("PRAGMA integrity_check")), QVariant(QStringLiteral("ok")));
    // What the log held went into the kept copy.
    EXPECT_EQ(FileValue(path(QStringLiteral("mms.db.bak")), QStringLiteral("SELECT COUNT(*) FROM People")),
              QVariant(201));
}

TEST_F(MaintenanceTest, DeleteAllRecordsRollsBackAtTheFirstFailedStatement) {
    ASSERT_TRUE(logIn(QStringLiteral("me")));
    FillAccount(*this, *dm, QStringLiteral("me"));
    // MMS and MMS library go before SMS, which then refuses.
    Exec(QStringLiteral(
        "CREATE TRIGGER KeepSms BEFORE DELETE ON SMS BEGIN SELECT RAISE(ABORT, 'locked'); END"));
    prompter.answer(TAnswer::Ok);
    int reloaded = 0;
    // DeleteAllRecords still returns true once confirmed, but it shows "删除失败", reloads once and
    // rolls back, so all five tables still hold the account's rows.
    EXPECT_TRUE(DeleteAllRecords([&] { ++reloaded; }));
    EXPECT_TRUE(prompter.lastText().startsWith(QStringLiteral("删除失败")))
        << prompter.lastText().toStdString();
    EXPECT_EQ(reloaded, 1);
    for (const char* table : {"Letter", "MMS", "MMSLetter", "SMS", "People"})
        EXPECT_GT(Count(QStringLiteral("SELECT COUNT(*) FROM %1 WHERE UID='me'").arg(QLatin1String(table))),
                  0)
            << table;
    EXPECT_TRUE(dm->IsOpen());
}

// Makes the next opening of the data module fail although the file is sound.
void BreakNextOpening(const QString& file) {
    // Drops FilterWord straight in the file; the second call confirms the drop by expecting "no
    // such table" in the returned error text.
    FileValue(file, QStringLiteral("DROP TABLE FilterWord"));
    EXPECT_TRUE(FileValue(file, QStringLiteral("SELECT 1 FROM FilterWord"))
                    .toString()
                    .contains(QStringLiteral("no such table")));
}

TEST_F(MaintenanceTest, AFailedReopenEndsTheClientInsteadOfGoingOnWithoutADatabase) {
    ASSERT_TRUE(logIn(QStringLiteral("me")));
    ASSERT_TRUE(CopyDatabaseFile(path(QStringLiteral("mms.db")), path(QStringLiteral("saved.db"))));
    // Only restore uses saved.db, broken once here; the other commands break mms.db itself before
    // each case.
    BreakNextOpening(path(QStringLiteral("saved.db")));
    const struct {
        const char* command;
        std::function<void(std::function<void()>)> run;
    } cases[] = {
        {"repair", [](std::function<void()> after) { RepairDatabase(after); }},
        {"delete all",
         [this](std::function<void()> after) {
             prompter.answer(TAnswer::Ok);
             DeleteAllRecords(after);
         }},
        {"restore",
         [this](std::function<void()> after) {
             QString error;
             EXPECT_FALSE(RestoreDatabase(path(QStringLiteral("saved.db")), &error));
             if (after)
                 after();
         }},
    };
    // Each command runs inside the event loop, and the failed reopening must end the loop with
    // exit code 1 before the five-second timer exits with 99. The follow-up callback never runs,
    // the connection stays closed, and some prompt says "连接数据库失败".
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        ASSERT_TRUE(logIn(QStringLiteral("me")));
        if (std::string(c.command) != "restore")
            BreakNextOpening(path(QStringLiteral("mms.db")));
        prompter.messages.clear();
        bool followedUp = false;
        // The real client: the command runs inside the event loop, which the failure ends.
        QTimer::singleShot(0, [&] {
            // Restore gets an empty function, which its lambda skips with the if (after) check.
            c.run(std::string(c.command) == "restore" ? std::function<void()>()
                                                      : std::function<void()>([&] { followedUp = true; }));
        });
        QTimer::singleShot(5000, [] { QCoreApplication::exit(99); });
        EXPECT_EQ(QCoreApplication::exec(), 1);
        EXPECT_FALSE(followedUp);
        EXPECT_FALSE(dm->IsOpen());
        EXPECT_TRUE(prompter.texts().join(u'|').contains(QStringLiteral("连接数据库失败")))
            << prompter.texts().join(u'|').toStdString();
        // A sound database for the next case.
        dm->CloseConnection();
        // The broken file and its logs are removed, so the next login creates a fresh database.
        ASSERT_TRUE(QFile::remove(path(QStringLiteral("mms.db"))));
        RemoveDatabaseLogFiles(path(QStringLiteral("mms.db")));
    }
}

} // namespace
