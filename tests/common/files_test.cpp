/*
 * Tests the file helpers of common/files.h: the program folder taken from the environment,
 * trailing separators, temporary names, writing files whole, database backup and copy, file
 * replacement and recognising one file under two names. FilesTest adds two helpers that build a
 * real SQLite file and count its rows, each through its own named Qt connection. Several tests
 * check the permissions of copies, or run a watcher thread or a killed child process, to see what
 * another process could find on disk while a file is being written.
 */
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

#include <atomic>
#include <thread>

#include <csignal>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

class FilesTest : public TProgramFolderTest {
protected:
    // A small real database with n rows of text.
    void makeDatabase(const QString& file, int rows) {
        // A UUID gives each call its own connection name; the inner scope ends the QSqlDatabase
        // handle before removeDatabase, since Qt warns when a connection is removed while a handle
        // still uses it.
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
                // Each name is repeated 20 times so the rows take real space in the file.
                query.addBindValue(QStringLiteral("联系人%1").arg(i).repeated(20));
                ASSERT_TRUE(query.exec());
            }
            db.commit();
            // Deleting even IDs leaves half the rows: 10 rows become 5, as BackupDatabase's test
            // expects; a single row is kept as it is.
            if (rows > 1) {
                ASSERT_TRUE(query.exec(QStringLiteral("DELETE FROM People WHERE ID % 2 = 0")));
            }
            db.close();
        }
        QSqlDatabase::removeDatabase(name);
    }

    int countRows(const QString& file) {
        const QString name = QUuid::createUuid().toString();
        // -1 stays when the file does not open or the query yields no row.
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
    // home() ends in a separator, so the database name is appended with none in between.
    EXPECT_EQ(ProgramFolder(), home());
    EXPECT_EQ(DatabaseFileName(), home() + QStringLiteral("mms.db"));
}

TEST_F(FilesTest, PathSlashAddsAndRemovesOneSeparator) {
    // Spaces are trimmed, then exactly one trailing separator is added or removed; a backslash
    // counts as one, and an empty path stays empty even when asked to add.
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
    // The name is only chosen; no file is created.
    EXPECT_FALSE(QFileInfo::exists(a));
}

TEST_F(FilesTest, SaveBufferToFileWritesAndRaisesOnError) {
    SaveBufferToFile("hello", path(QStringLiteral("out.bin")));
    EXPECT_EQ(readFile(QStringLiteral("out.bin")), QByteArray("hello"));
    // The shorter second write replaces the file whole, leaving no "ello" behind.
    SaveBufferToFile("x", path(QStringLiteral("out.bin")));
    EXPECT_EQ(readFile(QStringLiteral("out.bin")), QByteArray("x"));
    EXPECT_THROW(SaveBufferToFile("x", path(QStringLiteral("missing/folder/out.bin"))), TFileError);
}

// Backup files are named mms_year_month_day without zero padding, so a second backup on the same
// day goes to the same name. The first call, with false, shows no message; the second, with true,
// reports the target.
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
    // 5 rows: the 10 written minus the 5 even IDs deleted.
    EXPECT_EQ(countRows(target), 5);
    EXPECT_EQ(prompter.lastText(), QStringLiteral("备份数据库到") + target);
}

TEST_F(FilesTest, FailedBackupTellsTheOperatorToCopyByHand) {
    // No database file exists yet, so the backup fails and says so in a single message that ends
    // with the database's path.
    EXPECT_FALSE(BackupDatabase(true));
    ASSERT_EQ(prompter.messages.size(), 1u);
    EXPECT_TRUE(prompter.lastText().startsWith(QStringLiteral("备份失败")));
    EXPECT_TRUE(prompter.lastText().endsWith(QStringLiteral("，请手动拷贝") + DatabaseFileName()));
}

TEST_F(FilesTest, CopiesAreForTheOwnerOnlyAndFailuresAreToldInChinese) {
    makeDatabase(DatabaseFileName(), 10);
    ASSERT_TRUE(BackupDatabase(false));
    const QStringList backups = QDir(path(QStringLiteral("Backup"))).entryList(QDir::Files);
    ASSERT_EQ(backups.size(), 1);
    // The copy gets read and write for its owner and no bits for group or others.
    EXPECT_EQ(QFileInfo(path(QStringLiteral("Backup/")) + backups.first()).permissions(),
              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser |
                  QFileDevice::WriteUser);

    // Failures name the file in the system's words.
    const struct {
        QString source;
        QString target;
        QString begins;
    } cases[] = {
        {path(QStringLiteral("absent.db")), path(QStringLiteral("copy.db")), QStringLiteral("文件不存在")},
        {DatabaseFileName(), path(QStringLiteral("no/such/folder/copy.db")),
         QStringLiteral("无法写入数据库副本")},
    };
    for (const auto& c : cases) {
        QString error;
        // A null third argument is accepted; the error text starts with the words for each
        // failure.
        EXPECT_FALSE(CopyDatabaseFile(c.source, c.target, nullptr, &error));
        EXPECT_TRUE(error.startsWith(c.begins)) << error.toStdString();
    }
    QString error;
    ASSERT_TRUE(QDir().mkpath(path(QStringLiteral("folder/inside"))));
    writeFile(QStringLiteral("plain.txt"), "text");
    // A plain file cannot replace a folder; the call fails and the source keeps its content.
    EXPECT_FALSE(ReplaceFile(path(QStringLiteral("plain.txt")), path(QStringLiteral("folder")), &error));
    EXPECT_TRUE(error.startsWith(QStringLiteral("无法替换文件"))) << error.toStdString();
    EXPECT_EQ(readFile(QStringLiteral("plain.txt")), QByteArray("text"));
}

TEST_F(FilesTest, ADatabaseCopyIsNeverReadableByOthersWhileItIsWritten) {
    // 20,000 rows make each copy take long enough for the watcher to catch the .part file.
    makeDatabase(DatabaseFileName(), 20000);
    const QByteArray part = QFile::encodeName(path(QStringLiteral("saved.db.part")));
    // A watcher looks at the copy in the making as often as it can.
    std::atomic<bool> done{false};
    std::atomic<int> seen{0};
    std::atomic<int> open{0};
    std::thread watcher([&] {
        while (!done) {
            struct stat info {};
            if (::stat(part.constData(), &info) == 0) {
                ++seen;
                // Any group or other bit on the file in the making counts as open.
                if (info.st_mode & (S_IRWXG | S_IRWXO))
                    ++open;
            }
        }
    });
    for (int i = 0; i < 5; ++i)
        EXPECT_TRUE(CopyDatabaseFile(DatabaseFileName(), path(QStringLiteral("saved.db"))));
    done = true;
    watcher.join();
    // seen above 0 proves the watcher really observed a copy, so an open count of 0 means
    // something.
    EXPECT_GT(seen.load(), 0) << "the watcher never saw the copy being written";
    EXPECT_EQ(open.load(), 0);
    EXPECT_EQ(QFileInfo(path(QStringLiteral("saved.db"))).permissions() &
                  (QFileDevice::ReadGroup | QFileDevice::ReadOther),
              0);
}

// A process killed while it writes a file whole leaves the old file or the
// new one, never a part of either.
TEST_F(FilesTest, AKillWhileAFileIsWrittenWholeLeavesOneWholeVersion) {
    const QString file = path(QStringLiteral("whole.bin"));
    // The two versions differ in size and byte (4 MiB of 'a', 3 MiB of 'b'), so any part of either
    // matches neither.
    const QByteArray first(4 << 20, 'a');
    const QByteArray second(3 << 20, 'b');
    ASSERT_TRUE(WriteWholeFile(file, first));
    for (int kill = 0; kill < 6; ++kill) {
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // The child rewrites the file without end, alternating versions, until SIGKILL ends
            // it.
            for (int round = 0;; ++round)
                WriteWholeFile(file, round % 2 ? first : second);
        }
        // Delays of 20, 57, 94, 131, 168 and 205 ms spread the six kills over different moments of
        // a write.
        usleep(static_cast<useconds_t>(20000 + kill * 37000));
        ::kill(child, SIGKILL);
        int status = 0;
        waitpid(child, &status, 0);
        const QByteArray found = readFile(QStringLiteral("whole.bin"));
        EXPECT_TRUE(found == first || found == second) << "kill " << kill << ": " << found.size() << " bytes";
    }
    // The next write clears the part a kill left.
    ASSERT_TRUE(WriteWholeFile(file, first));
    // The .part file a kill may leave is gone after the next successful write.
    EXPECT_FALSE(QFileInfo::exists(file + QStringLiteral(".part")));
}

TEST_F(FilesTest, OneFileUnderAnotherNameIsRecognised) {
    writeFile(QStringLiteral("a/data.db"), "x");
    writeFile(QStringLiteral("a/other.db"), "x");
    ASSERT_TRUE(QFile::link(path(QStringLiteral("a/data.db")), path(QStringLiteral("link.db"))));
    EXPECT_TRUE(IsSameFile(path(QStringLiteral("a/data.db")), path(QStringLiteral("a/../a/./data.db"))));
    EXPECT_TRUE(IsSameFile(path(QStringLiteral("link.db")), path(QStringLiteral("a/data.db"))));
    EXPECT_FALSE(IsSameFile(path(QStringLiteral("a/other.db")), path(QStringLiteral("a/data.db"))));
    // A file that does not exist is never the same file, even under an identical path.
    EXPECT_FALSE(IsSameFile(path(QStringLiteral("a/absent.db")), path(QStringLiteral("a/absent.db"))));
}

} // namespace
