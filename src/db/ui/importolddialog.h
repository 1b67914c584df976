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

    QLabel* Label1 = nullptr;
    QLineEdit* Edit1 = nullptr;
    QPushButton* Button1 = nullptr; // 浏览
    QPushButton* Button2 = nullptr; // 确定
    QPushButton* Button3 = nullptr; // 取消

    void Button1Click();
    // Imports the file named in Edit1; closes with OK after "导入完成".
    void Button2Click();
};
