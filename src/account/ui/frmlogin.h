#pragma once
// The dialog that starts every session: an account login at the server, or
// the guest session.
#include <QDialog>

#include <functional>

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

    // Puts a chosen database file in place of the local database. Set by the
    // application (the data module owns the file); empty = not offered.
    using TRestoreDatabase = std::function<QString(const QString& chosenFile)>;
    static void SetRestoreHandler(TRestoreDatabase handler);

private:
    void BtnOkClick();
    void BtnTryClick();
    void Button1Click();
    void CheckBox2Click();
    void LoadProxyFields();

    QLabel* Label1;
    QComboBox* EUSER;
    QLabel* Label2;
    QLineEdit* EPASS;
    QLabel* Linfo;
    QCheckBox* CheckBox1;
    QPushButton* BtnOk;
    QPushButton* BtnTry;
    QPushButton* BtnCancel;
    QPushButton* Button1;
    QCheckBox* CheckBox2;
    QWidget* Panel1;
    QLabel* Label3;
    QLineEdit* Edit1;
    QLabel* Label4;
    QLineEdit* Edit2;
    QLabel* LabelNoStore;
};
