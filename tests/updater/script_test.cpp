// What an update may reach: update.sql lines confined to the program folder
// and its database, and only the client of this program folder closed.
#include "updaterfixture.h"

#include "updater/updater.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QThread>

#include <unistd.h>

namespace {

// A folder beside the program folder, in lower case as update.sql lines
// arrive; removed with the test.
class TOutsideFolder {
public:
    TOutsideFolder()
        : path_(QDir::tempPath() + QStringLiteral("/wren-outside-%1-%2/").arg(::getpid()).arg(++count_)) {
        QDir().mkpath(path_);
    }
    ~TOutsideFolder() { QDir(path_).removeRecursively(); }
    QString path() const { return path_; }
    QStringList entries() const { return QDir(path_).entryList(QDir::AllEntries | QDir::NoDotAndDotDot); }

private:
    static inline int count_ = 0;
    QString path_;
};

bool WaitForFile(const QString& file) {
    QDeadlineTimer deadline(5000);
    while (!QFileInfo::exists(file) && !deadline.hasExpired())
        QThread::msleep(20);
    return QFileInfo::exists(file);
}

} // namespace

// Each line is refused while the plan is made: the database statements
// before it ran on a copy only, and nothing outside is created, copied or run.
TEST_F(TUpdaterTest, AScriptLineReachingOutsideTheProgramFolderRefusesTheUpdate) {
    TOutsideFolder outside;
    ASSERT_EQ(outside.path(), outside.path().toLower()) << "the script lower-cases its lines";
    const QString script = outside.path() + QStringLiteral("run.sh");
    WriteBytes(script, "#!/bin/sh\ntouch " + QFile::encodeName(outside.path()) + "ran\n");
    QFile(script).setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    const QByteArray there = QFile::encodeName(outside.path());
    const QByteArray lines[] = {
        "copy ../../outside.txt",
        "delx /etc/hostname",
        "dirx ..\\outside",
        "regx ../x.dll",
        "dbex vacuum into '" + there + "copy.db'",
        "dbex attach '" + there + "attached.db' as x",
        "dbex select load_extension('" + there + "x.so')",
        "dbex pragma temp_store_directory = '" + there + "'",
        "exec " + there + "run.sh",
        "exec ../run.sh",
    };
    for (const QByteArray& line : lines) {
        SCOPED_TRACE(line.constData());
        install(QStringLiteral("1.5"));
        prompter.messages.clear();
        publish(QStringLiteral("3"), WriteRar4(newRelease(kScript + line + "\r\n")));
        TUpdater updater(settings());
        updater.setPauseMilliseconds(0);
        EXPECT_EQ(updater.checkAndUpdate(), TUpdater::TOutcome::Idle);
        // The dbex before the refused line ran on a copy only: the live
        // database is untouched, so the plain failure text.
        EXPECT_EQ(updater.status(), QStringLiteral("更新失败.."));
        EXPECT_EQ(prompter.messages.size(), 1u);
        EXPECT_TRUE(prompter.lastText().startsWith(QStringLiteral("更新失败..脚本")) &&
                    prompter.lastText().contains(QStringLiteral("拒绝更新")))
            << qPrintable(prompter.lastText());
        EXPECT_EQ(ReadBytes(path(QStringLiteral("client.bin"))), "old client");
        EXPECT_TRUE(QFileInfo::exists(path(QStringLiteral("old.txt"))));
        EXPECT_EQ(tableValues(), QStringList{QStringLiteral("old")});
        EXPECT_EQ(InstalledVersion(home()), QStringLiteral("1.5"));
        EXPECT_TRUE(updater.restartClient()) << "the client was closed, so it is started again";
        EXPECT_EQ(outside.entries(), QStringList{QStringLiteral("run.sh")});
    }
}

// What stays allowed: a program of the program folder is started, and a
// plain VACUUM (whose temporary database stays in memory) runs.
TEST_F(TUpdaterTest, AScriptRunsAProgramOfTheProgramFolder) {
    install(QStringLiteral("1.5"));
    writeFile(QStringLiteral("tool.sh"), "#!/bin/sh\ntouch ran-inside\n");
    QFile(path(QStringLiteral("tool.sh")))
        .setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    publish(QStringLiteral("3"), WriteRar4(newRelease(kScript + "dbex vacuum\r\nexec tool.sh\r\n")));
    TUpdater updater(settings());
    updater.setPauseMilliseconds(0);
    ASSERT_EQ(updater.checkAndUpdate(), TUpdater::TOutcome::Updated) << qPrintable(updater.status());
    EXPECT_TRUE(WaitForFile(path(QStringLiteral("ran-inside"))));
    EXPECT_EQ(tableValues(), (QStringList{QStringLiteral("old"), QStringLiteral("new")}));
    EXPECT_TRUE(prompter.messages.empty());
}

// Two installations side by side: updating one closes its own client only.
TEST_F(TUpdaterTest, OnlyTheClientOfThisProgramFolderIsClosed) {
    install(QStringLiteral("1.5"));
    const QString client = settings().pgName;
    QTemporaryDir otherInstallation;
    const QString other = otherInstallation.filePath(client);
    ASSERT_TRUE(QFile::copy(QStringLiteral("/bin/sleep"), path(client)));
    ASSERT_TRUE(QFile::copy(QStringLiteral("/bin/sleep"), other));
    QProcess ours;
    QProcess theirs;
    ours.start(path(client), {QStringLiteral("60")});
    theirs.start(other, {QStringLiteral("60")});
    ASSERT_TRUE(ours.waitForStarted());
    ASSERT_TRUE(theirs.waitForStarted());

    publish(QStringLiteral("3"), WriteRar4(newRelease(kScript)));
    TUpdater updater(settings());
    updater.setPauseMilliseconds(0);
    EXPECT_EQ(updater.checkAndUpdate(), TUpdater::TOutcome::Updated) << qPrintable(updater.status());
    // The update's own event handling may have seen it end already.
    EXPECT_TRUE(ours.state() == QProcess::NotRunning || ours.waitForFinished(5000));
    EXPECT_TRUE(theirs.state() == QProcess::Running && !theirs.waitForFinished(300)) << "still running";
    theirs.kill();
    theirs.waitForFinished();
}
