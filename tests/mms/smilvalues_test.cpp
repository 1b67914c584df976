// The dialect's value formats: colours, font sizes, geometry, fitting a
// picture, durations and picture size proposals.
#include "mms/smildocument.h"
#include "mms/smilvalues.h"

#include <pugixml.hpp>

#include <gtest/gtest.h>

namespace {

TEST(SmilValues, ParseColorReadsHexRgbAndNames) {
    const struct {
        const char* text;
        TColorValue expected;
    } cases[] = {
        {"rgb(255,0,0)", 0x0000FF}, // pure red, blue-green-red order
        {"red", 0x0000FF},
        {" RED; ", 0x0000FF},
        {"#0000ff;", 0x0000FF}, // what ColorToText wrote for red
        {"Fuchsia", 0xFF00FF},
        {"rgb( 1 , 2 , 3 )", 0x030201},
        {"rgb(256,257,-1)", 0xFF0100}, // components modulo 256
        {"#xyz", -1},                  // "#" with non-hex letters
        {"#", -1},
        {"#1234567", -1},
        {"", -1},
        {"rgb(255,0,0", -1}, // no ")"
        {"rgb(a,0,0)", -1},
        {"rgb(1,2)", -1},
        {"sunset", -1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ParseColor(QString::fromUtf8(c.text)), c.expected) << c.text;
}

TEST(SmilValues, ColorToTextWritesBlueGreenRedAndReadsBack) {
    EXPECT_EQ(ColorToText(0x0000FF), QStringLiteral("#0000FF"));
    EXPECT_EQ(ColorToText(0xABCDEF), QStringLiteral("#ABCDEF"));
    EXPECT_EQ(ColorToText(0x000001), QStringLiteral("#000001"));
    for (TColorValue color : {0x000000, 0x0000FF, 0x00FF00, 0xFF0000, 0x123456, 0xFFFFFF})
        EXPECT_EQ(ParseColor(ColorToText(color)), color) << color;
}

TEST(SmilValues, ParseFontSize) {
    const struct {
        const char* text;
        int expected;
    } cases[] = {{"12pt;", 12},  {"LARGE", 12}, {"12px", -1},    {"xx-small", 5},  {"x-small", 6},
                 {"small", 7},   {"medium", 8}, {"x-large", 14}, {"xx-large", 16}, {" 14 ", 14},
                 {"normal", -1}, {"pt", -1},    {"", -1}};
    for (const auto& c : cases)
        EXPECT_EQ(ParseFontSize(QString::fromUtf8(c.text)), c.expected) << c.text;
}

TEST(SmilValues, AttrPercentTurnsPixelsIntoTruncatedPercent) {
    const struct {
        const char* attribute;
        const char* value;
        int tw;
        int th;
        const char* expected;
    } cases[] = {
        {"left", "120", 240, 320, "50"},                                    // pixels across
        {"height", "33%", 240, 320, "33"},  {"top", "100", 240, 320, "31"}, // 31.25 truncated
        {"width", "-100", 240, 320, "-41"},                                 // toward zero
        {"height", "abc", 240, 320, ""},    {"left", "33.5%", 240, 320, ""},
        {"width", "", 240, 320, ""},        {"width", "100", 0, 320, ""}, // no root size
    };
    for (const auto& c : cases) {
        pugi::xml_document document;
        pugi::xml_node region = document.append_child("region");
        region.append_attribute(c.attribute).set_value(c.value);
        EXPECT_EQ(AttrPercent(region, c.attribute, c.tw, c.th), QString::fromUtf8(c.expected))
            << c.attribute << "=" << c.value;
    }
}

TEST(SmilValues, FitMeetRectKeepsProportionsAndCentres) {
    const struct {
        const char* fit;
        TRectEdges rect;
        int w;
        int h;
        TRectEdges expected;
    } cases[] = {
        {"meet", {0, 0, 100, 100}, 200, 100, {0, 25, 100, 75}},   // wide picture
        {"meet", {10, 10, 110, 110}, 50, 200, {47, 10, 72, 110}}, // tall picture
        {"meet", {0, 0, 10, 10}, 3, 7, {3, 0, 7, 10}},            // every step truncates
        {"meet", {0, 0, 100, 50}, 200, 100, {0, 0, 100, 50}},     // same proportions
        {"fill", {0, 0, 100, 100}, 200, 100, {0, 0, 100, 100}},   // only meet changes it
        {"meet", {0, 0, 100, 100}, 0, 100, {0, 0, 100, 100}},     // no picture
    };
    for (const auto& c : cases) {
        TRectEdges rect = c.rect;
        FitMeetRect(rect, QString::fromLatin1(c.fit), c.w, c.h);
        EXPECT_TRUE(rect == c.expected) << c.fit << " " << c.w << "x" << c.h << " gave " << rect.left << ","
                                        << rect.top << "," << rect.right << "," << rect.bottom;
    }
}

TEST(SmilValues, FitNamesAndDurations) {
    for (int index = 0; index < 4; ++index)
        EXPECT_EQ(FitIndex(SelectedFitName(index)), index);
    EXPECT_EQ(SelectedFitName(-1), QString());
    EXPECT_EQ(FitIndex(QStringLiteral("slice")), 3);
    EXPECT_EQ(DurationText(QStringLiteral("5")), QStringLiteral("5s"));
    EXPECT_EQ(DurationSeconds(QStringLiteral("12s")), QStringLiteral("12"));

    const struct {
        const char* text;
        std::optional<qint64> ms;
    } clocks[] = {{"2000ms", 2000},      {"10s", 10000},        {"1.5s", 1500},    {"7", 7000},
                  {"abc", std::nullopt}, {"-1s", std::nullopt}, {"", std::nullopt}};
    for (const auto& c : clocks)
        EXPECT_EQ(ClockValueMs(QString::fromLatin1(c.text)), c.ms) << c.text;
}

TEST(SmilValues, PictureSizeProposalsAndQuality) {
    const struct {
        int w;
        int h;
        int bw;
        int bh;
        std::optional<QSize> expected;
    } cases[] = {
        {480, 320, 240, 160, QSize(240, 160)},
        {100, 400, 240, 160, QSize(40, 160)},
        {300, 100, 240, 160, QSize(240, 80)},
        {200, 100, 240, 160, std::nullopt}, // fits: used at its own size
        {240, 160, 240, 160, std::nullopt},
        {500, 500, 0, 160, std::nullopt}, // a box without area proposes nothing
    };
    for (const auto& c : cases)
        EXPECT_EQ(ProposedPictureSize(c.w, c.h, c.bw, c.bh), c.expected) << c.w << "x" << c.h;
    EXPECT_EQ(ImageQuality(QStringLiteral("55")), 55);
    EXPECT_EQ(ImageQuality(QStringLiteral("100")), 100);
    EXPECT_EQ(ImageQuality(QStringLiteral("0")), 70);
    EXPECT_EQ(ImageQuality(QStringLiteral("101")), 70);
    EXPECT_EQ(ImageQuality(QStringLiteral("abc")), 70);
}

} // namespace
