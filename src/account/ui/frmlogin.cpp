#include "account/ui/frmlogin.h"

#include "account/accountlogic.h"
#include "account/credentials.h"
#include "app/session/global.h"
#include "common/prompter.h"
#include "common/system.h"
#include "common/ui/skins.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <functional>

namespace {

TFrmLogin::TRestoreDatabase restoreHandler;

template <typename T> T* Named(T* widget, const char* name) {
    widget->setObjectName(QLatin1String(name));
    return widget;
}

} // namespace

void TFrmLogin::SetRestoreHandler(TRestoreDatabase handler) {
    restoreHandler = std::move(handler);
}

TFrmLogin::TFrmLogin(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("FrmLogin"));
    setWindowTitle(ApplicationTitle() + QStringLiteral("--登陆"));
    setWindowFlags(windowFlags() | Qt::WindowStaysOnTopHint | Qt::MSWindowsFixedSizeDialogHint);
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    // The login dialog always wears the built-in skin.
    setStyleSheet(BuiltInStyleSheet());

    Label1 = Named(new QLabel(QStringLiteral("企业号或特服号"), this), "Label1");
    EUSER = Named(new QComboBox(this), "EUSER");
    EUSER->setEditable(true);
    EUSER->setInsertPolicy(QComboBox::NoInsert);
    EUSER->setMinimumWidth(200);
    Label2 = Named(new QLabel(QStringLiteral("密码"), this), "Label2");
    EPASS = Named(new QLineEdit(this), "EPASS");
    EPASS->setEchoMode(QLineEdit::Password);
    Linfo = Named(new QLabel(QStringLiteral("输入登录信息"), this), "Linfo");
    Linfo->setStyleSheet(QStringLiteral("color: palette(highlight);"));
    CheckBox1 = Named(new QCheckBox(QStringLiteral("保存密码"), this), "CheckBox1");
    CheckBox2 = Named(new QCheckBox(QStringLiteral("启用代理"), this), "CheckBox2");
    BtnOk = Named(new QPushButton(QStringLiteral("登陆"), this), "BtnOk");
    BtnOk->setDefault(true);
    BtnTry = Named(new QPushButton(QStringLiteral("试用"), this), "BtnTry");
    BtnCancel = Named(new QPushButton(QStringLiteral("取消"), this), "BtnCancel");
    Button1 = Named(new QPushButton(QStringLiteral("还原数据库"), this), "Button1");

    Panel1 = Named(new QWidget(this), "Panel1");
    Label3 = Named(new QLabel(QStringLiteral("代理账号"), Panel1), "Label3");
    Edit1 = Named(new QLineEdit(Panel1), "Edit1");
    Label4 = Named(new QLabel(QStringLiteral("代理密码"), Panel1), "Label4");
    Edit2 = Named(new QLineEdit(Panel1), "Edit2");
    Edit2->setEchoMode(QLineEdit::Password);
    LabelNoStore =
        Named(new QLabel(QStringLiteral("本机没有密码库，代理密码不会被保存"), Panel1), "LabelNoStore");
    LabelNoStore->setWordWrap(true);
    auto* panelLayout = new QGridLayout(Panel1);
    panelLayout->setContentsMargins(0, 0, 0, 0);
    panelLayout->addWidget(Label3, 0, 0);
    panelLayout->addWidget(Edit1, 0, 1);
    panelLayout->addWidget(Label4, 1, 0);
    panelLayout->addWidget(Edit2, 1, 1);
    panelLayout->addWidget(LabelNoStore, 2, 0, 1, 2);

    auto* form = new QGridLayout;
    form->addWidget(Label1, 0, 0);
    form->addWidget(EUSER, 0, 1);
    form->addWidget(Label2, 1, 0);
    form->addWidget(EPASS, 1, 1);
    form->addWidget(Linfo, 2, 1);
    auto* boxes = new QHBoxLayout;
    boxes->addWidget(CheckBox1);
    boxes->addWidget(CheckBox2);
    boxes->addStretch();
    form->addLayout(boxes, 3, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(Button1);
    buttons->addStretch();
    buttons->addWidget(BtnOk);
    buttons->addWidget(BtnTry);
    buttons->addWidget(BtnCancel);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addLayout(buttons);
    layout->addWidget(Panel1);
    // The dialog keeps the size its contents ask for: it grows by the proxy
    // panel when that shows and shrinks back when it hides.
    layout->setSizeConstraint(QLayout::SetFixedSize);

    // Creation from what the last logins left.
    EUSER->addItems(LoginHistory());
    EUSER->setCurrentText(LastLoginUser());
    CheckBox1->setChecked(SavePasswordTicked());
    if (CheckBox1->isChecked())
        EPASS->setText(LoadLoginPassword());
    const TGlobal* g = Global();
    CheckBox2->setChecked(g && g->settings.Proxy);
    LoadProxyFields();
    Panel1->setVisible(CheckBox2->isChecked());

    connect(BtnOk, &QPushButton::clicked, this, GuardedAction([this] { BtnOkClick(); }));
    connect(BtnTry, &QPushButton::clicked, this, GuardedAction([this] { BtnTryClick(); }));
    connect(BtnCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(Button1, &QPushButton::clicked, this, GuardedAction([this] { Button1Click(); }));
    connect(CheckBox2, &QCheckBox::clicked, this, GuardedAction([this] { CheckBox2Click(); }));
}

void TFrmLogin::LoadProxyFields() {
    const TGlobal* g = Global();
    Edit1->setText(g ? g->settings.ProxyLogin : QString());
    Edit2->setText(LoadProxyPassword(g ? g->settings.ProxyPass : QString()));
    LabelNoStore->setVisible(!CredentialStore().available());
}

void TFrmLogin::CheckBox2Click() {
    LoadProxyFields();
    Panel1->setVisible(CheckBox2->isChecked());
}

void TFrmLogin::BtnOkClick() {
    const TLoginInput input =
        CleanLoginInput({EUSER->currentText(), EPASS->text(), Edit1->text(), Edit2->text()});
    EUSER->setCurrentText(input.user);
    EPASS->setText(input.password);
    Edit1->setText(input.proxyLogin);
    Edit2->setText(input.proxyPassword);
    if (input.user.isEmpty()) {
        Linfo->setText(QStringLiteral("请输入企业号或子号"));
        return;
    }
    if (input.password.isEmpty()) {
        Linfo->setText(QStringLiteral("请输入密码"));
        return;
    }
    TGlobal* g = Global();
    g->settings.Proxy = CheckBox2->isChecked();
    g->settings.ProxyLogin = input.proxyLogin;
    g->settings.ProxyPass = input.proxyPassword;
    g->SaveIni();
    SaveProxyPassword(input.proxyPassword);

    QString why;
    switch (LoginClient(input.user, input.password, &why)) {
    case TLoginOutcome::ConnectionError:
        ShowInfo(why.isEmpty() ? QStringLiteral("连接错误,请重试")
                               : QStringLiteral("连接错误,请重试\n") + why);
        return;
    case TLoginOutcome::Refused:
        ShowInfo(why);
        return;
    case TLoginOutcome::WrongCredentials:
        Linfo->setText(QStringLiteral("账号密码错误"));
        return;
    case TLoginOutcome::LoggedIn:
        break;
    }
    RememberLogin(input.user, input.password, CheckBox1->isChecked());
    accept();
}

void TFrmLogin::BtnTryClick() {
    Global()->SetTryUser();
    accept();
}

void TFrmLogin::Button1Click() {
    const QString file = Prompter().openFileName(QStringLiteral("还原数据库"), Global()->settings.AppPath,
                                                 QStringLiteral("数据库 (*.db *.mdb)"));
    if (file.isEmpty())
        return;
    if (!restoreHandler) {
        ShowInfo(QStringLiteral("还原失败"));
        return;
    }
    const QString error = restoreHandler(file);
    ShowInfo(error.isEmpty() ? QStringLiteral("还原成功") : error);
}
