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
    QLineEdit* Edit1;
    QLineEdit* Edit2;
    QRadioButton* R1;
    QRadioButton* R2;
    QPushButton* Button1;
    QPushButton* Button2;
};

class TFrmChgPass : public QDialog {
    Q_OBJECT
public:
    explicit TFrmChgPass(QWidget* parent = nullptr);

private:
    void Button1Click();
    QLineEdit* Edit1;
    QLineEdit* Edit2;
    QLineEdit* Edit3;
    QPushButton* Button1;
    QPushButton* Button2;
};

class TFrmAccReg : public QDialog {
    Q_OBJECT
public:
    // IsReg: registration mode (after a login while the server has no profile).
    TFrmAccReg(QWidget* parent, bool IsReg);
    const bool IsReg;

private:
    void Button1Click();
    QLineEdit* Edit1;
    QLineEdit* Edit2;
    QLineEdit* Edit3;
    QLineEdit* Edit4;
    QLineEdit* Edit5;
    QLineEdit* Edit6;
    QPushButton* Button1;
    QPushButton* Button2;
};

class TFrmAbout : public QDialog {
    Q_OBJECT
public:
    explicit TFrmAbout(QWidget* parent = nullptr);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QLabel* Label1;
    QPlainTextEdit* Memo1;
};

// "账户信息": shows the account's balances and billing values and refreshes
// the session; ends the client when the server no longer knows the account.
void ShowAccountInfo();
