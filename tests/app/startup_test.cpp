/*
 * Tests TClientStartup, which drives a TClientParts implementation through start-up (data module,
 * main window, login, an account profile when one is needed, SetData, show) and calls
 * FreeDataModule when start-up fails. TRecordingParts appends a tag for each step to one list and
 * answers login, profile and SetData as scripted, so each test compares that list with the order
 * it expects. The later tests cover the single-instance guard TInstanceGuard in this process,
 * across processes through the wren_instance_probe program, and under other spellings of the
 * folder. The last group covers InstallPendingUpdater, which moves staged files out of tmp/ into
 * the program folder and resumes an install its journal describes.
 */
#include "app/startup.h"
#include "common/files.h"
#include "common/system.h"
#include "session/global.h"

#include "testsupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <clocale>
#include <locale>

namespace {

// Records the order of the steps and answers login and profile as scripted.
class TRecordingParts final : public TClientParts {
public:
    // Every override appends a short tag to steps, so a whole run can be checked as one list; "dm"
    // stands for CreateDataModule.
    void CreateDataModule(TGlobal&) override { steps << QStringLiteral("dm"); }
    void CreateMainWindow() override { steps << QStringLiteral("main"); }
    // Tagging "relogin" when changeUser is set tells a ChangeUser run apart from Start. A refused
    // login returns before touching Global(), so the session of the current user is left as it
    // was, which CancelledChangeOfUserKeepsTheSession depends on.
    bool Login(bool changeUser) override {
        steps << (changeUser ? QStringLiteral("relogin") : QStringLiteral("login"));
        if (!loginOk)
            return false;
        TGlobal* g = Global();
        // A guest goes through SetTryUser and an account gets uid with IsTry cleared; both receive
        // the scripted flag, so the profile test can give each one Flag 0 and see that only the
        // account path asks for a profile.
        if (guest) {
            g->SetTryUser();
            g->session.Flag = flag;
        } else {
            g->session.UID = uid;
            g->session.IsTry = false;
            g->session.Flag = flag;
        }
        return true;
    }
    bool AccountProfile() override {
        steps << QStringLiteral("profile");
        return profileOk;
    }
    bool SetData() override {
        // The tag records the UID as it stands when SetData runs, e.g. "setdata:2002" after a
        // change to user 2002, which shows that Login has already filled the session by then.
        steps << QStringLiteral("setdata:") + Global()->session.UID;
        return setDataOk;
    }
    // "show" for the first start, "reinit" when ShowMainWindow comes from a change of user.
    void ShowMainWindow(bool changeUser) override {
        steps << (changeUser ? QStringLiteral("reinit") : QStringLiteral("show"));
    }
    void FreeDataModule() override { steps << QStringLiteral("free"); }

    // One list for the whole life of the object: Start and later ChangeUser calls all append to
    // it, so tests read only its tail with last() or mid().
    QStringList steps;
    // By default every step succeeds; Flag 1 is the account that already has a profile, so
    // AccountProfile is not reached, and the UID is 1001.
    bool loginOk = true;
    bool guest = false;
    bool profileOk = true;
    bool setDataOk = true;
    int flag = 1;
    QString uid = QStringLiteral("1001");
};

using StartupTest = TProgramFolderTest;

TEST_F(StartupTest, RunsItsStepsInOrderAndSetsTheTitle) {
    TRecordingParts parts;
    TClientStartup startup(parts);
    ASSERT_TRUE(startup.Start());
    // No "profile" here because the default Flag is 1.
    EXPECT_EQ(parts.steps, (QStringList{"dm", "main", "login", "setdata:1001", "show"}));
    EXPECT_EQ(ApplicationTitle(), QStringLiteral("鸿笺通[3.5.0.0]"));
    EXPECT_EQ(startup.global()->settings.PTYPE, 0);
}

TEST_F(StartupTest, ProfileIsAskedOnlyForAServerAccountWithoutOne) {
    const struct {
        bool guest;
        int flag;
        bool profileOk;
        bool started;
        bool profileShown;
    } cases[] = {
        {true, 0, false, true, false},  // guest session: never, whatever Flag holds
        {false, 1, false, true, false}, // profile exists
        {false, 0, true, true, true},   // registration succeeds
        {false, 0, false, false, true}, // registration cancelled: the client ends
    };
    // Each row gets fresh parts and a fresh startup, so no step list or session carries over from
    // the row before.
    for (const auto& c : cases) {
        TRecordingParts parts;
        parts.guest = c.guest;
        parts.flag = c.flag;
        parts.profileOk = c.profileOk;
        TClientStartup startup(parts);
        // Streaming guest and flag labels the row in a failure message.
        EXPECT_EQ(startup.Start(), c.started) << c.guest << c.flag;
        EXPECT_EQ(parts.steps.contains(QStringLiteral("profile")), c.profileShown) << c.guest << c.flag;
        // When Start fails it has already run FreeDataModule as its last step and global() is null
        // again, so nothing half-built remains.
        if (!c.started) {
            EXPECT_EQ(parts.steps.last(), QStringLiteral("free"));
            EXPECT_EQ(startup.global(), nullptr);
        }
    }
}

// A refused login and a failing SetData are the two ways Start ends here.
TEST_F(StartupTest, CancelledLoginOrUnopenableDatabaseEndsTheClient) {
    TRecordingParts cancelled;
    cancelled.loginOk = false;
    TClientStartup first(cancelled);
    EXPECT_FALSE(first.Start());
    // Nothing after login runs; only the teardown follows.
    EXPECT_EQ(cancelled.steps, (QStringList{"dm", "main", "login", "free"}));
    EXPECT_EQ(Global(), nullptr);

    TRecordingParts broken;
    broken.setDataOk = false;
    TClientStartup second(broken);
    EXPECT_FALSE(second.Start());
    // SetData fails, so the main window is never shown.
    EXPECT_FALSE(broken.steps.contains(QStringLiteral("show")));
}

// A failed ChangeUser is not always fatal: a cancelled login leaves the current user in place.
TEST_F(StartupTest, CancelledChangeOfUserKeepsTheSession) {
    TRecordingParts parts;
    TClientStartup startup(parts);
    ASSERT_TRUE(startup.Start());
    parts.loginOk = false;
    // Login returns false at once, so the steps end with "relogin" and neither SetData nor
    // teardown runs.
    EXPECT_FALSE(startup.ChangeUser());
    EXPECT_EQ(startup.global()->session.UID, QStringLiteral("1001"));
    EXPECT_EQ(parts.steps.last(), QStringLiteral("relogin"));

    parts.loginOk = true;
    parts.uid = QStringLiteral("2002");
    EXPECT_TRUE(startup.ChangeUser());
    // mid(size - 3) takes the last three tags: the new login, SetData seeing UID 2002, and the
    // reinit of the main window.
    EXPECT_EQ(parts.steps.mid(parts.steps.size() - 3), (QStringList{"relogin", "setdata:2002", "reinit"}));
}

// ChangeUser is called from a handler of the main window, so when the change ends the client, the
// teardown must wait until control returns to the event loop.
TEST_F(StartupTest, AChangeOfUserThatEndsTheClientFreesItsWindowsOnlyFromTheEventLoop) {
    const struct {
        bool profileOk;
        bool setDataOk;
    } cases[] = {{false, true}, {true, false}};
    for (const auto& c : cases) {
        TRecordingParts parts;
        TClientStartup startup(parts);
        ASSERT_TRUE(startup.Start());
        // Flag 0 makes the new account need a profile; the first row refuses it, the second passes
        // it and then fails SetData.
        parts.flag = 0;
        parts.uid = QStringLiteral("2002");
        parts.profileOk = c.profileOk;
        parts.setDataOk = c.setDataOk;
        EXPECT_FALSE(startup.ChangeUser());
        // The caller is a handler of the main window: nothing it uses is freed yet.
        EXPECT_FALSE(parts.steps.contains(QStringLiteral("free"))) << c.profileOk;
        // After the failed change the data module and global state still exist for the caller.
        EXPECT_NE(startup.global(), nullptr);
        // Running the queued events performs the deferred teardown, after which "free" is the last
        // step and global() is null.
        QCoreApplication::processEvents();
        EXPECT_EQ(parts.steps.last(), QStringLiteral("free")) << c.profileOk;
        EXPECT_EQ(startup.global(), nullptr);
    }
}

// While a guard named wrenmms is held in this process, Start refuses before calling any part and
// reports exactly the guard's running-copy message through the prompter.
TEST_F(StartupTest, SecondCopyInTheSameSessionIsTurnedAway) {
    TInstanceGuard running(QStringLiteral("wrenmms"));
    ASSERT_TRUE(running.acquired());
    TRecordingParts parts;
    TClientStartup startup(parts);
    EXPECT_FALSE(startup.Start());
    EXPECT_EQ(prompter.texts(), QStringList{QStringLiteral("程序已在运行")});
    EXPECT_TRUE(parts.steps.isEmpty()) << "nothing else is created";
    EXPECT_EQ(Global(), nullptr);
}

// A failure to take the lock for another reason is not reported as a running copy: the message
// differs and names the lock file.
TEST_F(StartupTest, LockThatNoLiveProcessHoldsIsNotARunningCopy) {
    // Something that is not a lock of a running copy stands where the lock goes.
    const QString lockFile = TInstanceGuard::lockFileName(QStringLiteral("wrenmms"));
    // A directory, not a file, is made at the lock file's path; the test removes it at the end.
    ASSERT_TRUE(QDir().mkpath(lockFile));
    TRecordingParts parts;
    TClientStartup startup(parts);
    EXPECT_FALSE(startup.Start());
    ASSERT_EQ(prompter.texts().size(), 1);
    EXPECT_NE(prompter.texts().front(), QStringLiteral("程序已在运行"));
    EXPECT_TRUE(prompter.texts().front().contains(lockFile)) << prompter.texts().front().toStdString();
    EXPECT_TRUE(parts.steps.isEmpty());
    QDir().rmdir(lockFile);
}

// One program folder, one running copy; another program folder runs its own
// beside it.
TEST_F(StartupTest, TwoProcessesShareOneGuard) {
    // The probe runs the real start-up without windows, prints "running" once started and stays
    // until its standard input closes.
    const QString probe = BuiltProgramFolder() + QStringLiteral("/wren_instance_probe");
    QProcess first;
    first.start(probe);
    ASSERT_TRUE(first.waitForReadyRead(10000)) << first.errorString().toStdString();
    EXPECT_EQ(first.readLine().trimmed(), QByteArray("running"));

    QProcess second;
    second.start(probe);
    // The second copy finds the first one's lock, prints the running-copy message and exits with 3
    // at once.
    ASSERT_TRUE(second.waitForFinished(10000));
    EXPECT_EQ(QString::fromUtf8(second.readAllStandardOutput()).trimmed(), QStringLiteral("程序已在运行"));
    EXPECT_EQ(second.exitCode(), 3);

    // Another installation holds a lock of its own.
    QTemporaryDir otherFolder;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // WRENMMS_HOME gives this copy another program folder, whose lock file name differs from the
    // default one, so it runs beside the first.
    environment.insert(QStringLiteral("WRENMMS_HOME"), otherFolder.path());
    QProcess other;
    other.setProcessEnvironment(environment);
    other.start(probe);
    ASSERT_TRUE(other.waitForReadyRead(10000));
    EXPECT_EQ(other.readLine().trimmed(), QByteArray("running"));
    EXPECT_NE(TInstanceGuard::lockFileName(QStringLiteral("wrenmms"), otherFolder.path()),
              TInstanceGuard::lockFileName(QStringLiteral("wrenmms")));
    // Closing standard input ends the probe's read loop, so it returns 0 and gives up its lock.
    other.closeWriteChannel();
    ASSERT_TRUE(other.waitForFinished(10000));
    EXPECT_EQ(other.exitCode(), 0);

    first.closeWriteChannel();
    ASSERT_TRUE(first.waitForFinished(10000));
    EXPECT_EQ(first.exitCode(), 0);

    // The lock goes with the process: the next start runs.
    QProcess third;
    // With the first probe gone, a new one takes the lock again.
    third.start(probe);
    ASSERT_TRUE(third.waitForReadyRead(10000));
    EXPECT_EQ(third.readLine().trimmed(), QByteArray("running"));
    third.closeWriteChannel();
    EXPECT_TRUE(third.waitForFinished(10000));
}

// The folder by another spelling is the same folder, with the same lock.
TEST_F(StartupTest, TheLockBelongsToTheFolderNotItsSpelling) {
    QTemporaryDir links;
    const QString link = links.filePath(QStringLiteral("program"));
    // The symlink makes a second path to the same folder as home().
    ASSERT_TRUE(QFile::link(home(), link));
    TInstanceGuard running(QStringLiteral("wrenmms"), home());
    ASSERT_TRUE(running.acquired());
    // The link, the link with a trailing slash, and home() with "./" appended must each map to the
    // lock already held.
    for (const QString& spelling : {link, link + u'/', home() + QStringLiteral("./")}) {
        TInstanceGuard again(QStringLiteral("wrenmms"), spelling);
        EXPECT_FALSE(again.acquired()) << spelling.toStdString();
        EXPECT_EQ(again.failure(), QStringLiteral("程序已在运行"));
    }
}

// The probe the cold start benchmark relies on: the real client reports the
// login dialog on its standard output and ends as after "取消", releasing
// its lock so the next start (the warm one) gets as far again.
TEST_F(StartupTest, LoginProbeReportsTheLoginDialogAndExitsCleanly) {
    // Two runs: the first is the cold start, the second shows the first released its lock, since
    // it also reaches the login dialog. WRENMMS_EXIT_AT_LOGIN makes the client print
    // kLoginShownLine and exit, and the offscreen platform lets it run with no display.
    for (int start = 0; start < 2; ++start) {
        QProcess client;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("WRENMMS_EXIT_AT_LOGIN"), QStringLiteral("1"));
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        client.setProcessEnvironment(environment);
        client.start(BuiltProgramFolder() + QStringLiteral("/wrenmms"));
        ASSERT_TRUE(client.waitForFinished(30000)) << "start " << start;
        const QByteArray output = client.readAllStandardOutput();
        EXPECT_TRUE(output.split('\n').contains(QByteArray(kLoginShownLine)))
            << "start " << start << ": " << output.toStdString()
            << client.readAllStandardError().toStdString();
        EXPECT_EQ(client.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(client.exitCode(), 0);
    }
}

class UpdaterStagingTest : public TProgramFolderTest {
protected:
    // The updater's file name carries the platform's executable suffix, so the same tests fit
    // every platform.
    QString updater() const { return QStringLiteral("wrenupdate") + ExecutableSuffix(); }
};

TEST_F(UpdaterStagingTest, NewUpdaterReplacesTheRunningOne) {
    // The live updater is a running program; the staged one is newer.
    ASSERT_TRUE(QFile::copy(QStringLiteral("/bin/sleep"), path(updater())));
    QProcess running;
    running.start(path(updater()), {QStringLiteral("60")});
    ASSERT_TRUE(running.waitForStarted());
    writeFile(QStringLiteral("tmp/") + updater(), "new updater");
    writeFile(QStringLiteral("tmp/unrar.dll"), "new library");

    InstallPendingUpdater(home(), QStringLiteral("wrenupdate"));

    // InstallPendingUpdater has to end the running updater before it can replace it, so the sleep
    // finishes well before its 60 seconds.
    EXPECT_TRUE(running.waitForFinished(5000));
    EXPECT_EQ(readFile(updater()), QByteArray("new updater"));
    EXPECT_EQ(readFile(QStringLiteral("unrar.dll")), QByteArray("new library"));
    // Installed files leave tmp/ empty of their staged copies.
    EXPECT_FALSE(QFile::exists(path(QStringLiteral("tmp/")) + updater()));
    EXPECT_FALSE(QFile::exists(path(QStringLiteral("tmp/unrar.dll"))));
}

// With only a staged library, the library is installed and the updater already in place keeps its
// content.
TEST_F(UpdaterStagingTest, OnlyTheLibraryWhenNoUpdaterIsStaged) {
    writeFile(updater(), "old updater");
    writeFile(QStringLiteral("unrar.dll"), "old library");
    writeFile(QStringLiteral("tmp/unrar.dll"), "new library");
    InstallPendingUpdater(home(), QStringLiteral("wrenupdate"));
    EXPECT_EQ(readFile(updater()), QByteArray("old updater"));
    EXPECT_EQ(readFile(QStringLiteral("unrar.dll")), QByteArray("new library"));
}

TEST_F(UpdaterStagingTest, AChineseNameIsInstalledUnderTheCLocale) {
    // Both the C++ global locale and the C locale are switched to "C", where the narrow encoding
    // cannot represent the name, and both are restored before the file checks so later tests keep
    // their locale.
    const std::locale previous = std::locale::global(std::locale::classic());
    // setlocale returns a string that a later call may overwrite, so it is copied into a
    // QByteArray first.
    const QByteArray previousC = setlocale(LC_ALL, nullptr);
    setlocale(LC_ALL, "C");
    const QString name = QStringLiteral("鸿笺更新") + ExecutableSuffix();
    writeFile(name, "old updater");
    writeFile(QStringLiteral("tmp/") + name, "new updater");
    EXPECT_NO_THROW(InstallPendingUpdater(home(), QStringLiteral("鸿笺更新")));
    setlocale(LC_ALL, previousC.constData());
    std::locale::global(previous);
    EXPECT_EQ(readFile(name), QByteArray("new updater"));
    EXPECT_FALSE(QFile::exists(path(QStringLiteral("tmp/")) + name));
}

// The updater was killed while installing: start-up finishes what its
// journal says is left, and repeats nothing already done.
TEST_F(UpdaterStagingTest, StartUpFinishesAnInterruptedInstall) {
    // Steps 0 to 2 are listed in update.journal.done, one index per line, so only step 3 (move
    // lib.so) and step 4 (remove old.txt) remain. Were step 1 repeated it would delete client.bin;
    // its content "new client" shows it was not.
    const QString journal = path(QStringLiteral("tmp/update.journal"));
    writeFile(QStringLiteral("client.bin"), "new client");
    writeFile(QStringLiteral("tmp/stage/lib.so"), "new lib");
    writeFile(QStringLiteral("lib.so"), "old lib");
    writeFile(QStringLiteral("old.txt"), "old");
    ASSERT_TRUE(WriteFileJournal(
        journal,
        {{TFileStep::TKind::Move, path(QStringLiteral("tmp/stage/a")), path(QStringLiteral("client.bin"))},
         {TFileStep::TKind::Remove, {}, path(QStringLiteral("client.bin"))},
         {TFileStep::TKind::Move, path(QStringLiteral("tmp/stage/b")), path(QStringLiteral("client.bin"))},
         {TFileStep::TKind::Move, path(QStringLiteral("tmp/stage/lib.so")), path(QStringLiteral("lib.so"))},
         {TFileStep::TKind::Remove, {}, path(QStringLiteral("old.txt"))}}));
    writeFile(QStringLiteral("tmp/update.journal.done"), "0\n1\n2\n");

    InstallPendingUpdater(home(), QStringLiteral("wrenupdate"));

    EXPECT_EQ(readFile(QStringLiteral("client.bin")), QByteArray("new client"));
    EXPECT_EQ(readFile(QStringLiteral("lib.so")), QByteArray("new lib"));
    EXPECT_FALSE(QFile::exists(path(QStringLiteral("old.txt"))));
    // Once every step is done the journal itself is removed.
    EXPECT_FALSE(QFile::exists(journal));
}

// The client's start ends the updater of its own program folder only: the
// updater of another installation keeps running.
TEST_F(UpdaterStagingTest, StartUpInstallsTheStagedUpdater) {
    // Two sleep copies under the updater's name, one in this program folder and one in another
    // installation; only the first should be ended by the client's start.
    ASSERT_TRUE(QFile::copy(QStringLiteral("/bin/sleep"), path(updater())));
    QTemporaryDir otherInstallation;
    const QString other = otherInstallation.filePath(updater());
    ASSERT_TRUE(QFile::copy(QStringLiteral("/bin/sleep"), other));
    QProcess ours;
    QProcess theirs;
    ours.start(path(updater()), {QStringLiteral("60")});
    theirs.start(other, {QStringLiteral("60")});
    ASSERT_TRUE(ours.waitForStarted());
    ASSERT_TRUE(theirs.waitForStarted());
    writeFile(QStringLiteral("tmp/") + updater(), "new updater");

    TRecordingParts parts;
    TClientStartup startup(parts);
    ASSERT_TRUE(startup.Start());
    EXPECT_EQ(readFile(updater()), QByteArray("new updater"));
    // Ours may have ended before the check, so either state passes.
    EXPECT_TRUE(ours.state() == QProcess::NotRunning || ours.waitForFinished(5000));
    // Theirs must still be running and must not end within 300 ms.
    EXPECT_TRUE(theirs.state() == QProcess::Running && !theirs.waitForFinished(300)) << "still running";
    // The other installation's updater is killed here so the test leaves no process behind.
    theirs.kill();
    theirs.waitForFinished();
}

} // namespace
