/*
 * Builds the recharge, change-password, register-or-update and About dialogs in code, naming each
 * widget through Named (Edit1, Button1 and so on), and leaves the server work to the account logic
 * functions. Each dialog's first button runs its Button1Click through GuardedAction. The handlers
 * trim the edits in place, check the input and show the answer with ShowInfo. ShowAccountInfo
 * turns away trial sessions and ends the application when the server no longer has the account.
 */
#include "account/ui/accountdialogs.h"

#include "account/accountlogic.h"
#include "common/prompter.h"
#include "common/system.h"
#include "common/ui/named.h"
#include "session/global.h"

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

QLineEdit* PasswordEdit(QWidget* parent, const char* name) {
    auto* edit = Named(new QLineEdit(parent), name);
    edit->setEchoMode(QLineEdit::Password);
    return edit;
}

// Button1 (default) and Button2 (cancel) at the bottom right of a dialog.
QHBoxLayout* ButtonRow(QDialog* dialog, QPushButton*& button1, const QString& caption1, QPushButton*& button2,
                       const QString& caption2) {
    // Button1 is the default, so Enter triggers it. Only Button2 is wired here, to reject; each
    // dialog connects Button1 to its own handler.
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
    // Closing a dialog does not delete it; its lifetime stays with its parent or whoever created
    // it.
    dialog->setAttribute(Qt::WA_DeleteOnClose, false);
}

} // namespace

TFrmAccCharge::TFrmAccCharge(QWidget* parent) : QDialog(parent) {
    PrepareDialog(this, "FrmAccCharge", QStringLiteral("账户充值"));
    cardEdit_ = Named(new QLineEdit(this), "Edit1");
    cardPasswordEdit_ = PasswordEdit(this, "Edit2");
    smsRadio_ = Named(new QRadioButton(QStringLiteral("短信"), this), "R1");
    mmsRadio_ = Named(new QRadioButton(QStringLiteral("彩信"), this), "R2");
    smsRadio_->setChecked(true);
    // When Global() is null or MMS is off, both radios are hidden and SMS stays checked.
    const bool mms = Global() && Global()->settings.IsMMS;
    smsRadio_->setVisible(mms);
    mmsRadio_->setVisible(mms);
    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("充值卡"), cardEdit_);
    form->addRow(QStringLiteral("充值密码"), cardPasswordEdit_);
    auto* kinds = new QHBoxLayout;
    kinds->addWidget(smsRadio_);
    kinds->addWidget(mmsRadio_);
    kinds->addStretch();
    form->addRow(QString(), kinds);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addLayout(
        ButtonRow(this, rechargeButton_, QStringLiteral("充值"), closeButton_, QStringLiteral("关闭")));
    connect(rechargeButton_, &QPushButton::clicked, this, GuardedAction([this] { Button1Click(); }));
}

void TFrmAccCharge::Button1Click() {
    // The trimmed text is written back into the edits first, so the checks and the server call use
    // exactly what the operator now sees.
    cardEdit_->setText(cardEdit_->text().trimmed());
    cardPasswordEdit_->setText(cardPasswordEdit_->text().trimmed());
    if (cardEdit_->text().isEmpty())
        ShowInfoAndAbort(QStringLiteral("请输入充值卡"));
    if (cardPasswordEdit_->text().isEmpty())
        ShowInfoAndAbort(QStringLiteral("请输入充值密码"));
    // With the radios hidden, SMS stays checked and forMms is false. The server's answer is shown
    // unchanged, whether it reports success or not.
    ShowInfo(RechargeCard(cardEdit_->text(), cardPasswordEdit_->text(), !smsRadio_->isChecked()));
}

TFrmChgPass::TFrmChgPass(QWidget* parent) : QDialog(parent) {
    PrepareDialog(this, "FrmChgPass", QStringLiteral("更改密码"));
    oldPasswordEdit_ = PasswordEdit(this, "Edit1");
    newPasswordEdit_ = PasswordEdit(this, "Edit2");
    confirmPasswordEdit_ = PasswordEdit(this, "Edit3");
    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("原密码"), oldPasswordEdit_);
    form->addRow(QStringLiteral("新密码"), newPasswordEdit_);
    form->addRow(QStringLiteral("密码验证"), confirmPasswordEdit_);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addLayout(
        ButtonRow(this, changeButton_, QStringLiteral("更改"), closeButton_, QStringLiteral("关闭")));
    connect(changeButton_, &QPushButton::clicked, this, GuardedAction([this] { Button1Click(); }));
}

void TFrmChgPass::Button1Click() {
    for (QLineEdit* edit : {oldPasswordEdit_, newPasswordEdit_, confirmPasswordEdit_})
        edit->setText(edit->text().trimmed());
    if (oldPasswordEdit_->text().isEmpty())
        ShowInfoAndAbort(QStringLiteral("请输入原密码"));
    if (newPasswordEdit_->text().isEmpty())
        ShowInfoAndAbort(QStringLiteral("请输入新密码"));
    // The confirmation is compared after trimming, so "abc " and "abc" match.
    if (newPasswordEdit_->text() != confirmPasswordEdit_->text())
        ShowInfoAndAbort(QStringLiteral("密码验证错误"));
    const QString answer = ChangePassword(oldPasswordEdit_->text(), newPasswordEdit_->text());
    // Only "OK" is replaced by the success message; any other answer is shown as the server sent
    // it.
    ShowInfo(answer == QStringLiteral("OK") ? QStringLiteral("修改密码成功") : answer);
}

TFrmAccReg::TFrmAccReg(QWidget* parent, bool isReg) : QDialog(parent), IsReg(isReg) {
    PrepareDialog(this, "FrmAccReg", QStringLiteral("账户注册"));
    companyEdit_ = Named(new QLineEdit(this), "Edit1");
    contactEdit_ = Named(new QLineEdit(this), "Edit2");
    telephoneEdit_ = Named(new QLineEdit(this), "Edit3");
    mobileEdit_ = Named(new QLineEdit(this), "Edit4");
    emailEdit_ = Named(new QLineEdit(this), "Edit5");
    remarkEdit_ = Named(new QLineEdit(this), "Edit6");
    companyEdit_->setMinimumWidth(260);
    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("企业名称"), companyEdit_);
    form->addRow(QStringLiteral("联系人"), contactEdit_);
    form->addRow(QStringLiteral("联系电话"), telephoneEdit_);
    form->addRow(QStringLiteral("联系手机"), mobileEdit_);
    form->addRow(QStringLiteral("E-Mail"), emailEdit_);
    form->addRow(QStringLiteral("备注"), remarkEdit_);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addLayout(ButtonRow(this, submitButton_, IsReg ? QStringLiteral("注册") : QStringLiteral("更新"),
                                closeButton_, QStringLiteral("关闭")));
    // The dialog stays on top only when it is registering a new account.
    setWindowFlag(Qt::WindowStaysOnTopHint, IsReg);
    connect(submitButton_, &QPushButton::clicked, this, GuardedAction([this] { Button1Click(); }));

    // Registration starts with empty fields. Update mode loads the current profile from the server
    // inside the constructor, so a slow or failed connection delays the dialog or shows a warning
    // before it appears.
    if (IsReg)
        return;
    TAccountProfile profile;
    switch (LoadAccountProfile(profile)) {
    case TProfileLoad::Loaded:
        companyEdit_->setText(profile.companyName);
        contactEdit_->setText(profile.contactPerson);
        telephoneEdit_->setText(profile.telephone);
        mobileEdit_->setText(profile.mobile);
        emailEdit_->setText(profile.email);
        remarkEdit_->setText(profile.remark);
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
    for (QLineEdit* edit : {companyEdit_, contactEdit_, telephoneEdit_, mobileEdit_, emailEdit_, remarkEdit_})
        edit->setText(edit->text().trimmed());
    // The aggregate order must match TAccountProfile's fields: company, contact, telephone,
    // mobile, email, remark.
    const TAccountProfile profile{companyEdit_->text(), contactEdit_->text(), telephoneEdit_->text(),
                                  mobileEdit_->text(),  emailEdit_->text(),   remarkEdit_->text()};
    const QString error = ValidateAccountProfile(profile);
    if (!error.isEmpty())
        ShowInfoAndAbort(error);
    const QString answer = RegisterAccount(profile);
    // On any answer other than "OK" the dialog stays open for another try; only success accepts
    // it.
    if (answer != QStringLiteral("OK")) {
        ShowInfo(answer);
        return;
    }
    ShowInfo(QStringLiteral("恭喜您注册成功"));
    accept();
}

TFrmAbout::TFrmAbout(QWidget* parent) : QDialog(parent) {
    PrepareDialog(this, "FrmAbout", QStringLiteral("关于"));
    titleLabel_ = Named(new QLabel(ApplicationTitle(), this), "Label1");
    QFont font(QStringLiteral("Noto Serif CJK SC"));
    font.setPointSize(20);
    font.setBold(true);
    titleLabel_->setFont(font);
    titleLabel_->setAlignment(Qt::AlignCenter);
    titleLabel_->setCursor(Qt::PointingHandCursor);
    // The filter turns a mouse release on the title label into the shell About box.
    titleLabel_->installEventFilter(this);
    aboutMemo_ = Named(new QPlainTextEdit(this), "Memo1");
    aboutMemo_->setReadOnly(true);
    aboutMemo_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // The About lines are joined with newlines; when info.txt exists, its lines follow a separator
    // row of asterisks.
    aboutMemo_->setPlainText(AboutLines().join(u'\n'));
    aboutMemo_->setMinimumSize(380, 160);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(titleLabel_);
    layout->addWidget(aboutMemo_);
}

bool TFrmAbout::eventFilter(QObject* watched, QEvent* event) {
    if (watched == titleLabel_ && event->type() == QEvent::MouseButtonRelease) {
        ShowShellAbout(ApplicationTitle(), QString());
        // Returning true consumes the release, so the label does not process it further.
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

void ShowAccountInfo() {
    // Trial sessions are turned away before any server query is made.
    if (Global()->session.IsTry)
        ShowInfoAndAbort(QStringLiteral("试用无此功能"));
    const TAccountInfo info = QueryAccountInfo();
    switch (info.outcome) {
    case TAccountInfoOutcome::ConnectionError:
        ShowInfo(QStringLiteral("连接错误,请重试"));
        return;
    case TAccountInfoOutcome::AccountGone:
        ShowInfo(QStringLiteral("账户信息已经从服务器删除"));
        // exit only asks the event loop to stop. The throw that follows leaves the caller's code
        // at once, so nothing else runs for an account the server has deleted.
        QCoreApplication::exit(0);
        throw TSilentAbort{};
    case TAccountInfoOutcome::Shown:
        ShowInfo(info.text);
        return;
    }
}
