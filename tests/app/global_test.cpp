#include "app/session/global.h"
#include "common/inifile.h"
#include "common/registry.h"

#include "testsupport.h"

#include <QFileInfo>

namespace {

using GlobalTest = TProgramFolderTest;

TEST_F(GlobalTest, ANewObjectIsTheGuestSessionWithDefaults) {
    TGlobal g;
    EXPECT_EQ(Global(), &g);
    EXPECT_EQ(g.AppPath, home());
    EXPECT_EQ(g.UID, QStringLiteral("0"));
    EXPECT_EQ(g.UNAME, QStringLiteral("试用用户"));
    EXPECT_EQ(g.Cell, QStringLiteral("无"));
    EXPECT_TRUE(g.IsTry);
    EXPECT_EQ(g.Flag, 0);
    EXPECT_EQ(g.MAXNO, 50000);
    EXPECT_TRUE(g.IsMMS);
    EXPECT_EQ(g.SkinFile, QStringLiteral("默认"));
    EXPECT_EQ(g.Proxy, QStringLiteral("0"));
    EXPECT_EQ(g.RecNo, 1);
    EXPECT_EQ(g.WavePort, QStringLiteral("COM3"));
    EXPECT_EQ(g.WaveBound, QStringLiteral("9600"));
    EXPECT_EQ(g.ForceQM, QStringLiteral("0"));
    EXPECT_EQ(g.sKey, QStringLiteral("qpwvzatbeh"));
    EXPECT_EQ(g.PgNameupdate, QStringLiteral("wrenupdate"));
    EXPECT_TRUE(g.RootKey.startsWith(QStringLiteral("Software\\")));
    EXPECT_TRUE(g.RootKey.endsWith(QStringLiteral("\\USER0\\")));
}

TEST(ParseRecNo, DecimalHexOrOne) {
    const struct {
        const char* text;
        int value;
    } cases[] = {{"7", 7},   {"0x10", 16}, {"0X1f", 31}, {"$10", 16},
                 {"abc", 1}, {"", 1},      {" 12 ", 12}, {"0xZZ", 1}};
    for (const auto& c : cases)
        EXPECT_EQ(ParseRecNo(QString::fromUtf8(c.text)), c.value) << c.text;
}

TEST_F(GlobalTest, SettingIniValuesAreReadTrimmedWhereDescribed) {
    writeFile(
        QStringLiteral("Setting.ini"),
        "[setting]\r\nprojectname=Demo\r\nURL=http://127.0.0.1:8089/rpc\r\nProxy=1\r\nProxyLogin=bob\r\n"
        "RecNo=0x10\r\nWavePort=  COM4  \r\nWaveBound= 115200\r\nWaveNO= +8613800100500 \r\nForceQM= 1\r\n"
        "PassKey=otherkey\r\n");
    TGlobal g;
    EXPECT_EQ(g.ProjectName, QStringLiteral("Demo"));
    EXPECT_EQ(g.URL, QStringLiteral("http://127.0.0.1:8089/rpc"));
    EXPECT_EQ(g.Proxy, QStringLiteral("1"));
    EXPECT_EQ(g.ProxyLogin, QStringLiteral("bob"));
    EXPECT_EQ(g.RecNo, 16);
    EXPECT_EQ(g.WavePort, QStringLiteral("COM4"));
    EXPECT_EQ(g.WaveBound, QStringLiteral("115200"));
    EXPECT_EQ(g.WaveNo, QStringLiteral("+8613800100500"));
    EXPECT_EQ(g.ForceQM, QStringLiteral("1"));
    EXPECT_EQ(g.sKey, QStringLiteral("otherkey"));
}

TEST_F(GlobalTest, SavingWritesItsKeysAndKeepsTheRest) {
    writeFile(QStringLiteral("Setting.ini"),
              "[Setting]\r\nURL=http://h/rpc\r\nWaveNO=1\r\nProxyPass=plain\r\n");
    TGlobal g;
    EXPECT_EQ(g.ProxyPass, QStringLiteral("plain"));
    g.Proxy = QStringLiteral("1");
    g.ProxyLogin = QStringLiteral("alice");
    g.WavePort = QStringLiteral("COM5");
    g.WaveNo = QStringLiteral("2");
    ASSERT_TRUE(g.SaveIni());
    ASSERT_TRUE(g.SaveWave());
    const TIniFile ini(g.IniFileName());
    const QString s = QStringLiteral("Setting");
    EXPECT_EQ(ini.readString(s, QStringLiteral("URL")), QStringLiteral("http://h/rpc"));
    EXPECT_EQ(ini.readString(s, QStringLiteral("Proxy")), QStringLiteral("1"));
    EXPECT_EQ(ini.readString(s, QStringLiteral("ProxyLogin")), QStringLiteral("alice"));
    EXPECT_EQ(ini.readString(s, QStringLiteral("WavePort")), QStringLiteral("COM5"));
    EXPECT_EQ(ini.readString(s, QStringLiteral("WaveNO")), QStringLiteral("2"));
    EXPECT_FALSE(readFile(QStringLiteral("Setting.ini")).contains("plain")) << "no password in clear text";
    EXPECT_EQ(readFile(QStringLiteral("Setting.ini")).count("WaveN"), 1);
    // Written for the owner only, also when it was readable by others before.
    EXPECT_EQ(QFileInfo(g.IniFileName()).permissions(), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                            QFileDevice::ReadUser | QFileDevice::WriteUser);
}

TEST_F(GlobalTest, EveryAccountSharesOneRegistryRootAndSkin) {
    QString root;
    {
        TGlobal g;
        root = g.RootKey;
        g.UID = QStringLiteral("1001");
        g.SetSkinFile(QStringLiteral("蓝色"));
        WriteUserReg(QStringLiteral("1001,1002"), QStringLiteral("Setting"), QStringLiteral("History"));
    }
    TGlobal second;
    EXPECT_EQ(second.RootKey, root);
    EXPECT_EQ(second.SkinFile, QStringLiteral("蓝色"));
    EXPECT_EQ(ReadUserReg(QStringLiteral("Setting"), QStringLiteral("History")), QStringLiteral("1001,1002"));
}

TEST_F(GlobalTest, SetTryUserReturnsToTheGuestSession) {
    TGlobal g;
    g.UID = QStringLiteral("1001");
    g.UNAME = QStringLiteral("1001");
    g.Cell = QStringLiteral("10657");
    g.PASS = QStringLiteral("pw");
    g.IsTry = false;
    g.Flag = 1;
    g.SetTryUser();
    EXPECT_EQ(g.UID, QStringLiteral("0"));
    EXPECT_EQ(g.UNAME, QStringLiteral("试用用户"));
    EXPECT_EQ(g.Cell, QStringLiteral("无"));
    EXPECT_TRUE(g.PASS.isEmpty());
    EXPECT_TRUE(g.IsTry);
    EXPECT_EQ(g.Flag, 0);
}

} // namespace
