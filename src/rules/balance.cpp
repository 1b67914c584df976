#include "rules/balance.h"

#include "common/text.h"
#include "remote/remotecall.h"
#include "remote/remotevalue.h"
#include "session/global.h"

namespace {

QString BalanceQuery(const char* column) {
    const TGlobal* g = Global();
    return QStringLiteral("SELECT TOP 1 ") + QLatin1String(column) +
           QStringLiteral(" From Account WHERE CorpID=") + SqlStr(g->session.UID) +
           QStringLiteral(" AND PwdX=HashBytes(") + QStringLiteral("'md5'") + u',' +
           QuotedStr(g->session.PASS) + u')';
}

} // namespace

QString JudgeBalance(const QVariant& answer, int need, bool mms) {
    // The server answers "REC0" when no account row matches; any answer that
    // is not a number means the same to the operator. A decimal counts its
    // whole messages.
    const std::optional<qlonglong> number = WholeNumber(answer);
    if (!number)
        return QStringLiteral("账户已经不存在或密码错误");
    const qlonglong balance = *number;
    if (need > balance)
        return (mms ? QStringLiteral("彩信余额不足,剩余[") : QStringLiteral("短信余额不足,剩余[")) +
               QString::number(balance) + QStringLiteral("]条,需要[") + QString::number(need) +
               QStringLiteral("]条");
    return {};
}

namespace {

// A call that failed is not a wrong password: the operator reads why it failed.
QString CheckBalance(const char* column, int need, bool mms) {
    TCallFailure failure;
    const QVariant answer = RemoteGetValue(BalanceQuery(column), &failure);
    if (answer.isNull() && !failure.text.isEmpty())
        return QStringLiteral("查询余额失败,服务器无响应:") + failure.text;
    return JudgeBalance(answer, need, mms);
}

} // namespace

QString CheckSmsBalance(int need) {
    return CheckBalance("Balance", need, false);
}

QString CheckMmsBalance(int need) {
    return CheckBalance("MmsBalance", need, true);
}
