#pragma once
// "日期选择": which dates tick contacts, and how many days ahead.
#include "ui/listframe/modelops.h"

#include <QDialog>

class QCheckBox;
class QLineEdit;
class QPushButton;

class TFrmSelDate : public QDialog {
    Q_OBJECT
public:
    explicit TFrmSelDate(QWidget* parent = nullptr);

    // The choices; the days text counts as 0 when it is not a number.
    TSelDateOptions options() const;

    QCheckBox* CheckBorn;
    QCheckBox* CheckDate1;
    QCheckBox* CheckDate2;
    QCheckBox* CheckDate3;
    QCheckBox* CheckAllowed;
    QLineEdit* EditDays;
    QPushButton* BtnOk;
    QPushButton* BtnCancel;
};
