#pragma once
// "导入旧版数据": the operator picks the database file of an older
// installation; its contacts, groups, custom-field settings and SMS are
// imported into the logged-in account.
#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;

class TFrmImportOld : public QDialog {
    Q_OBJECT
public:
    explicit TFrmImportOld(QWidget* parent = nullptr);

private:
    // Picks the file with the file picker.
    void Button1Click();
    // Imports the file named in the file box; closes with OK after "导入完成".
    void Button2Click();

    QLabel* hintLabel_ = nullptr;
    QLineEdit* fileEdit_ = nullptr;
    QPushButton* browseButton_ = nullptr;
    QPushButton* okButton_ = nullptr;
    QPushButton* cancelButton_ = nullptr;
};
