/*
 * Declares the login dialog that starts each session: handlers for its buttons and proxy box, and
 * the widgets they read and refill.
 */
#pragma once
// The dialog that starts every session: an account login at the server, or
// the guest session.
#include <QDialog>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QWidget;

class TFrmLogin : public QDialog {
    Q_OBJECT
public:
    explicit TFrmLogin(QWidget* parent = nullptr);

private:
    void BtnOkClick();
    void BtnTryClick();
    void Button1Click();
    void CheckBox2Click();
    // Shared by the constructor and CheckBox2Click to refill the proxy fields from the settings.
    void LoadProxyFields();

    QLabel* userLabel_;
    QComboBox* userBox_;
    QLabel* passwordLabel_;
    QLineEdit* passwordEdit_;
    QLabel* infoLabel_;
    QCheckBox* savePasswordCheck_;
    QPushButton* loginButton_;
    QPushButton* tryButton_;
    QPushButton* cancelButton_;
    QPushButton* restoreButton_;
    QCheckBox* proxyCheck_;
    // Holds the proxy login and password rows; visible only while proxyCheck_ is ticked.
    QWidget* proxyPanel_;
    QLabel* proxyUserLabel_;
    QLineEdit* proxyUserEdit_;
    QLabel* proxyPasswordLabel_;
    QLineEdit* proxyPasswordEdit_;
    QLabel* noStoreLabel_;
    QLabel* noKeychainLabel_;
};
