#pragma once
// "日期选择": which dates tick contacts, and how many days ahead.
#include "lists/modelops.h"

#include <QDialog>

class QCheckBox;
class QLineEdit;

class TFrmSelDate : public QDialog {
    Q_OBJECT
public:
    explicit TFrmSelDate(QWidget* parent = nullptr);

    // The choices; the days text counts as 0 when it is not a number.
    TSelDateOptions options() const;

private:
    QCheckBox* born_;        // CheckBorn
    QCheckBox* date1_;       // CheckDate1
    QCheckBox* date2_;       // CheckDate2
    QCheckBox* date3_;       // CheckDate3
    QCheckBox* onlyAllowed_; // CheckAllowed
    QLineEdit* daysAhead_;   // EditDays
};
