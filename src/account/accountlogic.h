#pragma once
// What the login and account dialogs ask of the server and of the session,
// without any window: the dialogs show the outcomes.
#include <QString>
#include <QStringList>

// Login input as the dialog cleans it: trimmed, the user name in lower case,
// single quotes removed from user name and password.
struct TLoginInput {
    QString user;
    QString password;
    QString proxyLogin;
    QString proxyPassword;
};
TLoginInput CleanLoginInput(const TLoginInput& typed);

// Refused: the server answered with a text of its own (a lockout with its duration).
enum class TLoginOutcome { LoggedIn, ConnectionError, WrongCredentials, Refused };

// Calls PP_LoginClient; on success fills the session fields and MAXNO.
// why: for Refused the server's text, for ConnectionError the failure.
TLoginOutcome LoginClient(const QString& user, const QString& password, QString* why = nullptr);

// Login history and the remembered password under the registry root.
QStringList LoginHistory();
QString LastLoginUser();
bool SavePasswordTicked();
// After a successful login: history, LastLogin, SavePass and the password.
void RememberLogin(const QString& user, const QString& password, bool savePassword);

// PP_CARD; the server's answer as it comes.
QString RechargeCard(const QString& cardNumber, const QString& cardPassword, bool forMms);

// PP_UpdPwd; on "OK" the session's password becomes the new one.
QString ChangePassword(const QString& oldPassword, const QString& newPassword);

struct TAccountProfile {
    QString companyName;
    QString contactPerson;
    QString telephone;
    QString mobile;
    QString email;
    QString remark;
};
// The first input error in the order the profile dialog checks, or empty.
QString ValidateAccountProfile(const TAccountProfile& profile);
// PP_Reg; on "OK" the session's Flag becomes 1.
QString RegisterAccount(const TAccountProfile& profile);

enum class TProfileLoad { Loaded, NotRegistered, ConnectionError };
TProfileLoad LoadAccountProfile(TAccountProfile& profile);

enum class TAccountInfoOutcome { Shown, ConnectionError, AccountGone };
struct TAccountInfo {
    TAccountInfoOutcome outcome = TAccountInfoOutcome::ConnectionError;
    QString text;
};
// Reads the Account row, refreshes the session's billing fields and builds the message.
TAccountInfo QueryAccountInfo();

// Lines of the About box: version, host, CPU, memory and info.txt.
QStringList AboutLines();
