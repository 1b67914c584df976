/*
 * Tests process ending and a few machine facts. The first test copies the system sleep program
 * under three names: two in the test folder and one in a temporary folder. It starts each copy
 * sleeping for 60 seconds, then calls KillProcessByName with different name spellings and folder
 * paths. A copy counts as still running when it is in the Running state and does not finish within
 * 300 ms. The second test checks the file version text, and that the host name and address are
 * either both present or both absent.
 */
#include "common/system.h"

#include "testsupport.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

namespace {

using SystemTest = TProgramFolderTest;

// Only the program of that name in that folder ends: the same program of
// another installation, and other programs, keep running.
TEST_F(SystemTest, KillProcessByNameEndsMatchingProcessesOnly) {
    QTemporaryDir otherInstallation;
    const QString elsewhere = otherInstallation.filePath(QStringLiteral("wrenupdate"));
    // The program named "WrenUpdate" and the one in the other folder, "wrenupdate", differ only in
    // case and folder, so only the folder can tell them apart.
    ASSERT_TRUE(QFile::copy(QStringLiteral("/bin/sleep"), path(QStringLiteral("WrenUpdate"))));
    ASSERT_TRUE(QFile::copy(QStringLiteral("/bin/sleep"), path(QStringLiteral("bystander"))));
    ASSERT_TRUE(QFile::copy(QStringLiteral("/bin/sleep"), elsewhere));
    QProcess target;
    QProcess bystander;
    QProcess other;
    target.start(path(QStringLiteral("WrenUpdate")), {QStringLiteral("60")});
    bystander.start(path(QStringLiteral("bystander")), {QStringLiteral("60")});
    other.start(elsewhere, {QStringLiteral("60")});
    ASSERT_TRUE(target.waitForStarted());
    ASSERT_TRUE(bystander.waitForStarted());
    ASSERT_TRUE(other.waitForStarted());

    // The lower-case name still ends "WrenUpdate" in home(), so names match regardless of case.
    EXPECT_TRUE(KillProcessByName(QStringLiteral("wrenupdate"), home()));
    EXPECT_TRUE(target.waitForFinished(5000));
    EXPECT_TRUE(bystander.state() == QProcess::Running && !bystander.waitForFinished(300)) << "still running";
    EXPECT_TRUE(other.state() == QProcess::Running && !other.waitForFinished(300)) << "still running";

    // The folder by another spelling (a link to it) is the same folder.
    const QString link = otherInstallation.filePath(QStringLiteral("link"));
    ASSERT_TRUE(QFile::link(home(), link));
    // The upper-case name matches "bystander", and the folder is given through the link with a
    // trailing slash, yet it still counts as home().
    EXPECT_TRUE(KillProcessByName(QStringLiteral("BYSTANDER"), link + u'/'));
    EXPECT_TRUE(bystander.waitForFinished(5000));
    EXPECT_TRUE(other.state() == QProcess::Running && !other.waitForFinished(300)) << "still running";
    // A name or folder that matches nothing still returns true and ends nothing, as the next check
    // on other confirms.
    EXPECT_TRUE(KillProcessByName(QStringLiteral("no-such-program"), home()));
    EXPECT_TRUE(KillProcessByName(QStringLiteral("wrenupdate"), path(QStringLiteral("no-such-folder"))));
    EXPECT_TRUE(other.state() == QProcess::Running && !other.waitForFinished(300)) << "still running";
    // No call matched other, so it is ended here to leave no sleeping process behind.
    other.kill();
    other.waitForFinished();
}

TEST(SystemInfo, VersionAndMachineFacts) {
    EXPECT_EQ(GetFileVersionText(), QStringLiteral("3.5.0.0"));
    EXPECT_GT(PhysicalMemoryBytes(), 0u);
    EXPECT_GE(CpuSpeedMHz(), 0.0);
    const THostInfo host = GetHostInfo();
    EXPECT_EQ(host.hostName.isEmpty(), host.address.isEmpty());
}

} // namespace
