/*
 * Tests of the INI reader/writer and of per-user registry values, using the folder helpers
 * writeFile, readFile and path. The INI tests fix the parsing rules: case-insensitive section and
 * key names, trimming, quote removal and defaults. They also check that a save changes only edited
 * or new lines and keeps comments, blank lines, CRLF endings and the file's byte encoding. The
 * registry test installs a local TRegistry as the user root, checks string and integer reads
 * against what was stored, and clears the root before the registry goes out of scope.
 */
#include "common/inifile.h"
#include "common/registry.h"
#include "common/text.h"

#include "testsupport.h"

namespace {

using IniFileTest = TProgramFolderTest;

// URL appears in both [other] and [SETTING]; getting the second value proves lookup is scoped to
// the section. "WaveNO= 138 " read as WaveNo comes back as "138", and a missing key yields the
// passed default.
TEST_F(IniFileTest, KeysAndSectionsIgnoreCaseAndDefaultsApply) {
    writeFile(QStringLiteral("Setting.ini"),
              "; comment\r\n[other]\r\nURL=wrong\r\n[SETTING]\r\nurl=http://x/rpc\r\nWaveNO= 138 \r\n");
    const TIniFile ini(path(QStringLiteral("Setting.ini")));
    EXPECT_EQ(ini.readString(QStringLiteral("Setting"), QStringLiteral("URL")),
              QStringLiteral("http://x/rpc"));
    EXPECT_EQ(ini.readString(QStringLiteral("setting"), QStringLiteral("WaveNo")), QStringLiteral("138"));
    EXPECT_EQ(ini.readString(QStringLiteral("Setting"), QStringLiteral("Proxy"), QStringLiteral("0")),
              QStringLiteral("0"));
    EXPECT_FALSE(ini.hasKey(QStringLiteral("Missing"), QStringLiteral("URL")));
}

TEST_F(IniFileTest, KeysAndValuesAreTrimmedAndQuotesDropped) {
    // "[ Setting ]" still matches Setting. Surrounding double or single quotes are dropped but
    // spaces inside them kept. A key with an empty value returns "" rather than the default "-".
    // An unmatched opening quote stays part of the value.
    writeFile(QStringLiteral("Setting.ini"), "[ Setting ]\r\n  Proxy = 1 \r\n\tName\t=\t\"a b\"\t\r\n"
                                             "Quote=' x '\r\nEmpty =   \r\nHalf=\"open\r\n");
    const TIniFile ini(path(QStringLiteral("Setting.ini")));
    const struct {
        const char* key;
        const char* value;
    } cases[] = {{"Proxy", "1"}, {"Name", "a b"}, {"Quote", " x "}, {"Empty", ""}, {"Half", "\"open"}};
    for (const auto& c : cases)
        EXPECT_EQ(ini.readString(QStringLiteral("Setting"), QLatin1String(c.key), QStringLiteral("-")),
                  QString::fromUtf8(c.value))
            << c.key;
}

// The existing WaveNO line is rewritten in place with the key spelled as in the call. The new key
// Proxy goes after the last line of [Setting], before the blank line, and the unknown section New
// is appended at the end. The comment and [Update] are byte-for-byte unchanged.
TEST_F(IniFileTest, WritingKeepsOtherLinesAndTheFileEncoding) {
    const QByteArray original =
        QByteArray("[Setting]\r\n; 说明\r\nURL=http://x/rpc\r\nWaveNO=1\r\n\r\n[Update]\r\nVer=1\r\n");
    writeFile(QStringLiteral("a.ini"), original);
    TIniFile ini(path(QStringLiteral("a.ini")));
    ini.writeString(QStringLiteral("Setting"), QStringLiteral("WaveNo"), QStringLiteral("2"));
    ini.writeString(QStringLiteral("Setting"), QStringLiteral("Proxy"), QStringLiteral("1"));
    ini.writeString(QStringLiteral("New"), QStringLiteral("Key"), QStringLiteral("值"));
    ASSERT_TRUE(ini.save());
    EXPECT_EQ(
        readFile(QStringLiteral("a.ini")),
        QByteArray(
            "[Setting]\r\n; 说明\r\nURL=http://x/rpc\r\nWaveNo=2\r\nProxy=1\r\n\r\n[Update]\r\nVer=1\r\n"
            "[New]\r\nKey=值\r\n"));

    // This file is written through ToAnsi rather than UTF-8; reading must decode it, and after
    // save the whole file must still equal the ToAnsi bytes of the expected text.
    writeFile(QStringLiteral("gb.ini"), ToAnsi(QStringLiteral("[Setting]\r\nProjectName=鸿笺通\r\n")));
    TIniFile gb(path(QStringLiteral("gb.ini")));
    EXPECT_EQ(gb.readString(QStringLiteral("Setting"), QStringLiteral("ProjectName")),
              QStringLiteral("鸿笺通"));
    gb.writeString(QStringLiteral("Setting"), QStringLiteral("Proxy"), QStringLiteral("0"));
    ASSERT_TRUE(gb.save());
    EXPECT_EQ(readFile(QStringLiteral("gb.ini")),
              ToAnsi(QStringLiteral("[Setting]\r\nProjectName=鸿笺通\r\nProxy=0\r\n")));
}

using UserRegistryTest = TProgramFolderTest;

TEST_F(UserRegistryTest, ValuesLiveUnderTheRootAndReadTrimmed) {
    // Before any write, a missing string reads as empty and a missing integer as -1. The raw
    // registry read below shows " 250 " is stored untrimmed under root + section, while
    // ReadUserRegInt trims it to 250. A non-numeric value also reads as -1.
    TRegistry registry;
    SetUserRegRoot(&registry, QStringLiteral("Software\\Wrenmms\\USER0\\"));
    EXPECT_EQ(ReadUserReg(QStringLiteral("Setting"), QStringLiteral("History")), QString());
    EXPECT_EQ(ReadUserRegInt(QStringLiteral("main"), QStringLiteral("panel1.Width")), -1);
    WriteUserReg(QStringLiteral(" 250 "), QStringLiteral("main"), QStringLiteral("panel1.Width"));
    WriteUserReg(QStringLiteral("abc"), QStringLiteral("main"), QStringLiteral("panelTree2.Height"));
    EXPECT_EQ(ReadUserRegInt(QStringLiteral("main"), QStringLiteral("panel1.Width")), 250);
    EXPECT_EQ(ReadUserRegInt(QStringLiteral("main"), QStringLiteral("panelTree2.Height")), -1);
    EXPECT_EQ(
        registry.readString(QStringLiteral("Software\\Wrenmms\\USER0\\main"), QStringLiteral("panel1.Width")),
        QStringLiteral(" 250 "));
    // The root holds a pointer to this test's local registry, so it is cleared before that object
    // is destroyed.
    SetUserRegRoot(nullptr, QString());
}

} // namespace
