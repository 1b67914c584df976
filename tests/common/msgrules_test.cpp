/*
 * Table-driven tests of the message rules. They cover how many billed parts a text of a given
 * length costs on mobile and other numbers, how SMS and MMS content is checked, and when SMS
 * content is rewritten in place. They also cover how send and report status codes map to display
 * text. Each test walks an array of cases and streams the failing case's inputs after the
 * assertion, so one bad row names itself.
 */
#include "rules/msgrules.h"

#include <gtest/gtest.h>

namespace {

// With both fee counts at zero, a mobile text of 70 is one normal part but two long-rate parts. At
// 71 the normal count becomes two, and at 135 the long rate becomes three. A fee count of 60 moves
// the normal boundary, so 60 bills as one part and 61 as two. For non-mobile numbers 58 is one
// part and 59 two, whatever the fee counts. Length 0 costs nothing.
TEST(BilledCounts, NormalAndLongRatesForMobileAndPhs) {
    const struct {
        int length;
        bool mobile;
        int feeCount;
        int feeCountLong;
        int normal;
        int longRate;
    } cases[] = {
        {0, true, 0, 0, 0, 0},   {1, true, 0, 0, 1, 1},       {70, true, 0, 0, 1, 2},
        {71, true, 0, 0, 2, 2},  {134, true, 0, 0, 2, 2},     {135, true, 0, 0, 2, 3},
        {61, true, 60, 0, 2, 1}, {60, true, 60, 0, 1, 1},     {58, false, 0, 0, 1, 1},
        {59, false, 0, 0, 2, 2}, {59, false, 100, 100, 2, 2}, {100, true, 0, 50, 2, 2},
    };
    for (const auto& c : cases) {
        // Rates are built per case from that case's two fee counts, so no case inherits another's
        // values.
        const TBillingRates rates{c.feeCount, c.feeCountLong};
        EXPECT_EQ(CountSmsParts(c.length, c.mobile, rates), c.normal) << c.length << " mobile " << c.mobile;
        EXPECT_EQ(CountLongSmsParts(c.length, c.mobile, rates), c.longRate)
            << c.length << " mobile " << c.mobile;
    }
    // Only these two numbers are checked: an 11-digit 138 number is mobile, a 10-digit 0755 number
    // is not.
    EXPECT_TRUE(IsMobileNumber(QStringLiteral("13800138000")));
    EXPECT_FALSE(IsMobileNumber(QStringLiteral("0755123456")));
}

// The length check comes first: "【】" is refused as too short and left untouched, while "【x】"
// passes it and then fails the signature check. With force set, a bracketed tag ending the text is
// accepted, as are two such tags. Trailing punctuation, a leading tag or the "【请签名】" placeholder
// itself all fail, and each of these gets the placeholder appended. 250 characters pass and 251
// are refused.
TEST(CheckSmsContent, LengthAndSignatureRules) {
    const struct {
        QString text;
        bool force;
        const char* error;
        QString after;
    } cases[] = {
        {QStringLiteral("你好"), false, "发送内容不能少于3个字", QStringLiteral("你好")},
        {QStringLiteral("你好啊"), false, "", QStringLiteral("你好啊")},
        {QString(250, u'字'), false, "", QString(250, u'字')},
        {QString(251, u'字'), false, "发送内容不能超过250个字", QString(251, u'字')},
        {QStringLiteral("你好【公司】"), true, "", QStringLiteral("你好【公司】")},
        {QStringLiteral("你好【公司】。"), true, "请输入签名", QStringLiteral("你好【公司】。【请签名】")},
        {QStringLiteral("【公司】你好"), true, "请输入签名", QStringLiteral("【公司】你好【请签名】")},
        {QStringLiteral("你好【请签名】"), true, "请输入签名", QStringLiteral("你好【请签名】【请签名】")},
        {QStringLiteral("你好【甲】【乙】"), true, "", QStringLiteral("你好【甲】【乙】")},
        {QStringLiteral("没有签名"), true, "请输入签名", QStringLiteral("没有签名【请签名】")},
        {QStringLiteral("【】"), true, "发送内容不能少于3个字", QStringLiteral("【】")},
        {QStringLiteral("【x】"), true, "请输入签名", QStringLiteral("【x】【请签名】")},
    };
    for (const auto& c : cases) {
        // A copy is passed because CheckSmsContent may append to its argument; the next check
        // compares that copy with the expected rewrite.
        QString text = c.text;
        EXPECT_EQ(CheckSmsContent(text, c.force), QString::fromUtf8(c.error)) << c.text.toStdString();
        EXPECT_EQ(text, c.after) << c.text.toStdString();
    }
}

// A title of spaces only counts as shorter than one character. Sizes from 12 to 102400 bytes (100
// × 1024) are accepted, both ends included.
TEST(CheckMmsContent, TitleAndSizeLimits) {
    const struct {
        const char* title;
        qint64 size;
        const char* error;
    } cases[] = {
        {"   ", 1000, "标题不能少于1个字"},
        {"新品", 11, "内容长度不能小于12字节"},
        {"新品", 12, ""},
        {"新品", 102400, ""},
        {"新品", 102401, "内容长度不能大于100K"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CheckMmsContent(QString::fromUtf8(c.title), c.size), QString::fromUtf8(c.error)) << c.size;
}

// " 2 " gives the same texts as "2", so the code is trimmed. An unknown code such as "5" and the
// empty code both fall back to "成功" for sending and "其他" for the report.
TEST(StatusTexts, CodesAreTrimmedAndUnknownCodesHaveADefault) {
    const struct {
        const char* code;
        const char* send;
        const char* report;
    } cases[] = {
        {"0", "成功", "未收到"}, {"1", "待发", "成功"}, {" 2 ", "成功", "失败"},
        {"3", "发送中", "其他"}, {"5", "成功", "其他"}, {"", "成功", "其他"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SendStatusText(QString::fromUtf8(c.code)), QString::fromUtf8(c.send)) << c.code;
        EXPECT_EQ(ReportStatusText(QString::fromUtf8(c.code)), QString::fromUtf8(c.report)) << c.code;
    }
}

} // namespace
