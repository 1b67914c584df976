#pragma once
// "导入Excel" of the main window's Excel短信: one SMS per spreadsheet row,
// each row with its own number, text and optionally an extension code and a
// send time (a mail-merge prepared in a spreadsheet).
//
// Thread affinity: GUI thread, like every widget.
#include "common/sheetreader.h"

#include <QDialog>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableView;
class TSheetModel;

enum class TExcelSendAction { Now, Timed, Draft };

class TFrmExcelSMS : public QDialog {
    Q_OBJECT
public:
    explicit TFrmExcelSMS(QWidget* parent = nullptr);
    ~TFrmExcelSMS() override;

    // What BtnSource does after the file picker: opens the first sheet.
    bool loadFile(const QString& file);
    // The one handler of the three send buttons.
    void sendClick(TExcelSendAction action);
    // Rows written by the last send.
    int rowsWritten() const { return written_; }

    static inline const QString kNone = QStringLiteral("<无>");

protected:
    void done(int result) override;

private:
    void chooseSource();
    void clearSource();
    void enableSendBar(bool enabled);

    TWorkbook workbook_;
    TSheetTable table_;
    int written_ = 0;
    TSheetModel* preview_;
    QTableView* grid_;          // DBGrid1
    QPushButton* sourceButton_; // BtnSource
    QComboBox* numberBox_;      // ComboBox1
    QComboBox* contentBox_;     // ComboBox2
    QComboBox* extCodeBox_;     // ComboBox3
    QComboBox* timeBox_;        // ComboBox4
    QPushButton* exitButton_;   // BtnExit
    QWidget* sendBar_;
    QLineEdit* signature_;     // Edit1
    QPushButton* sendButton_;  // BtnSend
    QPushButton* delayButton_; // BtnSendDelay
    QPushButton* draftButton_; // BtnSendDraft
    QCheckBox* filterCheck_;   // CheckBox2
    QLabel* info_;             // LINFO
    QCheckBox* modemCheck_;    // UseWaveCom
};
