#pragma once
// "用户分组": the name of a contact group, new or renamed.
#include <QDialog>

class QLineEdit;
class QPushButton;

class TFrmGroup : public QDialog {
    Q_OBJECT
public:
    explicit TFrmGroup(QWidget* parent = nullptr, const QString& name = {});

    // The name after OK, trimmed.
    QString groupName() const;
    // "确定": an empty name is refused ("请输入分组名称") and the dialog stays.
    void Button1Click();

private:
    QLineEdit* nameEdit_;       // Edit1
    QPushButton* okButton_;     // Button1
    QPushButton* cancelButton_; // Button2
};
