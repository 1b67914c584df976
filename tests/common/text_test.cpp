/*
 * Table-driven tests for the text helpers. They cover SQL quoting, Chinese phone-number checks and
 * extraction, pinyin initials, conversion to and from the local multi-byte encoding, ID-card birth
 * dates, value-kind checks, and text-file decoding. Most tests walk an array of input/expected
 * pairs and print the input with any failure, so a failing case names itself. The Ansi test runs
 * broken conversions before good ones to show that no state carries from one call to the next on
 * the same thread.
 */
#include "common/text.h"
#include "common/textdecode.h"

#include <gtest/gtest.h>

namespace {

struct TTextCase {
    const char* input;
    const char* expected;
};

TEST(SqlStr, DropsQuotesTurnsAngleBracketsAndQuotes) {
    // Single quotes are dropped rather than doubled and angle brackets become the full-width 《》.
    // Every result is wrapped in quotes, so an empty text gives ''.
    const TTextCase cases[] = {
        {"O'Brien <VIP>", "'OBrien 《VIP》'"},         {"", "''"}, {"''", "''"}, {"张三", "'张三'"},
        {"a';DROP TABLE x;--", "'a;DROP TABLE x;--'"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SqlStr(QString::fromUtf8(c.input)), QString::fromUtf8(c.expected)) << c.input;
    // The second argument leaves out the surrounding quotes but still applies the replacements.
    EXPECT_EQ(SqlStr(QStringLiteral("O'Brien <VIP>"), true), QStringLiteral("OBrien 《VIP》"));
}

// Going by the cases, a mobile number is 11 digits starting with 1, and a fixed-line number is 9
// to 12 digits starting with 0. Outer spaces are trimmed, but any other character, including a
// country-code prefix, makes the number invalid.
TEST(IsPhoneNumber, MobileAndFixedLineRules) {
    const struct {
        const char* number;
        bool valid;
    } cases[] = {
        {"13800138000", true},
        {" 13800138000 ", true},
        {"1380013800", false},
        {"138001380001", false},
        {"010123456", true},
        {"01012345", false},
        {"075512345678", true},
        {"0755123456789", false},
        {"1380013800.0", false},
        {"+8613800138000", false},
        {"8613800138000", false},
        {"23800138000", false},
        {"", false},
        {"   ", false},
        {"138-0013-8000", false},
        {"1380013800a", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IsPhoneNumber(QString::fromUtf8(c.number)), c.valid) << c.number;
}

TEST(ExtractPhones, PicksNumbersOutOfPastedText) {
    const TTextCase cases[] = {
        // Chinese names, a mobile, a fixed-line number split by its hyphen and a 12-digit run beginning
        // with 1.
        {"张三13800138000，李四0755-12345678 王五138001380001", "13800138000"},
        // Fourteen digits: the first thirteen are dropped, the fourteenth starts a new run.
        {"12345678901234", ""},
        {"1234567890123"
         "13800138000",
         "13800138000"},
        {"0101234567,13800138000;13800138000", "0101234567,13800138000,13800138000"},
        {"13800138000", "13800138000"},
        {"abc", ""},
        {"", ""},
        {"电话:075512345678\n手机:13912345678", "075512345678,13912345678"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ExtractPhones(QString::fromUtf8(c.input)), QString::fromUtf8(c.expected)) << c.input;
}

// Latin letters, spaces and digits pass through unchanged, and each level-1 character becomes its
// upper-case initial.
TEST(PinyinInitials, LevelOneCharactersGiveTheirInitials) {
    const TTextCase cases[] = {
        {"张三", "ZS"},
        {"李四abc123", "LSabc123"},
        {"王小明", "WXM"},
        {"欧阳", "OY"},
        {"ABC xyz 09", "ABC xyz 09"},
        // 啊 is the first level-1 character, 座 the last; 亍 is level 2 and adds nothing.
        {"啊座亍", "AZ"},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PinyinInitials(QString::fromUtf8(c.input)), QString::fromUtf8(c.expected)) << c.input;
}

TEST(PinyinInitials, CharactersOutsideGb2312StayWholeAndKeepTheNextInitial) {
    // 镕 is a GBK extension character whose trailing byte is above 159; it
    // must not swallow the lead byte of the following 张.
    EXPECT_EQ(PinyinInitials(QStringLiteral("朱镕张")), QStringLiteral("Z镕Z"));
    // A four-byte GB18030 character (an emoji) passes through unchanged.
    EXPECT_EQ(PinyinInitials(QStringLiteral("张😀三")), QStringLiteral("Z😀S"));
}

TEST(Ansi, EveryConversionStartsClean) {
    // A text ending in half a surrogate pair must leave nothing behind for
    // the next conversion on the thread.
    const QString lone = QStringLiteral("a") + QChar(0xD83D);
    // The result is thrown away; this call only leaves a half-finished pair behind for the check
    // that follows.
    ToAnsi(lone);
    EXPECT_EQ(ToAnsi(QStringLiteral("张三")), QByteArray::fromHex("d5c5c8fd"));
    ToAnsi(lone);
    // PinyinInitials is checked after a broken conversion as well.
    EXPECT_EQ(PinyinInitials(QStringLiteral("张三")), QStringLiteral("ZS"));
    // The same for a byte string cut inside a two-byte character.
    FromAnsi(QByteArray::fromHex("d5c5c8"));
    EXPECT_EQ(FromAnsi(QByteArray::fromHex("d5c5c8fd")), QStringLiteral("张三"));
}

TEST(HasWideChars, DetectsChinese) {
    EXPECT_TRUE(HasWideChars(QStringLiteral("abc张")));
    EXPECT_FALSE(HasWideChars(QStringLiteral("abc 123")));
    // The byte form checked here is the one the next line shows ToAnsi produces for 张三.
    EXPECT_TRUE(HasWideCharsAnsi(QByteArray::fromHex("d5c5c8fd")));
    EXPECT_EQ(ToAnsi(QStringLiteral("张三")), QByteArray::fromHex("d5c5c8fd"));
}

// A 15-character number carries a two-digit year after six leading characters, read as 19xx ("85"
// gives 1985). An 18-character number carries a four-digit year. An impossible date such as
// 1999-02-29 or month 13, or any other length, gives an empty text.
TEST(IdCardBirthDate, FifteenAndEighteenCharacterNumbers) {
    const TTextCase cases[] = {
        {"110105850312123", "1985-03-12"},
        {"11010519850312123X", "1985-03-12"},
        {" 11010520000229123X ", "2000-02-29"},
        {"11010519990229123X", ""},
        {"110105991301123", ""},
        {"1101051985031212", ""},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IdCardBirthDate(QString::fromUtf8(c.input)), QString::fromUtf8(c.expected)) << c.input;
}

// Integer accepts the largest 64-bit value but no fraction. Dates accept "-" or "/" and one-digit
// parts. Times stop at 23:59. A kind outside the enum is never valid.
TEST(IsValueOfKind, KindsAndEmptyText) {
    const struct {
        const char* text;
        TValueKind kind;
        bool valid;
    } cases[] = {
        {"123", TValueKind::Integer, true},
        {"9223372036854775807", TValueKind::Integer, true},
        {"1.5", TValueKind::Integer, false},
        {" ", TValueKind::Integer, false},
        {"2024-02-29", TValueKind::Date, true},
        {"2023-02-29", TValueKind::Date, false},
        {"2024/3/7", TValueKind::Date, true},
        {"1.5", TValueKind::Float, true},
        {"abc", TValueKind::Float, false},
        {"2024-03-07 08:30", TValueKind::DateTime, true},
        {"2024-03-07 25:30", TValueKind::DateTime, false},
        {"08:30:15", TValueKind::Time, true},
        {"24:00", TValueKind::Time, false},
        {"123", static_cast<TValueKind>(99), false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IsValueOfKind(QString::fromUtf8(c.text), c.kind), c.valid)
            << c.text << " kind " << int(c.kind);
}

TEST(TextHelpers, DropRightAndIfThenVar) {
    EXPECT_EQ(DropRight(QStringLiteral("abc,"), 1), QStringLiteral("abc"));
    // Dropping more characters than the text holds gives an empty string, not an error.
    EXPECT_EQ(DropRight(QStringLiteral("ab"), 5), QString());
    EXPECT_EQ(DropRight(QStringLiteral("ab"), 0), QStringLiteral("ab"));
    EXPECT_EQ(IfThenVar(true, 1, 2), 1);
    EXPECT_EQ(IfThenVar(false, QStringLiteral("a"), QStringLiteral("b")), QStringLiteral("b"));
}

TEST(DecodeText, ByteOrderMarkThenUtf8ThenGb18030) {
    EXPECT_EQ(DecodeTextFile(QByteArray::fromHex("efbbbf") + QStringLiteral("张三").toUtf8()),
              QStringLiteral("张三"));
    EXPECT_EQ(DecodeTextFile(QStringLiteral("张三").toUtf8()), QStringLiteral("张三"));
    EXPECT_EQ(DecodeTextFile(QByteArray::fromHex("d5c5c8fd")), QStringLiteral("张三"));
    // A two-byte byte order mark followed by the same text in the byte order it names; the mark is
    // checked before trying UTF-8 or GB18030.
    EXPECT_EQ(DecodeTextFile(QByteArray::fromHex("fffe") + QByteArray::fromHex("205f094e")),
              QStringLiteral("张三"));
}

} // namespace
