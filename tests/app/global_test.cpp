/*
 * Tests for TGlobal, the object holding the program's settings, session and billing values, and
 * for ParseRecNo. A TGlobal built in a test becomes what Global() returns, starts as the guest
 * session and fills its settings from Setting.ini in the program folder that TProgramFolderTest
 * provides. SaveIni and SaveWave write values back into that file, and SetSkinFile and the user
 * registry helpers keep values under RootKey, where a later TGlobal reads them. Each test makes
 * its own objects, so nothing is shared between tests except what lands in the file or the
 * registry.
 */
#include "common/inifile.h"
#include "common/registry.h"
#include "session/global.h"

#include "testsupport.h"

#include <QFileInfo>

namespace {

using GlobalTest = TProgramFolderTest;

TEST_F(GlobalTest, ANewObjectIsTheGuestSessionWithDefaults) {
    TGlobal g;
    // Constructing a TGlobal makes it the object Global() returns. The defaults below are the
    // guest session's.
    EXPECT_EQ(Global(), &g);
    EXPECT_EQ(g.settings.AppPath, home());
    EXPECT_EQ(g.session.UID, QStringLiteral("0"));
    EXPECT_EQ(g.session.UNAME, QStringLiteral("试用用户"));
    EXPECT_EQ(g.session.Cell, QStringLiteral("无"));
    EXPECT_TRUE(g.session.IsTry);
    EXPECT_EQ(g.session.Flag, 0);
    EXPECT_EQ(g.billing.MAXNO, 50000);
    EXPECT_TRUE(g.settings.IsMMS);
    EXPECT_EQ(g.settings.SkinFile, QStringLiteral("默认"));
    EXPECT_FALSE(g.settings.Proxy);
    EXPECT_EQ(g.settings.RecNo, 1);
    EXPECT_EQ(g.settings.WavePort, QStringLiteral("COM3"));
    EXPECT_EQ(g.settings.WaveBound, QStringLiteral("9600"));
    EXPECT_FALSE(g.settings.ForceQM);
    EXPECT_EQ(g.settings.sKey, QStringLiteral("qpwvzatbeh"));
    EXPECT_EQ(g.settings.PgNameupdate, QStringLiteral("wrenupdate"));
    // Even the guest gets a RootKey ending in \USER0\. A later test shows this root does not
    // change with the account.
    EXPECT_TRUE(g.settings.RootKey.startsWith(QStringLiteral("Software\\")));
    EXPECT_TRUE(g.settings.RootKey.endsWith(QStringLiteral("\\USER0\\")));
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
    // The section is written as [setting] and the keys in mixed case, yet all are read. PassKey
    // fills sKey, and the spaces around WavePort, WaveBound, WaveNO and ForceQM are trimmed.
    writeFile(
        QStringLiteral("Setting.ini"),
        "[setting]\r\nprojectname=Demo\r\nURL=http://127.0.0.1:8089/rpc\r\nProxy=1\r\nProxyLogin=bob\r\n"
        "RecNo=0x10\r\nWavePort=  COM4  \r\nWaveBound= 115200\r\nWaveNO= +8613800100500 \r\nForceQM= 1\r\n"
        "PassKey=otherkey\r\n");
    TGlobal g;
    EXPECT_EQ(g.settings.ProjectName, QStringLiteral("Demo"));
    EXPECT_EQ(g.settings.URL, QStringLiteral("http://127.0.0.1:8089/rpc"));
    EXPECT_TRUE(g.settings.Proxy);
    EXPECT_EQ(g.settings.ProxyLogin, QStringLiteral("bob"));
    EXPECT_EQ(g.settings.RecNo, 16);
    EXPECT_EQ(g.settings.WavePort, QStringLiteral("COM4"));
    EXPECT_EQ(g.settings.WaveBound, QStringLiteral("115200"));
    EXPECT_EQ(g.settings.WaveNo, QStringLiteral("+8613800100500"));
    EXPECT_TRUE(g.settings.ForceQM);
    EXPECT_EQ(g.settings.sKey, QStringLiteral("otherkey"));
}

TEST_F(GlobalTest, SavingWritesItsKeysAndKeepsTheRest) {
    writeFile(QStringLiteral("Setting.ini"),
              "[Setting]\r\nURL=http://h/rpc\r\nWaveNO=1\r\nProxyPass=plain\r\n");
    TGlobal g;
    // ProxyPass is read from clear text. After saving, the file must no longer contain it in
    // clear.
    EXPECT_EQ(g.settings.ProxyPass, QStringLiteral("plain"));
    g.settings.Proxy = true;
    g.settings.ProxyLogin = QStringLiteral("alice");
    g.settings.WavePort = QStringLiteral("COM5");
    g.settings.WaveNo = QStringLiteral("2");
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
    // WaveNO is rewritten in place, not added a second time, so "WaveN" occurs exactly once.
    EXPECT_EQ(readFile(QStringLiteral("Setting.ini")).count("WaveN"), 1);
    // Written for the owner only, also when it was readable by others before.
    EXPECT_EQ(QFileInfo(g.IniFileName()).permissions(), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                            QFileDevice::ReadUser | QFileDevice::WriteUser);
}

// The first object is destroyed at the end of its block before the second one is built. The skin
// and history written under UID 1001 are still seen by a new guest object with the same RootKey.
TEST_F(GlobalTest, EveryAccountSharesOneRegistryRootAndSkin) {
    QString root;
    {
        TGlobal g;
        root = g.settings.RootKey;
        g.session.UID = QStringLiteral("1001");
        g.SetSkinFile(QStringLiteral("蓝色"));
        // WriteUserReg takes the value first, then the section and key; ReadUserReg below reads it
        // back by section and key.
        WriteUserReg(QStringLiteral("1001,1002"), QStringLiteral("Setting"), QStringLiteral("History"));
    }
    TGlobal second;
    EXPECT_EQ(second.settings.RootKey, root);
    EXPECT_EQ(second.settings.SkinFile, QStringLiteral("蓝色"));
    EXPECT_EQ(ReadUserReg(QStringLiteral("Setting"), QStringLiteral("History")), QStringLiteral("1001,1002"));
}

TEST_F(GlobalTest, SetTryUserReturnsToTheGuestSession) {
    TGlobal g;
    g.session.UID = QStringLiteral("1001");
    g.session.UNAME = QStringLiteral("1001");
    g.session.Cell = QStringLiteral("10657");
    g.session.PASS = QStringLiteral("pw");
    g.session.IsTry = false;
    g.session.Flag = 1;
    // SetTryUser resets all six changed session fields to the guest defaults from the first test,
    // and PASS ends up empty.
    g.SetTryUser();
    EXPECT_EQ(g.session.UID, QStringLiteral("0"));
    EXPECT_EQ(g.session.UNAME, QStringLiteral("试用用户"));
    EXPECT_EQ(g.session.Cell, QStringLiteral("无"));
    EXPECT_TRUE(g.session.PASS.isEmpty());
    EXPECT_TRUE(g.session.IsTry);
    EXPECT_EQ(g.session.Flag, 0);
}

} // namespace
