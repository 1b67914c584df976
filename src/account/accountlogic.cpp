/*
 * Carries out the login and account operations for the dialogs. Each function calls a server
 * procedure or query through the remote layer and copies the answer into the process-wide session
 * that Global() returns. LoginClient fills the session fields, the billing fields and the MAXNO
 * limit, and the later calls send session.UID, some with session.PASS as well, so they depend on
 * it having succeeded. Account rows are read through the Text and Integer helpers, which turn a
 * column the server leaves out into empty text or zero. Login history and the last user live in
 * the user registry under the Setting key, and AboutLines gathers host details and an optional
 * info.txt.
 */
#include "account/accountlogic.h"

#include "account/credentials.h"
#include "common/registry.h"
#include "common/system.h"
#include "common/text.h"
#include "common/textdecode.h"
#include "remote/channel.h"
#include "remote/remotecall.h"
#include "session/global.h"

#include <QFile>
#include <QVariant>

namespace {

// Registry section that holds the History, LastLogin and SavePass values; credentials.cpp reads
// SavePass under a key of the same name.
const QString kSettingKey = QStringLiteral("Setting");

// Removes every single quote wherever it stands, so "a'b'c" becomes "abc".
QString WithoutQuotes(const QString& text) {
    QString result = text;
    result.remove(u'\'');
    return result;
}

// A column the server may leave out reads as empty.
QString Text(const TClientDataSet& cds, const char* field) {
    const QString name = QLatin1String(field);
    return cds.FindField(name) < 0 ? QString() : cds.FieldByName(name).AsString();
}

// Same rule as Text: a missing column reads as 0 instead of failing the lookup.
int Integer(const TClientDataSet& cds, const char* field) {
    const QString name = QLatin1String(field);
    return cds.FindField(name) < 0 ? 0 : cds.FieldByName(name).AsInteger();
}

// The billing and review values of the account row (field names without case).
void ReadBillingFields(const TClientDataSet& cds, TGlobal& g) {
    // LoginClient and QueryAccountInfo both call this, so they refresh the same billing fields.
    // IsQm is true only for the exact value 1, while the account-info text shows any non-zero IsQM
    // as yes.
    g.billing.SHCount = Integer(cds, "SHCount");
    g.billing.MmsShCount = Integer(cds, "MmsSHCount");
    g.billing.FeeCount = Integer(cds, "FeeCount");
    g.billing.FeeCountLong = Integer(cds, "FeeCountLong");
    g.billing.Qm = Text(cds, "Qm");
    g.billing.IsQm = Integer(cds, "IsQm") == 1;
    g.billing.CanReport = Integer(cds, "CanReport");
}

// The caller sees only the answer text, which starts empty and holds whatever RemoteExecProc puts
// there; callers compare it with "OK".
QString ExecProc(const QString& name, const QVariantList& params) {
    QString answer;
    RemoteExecProc(name, params, answer, 0);
    return answer;
}

} // namespace

// Only the user name is lower-cased, and the quotes are removed from the user name and password
// only: " Ad'min " becomes "admin", while the proxy fields are just trimmed.
TLoginInput CleanLoginInput(const TLoginInput& typed) {
    TLoginInput clean;
    clean.user = WithoutQuotes(typed.user.trimmed().toLower());
    clean.password = WithoutQuotes(typed.password.trimmed());
    clean.proxyLogin = typed.proxyLogin.trimmed();
    clean.proxyPassword = typed.proxyPassword.trimmed();
    return clean;
}

TLoginOutcome LoginClient(const QString& user, const QString& password, QString* why) {
    TGlobal* g = Global();
    InitServer(*g);
    TClientDataSet cds;
    TCallFailure failure;
    RemoteGetProc(QStringLiteral("PP_LoginClient"), QVariantList{user, password}, cds, 1, &failure);
    // An inactive dataset means no rows arrived at all. In that case failure.answered tells a
    // server that replied with a refusal text apart from one that could not be reached.
    if (!cds.Active()) {
        if (why)
            *why = failure.text;
        return failure.answered ? TLoginOutcome::Refused : TLoginOutcome::ConnectionError;
    }
    // Zero rows and several rows both count as wrong credentials. The session fields are written
    // only after this check passes.
    if (cds.RecordCount() != 1)
        return TLoginOutcome::WrongCredentials;
    // UNAME takes the same value as UID. The password is kept in the session because PP_CARD and
    // PP_Reg send it later.
    g->session.UID = Text(cds, "CorpID");
    g->session.UNAME = g->session.UID;
    g->session.Cell = Text(cds, "Cell");
    g->session.PASS = password;
    ReadBillingFields(cds, *g);
    g->session.Flag = Integer(cds, "Flag");
    g->billing.HidePhone = Integer(cds, "HidePhone");
    // A real login always clears the trial flag, which ShowAccountInfo checks before it queries
    // anything.
    g->session.IsTry = false;

    // MAXNO comes from a separate query. A null result or a non-numeric value such as "abc" falls
    // back to 5000, while "800" gives 800.
    const QVariant maxNo = RemoteGetValue(QStringLiteral("Select Top 1 iValue From xSetting WHERE sName=") +
                                          SqlStr(QStringLiteral("MAXNO")));
    bool numeric = false;
    const int value = maxNo.toInt(&numeric);
    g->billing.MAXNO = (maxNo.isNull() || !numeric) ? 5000 : value;
    return TLoginOutcome::LoggedIn;
}

// SkipEmptyParts makes a missing or empty value give an empty list rather than one empty name.
QStringList LoginHistory() {
    return ReadUserReg(kSettingKey, QStringLiteral("History")).split(u',', Qt::SkipEmptyParts);
}

QString LastLoginUser() {
    return ReadUserReg(kSettingKey, QStringLiteral("LastLogin"));
}

// Only the exact text "1" counts as ticked; SaveLoginPassword writes "1" or "0" depending on
// whether the password could be kept.
bool SavePasswordTicked() {
    return ReadUserReg(kSettingKey, QStringLiteral("SavePass")) == QStringLiteral("1");
}

// A user is appended only when not already listed, so the history keeps first-login order without
// duplicates. With "u1,u2", user u2 changes nothing and u3 gives "u1,u2,u3". LastLogin is
// rewritten every time.
void RememberLogin(const QString& user, const QString& password, bool savePassword) {
    QString history = ReadUserReg(kSettingKey, QStringLiteral("History"));
    if (!history.split(u',').contains(user)) {
        if (!history.isEmpty())
            history += u',';
        history += user;
        WriteUserReg(history, kSettingKey, QStringLiteral("History"));
    }
    WriteUserReg(user, kSettingKey, QStringLiteral("LastLogin"));
    SaveLoginPassword(password, savePassword);
}

// PP_CARD takes its arguments in this fixed order: session UID and password, a null third value,
// card number, card password, then 1 for MMS or 0 for SMS.
QString RechargeCard(const QString& cardNumber, const QString& cardPassword, bool forMms) {
    const TGlobal* g = Global();
    return ExecProc(QStringLiteral("PP_CARD"), QVariantList{g->session.UID, g->session.PASS, QVariant(),
                                                            cardNumber, cardPassword, forMms ? 1 : 0});
}

QString ChangePassword(const QString& oldPassword, const QString& newPassword) {
    TGlobal* g = Global();
    const QString answer =
        ExecProc(QStringLiteral("PP_UpdPwd"), QVariantList{g->session.UID, oldPassword, newPassword});
    // Only an exact "OK" counts as success. Any other answer is returned unchanged and the session
    // keeps the old password.
    if (answer == QStringLiteral("OK")) {
        g->session.PASS = newPassword;
        // A session the server forgets is renewed with the password it has now.
        RemoteChannel().SetSessionPassword(newPassword);
    }
    return answer;
}

// Only the first failing message is returned. Company and contact are checked for emptiness before
// the wide-character test, then telephone, mobile and the mobile's format follow. Email and remark
// are never checked.
QString ValidateAccountProfile(const TAccountProfile& p) {
    if (p.companyName.isEmpty())
        return QStringLiteral("请输入企业名称");
    if (p.contactPerson.isEmpty())
        return QStringLiteral("请输入联系人");
    if (!HasWideChars(p.companyName))
        return QStringLiteral("企业名称必须包含中文");
    if (!HasWideChars(p.contactPerson))
        return QStringLiteral("联系人必须包含中文");
    if (p.telephone.isEmpty())
        return QStringLiteral("请输入联系电话");
    if (p.mobile.isEmpty())
        return QStringLiteral("请输入手机号码");
    if (!IsPhoneNumber(p.mobile))
        return QStringLiteral("请输入正确手机号码");
    return {};
}

QString RegisterAccount(const TAccountProfile& p) {
    TGlobal* g = Global();
    const QString answer = ExecProc(QStringLiteral("PP_Reg"),
                                    QVariantList{g->session.UID, g->session.PASS, QVariant(), p.companyName,
                                                 p.contactPerson, p.telephone, p.mobile, p.email, p.remark});
    // Flag 1 marks the account as registered; LoginClient also reads Flag from the login row.
    if (answer == QStringLiteral("OK"))
        g->session.Flag = 1;
    return answer;
}

// profile is filled only on Loaded. For the other outcomes it keeps whatever the caller passed in.
TProfileLoad LoadAccountProfile(TAccountProfile& profile) {
    TClientDataSet cds;
    RemoteGetSql(
        QStringLiteral("SELECT TOP 1 * FROM Account WHERE CorpID = ") + SqlStr(Global()->session.UID), cds);
    if (!cds.Active())
        return TProfileLoad::ConnectionError;
    if (cds.RecordCount() == 0)
        return TProfileLoad::NotRegistered;
    profile.companyName = Text(cds, "CorpNameReg");
    profile.contactPerson = Text(cds, "LinkManReg");
    profile.telephone = Text(cds, "TelReg");
    profile.mobile = Text(cds, "MobileReg");
    profile.email = Text(cds, "EmailReg");
    profile.remark = Text(cds, "MemoReg");
    return TProfileLoad::Loaded;
}

TAccountInfo QueryAccountInfo() {
    TGlobal* g = Global();
    TClientDataSet cds;
    RemoteGetSql(QStringLiteral("SELECT TOP 1 * FROM Account WHERE CorpID=") + SqlStr(g->session.UID), cds);
    TAccountInfo info;
    if (!cds.Active()) {
        info.outcome = TAccountInfoOutcome::ConnectionError;
        return info;
    }
    if (cds.RecordCount() == 0) {
        info.outcome = TAccountInfoOutcome::AccountGone;
        return info;
    }
    // Lines end in CRLF, and blank lines separate the SMS totals, the fee counts, the signature
    // values and the MMS block.
    const QString crlf = QStringLiteral("\r\n");
    QString text;
    text += QStringLiteral("短信剩余条数:") + Text(cds, "Balance") + crlf;
    text += QStringLiteral("短信已发送总条数:") + Text(cds, "SMSCount") + crlf + crlf;
    text += QStringLiteral("短信起始审核条数:") + Text(cds, "SHCount") + crlf;
    text += QStringLiteral("短信计费字数:") + Text(cds, "FeeCount") + crlf;
    text += QStringLiteral("长短信计费字数:") + Text(cds, "FeeCountLong") + crlf + crlf;
    text += QStringLiteral("短信是否服务器签名:") +
            (Integer(cds, "IsQM") != 0 ? QStringLiteral("是") : QStringLiteral("否")) + crlf;
    text += QStringLiteral("短信服务器签名:") + Text(cds, "QM") + crlf + crlf;
    // The MMS lines are added only when the client runs with MMS enabled.
    if (g->settings.IsMMS) {
        text += QStringLiteral("彩信剩余条数:") + Text(cds, "MmsBalance") + crlf;
        text += QStringLiteral("彩信已发送总条数:") + Text(cds, "Mmscount") + crlf;
        text += QStringLiteral("彩信起始审核条数:") + Text(cds, "MmsSHCount") + crlf;
    }
    // The billing fields are refreshed from this row only when the row exists, after the text has
    // been built.
    ReadBillingFields(cds, *g);
    info.outcome = TAccountInfoOutcome::Shown;
    info.text = text;
    return info;
}

QStringList AboutLines() {
    QStringList lines;
    lines << QStringLiteral("版本号") + GetFileVersionText();
    const THostInfo host = GetHostInfo();
    lines << QStringLiteral("机器名称  ") + host.hostName + QStringLiteral("   IP:") + host.address;
    lines << QStringLiteral("CPU：") + QString::number(static_cast<qint64>(CpuSpeedMHz())) + u'M';
    // Bytes become whole mebibytes by integer division, so 8589934592 bytes gives "8192M".
    lines << QStringLiteral("物理内存") + QString::number(PhysicalMemoryBytes() / 1048576) + u'M';
    // info.txt is optional. When it cannot be opened, the lines end with the memory line and no
    // separator row is added.
    QFile info(Global()->settings.AppPath + QStringLiteral("info.txt"));
    if (info.open(QIODevice::ReadOnly)) {
        lines << QString(37, u'*');
        QString text = DecodeTextFile(info.readAll());
        // Line ends are normalised and one trailing newline is dropped so the split leaves no
        // empty last line: "a\r\nb\r\n" gives "a" and "b".
        text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        if (text.endsWith(u'\n'))
            text.chop(1);
        lines << text.split(u'\n');
    }
    return lines;
}
