#include "account/ui/accountdialogs.h"

#include "account/accountlogic.h"
#include "app/session/global.h"
#include "common/prompter.h"
#include "common/system.h"

#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QEvent>
#include <QFont>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace {

template <typename T> T* Named(T* widget, const char* name) {
    widget->setObjectName(QLatin1String(name));
    return widget;
}

QLineEdit* PasswordEdit(QWidget* parent, const char* name) {
    auto* edit = Named(new QLineEdit(parent), name);
    edit->setEchoMode(QLineEdit::Password);
    return edit;
}

// Button1 (default) and Button2 (cancel) at the bottom right of a dialog.
QHBoxLayout* ButtonRow(QDialog* dialog, QPushButton*& button1, const QString& caption1, QPushButton*& button2,
                       const QString& caption2) {
    button1 = Named(new QPushButton(caption1, dialog), "Button1");
    button1->setDefault(true);
    button2 = Named(new QPushButton(caption2, dialog), "Button2");
    QObject::connect(button2, &QPushButton::clicked, dialog, &QDialog::reject);
    auto* row = new QHBoxLayout;
    row->addStretch();
    row->addWidget(button1);
    row->addWidget(button2);
    return row;
}

void PrepareDialog(QDialog* dialog, const char* className, const QString& caption) {
    dialog->setObjectName(QLatin1String(className));
    dialog->setWindowTitle(caption);
    dialog->setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    dialog->setAttribute(Qt::WA_DeleteOnClose, false);
}

} // namespace

TFrmAccCharge::TFrmAccCharge(QWidget* parent) : QDialog(parent) {
    PrepareDialog(this, "FrmAccCharge", QStringLiteral("账户充值"));
    Edit1 = Named(new QLineEdit(this), "Edit1");
    Edit2 = PasswordEdit(this, "Edit2");
    R1 = Named(new QRadioButton(QStringLiteral("短信"), this), "R1");
    R2 = Named(new QRadioButton(QStringLiteral("彩信"), this), "R2");
    R1->setChecked(true);
    const bool mms = Global() && Global()->settings.IsMMS;
    R1->setVisible(mms);
    R2->setVisible(mms);
    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("充值卡"), Edit1);
    form->addRow(QStringLiteral("充值密码"), Edit2);
    auto* kinds = new QHBoxLayout;
    kinds->addWidget(R1);
    kinds->addWidget(R2);
    kinds->addStretch();
    form->addRow(QString(), kinds);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addLayout(ButtonRow(this, Button1, QStringLiteral("充值"), Button2, QStringLiteral("关闭")));
    connect(Button1, &QPushButton::clicked, this, GuardedAction([this] { Button1Click(); }));
}

void TFrmAccCharge::Button1Click() {
    Edit1->setText(Edit1->text().trimmed());
    Edit2->setText(Edit2->text().trimmed());
    if (Edit1->text().isEmpty())
        ShowInfo(QStringLiteral("请输入充值卡"), true);
    if (Edit2->text().isEmpty())
        ShowInfo(QStringLiteral("请输入充值密码"), true);
    ShowInfo(RechargeCard(Edit1->text(), Edit2->text(), !R1->isChecked()));
}

TFrmChgPass::TFrmChgPass(QWidget* parent) : QDialog(parent) {
    PrepareDialog(this, "FrmChgPass", QStringLiteral("更改密码"));
    Edit1 = PasswordEdit(this, "Edit1");
    Edit2 = PasswordEdit(this, "Edit2");
    Edit3 = PasswordEdit(this, "Edit3");
    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("原密码"), Edit1);
    form->addRow(QStringLiteral("新密码"), Edit2);
    form->addRow(QStringLiteral("密码验证"), Edit3);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addLayout(ButtonRow(this, Button1, QStringLiteral("更改"), Button2, QStringLiteral("关闭")));
    connect(Button1, &QPushButton::clicked, this, GuardedAction([this] { Button1Click(); }));
}

void TFrmChgPass::Button1Click() {
    for (QLineEdit* edit : {Edit1, Edit2, Edit3})
        edit->setText(edit->text().trimmed());
    if (Edit1->text().isEmpty())
        ShowInfo(QStringLiteral("请输入原密码"), true);
    if (Edit2->text().isEmpty())
        ShowInfo(QStringLiteral("请输入新密码"), true);
    if (Edit2->text() != Edit3->text())
        ShowInfo(QStringLiteral("密码验证错误"), true);
    const QString answer = ChangePassword(Edit1->text(), Edit2->text());
    ShowInfo(answer == QStringLiteral("OK") ? QStringLiteral("修改密码成功") : answer);
}

TFrmAccReg::TFrmAccReg(QWidget* parent, bool isReg) : QDialog(parent), IsReg(isReg) {
    PrepareDialog(this, "FrmAccReg", QStringLiteral("账户注册"));
    Edit1 = Named(new QLineEdit(this), "Edit1");
    Edit2 = Named(new QLineEdit(this), "Edit2");
    Edit3 = Named(new QLineEdit(this), "Edit3");
    Edit4 = Named(new QLineEdit(this), "Edit4");
    Edit5 = Named(new QLineEdit(this), "Edit5");
    Edit6 = Named(new QLineEdit(this), "Edit6");
    Edit1->setMinimumWidth(260);
    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("企业名称"), Edit1);
    form->addRow(QStringLiteral("联系人"), Edit2);
    form->addRow(QStringLiteral("联系电话"), Edit3);
    form->addRow(QStringLiteral("联系手机"), Edit4);
    form->addRow(QStringLiteral("E-Mail"), Edit5);
    form->addRow(QStringLiteral("备注"), Edit6);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addLayout(ButtonRow(this, Button1, IsReg ? QStringLiteral("注册") : QStringLiteral("更新"),
                                Button2, QStringLiteral("关闭")));
    setWindowFlag(Qt::WindowStaysOnTopHint, IsReg);
    connect(Button1, &QPushButton::clicked, this, GuardedAction([this] { Button1Click(); }));

    if (IsReg)
        return;
    TAccountProfile profile;
    switch (LoadAccountProfile(profile)) {
    case TProfileLoad::Loaded:
        Edit1->setText(profile.companyName);
        Edit2->setText(profile.contactPerson);
        Edit3->setText(profile.telephone);
        Edit4->setText(profile.mobile);
        Edit5->setText(profile.email);
        Edit6->setText(profile.remark);
        break;
    case TProfileLoad::NotRegistered:
        ShowInfo(QStringLiteral("企业帐号未注册"));
        break;
    case TProfileLoad::ConnectionError:
        ShowInfo(QStringLiteral("连接错误,请重试"));
        break;
    }
}

void TFrmAccReg::Button1Click() {
    for (QLineEdit* edit : {Edit1, Edit2, Edit3, Edit4, Edit5, Edit6})
        edit->setText(edit->text().trimmed());
    const TAccountProfile profile{Edit1->text(), Edit2->text(), Edit3->text(),
                                  Edit4->text(), Edit5->text(), Edit6->text()};
    const QString error = ValidateAccountProfile(profile);
    if (!error.isEmpty())
        ShowInfo(error, true);
    const QString answer = RegisterAccount(profile);
    if (answer != QStringLiteral("OK")) {
        ShowInfo(answer);
        return;
    }
    ShowInfo(QStringLiteral("恭喜您注册成功"));
    accept();
}

TFrmAbout::TFrmAbout(QWidget* parent) : QDialog(parent) {
    PrepareDialog(this, "FrmAbout", QStringLiteral("关于"));
    Label1 = Named(new QLabel(ApplicationTitle(), this), "Label1");
    QFont font(QStringLiteral("Noto Serif CJK SC"));
    font.setPointSize(20);
    font.setBold(true);
    Label1->setFont(font);
    Label1->setAlignment(Qt::AlignCenter);
    Label1->setCursor(Qt::PointingHandCursor);
    Label1->installEventFilter(this);
    Memo1 = Named(new QPlainTextEdit(this), "Memo1");
    Memo1->setReadOnly(true);
    Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Memo1->setPlainText(AboutLines().join(u'\n'));
    Memo1->setMinimumSize(380, 160);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(Label1);
    layout->addWidget(Memo1);
}

bool TFrmAbout::eventFilter(QObject* watched, QEvent* event) {
    if (watched == Label1 && event->type() == QEvent::MouseButtonRelease) {
        ShowShellAbout(ApplicationTitle(), QString());
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

void ShowAccountInfo() {
    if (Global()->session.IsTry)
        ShowInfo(QStringLiteral("试用无此功能"), true);
    const TAccountInfo info = QueryAccountInfo();
    switch (info.outcome) {
    case TAccountInfoOutcome::ConnectionError:
        ShowInfo(QStringLiteral("连接错误,请重试"));
        return;
    case TAccountInfoOutcome::AccountGone:
        ShowInfo(QStringLiteral("账户信息已经从服务器删除"));
        QCoreApplication::exit(0);
        throw TSilentAbort{};
    case TAccountInfoOutcome::Shown:
        ShowInfo(info.text);
        return;
    }
}
