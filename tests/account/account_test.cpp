/*
 * Tests the client's login, password keeping, profile registration, password change, balance and
 * recharge paths against a real server process started by each test. The tests drive the dialogs
 * through their widgets' object names. AccountTest gives each test a program folder, swaps in an
 * in-memory credential store and builds a TGlobal pointed at the server; TearDown undoes these
 * steps in reverse order. The prompter the tests read holds every message shown, so each test can
 * check what the user saw. The table tests need no fixture and check ValidateAccountProfile and
 * JudgeBalance directly.
 */
#include "account/accountlogic.h"
#include "account/credentials.h"
#include "account/ui/accountdialogs.h"
#include "account/ui/frmlogin.h"
#include "common/crypto.h"
#include "common/registry.h"
#include "common/system.h"
#include "remote/remotecall.h"
#include "rules/balance.h"
#include "session/global.h"

#include "testsupport.h"
#include "wnserverprocess.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QUrl>

#include <initializer_list>
#include <limits>
#include <map>
#include <memory>

#include <sys/stat.h>

namespace {

// The desktop's credential store is not there headless; this one keeps secrets in memory.
class TMemoryStore final : public TCredentialStore {
public:
    // Reports a keychain as present, so the dialogs behave as they do with a desktop store, unlike
    // TNoCredentialStore in the tests below.
    bool available() override { return true; }
    std::optional<QString> read(const QString& key) override {
        const auto found = secrets.find(key);
        return found == secrets.end() ? std::nullopt : std::optional<QString>(found->second);
    }
    // Writes and removals always succeed; removing an absent key changes nothing.
    bool write(const QString& key, const QString& secret) override {
        secrets[key] = secret;
        return true;
    }
    bool remove(const QString& key) override {
        secrets.erase(key);
        return true;
    }
    // Public so tests can check exactly what was saved or forgotten under kLoginPasswordKey.
    std::map<QString, QString> secrets;
};

class AccountTest : public TProgramFolderTest {
protected:
    // The previous store is kept so TearDown can put it back. Tests that install another store
    // themselves restore &store before they end.
    void SetUp() override {
        TProgramFolderTest::SetUp();
        previousStore = SetCredentialStore(&store);
    }
    void TearDown() override {
        // The server connection is dropped before global is reset, and the store is restored
        // before the program folder goes.
        DisconnectServer();
        global.reset();
        SetCredentialStore(previousStore);
        TProgramFolderTest::TearDown();
    }

    // Starts a server with the account acme01 (password "pw1") and points the client at it.
    void StartServer(const QStringList& accountOptions = {}) {
        // Every account starts with an SMS balance of 100 and an MMS balance of 50, the figures
        // the balance tests expect; extra options are appended after these.
        ASSERT_TRUE(server.addAccount(QStringLiteral("acme01"), QStringLiteral("1065701"),
                                      QStringLiteral("pw1"),
                                      QStringList{QStringLiteral("--balance"), QStringLiteral("100"),
                                                  QStringLiteral("--mms-balance"), QStringLiteral("50")} +
                                          accountOptions));
        // On failure the server's output is printed to show why it did not start.
        ASSERT_TRUE(server.start()) << server.output().toStdString();
        UseUrl(server.url());
    }
    void UseUrl(const QString& url) {
        // Setting.ini is written first, and only then is a new TGlobal made and InitServer run on
        // it. Any previous global is replaced.
        writeFile(QStringLiteral("Setting.ini"), QStringLiteral("[Setting]\r\nURL=%1\r\n").arg(url).toUtf8());
        global = std::make_unique<TGlobal>();
        InitServer(*global);
    }

    // Types into the login dialog and presses "登陆"; true when it closed with OK.
    bool LoginThroughDialog(TFrmLogin& dialog, const QString& user, const QString& password,
                            bool savePassword) {
        // Widgets are looked up by object name, so these names must match the dialog's or the
        // lookup gives null.
        dialog.findChild<QComboBox*>(QStringLiteral("EUSER"))->setCurrentText(user);
        dialog.findChild<QLineEdit*>(QStringLiteral("EPASS"))->setText(password);
        dialog.findChild<QCheckBox*>(QStringLiteral("CheckBox1"))->setChecked(savePassword);
        dialog.findChild<QPushButton*>(QStringLiteral("BtnOk"))->click();
        // The result is read right after the click, so the whole login has to finish inside the
        // click.
        return dialog.result() == QDialog::Accepted;
    }
    QString Info(TFrmLogin& dialog) { return dialog.findChild<QLabel*>(QStringLiteral("Linfo"))->text(); }

    TMemoryStore store;
    TCredentialStore* previousStore = nullptr;
    TWnServerProcess server;
    std::unique_ptr<TGlobal> global;
};

// Runs twice to show that a repeated login is remembered once and that the user text is shown
// trimmed and lower-cased after each attempt. The password " pw'1 " logging in as pw1 shows that
// spaces and the quote are stripped before sending.
TEST_F(AccountTest, LoginIsTrimmedLowerCasedAndRememberedOnce) {
    StartServer();
    for (int attempt = 0; attempt < 2; ++attempt) {
        TFrmLogin dialog;
        ASSERT_TRUE(LoginThroughDialog(dialog, QStringLiteral("  ACME01 "), QStringLiteral(" pw'1 "), false))
            << Info(dialog).toStdString() << prompter.texts().join(u'|').toStdString();
        EXPECT_EQ(dialog.findChild<QComboBox*>(QStringLiteral("EUSER"))->currentText(),
                  QStringLiteral("acme01"));
    }
    EXPECT_EQ(global->session.UID, QStringLiteral("acme01"));
    EXPECT_EQ(global->session.UNAME, QStringLiteral("acme01"));
    EXPECT_EQ(global->session.Cell, QStringLiteral("1065701"));
    EXPECT_EQ(global->session.PASS, QStringLiteral("pw1"));
    EXPECT_FALSE(global->session.IsTry);
    // 5000 is what the client uses when the server has no MAXNO setting.
    EXPECT_EQ(global->billing.MAXNO, 5000) << "no MAXNO setting on the server";
    EXPECT_EQ(ReadUserReg(QStringLiteral("Setting"), QStringLiteral("History")), QStringLiteral("acme01"));
    EXPECT_EQ(ReadUserReg(QStringLiteral("Setting"), QStringLiteral("LastLogin")), QStringLiteral("acme01"));

    // A new dialog preselects the last login.
    TFrmLogin next;
    EXPECT_EQ(next.findChild<QComboBox*>(QStringLiteral("EUSER"))->currentText(), QStringLiteral("acme01"));
}

// Each failure writes its reason to Linfo and keeps the dialog open. A password of only a quote
// and spaces counts as empty, matching the stripping seen in the first test.
TEST_F(AccountTest, FailedLoginsKeepTheDialogOpen) {
    StartServer();
    TFrmLogin dialog;
    EXPECT_FALSE(LoginThroughDialog(dialog, QStringLiteral("acme01"), QStringLiteral("wrong"), false));
    EXPECT_EQ(Info(dialog), QStringLiteral("账号密码错误"));
    EXPECT_FALSE(LoginThroughDialog(dialog, QString(), QStringLiteral("pw1"), false));
    EXPECT_EQ(Info(dialog), QStringLiteral("请输入企业号或子号"));
    EXPECT_FALSE(LoginThroughDialog(dialog, QStringLiteral("acme01"), QStringLiteral(" ' "), false));
    EXPECT_EQ(Info(dialog), QStringLiteral("请输入密码"));
    // UID "0" with IsTry set is the state before any successful login.
    EXPECT_TRUE(global->session.IsTry) << "a failed login leaves the session alone";
    EXPECT_EQ(global->session.UID, QStringLiteral("0"));
}

// The port of a server that was started and then stopped is used, so nothing listens there. The
// refusal is shown once through the prompter rather than in Linfo.
TEST_F(AccountTest, UnreachableServerSaysConnectionErrorAndGuestNeedsNoServer) {
    server.start();
    const QString url = server.url();
    server.stop();
    UseUrl(url);
    TFrmLogin dialog;
    EXPECT_FALSE(LoginThroughDialog(dialog, QStringLiteral("acme01"), QStringLiteral("pw1"), false));
    ASSERT_EQ(prompter.messages.size(), 1u);
    EXPECT_EQ(prompter.lastText(), QStringLiteral("连接错误,请重试\n服务器拒绝连接(服务没有运行或端口不对)"));

    // The guest button accepts the dialog without contacting any server.
    dialog.findChild<QPushButton*>(QStringLiteral("BtnTry"))->click();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_TRUE(global->session.IsTry);
    EXPECT_EQ(global->session.UNAME, QStringLiteral("试用用户"));
}

TEST_F(AccountTest, SavedPasswordGoesToTheStoreAndIsForgottenWhenUnticked) {
    StartServer();
    {
        TFrmLogin dialog;
        ASSERT_TRUE(LoginThroughDialog(dialog, QStringLiteral("acme01"), QStringLiteral("pw1"), true));
    }
    // Saving with the box ticked puts the password in the store under kLoginPasswordKey, and the
    // registry's Pass value stays empty.
    EXPECT_EQ(store.secrets[kLoginPasswordKey], QStringLiteral("pw1"));
    EXPECT_EQ(ReadUserReg(QStringLiteral("Setting"), QStringLiteral("Pass")), QString())
        << "never in the registry";
    {
        TFrmLogin dialog;
        EXPECT_TRUE(dialog.findChild<QCheckBox*>(QStringLiteral("CheckBox1"))->isChecked());
        EXPECT_EQ(dialog.findChild<QLineEdit*>(QStringLiteral("EPASS"))->text(), QStringLiteral("pw1"));
        // Logging in with the box unticked erases the stored secret, so the next dialog opens with
        // an empty password.
        ASSERT_TRUE(LoginThroughDialog(dialog, QStringLiteral("acme01"), QStringLiteral("pw1"), false));
    }
    EXPECT_EQ(store.secrets.count(kLoginPasswordKey), 0u);
    TFrmLogin dialog;
    EXPECT_EQ(dialog.findChild<QLineEdit*>(QStringLiteral("EPASS"))->text(), QString());
}

// Without a keychain the dialog shows LabelNoKeychain and asks before saving. Declining unticks
// the box, writes no file and records SavePass as "0". Agreeing writes a masked password file
// readable only by its owner.
TEST_F(AccountTest, WithoutAKeychainThePasswordIsKeptOnlyWithConsentInAFileOnlyItsOwnerReads) {
    TNoCredentialStore none;
    SetCredentialStore(&none);
    StartServer();
    const QString file = PasswordFileName();
    const QString question =
        QStringLiteral("本机没有密码库。保存的密码将放在只有当前用户能读取的文件中:\n%1\n是否保存密码?")
            .arg(QDir::toNativeSeparators(file));
    {
        // The dialog says there is no keychain; declining keeps nothing.
        TFrmLogin dialog;
        auto* note = dialog.findChild<QLabel*>(QStringLiteral("LabelNoKeychain"));
        ASSERT_NE(note, nullptr);
        EXPECT_FALSE(note->isHidden());
        EXPECT_TRUE(note->text().contains(QStringLiteral("本机没有密码库"))) << note->text().toStdString();
        prompter.answer(TAnswer::No);
        ASSERT_TRUE(LoginThroughDialog(dialog, QStringLiteral("acme01"), QStringLiteral("pw1"), true));
        EXPECT_EQ(prompter.lastText(), question);
        EXPECT_FALSE(dialog.findChild<QCheckBox*>(QStringLiteral("CheckBox1"))->isChecked());
    }
    EXPECT_FALSE(QFileInfo::exists(file));
    EXPECT_EQ(ReadUserReg(QStringLiteral("Setting"), QStringLiteral("SavePass")), QStringLiteral("0"));
    {
        TFrmLogin dialog;
        // With no store, ticking the proxy box shows LabelNoStore. The box is unticked again
        // before login, and the proxy secret must not reach Setting.ini.
        dialog.findChild<QCheckBox*>(QStringLiteral("CheckBox2"))->setChecked(true);
        dialog.findChild<QLineEdit*>(QStringLiteral("Edit1"))->setText(QStringLiteral("proxyuser"));
        dialog.findChild<QLineEdit*>(QStringLiteral("Edit2"))->setText(QStringLiteral("proxysecret"));
        EXPECT_FALSE(dialog.findChild<QLabel*>(QStringLiteral("LabelNoStore"))->isHidden());
        dialog.findChild<QCheckBox*>(QStringLiteral("CheckBox2"))->setChecked(false);
        prompter.answer(TAnswer::Yes);
        ASSERT_TRUE(LoginThroughDialog(dialog, QStringLiteral("acme01"), QStringLiteral("pw1"), true));
    }
    // Agreed: the password file is the owner's alone, the registry holds nothing.
    struct stat info {};
    // st_mode & 0777 keeps only the permission bits: 0600 means read and write for the owner and
    // nothing for anyone else.
    ASSERT_EQ(::stat(QFile::encodeName(file).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    QFile kept(file);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_FALSE(kept.readAll().contains("pw1")) << "masked, not in clear";
    EXPECT_EQ(ReadUserReg(QStringLiteral("Setting"), QStringLiteral("Pass")), QString());
    EXPECT_FALSE(readFile(QStringLiteral("Setting.ini")).contains("proxysecret"));
    // Counted so the later save can be shown to ask nothing more.
    const size_t asked = prompter.messages.size();
    {
        TFrmLogin dialog;
        EXPECT_EQ(dialog.findChild<QLineEdit*>(QStringLiteral("EPASS"))->text(), QStringLiteral("pw1"));
        // Agreed once: the next save does not ask again.
        ASSERT_TRUE(LoginThroughDialog(dialog, QStringLiteral("acme01"), QStringLiteral("pw1"), true));
    }
    EXPECT_EQ(prompter.messages.size(), asked);
    // A file someone opened up is the owner's alone again once read.
    ASSERT_TRUE(QFile::setPermissions(file, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                QFileDevice::ReadGroup | QFileDevice::ReadOther));
    EXPECT_EQ(LoadLoginPassword(), QStringLiteral("pw1"));
    ASSERT_EQ(::stat(QFile::encodeName(file).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    // Unticked: the file goes.
    {
        TFrmLogin dialog;
        ASSERT_TRUE(LoginThroughDialog(dialog, QStringLiteral("acme01"), QStringLiteral("pw1"), false));
    }
    EXPECT_FALSE(QFileInfo::exists(file));
    // Restores the fixture's store before none goes out of scope.
    SetCredentialStore(&store);
}

// For each kind of store, a password saved in the older registry form (SavePass "1" and an
// encrypted Pass value) still fills the dialog. After a login with saving ticked, it moves to the
// store or the password file and the registry's Pass is emptied. Only the round without a keychain
// is asked for consent.
TEST_F(AccountTest, APasswordAnOlderInstallationSavedIsStillReadAndLeavesTheRegistryAtTheNextLogin) {
    StartServer();
    TNoCredentialStore none;
    for (TCredentialStore* current : std::initializer_list<TCredentialStore*>{&store, &none}) {
        SCOPED_TRACE(current == &store ? "keychain" : "no keychain");
        SetCredentialStore(current);
        WriteUserReg(QStringLiteral("1"), QStringLiteral("Setting"), QStringLiteral("SavePass"));
        WriteUserReg(DesCryptStr(QStringLiteral("pw1"), QStringLiteral("qpwvzatbeh"), true),
                     QStringLiteral("Setting"), QStringLiteral("Pass"));
        TFrmLogin dialog;
        EXPECT_TRUE(dialog.findChild<QCheckBox*>(QStringLiteral("CheckBox1"))->isChecked());
        EXPECT_EQ(dialog.findChild<QLineEdit*>(QStringLiteral("EPASS"))->text(), QStringLiteral("pw1"));
        if (current == &none)
            prompter.answer(TAnswer::Yes);
        ASSERT_TRUE(LoginThroughDialog(dialog, QStringLiteral("acme01"), QStringLiteral("pw1"), true));
        EXPECT_EQ(ReadUserReg(QStringLiteral("Setting"), QStringLiteral("Pass")), QString());
        EXPECT_EQ(LoadLoginPassword(), QStringLiteral("pw1"));
    }
    // Afterwards both places hold the password, one from each round.
    EXPECT_EQ(store.secrets[kLoginPasswordKey], QStringLiteral("pw1"));
    EXPECT_TRUE(QFileInfo::exists(PasswordFileName()));
    SetCredentialStore(&store);
}

// Ticking and unticking the proxy box twice must give back the first size hint each time, so the
// panel leaves no extra height behind. No login happens, so the URL is never used.
TEST_F(AccountTest, ProxyPanelReturnsTheDialogToItsFirstHeight) {
    UseUrl(QStringLiteral("http://127.0.0.1:9/rpc"));
    TFrmLogin dialog;
    dialog.show();
    auto* box = dialog.findChild<QCheckBox*>(QStringLiteral("CheckBox2"));
    const int first = dialog.sizeHint().height();
    int ticked = 0;
    for (int round = 0; round < 2; ++round) {
        box->click();
        ticked = dialog.sizeHint().height();
        EXPECT_GT(ticked, first);
        box->click();
        EXPECT_EQ(dialog.sizeHint().height(), first);
    }
}

// With --flag 0 the account has no profile, and logins keep Flag at 0 until TFrmAccReg registers
// one. The dialog's second argument chooses the register mode, whose button reads "注册", over the
// update mode ("更新").
TEST_F(AccountTest, ProfileIsRequiredUntilARegistrationSucceeds) {
    StartServer({QStringLiteral("--flag"), QStringLiteral("0")});
    ASSERT_EQ(LoginClient(QStringLiteral("acme01"), QStringLiteral("pw1")), TLoginOutcome::LoggedIn);
    EXPECT_EQ(global->session.Flag, 0);
    ASSERT_EQ(LoginClient(QStringLiteral("acme01"), QStringLiteral("pw1")), TLoginOutcome::LoggedIn);
    EXPECT_EQ(global->session.Flag, 0) << "still no profile at the next login";

    TFrmAccReg dialog(nullptr, true);
    EXPECT_EQ(dialog.findChild<QPushButton*>(QStringLiteral("Button1"))->text(), QStringLiteral("注册"));
    // Edit1 to Edit6 receive these values in order; registration succeeds with the last one empty.
    const QStringList values{"宏达贸易", "王经理", "0755-1234567", "13800138000", "a@b.cn", ""};
    for (int i = 0; i < values.size(); ++i)
        dialog.findChild<QLineEdit*>(QStringLiteral("Edit%1").arg(i + 1))->setText(values[i]);
    dialog.findChild<QPushButton*>(QStringLiteral("Button1"))->click();
    EXPECT_EQ(prompter.lastText(), QStringLiteral("恭喜您注册成功"));
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(global->session.Flag, 1);
    ASSERT_EQ(LoginClient(QStringLiteral("acme01"), QStringLiteral("pw1")), TLoginOutcome::LoggedIn);
    EXPECT_EQ(global->session.Flag, 1);

    TFrmAccReg update(nullptr, false);
    EXPECT_EQ(update.findChild<QPushButton*>(QStringLiteral("Button1"))->text(), QStringLiteral("更新"));
    EXPECT_EQ(update.findChild<QLineEdit*>(QStringLiteral("Edit1"))->text(), QStringLiteral("宏达贸易"));
}

// Each case fills every field checked before the one under test, so exactly one check fails, and
// the table order is the order the checks run in. The seventh mobile number has ten digits, one
// short of the eleven that pass in the last case. An empty error means the profile is accepted.
TEST(AccountProfile, InputsAreCheckedInOrder) {
    const struct {
        TAccountProfile profile;
        const char* error;
    } cases[] = {
        {{"", "", "", "", "", ""}, "请输入企业名称"},
        {{"宏达", "", "", "", "", ""}, "请输入联系人"},
        {{"Acme Ltd", "王", "1", "13800138000", "", ""}, "企业名称必须包含中文"},
        {{"宏达", "Wang", "1", "13800138000", "", ""}, "联系人必须包含中文"},
        {{"宏达", "王", "", "13800138000", "", ""}, "请输入联系电话"},
        {{"宏达", "王", "1", "", "", ""}, "请输入手机号码"},
        {{"宏达", "王", "1", "1380013800", "", ""}, "请输入正确手机号码"},
        {{"宏达", "王", "1", "13800138000", "", ""}, ""},
    };
    // The expected error is also printed, so a failing case names itself.
    for (const auto& c : cases)
        EXPECT_EQ(ValidateAccountProfile(c.profile), QString::fromUtf8(c.error)) << c.error;
}

// A confirmation that does not match is caught before the server is asked. After the change,
// balance checks authenticate with the new password.
TEST_F(AccountTest, PasswordChangeThenBalanceChecksUseTheNewPassword) {
    StartServer();
    ASSERT_EQ(LoginClient(QStringLiteral("acme01"), QStringLiteral("pw1")), TLoginOutcome::LoggedIn);
    {
        TFrmChgPass dialog;
        dialog.findChild<QLineEdit*>(QStringLiteral("Edit1"))->setText(QStringLiteral("pw1"));
        dialog.findChild<QLineEdit*>(QStringLiteral("Edit2"))->setText(QStringLiteral("new'pw"));
        dialog.findChild<QLineEdit*>(QStringLiteral("Edit3"))->setText(QStringLiteral("other"));
        dialog.findChild<QPushButton*>(QStringLiteral("Button1"))->click();
        EXPECT_EQ(prompter.lastText(), QStringLiteral("密码验证错误"));
        EXPECT_EQ(global->session.PASS, QStringLiteral("pw1")) << "the server was not asked";
        dialog.findChild<QLineEdit*>(QStringLiteral("Edit3"))->setText(QStringLiteral("new'pw"));
        dialog.findChild<QPushButton*>(QStringLiteral("Button1"))->click();
        EXPECT_EQ(prompter.lastText(), QStringLiteral("修改密码成功"));
    }
    EXPECT_EQ(global->session.PASS, QStringLiteral("new'pw"));
    EXPECT_EQ(CheckSmsBalance(100), QString());
    EXPECT_EQ(CheckSmsBalance(101), QStringLiteral("短信余额不足,剩余[100]条,需要[101]条"));
    EXPECT_EQ(CheckMmsBalance(51), QStringLiteral("彩信余额不足,剩余[50]条,需要[51]条"));
    // Putting the old password back in the session makes the next check fail authentication,
    // showing that the server now holds the new one.
    global->session.PASS = QStringLiteral("pw1");
    EXPECT_EQ(CheckSmsBalance(1), QStringLiteral("账户已经不存在或密码错误"));
}

TEST_F(AccountTest, LockoutReachesTheOperatorWithItsDuration) {
    ASSERT_TRUE(
        server.addAccount(QStringLiteral("acme01"), QStringLiteral("1065701"), QStringLiteral("pw1")));
    ASSERT_TRUE(server.start({QStringLiteral("--lockout-failures"), QStringLiteral("2"),
                              QStringLiteral("--lockout-seconds"), QStringLiteral("120")}))
        << server.output().toStdString();
    UseUrl(server.url());
    // The guess that reaches the limit is already answered with the lockout.
    ASSERT_EQ(LoginClient(QStringLiteral("acme01"), QStringLiteral("wrong")),
              TLoginOutcome::WrongCredentials);
    ASSERT_EQ(LoginClient(QStringLiteral("acme01"), QStringLiteral("wrong")), TLoginOutcome::Refused);
    // Even the right password is refused during the lockout, and the dialog shows exactly one
    // message telling the user how many seconds to wait.
    TFrmLogin dialog;
    EXPECT_FALSE(LoginThroughDialog(dialog, QStringLiteral("acme01"), QStringLiteral("pw1"), false));
    ASSERT_EQ(prompter.messages.size(), 1u);
    EXPECT_TRUE(prompter.lastText().startsWith(QStringLiteral("登录错误次数过多,")))
        << prompter.lastText().toStdString();
    EXPECT_TRUE(prompter.lastText().endsWith(QStringLiteral("秒后再试")))
        << prompter.lastText().toStdString();
}

// The server is restarted on the same port, so the old session is gone. The balance check must log
// in again on its own with the changed password and show no message.
TEST_F(AccountTest, SessionRenewedAfterAPasswordChangeUsesTheNewPassword) {
    StartServer();
    ASSERT_EQ(LoginClient(QStringLiteral("acme01"), QStringLiteral("pw1")), TLoginOutcome::LoggedIn);
    ASSERT_EQ(ChangePassword(QStringLiteral("pw1"), QStringLiteral("n3w")), QStringLiteral("OK"));
    // The restarted server has forgotten the session.
    const QString url = server.url();
    ASSERT_TRUE(
        server.start({QStringLiteral("--listen"), QStringLiteral("127.0.0.1:%1").arg(QUrl(url).port())}))
        << server.output().toStdString();
    ASSERT_EQ(server.url(), url);
    EXPECT_EQ(CheckSmsBalance(100), QString()) << prompter.lastText().toStdString();
    EXPECT_TRUE(prompter.messages.empty()) << prompter.lastText().toStdString();
}

// Strings are read as numbers after trimming (" 7 "), fractions round down (100.5 counts as 100),
// and anything that is not a finite number, including NaN, "inf", an empty variant or text, counts
// as no account. With false the messages speak of the SMS balance.
TEST(JudgeBalance, AnswersThatAreNotNumbersMeanNoAccount) {
    const struct {
        QVariant answer;
        int need;
        const char* result;
    } cases[] = {
        {QVariant(), 1, "账户已经不存在或密码错误"},
        {QVariant(QStringLiteral("REC0")), 1, "账户已经不存在或密码错误"},
        {QVariant(QStringLiteral("服务器忙")), 1, "账户已经不存在或密码错误"},
        {QVariant(10), 10, ""},
        {QVariant(10), 11, "短信余额不足,剩余[10]条,需要[11]条"},
        {QVariant(QStringLiteral(" 7 ")), 0, ""},
        // Decimals are read as numbers; a fraction rounds down.
        {QVariant(100.5), 100, ""},
        {QVariant(100.5), 101, "短信余额不足,剩余[100]条,需要[101]条"},
        {QVariant(1000000.0), 999999, ""},
        {QVariant(QStringLiteral("2.9")), 3, "短信余额不足,剩余[2]条,需要[3]条"},
        {QVariant(std::numeric_limits<double>::quiet_NaN()), 0, "账户已经不存在或密码错误"},
        {QVariant(QStringLiteral("inf")), 0, "账户已经不存在或密码错误"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(JudgeBalance(c.answer, c.need, false), QString::fromUtf8(c.result)) << c.result;
}

// A card worth 20 is added on the server. Clicking with no card only prompts. The card text " C100
// " is accepted with its spaces, and charging it as the R2 kind lifts the MMS balance from 50 to
// at least 70 while SMS stays at 100.
TEST_F(AccountTest, RechargeSendsTheKindAndShowsTheAnswer) {
    StartServer();
    ASSERT_FALSE(server
                     .run({QStringLiteral("card"), QStringLiteral("add"), QStringLiteral("--card"),
                           QStringLiteral("C100"), QStringLiteral("--password"), QStringLiteral("cp"),
                           QStringLiteral("--amount"), QStringLiteral("20")})
                     .isNull());
    ASSERT_EQ(LoginClient(QStringLiteral("acme01"), QStringLiteral("pw1")), TLoginOutcome::LoggedIn);
    TFrmAccCharge dialog;
    dialog.findChild<QPushButton*>(QStringLiteral("Button1"))->click();
    EXPECT_EQ(prompter.lastText(), QStringLiteral("请输入充值卡"));
    dialog.findChild<QLineEdit*>(QStringLiteral("Edit1"))->setText(QStringLiteral(" C100 "));
    dialog.findChild<QLineEdit*>(QStringLiteral("Edit2"))->setText(QStringLiteral("cp"));
    dialog.findChild<QRadioButton*>(QStringLiteral("R2"))->setChecked(true);
    dialog.findChild<QPushButton*>(QStringLiteral("Button1"))->click();
    EXPECT_EQ(CheckMmsBalance(70), QString()) << prompter.lastText().toStdString();
    EXPECT_EQ(CheckSmsBalance(101), QStringLiteral("短信余额不足,剩余[100]条,需要[101]条"));
}

TEST_F(AccountTest, AccountInformationRefreshesTheSession) {
    StartServer({QStringLiteral("--is-qm"), QStringLiteral("0"), QStringLiteral("--fee-count"),
                 QStringLiteral("65")});
    ASSERT_EQ(LoginClient(QStringLiteral("acme01"), QStringLiteral("pw1")), TLoginOutcome::LoggedIn);
    // Zeroed so that FeeCount reading 65 afterwards shows ShowAccountInfo refreshed the session
    // from the server.
    global->billing.FeeCount = 0;
    ShowAccountInfo();
    const QString text = prompter.lastText();
    EXPECT_TRUE(text.startsWith(QStringLiteral("短信剩余条数:100\r\n"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("短信是否服务器签名:否\r\n")));
    EXPECT_TRUE(text.contains(QStringLiteral("彩信剩余条数:50\r\n")));
    EXPECT_EQ(global->billing.FeeCount, 65);

    global->SetTryUser();
    prompter.messages.clear();
    // For a guest, RunUserAction shows only the refusal and ShowAccountInfo adds no message.
    RunUserAction([] { ShowAccountInfo(); });
    EXPECT_EQ(prompter.texts(), QStringList{QStringLiteral("试用无此功能")});
}

TEST_F(AccountTest, MaxNumbersComeFromTheServer) {
    StartServer();
    // The server's MAXNO setting replaces the client's 5000 at the next login.
    server.run({QStringLiteral("setting"), QStringLiteral("set"), QStringLiteral("--name"),
                QStringLiteral("MAXNO"), QStringLiteral("--value"), QStringLiteral("300")});
    ASSERT_EQ(LoginClient(QStringLiteral("acme01"), QStringLiteral("pw1")), TLoginOutcome::LoggedIn);
    EXPECT_EQ(global->billing.MAXNO, 300);
}

TEST_F(AccountTest, AboutListsVersionMachineAndInfoFile) {
    // An empty URL is enough here because nothing is asked of a server.
    UseUrl(QString());
    writeFile(QStringLiteral("info.txt"), "技术支持: 400-000-0000\r\n网址: example.cn\r\n");
    // The first entry is the version, the third the CPU, the fourth the memory, the fifth a rule
    // of 37 asterisks, and the rest are info.txt's lines with their line ends removed.
    const QStringList lines = AboutLines();
    EXPECT_EQ(lines.value(0), QStringLiteral("版本号3.5.0.0"));
    EXPECT_TRUE(lines.value(2).startsWith(QStringLiteral("CPU："))) << lines.value(2).toStdString();
    // Where the machine names its speed, the figure is read, not 0.
    QFile cpuinfo(QStringLiteral("/proc/cpuinfo"));
    // The speed is checked only where /proc/cpuinfo gives a cpu MHz figure.
    if (cpuinfo.open(QIODevice::ReadOnly) && cpuinfo.readAll().contains("cpu MHz")) {
        EXPECT_NE(lines.value(2), QStringLiteral("CPU：0M"));
        EXPECT_GT(CpuSpeedMHz(), 1.0);
    }
    EXPECT_TRUE(lines.value(3).startsWith(QStringLiteral("物理内存")));
    EXPECT_EQ(lines.value(4), QString(37, u'*'));
    EXPECT_EQ(lines.mid(5),
              (QStringList{QStringLiteral("技术支持: 400-000-0000"), QStringLiteral("网址: example.cn")}));
}

} // namespace

namespace {

// A wrong password for the same user leaves the logged-in session, its password and its server
// access untouched.
TEST_F(AccountTest, AFailedChangeOfUserKeepsTheSessionWorking) {
    StartServer();
    ASSERT_EQ(LoginClient(QStringLiteral("acme01"), QStringLiteral("pw1")), TLoginOutcome::LoggedIn);
    EXPECT_EQ(LoginClient(QStringLiteral("acme01"), QStringLiteral("wrong")),
              TLoginOutcome::WrongCredentials);
    EXPECT_EQ(global->session.UID, QStringLiteral("acme01"));
    EXPECT_EQ(global->session.PASS, QStringLiteral("pw1"));
    EXPECT_EQ(CheckSmsBalance(1), QString()) << "the session still answers";
}

} // namespace
