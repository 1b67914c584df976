#include "common/files.h"
#include "common/prompter.h"

#include "testsupport.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QUuid>

namespace {

class FilesTest : public TProgramFolderTest {
protected:
    // A small real database with n rows of text.
    void makeDatabase(const QString& file, int rows) {
        const QString name = QUuid::createUuid().toString();
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
            db.setDatabaseName(file);
            ASSERT_TRUE(db.open());
            QSqlQuery query(db);
            ASSERT_TRUE(
                query.exec(QStringLiteral("CREATE TABLE People (ID INTEGER PRIMARY KEY, sName TEXT)")));
            db.transaction();
            query.prepare(QStringLiteral("INSERT INTO People (sName) VALUES (?)"));
            for (int i = 0; i < rows; ++i) {
                query.addBindValue(QStringLiteral("联系人%1").arg(i).repeated(20));
                ASSERT_TRUE(query.exec());
            }
            db.commit();
            if (rows > 1) {
                ASSERT_TRUE(query.exec(QStringLiteral("DELETE FROM People WHERE ID % 2 = 0")));
            }
            db.close();
        }
        QSqlDatabase::removeDatabase(name);
    }

    int countRows(const QString& file) {
        const QString name = QUuid::createUuid().toString();
        int count = -1;
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
            db.setDatabaseName(file);
            if (db.open()) {
                QSqlQuery query(QStringLiteral("SELECT COUNT(*) FROM People"), db);
                if (query.next())
                    count = query.value(0).toInt();
            }
        }
        QSqlDatabase::removeDatabase(name);
        return count;
    }
};

TEST_F(FilesTest, ProgramFolderComesFromTheEnvironment) {
    EXPECT_EQ(ProgramFolder(), home());
    EXPECT_EQ(DatabaseFileName(), home() + QStringLiteral("mms.db"));
}

TEST_F(FilesTest, PathSlashAddsAndRemovesOneSeparator) {
    EXPECT_EQ(PathSlash(QStringLiteral(" /a/b "), true), QStringLiteral("/a/b/"));
    EXPECT_EQ(PathSlash(QStringLiteral("/a/b/"), true), QStringLiteral("/a/b/"));
    EXPECT_EQ(PathSlash(QStringLiteral("/a/b/"), false), QStringLiteral("/a/b"));
    EXPECT_EQ(PathSlash(QStringLiteral("C:\\x\\"), false), QStringLiteral("C:\\x"));
    EXPECT_EQ(PathSlash(QString(), true), QString());
}

TEST_F(FilesTest, TempFileNameIsFreshAndAbsent) {
    const QString a = TempFileName();
    const QString b = TempFileName();
    EXPECT_NE(a, b);
    EXPECT_TRUE(QFileInfo(a).fileName().startsWith(QStringLiteral("~SM")));
    EXPECT_FALSE(QFileInfo::exists(a));
}

TEST_F(FilesTest, SaveBufferToFileWritesAndRaisesOnError) {
    SaveBufferToFile("hello", path(QStringLiteral("out.bin")));
    EXPECT_EQ(readFile(QStringLiteral("out.bin")), QByteArray("hello"));
    SaveBufferToFile("x", path(QStringLiteral("out.bin")));
    EXPECT_EQ(readFile(QStringLiteral("out.bin")), QByteArray("x"));
    EXPECT_THROW(SaveBufferToFile("x", path(QStringLiteral("missing/folder/out.bin"))), TFileError);
}

TEST_F(FilesTest, TwoBackupsOnOneDayLeaveOneConsistentFile) {
    makeDatabase(DatabaseFileName(), 10);
    ASSERT_TRUE(BackupDatabase(false));
    EXPECT_TRUE(prompter.messages.empty());
    makeDatabase(path(QStringLiteral("other.db")), 1);
    ASSERT_TRUE(BackupDatabase(true));
    const QDate today = QDate::currentDate();
    const QString target =
        path(QStringLiteral("Backup/mms_%1_%2_%3.db").arg(today.year()).arg(today.month()).arg(today.day()));
    EXPECT_EQ(QDir(path(QStringLiteral("Backup"))).entryList(QDir::Files).size(), 1);
    EXPECT_EQ(countRows(target), 5);
    EXPECT_EQ(prompter.lastText(), QStringLiteral("备份数据库到") + target);
}

TEST_F(FilesTest, FailedBackupTellsTheOperatorToCopyByHand) {
    EXPECT_FALSE(BackupDatabase(true));
    ASSERT_EQ(prompter.messages.size(), 1u);
    EXPECT_TRUE(prompter.lastText().startsWith(QStringLiteral("备份失败")));
    EXPECT_TRUE(prompter.lastText().endsWith(QStringLiteral("，请手动拷贝") + DatabaseFileName()));
}

TEST_F(FilesTest, CompactionShrinksAndKeepsEveryRow) {
    const QString file = DatabaseFileName();
    makeDatabase(file, 2000);
    const qint64 before = QFileInfo(file).size();
    ASSERT_TRUE(CompactDatabase(file));
    EXPECT_LT(QFileInfo(file).size(), before);
    EXPECT_EQ(countRows(file), 1000);
    EXPECT_FALSE(QFileInfo::exists(file + QStringLiteral(".compact")));
}

TEST_F(FilesTest, CompactionOfADamagedFileLeavesItUntouched) {
    const QByteArray garbage = QByteArray("SQLite format 3") + QByteArray(5000, '\x5a');
    writeFile(QStringLiteral("mms.db"), garbage);
    EXPECT_FALSE(CompactDatabase(DatabaseFileName()));
    EXPECT_EQ(readFile(QStringLiteral("mms.db")), garbage);
    EXPECT_FALSE(CompactDatabase(path(QStringLiteral("absent.db"))));
    EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("absent.db"))));
}

} // namespace
