#include "common/system.h"

#include "testsupport.h"

#include <QFile>
#include <QProcess>

namespace {

using SystemTest = TProgramFolderTest;

TEST_F(SystemTest, KillProcessByNameEndsMatchingProcessesOnly) {
    // A copy of sleep under the updater's name, and one under another name.
    ASSERT_TRUE(QFile::copy(QStringLiteral("/bin/sleep"), path(QStringLiteral("WrenUpdate"))));
    ASSERT_TRUE(QFile::copy(QStringLiteral("/bin/sleep"), path(QStringLiteral("bystander"))));
    QProcess target;
    QProcess bystander;
    target.start(path(QStringLiteral("WrenUpdate")), {QStringLiteral("60")});
    bystander.start(path(QStringLiteral("bystander")), {QStringLiteral("60")});
    ASSERT_TRUE(target.waitForStarted());
    ASSERT_TRUE(bystander.waitForStarted());

    EXPECT_TRUE(KillProcessByName(QStringLiteral("wrenupdate")));
    EXPECT_TRUE(target.waitForFinished(5000));
    EXPECT_EQ(bystander.state(), QProcess::Running);

    // By full path too.
    EXPECT_TRUE(KillProcessByName(path(QStringLiteral("BYSTANDER"))));
    EXPECT_TRUE(bystander.waitForFinished(5000));
    EXPECT_TRUE(KillProcessByName(QStringLiteral("no-such-program")));
}

TEST(SystemInfo, VersionAndMachineFacts) {
    EXPECT_EQ(GetFileVersionText(), QStringLiteral("3.5.0.0"));
    EXPECT_GT(PhysicalMemoryBytes(), 0u);
    EXPECT_GE(CpuSpeedMHz(), 0.0);
    const THostInfo host = GetHostInfo();
    EXPECT_EQ(host.hostName.isEmpty(), host.address.isEmpty());
}

} // namespace
