/*
 * Computes billed-message counts, checks outgoing text and multimedia content, and maps server
 * status codes to display texts. Each counting function has two forms: one takes explicit
 * TBillingRates, the other reads the logged-in session's rates through SessionRates. A zero or
 * negative rate falls back to a built-in divisor. Numbers beginning with "0" are always divided by
 * 58, whatever the rates. Checks report failure as text and success as an empty string.
 */
#include "rules/msgrules.h"

#include <algorithm>

#include "session/global.h"

#include <cmath>

namespace {

// Returns 0 for a nonpositive length. Every caller passes a positive divisor. Examples: 70 over 70
// gives 1, and 71 over 70 gives 2.
int CeilDiv(int length, int divisor) {
    if (length <= 0)
        return 0;
    return static_cast<int>(std::ceil(static_cast<double>(length) / divisor));
}

constexpr int kPhsDivisor = 58;
constexpr int kDefaultDivisor = 70;
constexpr int kDefaultLongDivisor = 67;

TBillingRates SessionRates() {
    const TGlobal* g = Global();
    // Without a session both rates stay 0, so the default divisors apply.
    return g ? TBillingRates{g->billing.FeeCount, g->billing.FeeCountLong} : TBillingRates{};
}

} // namespace

int CountSmsParts(int length, bool mobile, const TBillingRates& rates) {
    if (!mobile)
        return CeilDiv(length, kPhsDivisor);
    return CeilDiv(length, rates.feeCount > 0 ? rates.feeCount : kDefaultDivisor);
}

int CountLongSmsParts(int length, bool mobile, const TBillingRates& rates) {
    if (!mobile)
        return CeilDiv(length, kPhsDivisor);
    return CeilDiv(length, rates.feeCountLong > 0 ? rates.feeCountLong : kDefaultLongDivisor);
}

int CountSmsParts(int length, bool mobile) {
    return CountSmsParts(length, mobile, SessionRates());
}

int CountLongSmsParts(int length, bool mobile) {
    return CountLongSmsParts(length, mobile, SessionRates());
}

int CountBilledSms(int length, bool mobile, const TBillingRates& rates) {
    if (length <= 0)
        return 0;
    if (!mobile)
        return CeilDiv(length, kPhsDivisor);
    const int single = rates.feeCount > 0 ? rates.feeCount : kDefaultDivisor;
    // With default rates: 70 characters bill 1; 71 bill max(2, ceil(71/67)) = 2; 140 bill
    // ceil(140/67) = 3.
    if (length <= single)
        return 1;
    return std::max(2, CeilDiv(length, rates.feeCountLong > 0 ? rates.feeCountLong : kDefaultLongDivisor));
}

int CountBilledSms(int length, bool mobile) {
    return CountBilledSms(length, mobile, SessionRates());
}

QString ProviderSignature() {
    const TGlobal* g = Global();
    // Empty unless IsQm is set and Qm is not blank; Qm is trimmed before being bracketed.
    if (!g || !g->billing.IsQm || g->billing.Qm.trimmed().isEmpty())
        return {};
    return u'【' + g->billing.Qm.trimmed() + u'】';
}

QString BilledSmsText(const QString& text) {
    const QString signature = ProviderSignature();
    // A text already ending with the signature is left alone, so calling this twice never doubles
    // it.
    return signature.isEmpty() || text.endsWith(signature) ? text : text + signature;
}

bool IsMobileNumber(const QString& number) {
    // Only the first character is tested, so an empty string counts as mobile.
    return !number.startsWith(u'0');
}

namespace {

bool HasValidSignature(const QString& text) {
    // Only the last opening bracket matters, and its closing bracket must be the final character
    // of the text.
    const qsizetype open = text.lastIndexOf(u'【');
    if (open < 0)
        return false;
    const qsizetype close = text.indexOf(u'】', open);
    if (close < 0 || close != text.size() - 1)
        return false;
    if (text.size() < 4)
        return false;
    // The placeholder itself does not count as a signature.
    return text.mid(open) != kSignaturePlaceholder;
}

} // namespace

QString CheckSmsContent(QString& text, bool forceSignature) {
    const qsizetype length = text.size();
    // Length is checked before blankness: two spaces fail the length rule, while three spaces fail
    // the blank rule.
    if (length < 3)
        return QStringLiteral("发送内容不能少于3个字");
    if (text.trimmed().isEmpty())
        return QStringLiteral("发送内容不能为空");
    if (length > 250)
        return QStringLiteral("发送内容不能超过250个字");
    if (!forceSignature || HasValidSignature(text))
        return {};
    // The caller's text gets the placeholder along with the error. Checking the same text again
    // still fails, because the placeholder is rejected above.
    text += kSignaturePlaceholder;
    return QStringLiteral("请输入签名");
}

QString CheckSmsContent(QString& text) {
    const TGlobal* g = Global();
    // Without a session, no signature is forced.
    return CheckSmsContent(text, g && g->settings.ForceQM);
}

QString CheckMmsContent(const QString& title, qint64 sizeInBytes) {
    if (title.trimmed().isEmpty())
        return QStringLiteral("标题不能少于1个字");
    // The multimedia body must be 12 to 102400 bytes inclusive.
    if (sizeInBytes <= 11)
        return QStringLiteral("内容长度不能小于12字节");
    if (sizeInBytes > 102400)
        return QStringLiteral("内容长度不能大于100K");
    return {};
}

QString SendStatusText(const QString& code) {
    const QString c = code.trimmed();
    if (c == QStringLiteral("1"))
        return QStringLiteral("待发");
    if (c == QStringLiteral("3"))
        return QStringLiteral("发送中");
    // Any code other than "1" or "3", empty included, reads as success.
    return QStringLiteral("成功");
}

QString ReportStatusText(const QString& code) {
    const QString c = code.trimmed();
    if (c == QStringLiteral("0"))
        return QStringLiteral("未收到");
    if (c == QStringLiteral("1"))
        return QStringLiteral("成功");
    if (c == QStringLiteral("2"))
        return QStringLiteral("失败");
    return QStringLiteral("其他");
}
