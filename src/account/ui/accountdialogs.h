#pragma once
// The account dialogs: recharge, password change, account profile, About.
#include <QDialog>

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;

class TFrmAccCharge : public QDialog {
    Q_OBJECT
public:
    explicit TFrmAccCharge(QWidget* parent = nullptr);

private:
    void Button1Click();
    QLineEdit* cardEdit_;
    QLineEdit* cardPasswordEdit_;
    QRadioButton* smsRadio_;
    QRadioButton* mmsRadio_;
    QPushButton* rechargeButton_;
    QPushButton* closeButton_;
};

class TFrmChgPass : public QDialog {
    Q_OBJECT
public:
    explicit TFrmChgPass(QWidget* parent = nullptr);

private:
    void Button1Click();
    QLineEdit* oldPasswordEdit_;
    QLineEdit* newPasswordEdit_;
    QLineEdit* confirmPasswordEdit_;
    QPushButton* changeButton_;
    QPushButton* closeButton_;
};

class TFrmAccReg : public QDialog {
    Q_OBJECT
public:
    // IsReg: registration mode (after a login while the server has no profile).
    TFrmAccReg(QWidget* parent, bool IsReg);
    const bool IsReg;

private:
    void Button1Click();
    QLineEdit* companyEdit_;
    QLineEdit* contactEdit_;
    QLineEdit* telephoneEdit_;
    QLineEdit* mobileEdit_;
    QLineEdit* emailEdit_;
    QLineEdit* remarkEdit_;
    QPushButton* submitButton_;
    QPushButton* closeButton_;
};

class TFrmAbout : public QDialog {
    Q_OBJECT
public:
    explicit TFrmAbout(QWidget* parent = nullptr);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QLabel* titleLabel_;
    QPlainTextEdit* aboutMemo_;
};

// "账户信息": shows the account's balances and billing values and refreshes
// the session; ends the client when the server no longer knows the account.
void ShowAccountInfo();
