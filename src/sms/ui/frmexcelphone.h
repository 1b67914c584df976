#pragma once
// The number reader "打开Excel号码": picks a sheet and a column of a workbook
// and returns its numbers for a composer's number box.
#include "common/sheetreader.h"

#include <QDialog>
#include <QString>
#include <QStringList>

class QComboBox;
class QPushButton;
class QWidget;

class TFrmExcelPhone : public QDialog {
    Q_OBJECT
public:
    // Opens the workbook at once; a failure is shown and leaves 确定 off.
    TFrmExcelPhone(QWidget* parent, const QString& file);
    ~TFrmExcelPhone() override;

    // Opens a sheet and lists its columns (ComboBox1's change).
    bool selectSheet(int sheet);
    // "确定": the chosen column's cells joined with ",".
    void okClick();
    // The result after OK: the numbers joined with ",".
    QString Phone1;
    // The same, one entry per non-empty cell.
    QStringList numbers;

private:
    TWorkbook workbook_;
    TSheetTable table_;
    bool sheetOpen_ = false;
    QComboBox* sheetBox_;   // ComboBox1
    QComboBox* columnBox_;  // ComboBox2
    QPushButton* okButton_; // BtnOK
    QPushButton* cancelButton_;
};

// Opens the reader on the workbook; true with the chosen numbers on OK,
// false when the operator cancelled or the file could not be read (the
// reader has said why).
bool PickSpreadsheetNumbers(QWidget* owner, const QString& file, QStringList* numbers);
