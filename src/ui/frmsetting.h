#pragma once
// "系统设置": the account's backup question, automatic receiving and its
// drop-down lists.
#include <QDialog>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QListWidget;
class QPushButton;

class TFrmSetting : public QDialog {
    Q_OBJECT
public:
    explicit TFrmSetting(QWidget* parent = nullptr);

signals:
    // "应用" stored the settings: the main window's timer follows them at once.
    void settingsApplied();

private:
    void FillList();
    void btnApplyClick();
    void BtnAddListClick();
    void BtnDelListClick();

    QCheckBox* autoReceiveCheck_;
    QLineEdit* autoReceiveMinutesEdit_;
    QCheckBox* backupNoticeCheck_;
    QPushButton* applyButton_;
    QComboBox* listKindBox_;
    QLineEdit* listItemEdit_;
    QPushButton* addItemButton_;
    QListWidget* listItems_;
    QPushButton* deleteItemButton_;
};
