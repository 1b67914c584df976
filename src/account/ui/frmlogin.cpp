/*
 * Runs the login dialog that opens each session. The constructor builds the form and fills it from
 * the last logins and the proxy settings, then routes each button through GuardedAction to a
 * handler. BtnOkClick cleans and checks the input, stores the proxy settings and asks LoginClient
 * for an outcome; only on success does it record the login and accept. BtnTryClick accepts as the
 * guest session without any check. The proxy fields are refilled from the settings each time the
 * proxy box is clicked, and the database restore needs no login.
 */
#include "account/ui/frmlogin.h"

#include "account/accountlogic.h"
#include "account/credentials.h"
#include "common/prompter.h"
#include "common/system.h"
#include "common/ui/named.h"
#include "common/ui/skins.h"
#include "db/maintenance.h"
#include "session/global.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

TFrmLogin::TFrmLogin(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("FrmLogin"));
    setWindowTitle(ApplicationTitle() + QStringLiteral("--登陆"));
    // The dialog stays above other windows and cannot be resized by the operator; the context-help
    // button Qt adds to dialogs is then removed from the title bar.
    setWindowFlags(windowFlags() | Qt::WindowStaysOnTopHint | Qt::MSWindowsFixedSizeDialogHint);
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    // The login dialog always wears the built-in skin.
    setStyleSheet(BuiltInStyleSheet());

    userLabel_ = Named(new QLabel(QStringLiteral("企业号或特服号"), this), "Label1");
    userBox_ = Named(new QComboBox(this), "EUSER");
    userBox_->setEditable(true);
    userBox_->setInsertPolicy(QComboBox::NoInsert);
    userBox_->setMinimumWidth(200);
    passwordLabel_ = Named(new QLabel(QStringLiteral("密码"), this), "Label2");
    passwordEdit_ = Named(new QLineEdit(this), "EPASS");
    passwordEdit_->setEchoMode(QLineEdit::Password);
    infoLabel_ = Named(new QLabel(QStringLiteral("输入登录信息"), this), "Linfo");
    infoLabel_->setStyleSheet(QStringLiteral("color: palette(highlight);"));
    savePasswordCheck_ = Named(new QCheckBox(QStringLiteral("保存密码"), this), "CheckBox1");
    // Without a desktop keychain the operator is told where a saved password goes.
    noKeychainLabel_ =
        Named(new QLabel(QStringLiteral("本机没有密码库，保存的密码只放在仅当前用户可读的文件中"), this),
              "LabelNoKeychain");
    noKeychainLabel_->setWordWrap(true);
    // Shown only when the credential store reports no keychain, which is the same case in which
    // BtnOkClick asks for consent before saving.
    noKeychainLabel_->setVisible(!CredentialStore().available());
    proxyCheck_ = Named(new QCheckBox(QStringLiteral("启用代理"), this), "CheckBox2");
    loginButton_ = Named(new QPushButton(QStringLiteral("登陆"), this), "BtnOk");
    loginButton_->setDefault(true);
    tryButton_ = Named(new QPushButton(QStringLiteral("试用"), this), "BtnTry");
    cancelButton_ = Named(new QPushButton(QStringLiteral("取消"), this), "BtnCancel");
    restoreButton_ = Named(new QPushButton(QStringLiteral("还原数据库"), this), "Button1");

    proxyPanel_ = Named(new QWidget(this), "Panel1");
    proxyUserLabel_ = Named(new QLabel(QStringLiteral("代理账号"), proxyPanel_), "Label3");
    proxyUserEdit_ = Named(new QLineEdit(proxyPanel_), "Edit1");
    proxyPasswordLabel_ = Named(new QLabel(QStringLiteral("代理密码"), proxyPanel_), "Label4");
    proxyPasswordEdit_ = Named(new QLineEdit(proxyPanel_), "Edit2");
    proxyPasswordEdit_->setEchoMode(QLineEdit::Password);
    noStoreLabel_ =
        Named(new QLabel(QStringLiteral("本机没有密码库，代理密码不会被保存"), proxyPanel_), "LabelNoStore");
    noStoreLabel_->setWordWrap(true);
    auto* panelLayout = new QGridLayout(proxyPanel_);
    panelLayout->setContentsMargins(0, 0, 0, 0);
    panelLayout->addWidget(proxyUserLabel_, 0, 0);
    panelLayout->addWidget(proxyUserEdit_, 0, 1);
    panelLayout->addWidget(proxyPasswordLabel_, 1, 0);
    panelLayout->addWidget(proxyPasswordEdit_, 1, 1);
    panelLayout->addWidget(noStoreLabel_, 2, 0, 1, 2);

    auto* form = new QGridLayout;
    form->addWidget(userLabel_, 0, 0);
    form->addWidget(userBox_, 0, 1);
    form->addWidget(passwordLabel_, 1, 0);
    form->addWidget(passwordEdit_, 1, 1);
    form->addWidget(infoLabel_, 2, 1);
    auto* boxes = new QHBoxLayout;
    boxes->addWidget(savePasswordCheck_);
    boxes->addWidget(proxyCheck_);
    boxes->addStretch();
    form->addLayout(boxes, 3, 1);
    form->addWidget(noKeychainLabel_, 4, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(restoreButton_);
    buttons->addStretch();
    buttons->addWidget(loginButton_);
    buttons->addWidget(tryButton_);
    buttons->addWidget(cancelButton_);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addLayout(buttons);
    // The proxy panel sits below the buttons, so showing it grows the dialog downwards.
    layout->addWidget(proxyPanel_);
    // The dialog keeps the size its contents ask for: it grows by the proxy
    // panel when that shows and shrinks back when it hides.
    layout->setSizeConstraint(QLayout::SetFixedSize);

    // Creation from what the last logins left.
    userBox_->addItems(LoginHistory());
    // Set as text on the editable box, so a last user who is missing from the history list still
    // appears.
    userBox_->setCurrentText(LastLoginUser());
    savePasswordCheck_->setChecked(SavePasswordTicked());
    // The stored password is filled in only when saving was ticked last time; otherwise the field
    // starts empty.
    if (savePasswordCheck_->isChecked())
        passwordEdit_->setText(LoadLoginPassword());
    const TGlobal* g = Global();
    // With a null settings object the proxy stays unticked, and LoadProxyFields leaves both proxy
    // fields empty.
    proxyCheck_->setChecked(g && g->settings.Proxy);
    LoadProxyFields();
    proxyPanel_->setVisible(proxyCheck_->isChecked());

    connect(loginButton_, &QPushButton::clicked, this, GuardedAction([this] { BtnOkClick(); }));
    connect(tryButton_, &QPushButton::clicked, this, GuardedAction([this] { BtnTryClick(); }));
    connect(cancelButton_, &QPushButton::clicked, this, &QDialog::reject);
    connect(restoreButton_, &QPushButton::clicked, this, GuardedAction([this] { Button1Click(); }));
    connect(proxyCheck_, &QCheckBox::clicked, this, GuardedAction([this] { CheckBox2Click(); }));
}

// Fills both proxy fields from the settings, passing the Setting.ini value to LoadProxyPassword,
// and checks the store again so the no-store note follows it.
void TFrmLogin::LoadProxyFields() {
    const TGlobal* g = Global();
    proxyUserEdit_->setText(g ? g->settings.ProxyLogin : QString());
    proxyPasswordEdit_->setText(LoadProxyPassword(g ? g->settings.ProxyPass : QString()));
    noStoreLabel_->setVisible(!CredentialStore().available());
}

// Reloading on every click discards unsaved proxy edits: if the operator types a login, unticks
// the box and ticks it again, the saved login comes back.
void TFrmLogin::CheckBox2Click() {
    LoadProxyFields();
    proxyPanel_->setVisible(proxyCheck_->isChecked());
}

void TFrmLogin::BtnOkClick() {
    // The cleaned values are written back to the widgets, so the operator sees exactly what is
    // checked and sent. The user is checked before the password, so with both fields empty only
    // the user message appears.
    const TLoginInput input = CleanLoginInput(
        {userBox_->currentText(), passwordEdit_->text(), proxyUserEdit_->text(), proxyPasswordEdit_->text()});
    userBox_->setCurrentText(input.user);
    passwordEdit_->setText(input.password);
    proxyUserEdit_->setText(input.proxyLogin);
    proxyPasswordEdit_->setText(input.proxyPassword);
    if (input.user.isEmpty()) {
        infoLabel_->setText(QStringLiteral("请输入企业号或子号"));
        return;
    }
    if (input.password.isEmpty()) {
        infoLabel_->setText(QStringLiteral("请输入密码"));
        return;
    }
    // Proxy settings are stored before the login attempt, so they persist even when the login then
    // fails.
    TGlobal* g = Global();
    g->settings.Proxy = proxyCheck_->isChecked();
    g->settings.ProxyLogin = input.proxyLogin;
    g->settings.ProxyPass = input.proxyPassword;
    g->SaveIni();
    SaveProxyPassword(input.proxyPassword);

    QString why;
    // Connection errors and refusals go to a message box, while wrong credentials go only to the
    // info label; every outcome except LoggedIn returns with the dialog still open.
    switch (LoginClient(input.user, input.password, &why)) {
    case TLoginOutcome::ConnectionError:
        ShowInfo(why.isEmpty() ? QStringLiteral("连接错误,请重试")
                               : QStringLiteral("连接错误,请重试\n") + why);
        return;
    case TLoginOutcome::Refused:
        ShowInfo(why);
        return;
    case TLoginOutcome::WrongCredentials:
        infoLabel_->setText(QStringLiteral("账号密码错误"));
        return;
    case TLoginOutcome::LoggedIn:
        break;
    }
    // Consent is asked only when saving is ticked, there is no keychain and the password file does
    // not exist yet. Any answer other than Yes unticks the box and the password is not kept.
    bool savePassword = savePasswordCheck_->isChecked();
    // Without a keychain the password is kept only when the operator agrees,
    // knowing where it goes (asked once: the file then shows the consent).
    if (savePassword && !CredentialStore().available() && !QFileInfo::exists(PasswordFileName()) &&
        Prompter().ask(
            QStringLiteral("本机没有密码库。保存的密码将放在只有当前用户能读取的文件中:\n%1\n是否保存密码?")
                .arg(QDir::toNativeSeparators(PasswordFileName())),
            kInfoTitle, TButtons::YesNo) != TAnswer::Yes) {
        savePassword = false;
        savePasswordCheck_->setChecked(false);
    }
    RememberLogin(input.user, input.password, savePassword);
    // Reading the password back checks the save: if the stored value differs, the login still
    // succeeds but the operator is told the password was not saved.
    if (savePassword && LoadLoginPassword() != input.password)
        ShowInfo(QStringLiteral("登陆成功,但密码没有保存"));
    accept();
}

// Switches the settings to the guest session and accepts without contacting the server or reading
// the fields.
void TFrmLogin::BtnTryClick() {
    Global()->SetTryUser();
    accept();
}

// Works without a login, with the picker starting in AppPath. An empty name means the picker was
// cancelled; otherwise either the success note or RestoreDatabase's error text is shown.
void TFrmLogin::Button1Click() {
    const QString file = Prompter().openFileName(QStringLiteral("还原数据库"), Global()->settings.AppPath,
                                                 QStringLiteral("数据库 (*.db *.mdb)"));
    if (file.isEmpty())
        return;
    QString error;
    ShowInfo(RestoreDatabase(file, &error) ? QStringLiteral("还原成功") : error);
}
