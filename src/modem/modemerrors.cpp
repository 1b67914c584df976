/*
 * Turns a modem's failure answer into a reason line for the operator. ModemErrorReason first looks
 * for a "+CMS ERROR:" or "+CME ERROR:" line and maps a numeric code through one of two fixed
 * tables via the shared Meaning lookup; failing that, it looks for a bare ERROR line.
 * ModemTimeoutReason gives the fixed text for silence. Apart from the tables and two regular
 * expressions built once on first use, nothing is kept.
 */
#include "modem/modemerrors.h"

#include <QRegularExpression>

#include <algorithm>
#include <iterator>

namespace {

// One row of a code table; text is UTF-8 and is converted only when a row is returned.
struct TCodeText {
    int code;
    const char* text;
};

// The message service's failure codes: the network's refusals (below 128),
// the service centre's (128-255) and the modem's own (300 and up).
constexpr TCodeText kCmsErrors[] = {
    {1, "号码不存在"},          {8, "运营商禁止发送"},
    {10, "呼叫被禁止"},         {21, "短信被拒收"},
    {27, "对方不在服务区"},     {28, "对方号码无法识别"},
    {29, "网络拒绝服务"},       {30, "对方号码未登记"},
    {38, "网络故障"},           {41, "网络暂时故障"},
    {42, "网络拥塞"},           {47, "网络资源不足"},
    {50, "未开通短信业务"},     {69, "网络不支持该业务"},
    {81, "短信参考号无效"},     {95, "短信无效"},
    {96, "短信缺少必要内容"},   {97, "短信类型不存在"},
    {98, "短信与协议状态不符"}, {99, "短信信息单元不存在"},
    {111, "协议错误"},          {127, "网络互通错误"},
    {128, "不支持远程互通"},    {129, "不支持0类短信"},
    {130, "无法替换短信"},      {143, "协议标识错误"},
    {144, "不支持该编码"},      {145, "不支持该短信类别"},
    {159, "编码方式错误"},      {160, "命令无法执行"},
    {161, "不支持该命令"},      {175, "命令错误"},
    {176, "不支持该短信格式"},  {192, "短信中心忙"},
    {193, "未签约短信中心"},    {194, "短信中心系统故障"},
    {195, "号码地址无效"},      {196, "对方号码被禁止"},
    {197, "重复短信被拒收"},    {198, "不支持有效期格式"},
    {199, "不支持该有效期"},    {208, "SIM卡短信存储已满"},
    {209, "SIM卡不能存储短信"}, {210, "短信猫内部错误"},
    {211, "存储容量不足"},      {212, "SIM卡工具忙"},
    {213, "SIM卡数据下载错误"}, {255, "未说明的错误"},
    {300, "短信猫故障"},        {301, "短信猫短信服务被占用"},
    {302, "操作不允许"},        {303, "操作不支持"},
    {304, "PDU参数无效"},       {305, "文本参数无效"},
    {310, "SIM卡未插入"},       {311, "需要SIM卡PIN码"},
    {312, "需要PH-SIM卡PIN码"}, {313, "SIM卡故障"},
    {314, "SIM卡忙"},           {315, "SIM卡错误"},
    {316, "需要SIM卡PUK码"},    {317, "需要SIM卡PIN2码"},
    {318, "需要SIM卡PUK2码"},   {320, "存储器故障"},
    {321, "存储位置无效"},      {322, "存储器已满"},
    {330, "短信中心号码错误"},  {331, "无网络服务"},
    {332, "网络超时"},          {340, "不需要确认"},
    {500, "未知错误"},
};

// The equipment's failure codes.
constexpr TCodeText kCmeErrors[] = {
    {0, "短信猫故障"},       {1, "未连接短信猫"},
    {2, "短信猫连接被占用"}, {3, "操作不允许"},
    {4, "操作不支持"},       {5, "需要PH-SIM卡PIN码"},
    {10, "SIM卡未插入"},     {11, "需要SIM卡PIN码"},
    {12, "需要SIM卡PUK码"},  {13, "SIM卡故障"},
    {14, "SIM卡忙"},         {15, "SIM卡错误"},
    {16, "密码错误"},        {17, "需要SIM卡PIN2码"},
    {18, "需要SIM卡PUK2码"}, {20, "存储器已满"},
    {21, "存储位置无效"},    {22, "未找到"},
    {23, "存储器故障"},      {24, "文字太长"},
    {25, "文字含无效字符"},  {26, "号码太长"},
    {27, "号码含无效字符"},  {30, "无网络服务"},
    {31, "网络超时"},        {32, "网络不允许,只能拨打紧急电话"},
    {100, "未知错误"},
};

// A linear search by code, with the size taken from the array type so both tables share one
// lookup. A code absent from the table, such as CMS 2 or CME 99, yields the same fixed text the
// tables list for CMS 500 and CME 100.
template <std::size_t N> QString Meaning(const TCodeText (&table)[N], int code) {
    const auto found = std::find_if(std::begin(table), std::end(table),
                                    [code](const TCodeText& entry) { return entry.code == code; });
    return QString::fromUtf8(found == std::end(table) ? "未知错误" : found->text);
}

} // namespace

QString CmsErrorMeaning(int code) {
    return Meaning(kCmsErrors, code);
}

QString CmeErrorMeaning(int code) {
    return Meaning(kCmeErrors, code);
}

QString ModemTimeoutReason() {
    return QStringLiteral("短信猫无应答(超时)");
}

QString ModemErrorReason(const QString& answer) {
    // "+CMS ERROR: 330" as a number, or as words when the modem was told to
    // speak them ("+CMS ERROR: SMSC address unknown").
    static const QRegularExpression coded(QStringLiteral("\\+(CMS|CME) ERROR:\\s*([^\\r\\n]*)"));
    // Only the first CMS or CME line counts; the capture runs to that line's end and is trimmed,
    // so trailing spaces do not spoil the number.
    const QRegularExpressionMatch match = coded.match(answer);
    if (match.hasMatch()) {
        const QString kind = match.captured(1);
        const QString detail = match.captured(2).trimmed();
        bool isNumber = false;
        const int code = detail.toInt(&isNumber);
        // A worded detail keeps the modem's own words inside the brackets of the generic text.
        if (!isNumber)
            return QStringLiteral("短信猫返回错误(+%1 ERROR: %2)").arg(kind, detail);
        // Example: "\r\n+CMS ERROR: 330\r\n" gives kind CMS and code 330, takes the CMS table's
        // row for 330, and appends "(+CMS ERROR 330)"; a CME code is looked up in the other table.
        const QString meaning = kind == QStringLiteral("CMS") ? CmsErrorMeaning(code) : CmeErrorMeaning(code);
        return QStringLiteral("%1(+%2 ERROR %3)").arg(meaning, kind).arg(code);
    }
    // A bare ERROR counts only as a whole line, bounded by line ends or the ends of the answer, so
    // ERROR inside a longer line is not taken as a failure.
    static const QRegularExpression plain(QStringLiteral("(^|[\\r\\n])ERROR([\\r\\n]|$)"));
    if (plain.match(answer).hasMatch())
        return QStringLiteral("短信猫返回错误(ERROR)");
    return QString();
}
